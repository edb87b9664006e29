// Plane and space geometry helpers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/matrix4.h"
#include "shared/utility.h"

namespace vx {

namespace {

// Answers questions about points, segments and polygons, builds 4x4 matrices and copies one 32-bit
// image into another. The integer routines share small vector helpers whose products are 64-bit,
// and turn to float for angles and quotients. Both angle functions end in one helper that gives
// radians from 0 to 2π. Matrices keep their translation in elements 12 to 14, and the polygon
// areas read them that way: the area in space builds a frame in the polygon's plane and hands its
// inverse to the projected area.
float AngleOf(float dx, float dy) {
  // A vertical vector would divide by zero below, so it is answered here; a zero vector gives 0.
  if (dx == 0.0f) {
    if (dy > 0.0f) return 1.5707964f;
    if (dy < 0.0f) return 4.712389f;
    return 0.0f;
  }
  // atan covers only the right half-plane, so the left half adds π and the lower right 2π: (-1,
  // -1) gives 0.785 + 3.142 = 3.927.
  const float a = std::atan(dy / dx);
  if (dx < 0.0f) return a + 3.1415927f;
  if (dy < 0.0f) return a + 6.2831855f;
  return a;
}

// u.y * w.x - u.x * w.y: negative when w lies clockwise of u on the screen.
std::int64_t Turn(platform::Point u, platform::Point w) {
  return static_cast<std::int64_t>(u.y) * w.x - static_cast<std::int64_t>(u.x) * w.y;
}

// The subtraction is done in int, so the two points must be close enough for the difference to
// fit.
platform::Point Sub(platform::Point a, platform::Point b) { return {a.x - b.x, a.y - b.y}; }

std::int64_t SquaredLength(platform::Point d) {
  return static_cast<std::int64_t>(d.x) * d.x + static_cast<std::int64_t>(d.y) * d.y;
}

bool IsZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

}  // namespace

float VectorAngle(platform::Point from, platform::Point to) {
  // Widened before subtracting, so points far apart do not overflow.
  const auto dx = static_cast<std::int64_t>(to.x) - from.x;
  const auto dy = static_cast<std::int64_t>(to.y) - from.y;
  return AngleOf(static_cast<float>(dx), static_cast<float>(dy));
}

float VectorAngleF(const Point3& from, const Point3& to) {
  return AngleOf(to.x - from.x, to.y - from.y);
}

// Expects the corners clockwise on the screen. The spokes from q[0] cut the polygon into
// triangles; a binary search finds the one whose wedge holds p, and one edge test decides.
bool IsPointInConvexPolygon(platform::Point p, const platform::Point* q, int count) {
  if (q == nullptr || count < 3) return false;
  const int n = count;
  const platform::Point rel = Sub(p, q[0]);
  // Rejects points outside the angle at q[0], so the search below deals only with directions
  // between the first and last spokes.
  if (Turn(Sub(q[1], q[0]), rel) > 0 || Turn(Sub(q[n - 1], q[0]), rel) < 0) return false;
  int lo = 2, hi = n - 1, k = -1;
  // Finds the lowest k whose spoke lies clockwise beyond p. In the square (0,0), (10,0), (10,10),
  // (0,10) with p (6,3), the spoke to corner 2 gives 10 * 6 - 10 * 3 = 30, so k = 2.
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (Turn(Sub(q[mid], q[0]), rel) <= 0) {
      lo = mid + 1;
    } else {
      k = mid;
      hi = mid - 1;
    }
  }
  // No wedge: the point lies on the line of the closing edge Q(n-1)-Q0, which counts as
  // outside like the polygon's other edges.
  if (k < 0) return false;
  // The outer edge of the wedge decides: in that example 10 * -4 - 0 * 3 = -40, so p is inside.
  return Turn(Sub(q[k], q[k - 1]), Sub(p, q[k - 1])) < 0;
}

float SquaredDistancePointToSegment(platform::Point a, platform::Point b, platform::Point p) {
  const platform::Point d = Sub(b, a);
  const platform::Point ap = Sub(p, a);
  const std::int64_t g =
      static_cast<std::int64_t>(ap.x) * d.x + static_cast<std::int64_t>(ap.y) * d.y;
  const std::int64_t dd = SquaredLength(d);
  // The foot would fall before a, so a is nearest. Equal end points also leave here, with g and dd
  // both 0, which keeps the division below from being 0 / 0.
  if (g <= 0) return static_cast<float>(SquaredLength(ap));
  if (g >= dd) return static_cast<float>(SquaredLength(Sub(p, b)));
  const float t = static_cast<float>(g) / static_cast<float>(dd);
  // The foot is taken to a whole pixel before measuring, so the result is the distance to that
  // pixel. From (0,0) to (10,0) with p (4,3), t is 0.4, the foot (4,0) and the result 9.
  const platform::Point foot{
      static_cast<int>(static_cast<float>(a.x) + static_cast<float>(d.x) * t + 0.5f),
      static_cast<int>(static_cast<float>(a.y) + static_cast<float>(d.y) * t + 0.5f)};
  return static_cast<float>(SquaredLength(Sub(p, foot)));
}

// The line has no ends here: t is not clamped, so the result may lie beyond a or b.
void ProjectPointOntoLine(platform::Point& out, platform::Point p, platform::Point a,
                          platform::Point b) {
  // Equal points give no direction and would make t 0 / 0.
  if (a == b) {
    out = a;
    return;
  }
  // This runs from b to a, so t is negative on b's side of a; the product with ab below restores
  // the direction.
  const platform::Point ab = Sub(a, b);
  const platform::Point ap = Sub(p, a);
  const float t = static_cast<float>(static_cast<std::int64_t>(ap.x) * ab.x +
                                     static_cast<std::int64_t>(ap.y) * ab.y) /
                  static_cast<float>(SquaredLength(ab));
  out.x = static_cast<int>(static_cast<float>(a.x) + t * static_cast<float>(ab.x) + 0.5f);
  out.y = static_cast<int>(static_cast<float>(a.y) + t * static_cast<float>(ab.y) + 0.5f);
}

// The end point p3 comes before the second control point p2 in the arguments. out must have room
// for the number of points returned, and p3 itself is not among them: step 0.25 samples t = 0,
// 0.25, 0.5 and 0.75.
int SampleCubicBezier(const Point3& p0, const Point3* p1, const Point3* p3, const Point3* p2,
                      float step, Point3* out) {
  if (p1 == nullptr || p3 == nullptr || p2 == nullptr || out == nullptr) return 0;
  // Written as a negation so that a NaN step is refused too.
  if (!(step > 0.0f) || step > 1.0f) return 0;
  // The number of samples is counted in integers, so a step of 1 / c always gives c points,
  // however the sum of the steps rounds. Steps too small to advance a float are refused.
  const double perStep = 1.0 / static_cast<double>(step);
  if (perStep > 16777216.0) return 0;
  const double nearest = std::round(perStep);
  // As a float, 0.01 is slightly too small and gives 100.000002 steps; rounding up alone would
  // make 101 points. A step of 0.3 gives 3.33 and is rounded up to 4.
  const int count = std::fabs(perStep - nearest) <= perStep * 1e-6
                        ? static_cast<int>(nearest)
                        : static_cast<int>(std::ceil(perStep));
  for (int i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) * step;
    const float s = 1.0f - t;
    const float b0 = s * s * s, b1 = 3.0f * t * s * s, b2 = 3.0f * t * t * s, b3 = t * t * t;
    out[i].x = b0 * p0.x + b1 * p1->x + b2 * p2->x + b3 * p3->x;
    out[i].y = b0 * p0.y + b1 * p1->y + b2 * p2->y + b3 * p3->y;
    out[i].z = b0 * p0.z + b1 * p1->z + b2 * p2->z + b3 * p3->z;
  }
  return count;
}

// Sums the signed trapezoids under each edge after m has moved the points; their z is dropped. The
// sign follows the winding: the unit square (0,0), (1,0), (1,1), (0,1) under the identity gives
// -1.
float ProjectedPolygonArea(const Point3* points, int count, const float* m) {
  if (points == nullptr || m == nullptr || count <= 0) return 0.0f;
  auto x = [&](const Point3& p) { return m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]; };
  auto y = [&](const Point3& p) { return m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]; };
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    const Point3& cur = points[i];
    const Point3& prev = points[i == 0 ? count - 1 : i - 1];
    sum += (x(cur) - x(prev)) * (y(cur) + y(prev)) * 0.5f;
  }
  return sum;
}

float PolygonArea3D(const Point3* points, int count) {
  if (points == nullptr || count <= 2) return 0.0f;
  float e1[3] = {}, d2[3] = {};
  bool haveE1 = false, haveD2 = false;
  // Looks for two directions from the first point that span the plane. Points equal to the first
  // give none, and a cosine within 0.0001 of 1 counts as the same direction.
  for (int i = 1; i < count && !haveD2; ++i) {
    float d[3] = {points[i].x - points[0].x, points[i].y - points[0].y, points[i].z - points[0].z};
    if (IsZero(d)) continue;
    NormalizeVector3KeepZero(d);
    if (!haveE1) {
      std::memcpy(e1, d, sizeof d);
      haveE1 = true;
      continue;
    }
    const float dot = e1[0] * d[0] + e1[1] * d[1] + e1[2] * d[2];
    if (std::fabs(static_cast<double>(dot - 1.0f)) >= 0.0001) {
      std::memcpy(d2, d, sizeof d);
      haveD2 = true;
    }
  }
  // Points all along one direction enclose no area.
  if (!haveD2) return 0.0f;
  float n[3], e2[3];
  CrossProduct3(n, e1, d2);
  if (IsZero(n)) return 0.0f;
  NormalizeVector3KeepZero(n);
  // Crossing the normal with e1 gives a second axis square to e1 in the plane, which d2 itself
  // need not be.
  CrossProduct3(e2, n, e1);
  if (IsZero(e2)) return 0.0f;
  NormalizeVector3KeepZero(e2);
  // The frame turns plane coordinates into space, so its inverse lays the polygon flat. No
  // translation is needed: a constant offset cancels out around a closed outline.
  float frame[16];
  SetIdentity4x4(frame);
  for (int r = 0; r < 3; ++r) {
    frame[r] = e1[r];
    frame[4 + r] = e2[r];
    frame[8 + r] = n[r];
  }
  float inverse[16];
  InvertMatrix4x4(inverse, frame);
  return ProjectedPolygonArea(points, count, inverse);
}

float BuildOrientationMatrix(float* out, const float* cosines) {
  // Both directions are copied before out is written, so the input is left unscaled. cosines must
  // hold six values and out sixteen.
  float row[3] = {cosines[0], cosines[1], cosines[2]};
  float col[3] = {cosines[3], cosines[4], cosines[5]};
  NormalizeVector3KeepZero(row);
  NormalizeVector3KeepZero(col);
  float normal[3];
  CrossProduct3(normal, row, col);
  const float length = NormalizeVector3KeepZero(normal);
  SetIdentity4x4(out);
  for (int r = 0; r < 3; ++r) {
    out[r] = row[r];
    out[4 + r] = col[r];
    out[8 + r] = normal[r];
  }
  return length;
}

void MakeRotationAboutPoint(float* out, const Point3& c, const Point3& a, const Point3& b) {
  // Only x and y count. The difference may pass half a turn, which does no harm: from 350 to 10
  // degrees it is -340, the same rotation as 20.
  const float angle = VectorAngleF(c, b) - VectorAngleF(c, a);
  float toCentre[16], fromCentre[16], rotation[16], product[16];
  SetIdentity4x4(toCentre);
  toCentre[12] = c.x;
  toCentre[13] = c.y;
  toCentre[14] = c.z;
  SetIdentity4x4(fromCentre);
  fromCentre[12] = -c.x;
  fromCentre[13] = -c.y;
  fromCentre[14] = -c.z;
  BuildRotation4x4(rotation, angle, 0.0f, 0.0f, 1.0f);
  // The factors are ordered so that a point is first moved by -c, then turned, then moved back,
  // which leaves c in place.
  MultiplyMatrix4x4(product, toCentre, rotation);
  MultiplyMatrix4x4(out, product, fromCentre);
}

void MakeFitMatrix(float* out, int w, int h, int targetW, int targetH, float factor) {
  // The smaller ratio keeps the whole image inside the target when factor is 1: 200x100 into
  // 400x400 gives min(2, 4) = 2. w and h are divisors and must not be 0.
  const float s = std::min(static_cast<float>(targetW) / static_cast<float>(w),
                           static_cast<float>(targetH) / static_cast<float>(h)) *
                  factor;
  float centre[16], scale[16], origin[16], product[16];
  SetIdentity4x4(centre);
  centre[12] = static_cast<float>(targetW) / 2.0f;
  centre[13] = static_cast<float>(targetH) / 2.0f;
  SetIdentity4x4(scale);
  scale[0] = s;
  scale[5] = s;
  SetIdentity4x4(origin);
  // Moving the image's centre to the origin first makes the scale act around it; in the example
  // (0, 0) lands at (0, 100).
  origin[12] = -static_cast<float>(w) / 2.0f;
  origin[13] = -static_cast<float>(h) / 2.0f;
  MultiplyMatrix4x4(product, centre, scale);
  MultiplyMatrix4x4(out, product, origin);
}

void BlitImage(DibBuffer& target, const DibBuffer& source, int x, int y) {
  if (target.pixels == nullptr || source.pixels == nullptr) return;
  // Only the columns that land inside the target are copied, a row at a time.
  const std::int64_t first = std::max<std::int64_t>(0, -static_cast<std::int64_t>(x));
  // In source columns: with x = 5, a target 10 wide takes columns 0 to 4 of a source 8 wide; with
  // x = -3 it takes 3 to 7.
  const std::int64_t last =
      std::min<std::int64_t>(source.width, static_cast<std::int64_t>(target.width) - x);
  if (first >= last) return;
  for (std::int32_t r = 0; r < source.height; ++r) {
    const std::int64_t ty = static_cast<std::int64_t>(r) + y;
    if (ty < 0 || ty >= target.height) continue;
    // Both buffers are read as packed rows of 4-byte pixels without padding. x + first is never
    // negative, so the copy stays within the row.
    std::memmove(target.pixels + (ty * target.width + x + first) * 4,
                 source.pixels + (static_cast<std::int64_t>(r) * source.width + first) * 4,
                 static_cast<std::size_t>(last - first) * 4);
  }
}

}  // namespace vx
