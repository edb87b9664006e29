// vxTridex64, the 3D workstation: started by the workbench with the launch keyword and the path
// of a volume description, it runs the main dialog of its product mode on that volume and ends
// with it. The product mode is [Voxamo] ProductMode of the shared ini, 0 (basic 3D) by default.
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include "platform/gl/setup.h"
#include "platform/gui/application.h"
#include "resources/init.h"
#include "shared/folder_users.h"
#include "shared/utility.h"
#include "workstation/modes/mode_dialogs.h"
#include "workstation/shell/large_pages.h"
#include "workstation/shell/out_of_memory_texts.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"

int main(int argc, char** argv) {
  // The argument list as the workbench gave it, before Qt takes its own options out of argv: the
  // description path arrives whole, blanks included.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int mode = args.empty() ? 0 : vx::tridex::ReadProductMode(vx::GetExeFolder());
  const vx::tridex::StartupRequest request = vx::tridex::ParseStartup(args, mode);
  // A start by anyone but the workbench, or in a mode without a dialog, ends at once without a
  // window or a message.
  if (!request.open || !vx::tridex::HasModeDialog(request.mode)) return 0;
  // The volume's memory on large pages (the same arguments again, before any thread exists).
  vx::tridex::RestartOnLargePages(argv);

  // The workbench copy's working folder holds the volume this session reads again (extraction,
  // reset): the folder stays while the session runs, and goes with its last user.
  vx::FolderUse use = vx::FolderUse::Enter(vx::GetFileFolder(request.descriptionPath));

  platform::PrepareOpenGl();
  // An exception out of a handler ends that handler, not the session with the user's labels.
  platform::Application app(argc, argv);
  // Its large allocations are the volume's: copies, masks and meshes made from it.
  platform::Application::SetOutOfMemoryText(vx::tridex::kHandlerOutOfMemoryText);
  QApplication::setQuitOnLastWindowClosed(false);
  vx::InitResources();
  vx::tridex::InitTridexResources();
  {
    std::unique_ptr<platform::Dialog> dialog =
        vx::tridex::CreateModeDialog(request.mode, request.descriptionPath);
    if (dialog) dialog->DoModal();
  }
  // The popups delete themselves once destroyed; let them go before the application does.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  use.LeaveLast();
  return 0;
}
