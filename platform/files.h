// Opening files that come from outside: a folder may hold a pipe, a socket or a link to a device,
// and none of them must hang or flood a reader that expects a regular file. Replacing the files a
// user keeps: whole or not at all, never through a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Writes a file that replaces `path` whole, the way git's lockfile does: "<path>.lock" is created
// beside it (a second writer of the same name waits for the first), written, flushed to the disk
// and renamed over the name. Until that rename the old file stays as it was; a link at the name
// is replaced, its target untouched; a folder (EISDIR), FIFO, socket or device (EINVAL) at the
// name is refused. A lock left by a writer that was killed is taken over and
// emptied by the next one. Any thread; one object per file; move-only.
//
// Every step records the first failure's errno (0 while all went well): the lock not made
// (EACCES, ENOENT for a missing folder, ELOOP for a link at the lock's name...), a write (ENOSPC,
// EFBIG), the flush or the rename. After a failure the other calls do nothing, and destroying an
// object that was not committed removes its lock, leaving the name as it was.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path);
  ~ReplacingFile();
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool Write(const void* bytes, std::size_t count);
  // Flushes the written bytes to the disk and closes the data's writing; the name is unchanged.
  // Call it for every file of a set before renaming any, so that a full disk changes none.
  bool Finish();
  // Finishes if need be, then renames the lock over the name.
  bool Commit();
  // Gives up: the lock goes, the name is unchanged.
  void Abandon();

  int Error() const { return error_; }
  bool Ok() const { return error_ == 0; }
  const std::string& Path() const { return path_; }
  // The descriptor being written, for a caller that streams through its own writer; -1 after a
  // failure. Report its failures with Fail(errno).
  int Fd() const { return error_ == 0 ? fd_.Get() : -1; }
  void Fail(int error);

 private:
  std::string path_, lock_;
  UniqueFd fd_;
  int error_ = 0;
  bool finished_ = false, committed_ = false;
};

// The file at `path` replaced by `count` bytes, or by what `write` puts through the file (its
// false, without a Fail of its own, counts as EIO). 0 or the errno of the first failure.
int WriteFileWhole(const std::string& path, const void* bytes, std::size_t count);
int WriteFileWhole(const std::string& path, const std::function<bool(ReplacingFile&)>& write);

}  // namespace platform
