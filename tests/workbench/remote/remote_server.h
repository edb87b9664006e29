// The tests' remote archive: tests/support/remote_archive_server.py (Python's standard library)
// on a free loopback port, over HTTP or over HTTPS with a certificate made for the run with
// openssl, serving the demo study (tools/demo_study.h, small) and the fault studies. Started by
// the constructor, stopped (its process killed by id) by the destructor.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/demo_study.h"

namespace vx::test {

class RemoteArchiveServer {
 public:
  // With `tls`, a test CA and a server certificate it signs for `altNames` (subjectAltName
  // entries) are made with openssl; CaFile() names the CA's certificate.
  explicit RemoteArchiveServer(bool tls = false,
                               const std::string& altNames = "IP:127.0.0.1,DNS:localhost")
      : dir_("vx_remote_archive_") {
    demo::DemoStudyOptions options;
    options.folder = dir_.Path() + "study";
    options.slices = 4;
    options.size = 32;
    std::string message;
    if (demo::WriteDemoStudy(options, message) == demo::DemoWriteResult::kFailed) return;
    if (tls) {
      const std::string d = "'" + dir_.Path();
      const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
      std::ofstream(dir_.Path() + "server.ext")
          << "subjectAltName=" << altNames << "\nbasicConstraints=CA:FALSE\n";
      const std::string command =
          "cd " + d + "' && openssl req -x509" + key +
          " -days 2 -subj /CN=vx-test-ca -addext basicConstraints=critical,CA:TRUE"
          " -addext keyUsage=critical,keyCertSign,cRLSign -keyout ca.key -out ca.pem"
          " >/dev/null 2>&1 && openssl req" +
          key +
          " -subj /CN=vx-test-archive -keyout key.pem -out server.csr >/dev/null 2>&1 &&"
          " openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
          " -extfile server.ext -out cert.pem >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) return;
      caFile_ = dir_.Path() + "ca.pem";
    }
    // Everything the child needs is made before the fork: it only calls exec.
    const std::string study = options.folder, log = LogPath();
    const std::string cert = dir_.Path() + "cert.pem", key = dir_.Path() + "key.pem";
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      if (tls)
        ::execlp("python3", "python3", VX_REMOTE_ARCHIVE_SERVER, "--study", study.c_str(), "--log",
                 log.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), nullptr);
      else
        ::execlp("python3", "python3", VX_REMOTE_ARCHIVE_SERVER, "--study", study.c_str(), "--log",
                 log.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    scheme_ = tls ? "https" : "http";
  }
  ~RemoteArchiveServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RemoteArchiveServer(const RemoteArchiveServer&) = delete;
  RemoteArchiveServer& operator=(const RemoteArchiveServer&) = delete;

  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  const std::string& CaFile() const { return caFile_; }
  std::string LogPath() const { return dir_.Path() + "requests.log"; }
  // Every request so far, one line each: path, a tab, the raw body.
  std::string Log() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void ClearLog() const { std::ofstream(LogPath(), std::ios::trunc); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string scheme_ = "http";
  std::string caFile_;
};

// The test program's one plain and one HTTPS archive, started on first use, stopped at exit.
inline RemoteArchiveServer& Server() {
  static RemoteArchiveServer server(false);
  return server;
}
inline RemoteArchiveServer& TlsServer() {
  static RemoteArchiveServer server(true);
  return server;
}

}  // namespace vx::test
