// One launcher at a time on a program folder: the first to start holds the folder's lock until
// it ends, and a launcher started meanwhile finds it held and leaves the folder alone. The lock
// is an advisory lock (flock) on a file in the program folder, so the system lets it go with the
// process however that ends; the descriptor is close-on-exec, so the workbench the launcher starts
// does not inherit it.
//
// The lock file is readable by everyone (whatever the umask of its maker), so every user who may
// update the folder can take it: flock needs no write access. Whatever else stands at its name (a
// link, a pipe, a folder, another user's file this user may not open) is left as it is and
// reported, never removed or replaced: another launcher may have just made it.
//
// Any thread; the lock belongs to the object.
#pragma once

#include <string>

#include "platform/files.h"

namespace vx::launcher {

// The lock file's name in the program folder.
inline constexpr char kFolderLockName[] = ".vxRenova.lock";

class FolderLock {
 public:
  enum class State {
    kHeld,         // this object holds the lock
    kBusy,         // another launcher holds it
    kInTheWay,     // something at the lock's name cannot serve as the lock (Why() says what):
                   // not a regular file, or a file this user may not open or lock
    kUnavailable,  // no lock file, and none can be made: a folder this user may not write
    kNoRoom,       // no lock file, and none can be made: the disk (or the user's quota) is
                   // full or failed (Why() says which); nothing can be written there either
  };

  // Tries once, without waiting, to take the lock of `programFolder` (with its trailing '/').
  // Never blocks, never follows a link at the lock's name.
  explicit FolderLock(const std::string& programFolder);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State GetState() const { return state_; }
  // The lock file's path.
  const std::string& Path() const { return path_; }
  // kInTheWay: what is wrong with the lock file; kNoRoom: why none could be made. For the user.
  const std::string& Why() const { return why_; }

 private:
  void Refuse(const std::string& programFolder, int error);

  platform::UniqueFd fd_;
  State state_ = State::kUnavailable;
  std::string path_;
  std::string why_;
};

}  // namespace vx::launcher
