/*
 * Keeps two axes at a right angle, with their lengths as text, through creation, hit testing,
 * dragging and drawing. imagePoints_ holds the long axis in slots 0 and 1 and the short axis in 2
 * and 3, and the methods rely on that order. The press stores the first point; the release adds
 * the second, derives the other two and commits. Draw fills handlePoints_, which HitTest searches,
 * and HitTest leaves its answer in hoveredPart_ and hoveredIndex_ for OnDrag and the next Draw.
 */
#include "workbench/viewer2d/label_cross_length.h"

#include <cmath>
#include <cstdio>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workbench/messages.h"

namespace vx {

namespace {

constexpr float kHalfPi = 1.5707963267948966f;

Point3 Apply(const float* m, const Point3& p) {
  const float in[3] = {p.x, p.y, p.z};
  float out[3];
  TransformPoint3(out, in, m);
  return {out[0], out[1], out[2]};
}

// Eight black copies, one pixel off in each direction including the diagonals, form a rim; the
// coloured line must come last to cover the middle. The caller's pen is selected again at the end.
void DrawSurroundedLine(platform::DrawDC& dc, platform::Point a, platform::Point b, int width,
                        platform::COLORREF colour) {
  const platform::Pen previous = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, width, 0});
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      dc.MoveTo(a.x + dx, a.y + dy);
      dc.LineTo(b.x + dx, b.y + dy);
    }
  }
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, width, colour});
  dc.MoveTo(a.x, a.y);
  dc.LineTo(b.x, b.y);
  dc.SelectPen(previous);
}

}  // namespace

LabelCrossLength::LabelCrossLength(LabelManager* manager)
    : LabelBase(manager, kLabelCrossLength),
      lengths_(LabelText::kMeasurePlaceholder, LabelText::kMeasurePlaceholder, LabelText::kAnchored,
               kHitMeasure) {}

// The caller provides room for three strings. Lengths of 12 and 8 give an average line of "Avg:
// 10.0 mm"; it is computed from the unrounded values.
void LabelCrossLength::FormatLengths(float ll, float ls, std::string* lines) {
  char text[64];
  std::snprintf(text, sizeof text, "LL: %0.1f mm", static_cast<double>(ll));
  lines[0] = text;
  std::snprintf(text, sizeof text, "LS: %0.1f mm", static_cast<double>(ls));
  lines[1] = text;
  std::snprintf(text, sizeof text, "Avg: %0.1f mm", static_cast<double>((ll + ls) / 2.0f));
  lines[2] = text;
}

// Shifts the midpoint to the origin, turns about z and shifts back. For a = (0, 0) and b = (10, 0)
// the midpoint is (5, 0) and the results are (5, 5) and (5, -5), their order depending on the
// sense of the turn.
void LabelCrossLength::TurnAxis(const Point3& a, const Point3& b, Point3* c, Point3* d) {
  float toMid[16], turn[16], back[16], product[16], m[16];
  SetIdentity4x4(toMid);
  toMid[12] = (a.x + b.x) / 2.0f;
  toMid[13] = (a.y + b.y) / 2.0f;
  BuildRotation4x4(turn, kHalfPi, 0.0f, 0.0f, 1.0f);
  SetIdentity4x4(back);
  back[12] = -toMid[12];
  back[13] = -toMid[13];
  MultiplyMatrix4x4(product, toMid, turn);
  MultiplyMatrix4x4(m, product, back);
  *c = Apply(m, a);
  *d = Apply(m, b);
}

void LabelCrossLength::SetPartCursor(LabelHitPart part, bool pressed) const {
  if (part == kHitLineOfTwo && pressed) {
    SetCursor(kCursorLine, 1);
    return;
  }
  // The lengths box keeps whatever cursor is shown.
  if (part == kHitMeasure) return;
  LabelBase::SetPartCursor(part, pressed);
}

int LabelCrossLength::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                                    platform::Point point) {
  if (state_ == kStateNew) {
    state_ = kStateCreating;
    AddScreenPoint(context, point);
    return 1;
  }
  // The first press has already stored point 0, so another one before the release is swallowed.
  if (state_ == kStateCreating) return 1;
  if (state_ != kStateFinished) return 0;
  return PressFinished(context, point);
}

int LabelCrossLength::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                                  platform::Point point) {
  if (state_ == kStateCreating) {
    if (imagePoints_.size() < 2) AddScreenPoint(context, point);
    const Point3 a = context.ToScreen(imagePoints_[0]);
    const Point3 b = context.ToScreen(imagePoints_[1]);
    Point3 c, d;
    // The turn is made in view pixels, the same way as in Draw's preview, and only its result is
    // added as points 2 and 3.
    TurnAxis(a, b, &c, &d);
    AddPointF(context, c);
    AddPointF(context, d);
    Commit(context);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  // Only a release exactly at the press point is a click. HitTest stands first in the condition,
  // so it refreshes hoveredPart_ on each release over a finished label.
  if (HitTest(context, point) == kHitMeasure && point == context.dragStartPoint) {
    lengths_.ToggleShown();
    return 1;
  }
  return 0;
}

int LabelCrossLength::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                                  platform::Point point) {
  if (state_ == kStateCreating) return 1;
  if (state_ != kStateFinished) return 0;
  return MoveFinished(context, flags, point);
}

LabelHitPart LabelCrossLength::OnDrag(const ViewContext& context, platform::Point point) {
  if (imagePoints_.size() < 4) return hoveredPart_;
  const int dx = point.x - context.lastPoint.x;
  const int dy = point.y - context.lastPoint.y;
  const Point3 pointer = context.ToImage(point);
  Point3* p = imagePoints_.data();
  // The long axis' unit direction (point 0 - point 1) in image space.
  float ux = p[0].x - p[1].x, uy = p[0].y - p[1].y;
  const float length = std::hypot(ux, uy);
  // Coinciding ends leave the direction at (0, 0), which makes the shifts below 0 instead of
  // dividing by zero.
  if (length > 0.0f) {
    ux /= length;
    uy /= length;
  }
  auto along = [&](const Point3& q) { return q.x * ux + q.y * uy; };
  switch (hoveredPart_) {
    case kHitHandle:
      if (hoveredIndex_ == 0 || hoveredIndex_ == 1) {
        const Point3 fixed = p[hoveredIndex_ == 0 ? 1 : 0];
        float m[16];
        // The matrix has to be built while the dragged end still holds its old position, as it
        // turns that direction into the pointer's. Both short-axis ends follow it, which preserves
        // the right angle.
        MakeRotationAboutPoint(m, fixed, p[hoveredIndex_], pointer);
        p[2] = Apply(m, p[2]);
        p[3] = Apply(m, p[3]);
        p[hoveredIndex_] = pointer;
      } else if (hoveredIndex_ == 2 || hoveredIndex_ == 3) {
        const int other = hoveredIndex_ == 2 ? 3 : 2;
        // The opposite end advances along the long axis as far as the dragged one does. With a
        // long axis from (0, 0) to (10, 0) and short ends (5, 5) and (5, -5), dragging the first
        // to (8, 7) moves the other to (8, -5).
        const float shift = along(pointer) - along(p[hoveredIndex_]);
        p[other].x += ux * shift;
        p[other].y += uy * shift;
        p[hoveredIndex_] = pointer;
      }
      break;
    case kHitLineOfTwo: {
      // Measured once, before the loop moves point 2, so both ends shift equally. Pointer movement
      // across the long axis has no effect.
      const float shift = along(pointer) - along(p[2]);
      for (int i : {2, 3}) {
        p[i].x += ux * shift;
        p[i].y += uy * shift;
      }
      break;
    }
    case kHitBody:
      TranslateBy(context, dx, dy);
      Notify(context, WM_LABEL_DELETE_AREA, 0, 1);
      break;
    case kHitCaption: caption_.Offset(dx, dy); break;
    case kHitMeasure: lengths_.Offset(dx, dy); break;
    default: break;
  }
  return hoveredPart_;
}

// Handles win over the texts, and those over the axes. With fewer than four handle points the
// answer is kHitNone.
LabelHitPart LabelCrossLength::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  if (handlePoints_.size() < 4 || imagePoints_.size() < 4) return hoveredPart_;
  const platform::Point* h = handlePoints_.data();
  const std::int32_t handle = FindHandle(context, point, 4);
  if (handle >= 0) {
    hoveredIndex_ = handle;
    hoveredPart_ = kHitHandle;
    return hoveredPart_;
  }
  if (caption_.HitTestShown(point)) {
    hoveredPart_ = kHitCaption;
    return hoveredPart_;
  }
  if (lengths_.HitTestShown(point)) {
    hoveredPart_ = kHitMeasure;
    return hoveredPart_;
  }
  // Where both axes are near, the short one gives way so that the crossing test below can be
  // reached. The long axis away from the crossing yields kHitNone.
  const bool nearLong = NearSegment(context, h[0], h[1], point);
  if (!nearLong && NearSegment(context, h[2], h[3], point)) {
    hoveredPart_ = kHitLineOfTwo;
    hoveredIndex_ = 1;
    return hoveredPart_;
  }
  // The crossing point: the foot of the perpendicular from H2 on the long axis.
  platform::Point cross = h[0];
  // t is the fraction of the way from h[0] to h[1]; equal ends would divide by zero. With (0, 0),
  // (100, 0) and h[2] = (40, 30), t is 4000 / 10000 = 0.4 and the crossing (40, 0).
  if (h[0] != h[1]) {
    const float ax = static_cast<float>(h[1].x - h[0].x), ay = static_cast<float>(h[1].y - h[0].y);
    const float t =
        (static_cast<float>(h[2].x - h[0].x) * ax + static_cast<float>(h[2].y - h[0].y) * ay) /
        (ax * ax + ay * ay);
    cross = {static_cast<int>(static_cast<float>(h[0].x) + t * ax),
             static_cast<int>(static_cast<float>(h[0].y) + t * ay)};
  }
  const float ddx = static_cast<float>(point.x - cross.x),
              ddy = static_cast<float>(point.y - cross.y);
  // The distance is squared: at a GrabScale of 1 an offset of (2, 0) gives 4 and hits, (2, 1)
  // gives 5 and misses.
  if (ddx * ddx + ddy * ddy < 5.0f * GrabScale(context)) hoveredPart_ = kHitBody;
  return hoveredPart_;
}

int LabelCrossLength::Draw(const ViewContext& context, platform::DrawDC& dc) {
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  lengths_.ClearDrawn();
  if (imagePoints_.empty()) {
    screenPoints_.clear();
    handlePoints_.clear();
    return 0;
  }
  std::string lines[3];
  if (imagePoints_.size() < 4) {
    // Being built: the long axis to the pointer, the short axis turned from it.
    const Point3 pointer = context.ToImage(context.lastPoint);
    const Point3 a = context.ToScreen(imagePoints_[0]);
    const Point3 b = context.ToScreen(imagePoints_.size() >= 2 ? imagePoints_[1] : pointer);
    Point3 c, d;
    TurnAxis(a, b, &c, &d);
    screenPoints_ = {a, b, c, d};
    const float ll = LengthInMm(context, imagePoints_[0], context.ToImage(b.x, b.y));
    FormatLengths(ll, ll, lines);
  } else {
    ProjectPoints(context);
    const Point3* p = imagePoints_.data();
    FormatLengths(LengthInMm(context, p[0], p[1]), LengthInMm(context, p[2], p[3]), lines);
  }
  handlePoints_.clear();
  for (const Point3& s : screenPoints_) handlePoints_.push_back(RoundToHandle(s));
  lengths_.SetLines(lines[0], lines[1], lines[2]);
  const platform::Point* h = handlePoints_.data();
  const bool body = hoveredPart_ == kHitBody;

  // The frame around the cross.
  platform::Point foot;
  ProjectPointOntoLine(foot, h[2], h[0], h[1]);
  // Subtracting d0 or d1 from a short-axis end gives the corner beside h[0] or h[1]. With h = (0,
  // 0), (100, 0), (40, 30), (40, -20) the corners are (0, 30), (100, 30), (100, -20) and (0, -20);
  // the first is repeated to close the frame.
  const platform::Point d0{foot.x - h[0].x, foot.y - h[0].y};
  const platform::Point d1{foot.x - h[1].x, foot.y - h[1].y};
  const platform::Point frame[5] = {{h[2].x - d0.x, h[2].y - d0.y},
                                    {h[2].x - d1.x, h[2].y - d1.y},
                                    {h[3].x - d1.x, h[3].y - d1.y},
                                    {h[3].x - d0.x, h[3].y - d0.y},
                                    {h[2].x - d0.x, h[2].y - d0.y}};
  {
    const platform::Pen pen =
        dc.SelectPen(platform::Pen{platform::PenStyle::Dash, 1, kFrameColour});
    const platform::BkMode mode = dc.SetBkMode(platform::BkMode::Transparent);
    dc.MoveTo(frame[0].x, frame[0].y);
    for (int i = 1; i < 5; ++i) dc.LineTo(frame[i].x, frame[i].y);
    dc.SetBkMode(mode);
    dc.SelectPen(pen);
  }
  DrawSurroundedLine(dc, h[0], h[1], 2, body ? kHoverColour : kLineColour);
  DrawSurroundedLine(dc, h[2], h[3], 1,
                     body || hoveredPart_ == kHitLineOfTwo ? kHoverColour : kShortColour);

  if (body || hoveredPart_ == kHitHandle) {
    DrawHandleCircles(context, dc, h, 2);
    const int r = HandleRadius(context);
    const platform::Pen pen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
    const platform::Brush brush = dc.SelectBrush(platform::Brush::Hollow());
    for (int i : {2, 3}) dc.Rectangle(h[i].x - r, h[i].y - r, h[i].x + r, h[i].y + r);
    dc.SelectBrush(brush);
    dc.SelectPen(pen);
  }

  const bool captionSet = caption_.Placement() != LabelText::kPlaceholder;
  if (body || hoveredPart_ == kHitCaption || captionSet) {
    // Larger y is lower in the view, so the caption hangs below the lower end, by its text height
    // or by 20 pixels if the extent is 0.
    platform::Point anchor = h[0].y < h[1].y ? h[1] : h[0];
    if (caption_.Placement() != LabelText::kUserPlaced) {
      const int height =
          dc.GetTextExtent(captionSet ? caption_.Content() : caption_.Placeholder()).cy;
      anchor.y += height != 0 ? height : 20;
    }
    caption_.Draw(dc, anchor, hoveredPart_);
  }
  if (body || hoveredPart_ == kHitMeasure || lengths_.Placement() != LabelText::kPlaceholder) {
    platform::Point anchor;
    // The right-hand end carries the lengths; a vertical axis has none, so its lower end is used.
    if (h[0].x != h[1].x)
      anchor = h[0].x > h[1].x ? h[0] : h[1];
    else
      anchor = h[0].y > h[1].y ? h[0] : h[1];
    lengths_.Draw(dc, anchor, hoveredPart_);
  }
  return 1;
}

}  // namespace vx
