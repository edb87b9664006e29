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
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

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

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), which
// tells a process from a later one given the same number; 0 when it does not run.
unsigned long long StartTimeOf(long pid) {
  if (pid <= 0) return 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char buffer[1024];
  const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer - 1);
  if (got <= 0) return 0;
  buffer[got] = '\0';
  // The name in parentheses may hold blanks and parentheses: fields count from the last ')'.
  const char* at = std::strrchr(buffer, ')');
  if (at == nullptr) return 0;
  ++at;
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (field == 22) return std::strtoull(at, nullptr, 10);
    while (*at != ' ' && *at != '\0') ++at;
    if (*at == '\0') return 0;
  }
  return 0;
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
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
    RemoveEnded(path, fd.Get());
    return false;
  }
  if (errno == EWOULDBLOCK) return true;
  // No locks here: the process number and start time the entry holds.
  char buffer[64] = {};
  const ssize_t got = ::pread(fd.Get(), buffer, sizeof buffer - 1, 0);
  long pid = 0;
  unsigned long long start = 0;
  if (got <= 0 || std::sscanf(buffer, "%ld %llu", &pid, &start) != 2 || pid <= 0) return true;
  if (StartTimeOf(pid) == start) return true;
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
  const std::string content = platform::Format("%ld %llu\n", pid, StartTimeOf(pid));
  for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
    const std::string name =
        platform::Format("%s%ld-%016llx", kPrefix, pid, static_cast<unsigned long long>(Token()));
    UniqueFd fd(
        ::open((base + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return out;
    }
    const bool locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
    if (::pwrite(fd.Get(), content.data(), content.size(), 0) !=
        static_cast<ssize_t>(content.size())) {
      ::unlink((base + name).c_str());
      return out;
    }
    out.folder_ = base;
    out.name_ = name;
    out.fd_ = std::move(fd);
    out.locked_ = locked;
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
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  std::string base;
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    base = platform::RuntimeFolder();
  if (base.empty()) base = platform::UserDataFolder();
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
