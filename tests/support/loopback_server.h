// A test server of tests/support (update_site.py, remote_archive_server.py) run as a child of a
// journey: python3 with the script and its arguments, its first output line (the ports it
// listens on, loopback only) read with a deadline, the process ended with the object.
//
// Contract: header only, no Qt; one object per server, used from the test's thread.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx::test::journey {

class LoopbackServer {
 public:
  LoopbackServer(const std::string& script, const std::vector<std::string>& args,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> argv{"python3", script};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execvp("python3", raw.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    setpgid(pid_, pid_);
    // The first line, read until its end or the deadline; the rest of the output is not read.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (firstLine_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      const int ready = poll(&p, 1, int(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[256];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the server ended without saying it listens
      firstLine_.append(buffer, size_t(n));
    }
    output_ = fds[0];
    if (firstLine_.find('\n') == std::string::npos)
      firstLine_.clear();
    else
      firstLine_.resize(firstLine_.find('\n'));
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The server's first output line (empty when it printed none in time).
  const std::string& FirstLine() const { return firstLine_; }
  // The first number of that line: a port, or 0.
  int Port() const { return std::atoi(firstLine_.c_str()); }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string firstLine_;
};

}  // namespace vx::test::journey
