#include "platform/held_entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/machine.h"
#include "platform/text.h"

namespace platform {
namespace {

// A free name is found at once; the bound only keeps a broken file system from looping.
constexpr int kMakeAttempts = 16;

// What an entry says of its process.
struct EntryText {
  long pid = 0;
  unsigned long long start = 0;
  bool locked = true;  // its process holds the lock on it
  std::optional<Machine> machine;
};

std::string EntryLine(long pid, unsigned long long start, bool locked, const Machine& m) {
  return Format("%ld %llu %d %s %s %s\n", pid, start, locked ? 1 : 0, m.boot.c_str(),
                m.pids.c_str(), m.host.c_str());
}

std::optional<EntryText> ParseEntry(const std::string& text) {
  EntryText e;
  int locked = 1;
  char boot[128] = {}, pids[64] = {}, host[256] = {};
  const int got = std::sscanf(text.c_str(), "%ld %llu %d %127s %63s %255s", &e.pid, &e.start,
                              &locked, boot, pids, host);
  if (got < 2 || e.pid <= 0) return std::nullopt;
  if (got == 2) return e;
  if (got != 6) return std::nullopt;
  e.locked = locked != 0;
  e.machine = Machine{host, boot, pids};
  return e;
}

// Removes the entry `name` of the open folder `at` (or the path `name` with AT_FDCWD), held
// open as `fd`, unless the name meanwhile stands for another file.
void RemoveIfSameFile(int at, const std::string& name, int fd) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) == 0 && ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_ino == named.st_ino && held.st_dev == named.st_dev)
    ::unlinkat(at, name.c_str(), 0);
}

}  // namespace

HeldEntry::HeldEntry(HeldEntry&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      name_(std::exchange(other.name_, {})),
      fd_(std::move(other.fd_)),
      locked_(other.locked_) {}

HeldEntry& HeldEntry::operator=(HeldEntry&& other) noexcept {
  if (this != &other) {
    Remove();
    folder_ = std::exchange(other.folder_, {});
    name_ = std::exchange(other.name_, {});
    fd_ = std::move(other.fd_);
    locked_ = other.locked_;
  }
  return *this;
}

HeldEntry::~HeldEntry() { Remove(); }

void HeldEntry::Remove() {
  if (name_.empty() || !fd_) return;
  RemoveIfSameFile(AT_FDCWD, folder_ + name_, fd_.Get());
  fd_ = UniqueFd();
  name_.clear();
}

HeldEntry HeldEntry::Make(const std::string& folder, std::string_view prefix) {
  HeldEntry out;
  const long pid = static_cast<long>(::getpid());
  const Machine here = ThisMachine();
  for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
    const std::string name = std::string(prefix) + Format("%ld-%s", pid, RandomToken().c_str());
    const std::string path = folder + name;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return out;
    }
    // Where the folder takes no locks, the entry is judged by what it holds.
    const int lockError = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    // A scan between the file's making and its lock judged it ended: the scan removes it (or has
    // removed it), and this process makes another.
    if (lockError == EWOULDBLOCK || !StillNamed(fd.Get())) continue;
    const std::string line = EntryLine(pid, ProcessStartTime(pid), lockError == 0, here);
    if (::pwrite(fd.Get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      RemoveIfSameFile(AT_FDCWD, path, fd.Get());
      return out;
    }
    out.folder_ = folder;
    out.name_ = name;
    out.fd_ = std::move(fd);
    out.locked_ = lockError == 0;
    return out;
  }
  return out;
}

bool HeldEntryRuns(int folder, const std::string& name) {
  const UniqueFd fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno != ENOENT;
  const bool taken = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
  if (!taken && errno == EWOULDBLOCK) return true;
  char buffer[512] = {};
  const ssize_t got = ::pread(fd.Get(), buffer, sizeof buffer - 1, 0);
  const std::optional<EntryText> entry =
      ParseEntry(got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string());
  // The lock taken: a process that held it has ended. So has one that made the entry but was not
  // yet through (no words yet, or none that read): a process whose entry goes makes a new one, as
  // it checks its entry still has a name once it holds its lock.
  if (taken && (!entry || entry->locked)) {
    RemoveIfSameFile(folder, name, fd.Get());
    return false;
  }
  // No locks here, or a process that held none: the machine, process number and start time.
  // An older entry names no machine: its processes met others on this one only.
  const ProcessJudged judged =
      entry
          ? JudgeProcess(entry->machine ? *entry->machine : ThisMachine(), entry->pid, entry->start)
          : ProcessJudged::kUnknown;
  if (judged != ProcessJudged::kEnded) return true;
  RemoveIfSameFile(folder, name, fd.Get());
  return false;
}

}  // namespace platform
