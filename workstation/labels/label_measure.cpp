/*
 * Maps points between volume, canvas NDC and canvas pixels, and builds two things beside those
 * mappings: stippled lines and the slice-view filter. A stippled line is measured in canvas
 * pixels, cut into dashes by stepping through the pattern pixel by pixel, and sent to the GL
 * primitives as one batch of separate NDC segments. The filter compares label points with the
 * plane a slice view shows. The one global, KeepLabelsShown, is read by the filter; the rest works
 * from its arguments alone.
 */
#include "workstation/labels/label_measure.h"

#include <cmath>
#include <vector>

#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/geometry_utils.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex {

int KeepLabelsShown = 0;

float DirectionAngle(float dx, float dy) {
  constexpr float kPi = 3.14159265358979f;
  if (dx == 0.0f) {
    if (dy > 0.0f) return kPi / 2.0f;
    if (dy < 0.0f) return 3.0f * kPi / 2.0f;
    return 0.0f;
  }
  float a = std::atan2(dy, dx);
  if (a < 0.0f) a += 2.0f * kPi;
  // A tiny negative angle plus 2pi can round to exactly 2pi in float; this brings it back to 0 so
  // the result stays below 2pi.
  if (a >= 2.0f * kPi) a -= 2.0f * kPi;
  return a;
}

Point3 ApplyMatrix(const float* m, const Point3& p) {
  const float in[3] = {p.x, p.y, p.z};
  float out[3];
  TransformPoint3(out, in, m);
  return {out[0], out[1], out[2]};
}

float Distance3(const Point3& a, const Point3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The cast truncates toward zero, so this rounds to nearest only for non-negative input: 2.6 gives
// 3, but -1.2 becomes -0.7 and gives 0, not -1.
platform::Point RoundToPixel(float x, float y) {
  return {static_cast<int>(x + 0.5f), static_cast<int>(y + 0.5f)};
}

// Reads the matrix column by column with the translation in m[12] and m[13], and does not divide
// by w, so the matrix must be affine.
void ContextToPixel(const LabelPickContext& c, const Point3& p, float& x, float& y) {
  const float* m = c.modelToPixel;
  x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
}

// The final -1 puts NDC y = -1 on the last pixel row: with h 100, y -1 gives 99 and y 1 gives -1.
// PixelToNdcF undoes the same shift, so the two must change together.
void NdcToPixelF(float x, float y, int w, int h, float& px, float& py) {
  px = (x + 1.0f) * static_cast<float>(w) * 0.5f;
  py = static_cast<float>(h) - (y + 1.0f) * static_cast<float>(h) * 0.5f - 1.0f;
}

void PixelToNdcF(float px, float py, int w, int h, float& x, float& y) {
  if (w <= 1 || h <= 1) {
    x = 0.0f;
    y = 0.0f;
    return;
  }
  x = px * 2.0f / static_cast<float>(w) - 1.0f;
  y = (static_cast<float>(h) - py - 1.0f) * 2.0f / static_cast<float>(h) - 1.0f;
}

void DrawStippledLine(GlPrimitives& gl, const Point3& a, const Point3& b, std::uint16_t pattern,
                      int w, int h) {
  float ax, ay, bx, by;
  NdcToPixelF(a.x, a.y, w, h, ax, ay);
  NdcToPixelF(b.x, b.y, w, h, bx, by);
  const float length = std::hypot(bx - ax, by - ay);
  const int steps = static_cast<int>(std::ceil(length));
  // Past this point length is above 0, so the division in at() is defined.
  if (steps <= 0) return;
  GrowArray<Point3> dashes;
  dashes.growBy = 32;
  auto at = [&](int i) {
    const float t = std::fmin(1.0f, static_cast<float>(i) / length);
    return Point3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  };
  int start = -1;
  for (int i = 0; i <= steps; ++i) {
    // The extra step at i == steps counts as off, which closes a dash still open at the end.
    // Pattern 0x00FF on a 20 pixel line gives dashes 0 to 8 and 16 to 20.
    const bool on = i < steps && ((pattern >> (i % 16)) & 1u) != 0;
    if (on && start < 0) start = i;
    if (!on && start >= 0) {
      dashes.Append(at(start));
      dashes.Append(at(i));
      start = -1;
    }
  }
  if (dashes.count > 0) gl.DrawLines(dashes.data, dashes.count);
}

void DrawStippledLineStrip(GlPrimitives& gl, const Point3* vertices, int count,
                           std::uint16_t pattern, int w, int h) {
  if (vertices == nullptr || count < 2) return;
  // Arc length in canvas pixels at every vertex.
  std::vector<float> arc(static_cast<std::size_t>(count), 0.0f);
  float px0, py0;
  NdcToPixelF(vertices[0].x, vertices[0].y, w, h, px0, py0);
  for (int i = 1; i < count; ++i) {
    float px, py;
    NdcToPixelF(vertices[i].x, vertices[i].y, w, h, px, py);
    arc[static_cast<std::size_t>(i)] =
        arc[static_cast<std::size_t>(i - 1)] + std::hypot(px - px0, py - py0);
    px0 = px;
    py0 = py;
  }
  const float total = arc.back();
  const int steps = static_cast<int>(std::ceil(total));
  if (steps <= 0) return;
  GrowArray<Point3> dashes;
  dashes.growBy = 32;
  // The point at arc length s, searching on from segment `seg`.
  int seg = 0;
  // seg only moves forward, so s must not decrease from one call to the next.
  auto at = [&](float s) {
    while (seg + 2 < count && arc[static_cast<std::size_t>(seg + 1)] < s) ++seg;
    const Point3& a = vertices[seg];
    const Point3& b = vertices[seg + 1];
    const float l0 = arc[static_cast<std::size_t>(seg)],
                l1 = arc[static_cast<std::size_t>(seg + 1)];
    // Repeated vertices give l1 == l0; t is then 0 instead of a division by zero.
    const float t = l1 > l0 ? std::fmin(1.0f, std::fmax(0.0f, (s - l0) / (l1 - l0))) : 0.0f;
    return Point3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  };
  // One dash from arc length s0 to s1, through the strip's vertices between them.
  auto dash = [&](float s0, float s1) {
    s1 = std::fmin(s1, total);
    Point3 from = at(s0);
    // Relies on at(s0) having left seg at the segment of s0. With arc lengths 0, 5, 12 a dash from
    // 3 to 8 becomes two pieces, 3 to the vertex at 5 and that vertex to 8, so the dash bends with
    // the strip.
    for (int i = seg + 1; i < count - 1 && arc[static_cast<std::size_t>(i)] < s1; ++i) {
      dashes.Append(from);
      dashes.Append(vertices[i]);
      from = vertices[i];
    }
    dashes.Append(from);
    dashes.Append(at(s1));
  };
  int start = -1;
  for (int i = 0; i <= steps; ++i) {
    const bool on = i < steps && ((pattern >> (i % 16)) & 1u) != 0;
    if (on && start < 0) start = i;
    if (!on && start >= 0) {
      dash(static_cast<float>(start), static_cast<float>(i));
      start = -1;
    }
  }
  if (dashes.count > 0) gl.DrawLines(dashes.data, dashes.count);
}

bool PointsOnShownSlice(const LabelHost* host, const WindowInterface* window, const Point3* points,
                        int count, SlicePlaneCentre through) {
  if (window == nullptr || window->GetType() != 1 || KeepLabelsShown == 1 || host == nullptr)
    return true;
  float direction[3];
  if (const ViewFrame* frame = window->GetViewFrame()) {
    direction[0] = frame->forward[0];
    direction[1] = frame->forward[1];
    direction[2] = frame->forward[2];
  } else if (!window->GetSlicePlane(direction)) {
    return true;
  }
  // A direction of zero length defines no plane, so nothing is filtered.
  if (NormalizeVector3KeepZero(direction) == 0.0f) return true;
  const Point3 centre =
      through == SlicePlaneCentre::kMpr ? host->MprCentre() : host->RotationCentre();
  const Point3 n{direction[0], direction[1], direction[2]};
  // One point off the plane fails the whole set; with count 0 the answer is true.
  for (int i = 0; i < count; ++i)
    if (!IsPointOnPlane(points[i], centre, n)) return false;
  return true;
}

}  // namespace vx::tridex
