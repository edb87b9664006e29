/*
 * Checks the plane and space geometry, matrix and image copying helpers of vx with small inputs
 * whose results can be worked out by hand. Each case stands alone and touches no files. Besides
 * ordinary values, the cases pin down signs, rounding and the answers for degenerate input such as
 * repeated points, parallel directions or empty buffers. The matrices are flat arrays of 16 floats
 * with the translation in elements 12 to 14, and several are checked by sending points through
 * TransformPoint3.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "shared/matrix4.h"
#include "shared/utility.h"

namespace {

using platform::Point;
using vx::Point3;

// Angles run from 0 up to 2 pi, growing from the x axis towards positive y, so (1, -1) gives 7 pi
// / 4 = 5.497787 and not a negative angle. Two equal points give 0.
TEST(UtilityGeometry, VectorAngle) {
  struct Case {
    Point to;
    float angle;
  } cases[] = {{{0, 5}, 1.5707964f},   {{0, -5}, 4.712389f}, {{0, 0}, 0.0f},
               {{-1, 0}, 3.1415927f},  {{1, -1}, 5.497787f}, {{1, 1}, 0.7853982f},
               {{-1, -1}, 3.9269907f}, {{3, 0}, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(vx::VectorAngle({0, 0}, c.to), c.angle) << c.to.x << "," << c.to.y;
    // The same directions from another start. The z values 3 and -7 differ on purpose and must not
    // change the angle.
    EXPECT_FLOAT_EQ(vx::VectorAngleF({10, 10, 3}, {10.0f + c.to.x, 10.0f + c.to.y, -7}), c.angle);
  }
  EXPECT_FLOAT_EQ(vx::VectorAngle({5, 5}, {5, 9}), 1.5707964f);
}

TEST(UtilityGeometry, PointInConvexPolygon) {
  // Clockwise on the screen.
  const Point square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(vx::IsPointInConvexPolygon({5, 5}, square, 4));
  EXPECT_TRUE(vx::IsPointInConvexPolygon({1, 9}, square, 4));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({11, 5}, square, 4));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({5, -1}, square, 4));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({-1, 5}, square, 4));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({5, 11}, square, 4));

  const Point hexagon[] = {{10, 0}, {20, 5}, {20, 15}, {10, 20}, {0, 15}, {0, 5}};
  EXPECT_TRUE(vx::IsPointInConvexPolygon({10, 10}, hexagon, 6));
  EXPECT_TRUE(vx::IsPointInConvexPolygon({3, 7}, hexagon, 6));
  // Inside the hexagon's bounding box but cut off by a slanted edge: between (0,5) and (10,0) the
  // edge is at y = 4.5 for x = 1, and the point lies above it. A test of the box alone would
  // accept it.
  EXPECT_FALSE(vx::IsPointInConvexPolygon({1, 1}, hexagon, 6));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({19, 19}, hexagon, 6));
}

TEST(UtilityGeometry, PointInConvexPolygonWithoutAWedgeStaysInBounds) {
  // Points on the line through Q0 and Q(n-1) find no wedge; the answer is "outside", and no
  // vertex beyond the list is read (the list is exactly as long as the count).
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // This point lies on the edge from Q0 to Q3 and the last one is Q0 itself, so a hit on that
  // border counts as outside.
  EXPECT_FALSE(vx::IsPointInConvexPolygon({0, 5}, square.data(), 4));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({0, 20}, square.data(), 4));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({0, 0}, square.data(), 4));
  // Too few vertices to enclose anything.
  const std::vector<Point> two = {{0, 0}, {10, 0}};
  EXPECT_FALSE(vx::IsPointInConvexPolygon({5, 0}, two.data(), 2));
  EXPECT_FALSE(vx::IsPointInConvexPolygon({5, 0}, two.data(), 1));
  // A null list is allowed with a count of 0, so the count has to be checked before the first
  // vertex is read.
  EXPECT_FALSE(vx::IsPointInConvexPolygon({5, 0}, nullptr, 0));
}

TEST(UtilityGeometry, SquaredDistanceToSegment) {
  // Beyond an end, the distance is taken to that end and not to the extended line: (-3,4) is
  // measured from (0,0), giving 9 + 16 = 25, and (13,4) from (10,0) gives the same.
  struct Case {
    Point p;
    float d2;
  } cases[] = {
      {{5, 3}, 9.0f}, {{-3, 4}, 25.0f}, {{13, 4}, 25.0f}, {{0, 0}, 0.0f}, {{10, -2}, 4.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(vx::SquaredDistancePointToSegment({0, 0}, {10, 0}, c.p), c.d2);
  // The foot is rounded to whole pixels: on the diagonal from (0,0) to (10,10) the foot of (3,4)
  // is (3.5,3.5) -> (4,4), one pixel from the point.
  EXPECT_FLOAT_EQ(vx::SquaredDistancePointToSegment({0, 0}, {10, 10}, {3, 4}), 1.0f);
  // A segment of one point.
  EXPECT_FLOAT_EQ(vx::SquaredDistancePointToSegment({2, 2}, {2, 2}, {5, 6}), 25.0f);
}

TEST(UtilityGeometry, ProjectPointOntoLine) {
  Point out{-1, -1};
  // Two equal line points give no direction to project on, so the result is that point itself,
  // with no division by a zero length.
  vx::ProjectPointOntoLine(out, {7, 9}, {3, 3}, {3, 3});
  EXPECT_EQ(out, (Point{3, 3}));
  vx::ProjectPointOntoLine(out, {5, 7}, {0, 0}, {10, 0});
  EXPECT_EQ(out, (Point{5, 0}));
  // Beyond the ends, on the line's extension; + 0.5 then truncation towards zero rounds
  // negative coordinates up (-4 + 0.5 -> -3).
  vx::ProjectPointOntoLine(out, {14, 3}, {0, 0}, {10, 0});
  EXPECT_EQ(out, (Point{14, 0}));
  vx::ProjectPointOntoLine(out, {-4, 3}, {0, 0}, {10, 0});
  EXPECT_EQ(out, (Point{-3, 0}));
  vx::ProjectPointOntoLine(out, {0, 10}, {0, 0}, {10, 10});
  EXPECT_EQ(out, (Point{5, 5}));
}

TEST(UtilityGeometry, SampleCubicBezier) {
  const Point3 p0{0, 0, 0}, p1{0, 10, 0}, p2{10, 10, 0}, p3{10, 0, 4};
  Point3 out[64];
  // The end point p3 is passed before the second control point p2. A step of 0.25 samples t = 0,
  // 0.25, 0.5 and 0.75; the end at t = 1 is not written, so a caller who needs p3 must add it.
  EXPECT_EQ(vx::SampleCubicBezier(p0, &p1, &p3, &p2, 0.25f, out), 4);
  EXPECT_EQ(out[0], p0);
  // t = 0.5: the curve's middle.
  EXPECT_FLOAT_EQ(out[2].x, 5.0f);
  // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so y = (3 x 10 + 3 x 10) / 8 = 7.5 and z = 4
  // / 8 = 0.5. Swapping p2 and p3 would change both.
  EXPECT_FLOAT_EQ(out[2].y, 7.5f);
  EXPECT_FLOAT_EQ(out[2].z, 0.5f);
  EXPECT_EQ(vx::SampleCubicBezier(p0, &p1, &p3, &p2, 1.0f, out), 1);
  EXPECT_EQ(out[0], p0);

  // Rejected steps and missing points write nothing.
  Point3 untouched[2] = {{7, 7, 7}, {7, 7, 7}};
  // Steps must lie above 0 and not exceed 1. NaN fails every ordered comparison, so it needs a
  // check written to catch it, and 1e-9 would ask for a billion points.
  for (float step : {0.0f, -0.5f, 1.5f, NAN, 1e-9f})
    EXPECT_EQ(vx::SampleCubicBezier(p0, &p1, &p3, &p2, step, untouched), 0) << step;
  EXPECT_EQ(vx::SampleCubicBezier(p0, nullptr, &p3, &p2, 0.5f, untouched), 0);
  EXPECT_EQ(vx::SampleCubicBezier(p0, &p1, nullptr, &p2, 0.5f, untouched), 0);
  EXPECT_EQ(vx::SampleCubicBezier(p0, &p1, &p3, nullptr, 0.5f, untouched), 0);
  EXPECT_EQ(untouched[0], (Point3{7, 7, 7}));

  // Any step of 1 / c gives exactly c points, whichever way the float sum rounds (0.1 added ten
  // times stays below 1 in single precision).
  std::vector<Point3> many(1001);
  for (int c : {3, 7, 10, 20, 30, 49, 100, 1000}) {
    const float step = 1.0f / static_cast<float>(c);
    EXPECT_EQ(vx::SampleCubicBezier(p0, &p1, &p3, &p2, step, many.data()), c) << c;
  }
  // A step that does not divide 1 covers [0, 1) with the last sample below 1.
  EXPECT_EQ(vx::SampleCubicBezier(p0, &p1, &p3, &p2, 0.3f, out), 4);
}

TEST(UtilityGeometry, PolygonArea3D) {
  const Point3 cw[] = {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}};
  const Point3 ccw[] = {{0, 0, 5}, {0, 1, 5}, {1, 1, 5}, {1, 0, 5}};
  // The result is negative for both directions of travel, so its sign says nothing about the
  // orientation; ProjectedPolygonArea is the one tested for that.
  EXPECT_NEAR(vx::PolygonArea3D(cw, 4), -1.0f, 1e-5);
  EXPECT_NEAR(vx::PolygonArea3D(ccw, 4), -1.0f, 1e-5);
  // A tilted 2 x 3 rectangle.
  const Point3 tilted[] = {{0, 0, 0}, {2, 0, 0}, {2, 3, 3}, {0, 3, 3}};
  // The sides are 2 and the square root of 3 x 3 + 3 x 3, about 4.243, so the area is about 8.485.
  EXPECT_NEAR(vx::PolygonArea3D(tilted, 4), -2.0f * std::sqrt(18.0f), 1e-4);

  const Point3 line[] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}};
  EXPECT_EQ(vx::PolygonArea3D(line, 3), 0.0f);
  const Point3 opposite[] = {{0, 0, 0}, {1, 0, 0}, {-2, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(vx::PolygonArea3D(opposite, 4), 0.0f);
  EXPECT_EQ(vx::PolygonArea3D(cw, 2), 0.0f);
  // Repeated first points are skipped.
  const Point3 repeated[] = {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  EXPECT_NEAR(vx::PolygonArea3D(repeated, 5), -4.0f, 1e-5);
}

TEST(UtilityGeometry, ProjectedPolygonAreaSign) {
  float identity[16];
  vx::SetIdentity4x4(identity);
  // Counter-clockwise with y up.
  const Point3 ccw[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  EXPECT_FLOAT_EQ(vx::ProjectedPolygonArea(ccw, 4, identity), -4.0f);
  float shifted[16];
  vx::SetIdentity4x4(shifted);
  // Moves the polygon by (100, -50). The area must not depend on where the polygon lies.
  shifted[12] = 100;
  shifted[13] = -50;
  EXPECT_FLOAT_EQ(vx::ProjectedPolygonArea(ccw, 4, shifted), -4.0f);
  EXPECT_EQ(vx::ProjectedPolygonArea(ccw, 0, identity), 0.0f);
}

TEST(UtilityGeometry, BuildOrientationMatrix) {
  float m[16];
  const float axial[6] = {1, 0, 0, 0, 1, 0};
  // The six values are two directions of three. They land in elements 0 to 2 and 4 to 6, and their
  // cross product in 8 to 10, which for these axes gives the identity.
  EXPECT_FLOAT_EQ(vx::BuildOrientationMatrix(m, axial), 1.0f);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], vx::kIdentity4x4[i]) << i;

  const float unnormalised[6] = {2, 0, 0, 0, 0, -3};  // coronal
  // Lengths 2 and 3 must be scaled to 1, hence -1 and not -3 in element 6.
  EXPECT_FLOAT_EQ(vx::BuildOrientationMatrix(m, unnormalised), 1.0f);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_FLOAT_EQ(m[6], -1.0f);
  EXPECT_FLOAT_EQ(m[9], 1.0f);  // (1,0,0) x (0,0,-1) = (0,1,0)

  // Both directions lie along x, so their cross product is zero and there is no third axis. The
  // temporary array lives until the end of the full statement, so the pointer stays valid during
  // the call.
  EXPECT_EQ(vx::BuildOrientationMatrix(m, std::array<float, 6>{1, 0, 0, 2, 0, 0}.data()), 0.0f);
  // Missing directions (all zero) report 0 instead of a matrix full of NaNs.
  const float zero[6] = {};
  EXPECT_EQ(vx::BuildOrientationMatrix(m, zero), 0.0f);
  for (float v : m) EXPECT_FALSE(std::isnan(v));
}

TEST(UtilityGeometry, RotationAboutPointTurnsAToB) {
  float m[16];
  // The point a is 5 from the centre and b is 7. A rotation keeps distances, so a ends in b's
  // direction at (10, 25) and not on b at (10, 27).
  const Point3 c{10, 20, 0}, a{15, 20, 0}, b{10, 27, 0};
  vx::MakeRotationAboutPoint(m, c, a, b);
  float p[3] = {a.x, a.y, a.z}, q[3];
  vx::TransformPoint3(q, p, m);
  EXPECT_NEAR(q[0], 10.0f, 1e-4);
  EXPECT_NEAR(q[1], 25.0f, 1e-4);
  float centre[3] = {c.x, c.y, c.z};
  vx::TransformPoint3(q, centre, m);
  EXPECT_NEAR(q[0], 10.0f, 1e-4);
  EXPECT_NEAR(q[1], 20.0f, 1e-4);
}

TEST(UtilityGeometry, FitMatrix) {
  float m[16];
  // A 512 x 256 image in a 256 x 256 area: the width allows a scale of 0.5 and the height 1, and
  // the smaller one is used so that all of it fits.
  vx::MakeFitMatrix(m, 512, 256, 256, 256, 1.0f);
  EXPECT_FLOAT_EQ(m[0], 0.5f);
  EXPECT_FLOAT_EQ(m[5], 0.5f);
  EXPECT_FLOAT_EQ(m[10], 1.0f);
  float centre[3] = {256, 128, 0}, out[3];
  vx::TransformPoint3(out, centre, m);
  EXPECT_FLOAT_EQ(out[0], 128.0f);
  EXPECT_FLOAT_EQ(out[1], 128.0f);
  float corner[3] = {0, 0, 0};
  vx::TransformPoint3(out, corner, m);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  // The scaled image is 128 high in an area of 256, so centring leaves 64 above it.
  EXPECT_FLOAT_EQ(out[1], 64.0f);
  vx::MakeFitMatrix(m, 100, 100, 400, 200, 0.5f);
  // The fit alone would be min(4, 2) = 2, and the last argument, 0.5, multiplies it to 1.
  EXPECT_FLOAT_EQ(m[0], 1.0f);
}

TEST(UtilityGeometry, BlitImageClipsToTheTarget) {
  vx::DibBuffer target, source;
  target.Resize(4, 3);
  source.Resize(3, 2);
  auto px = [](vx::DibBuffer& b, int x, int y) -> std::uint32_t& {
    return reinterpret_cast<std::uint32_t*>(b.pixels)[y * b.width + x];
  };
  // The offsets cover a source fully inside, cut at the right and bottom, cut at the left and top,
  // and wholly outside on each of the four sides, where not one pixel may change.
  struct Case {
    int x, y;
  } cases[] = {{0, 0}, {2, 2}, {-2, -1}, {3, 1}, {-3, 0}, {4, 0}, {0, 3}, {1, -2}};
  for (const Case& c : cases) {
    // Refilled for each offset, so pixels from the previous blit cannot pass for this one's.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) px(target, x, y) = 0xEEEEEEEE;
    // Each source pixel holds its own position, so a wrong row or column shows in the value. With
    // offset (-2,-1), target pixel (0,0) must get source pixel (2,1), which is 0x102.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) px(source, x, y) = static_cast<std::uint32_t>(0x100 * y + x);
    vx::BlitImage(target, source, c.x, c.y);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int sx = x - c.x, sy = y - c.y;
        const bool covered = sx >= 0 && sx < 3 && sy >= 0 && sy < 2;
        EXPECT_EQ(px(target, x, y),
                  covered ? static_cast<std::uint32_t>(0x100 * sy + sx) : 0xEEEEEEEEu)
            << "offset " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
    }
  }
  vx::DibBuffer empty;
  // An empty buffer on either side has nothing to copy; the calls only have to return.
  vx::BlitImage(target, empty, 0, 0);
  vx::BlitImage(empty, source, 0, 0);
}

}  // namespace
