#include "workbench/viewer2d/label_line.h"

#include <cmath>
#include <cstdio>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

namespace {

// ViewCursorSet modes of the label parts.
constexpr std::int32_t kCursorHandle = 12;
constexpr std::int32_t kCursorBody = 11;
constexpr std::int32_t kCursorCaption = 16;

// Within this squared distance (exclusive) of a handle the pointer grabs it.
constexpr float kHandleGrab = 5.0f;
// Within this squared distance (inclusive) of the segment the pointer is on the body.
constexpr float kBodyGrab = 4.0f;

float RatioOf(const ViewContext& context) {
  return context.pixelRatio > 1.0f ? context.pixelRatio : 1.0f;
}

}  // namespace

LabelLine::LabelLine(LabelManager* manager) : LabelBase(manager, kLabelLine) {}

float LabelLine::LengthInMm(const ViewContext& context, const Point3& a, const Point3& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float dz = b.z - a.z;
  if (context.series != nullptr && dz == 0.0f) return context.series->LengthInMm(dx, dy);
  return std::sqrt(dx * dx + dy * dy + dz * dz) * context.pixelSpacing;
}

std::string LabelLine::FormatLength(float mm) {
  char text[64];
  std::snprintf(text, sizeof text, "L: %0.1f mm", static_cast<double>(mm));
  return text;
}

void LabelLine::AddAndMaybeCommit(const ViewContext& context, platform::Point point) {
  if (imagePoints_.size() < 2) AddScreenPoint(context, point);
  if (imagePoints_.size() >= 2) Commit(context);
}

void LabelLine::SetPartCursor(LabelHitPart part, bool pressed) const {
  const std::int32_t state = pressed ? 1 : 0;
  switch (part) {
    case kHitHandle: SetCursor(kCursorHandle, state); break;
    case kHitCaption: SetCursor(pressed ? kCursorBody : kCursorCaption, state); break;
    case kHitBody:
    case kHitMeasure: SetCursor(kCursorBody, state); break;
    default: break;
  }
}

int LabelLine::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                             platform::Point point) {
  if (state_ == kStateNew) state_ = kStateCreating;
  if (state_ == kStateCreating) {
    AddAndMaybeCommit(context, point);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  const LabelHitPart part = HitTest(context, point);
  if (part == kHitNone) return 0;
  SetPartCursor(part, true);
  if (manager_ != nullptr) manager_->SetSelectedId(id_);
  return 1;
}

int LabelLine::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                           platform::Point point) {
  if (state_ == kStateCreating) {
    AddAndMaybeCommit(context, point);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  if (HitTest(context, point) == kHitMeasure && point == context.dragStartPoint) {
    measureCaption_.ToggleShown();
    return 1;
  }
  return 0;
}

int LabelLine::OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) {
  if (state_ == kStateCreating) return 1;  // the rubber band follows the pointer
  if (state_ != kStateFinished) return 0;
  if (IsSelected() && (flags & kMouseLeftButton) != 0) {
    const LabelHitPart part = OnDrag(context, point);
    SetPartCursor(hoveredPart_, true);
    return part;
  }
  SetPartCursor(hoveredPart_, false);
  return 0;
}

LabelHitPart LabelLine::OnDrag(const ViewContext& context, platform::Point point) {
  if (imagePoints_.size() < 2) return hoveredPart_;
  const int dx = point.x - context.lastPoint.x;
  const int dy = point.y - context.lastPoint.y;
  switch (hoveredPart_) {
    case kHitHandle: SetScreenPoint(context, point, hoveredIndex_); break;
    case kHitCaption: caption_.Offset(dx, dy); break;
    case kHitMeasure: measureCaption_.Offset(dx, dy); break;
    case kHitBody:
      TranslateBy(context, dx, dy);
      Notify(context, WM_LABEL_DELETE_AREA, 0, 1);
      break;
    default: break;
  }
  return hoveredPart_;
}

LabelHitPart LabelLine::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  const float area = RatioOf(context) * RatioOf(context);
  if (handlePoints_.size() >= 2) {
    for (std::size_t i = 0; i < handlePoints_.size(); ++i) {
      const float dx = static_cast<float>(point.x - handlePoints_[i].x);
      const float dy = static_cast<float>(point.y - handlePoints_[i].y);
      if (dx * dx + dy * dy < kHandleGrab * area) {
        hoveredIndex_ = static_cast<std::int32_t>(i);
        hoveredPart_ = kHitHandle;
        return hoveredPart_;
      }
    }
  }
  if (caption_.HitTestShown(point)) {
    hoveredPart_ = kHitCaption;
  } else if (measureCaption_.HitTestShown(point)) {
    hoveredPart_ = kHitMeasure;
  } else if (imagePoints_.size() == 2 && handlePoints_.size() >= 2 &&
             SquaredDistancePointToSegment(handlePoints_[0], handlePoints_[1], point) <=
                 kBodyGrab * area) {
    hoveredPart_ = kHitBody;
  }
  return hoveredPart_;
}

int LabelLine::Draw(const ViewContext& context, platform::DrawDC& dc) {
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  if (imagePoints_.empty() || imagePoints_.size() > 2) {
    screenPoints_.clear();
    handlePoints_.clear();
    return 0;
  }
  // While the second point is missing the line runs to the pointer.
  const Point3 first = imagePoints_[0];
  const Point3 second =
      imagePoints_.size() == 2 ? imagePoints_[1] : context.ToImage(context.lastPoint);
  screenPoints_ = {context.ToScreen(first), context.ToScreen(second)};
  handlePoints_ = {RoundToHandle(screenPoints_[0]), RoundToHandle(screenPoints_[1])};
  const platform::Point a = handlePoints_[0];
  const platform::Point b = handlePoints_[1];

  measureCaption_.SetContent(FormatLength(LengthInMm(context, first, second)));

  DrawLineWithOutline(dc, hoveredPart_ == kHitBody ? kHoverColour : kLineColour, a, b);
  if (hoveredPart_ == kHitHandle || hoveredPart_ == kHitBody) {
    const int r = static_cast<int>(std::lround(kHandleRadius * RatioOf(context)));
    const platform::Pen pen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
    const platform::Brush brush = dc.SelectBrush(platform::Brush::Hollow());
    for (const platform::Point& p : handlePoints_) dc.Ellipse(p.x - r, p.y - r, p.x + r, p.y + r);
    dc.SelectBrush(brush);
    dc.SelectPen(pen);
  }

  const bool captionSet = caption_.Placement() != LabelText::kPlaceholder;
  if (hoveredPart_ == kHitBody || hoveredPart_ == kHitCaption || captionSet) {
    platform::Point anchor = b.y > a.y ? b : a;
    if (!captionSet) {
      // The placeholder goes one text line below the lower end, clear of the handle circle.
      const int height = dc.GetTextExtent(caption_.Content()).cy;
      anchor.y += height != 0 ? height : 20;
    }
    caption_.Draw(dc, anchor, hoveredPart_);
  }
  if (hoveredPart_ == kHitBody || hoveredPart_ == kHitMeasure ||
      measureCaption_.Placement() != LabelText::kPlaceholder) {
    measureCaption_.Draw(dc, a.x > b.x ? a : b, hoveredPart_);
  }
  return 1;
}

}  // namespace vx
