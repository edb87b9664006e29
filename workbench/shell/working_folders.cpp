#include "workbench/shell/working_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/folder_users.h"
#include "workbench/remote/remote_paths.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/running_copies.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// Deeper trees are left as they are rather than holding a descriptor per level without end.
constexpr int kMaxDepth = 256;

// Places no working folder may be or hold, besides home, the program folder and the user data
// folder itself.
constexpr const char* kSystemFolders[] = {
    "/bin",   "/boot",   "/dev",   "/etc", "/home", "/lib",  "/lib32",
    "/lib64", "/libx32", "/media", "/mnt", "/opt",  "/proc", "/root",
    "/run",   "/sbin",   "/srv",   "/sys", "/tmp",  "/usr",  "/var",
};

// The path with "." and ".." taken out by its text alone, without a trailing "/".
std::string Normal(const std::string& path) {
  std::string s = fs::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The path with every link resolved, or its normal text when it does not (fully) exist.
std::string Real(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::canonical(fs::path(path), ec);
  return ec ? Normal(path) : Normal(p.string());
}

// True when `folder` is `guarded` or lies above it.
bool HoldsOrIs(const std::string& folder, const std::string& guarded) {
  if (guarded.empty()) return false;
  if (folder == guarded || folder == "/") return true;
  return guarded.size() > folder.size() && guarded.compare(0, folder.size(), folder) == 0 &&
         guarded[folder.size()] == '/';
}

// True when `path` lies strictly below `root`.
bool StrictlyBelow(const std::string& path, const std::string& root) {
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

std::string FdPath(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// A working folder opened for its clean-up: the folder and the one holding it, both reached
// from the user data folder without following a link.
struct OpenedFolder {
  std::string refusal;   // non-empty: leave it alone, for this reason
  bool missing = false;  // nothing there: nothing to do
  UniqueFd parent;
  std::string name;
  UniqueFd folder;
  dev_t device = 0;
};

OpenedFolder OpenWorkingFolder(const std::string& path) {
  OpenedFolder out;
  if (path.empty()) {
    out.refusal = "not set";
    return out;
  }
  // The original rule: a drive root such as "C:\" (three characters) is never touched.
  if (platform::CountUtf8Chars(path) <= 3) {
    out.refusal = "the root or a folder right below it";
    return out;
  }
  if (path.front() != '/') {
    out.refusal = "not an absolute path";
    return out;
  }
  const std::string target = Normal(path);
  const std::string data = Normal(platform::UserDataFolder());
  const std::string dataReal = Real(data);
  std::string root;
  if (StrictlyBelow(target, data))
    root = data;
  else if (StrictlyBelow(target, dataReal))
    root = dataReal;
  if (root.empty()) {
    out.refusal = "not inside the user data folder " + data + "/";
    return out;
  }

  std::vector<std::string> names;
  for (std::size_t start = root.size() + 1; start <= target.size();) {
    const std::size_t slash = std::min(target.find('/', start), target.size());
    names.push_back(target.substr(start, slash - start));
    start = slash + 1;
  }

  UniqueFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) {
    out.refusal = "the user data folder cannot be opened";
    return out;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    struct stat st {};
    if (::fstatat(at.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        out.missing = true;
      } else {
        out.refusal = "\"" + name + "\" cannot be looked at: " + std::strerror(errno);
      }
      return out;
    }
    if (S_ISLNK(st.st_mode)) {
      out.refusal = "\"" + name + "\" is a link";
      return out;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.refusal = "\"" + name + "\" is not a folder";
      return out;
    }
    UniqueFd next(
        ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      out.refusal = "\"" + name + "\" cannot be opened: " + std::strerror(errno);
      return out;
    }
    if (i + 1 == names.size()) {
      out.parent = std::move(at);
      out.name = name;
      out.device = st.st_dev;
      out.folder = std::move(next);
    } else {
      at = std::move(next);
    }
  }

  // What was opened, by the system's own account, against the places that must never go.
  const std::string real = Normal(FdPath(out.folder.Get()));
  std::vector<std::string> guarded = {data, dataReal, Normal(platform::ProgramFolder()),
                                      Real(platform::ProgramFolder())};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    guarded.push_back(Normal(home));
    guarded.push_back(Real(home));
  }
  for (const char* system : kSystemFolders) guarded.emplace_back(system);
  for (const std::string& g : guarded) {
    if (real.empty() || HoldsOrIs(real, g) || HoldsOrIs(target, g)) {
      out.refusal = "it is or holds " + (real.empty() ? std::string("an unknown place") : g);
      out.folder = UniqueFd();
      return out;
    }
  }
  return out;
}

bool IsOwn(const std::vector<std::string>& own, const std::string& name) {
  return std::find(own.begin(), own.end(), name) != own.end();
}

// One deletion inside a working folder. Wherever it goes, a running copy's folder stays: the
// folder of another copy that runs or cannot be judged, and this copy's own unless `ownGo`.
struct Sweep {
  dev_t device = 0;
  std::vector<std::string> own;
  bool ownGo = true;
  std::vector<std::string> left;  // the running copies' folders it left, by path
};

void DeleteEntryAt(Sweep& sweep, int folder, const std::string& name, const struct stat& st,
                   int depth);

// Deletes what the open folder holds; sub-folders whose name `keep` takes stay. Links and other
// files are unlinked, never followed; folders on another device (a mount point) are left alone.
void DeleteContentsAt(Sweep& sweep, int folder, const std::function<bool(const std::string&)>* keep,
                      int depth) {
  for (const std::string& name : platform::FolderNames(folder)) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && keep != nullptr && (*keep)(name)) continue;
    DeleteEntryAt(sweep, folder, name, st, depth);
  }
}

// Deletes one entry of the open folder, looked at as `st`: a folder with all it holds.
void DeleteEntryAt(Sweep& sweep, int folder, const std::string& name, const struct stat& st,
                   int depth) {
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(folder, name.c_str(), 0);
    return;
  }
  if (st.st_dev != sweep.device || depth >= kMaxDepth) return;
  // An ended copy's lock is held while its folder goes, so no copy can take the folder up.
  UniqueFd ended;
  if (IsCopyFolderName(name)) {
    const bool own = IsOwn(sweep.own, name);
    if ((own && !sweep.ownGo) || (!own && !(ended = TakeLockOfEndedCopy(folder, name)))) {
      sweep.left.push_back(FdPath(folder) + "/" + name);
      return;
    }
  }
  constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd child(::openat(folder, name.c_str(), kOpenFlags));
  if (!child && errno == EACCES) {
    // A folder of ours without read permission: looked at above, so not a link.
    ::fchmodat(folder, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
    child = UniqueFd(::openat(folder, name.c_str(), kOpenFlags));
  }
  struct stat opened {};
  if (!child || ::fstat(child.Get(), &opened) != 0 || opened.st_ino != st.st_ino ||
      opened.st_dev != st.st_dev)
    return;
  // A workstation the copy started still reads its volume there: the folder stays, marked, and
  // its last user removes it.
  if (IsCopyFolderName(name) && FolderHasUsers(child.Get())) {
    MarkRemoveWhenUnused(child.Get());
    sweep.left.push_back(FdPath(folder) + "/" + name);
    return;
  }
  // A read-only folder of ours cannot give up its entries until it is writable again.
  if ((opened.st_mode & S_IRWXU) != S_IRWXU)
    ::fchmod(child.Get(), (opened.st_mode & 07777) | S_IRWXU);
  DeleteContentsAt(sweep, child.Get(), nullptr, depth + 1);
  ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// Opens the folder or says on stderr why it stays; an unset path stays silently.
OpenedFolder OpenOrSay(const char* key, const std::string& path) {
  OpenedFolder opened = OpenWorkingFolder(path);
  if (!opened.refusal.empty() && !path.empty())
    std::fprintf(stderr, "vxSlicora: %s \"%s\" left alone: %s\n", key, path.c_str(),
                 opened.refusal.c_str());
  return opened;
}

Sweep StartSweep(dev_t device, bool ownGo) {
  Sweep sweep;
  sweep.device = device;
  sweep.own = OwnTempFolderNames();
  sweep.ownGo = ownGo;
  return sweep;
}

// The whole folder, or, with `keep`, what it holds but the sub-folders `keep` takes; a running
// copy's folder in it stays (and so does the folder holding it). The folders left that way.
std::vector<std::string> DeleteTree(const char* key, const std::string& path, bool ownGo,
                                    const std::function<bool(const std::string&)>* keep = nullptr) {
  OpenedFolder opened = OpenOrSay(key, path);
  if (!opened.folder) return {};
  Sweep sweep = StartSweep(opened.device, ownGo);
  DeleteContentsAt(sweep, opened.folder.Get(), keep, 0);
  opened.folder = UniqueFd();
  if (keep == nullptr) ::unlinkat(opened.parent.Get(), opened.name.c_str(), AT_REMOVEDIR);
  return sweep.left;
}

// True when the working folder holds the folder of another copy that still runs (or that
// cannot be judged); a refused or missing folder holds none.
bool HoldsRunningCopy(const std::string& path, const std::vector<std::string>& own) {
  const OpenedFolder opened = OpenWorkingFolder(path);
  if (!opened.folder) return false;
  for (const std::string& name : platform::FolderNames(opened.folder.Get())) {
    if (!IsCopyFolderName(name) || IsOwn(own, name)) continue;
    if (!TakeLockOfEndedCopy(opened.folder.Get(), name)) return true;
  }
  return false;
}

// In a folder the clean-up may not empty (one outside the user data folder: a TempSavePath the
// user's copies share with others), only the folders of this user's copies: this copy's and
// those of copies that ended. Nothing else there is the suite's to remove.
void DeleteOwnCopyFoldersIn(const std::string& path) {
  if (path.empty() || path.front() != '/') return;
  const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat at {};
  if (!folder || ::fstat(folder.Get(), &at) != 0) return;
  Sweep sweep = StartSweep(at.st_dev, true);
  for (const std::string& name : platform::FolderNames(folder.Get())) {
    if (!IsCopyFolderName(name)) continue;
    struct stat st {};
    if (::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    DeleteEntryAt(sweep, folder.Get(), name, st, 0);
  }
}

// The temporary or received-files folder: this copy's folders and those of copies that ended
// go; a running copy's folder stays. Everything else, shared by the copies, goes with the folder
// itself only when no other copy runs (`othersRun` false).
void DeleteWorkingFolder(const char* key, const std::string& path, bool othersRun) {
  OpenedFolder opened = OpenOrSay(key, path);
  if (!opened.folder) {
    if (!opened.refusal.empty()) DeleteOwnCopyFoldersIn(path);
    return;
  }
  Sweep sweep = StartSweep(opened.device, true);
  const int folder = opened.folder.Get();
  for (const std::string& name : platform::FolderNames(folder)) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if ((S_ISDIR(st.st_mode) && IsCopyFolderName(name)) || !othersRun)
      DeleteEntryAt(sweep, folder, name, st, 0);
  }
  opened.folder = UniqueFd();
  // Fails while a copy that started meanwhile keeps its folder there.
  if (!othersRun) ::unlinkat(opened.parent.Get(), opened.name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::string WorkingFolderRefusal(const std::string& path) {
  return OpenWorkingFolder(path).refusal;
}

void CleanUpWorkingFolders(const WorkbenchSettings& s, std::time_t now) {
  if (s.AutoDelTempFile == 0) return;
  // While another copy of the user runs, whatever its settings, what the copies share (received
  // files, downloads) is left to the last one to close; each removes its own working files.
  const std::vector<std::string> own = OwnTempFolderNames();
  const bool othersRun = OtherCopiesRun() || HoldsRunningCopy(s.TempSavePath, own) ||
                         HoldsRunningCopy(s.AccpetFileSavePath, own);
  DeleteWorkingFolder("TempSavePath", s.TempSavePath, othersRun);
  DeleteWorkingFolder("AccpetFileSavePath", s.AccpetFileSavePath, othersRun);
  if (othersRun) return;
  // The kept days by their folders' names, so neither the path's spelling nor the number of days
  // (any up to 2^31 - 1) changes what the clean-up does or costs.
  const std::function<bool(const std::string&)> keep = [&](const std::string& name) {
    return IsKeptDownloadDay(name, s.DataKeepDays, now);
  };
  DeleteTree("DownloadPath", s.DownloadPath, true, s.DataKeepDays > 0 ? &keep : nullptr);
}

EmptiedFolder EmptyDownloadFolderAt(const std::string& path) {
  EmptiedFolder out;
  out.refusal = WorkingFolderRefusal(path);
  if (out.refusal.empty()) out.leftRunning = DeleteTree("DownloadPath", path, false);
  return out;
}

}  // namespace vx
