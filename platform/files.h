// Opening files that come from outside: a folder may hold a pipe, a socket or a link to a device,
// and none of them must hang or flood a reader that expects a regular file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct OpenedFile {
  UniqueFd fd;            // not open when refused
  std::int64_t size = 0;  // the file's length when it was opened
  int error = 0;  // errno of a refusal: ENOENT, EACCES, ... or EINVAL when not a regular file
};

// Opens a regular file for reading. The open itself never blocks (a FIFO without a writer would
// otherwise wait for ever) and anything that is not a regular file, after following links, is
// refused. noFollow refuses a final symbolic link as well. The descriptor is close-on-exec and
// reads block normally.
OpenedFile OpenRegularFile(const std::string& path, bool noFollow = false);

// True when the path names a regular file (after links); never blocks.
bool IsRegularFile(const std::string& path);

}  // namespace platform
