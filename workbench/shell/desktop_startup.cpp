/*
 * Forwards each start-up question to the settings readers, the display or a modal dialog; the
 * configuration folder is shared by the settings calls and both dialogs, and no setting read is
 * kept here.
 */
#include "workbench/shell/desktop_startup.h"

#include <utility>

#include "platform/gui/display.h"
#include "platform/gui/msgbox.h"
#include "shared/utility.h"
#include "workbench/series/settings.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/welcome_dialog.h"

namespace vx {

DesktopStartup::DesktopStartup(std::string configFolder) : configFolder_(std::move(configFolder)) {}

DesktopStartup::~DesktopStartup() = default;

bool DesktopStartup::ConfigFileExists() { return FileExists(GetConfigIniPath(configFolder_)); }
int DesktopStartup::SlicoraDirectStart() { return ReadSlicoraDirectStart(configFolder_); }
int DesktopStartup::RunMore() { return ReadRunMore(configFolder_); }
int DesktopStartup::LicenceNotShow() { return ReadLicenceNotShow(configFolder_); }

int DesktopStartup::BitsPerPixel() { return platform::Display::BitsPerPixel(); }
bool DesktopStartup::SwitchDisplayTo32Bits() { return platform::Display::SetDisplayBits32(); }
int DesktopStartup::OsVersionCode() { return GetOsVersionCode(); }
int DesktopStartup::LogicalDpi() { return platform::Display::LogicalDpi(); }

int DesktopStartup::Ask(const std::string& text, std::uint32_t flags) {
  return platform::MessageBox(nullptr, text, kWorkbenchAppTitle, flags);
}

// The mutex is made on the first call and then reused, so a repeated call asks the same object
// instead of opening the name again beside it.
bool DesktopStartup::AnotherCopyRuns() {
  if (!singleCopy_) singleCopy_ = std::make_unique<platform::NamedMutex>(kWorkbenchMutexName);
  return singleCopy_->AlreadyExists();
}

// Any result other than IDOK counts as false.
bool DesktopStartup::RunTermsDialog() {
  CWelcomeDialog terms(configFolder_);
  return terms.DoModal() == platform::IDOK;
}

// The path is set before DoModal because that call returns only when the dialog has ended.
void DesktopStartup::RunMainDialog(const std::string& exchangeFilePath) {
  CvxSlicoraDlg main(configFolder_);
  main.SetExchangeFilePath(exchangeFilePath);
  main.DoModal();
}

}  // namespace vx
