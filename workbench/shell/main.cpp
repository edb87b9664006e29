// vxSlicora64, the workbench: checks how it was started, shows the terms of use until they are
// accepted for good, and runs the main window.
#include <string>
#include <vector>

#include <QApplication>

#include "platform/gui/application.h"
#include "platform/gui/msgbox.h"
#include "resources/init.h"
#include "shared/notices.h"
#include "workbench/shell/desktop_startup.h"
#include "workbench/shell/startup.h"

int main(int argc, char** argv) {
  // The command line as the launcher gave it, before Qt takes its own options out of argv.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  // An exception out of a handler ends that handler, not the workbench with the user's work.
  platform::Application app(argc, argv);
  // The program ends when start-up returns, not when its last window closes: the terms dialog
  // closes before the main window opens.
  QApplication::setQuitOnLastWindowClosed(false);
  vx::InitResources();
  vx::SetNoticeHook([](std::string_view text, std::string_view caption, std::uint32_t flags) {
    return platform::MessageBox(nullptr, text, caption, flags);
  });

  vx::DesktopStartup environment;
  vx::RunStartup(args, environment);
  // The program never reports a start-up failure to whoever started it.
  return 0;
}
