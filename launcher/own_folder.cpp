/*
 * Walks down from the program folder one name at a time, opening each folder relative to the
 * descriptor of its parent, and keeps the last descriptor in fd_. Every early return leaves why_
 * set and fd_ unopened, so callers must ask Ok() before they use Fd() or Through().
 */
#include "launcher/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared_folder.h"
#include "platform/text.h"
#include "shared/system_error_text.h"

namespace vx::launcher {

OwnFolder::OwnFolder(const std::string& programFolder, std::string_view below, bool create)
    : path_(programFolder) {
  platform::UniqueFd folder(::open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    why_ = platform::Format("无法打开文件夹%s：%s", programFolder.c_str(),
                            SystemErrorText(errno).c_str());
    return;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // "vxTemp/a/" yields "vxTemp", then "a"; a doubled slash gives an empty name, which is skipped.
  for (size_t at = 0; at < below.size();) {
    const size_t slash = below.find('/', at);
    const std::string name(
        below.substr(at, slash == std::string_view::npos ? below.size() - at : slash - at));
    at = slash == std::string_view::npos ? below.size() : slash + 1;
    if (name.empty()) continue;
    const std::string shown = path_ + name;
    if (name == "." || name == "..") {
      why_ = platform::Format("%s不是程序文件夹中的文件夹，已拒绝", shown.c_str());
      return;
    }
    int next = ::openat(folder.Get(), name.c_str(), kFlags);
    // EEXIST means someone else made the name meanwhile; the second open, with the same flags,
    // decides whether it is acceptable.
    if (next < 0 && errno == ENOENT && create) {
      // Every user who may update the program folder may use what one of them made in it.
      if (const int made = platform::MakeSharedFolderAt(folder.Get(), name);
          made != 0 && made != EEXIST) {
        why_ =
            platform::Format("无法创建文件夹%s：%s", shown.c_str(), SystemErrorText(made).c_str());
        return;
      }
      next = ::openat(folder.Get(), name.c_str(), kFlags);
    }
    if (next < 0) {
      // Saved first because fstatat may overwrite errno. The look at the name itself only picks
      // the message; the folder is refused either way.
      const int error = errno;
      struct stat st {};
      if (::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        why_ = platform::Format("%s是符号链接，已拒绝", shown.c_str());
      else
        why_ =
            platform::Format("无法打开文件夹%s：%s", shown.c_str(), SystemErrorText(error).c_str());
      return;
    }
    folder = platform::UniqueFd(next);
    path_ = shown + "/";
  }
  fd_ = std::move(folder);
}

// Valid only in this process and while this object keeps the descriptor open.
std::string OwnFolder::Through(std::string_view name) const {
  return "/proc/self/fd/" + std::to_string(fd_.Get()) + "/" + std::string(name);
}

}  // namespace vx::launcher
