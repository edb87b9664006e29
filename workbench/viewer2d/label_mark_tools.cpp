/*
 * Turns mouse events into marking notices at image pixels; no marks are changed here. The eraser
 * sends one at the press, at each dragged move and at the release, while the release tools only
 * arm on the press and send their single message on the release. A right click ends a tool.
 */
#include "workbench/viewer2d/label_mark_tools.h"

#include "workbench/messages.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

int LabelMarkTool::OnRButtonUp(const ViewContext& /*context*/, std::uint32_t /*flags*/,
                               platform::Point /*point*/) {
  state_ = kStateFinished;
  // Without an outer manager call this frees the tool at once, so no member may be used
  // afterwards.
  if (manager_ != nullptr && manager_->Current() == this) manager_->DeleteLabel(this);
  return 0;
}

void LabelMarkTool::SendAt(const ViewContext& context, std::uint32_t message,
                           platform::Point point) const {
  std::uintptr_t x = 0;
  std::intptr_t y = 0;
  MarkPixelOf(context, point, &x, &y);
  Notify(context, message, x, y);
}

int LabelEraser::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                               platform::Point point) {
  state_ = kStateCreating;
  // Sent once per press, ahead of the first erase; moves and the release add no further step.
  Notify(context, WM_MARK_UNDO_STEP, 0, 0);
  SendAt(context, WM_MARK_BRUSH_ERASE, point);
  return 0;
}

int LabelEraser::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                             platform::Point point) {
  // The state stays kStateCreating after a release, so the button flag is what keeps a plain hover
  // from erasing.
  if ((flags & kMouseLeftButton) != 0 && state_ == kStateCreating)
    SendAt(context, WM_MARK_BRUSH_ERASE, point);
  return 0;
}

int LabelEraser::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                             platform::Point point) {
  if (state_ == kStateCreating) SendAt(context, WM_MARK_BRUSH_ERASE, point);
  return 0;
}

int LabelReleaseTool::OnLButtonDown(const ViewContext& /*context*/, std::uint32_t /*flags*/,
                                    platform::Point /*point*/) {
  state_ = kStateCreating;
  return 0;
}

int LabelReleaseTool::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                                  platform::Point point) {
  // The state is not reset, so the tool serves further clicks.
  if (state_ == kStateCreating) SendAt(context, message_, point);
  return 0;
}

LabelAutoEraser::LabelAutoEraser(LabelManager* manager)
    : LabelReleaseTool(manager, kLabelAutoEraser, WM_MARK_ERASE_REGION) {}

LabelAutoGrowth::LabelAutoGrowth(LabelManager* manager)
    : LabelReleaseTool(manager, kLabelAutoGrowth, WM_MARK_GROW_SEED) {}

}  // namespace vx
