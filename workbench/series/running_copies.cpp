#include "workbench/series/running_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "platform/machine.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vx {
namespace {

using platform::UniqueFd;

constexpr char kPrefix[] = "slicora-";
constexpr int kEnterAttempts = 16;

std::uint64_t Token() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// What an entry says of its copy: "<pid> <start> <locked> <boot> <pids> <host>"; an entry of an
// older copy holds only "<pid> <start>", from a time when copies met only on one machine.
struct EntryText {
  long pid = 0;
  unsigned long long start = 0;
  bool locked = true;  // its copy holds the lock on it
  std::optional<platform::Machine> machine;
};

std::string EntryLine(long pid, unsigned long long start, bool locked, const platform::Machine& m) {
  return platform::Format("%ld %llu %d %s %s %s\n", pid, start, locked ? 1 : 0, m.boot.c_str(),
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
  e.machine = platform::Machine{host, boot, pids};
  return e;
}

bool IsEntryName(const std::string& name) {
  return name.size() > sizeof(kPrefix) - 1 && name.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0;
}

std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir))
    if (IsEntryName(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

// Removes the entry `name` once it is known that its copy ended, unless the name meanwhile
// stands for another file.
void RemoveEnded(const std::string& path, int fd) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
      held.st_ino == named.st_ino && held.st_dev == named.st_dev)
    ::unlink(path.c_str());
}

// True when the entry's copy runs, or when that cannot be told.
bool EntryRuns(const std::string& folder, const std::string& name) {
  const std::string path = folder + name;
  const UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno != ENOENT;
  const bool taken = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
  if (!taken && errno == EWOULDBLOCK) return true;
  char buffer[512] = {};
  const ssize_t got = ::pread(fd.Get(), buffer, sizeof buffer - 1, 0);
  const std::optional<EntryText> entry =
      ParseEntry(got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string());
  // The lock taken: a copy that held it has ended. So has one that made the entry but was not yet
  // through (no words yet, or none that read): a copy whose entry goes takes a new one, as it
  // checks its entry still has a name once it holds its lock.
  if (taken && (!entry || entry->locked)) {
    RemoveEnded(path, fd.Get());
    return false;
  }
  // No locks here, or a copy that held none: the machine, process number and start time.
  // An older copy's entry names no machine: it met others on this one only.
  const platform::ProcessJudged judged =
      entry ? (entry->machine
                   ? platform::JudgeProcess(*entry->machine, entry->pid, entry->start)
                   : platform::JudgeProcess(platform::ThisMachine(), entry->pid, entry->start))
            : platform::ProcessJudged::kUnknown;
  if (judged != platform::ProcessJudged::kEnded) return true;
  RemoveEnded(path, fd.Get());
  return false;
}

struct Joined {
  std::mutex lock;
  bool tried = false;
  RunningCopy entry;
};

Joined& Process() {
  static Joined* joined = new Joined;  // outlives the clean-up run by static destructors
  return *joined;
}

void LeaveAtExit() {
  Joined& j = Process();
  const std::lock_guard<std::mutex> hold(j.lock);
  j.entry = RunningCopy();
}

}  // namespace

RunningCopy& RunningCopy::operator=(RunningCopy&& other) noexcept {
  if (this != &other) {
    Leave();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    fd_ = std::move(other.fd_);
    locked_ = other.locked_;
    other.name_.clear();
  }
  return *this;
}

RunningCopy::~RunningCopy() { Leave(); }

void RunningCopy::Leave() {
  if (name_.empty() || !fd_) return;
  RemoveEnded(folder_ + name_, fd_.Get());
  fd_ = UniqueFd();
  name_.clear();
}

RunningCopy RunningCopy::Enter(const std::string& folder) {
  RunningCopy out;
  const std::string base = WithSlash(folder);
  if (base.empty() || !platform::MakeFolders(base, 0700)) return out;
  const long pid = static_cast<long>(::getpid());
  const platform::Machine here = platform::ThisMachine();
  for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
    const std::string name =
        platform::Format("%s%ld-%016llx", kPrefix, pid, static_cast<unsigned long long>(Token()));
    UniqueFd fd(
        ::open((base + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return out;
    }
    const int lockError = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    // A scan between the file's making and its lock judged it ended: the scan removes it (or has
    // removed it), and this copy takes a new one, as its copy folder does.
    if (lockError == EWOULDBLOCK || !platform::StillNamed(fd.Get())) continue;
    const std::string content =
        EntryLine(pid, platform::ProcessStartTime(pid), lockError == 0, here);
    if (::pwrite(fd.Get(), content.data(), content.size(), 0) !=
        static_cast<ssize_t>(content.size())) {
      RemoveEnded(base + name, fd.Get());
      return out;
    }
    out.folder_ = base;
    out.name_ = name;
    out.fd_ = std::move(fd);
    out.locked_ = lockError == 0;
    return out;
  }
  return out;
}

bool OtherCopiesRunIn(const std::string& folder, const std::string& self) {
  const std::string base = WithSlash(folder);
  for (const std::string& name : EntryNames(base))
    if (name != self && EntryRuns(base, name)) return true;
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
    const std::lock_guard<std::mutex> hold(j.lock);
    self = j.entry.Name();
  }
  return OtherCopiesRunIn(folder, self);
}

}  // namespace vx
