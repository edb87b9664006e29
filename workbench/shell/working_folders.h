// Emptying the workbench's working folders when its main window goes away: the temporary
// folder, the received-files folder and the download folder (which may keep the folders of the
// last few days). Plain file work, no window.
#pragma once

#include <string>
#include <vector>

namespace vx {

struct WorkbenchSettings;

// The folders of the download folder that survive a clean-up: DownloadPath followed by the
// local dates of today and the keepDays - 1 days before ("%d.%02d.%02d"), the path text used as
// it is. Empty when keepDays is 0 or below.
std::vector<std::string> DownloadKeepList(const std::string& downloadPath, int keepDays);

// Whether a working folder from the settings may be emptied. Only texts longer than three
// characters qualify (a root such as "/" or "/a/" never does), and never a folder that holds
// the user's home, the user data folder or the program folder, nor a folder directly below the
// root ("/home/", "/usr/"): a setting that points at such a place must not wipe it.
bool MayEmptyWorkingFolder(const std::string& path);

// Nothing unless AutoDelTempFile is non-zero. Otherwise TempSavePath and AccpetFileSavePath are
// deleted with everything in them; DownloadPath likewise, or, when DataKeepDays is above 0,
// emptied except for the date folders of DownloadKeepList. Each only when MayEmptyWorkingFolder
// allows it. Missing folders are no error.
void CleanUpWorkingFolders(const WorkbenchSettings& s);

}  // namespace vx
