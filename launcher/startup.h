// The whole run of vxRenova: the update check, then one of three ends: nothing (the .NET prompt
// was not passed), the workbench started with the launch keyword, or the update dialog, from
// which the user fetches the flagged files and starts the workbench.
//
// UI thread. The windows are reached through LauncherUi, so the decisions run without them.
#pragma once

#include <string>

#include "launcher/update_items.h"

namespace vx::launcher {

struct LauncherSettings;

class LauncherUi {
 public:
  virtual ~LauncherUi() = default;
  // The .NET prompt with the version list's address and hint; IDCANCEL goes on.
  virtual int AskForDotNet(const std::string& address, const std::string& hint) = 0;
  // Runs the update dialog modally over the list (lent, not given).
  virtual void RunUpdateDialog(UpdateItemList& list) = 0;
  // Tells the user that another launcher works on `programFolder`, and waits until they have
  // read it.
  virtual void SayFolderBusy(const std::string& programFolder) = 0;
  // Tells the user that the folder's lock file `lockPath` cannot serve (`why`), so this launcher
  // leaves the folder alone, and waits until they have read it.
  virtual void SayLockInTheWay(const std::string& lockPath, const std::string& why) = 0;
  // Tells the user that the launcher cannot write its own folder (`why` names it and the
  // reason), so nothing can be checked or installed this time, and waits until they have read it.
  virtual void SayFolderUnwritable(const std::string& why) = 0;
};

enum class LauncherEnd {
  kEnded,             // the check said to end (the .NET prompt)
  kWorkbenchStarted,  // nothing to update: the workbench runs
  kDialogShown,       // the update dialog ran (and may have started the workbench)
  kFolderBusy,        // another launcher works on the program folder; this one did nothing
  kLockInTheWay,      // the folder's lock file cannot be used; this one did nothing
};

// Starts program folder + kWorkbenchProgram with the launch keyword as its one argument
// (platform::StartProgram, no shell): 0 started, 1 no such file, 2 it could not be started.
int LaunchWorkbench(const std::string& programFolder);

// Takes the program folder's lock (FolderLock) for the whole run. When another launcher holds
// it, says so (LauncherUi::SayFolderBusy) and ends without touching the folder, the site or the
// workbench; when something at the lock's name keeps it from serving (FolderLock::kInTheWay),
// says which file is in the way (LauncherUi::SayLockInTheWay) and ends the same way. Otherwise
// removes what an interrupted install left (RemoveInstallLeftovers), checks within the settings'
// start-up deadline, then ends, starts the workbench, or opens the update dialog (also when the
// workbench is missing or cannot be started, so the user can fetch it). A check that could not
// write the launcher's staging folder says so (LauncherUi::SayFolderUnwritable) before the
// workbench starts. A folder where no lock
// file can be made (this user may not write there) is worked on without the lock: nothing can be
// installed there anyway. On a full disk or quota (FolderLock::kNoRoom) nothing is checked or
// removed: the reason goes to stderr in one line and the workbench starts (kEnded when it
// cannot).
LauncherEnd RunLauncher(const LauncherSettings& settings, LauncherUi& ui);

}  // namespace vx::launcher
