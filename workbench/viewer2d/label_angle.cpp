/*
 * Lets the user place, measure, draw and edit an angle. A finished label holds four image points:
 * line ends 0 and 2 with their partners 1 and 3. While twoLine_ is 0, points 1 and 3 are both the
 * vertex and move together; a line drag parts them and a click on a line joins them. Draw projects
 * the points, has MeasureDegrees set arcSide_, and only then draws arc and value. HitTest reads
 * the points projected by the last Draw and leaves hoveredPart_ and hoveredIndex_ for OnDrag and
 * the next Draw.
 */
#include "workbench/viewer2d/label_angle.h"

#include <cmath>
#include <cstdio>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Integer division drops the half pixel: x values 3 and 6 give 4. HitTest and Draw share this, so
// the dotted link is grabbed exactly where it is drawn.
platform::Point Mid(platform::Point a, platform::Point b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

Point3 ToPoint3(platform::Point p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y), 0.0f};
}

}  // namespace

std::string LabelAngle::FormatDegrees(float degrees) {
  char text[64];
  // One decimal, rounded: 45.26 gives "45.3°".
  std::snprintf(text, sizeof text, "%0.1f°", static_cast<double>(degrees));
  return text;
}

float LabelAngle::MeasureDegrees(const ViewContext& context, const Point3& s0, const Point3& s1,
                                 const Point3& s2, const Point3& s3, std::int32_t* arcSide) {
  // The side of the arc: the turn as seen on the screen.
  const float a = VectorAngleF(s1, s0);
  const float b = VectorAngleF(s3, s2);
  // With a at 10 and b at 350 degrees, x is -340 and wraps to 20, so the side is 1; with the two
  // swapped, x is 340 and the side is 0.
  double x = (static_cast<double>(a) - static_cast<double>(b)) * kDegreesPerRadian;
  while (x < 0.0) x += 360.0;
  while (x > 360.0) x -= 360.0;
  if (arcSide != nullptr) *arcSide = x > 180.0 ? 0 : 1;
  // The value: the same two directions in millimetres.
  float sx = 1.0f, sy = 1.0f;
  // The directions go back to image pixels before scaling, because the column and row spacings
  // apply to image axes, not to the axes of the view.
  SpacingOf(context, &sx, &sy);
  const Point3 i0 = context.ToImage(s0.x, s0.y), i1 = context.ToImage(s1.x, s1.y);
  const Point3 i2 = context.ToImage(s2.x, s2.y), i3 = context.ToImage(s3.x, s3.y);
  const double ux = static_cast<double>(i0.x - i1.x) * sx,
               uy = static_cast<double>(i0.y - i1.y) * sy;
  const double vx = static_cast<double>(i2.x - i3.x) * sx,
               vy = static_cast<double>(i2.y - i3.y) * sy;
  // Lengths are tested after the conversion, so a pointer resting on the vertex ends up in the
  // branch below instead of giving atan2 two zeros.
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  // A direction of no length points along +x on the screen (angle 0), as VectorAngleF has it.
  if (lu == 0.0 || lv == 0.0) {
    // Folds the turn into 0 to 180: 350 reads as 10, and 360, which the loops above let stand,
    // reads as 0.
    const double seen = x > 180.0 ? 360.0 - x : x;
    return static_cast<float>(seen);
  }
  // Spacing changes the result: with 0.5 mm columns and 1 mm rows, pixel directions (10, 0) and
  // (10, 10) become (5, 0) and (5, 10). Cross is 50 and dot is 25, which gives 63.4 degrees
  // instead of 45. The sign of atan2 is dropped because arcSide already carries the side.
  const double cross = ux * vy - uy * vx;
  const double dot = ux * vx + uy * vy;
  return static_cast<float>(std::fabs(std::atan2(cross, dot)) * kDegreesPerRadian);
}

int LabelAngle::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                              platform::Point point) {
  // No return here: the press that starts the label also places its first point.
  if (state_ == kStateNew) state_ = kStateCreating;
  if (state_ == kStateCreating) {
    if (imagePoints_.size() < 3) AddScreenPoint(context, point);
    if (imagePoints_.size() == 3) {
      // The vertex is stored a second time as the start of the second line, giving the order end,
      // vertex, end, vertex. Other methods take four points as the sign of a complete angle, so
      // the copy has to be in place before Commit.
      imagePoints_.push_back(imagePoints_[1]);
      Commit(context);
    }
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  return PressFinished(context, point);
}

int LabelAngle::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                            platform::Point point) {
  if (state_ == kStateCreating) return 1;
  if (state_ != kStateFinished || imagePoints_.size() < 4) return 0;
  // Only a release at the very point of the press counts as a click; after a drag nothing is put
  // back or joined.
  if (point != context.dragStartPoint) return 0;
  // Tests again rather than relying on the earlier hover, since hoveredIndex_ must name the
  // clicked line below.
  const LabelHitPart part = HitTest(context, point);
  if (part == kHitMeasure) {
    measureCaption_.Reanchor();
    return 1;
  }
  if (part == kHitLineOfTwo && twoLine_ != 0) {
    // The clicked line moves so that the two second points meet.
    const Point3 p1 = imagePoints_[1], p3 = imagePoints_[3];
    // Both ends get the same shift, so the line keeps its direction and the angle its value. With
    // point 1 at (10, 10) and point 3 at (40, 30), points 0 and 1 move by (30, 20).
    if (hoveredIndex_ == 0) {
      const Point3 d{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
      for (int i : {0, 1}) {
        imagePoints_[i].x += d.x;
        imagePoints_[i].y += d.y;
        imagePoints_[i].z += d.z;
      }
    } else {
      const Point3 d{p1.x - p3.x, p1.y - p3.y, p1.z - p3.z};
      for (int i : {2, 3}) {
        imagePoints_[i].x += d.x;
        imagePoints_[i].y += d.y;
        imagePoints_[i].z += d.z;
      }
    }
    twoLine_ = 0;
    return 1;
  }
  return 0;
}

int LabelAngle::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                            platform::Point point) {
  if (state_ == kStateCreating) return 1;
  if (state_ != kStateFinished) return 0;
  return MoveFinished(context, flags, point);
}

int LabelAngle::OnRButtonUp(const ViewContext& /*context*/, std::uint32_t /*flags*/,
                            platform::Point /*point*/) {
  if (state_ != kStateCreating) return 0;
  // The label may be gone after this call, so no member is touched behind it.
  if (manager_ != nullptr) manager_->DeleteLabel(this);
  return 1;
}

// Moves whatever part the last HitTest found, without testing again, so a fast pointer does not
// lose it. Shifts are taken from context.lastPoint, which must still hold the previous pointer
// position.
LabelHitPart LabelAngle::OnDrag(const ViewContext& context, platform::Point point) {
  if (imagePoints_.size() < 4) return hoveredPart_;
  const int dx = point.x - context.lastPoint.x;
  const int dy = point.y - context.lastPoint.y;
  switch (hoveredPart_) {
    case kHitBody:
      TranslateBy(context, dx, dy);
      Notify(context, WM_LABEL_DELETE_AREA, 0, 1);
      break;
    case kHitHandle:
      // Both copies of the vertex must follow the pointer; moving one alone would tear the lines
      // apart while twoLine_ still says they meet.
      if (twoLine_ == 0 && (hoveredIndex_ == 1 || hoveredIndex_ == 3)) {
        SetScreenPoint(context, point, 1);
        SetScreenPoint(context, point, 3);
      } else {
        SetScreenPoint(context, point, hoveredIndex_);
      }
      break;
    case kHitLineOfTwo: {
      const Point3 d = context.DeltaToImage(dx, dy);
      const int first = hoveredIndex_ == 0 ? 0 : 2;
      for (int i = first; i < first + 2; ++i) {
        imagePoints_[static_cast<std::size_t>(i)].x += d.x;
        imagePoints_[static_cast<std::size_t>(i)].y += d.y;
        imagePoints_[static_cast<std::size_t>(i)].z += d.z;
      }
      twoLine_ = 1;
      break;
    }
    case kHitCaption: caption_.Offset(dx, dy); break;
    case kHitMeasure: measureCaption_.Offset(dx, dy); break;
    default: break;
  }
  return hoveredPart_;
}

// The order of the tests is the priority: handles lie on the lines and captions may cover them, so
// the small targets come before lines and body. Without four projected points, as after Conceal,
// nothing is hit.
LabelHitPart LabelAngle::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  if (handlePoints_.size() < 4 || imagePoints_.size() < 4) return hoveredPart_;
  // In a three-point angle handles 1 and 3 coincide and the search returns the lower index, so the
  // vertex is reported as 1.
  const std::int32_t handle = FindHandle(context, point, 4);
  const platform::Point* h = handlePoints_.data();
  if (handle >= 0) {
    hoveredIndex_ = handle;
    hoveredPart_ = kHitHandle;
  } else if (caption_.HitTestShown(point)) {
    hoveredPart_ = kHitCaption;
  } else if (measureCaption_.HitTestShown(point)) {
    hoveredPart_ = kHitMeasure;
  } else if (NearSegment(context, h[0], h[1], point)) {
    hoveredPart_ = kHitLineOfTwo;
    hoveredIndex_ = 0;
  } else if (NearSegment(context, h[2], h[3], point)) {
    hoveredPart_ = kHitLineOfTwo;
    hoveredIndex_ = 1;
  } else if (twoLine_ == 0) {
    // The body of a three-point angle is the triangle between its two ends and the vertex.
    const platform::Point corners[3] = {h[0], arcSide_ == 1 ? h[2] : h[1],
                                        arcSide_ == 1 ? h[1] : h[2]};
    const platform::Point reversed[3] = {corners[0], corners[2], corners[1]};
    // The turn of the corners on the screen depends on the view; either order is inside.
    if (IsPointInConvexPolygon(point, corners, 3) || IsPointInConvexPolygon(point, reversed, 3))
      hoveredPart_ = kHitBody;
  } else if (NearSegment(context, Mid(h[0], h[1]), Mid(h[2], h[3]), point)) {
    hoveredPart_ = kHitBody;
  }
  return hoveredPart_;
}

// Relies on arcSide_ being current, so MeasureDegrees has to run first. A ray of no length has no
// direction, and then no arc is drawn.
void LabelAngle::DrawArc(platform::DrawDC& dc, platform::Point vertex, platform::Point from,
                         platform::Point to) const {
  if (from == vertex || to == vertex) return;
  const platform::Pen pen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, kLineColour});
  const int r = kArcRadius;
  // The two calls differ only in the order of the end points, which selects the part of the circle
  // that is drawn.
  if (arcSide_ == 1)
    dc.Arc(vertex.x - r, vertex.y - r, vertex.x + r, vertex.y + r, from.x, from.y, to.x, to.y);
  else
    dc.Arc(vertex.x - r, vertex.y - r, vertex.x + r, vertex.y + r, to.x, to.y, from.x, from.y);
  dc.SelectPen(pen);
}

void LabelAngle::DrawCaptions(platform::DrawDC& dc, bool withMeasure, platform::Point measureAnchor,
                              bool shiftMeasure) {
  // An unset caption shows its hint only while the body or the caption itself is hovered; counting
  // the caption keeps the hint up as the pointer moves onto it.
  const bool captionSet = caption_.Placement() != LabelText::kPlaceholder;
  if (handlePoints_.size() >= 3 &&
      (hoveredPart_ == kHitBody || hoveredPart_ == kHitCaption || captionSet)) {
    const platform::Point h1 = handlePoints_[1], h2 = handlePoints_[2];
    // Screen y grows downwards, so this picks the lower of the two points.
    platform::Point anchor = h2.y < h1.y ? h1 : h2;
    if (caption_.Placement() != LabelText::kUserPlaced) {
      const std::string& text = captionSet ? caption_.Content() : caption_.Placeholder();
      const platform::Size size = dc.GetTextExtent(text);
      anchor.x -= size.cx / 2;
      anchor.y += size.cy / 2;
    }
    caption_.Draw(dc, anchor, hoveredPart_);
  }
  if (!withMeasure) return;
  if (shiftMeasure && measureCaption_.Placement() != LabelText::kUserPlaced) {
    const platform::Size size = dc.GetTextExtent(measureCaption_.Content());
    measureAnchor.x -= size.cx / 2;
    measureAnchor.y += size.cy / 2;
  }
  measureCaption_.Draw(dc, measureAnchor, hoveredPart_);
}

int LabelAngle::Draw(const ViewContext& context, platform::DrawDC& dc) {
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  if (imagePoints_.empty()) {
    screenPoints_.clear();
    handlePoints_.clear();
    return 0;
  }
  ProjectPoints(context);
  if (imagePoints_.size() < 4) {
    // Being built: the placed segments and a rubber band to the pointer.
    const platform::Point pointer = context.lastPoint;
    for (std::size_t i = 1; i < handlePoints_.size(); ++i)
      DrawLineWithOutline(dc, kHoverColour, handlePoints_[i - 1], handlePoints_[i]);
    DrawLineWithOutline(dc, kHoverColour, handlePoints_.back(), pointer);
    if (imagePoints_.size() >= 2) {
      const Point3 s0 = screenPoints_[0], s1 = screenPoints_[1];
      const Point3 sp = ToPoint3(pointer);
      // The pointer stands in for the missing third point, and the vertex serves both directions.
      const float degrees = MeasureDegrees(context, s0, s1, sp, s1, &arcSide_);
      measureCaption_.SetContent(FormatDegrees(degrees));
      DrawArc(dc, handlePoints_[1], handlePoints_[0], pointer);
      const platform::Point vertex = handlePoints_[1];
      const platform::Size size = dc.GetTextExtent(measureCaption_.Content());
      measureCaption_.Draw(dc, {vertex.x - size.cx / 2, vertex.y + size.cy / 2}, kHitNone);
    }
    return 1;
  }

  const Point3* s = screenPoints_.data();
  const float degrees = MeasureDegrees(context, s[0], s[1], s[2], s[3], &arcSide_);
  measureCaption_.SetContent(FormatDegrees(degrees));
  const platform::Point* h = handlePoints_.data();
  const bool body = hoveredPart_ == kHitBody;
  const bool handles = body || hoveredPart_ == kHitHandle;
  const bool lineHovered = hoveredPart_ == kHitLineOfTwo;
  for (int line = 0; line < 2; ++line) {
    const bool hot = body || (lineHovered && hoveredIndex_ == line);
    DrawLineWithOutline(dc, hot ? kHoverColour : kLineColour, h[2 * line], h[2 * line + 1]);
  }
  if (twoLine_ == 0) {
    // Three circles are enough here, as the fourth point lies on the vertex.
    if (handles) DrawHandleCircles(context, dc, h, 3);
    DrawArc(dc, h[1], h[0], h[2]);
    DrawCaptions(dc, true, h[1], true);
  } else {
    if (handles) {
      DrawHandleCircles(context, dc, h, 4);
    } else if (lineHovered && hoveredIndex_ >= 0 && hoveredIndex_ < 2) {
      DrawHandleCircles(context, dc, h + 2 * hoveredIndex_, 2);
    }
    const platform::Pen pen = dc.SelectPen(platform::Pen{platform::PenStyle::Dot, 1, kLineColour});
    const platform::BkMode mode = dc.SetBkMode(platform::BkMode::Transparent);
    // This link between the midpoints is also what HitTest takes as the body of a two-line angle.
    const platform::Point m0 = Mid(h[0], h[1]), m1 = Mid(h[2], h[3]);
    dc.MoveTo(m0.x, m0.y);
    dc.LineTo(m1.x, m1.y);
    dc.SetBkMode(mode);
    dc.SelectPen(pen);
    const platform::Point mean{(h[0].x + h[1].x + h[2].x + h[3].x) / 4,
                               (h[0].y + h[1].y + h[2].y + h[3].y) / 4};
    DrawCaptions(dc, true, mean, false);
  }
  return 1;
}

}  // namespace vx
