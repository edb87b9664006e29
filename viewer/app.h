// CvxLitescopeApp: vxLitescope's start-up. Exactly two arguments (the job file and the
// workbench's window number, as the workbench starts it) run the batch decoder without any
// window; otherwise the viewer's main dialog opens with the first argument, if any, as its
// dropped path (further arguments are ignored).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::lite {

class CvxLitescopeApp {
 public:
  // True for the batch decoder's command line; the viewer needs a QApplication, batch mode none.
  static bool IsBatchCommandLine(const std::vector<std::string>& args) { return args.size() == 2; }

  // Runs the batch job or the dialog and returns when it ends; 0, the process's exit code.
  int InitInstance(const std::vector<std::string>& args);

  std::int32_t WindowNumber() const { return windowNumber_; }
  // The batch job's result (BatchJobCode); 0 when none ran.
  std::int32_t BatchResult() const { return batchResult_; }

 private:
  std::int32_t windowNumber_ = 0;
  std::int32_t batchResult_ = 0;
};

}  // namespace vx::lite
