// vxTridex64, the 3D workstation: started by the workbench with the launch keyword and the path
// of a volume description, it runs the basic-3D main dialog on that volume and ends with it.
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include "platform/gl/setup.h"
#include "resources/init.h"
#include "workstation/shell/basic3d_dialog.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"

int main(int argc, char** argv) {
  // The argument list as the workbench gave it, before Qt takes its own options out of argv: the
  // description path arrives whole, blanks included.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const vx::tridex::StartupRequest request = vx::tridex::ParseStartup(args);
  // A start by anyone but the workbench ends at once, without a window or a message.
  if (!request.open) return 0;

  platform::PrepareOpenGl();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  vx::InitResources();
  vx::tridex::InitTridexResources();
  {
    vx::tridex::CvxTridexDlg dialog;
    dialog.SetDescriptionPath(request.descriptionPath);
    dialog.DoModal();
  }
  // The popups delete themselves once destroyed; let them go before the application does.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
