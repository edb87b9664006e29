#include "shared/folder_users.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/utility.h"

namespace vx {
namespace {

using platform::UniqueFd;

constexpr char kPrefix[] = "user-";
// Deeper trees are left as they are rather than holding a descriptor per level without end.
constexpr int kMaxDepth = 256;

// Removes what the open folder holds: links and files are unlinked, never followed; folders on
// another device (a mount point) are left alone.
void RemoveContents(int folder, dev_t device, int depth) {
  for (const std::string& name : platform::FolderNames(folder)) {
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

FolderUse FolderUse::Enter(const std::string& folder) {
  FolderUse out;
  std::string parent, leaf;
  if (!Split(folder, parent, leaf) || leaf.rfind(kCopyFolderPrefix, 0) != 0) return out;
  const std::string base = parent + leaf + "/";
  struct stat st {};
  if (::lstat((base + kCopyFolderLock).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  out.entry_ = platform::HeldEntry::Make(base, kPrefix);
  if (!out.entry_.Name().empty()) out.folder_ = base;
  return out;
}

bool FolderUse::LeaveLast() {
  if (Name().empty()) return false;
  const std::string folder = folder_;
  entry_ = platform::HeldEntry();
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
  const UniqueFd lock(::openat(dir.Get(), kCopyFolderLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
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
  for (const std::string& name : platform::FolderNames(folder))
    if (name.rfind(kPrefix, 0) == 0 && platform::HeldEntryRuns(folder, name)) used = true;
  return used;
}

bool MarkRemoveWhenUnused(int folder) {
  const UniqueFd fd(
      ::openat(folder, kRemoveWhenUnused, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  return bool(fd);
}

}  // namespace vx
