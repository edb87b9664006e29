// The folder of one running copy of the workbench inside its temporary folder (TempSavePath),
// where that copy alone writes its working files (volume descriptions, volumes, position and
// order files, batch jobs, merges, reversed volumes).
//
// Several copies may run for one user and share TempSavePath; each counts its series from 0, so
// file names alone would collide. A copy's folder is "<TempSavePath>run-<pid>-<token>/", made
// fresh and held for the copy's life by an exclusive flock on the file "lock" inside it; whether
// its copy still runs is told by that lock, which the system lets go when the process ends, so a
// reused process number deceives no one. Where the file system takes no locks, the copy still
// works in a folder of its own, which no other copy removes as none can judge it, and the user is
// told once. Any thread may call; the functions are serialised internally. Plain file work, no
// window.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace vx {

// A claimed copy folder, held as long as the object lives; move-only. Two objects in one
// process hold two different folders, as two copies would.
class CopyFolder {
 public:
  CopyFolder() = default;
  // Makes a fresh folder in `parent` (with missing parents) and takes its lock; an object
  // without Path() when no folder could be made, and nothing left behind but missing parents.
  // A folder whose lock the file system refuses is kept, with the reason in Error(). A parent
  // with a folder on its path that others may rename entries in (platform::UnsafeFolderOnPath:
  // writable by them without the sticky bit, or owned by someone else) is refused: Error() is
  // EPERM and UnsafeFolder() names that folder.
  static CopyFolder Claim(const std::string& parent);

  // The folder on the parent's path that made Claim refuse it; empty otherwise.
  const std::string& UnsafeFolder() const { return unsafe_; }

  // Without Path(): why the folder could not be made; with it: why it is not locked; 0 when it
  // is (errno values).
  int Error() const { return error_; }

  // The folder, ending with "/"; empty when none was claimed.
  const std::string& Path() const { return path_; }
  // True while the folder's lock file is still where it was made (nobody removed the folder),
  // the folder at Path() is still the one made (held by its descriptor, compared by device and
  // inode), this user's alone, and the folders above it still keep their entries.
  bool StillThere() const;

 private:
  std::string path_;
  std::string unsafe_;
  platform::UniqueFd lock_;
  platform::UniqueFd folder_;
  int error_ = 0;
};

// True for the names CopyFolder gives its folders.
bool IsCopyFolderName(const std::string& name);

// The copy folder `name` in the open folder `parent`, for a clean-up: when its copy no longer
// runs, its lock is taken and returned open, to be held while the folder is removed (a copy
// just making it then gives the name up). An unopened descriptor when the copy runs (or is
// being set up by a running process) or when the folder cannot be judged.
platform::UniqueFd TakeLockOfEndedCopy(int parent, const std::string& name);

// The text the user is told once per run when the folder cannot be locked there (%s: the
// temporary folder).
inline constexpr char kTempFolderUnlockedFormat[] =
    "临时目录 %s 不支持文件锁：本程序仍在其中使用自己的工作目录，其他程序不会删除它";

// The text the user is told once per run and folder when the temporary folder is refused (%s: the
// temporary folder, then the folder on its path that others may write).
inline constexpr char kTempFolderUnsafeFormat[] =
    "临时目录 %s 无法使用：%s "
    "可被其他用户写入且未设置粘滞位（或属于其他用户），其中的病人数据可能被他人替换或读取";

// This copy's own folder in Settings().TempSavePath, claimed at the first call for that path
// (and claimed anew when it was removed, moved or replaced meanwhile: its identity is checked at
// every call); TempSavePath itself when no folder can be made there, so writing fails and is told
// (LastTempFolderError says why). A temporary folder refused as unsafe is told once per run, and
// gives "/dev/null/", under which nothing can be made, so that nothing is written there.
std::string OwnTempFolder();

// Why the last OwnTempFolder() made no folder: the temporary folder and the errno value; an
// empty folder when it made one.
struct TempFolderError {
  std::string folder;
  int error = 0;
  // The folder on its path that others may write, when that is why (kTempFolderUnsafeFormat).
  std::string unsafe;
};
TempFolderError LastTempFolderError();

// Why files cannot be written in this copy's folder: LastTempFolderError() when no folder could
// be made, else the folder and the reason a new file there fails (0 when one can be made).
TempFolderError TempFolderWriteProblem();

// The names (last path component, without "/") of every folder this copy claimed in this run.
std::vector<std::string> OwnTempFolderNames();

}  // namespace vx
