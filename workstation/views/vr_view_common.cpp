// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/vr_view_common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>
#include <QGuiApplication>

#include "platform/draw/font.h"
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

namespace {

// A box in view pixels, y up.
struct PixelBox {
  float left, bottom, right, top;
  PixelBox Grown(float by) const { return {left - by, bottom - by, right + by, top + by}; }
  bool Meets(const PixelBox& o) const {
    return left < o.right && o.left < right && bottom < o.top && o.bottom < top;
  }
};

// Whether the segment a-b passes through the box (Liang-Barsky clipping).
bool SegmentMeets(const float* a, const float* b, const PixelBox& box) {
  float t0 = 0.0f, t1 = 1.0f;
  const float d[2] = {b[0] - a[0], b[1] - a[1]};
  const float low[2] = {box.left, box.bottom}, high[2] = {box.right, box.top};
  for (int axis = 0; axis < 2; ++axis) {
    if (std::fabs(d[axis]) < 1e-9f) {
      if (a[axis] <= low[axis] || a[axis] >= high[axis]) return false;
      continue;
    }
    float u0 = (low[axis] - a[axis]) / d[axis], u1 = (high[axis] - a[axis]) / d[axis];
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::max(t0, u0);
    t1 = std::min(t1, u1);
    if (t0 >= t1) return false;
  }
  return true;
}

// The inked part of a letter in the GL text font: its centre from the pen's baseline start and
// its half extent with the one-pixel outline, in pixels, y up.
struct LetterInk {
  float cx = 4.0f, cy = 5.0f, hx = 5.0f, hy = 6.0f;
};

LetterInk MeasureLetter(const TextStyle& style, const char* letter) {
  LetterInk ink;
  if (!QGuiApplication::instance()) return ink;  // no fonts: a capital of the usual size
  // The face, size and weight SelectGlTextFont draws with.
  const QFontMetricsF metrics(platform::Font(style.face, style.size, 500).ToQFont());
  const QRectF r = metrics.tightBoundingRect(QString::fromUtf8(letter));
  if (r.isEmpty()) return ink;
  ink.cx = float(r.left() + r.width() / 2.0);
  ink.cy = float(-(r.top() + r.height() / 2.0));
  ink.hx = float(r.width() / 2.0) + 1.0f;
  ink.hy = float(r.height() / 2.0) + 1.0f;
  return ink;
}

// Clearance between the letters, the cube's edges and the other overlays, in pixels.
constexpr float kBoxGap = 3.0f;
// Below this edge the letters would crowd the cube whatever their place.
constexpr float kSmallestEdge = 16.0f;

}  // namespace

void DrawLetteredBox(const WindowBase& view, const float* frame, const char* const (&letters)[6],
                     const std::vector<platform::Rect>& keepOut) {
  ViewHost* host = view.Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  const float canvasW = float(std::max(1, view.CanvasWidth()));
  const float canvasH = float(std::max(1, view.CanvasHeight()));
  int x0 = 0, y0 = 0, w = 0, h = 0;
  view.GetPixelOrigin(x0, y0);
  view.GetPixelSize(w, h);
  const TextStyle& style = WindowLevelGlTextStyle;
  LetterInk ink[6];
  float inkX = 0.0f, inkY = 0.0f;
  for (int i = 0; i < 6; ++i) {
    ink[i] = MeasureLetter(style, letters[i]);
    inkX = std::max(inkX, ink[i].hx);
    inkY = std::max(inkY, ink[i].hy);
  }
  const float inkReach = std::hypot(inkX, inkY);

  // The edge in pixels: 0.14 of the canvas half-width per view width, at least enough for a
  // letter beside each face with room on both sides of it.
  float viewWidth = 0.0f, viewHeight = 0.0f;
  view.GetSize(viewWidth, viewHeight);
  const float proportionalEdge = viewWidth * 0.07f * canvasW;
  float edge = std::max(proportionalEdge, 4.0f * (std::max(inkX, inkY) + kBoxGap));

  // The centre: (0.8, 0.2) of the view, unless the cube and its letters, turned any way, would
  // leave the view or meet the view's other overlays; then the nearest place up and to the left
  // that is clear, with a smaller cube where none is.
  std::vector<PixelBox> others;
  for (const platform::Rect& r : keepOut)
    others.push_back({float(r.left - x0), canvasH - float(r.bottom) - float(y0),
                      float(r.right - x0), canvasH - float(r.top) - float(y0)});
  const float anchorX = 0.8f * float(w), anchorY = 0.2f * float(h);
  float centreX = anchorX, centreY = anchorY;
  auto reach = [&](float e) { return 0.87f * e + kBoxGap + 2.0f * inkReach; };
  auto clear = [&](float cx, float cy, float e) {
    const float r = reach(e);
    const PixelBox block{cx - r, cy - r, cx + r, cy + r};
    if (block.left < 2.0f || block.bottom < 2.0f || block.right > float(w) - 2.0f ||
        block.top > float(h) - 2.0f)
      return false;
    return std::none_of(others.begin(), others.end(),
                        [&](const PixelBox& o) { return block.Meets(o.Grown(2.0f)); });
  };
  bool placed = false;
  for (float e = edge; !placed && e >= kSmallestEdge; e -= 4.0f) {
    const int far = (w + h) / 2;
    for (int d = 0; d <= far && !placed; d += 2)
      for (int up = 0; up <= d && !placed; up += 2)
        if (clear(anchorX - float(d - up), anchorY + float(up), e)) {
          centreX = anchorX - float(d - up);
          centreY = anchorY + float(up);
          edge = e;
          placed = true;
        }
  }
  if (!placed) edge = std::min(edge, std::max(proportionalEdge, kSmallestEdge));

  float b[16], t[16];
  BuildTranslation4x4(t, -0.5f, -0.5f, -0.5f);
  MultiplyMatrix4x4(b, frame, t);
  // The box is drawn in canvas NDC, whose units are not square on a canvas wider than high:
  // the height scale takes the canvas aspect, so the cube stays a cube.
  const float s = 2.0f * edge / canvasW;
  float scale[16];
  SetIdentity4x4(scale);
  scale[0] = scale[10] = s;
  scale[5] = s * canvasW / canvasH;
  PreMultiply4x4(b, scale);
  const float ndcX = 2.0f * (float(x0) + centreX) / canvasW - 1.0f;
  const float ndcY = 2.0f * (float(y0) + centreY) / canvasH - 1.0f;
  BuildTranslation4x4(t, ndcX, ndcY, 0.0f);
  PreMultiply4x4(b, t);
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
  // A point of the centred cube in pixels from its centre, and its depth towards the viewer.
  auto toPixels = [&](const float* p, float* out) {
    float q[3];
    TransformPoint3(q, p, c);
    out[0] = (q[0] - o[0]) * 0.5f * canvasW;
    out[1] = (q[1] - o[1]) * 0.5f * canvasH;
    out[2] = q[2] - o[2];
  };
  static const float kFaces[6][3] = {{0, -0.75f, 0}, {0, 0.75f, 0},  {-0.75f, 0, 0},
                                     {0.75f, 0, 0},  {0, 0, -0.75f}, {0, 0, 0.75f}};
  // The edges drawn: those of the faces turned to the viewer (the frame culls the others).
  std::vector<std::array<float, 4>> edges;
  for (int f = 0; f < 6; ++f) {
    float n[3];
    toPixels(kFaces[f], n);
    if (n[2] <= 1e-6f) continue;
    const int axis = f / 2 == 0 ? 1 : f / 2 == 1 ? 0 : 2;
    const float side = kFaces[f][axis] > 0 ? 0.5f : -0.5f;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    static const float kSquare[5][2] = {
        {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    float corner[5][3];
    for (int k = 0; k < 5; ++k) {
      float p[3];
      p[axis] = side, p[u] = kSquare[k][0], p[v] = kSquare[k][1];
      toPixels(p, corner[k]);
    }
    for (int k = 0; k < 4; ++k)
      edges.push_back({corner[k][0], corner[k][1], corner[k + 1][0], corner[k + 1][1]});
  }
  // Each letter at its face's point, centred there; where it would touch an edge or a letter
  // already placed it moves out from the centre until it is clear.
  std::vector<PixelBox> placedLetters;
  const float limit = reach(edge) - inkReach;
  for (int i = 0; i < 6; ++i) {
    float q[3];
    toPixels(kFaces[i], q);
    if (q[2] < 0.0f) continue;
    const float length = std::hypot(q[0], q[1]);
    const float dx = length > 1e-3f ? q[0] / length : 0.0f;
    const float dy = length > 1e-3f ? q[1] / length : 1.0f;
    auto boxAt = [&](float along) {
      const float px = dx * along, py = dy * along;
      return PixelBox{px - ink[i].hx, py - ink[i].hy, px + ink[i].hx, py + ink[i].hy};
    };
    auto fits = [&](const PixelBox& box) {
      const PixelBox grown = box.Grown(kBoxGap);
      for (const auto& e : edges)
        if (SegmentMeets(&e[0], &e[2], grown)) return false;
      return std::none_of(placedLetters.begin(), placedLetters.end(),
                          [&](const PixelBox& p) { return p.Meets(grown); });
    };
    float along = length;
    while (!fits(boxAt(along)) && along < limit) along += 1.0f;
    const PixelBox box = boxAt(along);
    placedLetters.push_back(box);
    const float penX = (box.left + box.right) * 0.5f - ink[i].cx;
    const float penY = (box.bottom + box.top) * 0.5f - ink[i].cy;
    gl->DrawText(o[0] + 2.0f * penX / canvasW, o[1] + 2.0f * penY / canvasH, style, letters[i]);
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
