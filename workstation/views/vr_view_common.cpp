// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/vr_view_common.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/messages.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/views/matrix_steps.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {

std::uint64_t HashFloats(const float* data, std::size_t count, std::uint64_t h) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &data[i], 4);
    h = (h ^ bits) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

void PostOpacityLines(const OpacityTransferFunction& curve, const CurveLinePoster& post) {
  post(0, {});
  for (int i = 0; i < curve.count; ++i) {
    const OpacityPoint& p = curve.points[i];
    post(2, platform::Format("%.1f,%.3f,%.3f,%.3f", double(p.x), double(p.y), double(p.midpoint),
                             double(p.sharpness)));
  }
  post(4, {});
}

void PostColorLines(const ColorTransferFunction& curve, const CurveLinePoster& post) {
  post(0, {});
  for (int i = 0; i < curve.count; ++i) {
    const ColorPoint& p = curve.points[i];
    post(1, platform::Format("%.1f,%.3f,%.3f,%.3f,%.3f,%.3f", double(p.x), double(p.red),
                             double(p.green), double(p.blue), double(p.midpoint),
                             double(p.sharpness)));
  }
  post(4, {});
}

void AdoptDefaultCurves(const VrViewHost& host, OpacityTransferFunction& opacity,
                        std::int32_t& opacitySet, ColorTransferFunction& colour,
                        std::int32_t& colourSet) {
  if (!colourSet && host.DefaultColorCurve()) {
    colour.CopyFrom(*host.DefaultColorCurve());
    colourSet = 1;
  }
  if (!opacitySet && host.DefaultOpacityCurve()) {
    opacity.CopyFrom(*host.DefaultOpacityCurve());
    opacitySet = 1;
  }
}

void BuildCurveTables(OpacityTransferFunction& opacity, ColorTransferFunction& colour, int width,
                      int rows, std::vector<float>& opacityRows, std::vector<float>& colourRows) {
  colour.UpdateRange();
  opacity.UpdateRange();
  // A colour range of no width is sampled there too: fa = fb = 0 then reads its one entry.
  const CurveRange over = colour.count > 0 ? colour.range : opacity.range;
  opacityRows.resize(std::size_t(width) * std::size_t(rows));
  colourRows.resize(std::size_t(width) * std::size_t(rows) * 3);
  opacity.BuildTable(over, width, opacityRows.data());
  colour.BuildTable(over, width, colourRows.data());
  for (int r = 1; r < rows; ++r) {
    std::memcpy(&opacityRows[std::size_t(r) * width], opacityRows.data(), width * 4);
    std::memcpy(&colourRows[std::size_t(r) * width * 3], colourRows.data(), width * 12);
  }
}

Point3 ValueMapPoint(const VrViewHost& host, const WindowInterface& view, platform::Point point) {
  float ndc[3];
  view.PixelToNormalized(ndc, point);
  float depth = 0.0f;
  int w = 0, h = 0;
  if (const float* map = host.VrValueMap(w, h);
      map && point.x >= 0 && point.y >= 0 && point.x < w && point.y < h)
    depth = map[std::size_t(h - point.y - 1) * std::size_t(w) + std::size_t(point.x)];
  float inverse[16], p[3];
  InvertMatrix4x4(inverse, view.GetModelMatrix());
  const float q[3] = {ndc[0], ndc[1], depth};
  TransformPoint3(p, q, inverse);
  return {p[0], p[1], p[2]};
}

void DrawLetteredBox(const WindowBase& view, const float* frame, const char* const (&letters)[6]) {
  ViewHost* host = view.Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  float b[16], t[16];
  BuildTranslation4x4(t, -0.5f, -0.5f, -0.5f);
  MultiplyMatrix4x4(b, frame, t);
  // The box is drawn in canvas NDC, whose units are not square on a canvas wider than high:
  // the height scale takes the canvas aspect, so the cube stays a cube.
  float viewWidth = 0.0f, viewHeight = 0.0f;
  view.GetSize(viewWidth, viewHeight);
  const float s = viewWidth * 0.07f * 2.0f;
  const float aspect =
      float(std::max(1, view.CanvasWidth())) / float(std::max(1, view.CanvasHeight()));
  float scale[16];
  SetIdentity4x4(scale);
  scale[0] = scale[10] = s;
  scale[5] = s * aspect;
  PreMultiply4x4(b, scale);
  float viewport[16], p[3];
  view.GetViewportMatrix(viewport);
  const float anchor[3] = {0.8f, 0.2f, 0.0f};
  TransformPoint3(p, anchor, viewport);
  BuildTranslation4x4(t, p[0], p[1], 0.0f);
  PreMultiply4x4(b, t);
  // The box is drawn in canvas NDC; keep its depth inside the clip volume whatever the turn.
  if (core) {
    glLineWidth(1.0f);
    core->DrawDataBoxFrame(b);
  }
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  float c[16];
  BuildTranslation4x4(t, 0.5f, 0.5f, 0.5f);
  MultiplyMatrix4x4(c, b, t);
  const float origin[3] = {0, 0, 0};
  float o[3];
  TransformPoint3(o, origin, c);
  static const float kFaces[6][3] = {{0, -0.75f, 0}, {0, 0.75f, 0},  {-0.75f, 0, 0},
                                     {0.75f, 0, 0},  {0, 0, -0.75f}, {0, 0, 0.75f}};
  for (int i = 0; i < 6; ++i) {
    float q[3];
    TransformPoint3(q, kFaces[i], c);
    if (q[2] < o[2]) continue;
    gl->DrawText(q[0], q[1], WindowLevelGlStyle(), letters[i]);
  }
}

int DragRoutedView::OnMouseWheel(std::uint32_t, int delta, platform::Point point) {
  if (!HitTest(point)) return 0;
  Zoom(delta > 0 ? 1.1f : delta < 0 ? 0.9f : 1.0f);
  Invalidate();
  return 1;
}

int DragRoutedView::RoutePointerMove(std::uint32_t flags, platform::Point point) {
  dragged_ = 1;
  int x, y, w, h;
  GetPixelOrigin(x, y);
  GetPixelSize(w, h);
  const int localX = point.x - x, localY = point.y - (CanvasHeight() - y - h);
  SendToHost(WM_VIEW_POINTER_MOVED, std::uintptr_t(type_),
             (std::intptr_t(localY) << 16) | (localX & 0xFFFF));
  if (!(flags & 1)) leftDown_ = 0;
  if (!(flags & 2)) rightDown_ = 0;
  if (!(flags & 4)) auxDown_ = 0;
  CatchUpButtons(flags, point);
  int result;
  if (inputLocked_) {
    if (CursorSet* cursors = GetCursorSet()) cursors->Select(28, 0);
    result = 0;
  } else if (leftDown_ && rightDown_) {
    result = OnBothButtonsDrag(flags, point);
  } else if (rightDown_) {
    result = OnRightDrag(flags, point);
  } else if (auxDown_) {
    result = OnAuxDrag(flags, point);
  } else if (leftDown_) {
    result = OnLeftDrag(flags, point);
  } else {
    result = OnHover(flags, point);
  }
  lastPoint_ = point;
  return result;
}

}  // namespace vx::tridex
