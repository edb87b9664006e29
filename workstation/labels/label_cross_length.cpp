/*
 * Measures a long axis and a short axis at right angles to it, and frames them with a dashed
 * rectangle. The first press captures a flat working frame in frame_ and inverse_; two picked
 * points then give the long axis, and CompleteWithShortAxis derives the short one. In points_,
 * entries 0 and 1 are the long ends, 2 and 3 the short ends. Right angles are worked out in frame
 * coordinates and mapped back through inverse_. PickForEdit records the grabbed part in partCode_
 * and partIndex_, which DragStep and DrawCross read.
 */
#include "workstation/labels/label_cross_length.h"

#include <cmath>
#include <cstdio>

#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/geometry_utils.h"

namespace vx::tridex {

namespace {

Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 Scale(const Point3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The foot of p on the line through origin along the unit u, measured from origin.
float Foot(const Point3& p, const Point3& origin, const Point3& u) {
  // Signed, since u has length 1; a zero u gives 0.
  return Dot(Sub(p, origin), u);
}

Point3 Unit(const Point3& v) {
  const float length = std::sqrt(Dot(v, v));
  // A zero vector stays zero instead of dividing by zero, so a drag along a collapsed axis slides
  // by nothing.
  return length > 0.0f ? Scale(v, 1.0f / length) : Point3{0.0f, 0.0f, 0.0f};
}

// Rotation by angle about the z axis through c.
void RotationAbout(float* out, const Point3& c, float angle) {
  // Moves c to the origin, rotates, and moves back, so c itself stays where it is.
  float t[16], r[16], back[16], a[16];
  SetIdentity4x4(t);
  t[12] = c.x;
  t[13] = c.y;
  t[14] = c.z;
  BuildRotation4x4(r, angle, 0.0f, 0.0f, 1.0f);
  SetIdentity4x4(back);
  back[12] = -c.x;
  back[13] = -c.y;
  back[14] = -c.z;
  MultiplyMatrix4x4(a, t, r);
  MultiplyMatrix4x4(out, a, back);
}

}  // namespace

LabelCrossLength::LabelCrossLength(LabelManager* manager) : LabelBase(manager) {
  type_ = kLabelTypeCrossLength;
}

void LabelCrossLength::CaptureFrame(const WindowInterface* window) {
  // The identity remains when there is no window and the points are not in canvas coordinates.
  SetIdentity4x4(frame_);
  if (coordMode_ == 1) {
    // Canvas NDC points: scaled to pixels, so that square on the frame is square on the screen.
    frame_[0] = static_cast<float>(CanvasWidth());
    // On an 800 by 400 canvas an offset of (0.1, 0.2) becomes (80, 80): both axes get one scale,
    // without which a quarter turn would look skewed.
    frame_[5] = static_cast<float>(CanvasHeight());
  } else if (window != nullptr) {
    // The view matrix stays standard while the slice lines turn the plane; the model matrix
    // carries the turn. Its rows, normalised, are the plane's axes and its normal.
    const float* m = window->GetModelMatrix();
    // Each row is normalised by itself, which removes zoom even where x and y are scaled
    // differently. No translation is copied, so the frame only rotates and keeps lengths.
    for (int row = 0; row < 3; ++row) {
      float axis[3] = {m[row], m[4 + row], m[8 + row]};
      NormalizeVector3KeepZero(axis);
      for (int column = 0; column < 3; ++column) frame_[4 * column + row] = axis[column];
    }
  }
  InvertMatrix4x4(inverse_, frame_);
}

// Turns the long axis a quarter about its midpoint, so the short axis starts equally long and
// centred. In the frame, (0, 0) and (10, 0) have the midpoint (5, 0) and give ends at (5, -5) and
// (5, 5).
void LabelCrossLength::ShortAxis(const Point3& a, const Point3& b, Point3& c, Point3& d) const {
  const Point3 fa = ApplyMatrix(frame_, a);
  const Point3 fb = ApplyMatrix(frame_, b);
  const Point3 m = Scale(Add(fa, fb), 0.5f);
  float r[16], back[16];
  RotationAbout(r, m, 1.5707964f);
  // Combines the turn and the way back out of the frame, so it must be applied to frame points.
  MultiplyMatrix4x4(back, inverse_, r);
  c = ApplyMatrix(back, fa);
  d = ApplyMatrix(back, fb);
}

bool LabelCrossLength::PointerPick(WindowInterface* window, platform::Point point, Point3& out) {
  return MapPoint(out, point, window);
}

// Needs exactly two points, which callers check; the appended ones must land at 2 and 3, where
// picking, dragging and drawing expect them.
void LabelCrossLength::CompleteWithShortAxis() {
  Point3 c, d;
  ShortAxis(points_[0], points_[1], c, d);
  points_.Append(c);
  points_.Append(d);
  Finish();
}

int LabelCrossLength::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                    platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 0) {
    LabelBase::BindToWindow(window, flags, point);
    SetCreateWindow(window->GetId());
    SetShowProperty(0x7fff);
    CaptureFrame(window);
    // Starts the preview at the pressed point; DrawGl shows nothing until the pointer has moved
    // away from it.
    PointerPick(window, point, pointerPoint_);
    // Execution runs on into the next block, so this same press also stores the first point.
    state_ = 1;
  }
  if (state_ == 1) {
    if (points_.count < 2) {
      Point3 picked;
      if (MapPoint(picked, point, window)) points_.Append(picked);
    }
    // Also when the first pick failed and this press brings the second point: without its short
    // axis the label would be neither drawn nor pickable, and only "delete all" would clear it.
    if (points_.count == 2) CompleteWithShortAxis();
    return 1;
  }
  if (state_ == 2) {
    int index = -1;
    // The label is selected only when the press hits a part, but the press counts as handled
    // either way.
    if (PickForEdit(window, point, index) && manager_ != nullptr) manager_->SelectLabel(this);
    return 1;
  }
  return 0;
}

int LabelCrossLength::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1) {
    // Lets press, drag and release draw the axis in one gesture: the press stored point 0 and the
    // release stores point 1.
    if (points_.count < 2) {
      Point3 picked;
      if (MapPoint(picked, point, window)) points_.Append(picked);
    }
    if (points_.count == 2) CompleteWithShortAxis();
    return 1;
  }
  if (state_ == 2) {
    int index = -1;
    PickForEdit(window, point, index);
  }
  return 0;
}

int LabelCrossLength::OnMouseMove(WindowInterface* window, std::uint32_t flags,
                                  platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1) {
    // Only the creating view moves the preview end, though moves in other views are also reported
    // as handled.
    if (window->GetId() == createWndId_) PointerPick(window, point, pointerPoint_);
    return 1;
  }
  // Bit 0 is the left button. The part is not picked again here, so it stays grabbed when the
  // pointer runs ahead of it.
  if (state_ == 2 && (flags & 1u) != 0) return DragStep(window, point);
  return 0;
}

platform::Point LabelCrossLength::CanvasOf(const WindowInterface* window, const Point3& p) const {
  const Point3 ndc = coordMode_ == 1 ? p : ApplyMatrix(window->GetModelMatrix(), p);
  float x, y;
  NdcToPixelF(ndc.x, ndc.y, CanvasWidth(), CanvasHeight(), x, y);
  return RoundToPixel(x, y);
}

// Ends are tested before lines because they lie on them. Part code 1 is an end, with its point
// number as index; code 6 is a whole axis, 0 for the long and 1 for the short. A miss clears both
// and gives index -1.
bool LabelCrossLength::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || window->GetId() != createWndId_ || window->GetType() != 1 ||
      points_.count != 4)
    return false;
  partCode_ = 0;
  partIndex_ = -1;
  platform::Point canvas[4];
  for (int i = 0; i < 4; ++i) canvas[i] = CanvasOf(window, points_[i]);
  for (int i = 0; i < 4; ++i) {
    const int dx = canvas[i].x - point.x, dy = canvas[i].y - point.y;
    // 16 squared pixels is a radius of 4; the first end within it wins.
    if (dx * dx + dy * dy <= 16) {
      partCode_ = 1;
      partIndex_ = i;
      break;
    }
  }
  if (partCode_ == 0) {
    if (SquaredDistancePointToSegment(canvas[0], canvas[1], point) <= 16.0f) {
      partCode_ = 6;
      partIndex_ = 0;
    } else if (SquaredDistancePointToSegment(canvas[2], canvas[3], point) <= 16.0f) {
      partCode_ = 6;
      partIndex_ = 1;
    }
  }
  index = partIndex_;
  return partCode_ != 0;
}

int LabelCrossLength::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || points_.count != 4 || partCode_ == 0) return 0;
  Point3 pointer;
  if (!PointerPick(window, point, pointer)) return 0;
  const Point3 p = ApplyMatrix(frame_, pointer);
  Point3 f[4];
  for (int i = 0; i < 4; ++i) f[i] = ApplyMatrix(frame_, points_[i]);
  if (partCode_ == 1 && (partIndex_ == 0 || partIndex_ == 1)) {
    const int moved = partIndex_, fixed = 1 - partIndex_;
    const Point3 from = Sub(f[moved], f[fixed]);
    const Point3 to = Sub(p, f[fixed]);
    // The angle by which the long axis swings about its fixed end. The short axis turns with it
    // and keeps its length and right angle: with the fixed end at (0, 0), dragging (10, 0) to (0,
    // 20) takes a short end from (5, 5) to (-5, 5).
    const float angle = std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
    float r[16];
    RotationAbout(r, f[fixed], angle);
    f[2] = ApplyMatrix(r, f[2]);
    f[3] = ApplyMatrix(r, f[3]);
    f[moved] = p;
  } else if (partCode_ == 1 && (partIndex_ == 2 || partIndex_ == 3)) {
    Point3 u = Unit(Sub(f[0], f[1]));
    // Depth is dropped and the length restored, so the slide is measured within the plane.
    u.z = 0.0f;
    u = Unit(u);
    // 5 minus the index swaps 2 and 3.
    const int moved = partIndex_, other = 5 - partIndex_;
    // The other short end follows only the movement along the long axis, which keeps the right
    // angle. Moving (5, 5) to (7, 9) across a horizontal long axis takes (5, -5) to (7, -5).
    const float slide = Foot(p, f[0], u) - Foot(f[moved], f[0], u);
    f[other] = Add(f[other], Scale(u, slide));
    f[moved] = p;
  } else if (partCode_ == 6 && partIndex_ == 0) {
    // The long axis shifts only along the short one; pointer movement along its own direction has
    // no effect, and its length stays.
    Point3 u = Unit(Sub(f[2], f[3]));
    const float slide = Foot(p, f[0], u) - Foot(f[0], f[0], u);
    f[0] = Add(f[0], Scale(u, slide));
    f[1] = Add(f[1], Scale(u, slide));
  } else if (partCode_ == 6 && partIndex_ == 1) {
    // The counterpart: the short axis slides along the long one with both ends moving equally.
    Point3 u = Unit(Sub(f[0], f[1]));
    const float slide = Foot(p, f[0], u) - Foot(f[2], f[0], u);
    f[2] = Add(f[2], Scale(u, slide));
    f[3] = Add(f[3], Scale(u, slide));
  } else {
    return 0;
  }
  // All four go back through inverse_, because a drag of one end can also move others.
  for (int i = 0; i < 4; ++i) points_[i] = ApplyMatrix(inverse_, f[i]);
  return partCode_;
}

bool LabelCrossLength::IsVisibleIn(const WindowInterface* window) const {
  if (window == nullptr) return false;
  const int type = window->GetType();
  if (type == 2 || type == 16) return true;
  return type == 1 && window->GetId() == createWndId_;
}

void LabelCrossLength::DrawCross(WindowInterface* window, const Point3* p) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  auto ndc = [&](const Point3& v) {
    Point3 n = coordMode_ == 1 ? v : ApplyMatrix(window->GetModelMatrix(), v);
    // Flattened to one depth, so the slice depth does not affect the overlay.
    n.z = 0.0f;
    return n;
  };
  Point3 q[4];
  for (int i = 0; i < 4; ++i) q[i] = ndc(p[i]);
  gl->SetLineWidth(lineStyle_.normalSize);
  gl->SetColor(lineStyle_.normalColor[0], lineStyle_.normalColor[1], lineStyle_.normalColor[2]);
  // Points are taken in pairs: 0 to 1 is the long axis, 2 to 3 the short.
  gl->DrawLines(q, 4);
  gl->SetPointSize(4.0f);
  for (int i = 0; i < 4; ++i) {
    const bool hover = partCode_ == 1 && partIndex_ == i;
    const float* colour = hover ? pointStyle_.hoverColor : pointStyle_.normalColor;
    gl->SetColor(colour[0], colour[1], colour[2]);
    gl->DrawPoints(&q[i], 1);
  }
  // The rectangle: the short ends' offsets across the long axis, laid at both long ends.
  Point3 f[4];
  for (int i = 0; i < 4; ++i) f[i] = ApplyMatrix(frame_, p[i]);
  PointF foot;
  // One foot serves both short ends because the short axis is perpendicular. For a long axis from
  // (0, 0) to (10, 0) and short ends (5, 5) and (5, -5), the foot is (5, 0) and the corners are
  // (0, 5), (0, -5), (10, -5) and (10, 5).
  ProjectPointOnLine2D(foot, {f[2].x, f[2].y}, {f[0].x, f[0].y}, {f[1].x, f[1].y});
  const Point3 fc{f[2].x - foot.x, f[2].y - foot.y, 0.0f};
  const Point3 fd{f[3].x - foot.x, f[3].y - foot.y, 0.0f};
  const Point3 corners[4] = {Add(f[0], fc), Add(f[0], fd), Add(f[1], fd), Add(f[1], fc)};
  Point3 loop[4];
  for (int i = 0; i < 4; ++i) loop[i] = ndc(ApplyMatrix(inverse_, corners[i]));
  gl->SetColor(lineStyle_.normalColor[0], lineStyle_.normalColor[1], lineStyle_.normalColor[2]);
  const int w = CanvasWidth(), h = CanvasHeight();
  for (int i = 0; i < 4; ++i) DrawStippledLine(*gl, loop[i], loop[(i + 1) % 4], 0x5555, w, h);
  const float ll = Distance3(p[0], p[1]);
  const float ls = Distance3(p[2], p[3]);
  char text[128];
  std::snprintf(text, sizeof(text), "LL: %0.1f mm,LS: %0.1f mm,Avg: %0.1f mm", ll, ls,
                (ll + ls) * 0.5f);
  lastText_ = text;
  gl->DrawText(loop[0].x, loop[0].y, textStyle_, lastText_);
}

void LabelCrossLength::DrawGl(WindowInterface* window) {
  // Cleared before any early return, so a draw that shows nothing leaves no old text behind.
  lastText_.clear();
  if (window == nullptr || !IsVisibleIn(window)) return;
  if (state_ == 1 && points_.count == 1) {
    // Below this length the axis has no usable direction for the short axis and the rectangle.
    if (Distance3(pointerPoint_, points_[0]) < 1e-4f) return;
    Point3 p[4] = {points_[0], pointerPoint_, {}, {}};
    // The preview uses the same construction as the finished label, so completing it does not
    // change its shape.
    ShortAxis(p[0], p[1], p[2], p[3]);
    DrawCross(window, p);
    return;
  }
  if (state_ != 2 || points_.count != 4) return;
  if (Distance3(points_[0], points_[1]) < 1e-4f || Distance3(points_[2], points_[3]) < 1e-4f)
    return;
  DrawCross(window, points_.data);
}

}  // namespace vx::tridex
