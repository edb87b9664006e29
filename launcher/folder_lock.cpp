#include "launcher/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vx::launcher {

FolderLock::FolderLock(const std::string& programFolder) {
  const std::string path = programFolder + kFolderLockName;
  // Never through a link planted at the name: the link goes, a file of our own takes its place.
  // In a folder the user may only read, the lock file another launcher made still serves: flock
  // needs no write access.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  fd_ = platform::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644));
  if (!fd_ && errno == ELOOP && ::unlink(path.c_str()) == 0)
    fd_ = platform::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644));
  if (!fd_) fd_ = platform::UniqueFd(::open(path.c_str(), O_RDONLY | kFlags));
  if (!fd_) return;
  int rc = 0;
  do {
    rc = ::flock(fd_.Get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::kHeld;
  } else {
    state_ = errno == EWOULDBLOCK ? State::kBusy : State::kUnavailable;
    fd_.Reset();
  }
}

}  // namespace vx::launcher
