/*
 * Gives this process one held entry in a folder common to the user's copies, and scans that folder
 * for entries of others that still run. JoinRunningCopies makes the entry and arranges its removal
 * at exit; OtherCopiesRun reads its name so the scan can pass over it. Both reach the entry
 * through one mutex-guarded record.
 */
#include "workbench/series/running_copies.h"

#include <fcntl.h>

#include <cstdlib>
#include <mutex>

#include "platform/process.h"

namespace vx {
namespace {

using platform::UniqueFd;

constexpr char kPrefix[] = "slicora-";

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

struct Joined {
  std::mutex lock;
  // Stays true after a failed attempt, so later calls report that failure without trying again.
  bool tried = false;
  RunningCopy entry;
};

Joined& Process() {
  static Joined* joined = new Joined;  // outlives the clean-up run by static destructors
  return *joined;
}

// Assigning an empty object lets go of the held entry, which removes it.
void LeaveAtExit() {
  Joined& j = Process();
  const std::lock_guard<std::mutex> hold(j.lock);
  j.entry = RunningCopy();
}

}  // namespace

RunningCopy RunningCopy::Enter(const std::string& folder) {
  RunningCopy out;
  const std::string base = WithSlash(folder);
  if (base.empty() || !platform::MakeFolders(base, 0700)) return out;
  out.entry_ = platform::HeldEntry::Make(base, kPrefix);
  return out;
}

bool OtherCopiesRunIn(const std::string& folder, const std::string& self) {
  const UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) return false;
  // A name must be longer than the prefix: "slicora-" alone is passed over, "slicora-12-ab" is
  // judged.
  for (const std::string& name : platform::FolderNames(at.Get()))
    if (name.size() > sizeof(kPrefix) - 1 && name.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0 &&
        name != self && platform::HeldEntryRuns(at.Get(), name))
      return true;
  return false;
}

std::string RunningCopiesFolder() {
  // Beside the data the copies share (their working folders live in the user data folder), so
  // copies meet whatever their runtime folders: another machine's, or none (su, ssh, cron).
  const std::string base = platform::UserDataFolder();
  if (base.empty()) return {};
  const std::string folder = WithSlash(base) + "copies/";
  return platform::MakeFolders(folder, 0700) ? folder : std::string();
}

bool JoinRunningCopies() {
  Joined& j = Process();
  const std::lock_guard<std::mutex> hold(j.lock);
  if (!j.tried) {
    j.tried = true;
    j.entry = RunningCopy::Enter(RunningCopiesFolder());
    if (!j.entry.Name().empty()) std::atexit(LeaveAtExit);
  }
  return !j.entry.Name().empty();
}

bool OtherCopiesRun() {
  const std::string folder = RunningCopiesFolder();
  if (folder.empty()) return true;
  Joined& j = Process();
  std::string self;
  {
    // Held only to copy the name, so the folder scan runs without it.
    const std::lock_guard<std::mutex> hold(j.lock);
    self = j.entry.Name();
  }
  return OtherCopiesRunIn(folder, self);
}

}  // namespace vx
