// vxRenova, the program the user starts: checks the suite's files against the update site or the
// LAN share, offers the update in its dialog, and starts the workbench.
#include <QApplication>

#include "launcher/desktop_ui.h"
#include "launcher/settings.h"
#include "launcher/startup.h"
#include "platform/gui/application.h"
#include "platform/process.h"
#include "resources/init.h"

int main(int argc, char** argv) {
  // An exception out of a handler ends that handler, not an update under way.
  platform::Application app(argc, argv);
  // The run ends when start-up returns: the .NET prompt closes before the dialog opens.
  QApplication::setQuitOnLastWindowClosed(false);
  vx::InitResources();
  const vx::launcher::LauncherSettings settings =
      vx::launcher::LoadLauncherSettings(platform::ProgramFolder());
  vx::launcher::DesktopLauncherUi ui(settings);
  vx::launcher::RunLauncher(settings, ui);
  return 0;
}
