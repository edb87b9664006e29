#include "viewer/app.h"

#include "platform/process.h"
#include "viewer/batch_decoder.h"
#include "viewer/main_dialog.h"

namespace vx::lite {

int CvxLitescopeApp::InitInstance(const std::vector<std::string>& args) {
  if (IsBatchCommandLine(args)) {
    windowNumber_ = ParseWindowNumber(args[1]);
    BatchDecoder decoder(windowNumber_, platform::ProgramFolder());
    batchResult_ = decoder.Run(args[0]);
    // The workbench learns of the outcome from the messages only.
    return 0;
  }
  CvxLitescopeDlg dialog;
  dialog.SetDroppedPath(args.empty() ? std::string() : args[0]);
  dialog.DoModal();
  return 0;
}

}  // namespace vx::lite
