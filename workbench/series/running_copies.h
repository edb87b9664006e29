// The running copies of the workbench of one user, known in one place every copy looks, whatever
// its settings, program folder, runtime folder or machine: beside the data the copies share, in
// the user data folder (vxsuite/copies/), which a home on NFS shares between machines.
//
// Each copy holds an entry there ("slicora-<pid>-<token>", platform/held_entry.h) for its life,
// as a copy's working folder holds its lock (own_temp_folder.h): judged by its lock, or where no
// lock tells, by the machine and process it names. An entry whose copy ended is removed by
// whoever finds it. What the copies share (received files, downloads) is cleaned only when no
// other copy runs. Plain file work, no window; any thread.
#pragma once

#include <string>

#include "platform/held_entry.h"

namespace vx {

// One copy's entry, held while the object lives and removed when it goes; move-only.
class RunningCopy {
 public:
  // Makes a new entry in `folder` (made when missing) and takes its lock; an object without
  // Name() when no entry could be made.
  static RunningCopy Enter(const std::string& folder);

  const std::string& Name() const { return entry_.Name(); }
  // False when the folder takes no locks and the entry is judged by its process instead.
  bool Locked() const { return entry_.Locked(); }

 private:
  platform::HeldEntry entry_;
};

// True when `folder` holds the entry of a copy that runs, or that cannot be judged, other than
// `self` (a name from Name(); empty: none). Entries of copies that ended are removed.
bool OtherCopiesRunIn(const std::string& folder, const std::string& self);

// The folder of the entries (ending with "/"); empty when none can be had.
std::string RunningCopiesFolder();

// Enters this process into RunningCopiesFolder() once; the entry goes when the process exits.
// False when no entry could be made.
bool JoinRunningCopies();

// True when a copy of the user other than this process runs (OtherCopiesRunIn), or when there
// is no folder to tell.
bool OtherCopiesRun();

}  // namespace vx
