// An entry file that tells others a process is there: made new in a folder several processes
// look in ("<prefix><pid>-<token>", never one already at that name) and held by an exclusive
// flock for the process's life. The system lets the lock go when the process ends, so a reused
// process number deceives no one. A process that finds its new file without a name once it holds
// the lock (a scan judged it ended in between) makes another.
//
// The file holds one line, "<pid> <start> <locked> <boot> <pids> <host>": the process number
// and start time (machine.h), whether its process holds the lock, and its machine (boot id,
// process-number space, host name, as Emacs's lock files name it). Where no lock tells (a file
// system that keeps none, as NFS without its lock service, or a process that could take none),
// an entry is judged by its process, only on the machine it names; elsewhere it cannot be judged
// and counts as running, unless its machine was booted again since. An older line of
// "<pid> <start>" alone is judged on this machine. Whoever finds an entry whose process ended
// removes it, unless its name meanwhile stands for another file.
//
// Plain POSIX, any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

// One process's entry, held while the object lives and removed when it goes; move-only.
class HeldEntry {
 public:
  HeldEntry() = default;
  HeldEntry(HeldEntry&& other) noexcept;
  HeldEntry& operator=(HeldEntry&& other) noexcept;
  HeldEntry(const HeldEntry&) = delete;
  HeldEntry& operator=(const HeldEntry&) = delete;
  ~HeldEntry();

  // Makes a new entry named `prefix` followed by "<pid>-<RandomToken()>" in the existing
  // `folder` (a path ending with "/"), takes its lock and writes its line; an object without
  // Name() when no entry could be made.
  static HeldEntry Make(const std::string& folder, std::string_view prefix);

  const std::string& Name() const { return name_; }
  // False when the folder takes no locks and the entry is judged by its process instead.
  bool Locked() const { return locked_; }

 private:
  void Remove();

  std::string folder_;
  std::string name_;
  UniqueFd fd_;
  bool locked_ = false;
};

// True when the entry `name` in the open folder `folder` is held by a process that runs, or
// that cannot be judged. An entry whose process ended is removed.
bool HeldEntryRuns(int folder, const std::string& name);

}  // namespace platform
