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

// What tells one state of a file from another: the file itself (device and inode) and its
// contents as far as the system knows (size and modification time). Two reads of a path that
// give equal identities read the same bytes, short of a writer that keeps size and time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const FileIdentity&) const = default;
  // False for the identity of a file that could not be looked at.
  bool Known() const { return size >= 0; }
  // The same file (device and inode), whatever it holds now.
  bool SameFile(const FileIdentity& o) const {
    return Known() && o.Known() && device == o.device && inode == o.inode;
  }
};
// The identity of the file behind a descriptor, or of a path after links; unknown on failure.
FileIdentity IdentityOfFd(int fd);
FileIdentity IdentityOfPath(const std::string& path);

struct OpenedFile {
  UniqueFd fd;            // not open when refused
  std::int64_t size = 0;  // the file's length when it was opened
  FileIdentity identity;  // the file's identity when it was opened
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
