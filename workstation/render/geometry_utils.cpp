/*
 * Holds stateless helpers for scan-line fills, colour-space conversions, plane and space geometry,
 * and 16-bit slice filtering. Both fill structs run the same templates: FindSeedIn picks a start,
 * FillFrom pops an entry, widens it to a span and writes it, and PushSpansIn queues the runs in
 * the rows above and below. That pending work lives in the struct's own stack; the other functions
 * keep no state between calls. Degenerate geometry is tested before the division it would spoil,
 * so callers get a fixed fallback instead of NaNs.
 */
#include "workstation/render/geometry_utils.h"

#include <algorithm>
#include <cmath>

#include "shared/matrix4.h"

namespace vx::tridex {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both halves go through uint32 so that the column cannot sign-extend into the row bits. Column 5
// of row 2 becomes 0x200000005, which FillFrom takes apart again.
std::uint64_t Entry(int column, int row) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
         static_cast<std::uint32_t>(column);
}

// The seed rule and the fill loop, shared by the byte and the float fills.
template <class Fill>
bool FindSeedIn(const Fill& f, platform::Point& seed) {
  if (f.data == nullptr || f.width <= 0 || f.height <= 0) return false;
  for (int y = 0; y < f.height; ++y) {
    const auto* row = f.data + static_cast<std::int64_t>(y) * f.width;
    int count = 0, first = -1, second = -1;
    for (int x = 0; x < f.width; ++x) {
      // Everything unlike the background counts here, not just boundaryValue, so a pixel already
      // filled counts as well.
      if (row[x] == f.backgroundValue) continue;
      if (count == 0)
        first = x;
      else if (count == 1)
        second = x;
      ++count;
    }
    // An even count suggests an outline crossed in and out, and the gap test leaves at least one
    // background pixel between the first two. Columns 2 and 7 give the seed 4.
    if (count > 0 && count % 2 == 0 && second - first > 1) {
      seed = {(first + second) / 2, y};
      return true;
    }
  }
  return false;
}

template <class Fill>
void PushSpansIn(Fill& f, int first, int last, int row) {
  // FillFrom passes y - 1 and y + 1 unchecked and relies on this test at the top and bottom rows.
  if (f.data == nullptr || row < 0 || row >= f.height || last < first) return;
  first = std::max(first, 0);
  last = std::min(last, f.width - 1);
  const auto* line = f.data + static_cast<std::int64_t>(row) * f.width;
  for (int x = first; x <= last; ++x) {
    if (line[x] != f.backgroundValue) continue;
    // One entry per run is enough because FillFrom widens it both ways. With background at 3..5
    // and 8..9 and the range 4..8, columns 5 and 8 are pushed. Testing x == last first also keeps
    // line[x + 1] inside the row.
    if (x == last || line[x + 1] != f.backgroundValue) f.stack.push_back(Entry(x, row));
  }
}

template <class Fill>
void FillFrom(Fill& f, platform::Point seed) {
  // clear() keeps the capacity, so repeated fills reuse the storage until FreeStack is called.
  f.stack.clear();
  f.stack.push_back(Entry(seed.x, seed.y));
  while (!f.stack.empty()) {
    const std::uint64_t e = f.stack.back();
    f.stack.pop_back();
    const int x = static_cast<int>(static_cast<std::uint32_t>(e));
    const int y = static_cast<int>(e >> 32);
    auto* line = f.data + static_cast<std::int64_t>(y) * f.width;
    // A span runs over any value except boundary and fill, whereas PushSpansIn starts only from
    // background pixels. A stray third value is therefore overwritten inside a span but does not
    // start one in the next row.
    auto open = [&](int c) { return line[c] != f.boundaryValue && line[c] != f.fillValue; };
    int left = x;
    while (left > 0 && open(left - 1)) --left;
    // Starting one before x makes the loop test the popped pixel itself. An entry whose run was
    // filled since it was pushed ends with right < left and is dropped, which is what lets the
    // loop finish.
    int right = x - 1;
    while (right + 1 < f.width && open(right + 1)) ++right;
    if (right < left) continue;
    for (int c = left; c <= right; ++c) line[c] = f.fillValue;
    f.PushSpans(left, right, y - 1);
    f.PushSpans(left, right, y + 1);
  }
}

Point3 Cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool IsZero(const Point3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
// A zero vector stays zero instead of turning into NaNs.
Point3 Normalised(const Point3& v) {
  const float length = std::sqrt(Dot(v, v));
  // Written as a negation so that a NaN length also returns the vector unchanged.
  if (!(length > 0.0f)) return v;
  return {v.x / length, v.y / length, v.z / length};
}

// The z component of the 3D cross product; zero means the two directions are parallel.
float CrossF(PointF u, PointF w) { return u.x * w.y - u.y * w.x; }

}  // namespace

// ---- flood fills -------------------------------------------------------------------------------

void MaskRegionFill::Fill() {
  platform::Point seed;
  if (!FindSeed(seed)) return;
  FillFrom(*this, seed);
}
bool MaskRegionFill::FindSeed(platform::Point& seed) const { return FindSeedIn(*this, seed); }
void MaskRegionFill::PushSpans(int first, int last, int row) {
  PushSpansIn(*this, first, last, row);
}
// Swapping with an empty temporary releases the memory, which clear() would not do.
void MaskRegionFill::FreeStack() { std::vector<std::uint64_t>().swap(stack); }

void FloatScanFill::Fill() {
  platform::Point seed;
  if (!FindSeed(seed)) return;
  FillFrom(*this, seed);
}
bool FloatScanFill::FindSeed(platform::Point& seed) const { return FindSeedIn(*this, seed); }
void FloatScanFill::PushSpans(int first, int last, int row) {
  PushSpansIn(*this, first, last, row);
}
void FloatScanFill::FillSpan(int first, int last, int row) {
  if (data == nullptr || row < 0 || row >= height) return;
  first = std::max(first, 0);
  last = std::min(last, width - 1);
  float* line = data + static_cast<std::int64_t>(row) * width;
  for (int x = first; x <= last; ++x) line[x] = fillValue;
}
void FloatScanFill::FreeStack() { std::vector<std::uint64_t>().swap(stack); }

// ---- colour conversions ------------------------------------------------------------------------

float RgbToLab(const float* rgb, float* lab) {
  // The rows sum to 0.9505, 1 and 1.089, the divisors in XyzToLab, so white (1, 1, 1) comes out as
  // L = 100 with a and b at 0 up to rounding.
  const float xyz[3] = {0.4124f * rgb[0] + 0.3576f * rgb[1] + 0.1805f * rgb[2],
                        0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2],
                        0.0193f * rgb[0] + 0.1192f * rgb[1] + 0.9505f * rgb[2]};
  XyzToLab(xyz, lab);
  return lab[0];
}

void XyzToLab(const float* xyz, float* lab) {
  // Below the threshold a straight line replaces the cube root, whose slope grows without limit
  // near 0. The two pieces meet at about 0.2069. Black gives 0.13793103, which the factor 116
  // turns into 16, hence L = 0.
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; };
  const float fx = f(xyz[0] / 0.9505f), fy = f(xyz[1]), fz = f(xyz[2] / 1.089f);
  lab[0] = 116.0f * fy - 16.0f;
  lab[1] = 500.0f * (fx - fy);
  lab[2] = 200.0f * (fy - fz);
}

void LabToXyz(const float* lab, float* xyz) {
  auto g = [](float f) {
    const float cube = f * f * f;
    // The inverse of f in XyzToLab. The cube is compared with the same threshold, so both
    // directions switch pieces at the same point; change the constants in both together.
    return cube > 0.008856f ? cube : (f - 0.13793103f) / 7.787f;
  };
  const float fy = (lab[0] + 16.0f) / 116.0f;
  const float fx = lab[1] / 500.0f + fy;
  const float fz = fy - lab[2] / 200.0f;
  xyz[0] = 0.9505f * g(fx);
  xyz[1] = g(fy);
  xyz[2] = 1.089f * g(fz);
}

void XyzToRgb(const float* xyz, float* rgb) {
  float c[3] = {3.2406f * xyz[0] - 1.5372f * xyz[1] - 0.4986f * xyz[2],
                -0.9689f * xyz[0] + 1.8758f * xyz[1] + 0.0415f * xyz[2],
                0.0557f * xyz[0] - 0.2040f * xyz[1] + 1.0570f * xyz[2]};
  // The maximum is taken before the loop so that the three channels are divided by the same number
  // and keep their ratios; negative channels are then cut to 0. (2, 1, -0.5) becomes (1, 0.5, 0).
  const float top = std::max({c[0], c[1], c[2]});
  for (float& v : c) {
    if (top > 1.0f) v /= top;
    if (v < 0.0f) v = 0.0f;
  }
  rgb[0] = c[0];
  rgb[1] = c[1];
  rgb[2] = c[2];
}

void RgbToHsv(const float* rgb, float* hsv) {
  const float r = rgb[0], g = rgb[1], b = rgb[2];
  const float top = std::max({r, g, b});
  const float bottom = std::min({r, g, b});
  float h = 0.0f, s = 0.0f;
  if (top > 0.0f) s = (top - bottom) / top;
  // Grey has no hue and keeps h = 0; skipping it also avoids dividing by d = 0.
  if (s != 0.0f) {
    const float d = top - bottom;
    if (r == top)
      h = (g - b) / (6.0f * d);
    else if (g == top)
      h = 1.0f / 3.0f + (b - r) / (6.0f * d);
    else
      h = 2.0f / 3.0f + (r - g) / (6.0f * d);
    // Only the red case can go negative, for hues between magenta and red: (1, 0, 0.5) gives
    // -0.083, stored as 0.917.
    if (h < 0.0f) h += 1.0f;
  }
  hsv[0] = h;
  hsv[1] = s;
  hsv[2] = top;
}

void HsvToRgb(const float* hsv, float* rgb) {
  const float h = hsv[0], s = hsv[1], v = hsv[2];
  float c[3];
  // The branches build the fully saturated colour of the hue, one sixth of the circle each, with a
  // single channel ramping. h = 0.25 gives (0.5, 1, 0).
  if (h > 1.0f / 6.0f && h <= 1.0f / 3.0f) {
    c[0] = 6.0f * (1.0f / 3.0f - h), c[1] = 1.0f, c[2] = 0.0f;
  } else if (h > 1.0f / 3.0f && h <= 0.5f) {
    c[0] = 0.0f, c[1] = 1.0f, c[2] = 6.0f * (h - 1.0f / 3.0f);
  } else if (h > 0.5f && h <= 2.0f / 3.0f) {
    c[0] = 0.0f, c[1] = 6.0f * (2.0f / 3.0f - h), c[2] = 1.0f;
  } else if (h > 2.0f / 3.0f && h <= 5.0f / 6.0f) {
    c[0] = 6.0f * (h - 2.0f / 3.0f), c[1] = 0.0f, c[2] = 1.0f;
  } else if (h > 5.0f / 6.0f && h <= 1.0f) {
    c[0] = 1.0f, c[1] = 0.0f, c[2] = 6.0f * (1.0f - h);
  } else {
    // Takes the first sixth, 0 to 1/6, and also any h outside [0, 1], for which the ramp is not
    // clamped.
    c[0] = 1.0f, c[1] = 6.0f * h, c[2] = 0.0f;
  }
  // Blends the pure hue towards white by 1 - s, then scales by v. With s = 0.5 and v = 0.8, a
  // channel at 1 gives 0.8 and one at 0 gives 0.4.
  for (int i = 0; i < 3; ++i) rgb[i] = v * (s * c[i] + 1.0f - s);
}

// ---- plane geometry ----------------------------------------------------------------------------

float VectorAngleHalfPixel(platform::Point a, platform::Point b) {
  const float x = static_cast<float>(b.x - a.x) + 0.5f;
  const float y = static_cast<float>(b.y - a.y) + 0.5f;
  if (x == 0.0f) {
    if (y > 0.0f) return static_cast<float>(kPi / 2);
    if (y < 0.0f) return static_cast<float>(kPi * 1.5);
    return 0.0f;
  }
  const float angle = std::atan(y / x);
  // atan covers only the right half-plane, so the left half is shifted by pi and the lower right
  // quarter by 2pi. From (0, 0) to (-1, 0) the vector is (-0.5, 0.5), and -pi/4 becomes 3pi/4.
  if (x < 0.0f) return angle + static_cast<float>(kPi);
  if (y < 0.0f) return angle + static_cast<float>(2 * kPi);
  return angle;
}

// Solves o + t * d = s + u * (e - s) for t by crossing both sides with e - s. For o = (0, 0), d =
// (1, 0) and a segment from (2, -1) to (2, 3), t = 8 / 4 = 2 and the hit is (2, 0). Segment ends
// count as hits; parallel lines, a hit at o itself and hits behind o do not. `out` is written only
// on success.
bool IntersectRaySegment2D(PointF& out, PointF o, PointF d, PointF s, PointF e) {
  if (s == e) return false;
  const PointF se{e.x - s.x, e.y - s.y};
  const float denominator = CrossF(d, se);
  if (denominator == 0.0f) return false;
  const float t = CrossF({s.x - o.x, s.y - o.y}, se) / denominator;
  const PointF p{o.x + d.x * t, o.y + d.y * t};
  // A coordinate that is constant along the segment is not compared, since rounding in p could
  // otherwise reject a true hit on a vertical or horizontal edge.
  if (s.x != e.x && (p.x < std::min(s.x, e.x) || p.x > std::max(s.x, e.x))) return false;
  if (s.y != e.y && (p.y < std::min(s.y, e.y) || p.y > std::max(s.y, e.y))) return false;
  if (p == o) return false;
  if (d.x * (p.x - o.x) < 0.0f || d.y * (p.y - o.y) < 0.0f) return false;
  out = p;
  return true;
}

bool RotatePointAround(PointF c, PointF p, PointF& out, float angle) {
  if (p == c) {
    out = c;
    return false;
  }
  float rotation[16];
  BuildRotation4x4(rotation, angle, 0.0f, 0.0f, 1.0f);
  const float dx = p.x - c.x, dy = p.y - c.y;
  // Column-major storage puts the first row of the 2x2 part at indices 0 and 4, the second at 1
  // and 5.
  out.x = c.x + rotation[0] * dx + rotation[4] * dy;
  out.y = c.y + rotation[1] * dx + rotation[5] * dy;
  return true;
}

float AngleAtPoint(platform::Point p, platform::Point a, platform::Point b) {
  // Coinciding points leave before the division below, where a zero-length side would give NaN.
  if (p == a || p == b || a == b) return 0.0f;
  const double ux = a.x - p.x, uy = a.y - p.y, wx = b.x - p.x, wy = b.y - p.y;
  const double cosine =
      (ux * wx + uy * wy) / (std::sqrt(ux * ux + uy * uy) * std::sqrt(wx * wx + wy * wy));
  // Rounding can push the cosine of a straight angle just past 1.
  return static_cast<float>(std::acos(std::clamp(cosine, -1.0, 1.0)));
}

bool PointInQuad(platform::Point p, const platform::Point* q) {
  // The angles are unsigned, so they add up to a full turn only when the edges surround p. The
  // centre of a square gives four times pi/2; a point on a corner gets 0 from the two edges
  // meeting there and fails.
  const double sum = static_cast<double>(AngleAtPoint(p, q[1], q[2])) +
                     AngleAtPoint(p, q[0], q[1]) + AngleAtPoint(p, q[2], q[3]) +
                     AngleAtPoint(p, q[3], q[0]);
  return std::fabs(sum - 2 * kPi) < 0.05;
}

void ProjectPointOnLine2D(PointF& out, PointF p, PointF a, PointF b) {
  if (a == b) {
    out = a;
    return;
  }
  const float dx = b.x - a.x, dy = b.y - a.y;
  // t is not clamped, so the foot may lie beyond a or b: p = (3, 4) on the line (0, 0) to (2, 0)
  // has t = 1.5 and foot (3, 0).
  const float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  out = {a.x + dx * t, a.y + dy * t};
}

// e serves only as a direction: it is moved onto the edge that is hit, even if it lay short of it,
// and stays put when no edge is hit. The first hit in edge order wins, which is unambiguous for o
// inside a convex quad because only one edge lies ahead, or two meeting at a corner.
void ClipRayToQuad(PointF o, PointF& e, const Point3* q) {
  PointF d{e.x - o.x, e.y - o.y};
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  if (length > 0.0f) d = {d.x / length, d.y / length};
  for (int i = 0; i < 4; ++i) {
    const Point3& s = q[i];
    const Point3& t = q[(i + 1) % 4];
    PointF hit;
    if (IntersectRaySegment2D(hit, o, d, {s.x, s.y}, {t.x, t.y})) {
      e = hit;
      return;
    }
  }
}

void MakeRotationAboutPointChecked(float* out, const Point3& c, const Point3& p, const Point3& q) {
  auto near = [&](const Point3& v) {
    const float dx = v.x - c.x, dy = v.y - c.y, dz = v.z - c.z;
    return dx * dx + dy * dy + dz * dz < 1e-4f;
  };
  if (near(p) || near(q)) {
    SetIdentity4x4(out);
    return;
  }
  vx::MakeRotationAboutPoint(out, c, p, q);
}

int ChooseScaleBarLength(float available, float mmPerPixel) {
  static constexpr int kLengths[] = {1,  2,  3,   5,   7,   10,  15,  20,  30,
                                     50, 70, 100, 150, 200, 300, 500, 700, 1000};
  if (!(mmPerPixel > 0.0f)) return -1;
  for (int mm : kLengths) {
    const float pixels = static_cast<float>(mm) / mmPerPixel;
    // With 400 pixels available at 0.5 mm each, the window is 100 to 266.7 pixels and 50 mm is
    // chosen. The window spans a factor of 8/3 and neighbouring lengths differ by at most 2, so
    // for a positive width a fit is missed only beyond the ends of the table. Keep that in mind
    // when removing entries.
    if (pixels >= available / 4.0f && pixels <= 2.0f * available / 3.0f) return mm;
  }
  return -1;
}

// ---- space geometry ----------------------------------------------------------------------------

float AngleBetweenSegments3D(const Point3& p0, const Point3& p1, const Point3& p2,
                             const Point3& p3) {
  const Point3 u = Sub(p1, p0), w = Sub(p3, p2);
  // Limits on squared lengths: 1e-4 stands for 0.01.
  if (Dot(u, u) < 1e-4f || Dot(w, w) < 1e-4f) return 0.0f;
  const float cosine = Dot(Normalised(u), Normalised(w));
  return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

bool TriangleNormal(const Point3& p0, const Point3& p1, const Point3& p2, Point3& out) {
  // The order of the points sets the side: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives +z, and swapping
  // the last two gives -z.
  out = Cross(Sub(p1, p0), Sub(p2, p0));
  if (IsZero(out)) return false;
  out = Normalised(out);
  return true;
}

bool PerpendicularAtAngle(Point3& out, const Point3& a, const Point3& b, const Point3& r,
                          float angle) {
  const Point3 ab = Sub(a, b);
  if (Dot(ab, ab) < 1e-6f) {
    out = Normalised(Cross(r, a));
    return false;
  }
  const Point3 d = Normalised(ab);
  const Point3 rd = Sub(r, d);
  // A reference almost equal to the axis would give a cross product near zero, so its components
  // are rotated by one place to obtain another direction.
  const Point3 w = Dot(rd, rd) < 1e-5f ? Point3{r.y, r.z, r.x} : r;
  Point3 c = Cross(w, d);
  if (IsZero(c)) {
    out = Normalised(Cross(r, a));
    return false;
  }
  c = Normalised(c);
  float rotation[16];
  BuildRotation4x4(rotation, angle, d.x, d.y, d.z);
  const Point3 turned{rotation[0] * c.x + rotation[4] * c.y + rotation[8] * c.z,
                      rotation[1] * c.x + rotation[5] * c.y + rotation[9] * c.z,
                      rotation[2] * c.x + rotation[6] * c.y + rotation[10] * c.z};
  // The second cross product makes angle 0 point opposite to the part of the reference
  // perpendicular to d: axis (0, 0, 1) with reference (1, 0, 0) gives (-1, 0, 0). The fallbacks
  // that return false use r x a instead, which may be the zero vector.
  out = Cross(turned, d);
  if (IsZero(out)) {
    out = Normalised(Cross(r, a));
    return false;
  }
  out = Normalised(out);
  return true;
}

float ProjectPointOnLine3D(Point3& out, const Point3& p, const Point3& a, const Point3& b) {
  const Point3 d = Sub(b, a);
  const float dd = Dot(d, d);
  if (dd == 0.0f) {
    out = a;
    return out.x;
  }
  const float t = Dot(Sub(p, a), d) / dd;
  out = {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
  return out.x;
}

bool IsPointOnPlane(const Point3& p, const Point3& q, const Point3& n) {
  const Point3 v = Sub(p, q);
  if (Dot(v, v) < 0.001f) return true;
  // This compares the sine of the angle out of the plane, not a distance, so the allowed offset
  // grows with the distance from q: about 0.1 at 100 units.
  return std::fabs(Dot(Normalised(v), n)) < 0.001f;
}

void OrientPolylineTowards(Point3* points, int count, const Point3& view) {
  if (points == nullptr || count < 4) return;
  // Three points a third of the way apart stand for the whole winding; with 9 points these are 0,
  // 3 and 6.
  const Point3 u = Sub(points[count / 3], points[0]);
  const Point3 w = Sub(points[2 * count / 3], points[0]);
  auto small = [](const Point3& v) {
    return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z) < 1e-5f;
  };
  if (small(u) || small(w)) return;
  if (Dot(Cross(Normalised(u), Normalised(w)), view) < 0.0f) std::reverse(points, points + count);
}

// ---- slices ------------------------------------------------------------------------------------

void GaussianSmooth3x3(std::int16_t* out, const std::int16_t* in, int width, int height) {
  if (out == nullptr || in == nullptr || width <= 0 || height <= 0) return;
  // Clearing first gives the zero border, and means `out` must not overlap `in`.
  std::fill(out, out + static_cast<std::int64_t>(width) * height, std::int16_t{0});
  static constexpr int kWeights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          sum += kWeights[dy + 1][dx + 1] * in[static_cast<std::int64_t>(y + dy) * width + x + dx];
      // The weights add up to 16, so the result stays within the 16-bit range and flat areas keep
      // their value.
      out[static_cast<std::int64_t>(y) * width + x] = static_cast<std::int16_t>(sum / 16);
    }
  }
}

void ResliceNearest(Image16& out, const Image16& in, const float* m, std::int16_t outside) {
  if (out.pixels == nullptr || in.pixels == nullptr) return;
  for (int j = 0; j < out.height; ++j) {
    // Each row starts afresh from the matrix, so the rounding gathered by the repeated additions
    // along i does not carry into the next row.
    float sx = m[4] * static_cast<float>(j) + m[12];
    float sy = m[5] * static_cast<float>(j) + m[13];
    std::int16_t* row = out.pixels + static_cast<std::int64_t>(j) * out.width;
    for (int i = 0; i < out.width; ++i, sx += m[0], sy += m[1]) {
      // Truncation toward zero; the comparison in floats keeps huge positions from overflowing.
      if (!(sx >= 1.0f) || !(sy >= 1.0f) || sx >= static_cast<float>(in.width - 1) ||
          sy >= static_cast<float>(in.height - 1)) {
        row[i] = outside;
        continue;
      }
      row[i] = in.pixels[static_cast<std::int64_t>(static_cast<int>(sy)) * in.width +
                         static_cast<int>(sx)];
    }
  }
}

}  // namespace vx::tridex
