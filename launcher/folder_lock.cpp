#include "launcher/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shared/system_error_text.h"

namespace vx::launcher {
namespace {

// Never through a link, never waiting on a pipe: whatever is at the name is judged as it is.
constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kLockMode = 0644;

}  // namespace

FolderLock::FolderLock(const std::string& programFolder) : path_(programFolder + kFolderLockName) {
  fd_ = platform::UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, kLockMode));
  bool made = bool(fd_);
  if (!made && errno == EEXIST) fd_ = platform::UniqueFd(::open(path_.c_str(), O_RDWR | kFlags));
  // Another user's lock file still serves for reading, and so does one in a folder this user may
  // only read.
  if (!fd_ && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
    fd_ = platform::UniqueFd(::open(path_.c_str(), O_RDONLY | kFlags));
  if (!fd_) {
    Refuse(programFolder, errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) {
    Refuse(programFolder, errno);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    fd_.Reset();
    state_ = State::kInTheWay;
    why_ = "不是普通文件（可能是管道、设备或文件夹）";
    return;
  }
  // A lock file made under a narrow umask (or left so by an earlier launcher) would shut the
  // folder's other users out; only an empty file of our own with one name is taken for one.
  if (made || (st.st_uid == ::geteuid() && st.st_size == 0 && st.st_nlink == 1))
    if ((st.st_mode & 0444) != 0444) ::fchmod(fd_.Get(), (st.st_mode & 07777) | 0444);
  int rc = 0;
  do {
    rc = ::flock(fd_.Get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::kHeld;
    return;
  }
  if (errno == EWOULDBLOCK) {
    state_ = State::kBusy;
    fd_.Reset();
    return;
  }
  Refuse(programFolder, errno);
}

void FolderLock::Refuse(const std::string& programFolder, int error) {
  fd_.Reset();
  why_ = SystemErrorText(error);
  // Something other than a file stands at the name.
  if (error == ELOOP || error == EISDIR || error == ENXIO || error == ENODEV) {
    state_ = State::kInTheWay;
    if (error == ENXIO || error == ENODEV) why_ = "不是普通文件（可能是管道、设备或文件夹）";
    return;
  }
  // A full disk (or quota) refuses the lock file, not because anything is at its name; it
  // refuses every other file the launcher would write too.
  if (error == ENOSPC || error == EDQUOT || error == EIO) {
    state_ = State::kNoRoom;
    return;
  }
  // Where this user may write, a lock could be had: running without one would let two launchers
  // remove each other's files. Only a folder nobody here may change is worked on without it.
  const bool writable = ::faccessat(AT_FDCWD, programFolder.c_str(), W_OK, AT_EACCESS) == 0;
  state_ = writable ? State::kInTheWay : State::kUnavailable;
}

}  // namespace vx::launcher
