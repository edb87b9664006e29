/*
 * Turns a product mode number into that mode's main dialog, built with its volume description path
 * and handed to the caller as an owned base pointer, not yet run.
 */
#include "workstation/modes/mode_dialogs.h"

#include "workstation/modes/coronary_dialog.h"
#include "workstation/modes/lung_dialog.h"
#include "workstation/modes/multimodal_dialog.h"
#include "workstation/modes/nerve_dialog.h"
#include "workstation/modes/orthopedic_dialog.h"
#include "workstation/modes/sign_dialog.h"
#include "workstation/modes/skin_graft_dialog.h"
#include "workstation/modes/tooth_dialog.h"
#include "workstation/shell/basic3d_dialog.h"

namespace vx::tridex {

namespace {

// A template because the setter is called on the concrete type: the lung dialog is not a
// ModeFrameDialog and declares its own SetDescriptionPath.
template <class D>
std::unique_ptr<platform::Dialog> Make(const std::string& path) {
  auto dialog = std::make_unique<D>();
  dialog->SetDescriptionPath(path);
  return dialog;
}

}  // namespace

// Keep this list in step with the switch in CreateModeDialog; a mode accepted only here would
// still yield null there.
bool HasModeDialog(int mode) {
  return mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 6 ||
         mode == 7 || mode == 8;
}

std::unique_ptr<platform::Dialog> CreateModeDialog(int mode, const std::string& descriptionPath) {
  switch (mode) {
    case 0: return Make<CvxTridexDlg>(descriptionPath);
    case 1: return Make<Cvx3DLungDlg>(descriptionPath);
    case 2: return Make<Cvx3DToothDlg>(descriptionPath);
    case 3: return Make<Cvx3DCoronaryDlg>(descriptionPath);
    case 4: return Make<Cvx3DNerveDlg>(descriptionPath);
    case 5: return Make<Cvx3DMultiModelDlg>(descriptionPath);
    case 6: return Make<Cvx3DSkinGraftingDlg>(descriptionPath);
    case 7: return Make<Cvx3DOrthopedicDlg>(descriptionPath);
    case 8: return Make<Cvx3DSignDlg>(descriptionPath);
    // Mode 9 or -1, for example, ends here, so callers must check for null.
    default: return nullptr;
  }
}

}  // namespace vx::tridex
