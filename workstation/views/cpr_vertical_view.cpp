// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/cpr_vertical_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/render/view_styles.h"
#include "workstation/views/view_display.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

// The three settings are shared by all cross-section views. The width is read only while a fit is
// pending in ApplyObjectMatrix, so a new width shows after the next SetCprOffset or RequestFit;
// the tilt is read at each frame update.
float CprCrossSectionWidth = 25.0f;
float CprCrossSectionTilt = 0.0f;
bool CprTiltSignFlip = false;

namespace {

// A negative id means unbound. The label is looked up by id on each call and no pointer to it is
// kept, so callers must handle null at any time.
LabelInterface* FindTool(ViewHost* host, int id) {
  LabelManager* labels = host ? host->GetLabelManager() : nullptr;
  return labels && id >= 0 ? labels->FindLabel(id) : nullptr;
}

}  // namespace

WindowCprVertical::WindowCprVertical(WindowManager* manager) : WindowMpr(manager) { type_ = 1024; }

void WindowCprVertical::SetCprToolId(int id) {
  cprToolId_ = id;
  if (LabelInterface* tool = FindTool(Host(), id)) tool->SetCrossSectionWindow(GetId());
}

// Clearing zoomFitted_ schedules a new fit for the next ApplyObjectMatrix. AddCprOffset leaves it
// alone, so wheel steps along the curve keep the user's zoom.
void WindowCprVertical::SetCprOffset(float position) {
  curvePosition_ = position;
  positionSet_ = 1;
  zoomFitted_ = 0;
}

int WindowCprVertical::IsCprVerticalReady() const {
  return positionSet_ && FindTool(Host(), cprToolId_) != nullptr ? 1 : 0;
}

// frame_ is written only at the end, after every check has passed, so each early return leaves the
// previous plane whole.
bool WindowCprVertical::UpdateFrameFromCurve() {
  if (!positionSet_) return false;
  LabelInterface* tool = FindTool(Host(), cprToolId_);
  Point3 p, t;
  if (!tool || !tool->GetCurveFrame(curvePosition_, p, t)) return false;
  float f[3] = {t.x, t.y, t.z};
  if (NormalizeVector3KeepZero(f) == 0.0f) return false;
  const float a = CprTiltSignFlip ? -CprCrossSectionTilt : CprCrossSectionTilt;
  float r[16];
  // The axis (ty, -tx, 0) is tangent x z: for the tangent (1, 0, 0) it is (0, -1, 0), level and
  // across the path. With a tilt of 0 the forward axis is the tangent itself and up starts as +z.
  BuildRotation4x4(r, a, f[1], -f[0], 0.0f);  // identity for a zero axis
  float forward[3] = {r[0] * f[0] + r[4] * f[1] + r[8] * f[2],
                      r[1] * f[0] + r[5] * f[1] + r[9] * f[2],
                      r[2] * f[0] + r[6] * f[1] + r[10] * f[2]};
  NormalizeVector3KeepZero(forward);
  float up[3] = {r[8], r[9], r[10]};  // R (0, 0, 1)
  // Up made perpendicular to the view axis; along the axis (a tangent along z) it vanishes and
  // the frame would be singular, so -y (anterior at the top, as in a transverse view) is taken.
  const float along = up[0] * forward[0] + up[1] * forward[1] + up[2] * forward[2];
  // For the tangent (0.6, 0, 0.8) without tilt, along is 0.8 and up becomes (-0.48, 0, 0.36),
  // which normalises to (-0.8, 0, 0.6).
  for (int i = 0; i < 3; ++i) up[i] -= along * forward[i];
  if (NormalizeVector3KeepZero(up) < 1e-3f) {
    const float y[3] = {0.0f, -1.0f, 0.0f};
    const float d = y[1] * forward[1];
    for (int i = 0; i < 3; ++i) up[i] = y[i] - d * forward[i];
    NormalizeVector3KeepZero(up);
  }
  std::memcpy(frame_.forward, forward, sizeof forward);
  std::memcpy(frame_.up, up, sizeof up);
  frame_.centre[0] = p.x, frame_.centre[1] = p.y, frame_.centre[2] = p.z;
  return true;
}

void WindowCprVertical::ApplyObjectMatrix(const float* frameMatrix) {
  WindowBase::ApplyObjectMatrix(frameMatrix);
  // Both -1 (no fit asked for yet) and 1 (fitted) skip the fit; only 0 requests one.
  if (zoomFitted_ != 0) return;
  // The pixel spacing of the matrix this build makes (canvas x frame).
  float mv[16], inverse[16];
  MultiplyMatrix4x4(mv, canvasMatrix_, frameMatrix);
  InvertMatrix4x4(inverse, mv);
  const float left[3] = {-1.0f, 0.0f, 0.0f}, right[3] = {1.0f, 0.0f, 0.0f};
  float a[3], b[3];
  TransformPoint3(a, left, inverse);
  TransformPoint3(b, right, inverse);
  // NDC -1 to 1 spans the whole canvas, so 256 mm between the two points on a canvas 512 pixels
  // wide gives 0.5 mm per pixel.
  const float spacing = std::sqrt(SquaredDistance3(a, b)) / float(CanvasWidth());
  // A singular matrix gives no usable spacing. zoomFitted_ stays 0 here, so the fit is tried again
  // at the next build.
  if (!(spacing > 0.0f) || !std::isfinite(spacing)) return;
  const float width = CprCrossSectionWidth > 0.0f ? CprCrossSectionWidth : 25.0f;
  // On a 1000 x 800 canvas with a half-size view and 0.5 mm pixels the sides show 250 and 200 mm;
  // the shorter one over a width of 25 gives a factor of 8.
  const float factor =
      std::min(float(CanvasHeight()) * h_ * spacing, float(CanvasWidth()) * w_ * spacing) / width;
  Zoom(factor);
  std::memcpy(initialCanvasMatrix_, canvasMatrix_, sizeof canvasMatrix_);
  zoomFitted_ = 1;
}

float WindowCprVertical::GetSliceDepth() const {
  const float* m = modelViewMatrix_;
  const float* c = frame_.centre;
  return m[2] * c[0] + m[6] * c[1] + m[10] * c[2] + m[14];
}

// A plane that can't be found gives draw type 0 but doesn't end the frame: BeginFrame and
// FinishFrame still run as a pair.
void WindowCprVertical::Render(MemoryInterface* target, MemoryInterface* destination) {
  ViewHost* host = Host();
  if (!manager_ || !host) return;
  vxViewCoreInterface* core = host->GetRenderCore();
  if (!core) return;
  const bool wasSet = positionSet_ != 0;
  const bool framed = UpdateFrameFromCurve();
  lastDrawType_ = wasSet && framed ? 1 : 0;
  const FrameRect rect = CurrentFrameRect();
  MemoryInterface* r = BeginFrame(*core, target, rect);
  UpdateSlab();
  renderParams_.words[kBrushFlag] = 0;
  SliceUniformBlock block;
  if (FillSliceUniforms(block, lastDrawType_)) {
    core->SelectVolumeShaders(block.split ? 1 : 0);
    // The variant is derived from the filled block, and the same value has to go to both the
    // uniform upload and the pass.
    const std::uint32_t lean = core->SliceLeanFor(block);
    if (core->SetSliceUniformsLean(block, lean) == 0) core->RunSlicePassLean(lean);
  }
  MprViewHost* mpr = MprHost();
  if (mpr && ((!leftDown_ && IsActive()) || positionMapRequest_))
    mpr->ReadPositionMapMpr(this, r, rect.x, rect.y, rect.w, rect.h);
  FinishFrame(*core, r, target, destination, rect);
}

void WindowCprVertical::DrawOverlayGl() { WindowBase::DrawOverlayGl(); }

// Compares the view's left-middle and centre by their distance to (0.5, 0.5, 0.5) after mapping
// both back through the inverse matrix. Squared distances are enough for the order; a tie gives
// "B".
std::string WindowCprVertical::SideLetter() const {
  if (!FindTool(Host(), cprToolId_)) return {};
  float m[16], inverse[16], viewport[16], mv[16];
  const_cast<WindowCprVertical*>(this)->ComputeMatrix(m);
  InvertMatrix4x4(inverse, m);
  GetViewportMatrix(viewport);
  MultiplyMatrix4x4(mv, inverse, viewport);
  // Canvas fractions of the view's left-middle and centre, through the viewport into NDC space;
  // the viewport matrix takes the view's unit square, so the unit-square points are used.
  float p1[3], p2[3];
  const float a[3] = {0.0f, 0.5f, 0.0f}, b[3] = {0.5f, 0.5f, 0.0f};
  TransformPoint3(p1, a, mv);
  TransformPoint3(p2, b, mv);
  const float c[3] = {0.5f, 0.5f, 0.5f};
  return SquaredDistance3(p1, c) < SquaredDistance3(p2, c) ? "L" : "B";
}

void WindowCprVertical::DrawOverlayGdi(platform::DrawDC& dc) {
  if (InfoDisplayLevel == 2) return;
  DrawCaption(dc);
  DrawScaleBar(dc);
  const std::string letter = SideLetter();
  if (letter.empty()) return;
  int w = 0, h = 0;
  GetPixelSize(w, h);
  if (w <= 0 || h <= 0) return;
  float at[3];
  // Pixel offsets become view fractions: in a view of 400 x 400 the letter sits at 8 / 400 = 0.02
  // and 194 / 400 = 0.485.
  OverlayPixel(8.0f / float(w), (float(h) / 2.0f - 6.0f) / float(h), 0.0f, 0.0f, at);
  DrawOverlayTextAt(at, letter, 14, 1.0f, 1.0f, 0.0f);
}

int WindowCprVertical::OnMouseWheel(std::uint32_t, int delta, platform::Point point) {
  if (!HitTest(point)) return 0;
  // The wheel value is the signed low word: 0xFF88 reads as -120. The step goes through the
  // manager, not straight into curvePosition_.
  const int wheel = std::int16_t(std::uint16_t(delta & 0xFFFF));
  if (manager_) manager_->AddCprOffsetAll(wheel > 0 ? 0.1f : -0.1f);
  if (manager_) manager_->InvalidateAll();
  return 1;
}

// The shift is the step since the last mouse position, as a fraction of the view: 40 pixels in a
// view 400 wide give 0.1. Screen y grows downwards, hence the minus sign.
void WindowCprVertical::PanByDrag(platform::Point point) {
  if (point == pressPoint_) return;
  float t[16];
  SetIdentity4x4(t);
  t[12] = float(point.x - lastPoint_.x) / std::max(1.0f, float(CanvasWidth()) * w_);
  t[13] = -float(point.y - lastPoint_.y) / std::max(1.0f, float(CanvasHeight()) * h_);
  if (manager_) manager_->MultiplyCprVerticalMatrices(t);
}

int WindowCprVertical::OnLeftDrag(std::uint32_t flags, platform::Point point) {
  switch (operation_) {
    case 2:
      PanByDrag(point);
      Invalidate();
      SelectCursor(2, 1);
      return 1;
    case 3: {
      const float factor = ZoomDragFactor(point, 1.1f, 0.9f);
      if (manager_) manager_->ZoomAll(1024, factor);
      return 1;
    }
    case 4:
      RotateByDrag(point);
      SelectCursor(1, 1);
      return 1;
    case 18: SelectCursor(37, 1); return 0;
    default:
      // Operations from 18 up report the drag as not handled; the remaining ones fall through to
      // the base view.
      if (operation_ >= 19) {
        SelectCursor(0, 0);
        return 0;
      }
      return WindowMpr::OnLeftDrag(flags, point);
  }
}

}  // namespace vx::tridex
