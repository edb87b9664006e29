#include "workstation/render/edit_steps.h"

#include "platform/messages.h"
#include "workstation/messages.h"

namespace vx::tridex {

void EditStepRing::Advance() {
  platform::SendMessage(window, WM_INDEX_EDIT_STEP, kEditStepBefore, 0);
  ++current;
  if (current < limit - 1)
    limit = current + 1;
  else
    ++limit;
  if (limit - oldest > 3) ++oldest;
  platform::SendMessage(window, WM_INDEX_EDIT_STEP, kEditStepAfter, 0);
}

}  // namespace vx::tridex
