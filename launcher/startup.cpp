#include "launcher/startup.h"

#include <cstdio>

#include "launcher/folder_lock.h"
#include "launcher/install.h"
#include "launcher/settings.h"
#include "platform/process.h"
#include "shared/launch.h"
#include "shared/utility.h"

namespace vx::launcher {

int LaunchWorkbench(const std::string& programFolder) {
  const std::string workbench = programFolder + kWorkbenchProgram;
  if (!FileExists(workbench)) return 1;
  if (platform::StartProgram(workbench, {kLaunchKeyword}) > 31) return 0;
  std::fprintf(stderr, "vxRenova: %s could not be started\n", workbench.c_str());
  return 2;
}

LauncherEnd RunLauncher(const LauncherSettings& settings, LauncherUi& ui) {
  // Two launchers on one folder would write the same temporary files and remove each other's.
  const FolderLock lock(settings.programFolder);
  if (lock.GetState() == FolderLock::State::kBusy) {
    ui.SayFolderBusy(settings.programFolder);
    return LauncherEnd::kFolderBusy;
  }
  // Without a lock where one could be had, two launchers would remove each other's files.
  if (lock.GetState() == FolderLock::State::kInTheWay) {
    ui.SayLockInTheWay(lock.Path(), lock.Why());
    return LauncherEnd::kLockInTheWay;
  }
  // Nothing could be written into a full folder, an update least of all: the workbench starts as
  // it is, and the reason goes where a user starting from a terminal sees it.
  if (lock.GetState() == FolderLock::State::kNoRoom) {
    std::fprintf(
        stderr, "vxRenova: 启动器的锁文件无法建立：%s 原因：%s；本次不检查更新，直接启动工作台。\n",
        lock.Path().c_str(), lock.Why().c_str());
    return LaunchWorkbench(settings.programFolder) == 0 ? LauncherEnd::kWorkbenchStarted
                                                        : LauncherEnd::kEnded;
  }
  // An install cut off last time left its temporary files; no later run would reuse them.
  RemoveInstallLeftovers(settings);
  UpdateItemList list;
  const int decision =
      list.CheckForUpdates(settings, [&ui](const std::string& address, const std::string& hint) {
        return ui.AskForDotNet(address, hint);
      });
  if (decision < 0) return LauncherEnd::kEnded;
  // Otherwise this user's launcher would start the old programs for ever, saying nothing.
  if (!list.Unwritable().empty()) ui.SayFolderUnwritable(list.Unwritable());
  if (decision == 0 && LaunchWorkbench(settings.programFolder) == 0)
    return LauncherEnd::kWorkbenchStarted;
  ui.RunUpdateDialog(list);
  return LauncherEnd::kDialogShown;
}

}  // namespace vx::launcher
