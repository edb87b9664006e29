/*
 * Holds what the label kinds share: points kept in image coordinates, their projection to the
 * view, hit distances, selection, cursor and millimetre measures. Image points are the lasting
 * data; screenPoints_ and handlePoints_ are rebuilt from them and serve hit testing until the next
 * projection. A press goes through PressFinished, which hit-tests and selects; later moves go
 * through MoveFinished, which drags only a selected label and otherwise just sets the cursor.
 */
#include "workbench/viewer2d/label_interface.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

const char* const LabelBase::kCaptionPlaceholder = "[ 右击编辑 ]";

// The id comes from the parameter, so it does not matter when manager_ itself is set. Without a
// manager the id is -1, and IsSelected stays false.
LabelBase::LabelBase(LabelManager* manager, std::int32_t kind)
    : kind_(kind),
      id_(manager != nullptr ? manager->TakeNextId() : -1),
      caption_(kCaptionPlaceholder, kCaptionPlaceholder, LabelText::kPlaceholder, kHitCaption),
      measureCaption_(LabelText::kMeasurePlaceholder, LabelText::kMeasurePlaceholder,
                      LabelText::kAnchored, kHitMeasure),
      manager_(manager) {}

// Only a caption that is hit as shown can be edited; the window learns from the id in wParam which
// label is meant.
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

// The placement, not the text, marks a caption as set. Empty text brings the hint back, while text
// that happens to equal the hint still counts as the user's own.
void LabelBase::SetCaption(const std::string& text) {
  if (text.empty()) {
    caption_.SetContent(caption_.Placeholder());
    caption_.SetPlacement(LabelText::kPlaceholder);
  } else {
    caption_.SetContent(text);
    caption_.SetPlacement(LabelText::kUserPlaced);
  }
}

// The hint is never handed out as a caption; an unset one reads as empty.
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
  // An index outside the points, such as the -1 of no hit, is ignored, so drag code can pass
  // hoveredIndex_ unchecked.
  if (index < 0 || index >= static_cast<std::int32_t>(imagePoints_.size())) return;
  imagePoints_[static_cast<std::size_t>(index)] = context.ToImage(point);
}

void LabelBase::ScreenToImage(const ViewContext& context, platform::Point point,
                              Point3* image) const {
  if (image != nullptr) *image = context.ToImage(point);
}

void LabelBase::DrawHandles(platform::DrawDC& dc) const {
  // The previous pen and brush are put back at the end, so the caller's drawing state is
  // unchanged.
  const platform::Pen previousPen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
  const platform::Brush previousBrush = dc.SelectBrush(platform::Brush::Hollow());
  for (const platform::Point& p : handlePoints_) dc.Ellipse(p.x - 2, p.y - 2, p.x + 2, p.y + 2);
  dc.SelectBrush(previousBrush);
  dc.SelectPen(previousPen);
}

LabelHitPart LabelBase::OnDrag(const ViewContext& /*context*/, platform::Point /*point*/) {
  return kHitNone;
}

// The state and the frame are set before the label is handed over, so the manager receives it
// already finished and tied to the frame on which it was completed.
void LabelBase::Commit(const ViewContext& context) {
  state_ = kStateFinished;
  frameIndex_ = context.frameIndex;
  if (manager_ != nullptr) manager_->AddFinished(this);
}

// Both lists are rebuilt together, so an index means the same point in imagePoints_, screenPoints_
// and handlePoints_.
void LabelBase::ProjectPoints(const ViewContext& context) {
  screenPoints_.clear();
  handlePoints_.clear();
  for (const Point3& image : imagePoints_) {
    const Point3 screen = context.ToScreen(image);
    screenPoints_.push_back(screen);
    handlePoints_.push_back(RoundToHandle(screen));
  }
}

// Drops everything a hit test could find, so a label that is not drawn cannot be grabbed. The
// image points stay, and the next projection brings it back.
void LabelBase::Conceal() {
  screenPoints_.clear();
  handlePoints_.clear();
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  hoveredPart_ = kHitNone;
  hoveredIndex_ = -1;
}

void LabelBase::TranslateBy(const ViewContext& context, int dx, int dy) {
  // The shift is converted once and added to all points, which keeps the shape and so the measured
  // value.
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

namespace {

// ViewCursorSet modes of the label parts.
constexpr std::int32_t kCursorHandle = 12;
constexpr std::int32_t kCursorBody = 11;
constexpr std::int32_t kCursorCaption = 16;

// Within this squared distance (exclusive) of a handle the pointer grabs it.
constexpr float kHandleGrab = 5.0f;
// Within this squared distance (inclusive) of a segment the pointer is on it.
constexpr float kSegmentGrab = 4.0f;
constexpr int kHandleRadius = 4;

}  // namespace

// No part leaves the cursor as it is. A pressed caption changes to the body cursor, because it is
// then being dragged.
void LabelBase::SetPartCursor(LabelHitPart part, bool pressed) const {
  const std::int32_t state = pressed ? 1 : 0;
  switch (part) {
    case kHitNone: break;
    case kHitHandle: SetCursor(kCursorHandle, state); break;
    case kHitCaption: SetCursor(pressed ? kCursorBody : kCursorCaption, state); break;
    default: SetCursor(kCursorBody, state); break;
  }
}

// Selecting the label here is what lets MoveFinished drag it on the following moves. A press that
// misses returns 0 and leaves the selection alone.
int LabelBase::PressFinished(const ViewContext& context, platform::Point point) {
  const LabelHitPart part = HitTest(context, point);
  if (part == kHitNone) return 0;
  SetPartCursor(part, true);
  if (manager_ != nullptr) manager_->SetSelectedId(id_);
  return 1;
}

int LabelBase::MoveFinished(const ViewContext& context, std::uint32_t flags,
                            platform::Point point) {
  // Both conditions are needed: a move with the button down must not drag a label that was not
  // pressed.
  if (IsSelected() && (flags & kMouseLeftButton) != 0) {
    const LabelHitPart part = OnDrag(context, point);
    SetPartCursor(hoveredPart_, true);
    return part;
  }
  // Uses the part found by the last HitTest; none is made here.
  SetPartCursor(hoveredPart_, false);
  return 0;
}

// The ratio is squared because the limits are squared distances: at ratio 2 the handle limit rises
// from 5 to 20, which doubles the reach. Ratios below 1 count as 1, so targets do not shrink.
float LabelBase::GrabScale(const ViewContext& context) {
  const float ratio = context.pixelRatio > 1.0f ? context.pixelRatio : 1.0f;
  return ratio * ratio;
}

int LabelBase::HandleRadius(const ViewContext& context) {
  const float ratio = context.pixelRatio > 1.0f ? context.pixelRatio : 1.0f;
  // Plain ratio here, as this is a length: 1.5 gives a radius of 6.
  return static_cast<int>(std::lround(static_cast<float>(kHandleRadius) * ratio));
}

// Returns the lowest index within reach, not the nearest handle, so the order of the points
// decides when they overlap. The count is cut to the points present.
std::int32_t LabelBase::FindHandle(const ViewContext& context, platform::Point point,
                                   std::size_t count) const {
  const float limit = kHandleGrab * GrabScale(context);
  const std::size_t n = std::min(count, handlePoints_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float dx = static_cast<float>(point.x - handlePoints_[i].x);
    const float dy = static_cast<float>(point.y - handlePoints_[i].y);
    if (dx * dx + dy * dy < limit) return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool LabelBase::NearSegment(const ViewContext& context, platform::Point a, platform::Point b,
                            platform::Point point) {
  // At pixel ratio 1 a pointer exactly 2 pixels from the segment still counts.
  return SquaredDistancePointToSegment(a, b, point) <= kSegmentGrab * GrabScale(context);
}

// The result is the index of the segment's first point; with fewer than two points there is no
// segment and it is -1.
std::int32_t LabelBase::FindSegment(const ViewContext& context, platform::Point point) const {
  for (std::size_t i = 1; i < handlePoints_.size(); ++i)
    if (NearSegment(context, handlePoints_[i - 1], handlePoints_[i], point))
      return static_cast<std::int32_t>(i - 1);
  return -1;
}

void LabelBase::DrawHandleCircles(const ViewContext& context, platform::DrawDC& dc,
                                  const platform::Point* points, std::size_t count,
                                  platform::COLORREF fill) {
  const int r = HandleRadius(context);
  const platform::Pen pen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
  // kNoFill leaves the inside of the circles open, so the image shows through.
  const platform::Brush brush =
      dc.SelectBrush(fill == kNoFill ? platform::Brush::Hollow() : platform::Brush::Solid(fill));
  for (std::size_t i = 0; i < count; ++i)
    dc.Ellipse(points[i].x - r, points[i].y - r, points[i].x + r, points[i].y + r);
  dc.SelectBrush(brush);
  dc.SelectPen(pen);
}

// Starts with one spacing for both axes and replaces it only when the series has both values above
// 0; a single usable value is not mixed with the fallback. Either output may be null.
void LabelBase::SpacingOf(const ViewContext& context, float* columnMm, float* rowMm) {
  float sx = context.pixelSpacing, sy = context.pixelSpacing;
  if (context.series != nullptr) {
    const std::array<float, 3> spacing = context.series->GetSpacing();
    // A series without a usable spacing measures in pixels times the context's spacing.
    if (spacing[0] > 0.0f && spacing[1] > 0.0f) {
      sx = spacing[0];
      sy = spacing[1];
    }
  }
  if (columnMm != nullptr) *columnMm = sx;
  if (rowMm != nullptr) *rowMm = sy;
}

float LabelBase::LengthInMm(const ViewContext& context, const Point3& a, const Point3& b) {
  float sx = 1.0f, sy = 1.0f;
  SpacingOf(context, &sx, &sy);
  const double dx = static_cast<double>(b.x - a.x) * sx;
  const double dy = static_cast<double>(b.y - a.y) * sy;
  // Frames have no depth spacing of their own; z counts as the row spacing.
  const double dz = static_cast<double>(b.z - a.z) * sy;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// One pixel covers column spacing times row spacing: 200 pixels at 0.5 by 0.5 mm are 50 square
// millimetres.
float LabelBase::AreaInMm2(const ViewContext& context, double pixels) {
  float sx = 1.0f, sy = 1.0f;
  SpacingOf(context, &sx, &sy);
  return static_cast<float>(pixels * sx * sy);
}

// Without a window nothing is sent and the result is 0, which a caller cannot tell from a handler
// that answered 0.
std::intptr_t LabelBase::Notify(const ViewContext& context, std::uint32_t message,
                                std::uintptr_t wParam, std::intptr_t lParam) const {
  if (context.window == nullptr) return 0;
  return platform::SendMessage(context.window, message, wParam, lParam);
}

}  // namespace vx
