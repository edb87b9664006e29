// The users of a running workbench copy's working folder besides the copy itself: a workstation
// the copy started reads the volume there again (extraction, reset) for as long as it runs, so
// the folder stays until its last user has gone, and that user removes it.
//
// Each user holds an entry in the folder ("user-<pid>-<token>", platform/held_entry.h) for its
// life: judged by its lock, or where no lock tells, by the machine and process it names. A copy
// that closes while users remain leaves the folder with a mark (kRemoveWhenUnused) instead of
// removing it; the last user to leave a marked folder whose copy has ended removes it. Plain file
// work, no window; any thread.
#pragma once

#include <string>

#include "platform/held_entry.h"

namespace vx {

// A copy's working folder is named kCopyFolderPrefix followed by "<pid>-<token>" and held by its
// copy through an exclusive flock on the file kCopyFolderLock inside it (own_temp_folder.h).
inline constexpr char kCopyFolderPrefix[] = "run-";
inline constexpr char kCopyFolderLock[] = "lock";

// The mark a closing copy leaves in its folder while users remain.
inline constexpr char kRemoveWhenUnused[] = "remove-when-unused";

// One user's entry in a copy's folder, held while the object lives; move-only.
class FolderUse {
 public:
  // Enters `folder` (ending with "/" or not) when it is a copy's folder (named "run-..." and
  // holding the copy's "lock"); an object without Name() otherwise or when no entry could be
  // made.
  static FolderUse Enter(const std::string& folder);

  const std::string& Name() const { return entry_.Name(); }
  const std::string& Folder() const { return folder_; }

  // Removes the entry; then, when the folder is marked, its copy has ended and no other user
  // remains, removes the folder with all it holds (links removed as links, other file systems
  // left alone). True when the folder was removed.
  bool LeaveLast();

 private:
  std::string folder_;
  platform::HeldEntry entry_;
};

// True when the open folder holds the entry of a user that runs, or that cannot be judged.
// Entries of users that ended are removed.
bool FolderHasUsers(int folder);

// Leaves the mark in the open folder; false when it could not be made.
bool MarkRemoveWhenUnused(int folder);

}  // namespace vx
