/*
 * Draws and edits an arrow that is stored as two image points, tip and tail. A press stores the
 * tip and the release stores the tail and commits. Each Draw has BuildOutline turn the pair into
 * eight view points and keeps them in handlePoints_, so hit indices count outline points, not
 * stored points. HitTest reads that cached outline, and OnDrag maps the grabbed index back to tip
 * or tail.
 */
#include "workbench/viewer2d/label_arrow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workbench/messages.h"

namespace vx {

namespace {
constexpr float kPi = 3.14159265358979f;
}  // namespace

int LabelArrow::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                              platform::Point point) {
  if (state_ == kStateNew) {
    state_ = kStateCreating;
    AddScreenPoint(context, point);
    return 1;
  }
  // A further press before the release is consumed without adding a point.
  if (state_ == kStateCreating) return 1;
  if (state_ != kStateFinished) return 0;
  return PressFinished(context, point);
}

int LabelArrow::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                            platform::Point point) {
  if (state_ != kStateCreating) return 0;
  // A release without movement stores the tail on the tip; BuildOutline then supplies a direction
  // and a length.
  if (imagePoints_.size() < 2) AddScreenPoint(context, point);
  Commit(context);
  return 1;
}

int LabelArrow::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                            platform::Point point) {
  if (state_ == kStateCreating) return 1;
  if (state_ != kStateFinished) return 0;
  return MoveFinished(context, flags, point);
}

LabelHitPart LabelArrow::OnDrag(const ViewContext& context, platform::Point point) {
  if (imagePoints_.size() < 2) return hoveredPart_;
  const int dx = point.x - context.lastPoint.x;
  const int dy = point.y - context.lastPoint.y;
  switch (hoveredPart_) {
    case kHitHandle:
      // The head corners (1 and 6) are grabbed but stay where the tip and tail put them.
      if (hoveredIndex_ == 0) SetScreenPoint(context, point, 0);
      // Outline point 7 stands for stored point 1. On an arrow shorter than the minimum it is
      // drawn beyond the stored tail: with a tail 10 pixels away, the handle sits at 32, and the
      // first drag step puts the real tail under the pointer.
      if (hoveredIndex_ == 7) SetScreenPoint(context, point, 1);
      break;
    case kHitCaption: caption_.Offset(dx, dy); break;
    case kHitBody:
      TranslateBy(context, dx, dy);
      Notify(context, WM_LABEL_DELETE_AREA, 0, 1);
      break;
    default: break;
  }
  return hoveredPart_;
}

// Lays the arrow out along +x with its tip at the origin, then turns it about the tip into the
// direction of the tail. Only the drawn length is raised to the minimum; the stored points stay as
// they are.
void LabelArrow::BuildOutline(const Point3& tip, const Point3& tail, platform::Point* out,
                              float* theta, float* placementOut) const {
  const float length = std::hypot(tail.x - tip.x, tail.y - tip.y);
  // Used when tip and tail coincide and there is no direction to take. Screen y grows downwards,
  // so a negative angle points up.
  float angle = -kPi / 4.0f;
  float e = kMinimumLength;
  if (length != 0.0f) {
    angle = VectorAngleF(tip, tail);
    e = std::max(length, kMinimumLength);
  }
  const float w = headWidthRatio_;
  const float h = headLengthRatio_;
  // With e at 100 and the ratios 0.5 and 0.4, the head corners are (40, -25) and (40, 25), the
  // shaft runs from x 40 to 100 at y -10 and 10, and the tail handle is (100, 0). The first seven
  // points go round the outline in order; the eighth lies on the axis.
  const float local[kOutlinePoints][2] = {
      {0.0f, 0.0f},      {h * e, -w * e * 0.5f}, {h * e, -w * e * 0.2f}, {e, -w * e * 0.2f},
      {e, w * e * 0.2f}, {h * e, w * e * 0.2f},  {h * e, w * e * 0.5f},  {e, 0.0f},
  };
  // The three matrices combine to shift the tip to the origin, turn, and shift back. In another
  // order the arrow would swing about the corner of the view instead of its tip.
  float toTip[16], turn[16], back[16], product[16], placement[16];
  SetIdentity4x4(toTip);
  toTip[12] = tip.x;
  toTip[13] = tip.y;
  BuildRotation4x4(turn, angle, 0.0f, 0.0f, 1.0f);
  SetIdentity4x4(back);
  back[12] = -tip.x;
  back[13] = -tip.y;
  MultiplyMatrix4x4(product, toTip, turn);
  MultiplyMatrix4x4(placement, product, back);
  for (int i = 0; i < kOutlinePoints; ++i) {
    // The outline is given at the tip, so it is placed at the tip first.
    const float p[3] = {tip.x + local[i][0], tip.y + local[i][1], 0.0f};
    float r[3];
    TransformPoint3(r, p, placement);
    out[i] = RoundToHandle({r[0], r[1], 0.0f});
  }
  if (theta != nullptr) *theta = angle;
  if (placementOut != nullptr) {
    for (int i = 0; i < 16; ++i) placementOut[i] = placement[i];
  }
}

int LabelArrow::Draw(const ViewContext& context, platform::DrawDC& dc) {
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  if (imagePoints_.empty()) {
    screenPoints_.clear();
    handlePoints_.clear();
    return 0;
  }
  const Point3 tip = context.ToScreen(imagePoints_[0]);
  // While the button is held there is no stored tail yet, so the last pointer position takes its
  // place.
  const Point3 tail = imagePoints_.size() >= 2
                          ? context.ToScreen(imagePoints_[1])
                          : Point3{static_cast<float>(context.lastPoint.x),
                                   static_cast<float>(context.lastPoint.y), 0.0f};
  platform::Point h[kOutlinePoints];
  float theta = 0.0f;
  BuildOutline(tip, tail, h, &theta, placement_);
  screenPoints_ = {tip, tail};
  // Replaces the outline HitTest works on, so hits match what was drawn last.
  handlePoints_.assign(h, h + kOutlinePoints);

  const bool bodyHovered = hoveredPart_ == kHitBody;
  const platform::Pen pen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
  const platform::Brush brush =
      dc.SelectBrush(platform::Brush::Solid(bodyHovered ? kHoverColour : kFillColour));
  // Seven points only: the eighth is the tail handle in the middle of the end edge and would spoil
  // the shape.
  dc.Polygon(h, 7);
  dc.SelectBrush(brush);
  dc.SelectPen(pen);

  const bool captionSet = caption_.Placement() != LabelText::kPlaceholder;
  if (bodyHovered || hoveredPart_ == kHitCaption || captionSet) {
    if (caption_.Placement() == LabelText::kUserPlaced) {
      caption_.Draw(dc, h[7], hoveredPart_);
    } else {
      const std::string& text = caption_.Placement() == LabelText::kPlaceholder
                                    ? caption_.Placeholder()
                                    : caption_.Content();
      platform::Size size = dc.GetTextExtent(text);
      // An empty text has no extent to place the box by, so a fixed size stands in.
      if (text.empty()) size = {48, 20};
      // Middle of the shaft's end edge, from which the box is shifted by its own size. Between 0
      // and a quarter turn the tail points to the lower right, and the box needs no shift.
      platform::Point m{(h[3].x + h[4].x) / 2, (h[3].y + h[4].y) / 2};
      // The box goes to the side of the tail end that points away from the arrow.
      if (theta > 0.0f && theta <= kPi / 2.0f) {
      } else if (theta > kPi / 2.0f && theta <= kPi) {
        // Tail to the lower left: a box 60 wide moves 60 to the left and keeps its height.
        m.x -= size.cx;
      } else if (theta > kPi && theta <= 3.0f * kPi / 2.0f) {
        m.x -= size.cx;
        m.y -= size.cy;
      } else {
        // Tail to the upper right. Angle 0 and the -45 degrees of a plain click end up here too,
        // so the box stands above the end.
        m.y -= size.cy;
      }
      caption_.Draw(dc, m, hoveredPart_);
    }
  }
  if (bodyHovered || hoveredPart_ == kHitHandle) {
    const platform::Point ends[2] = {h[0], h[7]};
    for (int i = 0; i < 2; ++i) {
      const bool hot = hoveredPart_ == kHitHandle && hoveredIndex_ == (i == 0 ? 0 : 7);
      DrawHandleCircles(context, dc, &ends[i], 1, hot ? kHoverColour : kFillColour);
    }
  }
  return 1;
}

LabelHitPart LabelArrow::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  if (handlePoints_.size() < static_cast<std::size_t>(kOutlinePoints)) return hoveredPart_;
  // Compared with a squared distance: at pixel ratio 1 an offset of (2, 0) gives 4 and hits, while
  // (2, 1) gives 5 and misses.
  const float limit = 5.0f * GrabScale(context);
  // FindHandle tests a leading run of points, but here 2 to 5 must be left out, hence the separate
  // loop. Handles come first because they lie on the body.
  for (const int index : {0, 1, 6, 7}) {
    const float dx = static_cast<float>(point.x - handlePoints_[index].x);
    const float dy = static_cast<float>(point.y - handlePoints_[index].y);
    if (dx * dx + dy * dy < limit) {
      hoveredIndex_ = index;
      hoveredPart_ = kHitHandle;
      return hoveredPart_;
    }
  }
  if (caption_.HitTestShown(point)) {
    hoveredPart_ = kHitCaption;
  } else {
    // The head and shaft make a concave outline; the test takes head and shaft one by one.
    const platform::Point head[3] = {handlePoints_[0], handlePoints_[1], handlePoints_[6]};
    const platform::Point shaft[4] = {handlePoints_[2], handlePoints_[3], handlePoints_[4],
                                      handlePoints_[5]};
    // The same corners in reverse, so that a hit does not depend on which way round the polygon
    // test expects them.
    const platform::Point headBack[3] = {handlePoints_[0], handlePoints_[6], handlePoints_[1]};
    const platform::Point shaftBack[4] = {handlePoints_[5], handlePoints_[4], handlePoints_[3],
                                          handlePoints_[2]};
    if (IsPointInConvexPolygon(point, head, 3) || IsPointInConvexPolygon(point, headBack, 3) ||
        IsPointInConvexPolygon(point, shaft, 4) || IsPointInConvexPolygon(point, shaftBack, 4))
      hoveredPart_ = kHitBody;
  }
  return hoveredPart_;
}

}  // namespace vx
