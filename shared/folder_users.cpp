#include "shared/folder_users.h"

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
#include <random>
#include <vector>

#include "platform/machine.h"
#include "platform/text.h"
#include "shared/utility.h"

namespace vx {
namespace {

using platform::UniqueFd;

constexpr char kPrefix[] = "user-";
constexpr char kCopyPrefix[] = "run-";
// The file a copy holds its folder by (own_temp_folder.h).
constexpr char kCopyLock[] = "lock";
constexpr int kEnterAttempts = 16;
// Deeper trees are left as they are rather than holding a descriptor per level without end.
constexpr int kMaxDepth = 256;

std::uint64_t Token() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::vector<std::string> Names(int folder) {
  std::vector<std::string> names;
  // Opened anew, not duplicated: a duplicate would share (and move) the reading position of
  // `folder`, which its other readers list from.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// True when the entry's user runs or cannot be judged; an ended user's entry is removed, unless
// the name meanwhile stands for another file. Where the folder takes no locks, the user is judged
// by the process number and start time its entry holds.
bool EntryRuns(int folder, const std::string& name) {
  const UniqueFd fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno != ENOENT;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    char buffer[512] = {};
    const ssize_t got = ::pread(fd.Get(), buffer, sizeof buffer - 1, 0);
    long pid = 0;
    unsigned long long start = 0;
    char host[256] = {}, boot[64] = {}, pids[32] = {};
    if (got <= 0 ||
        std::sscanf(buffer, "%ld %llu %255s %63s %31s", &pid, &start, host, boot, pids) != 5 ||
        pid <= 0)
      return true;
    // Only the machine the entry names can tell whether its process still runs (a shared home).
    if (platform::JudgeProcess({host, boot, pids}, pid, start) != platform::ProcessJudged::kEnded)
      return true;
  }
  struct stat held {
  }, named{};
  if (::fstat(fd.Get(), &held) == 0 &&
      ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
    ::unlinkat(folder, name.c_str(), 0);
  return false;
}

// Removes what the open folder holds: links and files are unlinked, never followed; folders on
// another device (a mount point) are left alone.
void RemoveContents(int folder, dev_t device, int depth) {
  for (const std::string& name : Names(folder)) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlinkat(folder, name.c_str(), 0);
      continue;
    }
    if (st.st_dev != device || depth >= kMaxDepth) continue;
    UniqueFd child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) continue;
    RemoveContents(child.Get(), device, depth + 1);
    child = UniqueFd();
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

// The folder's path without its trailing "/", split into the folder holding it (with its "/")
// and its name; false for a path without both.
bool Split(std::string path, std::string& parent, std::string& leaf) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  parent = GetFileFolder(path);
  leaf = GetFileNameWithExt(path);
  return !parent.empty() && !leaf.empty();
}

}  // namespace

FolderUse& FolderUse::operator=(FolderUse&& other) noexcept {
  if (this != &other) {
    Leave();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    fd_ = std::move(other.fd_);
    other.name_.clear();
  }
  return *this;
}

FolderUse::~FolderUse() { Leave(); }

void FolderUse::Leave() {
  if (name_.empty() || !fd_) return;
  const std::string path = folder_ + name_;
  struct stat held {
  }, named{};
  if (::fstat(fd_.Get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named))
    ::unlink(path.c_str());
  fd_ = UniqueFd();
  name_.clear();
}

FolderUse FolderUse::Enter(const std::string& folder) {
  FolderUse out;
  std::string parent, leaf;
  if (!Split(folder, parent, leaf) || leaf.rfind(kCopyPrefix, 0) != 0) return out;
  const std::string base = parent + leaf + "/";
  struct stat st {};
  if (::lstat((base + kCopyLock).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  const long pid = static_cast<long>(::getpid());
  for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
    const std::string name =
        platform::Format("%s%ld-%016llx", kPrefix, pid, static_cast<unsigned long long>(Token()));
    UniqueFd fd(
        ::open((base + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return out;
    }
    // Where the folder takes no locks, the entry is judged by what it holds.
    (void)::flock(fd.Get(), LOCK_EX | LOCK_NB);
    // A scan that took the lock before us judged the empty entry ended and removed it.
    if (!platform::StillNamed(fd.Get())) continue;
    const platform::Machine machine = platform::ThisMachine();
    const std::string content =
        platform::Format("%ld %llu %s %s %s\n", pid, platform::ProcessStartTime(pid),
                         machine.host.c_str(), machine.boot.c_str(), machine.pids.c_str());
    if (::pwrite(fd.Get(), content.data(), content.size(), 0) !=
        static_cast<ssize_t>(content.size())) {
      ::unlink((base + name).c_str());
      return out;
    }
    out.folder_ = base;
    out.name_ = name;
    out.fd_ = std::move(fd);
    return out;
  }
  return out;
}

bool FolderUse::LeaveLast() {
  if (name_.empty()) return false;
  const std::string folder = folder_;
  Leave();
  std::string parentPath, leaf;
  if (!Split(folder, parentPath, leaf)) return false;
  const UniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return false;
  UniqueFd dir(
      ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return false;
  // Only a folder its copy asked to be removed, once that copy has ended: its lock is held while
  // the folder goes, so no clean-up or copy takes the folder up meanwhile.
  struct stat mark {};
  if (::fstatat(dir.Get(), kRemoveWhenUnused, &mark, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const UniqueFd lock(::openat(dir.Get(), kCopyLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!lock || ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  if (FolderHasUsers(dir.Get())) return false;
  struct stat st {};
  if (::fstat(dir.Get(), &st) != 0) return false;
  RemoveContents(dir.Get(), st.st_dev, 0);
  dir = UniqueFd();
  return ::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0;
}

bool FolderHasUsers(int folder) {
  bool used = false;
  for (const std::string& name : Names(folder))
    if (name.rfind(kPrefix, 0) == 0 && EntryRuns(folder, name)) used = true;
  return used;
}

bool MarkRemoveWhenUnused(int folder) {
  const UniqueFd fd(
      ::openat(folder, kRemoveWhenUnused, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  return bool(fd);
}

}  // namespace vx
