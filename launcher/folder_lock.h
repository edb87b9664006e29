// One launcher at a time on a program folder: the first to start holds the folder's lock until
// it ends, and a launcher started meanwhile finds it held and leaves the folder alone. The lock
// is an advisory lock (flock) on a file in the program folder, so the system lets it go with the
// process however that ends; the descriptor is close-on-exec, so the workbench the launcher starts
// does not inherit it.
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
    kUnavailable,  // the lock file can be neither created nor opened (a folder nobody may write)
  };

  // Tries once, without waiting, to take the lock of `programFolder` (with its trailing '/').
  explicit FolderLock(const std::string& programFolder);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State GetState() const { return state_; }

 private:
  platform::UniqueFd fd_;
  State state_ = State::kUnavailable;
};

}  // namespace vx::launcher
