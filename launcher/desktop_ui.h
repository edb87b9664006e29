// The launcher's windows for start-up (startup.h): the .NET prompt and the update dialog, run
// modally.
//
// UI thread only.
#pragma once

#include "launcher/settings.h"
#include "launcher/startup.h"

namespace vx::launcher {

class DesktopLauncherUi : public LauncherUi {
 public:
  explicit DesktopLauncherUi(LauncherSettings settings) : settings_(std::move(settings)) {}

  int AskForDotNet(const std::string& address, const std::string& hint) override;
  void RunUpdateDialog(UpdateItemList& list) override;
  void SayFolderBusy(const std::string& programFolder) override;
  void SayLockInTheWay(const std::string& lockPath, const std::string& why) override;
  void SayFolderUnwritable(const std::string& why) override;

 private:
  LauncherSettings settings_;
};

}  // namespace vx::launcher
