#include "platform/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

namespace {

// Whether a folder made in `parent` is the group's: the group may write the parent, and the
// parent is no sticky folder (there each entry is its owner's alone).
bool SharedByGroup(const struct stat& parent) {
  return (parent.st_mode & S_IWGRP) != 0 && (parent.st_mode & S_ISVTX) == 0;
}

// Owner and group may read, write and enter; setgid as the parent is; others as the umask made it.
mode_t SharedFolderMode(mode_t parentMode, mode_t made) {
  return (made & 07777) | S_IRWXU | S_IRWXG | (parentMode & S_ISGID);
}

// chmod of the folder `fd` (opened O_PATH) without following a link: an ordinary open needs the
// right to read it, which the umask may have withheld, so the kernel's own name of the open
// folder stands in then.
int ChangeMode(int fd, mode_t mode) {
  UniqueFd readable(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable) return ::fchmod(readable.Get(), mode) == 0 ? 0 : errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::chmod(self.c_str(), mode) == 0 ? 0 : errno;
}

// Gives the folder just made the parent's group and the shared mode. 0 or the errno.
int ShareWithGroup(int folder, const struct stat& parent) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return errno;
  // Swapped for something else meanwhile (another member may write the parent): not touched.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return EEXIST;
  // A maker who is not of the parent's group cannot hand the folder over: it stays the maker's,
  // and the umask alone applies, as it would anywhere else.
  if (st.st_gid != parent.st_gid &&
      ::fchownat(folder, "", static_cast<uid_t>(-1), parent.st_gid, AT_EMPTY_PATH) != 0)
    return 0;
  const mode_t mode = SharedFolderMode(parent.st_mode, st.st_mode & 07777);
  return mode == (st.st_mode & 07777) ? 0 : ChangeMode(folder, mode);
}

}  // namespace

int MakeSharedFolderAt(int parent, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return EINVAL;
  struct stat parentSt {};
  if (::fstat(parent, &parentSt) != 0) return errno;
  if (::mkdirat(parent, name.c_str(), 0777) != 0) return errno;
  if (!SharedByGroup(parentSt)) return 0;
  UniqueFd folder(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  int error = folder ? ShareWithGroup(folder.Get(), parentSt) : errno;
  if (error == 0) return 0;
  // Ours and still empty, or not removed: either way no folder half-shared stays as ours.
  if (error != EEXIST) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  return error;
}

int ShareFileLikeFolder(int file, const std::string& folder) {
  struct stat parent {};
  struct stat st {};
  if (::stat(folder.c_str(), &parent) != 0 || ::fstat(file, &st) != 0) return errno;
  if (!SharedByGroup(parent) || !S_ISREG(st.st_mode)) return 0;
  if (st.st_gid != parent.st_gid && ::fchown(file, static_cast<uid_t>(-1), parent.st_gid) != 0)
    return 0;
  const mode_t own = st.st_mode & (S_IRUSR | S_IWUSR);
  const mode_t mode = (st.st_mode & 07777) | (own >> 3);
  return mode == (st.st_mode & 07777) || ::fchmod(file, mode) == 0 ? 0 : errno;
}

int MakeSharedFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  constexpr int kWalk = O_PATH | O_DIRECTORY | O_CLOEXEC;
  UniqueFd current(::open(path.front() == '/' ? "/" : ".", kWalk));
  if (!current) return errno;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    // The path is the user's: links along it lead where the user meant.
    UniqueFd next(::openat(current.Get(), name.c_str(), kWalk));
    if (!next && errno == ENOENT) {
      const int made = MakeSharedFolderAt(current.Get(), name);
      if (made != 0 && made != EEXIST) return made;
      next = UniqueFd(::openat(current.Get(), name.c_str(), kWalk));
    }
    if (!next) return errno;
    current = std::move(next);
  }
  return 0;
}

}  // namespace platform
