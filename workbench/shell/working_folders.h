// Emptying the workbench's working folders when its main window goes away: the temporary
// folder, the received-files folder and the download folder (which may keep the folders of the
// last few days). Plain file work, no window.
//
// The paths come from a settings file anybody may have edited, and the deletion runs as the
// user, so it only ever touches what the suite itself keeps: a folder strictly inside the user
// data folder (platform::UserDataFolder), reached from there without a single link, that is
// neither the user's home, the program folder, "/" nor a system folder, and holds none of them.
// Inside it, links are removed as links and never followed, and other file systems mounted
// below it are left alone. Every configured path that is refused gets one line on stderr; the
// user is not asked.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace vx {

struct WorkbenchSettings;

// Empty when the working folder at `path` may be emptied (also when it does not exist yet);
// otherwise why not, for the stderr line. An empty path is refused ("not set").
std::string WorkingFolderRefusal(const std::string& path);
inline bool MayEmptyWorkingFolder(const std::string& path) {
  return WorkingFolderRefusal(path).empty();
}

// Wherever a clean-up deletes, the folder of a running copy (own_temp_folder.h) stays, and so do
// the folders holding it: another copy's while it runs or cannot be judged, whatever paths the
// copies' settings share. A copy's folder, this copy's own included, also stays while a user of
// it runs (a workstation the copy started, shared/folder_users.h): it is marked, and its last
// user removes it.
//
// Nothing unless AutoDelTempFile is non-zero. Otherwise, in TempSavePath and AccpetFileSavePath,
// the folders of this running copy (OwnTempFolderNames) and of copies that no longer run go and
// those of running copies stay. While another copy of the user runs (running_copies.h, whatever
// its settings and program folder), nothing else is touched. Otherwise TempSavePath and
// AccpetFileSavePath are deleted with everything else in them; DownloadPath likewise, or, when
// DataKeepDays is above 0, emptied except for the date folders of the local dates of today and the
// DataKeepDays - 1 days before, by the local date of `now` (IsKeptDownloadDay: calendar days,
// whether or not the path ends with "/"). Each only when WorkingFolderRefusal allows it; a refused
// non-empty path is left alone with a line on stderr, but for the folders of this user's copies
// in a refused TempSavePath or AccpetFileSavePath (a folder the user shares with others): this
// copy's and those of copies that ended go, as above. Missing folders are no error.
void CleanUpWorkingFolders(const WorkbenchSettings& s, std::time_t now = std::time(nullptr));

// The settings dialog's emptying of the download folder at `path`: refused as above (`refusal`
// says why), or deleted with all it holds but the running copies' folders, this copy's own among
// them (listed in `leftRunning`, by path), whatever other copies run.
struct EmptiedFolder {
  std::string refusal;
  std::vector<std::string> leftRunning;
};
EmptiedFolder EmptyDownloadFolderAt(const std::string& path);

}  // namespace vx
