#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace

FileIdentity IdentityOfFd(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return IdentityOfStat(st);
}

FileIdentity IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return IdentityOfStat(st);
}

OpenedFile OpenRegularFile(const std::string& path, bool noFollow) {
  OpenedFile result;
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (noFollow) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    result.error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = EINVAL;
    return result;
  }
  // Regular files ignore O_NONBLOCK, but a caller may hand the descriptor to code that checks it.
  const int status = ::fcntl(fd.Get(), F_GETFL);
  if (status >= 0) ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK);
  result.size = static_cast<std::int64_t>(st.st_size);
  result.identity = IdentityOfStat(st);
  result.fd = std::move(fd);
  return result;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The folder part of a path, for the flush that makes a rename last; "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)), lock_(path_ + ".lock") {
  // A FIFO, socket, device or folder at the name is not a file of the user's to replace.
  struct stat at {};
  if (::lstat(path_.c_str(), &at) == 0 && !S_ISREG(at.st_mode) && !S_ISLNK(at.st_mode)) {
    error_ = S_ISDIR(at.st_mode) ? EISDIR : EINVAL;
    return;
  }
  for (;;) {
    // Not O_EXCL: a lock nobody holds is one a killed writer left, and is taken over. flock tells
    // a held lock from a left one; O_NONBLOCK keeps a FIFO put at the name from hanging the open.
    UniqueFd fd(
        ::open(lock_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd) {
      error_ = errno;
      return;
    }
    struct stat held {};
    if (::fstat(fd.Get(), &held) != 0) {
      error_ = errno;
      return;
    }
    if (!S_ISREG(held.st_mode)) {
      error_ = EINVAL;
      return;
    }
    int locked;
    do {
      locked = ::flock(fd.Get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      error_ = errno;
      return;
    }
    // The writer we waited for renamed (or removed) the lock: ours must be the one at the name.
    struct stat now {};
    if (::fstat(fd.Get(), &held) != 0 || ::lstat(lock_.c_str(), &now) != 0 ||
        now.st_ino != held.st_ino || now.st_dev != held.st_dev)
      continue;
    if (::ftruncate(fd.Get(), 0) != 0) {
      error_ = errno;
      ::unlink(lock_.c_str());
      return;
    }
    const int status = ::fcntl(fd.Get(), F_GETFL);
    if (status >= 0) ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK);
    // The new file keeps the permissions of the one it replaces.
    struct stat old {};
    if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
      ::fchmod(fd.Get(), old.st_mode & 07777);
    fd_ = std::move(fd);
    return;
  }
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : path_(std::move(other.path_)),
      lock_(std::move(other.lock_)),
      fd_(std::move(other.fd_)),
      error_(other.error_),
      finished_(other.finished_),
      committed_(other.committed_) {
  other.committed_ = true;  // nothing left to clean up
}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool ReplacingFile::Write(const void* bytes, std::size_t count) {
  if (error_ != 0 || finished_) {
    Fail(EBADF);
    return false;
  }
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd_.Get(), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplacingFile::Finish() {
  if (error_ != 0) return false;
  if (finished_) return true;
  finished_ = true;
  if (::fsync(fd_.Get()) != 0) Fail(errno);
  return error_ == 0;
}

bool ReplacingFile::Commit() {
  if (committed_) return error_ == 0;
  if (!Finish()) return false;
  // Still holding the lock: a writer waiting on it sees it gone and makes a fresh one.
  if (std::rename(lock_.c_str(), path_.c_str()) != 0) {
    Fail(errno);
    return false;
  }
  committed_ = true;
  UniqueFd folder(::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.Get());
  fd_.Reset();
  return true;
}

void ReplacingFile::Abandon() {
  if (committed_) return;
  committed_ = true;
  if (fd_) {
    ::unlink(lock_.c_str());
    fd_.Reset();
  }
}

int WriteFileWhole(const std::string& path, const void* bytes, std::size_t count) {
  ReplacingFile file(path);
  if (count > 0) file.Write(bytes, count);
  file.Commit();
  return file.Error();
}

int WriteFileWhole(const std::string& path, const std::function<bool(ReplacingFile&)>& write) {
  ReplacingFile file(path);
  if (file.Ok() && !write(file)) file.Fail(EIO);
  file.Commit();
  return file.Error();
}

}  // namespace platform
