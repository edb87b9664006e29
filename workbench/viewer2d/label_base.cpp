#include "workbench/viewer2d/label_interface.h"

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

const char* const LabelBase::kCaptionPlaceholder = "[ 右击编辑 ]";

LabelBase::LabelBase(LabelManager* manager, std::int32_t kind)
    : kind_(kind),
      id_(manager != nullptr ? manager->TakeNextId() : -1),
      caption_(kCaptionPlaceholder, kCaptionPlaceholder, LabelText::kPlaceholder, kHitCaption),
      measureCaption_(LabelText::kMeasurePlaceholder, LabelText::kMeasurePlaceholder,
                      LabelText::kAnchored, kHitMeasure),
      manager_(manager) {}

int LabelBase::OnRButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                             platform::Point point) {
  if (!caption_.HitTestShown(point)) return 0;
  Notify(context, WM_LABEL_EDIT_CAPTION, static_cast<std::uintptr_t>(id_), 0);
  return 1;
}

LabelHitPart LabelBase::HitTest(const ViewContext& /*context*/, platform::Point /*point*/) {
  hoveredPart_ = kHitNone;
  return kHitNone;
}

void LabelBase::SetCaption(const std::string& text) {
  if (text.empty()) {
    caption_.SetContent(caption_.Placeholder());
    caption_.SetPlacement(LabelText::kPlaceholder);
  } else {
    caption_.SetContent(text);
    caption_.SetPlacement(LabelText::kUserPlaced);
  }
}

std::string LabelBase::GetCaption() const {
  if (caption_.Placement() == LabelText::kPlaceholder) return {};
  return caption_.Content();
}

bool LabelBase::IsSelected() const { return manager_ != nullptr && id_ == manager_->SelectedId(); }

void LabelBase::AddPointF(const ViewContext& context, const Point3& screen) {
  imagePoints_.push_back(context.ToImage(screen.x, screen.y, screen.z));
}

void LabelBase::AddScreenPoint(const ViewContext& context, platform::Point point) {
  imagePoints_.push_back(context.ToImage(point));
}

void LabelBase::SetScreenPoint(const ViewContext& context, platform::Point point,
                               std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(imagePoints_.size())) return;
  imagePoints_[static_cast<std::size_t>(index)] = context.ToImage(point);
}

void LabelBase::ScreenToImage(const ViewContext& context, platform::Point point,
                              Point3* image) const {
  if (image != nullptr) *image = context.ToImage(point);
}

void LabelBase::DrawHandles(platform::DrawDC& dc) const {
  const platform::Pen previousPen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
  const platform::Brush previousBrush = dc.SelectBrush(platform::Brush::Hollow());
  for (const platform::Point& p : handlePoints_) dc.Ellipse(p.x - 2, p.y - 2, p.x + 2, p.y + 2);
  dc.SelectBrush(previousBrush);
  dc.SelectPen(previousPen);
}

LabelHitPart LabelBase::OnDrag(const ViewContext& /*context*/, platform::Point /*point*/) {
  return kHitNone;
}

void LabelBase::Commit(const ViewContext& context) {
  state_ = kStateFinished;
  frameIndex_ = context.frameIndex;
  if (manager_ != nullptr) manager_->AddFinished(this);
}

void LabelBase::ProjectPoints(const ViewContext& context) {
  screenPoints_.clear();
  handlePoints_.clear();
  for (const Point3& image : imagePoints_) {
    const Point3 screen = context.ToScreen(image);
    screenPoints_.push_back(screen);
    handlePoints_.push_back(RoundToHandle(screen));
  }
}

void LabelBase::Conceal() {
  screenPoints_.clear();
  handlePoints_.clear();
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  hoveredPart_ = kHitNone;
  hoveredIndex_ = -1;
}

void LabelBase::TranslateBy(const ViewContext& context, int dx, int dy) {
  const Point3 delta = context.DeltaToImage(dx, dy);
  for (Point3& p : imagePoints_) {
    p.x += delta.x;
    p.y += delta.y;
    p.z += delta.z;
  }
}

void LabelBase::SetCursor(std::int32_t mode, std::int32_t pressed) const {
  if (manager_ == nullptr || manager_->CursorSet() == nullptr) return;
  manager_->CursorSet()->mode = mode;
  manager_->CursorSet()->state = pressed;
}

std::intptr_t LabelBase::Notify(const ViewContext& context, std::uint32_t message,
                                std::uintptr_t wParam, std::intptr_t lParam) const {
  if (context.window == nullptr) return 0;
  return platform::SendMessage(context.window, message, wParam, lParam);
}

}  // namespace vx
