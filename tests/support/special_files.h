// Entries a folder from outside may hold that are not regular files, for tests of readers that
// must refuse them without blocking: a FIFO without a writer (an ordinary open for reading waits
// for ever), a bound socket, a link to an endless device and a sub-folder.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace vx::test {

class SpecialFiles {
 public:
  // Makes the entries inside `folder` (which ends with "/"); Ok() tells whether all were made.
  explicit SpecialFiles(const std::string& folder) {
    const std::string fifo = folder + "fifo";
    const std::string zero = folder + "zero";
    const std::string sub = folder + "sub";
    const std::string sock = folder + "sock";
    ok_ = ::mkfifo(fifo.c_str(), 0600) == 0 && ::symlink("/dev/zero", zero.c_str()) == 0 &&
          ::mkdir(sub.c_str(), 0700) == 0 && Bind(sock);
    paths_ = {fifo, zero, sub, sock};
  }
  ~SpecialFiles() {
    if (socket_ >= 0) ::close(socket_);
  }
  SpecialFiles(const SpecialFiles&) = delete;
  SpecialFiles& operator=(const SpecialFiles&) = delete;

  bool Ok() const { return ok_; }
  // The FIFO, the link to /dev/zero, the sub-folder and the socket.
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  bool Bind(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return socket_ >= 0 &&
           ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  bool ok_ = false;
  int socket_ = -1;
  std::vector<std::string> paths_;
};

}  // namespace vx::test
