// vxLitescope, the simple DICOM viewer; started by the workbench with a job file and its window
// number, it decodes a JPEG-compressed series into a raw volume without showing anything.
#include <string>
#include <vector>

#include <QApplication>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/oflog/oflog.h"
#include "platform/gui/application.h"
#include "resources/init.h"
#include "viewer/app.h"

int main(int argc, char** argv) {
  // The command line as given, before Qt takes its own options out of argv.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Nothing is logged: the toolkit would write its complaints about odd files to stderr.
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);

  vx::lite::CvxLitescopeApp program;
  if (vx::lite::CvxLitescopeApp::IsBatchCommandLine(args)) return program.InitInstance(args);

  // An exception out of a handler ends that handler, not the viewer.
  platform::Application app(argc, argv);
  vx::InitResources();
  return program.InitInstance(args);
}
