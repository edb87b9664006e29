// Small free functions shared by the workstation's labels, views and host: scan-line flood fills
// on 8-bit and float images, colour-space conversions for the colour curves, plane and space
// geometry and two slice filters. Angles are in radians; matrices are the column-major 4x4
// floats of shared/matrix4.h. Degenerate input gives the documented 0, false, identity or
// unchanged result; nothing here fails.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "shared/buffers.h"
#include "shared/utility.h"

namespace vx::tridex {

using vx::Point3;

// Helpers the workstation shares with the workbench unchanged.
using vx::IsPointInConvexPolygon;
using vx::PolygonArea3D;
using vx::ProjectedPolygonArea;
using vx::SquaredDistancePointToSegment;
using vx::VectorAngleF;

struct PointF {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PointF&) const = default;
};

// ---- flood fills -------------------------------------------------------------------------------

// One fill over an 8-bit row-major image. Pending spans wait on `stack` as (row << 32) | column;
// it grows as needed, so a region of any shape is filled completely.
struct MaskRegionFill {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t* data = nullptr;
  std::uint8_t fillValue = 0;
  std::uint8_t backgroundValue = 0;
  std::uint8_t boundaryValue = 0;
  std::vector<std::uint64_t> stack;

  std::int32_t Count() const { return static_cast<std::int32_t>(stack.size()); }

  // Finds a seed by the seed rule and fills from it; nothing without image or seed.
  void Fill();
  // The first row with an even, non-zero number of pixels unlike the background whose first two
  // such columns are more than one apart gives the seed halfway between them.
  bool FindSeed(platform::Point& seed) const;
  // Over [first, last] of the row, pushes the last column of every run of background pixels (a
  // run reaching `last` pushes `last`). Nothing outside the image or when last < first.
  void PushSpans(int first, int last, int row);
  void FreeStack();
};

// The same over a float image.
struct FloatScanFill {
  std::int32_t width = 0;
  std::int32_t height = 0;
  float* data = nullptr;
  float fillValue = 0.0f;
  float backgroundValue = 0.0f;
  float boundaryValue = 0.0f;
  std::vector<std::uint64_t> stack;

  std::int32_t Count() const { return static_cast<std::int32_t>(stack.size()); }

  void Fill();
  bool FindSeed(platform::Point& seed) const;
  void PushSpans(int first, int last, int row);
  // Writes the fill value into [first, last] of the row (clipped to the image).
  void FillSpan(int first, int last, int row);
  void FreeStack();
};

// ---- colour conversions (linear RGB in [0, 1]) --------------------------------------------------

float RgbToLab(const float* rgb, float* lab);  // returns L
void XyzToLab(const float* xyz, float* lab);
void LabToXyz(const float* lab, float* xyz);
void XyzToRgb(const float* xyz, float* rgb);
void RgbToHsv(const float* rgb, float* hsv);
void HsvToRgb(const float* hsv, float* rgb);

// ---- plane geometry ----------------------------------------------------------------------------

// Direction angle in [0, 2pi) of (b - a) + (0.5, 0.5).
float VectorAngleHalfPixel(platform::Point a, platform::Point b);
// The crossing of the line through o along d with the segment s-e; see the rules in the source.
bool IntersectRaySegment2D(PointF& out, PointF o, PointF d, PointF s, PointF e);
// p rotated about c by the angle (counter-clockwise in a y-up frame); false (out = c) when p is c.
bool RotatePointAround(PointF c, PointF p, PointF& out, float angle);
// The angle at p between a - p and b - p, in [0, pi]; 0 when two of the points coincide.
float AngleAtPoint(platform::Point p, platform::Point a, platform::Point b);
// True when the angles at p of the quad's four edges sum to 2pi within 0.05.
bool PointInQuad(platform::Point p, const platform::Point* quad);
// The foot of the perpendicular from p on the line a-b; a when a equals b.
void ProjectPointOnLine2D(PointF& out, PointF p, PointF a, PointF b);
// Shortens the ray o-e to where it first leaves the quad's edges (x and y of four points).
void ClipRayToQuad(PointF o, PointF& e, const Point3* quad);
// Rotation about the axis through c parallel to z that turns p's direction into q's; identity
// when p or q lies within 0.01 of c, where the directions mean nothing.
// (vx::MakeRotationAboutPoint, the workbench's form, has no such guard.)
void MakeRotationAboutPointChecked(float* out, const Point3& c, const Point3& p, const Point3& q);
// The first of 1, 2, 3, 5, 7, 10 ... 1000 mm whose length on screen lies within
// [available / 4, 2 * available / 3] pixels; -1 when none does.
int ChooseScaleBarLength(float available, float mmPerPixel);

// ---- space geometry ----------------------------------------------------------------------------

// The angle between p0->p1 and p2->p3; 0 when either is shorter than 0.01.
float AngleBetweenSegments3D(const Point3& p0, const Point3& p1, const Point3& p2,
                             const Point3& p3);
// Unit normal of the triangle; false (zero vector) when its cross product is exactly zero.
bool TriangleNormal(const Point3& p0, const Point3& p1, const Point3& p2, Point3& out);
// A unit vector perpendicular to a - b, turned by the angle about it from the reference.
bool PerpendicularAtAngle(Point3& out, const Point3& a, const Point3& b, const Point3& r,
                          float angle);
// The foot of the perpendicular from p on the line a-b (a when a equals b); returns its x.
float ProjectPointOnLine3D(Point3& out, const Point3& p, const Point3& a, const Point3& b);
// True when p is q or p - q is perpendicular to the unit normal n (within 0.001).
bool IsPointOnPlane(const Point3& p, const Point3& q, const Point3& n);
// Reverses the polyline in place when it winds away from the view direction.
void OrientPolylineTowards(Point3* points, int count, const Point3& view);

// ---- slices of signed 16-bit pixels -------------------------------------------------------------

struct Image16 {
  std::int16_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// 3x3 binomial smoothing of the interior pixels, truncated toward zero; the border stays 0.
void GaussianSmooth3x3(std::int16_t* out, const std::int16_t* in, int width, int height);
// out(i, j) = in at (M00 i + M01 j + M03, M10 i + M11 j + M13), truncated; positions on the
// source's one-pixel border or outside it give `outside`.
void ResliceNearest(Image16& out, const Image16& in, const float* matrix, std::int16_t outside);

}  // namespace vx::tridex
