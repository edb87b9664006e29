#include "launcher/desktop_ui.h"

#include "launcher/dotnet_dialog.h"
#include "launcher/update_dialog.h"

namespace vx::launcher {

int DesktopLauncherUi::AskForDotNet(const std::string& address, const std::string& hint) {
  CSetDotNetDialog prompt(address, hint);
  return prompt.DoModal();
}

void DesktopLauncherUi::RunUpdateDialog(UpdateItemList& list) {
  CvxRenovaDlg dialog(settings_, &list);
  dialog.SetOpenedByStartup(true);
  dialog.DoModal();
}

}  // namespace vx::launcher
