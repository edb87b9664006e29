#include "workstation/modes/mode_dialogs.h"

#include "workstation/modes/coronary_dialog.h"
#include "workstation/modes/multimodal_dialog.h"
#include "workstation/modes/orthopedic_dialog.h"
#include "workstation/shell/basic3d_dialog.h"

namespace vx::tridex {

namespace {

template <class D>
std::unique_ptr<platform::Dialog> Make(const std::string& path) {
  auto dialog = std::make_unique<D>();
  dialog->SetDescriptionPath(path);
  return dialog;
}

}  // namespace

bool HasModeDialog(int mode) { return mode == 0 || mode == 3 || mode == 5 || mode == 7; }

std::unique_ptr<platform::Dialog> CreateModeDialog(int mode, const std::string& descriptionPath) {
  switch (mode) {
    case 0: return Make<CvxTridexDlg>(descriptionPath);
    case 3: return Make<Cvx3DCoronaryDlg>(descriptionPath);
    case 5: return Make<Cvx3DMultiModelDlg>(descriptionPath);
    case 7: return Make<Cvx3DOrthopedicDlg>(descriptionPath);
    default: return nullptr;
  }
}

}  // namespace vx::tridex
