#include "workbench/series/own_temp_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/folder_users.h"
#include "shared/notices.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// Not a folder, and nobody but root can make it one.
constexpr char kRefusedTempFolder[] = "/dev/null/";
// A free name is found at once; the bound only keeps a broken file system from looping.
constexpr int kClaimAttempts = 16;

// The process number in a copy folder's name; 0 when there is none.
long PidOf(const std::string& name) {
  if (!IsCopyFolderName(name)) return 0;
  return std::strtol(name.c_str() + sizeof(kCopyFolderPrefix) - 1, nullptr, 10);
}

bool ProcessRuns(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

struct Registry {
  std::mutex lock;
  std::map<std::string, CopyFolder> byParent;  // TempSavePath -> its folder of this copy
  std::vector<std::string> names;
  bool toldUnlocked = false;
  std::vector<std::string> toldUnsafe;
  TempFolderError lastError;
};

Registry& Own() {
  static Registry* registry = new Registry;  // outlives the clean-up run by static destructors
  return *registry;
}

}  // namespace

CopyFolder CopyFolder::Claim(const std::string& parent) {
  CopyFolder out;
  if (parent.empty()) return out;
  std::error_code ec;
  fs::create_directories(parent, ec);
  const std::string base = parent.back() == '/' ? parent : parent + "/";
  // A folder on the way that others may rename entries in (writable by them, not sticky) would
  // let them swap this copy's folder for one of theirs between two uses of its name.
  if (std::string unsafe = platform::UnsafeFolderOnPath(fs::absolute(base, ec).string());
      !unsafe.empty()) {
    out.error_ = EPERM;
    out.unsafe_ = std::move(unsafe);
    return out;
  }
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    const std::string name =
        platform::Format("%s%ld-%s", kCopyFolderPrefix, static_cast<long>(::getpid()),
                         platform::RandomToken().c_str());
    const std::string folder = base + name;
    if (::mkdir(folder.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      out.error_ = errno;
      return out;
    }
    // Until the lock is held, a clean-up spares the folder because this process runs; one that
    // took the lock first removes the folder, which shows as a lock file without a name.
    const std::string lockPath = folder + "/" + kCopyFolderLock;
    UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      // Nothing made here but the folder: it goes, and a folder that takes no file is no use.
      out.error_ = errno;
      ::rmdir(folder.c_str());
      return out;
    }
    const int locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    // Taken by a clean-up that judged it ended before the lock was held: that one removes it.
    if (locked == EWOULDBLOCK) continue;
    if (!platform::StillNamed(fd.Get())) continue;
    UniqueFd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat dir {};
    if (!held || ::fstat(held.Get(), &dir) != 0 || dir.st_uid != ::geteuid()) continue;
    // Where the file system takes no locks (NFS without its lock service), the folder is still
    // this copy's alone: made new under a name nobody else makes, and spared by every clean-up
    // but this copy's own, as nobody can judge it.
    out.path_ = folder + "/";
    out.lock_ = std::move(fd);
    out.folder_ = std::move(held);
    out.error_ = locked;
    return out;
  }
  return out;
}

bool CopyFolder::StillThere() const {
  if (!platform::StillNamed(lock_.Get())) return false;
  // The folder at the name is still the one made: not renamed away and replaced meanwhile.
  struct stat held {
  }, named{};
  if (!folder_ || ::fstat(folder_.Get(), &held) != 0) return false;
  const std::string name = path_.substr(0, path_.size() - 1);
  if (::lstat(name.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return false;
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
  if (named.st_uid != ::geteuid() || (named.st_mode & 077) != 0) return false;
  return platform::UnsafeFolderOnPath(name).empty();
}

bool IsCopyFolderName(const std::string& name) {
  // "run-<digits>-<16 hex digits>"
  const std::size_t prefix = sizeof(kCopyFolderPrefix) - 1;
  if (name.compare(0, prefix, kCopyFolderPrefix) != 0) return false;
  std::size_t i = prefix;
  const std::size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == digits || i >= name.size() || name[i] != '-') return false;
  ++i;
  if (name.size() - i != platform::kRandomTokenLength) return false;
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

UniqueFd TakeLockOfEndedCopy(int parent, const std::string& name) {
  if (!IsCopyFolderName(name)) return UniqueFd();
  const UniqueFd folder(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return UniqueFd();
  UniqueFd lock(::openat(folder.Get(), kCopyFolderLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!lock) {
    // No lock yet: a running process may be making it. The folder itself stands for the lock.
    if (errno != ENOENT || ProcessRuns(PidOf(name))) return UniqueFd();
    lock =
        UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock) return UniqueFd();
  }
  if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return lock;
}

std::string OwnTempFolder() {
  const std::string temp = Settings().TempSavePath;
  Registry& own = Own();
  std::string path, unsafe;
  bool tell = false, tellUnsafe = false;
  {
    const std::lock_guard<std::mutex> hold(own.lock);
    auto it = own.byParent.find(temp);
    if (it != own.byParent.end() && it->second.StillThere()) return it->second.Path();
    CopyFolder claimed = CopyFolder::Claim(temp);
    if (claimed.Path().empty()) {
      own.lastError = {temp, claimed.Error(), claimed.UnsafeFolder()};
      unsafe = claimed.UnsafeFolder();
      if (!unsafe.empty() &&
          std::find(own.toldUnsafe.begin(), own.toldUnsafe.end(), unsafe) == own.toldUnsafe.end()) {
        own.toldUnsafe.push_back(unsafe);
        tellUnsafe = true;
      }
    } else {
      path = claimed.Path();
      if (claimed.Error() != 0 && !own.toldUnlocked) {
        own.toldUnlocked = true;
        tell = true;
      }
      own.lastError = {};
      own.names.push_back(fs::path(path).parent_path().filename().string());
      own.byParent[temp] = std::move(claimed);
    }
  }
  // Once per run and folder, outside the registry's lock: the hook may wait for the user.
  if (tellUnsafe) {
    Notify(platform::Format(kTempFolderUnsafeFormat, temp.c_str(), unsafe.c_str()), "",
           platform::MB_OK | platform::MB_ICONWARNING);
  }
  // Nothing of the copy may land in a folder others may write: a path under which nothing can
  // be made stands in for the folder, so every write fails and is told.
  if (path.empty()) return unsafe.empty() ? temp : kRefusedTempFolder;
  if (tell) Notify(platform::Format(kTempFolderUnlockedFormat, temp.c_str()), "", platform::MB_OK);
  return path;
}

TempFolderError LastTempFolderError() {
  Registry& own = Own();
  const std::lock_guard<std::mutex> hold(own.lock);
  return own.lastError;
}

TempFolderError TempFolderWriteProblem() {
  const std::string folder = OwnTempFolder();
  if (TempFolderError made = LastTempFolderError(); !made.folder.empty()) return made;
  TempFolderError out{folder, 0, {}};
  std::string probe = folder + ".probe-XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return out;
}

std::vector<std::string> OwnTempFolderNames() {
  Registry& own = Own();
  const std::lock_guard<std::mutex> hold(own.lock);
  return own.names;
}

}  // namespace vx
