/*
 * Turns mouse input into a measured two-point line, hands out the end points of a mirror line, and
 * streams brush strokes to the viewer as notices. The line keeps its ends in image space; Draw
 * projects them into the handle points, and HitTest reads those, so hits follow the geometry last
 * drawn. The part HitTest finds is kept as hovered state, which OnDrag edits and Draw highlights.
 * The pencil stores no points: it remembers just the last pixel sent, so that consecutive segments
 * join.
 */
#include "workbench/viewer2d/label_line.h"

#include <cstdio>

#include "platform/draw/drawdc.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

// One decimal, so 12.34 gives "L: 12.3 mm". The largest finite float prints 39 digits before the
// point, which still fits the 64 characters.
std::string LabelLine::FormatLength(float mm) {
  char text[64];
  std::snprintf(text, sizeof text, "L: %0.1f mm", static_cast<double>(mm));
  return text;
}

// Called for both press and release: the press stores point one, the release point two and
// commits. A click without movement therefore finishes a line whose two ends coincide.
void LabelLine::AddAndMaybeCommit(const ViewContext& context, platform::Point point) {
  if (imagePoints_.size() < 2) AddScreenPoint(context, point);
  if (imagePoints_.size() >= 2) Commit(context);
}

int LabelLine::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                             platform::Point point) {
  if (state_ == kStateNew) state_ = kStateCreating;
  if (state_ == kStateCreating) {
    AddAndMaybeCommit(context, point);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  return PressFinished(context, point);
}

int LabelLine::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                           platform::Point point) {
  if (state_ == kStateCreating) {
    AddAndMaybeCommit(context, point);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  // Only a release exactly where the press began counts as a click and toggles the measurement
  // caption; after a drag the caption just stays where it was moved.
  if (HitTest(context, point) == kHitMeasure && point == context.dragStartPoint) {
    measureCaption_.ToggleShown();
    return 1;
  }
  return 0;
}

int LabelLine::OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) {
  if (state_ == kStateCreating) return 1;  // the rubber band follows the pointer
  if (state_ != kStateFinished) return 0;
  return MoveFinished(context, flags, point);
}

LabelHitPart LabelLine::OnDrag(const ViewContext& context, platform::Point point) {
  if (imagePoints_.size() < 2) return hoveredPart_;
  // Deltas are taken from the previous pointer position, so each move adds one small step. A
  // handle instead jumps to the pointer itself.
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

// Order sets priority: handles win over captions, and captions over the line body, so an end can
// still be grabbed where the body also matches. The hovered index stays -1 for everything but a
// handle.
LabelHitPart LabelLine::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  if (handlePoints_.size() >= 2) {
    const std::int32_t handle = FindHandle(context, point, handlePoints_.size());
    if (handle >= 0) {
      hoveredIndex_ = handle;
      hoveredPart_ = kHitHandle;
      return hoveredPart_;
    }
  }
  if (caption_.HitTestShown(point)) {
    hoveredPart_ = kHitCaption;
  } else if (measureCaption_.HitTestShown(point)) {
    hoveredPart_ = kHitMeasure;
  } else if (imagePoints_.size() == 2 && handlePoints_.size() >= 2 &&
             NearSegment(context, handlePoints_[0], handlePoints_[1], point)) {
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
  // With one point stored, the pointer is taken into image space, so the length shown during the
  // drag is computed the same way as the final one.
  const Point3 second =
      imagePoints_.size() == 2 ? imagePoints_[1] : context.ToImage(context.lastPoint);
  screenPoints_ = {context.ToScreen(first), context.ToScreen(second)};
  handlePoints_ = {RoundToHandle(screenPoints_[0]), RoundToHandle(screenPoints_[1])};
  const platform::Point a = handlePoints_[0];
  const platform::Point b = handlePoints_[1];

  if (HasCaptions()) measureCaption_.SetContent(FormatLength(LengthInMm(context, first, second)));

  DrawLineWithOutline(dc, hoveredPart_ == kHitBody ? kHoverColour : kLineColour, a, b);
  if (hoveredPart_ == kHitHandle || hoveredPart_ == kHitBody)
    DrawHandleCircles(context, dc, handlePoints_.data(), handlePoints_.size());
  if (!HasCaptions()) return 1;

  const bool captionSet = caption_.Placement() != LabelText::kPlaceholder;
  if (hoveredPart_ == kHitBody || hoveredPart_ == kHitCaption || captionSet) {
    // Screen y grows downwards, so the larger y is the lower end. With ends at y 100 and 140 and a
    // text height of 16, the placeholder is anchored at 156.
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

// Gives -1 until two handle points exist. A null `ends` just asks whether there is a line;
// otherwise it needs room for two points, in screen coordinates.
int LabelMirror::GetMirrorLine(platform::Point* ends) const {
  if (handlePoints_.size() < 2) return -1;
  if (ends != nullptr) {
    ends[0] = handlePoints_[0];
    ends[1] = handlePoints_[1];
  }
  return 0;
}

void MarkPixelOf(const ViewContext& context, platform::Point point, std::uintptr_t* x,
                 std::intptr_t* y) {
  const Point3 image = context.ToImage(point);
  // Through int32, so a point left of or above the frame arrives as a negative pixel.
  const std::int32_t ix = static_cast<std::int32_t>(image.x + 0.5f);
  // For coordinates from 0 up, adding 0.5 before the truncating cast rounds to the nearest pixel:
  // 7.6 becomes 8.
  const std::int32_t iy = static_cast<std::int32_t>(image.y + 0.5f);
  if (x != nullptr) *x = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(ix));
  if (y != nullptr) *y = iy;
}

void LabelPencil::Paint(const ViewContext& context, platform::Point point) {
  std::uintptr_t x = 0;
  std::intptr_t y = 0;
  MarkPixelOf(context, point, &x, &y);
  Notify(context, WM_MARK_BRUSH_PAINT, x, y);
  lastX_ = static_cast<std::int32_t>(x);
  lastY_ = static_cast<std::int32_t>(y);
  stroking_ = true;
}

// Sends the segment from the last pixel to this one, then makes this one the next start: (10, 10)
// to (14, 12), then on from (14, 12). Without a stroke under way it paints a single pixel position
// and starts one.
void LabelPencil::Stroke(const ViewContext& context, platform::Point point) {
  if (!stroking_) {
    Paint(context, point);
    return;
  }
  std::uintptr_t x = 0;
  std::intptr_t y = 0;
  MarkPixelOf(context, point, &x, &y);
  const auto ix = static_cast<std::int32_t>(x), iy = static_cast<std::int32_t>(y);
  Notify(context, WM_MARK_BRUSH_STROKE, PackMarkPoint(lastX_, lastY_),
         static_cast<std::intptr_t>(PackMarkPoint(ix, iy)));
  lastX_ = ix;
  lastY_ = iy;
}

int LabelPencil::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                               platform::Point point) {
  if (state_ == kStateNew) state_ = kStateCreating;
  // Must precede Paint: notices are handled synchronously, so the viewer has dealt with the undo
  // step before the stroke's first mark arrives. Moves and the release send none, which keeps one
  // step per press.
  Notify(context, WM_MARK_UNDO_STEP, 0, 0);
  Paint(context, point);
  return 0;
}

int LabelPencil::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                             platform::Point point) {
  if ((flags & kMouseLeftButton) != 0) Stroke(context, point);
  return 0;
}

int LabelPencil::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                             platform::Point point) {
  Stroke(context, point);
  // Cleared after the closing segment; otherwise the next press-free move would be joined to the
  // end of this stroke.
  stroking_ = false;
  return 0;
}

int LabelPencil::OnRButtonUp(const ViewContext& /*context*/, std::uint32_t /*flags*/,
                             platform::Point /*point*/) {
  state_ = kStateFinished;
  // The manager defers the deletion until this call has returned, so the label may ask for its own
  // removal here.
  if (manager_ != nullptr && manager_->Current() == this) manager_->DeleteLabel(this);
  return 0;
}

}  // namespace vx
