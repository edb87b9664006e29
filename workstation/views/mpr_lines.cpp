// The cross-hair of the slice views: the mark of the CrossPoint, the slice lines of the other
// two standard planes, their hit rules, the hover analysis and the line drags.
#include <GL/glew.h>

#include <cmath>
#include <cstring>

#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/render/geometry_utils.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

// Computes, draws and hit-tests the cross-hair of a slice view and carries out its drags. Drawing
// comes first: DrawCrossHair stores the cross pixel and the line end points, and the hover and
// drag code works on those stored values. OnHover decides what lies under the pointer and leaves
// it in hoverOperation_ and hoverLine_, from which the next left press takes its operation.
// DragSliceLine then either turns the other views' frames about this view's axis or moves the
// shared cross point.
constexpr float kTwoPi = 6.2831853f;

// Kind 1 is red, kind 3 blue, and every other kind green.
void LineColour(int kind, float* rgb) {
  rgb[0] = kind == 1 ? 1.0f : 0.0f;
  rgb[1] = (kind == 1 || kind == 3) ? 0.0f : 1.0f;
  rgb[2] = kind == 3 ? 1.0f : 0.0f;
}

}  // namespace

void WindowMpr::ComputeSliceLines() {
  linePointCount_ = 0;
  float c[3];
  CrossPointNdc(c);
  // Normalized coordinates span 2 over the canvas width, so 12 / width is 6 pixels. That is the
  // gap between the cross point and the inner ends for a horizontal direction of length 1.
  const float s = 12.0f / float(CanvasWidth());
  float quad[12];
  EmitFrameVertices(quad);
  Point3 corners[4];
  for (int i = 0; i < 4; ++i) corners[i] = {quad[3 * i], quad[3 * i + 1], quad[3 * i + 2]};
  for (int k = 0; k < 2; ++k) {
    // Columns 0 and 1 of lineMatrix_ are the directions of the two lines.
    const float* dir = lineMatrix_ + 4 * k;
    for (int side = 0; side < 2; ++side) {
      const float sign = side == 0 ? -1.0f : 1.0f;
      const PointF inner{c[0] + sign * s * dir[0], c[1] + sign * s * dir[1]};
      PointF outer{c[0] + sign * 6.0f * s * dir[0], c[1] + sign * 6.0f * s * dir[1]};
      ClipRayToQuad(inner, outer, corners);
      linePoints_[linePointCount_++] = {inner.x, inner.y, 0.0f};
      linePoints_[linePointCount_++] = {outer.x, outer.y, 0.0f};
    }
  }
}

void WindowMpr::CrossPointNdc(float* c) const {
  const Point3 cp = CrossPoint();
  const float p[3] = {cp.x, cp.y, cp.z};
  TransformPoint3(c, p, modelViewMatrix_);
}

platform::Point WindowMpr::CrossPixelNow() const {
  const float w = float(CanvasWidth()), h = float(CanvasHeight());
  float c[3];
  CrossPointNdc(c);
  // Rounds to a pixel and flips the row to count from the top: in an 800 x 600 canvas, a cross
  // point at (0, 0) gives (400, 299).
  return {int((c[0] + 1.0f) * w * 0.5f + 0.5f), int(h) - int((c[1] + 1.0f) * h * 0.5f + 0.5f) - 1};
}

void WindowMpr::DrawCrossHair() {
  if (frameVisible_ != 1) return;
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  const float w = float(CanvasWidth()), h = float(CanvasHeight());
  float c[3];
  CrossPointNdc(c);
  // OnHover tests against this stored pixel, so it matches the cross as last drawn.
  crossPixel_ = CrossPixelNow();
  const bool mark = orientationKind_ == 4 || crossMode_ == 2 || crossMode_ == 0;
  const bool lines = !mark && crossMode_ == 1;
  // Dropping the old points keeps the hit test from finding lines that are no longer shown.
  if (!lines) linePointCount_ = 0;
  if (!mark && !lines) return;
  // Runs before the test for gl, so the lines can be hit even when there is nothing to draw with.
  if (lines) ComputeSliceLines();
  if (!gl) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  gl->SetLineWidth(1.0f);
  if (mark) {
    // Separate scales for x and y keep the mark square in pixels: four diagonal strokes from 3 to
    // 9 pixels off the centre on each axis, leaving the centre open.
    const float s = 12.0f / w, u = 12.0f / h;
    const float cx = c[0], cy = c[1];
    const Point3 strokes[8] = {
        {cx - 1.5f * s, cy - 1.5f * u, 0}, {cx - 0.5f * s, cy - 0.5f * u, 0},
        {cx - 1.5f * s, cy + 1.5f * u, 0}, {cx - 0.5f * s, cy + 0.5f * u, 0},
        {cx + 1.5f * s, cy + 1.5f * u, 0}, {cx + 0.5f * s, cy + 0.5f * u, 0},
        {cx + 1.5f * s, cy - 1.5f * u, 0}, {cx + 0.5f * s, cy - 0.5f * u, 0}};
    gl->SetColor(0.0f, 1.0f, 0.0f);
    gl->DrawLines(strokes, 8);
  } else {
    for (int k = 0; k < 2; ++k) {
      float rgb[3];
      LineColour(lineKind_[k], rgb);
      gl->SetColor(rgb[0], rgb[1], rgb[2]);
      gl->DrawLines(linePoints_ + 4 * k, 4);
    }
    // lineDragKind_ is set by a press on a line and cleared by the next hover, so mere hovering
    // does not turn a segment yellow.
    if (lineDragKind_ != 0 && hoverLine_ >= 0 && hoverLine_ < 4) {
      gl->SetColor(1.0f, 1.0f, 0.0f);
      gl->SetLineWidth(leftDown_ ? 2.0f : 1.0f);
      gl->DrawLines(linePoints_ + 2 * hoverLine_, 2);
      gl->SetLineWidth(1.0f);
    }
    Point3 handles[5];
    for (int i = 0; i < 4; ++i) {
      const Point3& a = linePoints_[2 * i];
      const Point3& b = linePoints_[2 * i + 1];
      // The middle of a segment is where IsRotatePart changes from moving to turning, so these
      // points show the border between the two.
      handles[i] = {0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.0f};
    }
    handles[4] = {c[0], c[1], 0.0f};
    gl->SetColor(0.0f, 1.0f, 1.0f);
    gl->SetPointSize(3.0f);
    gl->DrawPoints(handles, 5);
  }
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_BLEND);
}

// Returns the first segment within 2 pixels (squared distance 4) of the pointer, or -1. Tool 4
// switches the lines off.
int WindowMpr::HitTestSliceLines(platform::Point point) const {
  if (frameVisible_ == 0 || tool_ == 4) return -1;
  for (int i = 0; i < linePointCount_ / 2; ++i) {
    platform::Point a, b;
    const float pa[3] = {linePoints_[2 * i].x, linePoints_[2 * i].y, 0.0f};
    const float pb[3] = {linePoints_[2 * i + 1].x, linePoints_[2 * i + 1].y, 0.0f};
    NormalizedToPixel(a, pa);
    NormalizedToPixel(b, pb);
    if (SquaredDistancePointToSegment(a, b, point) <= 4.0f) return i;
  }
  return -1;
}

// Gives 1 for the outer half of a segment. With the inner end at (400, 300) and the outer at (500,
// 300), x = 460 is 60 of 100 pixels out and turns, while x = 430 moves. Both axes must reach their
// half, and an unknown segment counts as turning.
int WindowMpr::IsRotatePart(int segment, platform::Point point) const {
  if (segment < 0 || segment >= linePointCount_ / 2) return 1;
  platform::Point p0, p1;
  const float a[3] = {linePoints_[2 * segment].x, linePoints_[2 * segment].y, 0.0f};
  const float b[3] = {linePoints_[2 * segment + 1].x, linePoints_[2 * segment + 1].y, 0.0f};
  NormalizedToPixel(p0, a);
  NormalizedToPixel(p1, b);
  const float dx = std::fabs(float(point.x - p0.x)), dy = std::fabs(float(point.y - p0.y));
  if (dx < 0.5f * std::fabs(float(p1.x - p0.x)) || dy < 0.5f * std::fabs(float(p1.y - p0.y)))
    return 0;
  return 1;
}

// The order of the tests is the order of priority: a label or model in progress, the cross point,
// the slider, the slice lines, tools 16 and 18, models, then finished labels. The first match sets
// hoverOperation_ if it has one and returns. If nothing matches, the code stays 0 and a press uses
// the tool.
int WindowMpr::OnHover(std::uint32_t flags, platform::Point point) {
  lineDragKind_ = 0;
  hoverOperation_ = 0;
  ViewHost* host = Host();
  LabelManager* labels = host ? host->GetLabelManager() : nullptr;
  if (labels) {
    if (LabelInterface* label = labels->CurrentLabel(); label && !label->SuppressesMouseMove()) {
      // A nerve path being drawn takes the pointer only while the nerve tools are switched on.
      if (label->GetType() == kLabelTypeCprToolForNerve && NerveToolActive != 1) return 0;
      SelectCursor(20, 0);
      labels->OnMouseMove(this, flags, point);
      hoverOperation_ = 5;
      return 1;
    }
  }
  ModelManager* models = ModelInputOf(host);
  if (models) {
    // A model waiting to be placed follows every move, so nothing further down may take the
    // pointer.
    if (ModelShowBase* placing = models->ShowBeingPlaced()) {
      SelectCursor(20, 0);
      placing->OnMouseMove(this, flags, point);
      hoverOperation_ = 19;
      return 1;
    }
  }
  // Keeping the old value lets the returns below report a change both when a line is entered and
  // when it is left.
  const int previous = hoverLine_;
  hoverLine_ = -1;
  if (frameVisible_ && std::abs(point.x - crossPixel_.x) <= 6 &&
      std::abs(point.y - crossPixel_.y) <= 6) {
    hoverOperation_ = 7;
    SelectCursor(9, 0);
    return 1;
  }
  const int canvasW = CanvasWidth(), canvasH = CanvasHeight();
  // The slider strip is the last 20 pixels before the view's right edge: with a canvas 1000 wide
  // and x_ and w_ both 0.5, columns 980 to 1000.
  const int right = int(float(canvasW) * w_ + 0.5f) + int(float(canvasW) * x_ + 0.5f);
  const int row = canvasH - point.y - 1;
  const int bottom = int(float(canvasH) * y_), top = bottom + int(float(canvasH) * h_);
  const int inStrip =
      (point.x >= right - 20 && point.x <= right && row >= bottom && row < top) ? 1 : 0;
  // Entering or leaving the strip returns at once; the handle itself is tested on the next move.
  if (inStrip != sliderHover_) {
    sliderHover_ = inStrip;
    return 1;
  }
  if (MprSliderEnabled && sliderHover_ && std::abs(point.x - sliderHandle_.x) <= 10 &&
      std::abs(point.y - sliderHandle_.y) <= 15) {
    hoverOperation_ = 15;
    SelectCursor(15, 0);
    return 1;
  }
  hoverLine_ = HitTestSliceLines(point);
  if (hoverLine_ != -1 && crossMode_ == 1) {
    hoverOperation_ = 8;
    SelectCursor(IsRotatePart(hoverLine_, point) == 1 ? 11 : 10, 0);
    return hoverLine_ != previous ? 1 : 0;
  }
  if (tool_ == 16) {
    SelectCursor(29, 0);
    return 1;
  }
  if (tool_ == 18) {
    SelectCursor(37, 0);
    return 1;
  }
  if (models && models->HitTest(this, flags, point)) {
    hoverOperation_ = 19;
    return 1;
  }
  if (labels) {
    if (labels->HitTestLabels(this, flags, point)) {
      hoverOperation_ = 5;
      return 1;
    }
    LabelPickContext context;
    FillPickContext(context);
    const int part = labels->HitTestParts(context, point);
    // While there are labels this is true on each move, not only when the part under the pointer
    // differs.
    const bool changed =
        part != lastLabelPart_ || hoverLine_ != previous || labels->LabelCount() > 0;
    lastLabelPart_ = part;
    switch (part) {
      case 0:
        if (models && models->hoveredId != -1) {
          hoverOperation_ = 19;
          return 1;
        }
        SetOperationCursor(tool_, 0);
        return changed ? 1 : 0;
      case 1: SelectCursor(35, 0); break;
      case 2: SelectCursor(36, 0); break;
      default: SelectCursor(34, 0); break;
    }
    hoverOperation_ = 5;
    return 1;
  }
  SetOperationCursor(tool_, 0);
  return hoverLine_ != previous ? 1 : 0;
}

void WindowMpr::DragSliceLine(platform::Point point) {
  if (lineDragKind_ == 2) {
    // Turns by the step since the previous event, whereas the release in OnLButtonUp reports the
    // sum from the press point.
    if (point != pressPoint_) RotateSliceAboutX(SweptAngle(lastPoint_, point));
    SelectCursor(11, 1);
  } else if (lineDragKind_ == 1) {
    MoveCrossPointAlongLine(point);
    SelectCursor(10, 1);
  }
  Invalidate();
}

// The result lies in [0, 2 pi), so a small turn the other way comes out large: directions 0.1 and
// 0.3 give -0.2, returned as about 6.083. As a rotation the two are the same.
float WindowMpr::SweptAngle(platform::Point from, platform::Point to) const {
  float c[3];
  CrossPointNdc(c);
  platform::Point centre;
  NormalizedToPixel(centre, c);
  const float a = VectorAngleHalfPixel(centre, from);
  const float b = VectorAngleHalfPixel(centre, to);
  float r = a - b;
  if (r < 0.0f) r += kTwoPi;
  return r;
}

void WindowMpr::MoveCrossPointAlongLine(platform::Point point) {
  // Maps the grabbed segment to the first point of a segment on the other line. The cross point
  // slides along that other line, so the grabbed line shifts while the other keeps its place.
  static constexpr int kReference[4] = {4, 6, 0, 2};
  // Needs all four segments, which exist only after ComputeSliceLines has run for the current
  // display.
  if (hoverLine_ < 0 || hoverLine_ > 3 || linePointCount_ < 8) return;
  const int first = kReference[hoverLine_];
  const float a[3] = {linePoints_[first].x, linePoints_[first].y, 0.0f};
  const float b[3] = {linePoints_[first + 1].x, linePoints_[first + 1].y, 0.0f};
  float pa[2], pb[2];
  NormalizedToPixelF(pa, a);
  NormalizedToPixelF(pb, b);
  PointF foot;
  ProjectPointOnLine2D(foot, {float(point.x), float(point.y)}, {pa[0], pa[1]}, {pb[0], pb[1]});
  const float pixel[2] = {foot.x, foot.y};
  Point3 p;
  if (PixelToVolumePoint(pixel, p)) SetCrossPoint(p);
}

void WindowMpr::RotateSliceLines(float angle) {
  float c[3];
  CrossPointNdc(c);
  const float aspect = float(CanvasWidth()) / float(CanvasHeight());
  float m[16], step[16], r[16];
  std::memcpy(m, lineMatrix_, sizeof m);
  // Multiplies from the left, so the steps take effect in the order in which they are written.
  auto pre = [&](const float* left) {
    MultiplyMatrix4x4(r, left, m);
    std::memcpy(m, r, sizeof r);
  };
  SetIdentity4x4(step);
  step[12] = -c[0], step[13] = -c[1];
  pre(step);
  SetIdentity4x4(step);
  // Normalized units differ in length between x and y, so the rotation is done with y scaled to
  // match x and then scaled back. With a canvas of 2000 x 1000, a quarter turn takes (1, 0) to (0,
  // 2) or (0, -2), which is 1000 pixels long before and after.
  step[5] = 1.0f / aspect;
  pre(step);
  BuildRotation4x4(step, angle, 0.0f, 0.0f, 1.0f);
  pre(step);
  SetIdentity4x4(step);
  step[5] = aspect;
  pre(step);
  SetIdentity4x4(step);
  step[12] = c[0], step[13] = c[1];
  pre(step);
  std::memcpy(lineMatrix_, m, sizeof m);
}

void WindowMpr::RotateSliceAboutX(float angle) {
  RefreshMatrices();
  float n[3];
  ViewAxis(n);
  NormalizeVector3KeepZero(n);
  if (!manager_) return;
  manager_->RotateOtherFrames(n, -angle, this);
  // The lines drawn here show the other planes, so they must turn by the same angle as those
  // frames or they would no longer match.
  manager_->RotateSliceLinesAll(-angle, this);
}

// Turns the other frames by +angle, opposite to RotateSliceAboutX, and leaves the slice lines
// untouched.
void WindowMpr::RotateSliceAboutY(float angle) {
  RefreshMatrices();
  float n[3];
  ViewAxis(n);
  NormalizeVector3KeepZero(n);
  if (manager_) manager_->RotateOtherFrames(n, angle, this);
}

}  // namespace vx::tridex
