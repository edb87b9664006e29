#include "workstation/render/edit_steps.h"

#include "platform/messages.h"
#include "workstation/messages.h"

namespace vx::tridex {

void EditStepRing::Advance() {
  platform::SendMessage(window, WM_INDEX_EDIT_STEP, kEditStepBefore, 0);
  // A new edit drops the undone steps after it: redo must never reach a slot that still holds
  // an older state.
  ++current;
  limit = current + 1;
  if (limit - oldest > 3) oldest = limit - 3;
  platform::SendMessage(window, WM_INDEX_EDIT_STEP, kEditStepAfter, 0);
}

}  // namespace vx::tridex
