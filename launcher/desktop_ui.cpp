/*
 * Shows the launcher's start-up questions and notices as modal windows, so each call keeps its
 * caller waiting until the user has closed the window.
 */
#include "launcher/desktop_ui.h"

#include "launcher/dotnet_dialog.h"
#include "launcher/update_dialog.h"
#include "platform/gui/msgbox.h"
#include "platform/text.h"

namespace vx::launcher {

int DesktopLauncherUi::AskForDotNet(const std::string& address, const std::string& hint) {
  CSetDotNetDialog prompt(address, hint);
  return prompt.DoModal();
}

void DesktopLauncherUi::RunUpdateDialog(UpdateItemList& list) {
  // The dialog works on the caller's own list through this pointer; the list outlives it, since
  // DoModal returns before this function does.
  CvxRenovaDlg dialog(settings_, &list);
  dialog.SetOpenedByStartup(true);
  dialog.DoModal();
}

void DesktopLauncherUi::SayFolderBusy(const std::string& programFolder) {
  platform::MessageBox(nullptr,
                       platform::Format("另一个启动器正在更新此程序文件夹：\n%s\n\n"
                                        "本次启动不做任何更改，请等它结束后再启动。",
                                        programFolder.c_str()),
                       "vxRenova", platform::MB_OK | platform::MB_ICONINFORMATION);
}

// A warning, not the information box of SayFolderBusy: waiting does not cure this one, so the text
// asks for an administrator.
void DesktopLauncherUi::SayLockInTheWay(const std::string& lockPath, const std::string& why) {
  platform::MessageBox(
      nullptr,
      platform::Format("启动器的锁文件无法使用：\n%s\n原因：%s\n\n"
                       "本次启动不做任何更改，以免两个启动器同时更新此程序文件夹。\n"
                       "请让管理员删除或修正这个文件。",
                       lockPath.c_str(), why.c_str()),
      "vxRenova", platform::MB_OK | platform::MB_ICONWARNING);
}

// Unlike the two notices above, this one tells the user that the workbench starts now, without an
// update.
void DesktopLauncherUi::SayFolderUnwritable(const std::string& why) {
  platform::MessageBox(nullptr,
                       platform::Format("启动器无法写入它的文件夹，本次不能检查或安装更新：\n%s\n\n"
                                        "请让管理员允许您写入这个文件夹。现在启动工作台。",
                                        why.c_str()),
                       "vxRenova", platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace vx::launcher
