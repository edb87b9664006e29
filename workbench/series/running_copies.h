// The running copies of the workbench of one user, known in one place every copy looks, whatever
// its settings, program folder, runtime folder or machine: beside the data the copies share, in
// the user data folder (vxsuite/copies/), which a home on NFS shares between machines.
//
// Each copy makes a file of its own there ("slicora-<pid>-<token>", new, never one already at
// that name), takes an exclusive flock on it and holds it for its life, as a copy's working
// folder holds its lock (own_temp_folder.h); the system lets the lock go when the process ends,
// so a reused process number deceives no one. A copy that finds its new file without a name once
// it holds the lock (a scan judged it ended in between) makes another. The file names the copy's
// machine (host name and boot id, as Emacs's lock files do), its process-number space, process
// number and start time, and whether it holds the lock. Where no lock tells, an entry is judged
// by its process only on the machine (and in the process-number space) it names; elsewhere it
// cannot be judged and counts as running, unless its machine was booted again since. An entry
// whose copy ended is removed by whoever finds it. What the copies share (received files,
// downloads) is cleaned only when no other copy runs. Plain file work, no window; any thread.
#pragma once

#include <string>

#include "platform/files.h"

namespace vx {

// One copy's entry, held while the object lives and removed when it goes; move-only.
class RunningCopy {
 public:
  RunningCopy() = default;
  RunningCopy(RunningCopy&& other) noexcept = default;
  RunningCopy& operator=(RunningCopy&& other) noexcept;
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  ~RunningCopy();

  // Makes a new entry in `folder` (made when missing) and takes its lock; an object without
  // Name() when no entry could be made.
  static RunningCopy Enter(const std::string& folder);

  const std::string& Name() const { return name_; }
  // False when the folder takes no locks and the entry is judged by its process instead.
  bool Locked() const { return locked_; }

 private:
  void Leave();

  std::string folder_;
  std::string name_;
  platform::UniqueFd fd_;
  bool locked_ = false;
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
