// The start-up environment of the real program: the configuration file of the program folder,
// the display through platform::Display, questions as message boxes, the single-instance lock,
// and the terms dialog and the main window as modal dialogs.
// UI thread only; needs the QApplication.
#pragma once

#include <memory>
#include <string>

#include "platform/process.h"
#include "workbench/shell/startup.h"

namespace vx {

class DesktopStartup : public StartupEnvironment {
 public:
  // configFolder holds the configuration file (the program folder).
  explicit DesktopStartup(std::string configFolder = platform::ProgramFolder());
  ~DesktopStartup() override;

  bool ConfigFileExists() override;
  int SlicoraDirectStart() override;
  int RunMore() override;
  int LicenceNotShow() override;
  int BitsPerPixel() override;
  bool SwitchDisplayTo32Bits() override;
  int OsVersionCode() override;
  int LogicalDpi() override;
  int Ask(const std::string& text, std::uint32_t flags) override;
  // The lock is kept by this object, so it lasts while the program runs.
  bool AnotherCopyRuns() override;
  bool RunTermsDialog() override;
  void RunMainDialog(const std::string& exchangeFilePath) override;

  const std::string& ConfigFolder() const { return configFolder_; }

 private:
  std::string configFolder_;
  std::unique_ptr<platform::NamedMutex> singleCopy_;
};

}  // namespace vx
