/*
 * Implements an arrow label painted in the GDI pass and a circle label painted in the GL pass. The
 * arrow keeps two points, tip then tail; DrawGdi turns them into an eight-point pixel outline,
 * which HitTestPart tests to set partCode_, and DragStep then moves the matching part. Picking an
 * arrow therefore needs an earlier drawing. The circle stores only its centre and projects it
 * again for each drawing and each pick.
 */
#include "workstation/labels/label_arrow.h"

#include <cmath>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/geometry_utils.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {

namespace {

constexpr platform::COLORREF kYellow = 0x00FFFF;
constexpr platform::COLORREF kWhite = 0xFFFFFF;

}  // namespace

// ---- LabelArrow --------------------------------------------------------------------------------

LabelArrow::LabelArrow(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypeArrow;
  pointsToFinish_ = 1;
  coordMode_ = 0;
  showProperty_ = 3;
}

// Only the tip is checked against the shown slice, so the tail may lie off it. An arrow without
// points counts as visible wherever the base class allows it.
bool LabelArrow::IsVisibleIn(const WindowInterface* window) const {
  if (!LabelBase::IsVisibleIn(window)) return false;
  if (points_.count == 0) return true;
  return PointsOnShownSlice(Host(), window, points_.data, 1, SlicePlaneCentre::kRotation);
}

// The first press starts the arrow and places the tip in one go, since state 0 falls through to
// state 1. The label is committed as soon as a second point exists, here or in OnLButtonUp.
int LabelArrow::OnLButtonDown(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 0) {
    const int type = window->GetType();
    if (type != 1 && type != 1024) return 0;
    SetCreateWindow(window->GetId());
    state_ = 1;
  }
  if (state_ == 1) {
    if (points_.count < 2) AddPointAt(window, point);
    if (points_.count == 2) CommitToManager();
    return 1;
  }
  if (state_ == 2) {
    LabelPickContext context;
    window->FillPickContext(context);
    const int part = HitTestPart(context, point);
    if (part == 0) return 0;
    SelectCursor(window, part == 1 ? 35 : 34, 1);
    if (manager_ != nullptr) manager_->SelectLabel(this);
    return 1;
  }
  return 0;
}

// The release places the next point, so press, drag and release make a whole arrow: tip at the
// press, tail at the release.
int LabelArrow::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr || state_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (points_.count < 2) AddPointAt(window, point);
  if (points_.count == 2) CommitToManager();
  return 1;
}

int LabelArrow::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1) return 1;
  if (state_ != 2) return 0;
  if (IsSelected() && (flags & 1u) != 0) {
    const int result = DragStep(window, point);
    if (partCode_ == 1)
      SelectCursor(window, 35, 1);
    else if (partCode_ == 2 || partCode_ == 3)
      SelectCursor(window, 34, 1);
    return result;
  }
  if (partCode_ == 1)
    SelectCursor(window, 35, 0);
  else if (partCode_ == 2)
    SelectCursor(window, 36, 0);
  else if (partCode_ == 3)
    SelectCursor(window, 34, 0);
  return 0;
}

// Needs the full outline of eight pixels from DrawGdi and reports no hit without it. Handles come
// before the text and the text before the body, as the tip handle lies on the body's edge.
int LabelArrow::HitTestPart(const LabelPickContext&, platform::Point point) {
  partCode_ = 0;
  partIndex_ = -1;
  if (outlinePixels_.count != 8) return 0;
  // Tip, the two corners of the head and the tail centre, each within 4 pixels. All give part 1,
  // but DragStep moves a point only for 0 and 7.
  for (int i : {0, 1, 6, 7}) {
    const int dx = outlinePixels_[i].x - point.x, dy = outlinePixels_[i].y - point.y;
    if (dx * dx + dy * dy <= 16) {
      partIndex_ = i;
      return partCode_ = 1;
    }
  }
  if (textDrawn_ && text_.HitTest(point)) return partCode_ = 2;
  if (IsPointInConvexPolygon(point, outlinePixels_.data, 7)) return partCode_ = 3;
  return partCode_;
}

// The body moves by the difference between two volume picks, the pointer now and at the last
// position, and stays put if either pick fails. The host message goes out for every body step,
// even one without movement.
int LabelArrow::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || points_.count < 2) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  if (point == context.pressPoint) return 0;
  if (partCode_ == 3) {
    Point3 now, before;
    if (window->PickVolumePoint(now, point) && window->PickVolumePoint(before, context.lastPoint)) {
      for (int i = 0; i < 2; ++i) {
        points_[i].x += now.x - before.x;
        points_[i].y += now.y - before.y;
        points_[i].z += now.z - before.z;
      }
    }
    SendToHost(WM_LABEL_RELEASE, static_cast<std::uintptr_t>(window->GetId()), 1);
  } else if (partCode_ == 1 && window->GetType() != 2) {
    if (partIndex_ == 0) MovePoint(window, point, 0);
    if (partIndex_ == 7) MovePoint(window, point, 1);
  } else if (partCode_ == 2) {
    text_.DragTo(window, CanvasHeight(), point);
  }
  return partCode_;
}

// Builds the arrow along the x axis with its tip at the origin, rotates it towards the tail and
// shifts it to the tip's pixel. The rebuilt outline also serves the next hit test.
int LabelArrow::DrawGdi(WindowInterface* window, platform::DrawDC& dc) {
  textDrawn_ = false;
  if (window == nullptr || points_.count == 0) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  float tx, ty, ex, ey;
  ContextToPixel(context, points_[0], tx, ty);
  if (points_.count >= 2) {
    ContextToPixel(context, points_[1], ex, ey);
  } else if (context.serialNumber == createWndId_ || window->GetId() == createWndId_) {
    // With only the tip placed, the tail follows the pointer in the creating window; elsewhere a
    // fixed offset stands in for it.
    ex = static_cast<float>(context.lastPoint.x);
    ey = static_cast<float>(context.lastPoint.y);
  } else {
    ex = tx + 20.0f;
    ey = ty + 20.0f;
  }
  const float t = std::hypot(ex - tx, ey - ty);
  // Used when tip and tail fall on the same pixel position and give no direction: the arrow then
  // points its tail at -45 degrees.
  float a = -0.7853982f;
  float length = 32.0f;
  if (t != 0.0f) {
    a = DirectionAngle(ex - tx, ey - ty);
    // The head takes 24 pixels, so the minimum of 32 leaves at least 8 for the shaft. Points 10
    // pixels apart are still drawn as an arrow of 32.
    length = std::fmax(t, 32.0f);
  }
  // Entries 0 to 6 form the closed polygon. Entry 7 is the centre of the tail end, used only as a
  // handle and as the leader's target.
  const float model[8][2] = {{0, 0},         {24, -12},  {24, -4.8f}, {length, -4.8f},
                             {length, 4.8f}, {24, 4.8f}, {24, 12},    {length, 0}};
  float rotation[16];
  BuildRotation4x4(rotation, a, 0.0f, 0.0f, 1.0f);
  outlinePoints_.Clear();
  outlinePixels_.Clear();
  for (const auto& m : model) {
    const float in[3] = {m[0], m[1], 0.0f};
    float out[3];
    TransformPoint3(out, in, rotation);
    const Point3 p{tx + out[0], ty + out[1], 0.0f};
    outlinePoints_.Append(p);
    outlinePixels_.Append({static_cast<int>(p.x + 0.5f), static_cast<int>(p.y + 0.5f)});
  }
  const platform::Point* px = outlinePixels_.data;
  const platform::Brush oldBrush =
      dc.SelectBrush(platform::Brush::Solid(partCode_ == 3 ? kYellow : kWhite));
  const platform::Pen oldPen = dc.SelectPen({platform::PenStyle::Solid, 1, 0});
  dc.Polygon(px, 7);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);

  if (text_.content != LabelEditPlaceholder || text_.placement == 1 || partCode_ == 2 ||
      partCode_ == 3) {
    platform::Point anchor{(px[3].x + px[4].x) >> 1, (px[3].y + px[4].y) >> 1};
    platform::Size extent = MeasureLabelText(dc, text_.content);
    // Text that measures as empty still gets a box of 48 by 20.
    if (extent.cx == 0 && extent.cy == 0) extent = {48, 20};
    constexpr float kPi = 3.14159265f;
    // Moves the box away from the shaft by the quadrant the tail points to. At 135 degrees an
    // anchor x of 200 and a width of 48 give 152; between 0 and 90 degrees the anchor stays.
    if (a > kPi / 2 && a <= kPi)
      anchor.x -= extent.cx;
    else if (a > kPi && a <= 3 * kPi / 2)
      anchor = {anchor.x - extent.cx, anchor.y - extent.cy};
    else if (!(a > 0.0f && a <= kPi / 2))
      anchor.y -= extent.cy;
    if (text_.placement == 1) {
      platform::Point position;
      text_.PlaceGl(window, CanvasHeight(), position);
      text_.DrawLeader(dc, px[7]);
      text_.DrawText(dc, position, partCode_);
    } else {
      anchor = text_.FitInView(dc, anchor, partCode_, LabelViewRect(context));
      // One pixel of margin on each side: anchor (100, 50) and extent 48 by 20 give 99, 49 to 149,
      // 71.
      text_.rect = {anchor.x - 1, anchor.y - 1, anchor.x + extent.cx + 1, anchor.y + extent.cy + 1};
      text_.DrawText(dc, anchor, partCode_);
    }
    textDrawn_ = true;
  }
  if (partCode_ == 1 || partCode_ == 3) {
    const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, 0});
    // oldBrush is still the caller's brush, because it was selected again after the polygon.
    dc.SelectBrush(platform::Brush::Solid(hoverPoint_ == 0 ? kYellow : kWhite));
    dc.Ellipse(px[0].x - 4, px[0].y - 4, px[0].x + 4, px[0].y + 4);
    dc.SelectBrush(platform::Brush::Solid(hoverPoint_ == 7 ? kYellow : kWhite));
    dc.Ellipse(px[7].x - 4, px[7].y - 4, px[7].x + 4, px[7].y + 4);
    dc.SelectBrush(oldBrush);
    dc.SelectPen(old);
  }
  return 1;
}

// ---- LabelCircle -------------------------------------------------------------------------------

LabelCircle::LabelCircle(LabelManager* manager) : LabelPoint(manager) { type_ = kLabelTypeCircle; }

// Works out the vertices in NDC from a radius in pixels. Scaling x by the width and y by the
// height separately keeps the circle round on a canvas that is not square.
void LabelCircle::DrawGl(WindowInterface* window) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (window == nullptr || gl == nullptr || state_ == 0 || points_.count == 0) return;
  LabelBase::ApplyGlStyle(8, 1);
  const Point3 c = ToViewNdc(window, points_[0]);
  const int w = CanvasWidth(), h = CanvasHeight();
  // DrawGlCircle's layout: 3r vertices on a circle of r pixels.
  const int n = 3 * radius_;
  GrowArray<Point3> loop;
  loop.Reserve(n);
  // With radius_ 10 and a width of 1000 there are 30 vertices, and the first lies 0.02 to the
  // right of the centre.
  for (int i = 0; i < n; ++i) {
    const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    loop.Append({c.x + std::cos(angle) * static_cast<float>(radius_) * 2.0f / static_cast<float>(w),
                 c.y + std::sin(angle) * static_cast<float>(radius_) * 2.0f / static_cast<float>(h),
                 0.0f});
  }
  gl->DrawLineLoop(loop.data, loop.count);
}

// The whole disc is a target, not just its outline.
bool LabelCircle::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || (userMask_ & kUserMaskPick) == 0 || !isShow_ || !IsVisibleIn(window) ||
      !window->HitTest(point) || points_.count == 0)
    return false;
  const Point3 c = ToViewNdc(window, points_[0]);
  const platform::Point pixel = NdcToCanvasOf(c.x, c.y);
  const int dx = pixel.x - point.x, dy = pixel.y - point.y;
  if (dx * dx + dy * dy <= radius_ * radius_) {
    hitPart_ = kHitPartPoint;
    index = 0;
    SelectCursor(window, 21, 0);
    return true;
  }
  hitPart_ = -1;
  return false;
}

}  // namespace vx::tridex
