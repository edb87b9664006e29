/*
 * Checks region fills, colour conversions, plane and space geometry, and slice filtering and
 * resampling against small cases worked out by hand. The fill tests draw their images as rows of
 * text, which Mask turns into bytes; ByteFill then points a filler at those same bytes, and the
 * test looks at what Fill changed in place. The other tests call free functions and share no
 * state. Degenerate input such as coincident points, collinear corners or parallel lines stands
 * beside the normal cases, because each function has a fixed answer for it that callers can meet.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shared/matrix4.h"
#include "workstation/render/geometry_utils.h"

namespace vx::tridex {
namespace {

constexpr float kPi = 3.14159265f;

// ---- flood fills
// ---------------------------------------------------------------------------------

// Rows of text: '#' boundary (1), '.' background (0); the fill writes 7.
std::vector<std::uint8_t> Mask(const std::vector<std::string>& rows) {
  // The rows are laid end to end, so they must have equal lengths, and that length is the width to
  // give to ByteFill.
  std::vector<std::uint8_t> m;
  for (const auto& r : rows)
    for (char c : r) m.push_back(c == '#' ? 1 : 0);
  return m;
}

// The result points into m, so m must outlive it and must not be resized in between.
MaskRegionFill ByteFill(std::vector<std::uint8_t>& m, int w, int h) {
  MaskRegionFill f;
  f.width = w;
  f.height = h;
  f.data = m.data();
  f.fillValue = 7;
  f.backgroundValue = 0;
  f.boundaryValue = 1;
  return f;
}

TEST(GeometryFill, FillsTheInsideOfAnOutlineOnly) {
  std::vector<std::string> rows = {"..........", "..######..", "..#....#..",
                                   "..#....#..", "..######..", ".........."};
  auto m = Mask(rows);
  MaskRegionFill f = ByteFill(m, 10, 6);
  platform::Point seed;
  ASSERT_TRUE(f.FindSeed(seed));
  // Row 1 has six outline pixels (even, first two adjacent) so it is skipped; row 2 gives (2+7)/2.
  EXPECT_EQ(seed, (platform::Point{4, 2}));
  f.Fill();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = y >= 2 && y <= 3 && x >= 3 && x <= 6;
      const std::uint8_t expected = rows[y][x] == '#' ? 1 : (inside ? 7 : 0);
      EXPECT_EQ(m[y * 10 + x], expected) << x << "," << y;
    }
  // No span is left pending once the fill is done.
  EXPECT_EQ(f.Count(), 0);
}

TEST(GeometryFill, NoSeedLeavesTheImageAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
  };
  // Each case breaks one condition for a seed: there is no boundary pixel, a row has an odd number
  // of them, or the first two have no gap between them.
  const Case cases[] = {
      {"empty", {"....", "...."}},
      {"odd count", {".#..", "...."}},
      {"adjacent pair", {".##.", "...."}},
  };
  for (const auto& c : cases) {
    auto m = Mask(c.rows);
    const auto before = m;
    MaskRegionFill f = ByteFill(m, 4, 2);
    platform::Point seed;
    EXPECT_FALSE(f.FindSeed(seed)) << c.name;
    // Fill looks for its own seed and must write nothing when there is none.
    f.Fill();
    EXPECT_EQ(m, before) << c.name;
  }
  MaskRegionFill none;
  none.Fill();  // null image: nothing happens
}

// A comb of many teeth open to the top needs far more than 512 pending spans at once; the growing
// stack fills every tooth.
TEST(GeometryFill, RegionNeedingManySpansIsFilledCompletely) {
  // The width is 1403: teeth stand in the even columns 2 to 1400 and leave 701 gaps that meet only
  // in row 4. Filling that row opens a separate one-pixel span in each gap above it.
  const int teeth = 700, w = teeth * 2 + 3, h = 6;
  std::vector<std::uint8_t> m(static_cast<std::size_t>(w * h), 0);
  auto at = [&](int x, int y) -> std::uint8_t& { return m[static_cast<std::size_t>(y * w + x)]; };
  for (int x = 0; x < w; ++x) at(x, 0) = at(x, h - 1) = 1;
  for (int y = 0; y < h; ++y) at(0, y) = at(w - 1, y) = 1;
  for (int x = 2; x < w - 1; x += 2)
    for (int y = 1; y < h - 2; ++y) at(x, y) = 1;  // teeth hanging from the top, open at the bottom
  MaskRegionFill f = ByteFill(m, w, h);
  f.Fill();
  // Counts the background pixels that the fill missed.
  int left = 0;
  for (auto v : m) left += v == 0;
  EXPECT_EQ(left, 0);
  // This gives back the storage as well as the entries, so the capacity drops to 0.
  f.FreeStack();
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(f.stack.capacity(), 0u);
}

TEST(GeometryFill, FloatFillMatchesTheByteFill) {
  // The single boundary pixel in the middle makes both fills go round an obstacle.
  std::vector<std::string> rows = {"#####", "#...#", "#.#.#", "#...#", "#####"};
  auto bytes = Mask(rows);
  std::vector<float> values(bytes.begin(), bytes.end());
  MaskRegionFill b = ByteFill(bytes, 5, 5);
  b.Fill();
  FloatScanFill f;
  f.width = 5;
  f.height = 5;
  f.data = values.data();
  f.fillValue = 7.0f;
  f.backgroundValue = 0.0f;
  f.boundaryValue = 1.0f;
  f.Fill();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(values[i], static_cast<float>(bytes[i])) << i;
  // The ends are cut to columns 0 and 4 instead of writing outside the row. FillSpan does not look
  // at what it covers: row 0 was boundary and becomes 7.
  f.FillSpan(-5, 99, 0);  // clipped to the row
  for (int x = 0; x < 5; ++x) EXPECT_EQ(values[static_cast<std::size_t>(x)], 7.0f);
}

// ---- colour conversions
// ---------------------------------------------------------------------------

void ExpectTriple(const float* got, std::initializer_list<float> want, float tolerance,
                  const char* what) {
  int i = 0;
  // got[i++] has already moved i on when the message is built, hence i - 1.
  for (float w : want) EXPECT_NEAR(got[i++], w, tolerance) << what << " component " << i - 1;
}

TEST(GeometryColour, HsvConversions) {
  struct Case {
    float rgb[3];
    float hsv[3];
  };
  // Hue takes the full circle as 0 to 1, so green is 1/3 and magenta 5/6. A grey has no hue, and
  // the conversion reports 0 for both hue and saturation.
  const Case toHsv[] = {
      {{1, 0, 0}, {0, 1, 1}},
      {{0, 1, 0}, {1.0f / 3, 1, 1}},
      {{0, 0, 1}, {2.0f / 3, 1, 1}},
      {{1, 0, 1}, {5.0f / 6, 1, 1}},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : toHsv) {
    float hsv[3];
    RgbToHsv(c.rgb, hsv);
    ExpectTriple(hsv, {c.hsv[0], c.hsv[1], c.hsv[2]}, 1e-5f, "RgbToHsv");
    float back[3];
    HsvToRgb(hsv, back);
    ExpectTriple(back, {c.rgb[0], c.rgb[1], c.rgb[2]}, 1e-5f, "round trip");
  }
  // Hues between the main colours: 1/12 is 30 degrees, halfway from red to yellow, so green is
  // 0.5. 11/12 is 330 degrees, in the last sector before the circle closes at red.
  const Case toRgb[] = {
      {{0, 1, 1}, {0.5f, 1, 1}},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
      {{1, 0.5f, 0}, {1.0f / 12, 1, 1}},
      {{1, 0, 0.5f}, {11.0f / 12, 1, 1}},
  };
  for (const auto& c : toRgb) {
    float rgb[3];
    HsvToRgb(c.hsv, rgb);
    ExpectTriple(rgb, {c.rgb[0], c.rgb[1], c.rgb[2]}, 1e-5f, "HsvToRgb");
  }
}

TEST(GeometryColour, LabConversions) {
  // White is L 100 with a and b near 0; black L 0.
  float lab[3];
  const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
  // The return value is L; a and b are read from the array.
  EXPECT_NEAR(RgbToLab(white, lab), 100.0f, 0.05f);
  EXPECT_NEAR(lab[1], 0.0f, 0.1f);
  EXPECT_NEAR(lab[2], 0.0f, 0.1f);
  EXPECT_NEAR(RgbToLab(black, lab), 0.0f, 1e-3f);
  // Lab -> XYZ -> RGB returns the colour, on both branches of f.
  const float colours[][3] = {{0.8f, 0.2f, 0.1f}, {0.1f, 0.6f, 0.9f}, {0.002f, 0.003f, 0.001f}};
  for (const auto& c : colours) {
    RgbToLab(c, lab);
    float xyz[3], rgb[3];
    LabToXyz(lab, xyz);
    XyzToRgb(xyz, rgb);
    ExpectTriple(rgb, {c[0], c[1], c[2]}, 2e-3f, "Lab round trip");
  }
}

TEST(GeometryColour, XyzToRgbScalesDownAndClampsNegatives) {
  const float bright[3] = {2, 2, 2};
  float rgb[3];
  XyzToRgb(bright, rgb);
  // A colour that is too bright is divided by its largest component, which keeps the proportions:
  // about (2.41, 1.90, 1.82) becomes (1, 0.79, 0.75). Cutting each component at 1 would have made
  // it white.
  EXPECT_FLOAT_EQ(std::max({rgb[0], rgb[1], rgb[2]}), 1.0f);
  const float r = 3.2406f * 2 - 1.5372f * 2 - 0.4986f * 2,
              g = -0.9689f * 2 + 1.8758f * 2 + 0.0415f * 2,
              b = 0.0557f * 2 - 0.2040f * 2 + 1.0570f * 2;
  const float top = std::max({r, g, b});
  ExpectTriple(rgb, {r / top, g / top, b / top}, 1e-6f, "scaled");
  const float pureX[3] = {0.5f, 0, 0};
  XyzToRgb(pureX, rgb);
  EXPECT_EQ(rgb[1], 0.0f);  // -0.48 becomes 0
}

// ---- plane geometry
// -------------------------------------------------------------------------------

TEST(GeometryPlane, VectorAngleHalfPixel) {
  struct Case {
    platform::Point b;
    float angle;
  };
  // The second point is moved by half a pixel in x and y, so from (0, 0) to (-1, 0) the vector is
  // (-0.5, 0.5), at 3/4 pi. With whole coordinates neither part can then be 0, and even two equal
  // points have a direction. The angles go on past pi, up to 2 pi.
  const Case cases[] = {
      {{0, 0}, kPi / 4},
      {{-1, -1}, 5 * kPi / 4},
      {{-1, 0}, 3 * kPi / 4},
      {{0, -1}, 7 * kPi / 4},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(VectorAngleHalfPixel({0, 0}, c.b), c.angle, 1e-5f) << c.b.x << "," << c.b.y;
  // The vector is (0 - 1 + 0.5, 3 - 0 + 0.5) = (-0.5, 3.5), with slope -7. Pi is added because x
  // is negative.
  EXPECT_NEAR(VectorAngleHalfPixel({1, 0}, {0, 3}), std::atan(-7.0f) + kPi, 1e-6f);
}

TEST(GeometryPlane, IntersectRaySegment2D) {
  struct Case {
    const char* name;
    PointF o, d, s, e;
    bool hit;
    PointF at;
  };
  // The end of a segment counts as a hit, but the ray's own origin does not: the crossing has to
  // lie ahead of it.
  const Case cases[] = {
      {"crossing", {0, 0}, {1, 0}, {5, -1}, {5, 1}, true, {5, 0}},
      {"endpoint included", {0, 0}, {1, 0}, {5, 0}, {5, 2}, true, {5, 0}},
      {"behind the origin", {0, 0}, {1, 0}, {-5, -1}, {-5, 1}, false, {}},
      {"beside the segment", {0, 0}, {1, 0}, {5, 1}, {5, 2}, false, {}},
      {"parallel", {0, 0}, {1, 0}, {0, 1}, {5, 1}, false, {}},
      {"point segment", {0, 0}, {1, 0}, {5, 0}, {5, 0}, false, {}},
      {"at the origin", {5, 0}, {1, 0}, {5, -1}, {5, 1}, false, {}},
  };
  for (const auto& c : cases) {
    PointF out{-99, -99};
    EXPECT_EQ(IntersectRaySegment2D(out, c.o, c.d, c.s, c.e), c.hit) << c.name;
    if (c.hit) {
      EXPECT_NEAR(out.x, c.at.x, 1e-5f) << c.name;
      EXPECT_NEAR(out.y, c.at.y, 1e-5f) << c.name;
    }
  }
}

TEST(GeometryPlane, RotateProjectAndAngles) {
  PointF out;
  // A point on the centre cannot be turned; the result is false, yet out is still set.
  EXPECT_FALSE(RotatePointAround({1, 1}, {1, 1}, out, 1.0f));
  EXPECT_EQ(out, (PointF{1, 1}));
  // The centre comes first. The point lies one unit to its right, and a quarter turn puts it one
  // unit along y.
  ASSERT_TRUE(RotatePointAround({1, 1}, {2, 1}, out, kPi / 2));
  EXPECT_NEAR(out.x, 1.0f, 1e-6f);
  EXPECT_NEAR(out.y, 2.0f, 1e-6f);

  ProjectPointOnLine2D(out, {3, 4}, {0, 0}, {10, 0});
  EXPECT_EQ(out, (PointF{3, 0}));
  // The line has no length, so its single point is the answer and nothing is divided by 0.
  ProjectPointOnLine2D(out, {3, 4}, {2, 2}, {2, 2});
  EXPECT_EQ(out, (PointF{2, 2}));

  // The vertex comes first, then the ends of the two arms.
  EXPECT_NEAR(AngleAtPoint({0, 0}, {5, 0}, {0, 5}), kPi / 2, 1e-6f);
  EXPECT_NEAR(AngleAtPoint({0, 0}, {5, 0}, {-3, 0}), kPi, 1e-6f);
  EXPECT_EQ(AngleAtPoint({0, 0}, {0, 0}, {1, 1}), 0.0f);
  // With equal arms rounding can push the cosine just above 1, where acos gives NaN; the answer
  // must still be exactly 0.
  EXPECT_EQ(AngleAtPoint({0, 0}, {2, 1}, {2, 1}), 0.0f);

  const platform::Point quad[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(PointInQuad({5, 5}, quad));
  EXPECT_FALSE(PointInQuad({15, 5}, quad));
}

TEST(GeometryPlane, ConvexPolygonAndSegmentDistance) {
  const platform::Point square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(IsPointInConvexPolygon({5, 5}, square, 4));
  EXPECT_FALSE(IsPointInConvexPolygon({15, 5}, square, 4));
  // Two corners enclose nothing.
  EXPECT_FALSE(IsPointInConvexPolygon({5, 5}, square, 2));
  // The result is a square: 3 * 3 = 9 where the foot falls inside the segment. Beyond an end the
  // distance is taken to that end, so (-3, 4) gives 9 + 16 = 25.
  EXPECT_EQ(SquaredDistancePointToSegment({0, 0}, {10, 0}, {5, 3}), 9.0f);
  EXPECT_EQ(SquaredDistancePointToSegment({0, 0}, {10, 0}, {-3, 4}), 25.0f);
  EXPECT_EQ(SquaredDistancePointToSegment({0, 0}, {10, 0}, {13, 4}), 25.0f);
}

TEST(GeometryPlane, ClipRayToQuad) {
  const Point3 quad[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  // Goes in as the far end of the ray and comes back as the crossing, here with the edge at x = 1.
  PointF e{5, 0};
  ClipRayToQuad({0, 0}, e, quad);
  EXPECT_NEAR(e.x, 1.0f, 1e-6f);
  EXPECT_NEAR(e.y, 0.0f, 1e-6f);
  PointF outside{5, 0};
  ClipRayToQuad({3, 3}, outside, quad);  // no edge ahead of the ray: unchanged
  EXPECT_EQ(outside, (PointF{5, 0}));
}

TEST(GeometryPlane, MakeRotationAboutPointChecked) {
  float m[16];
  const Point3 c{1, 1, 0};
  // The first arm is only 0.005 long, too short to give a direction, so the identity comes back
  // instead of an arbitrary rotation.
  MakeRotationAboutPointChecked(m, c, {1.005f, 1, 0}, {1, 3, 0});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], kIdentity4x4[i]) << i;
  MakeRotationAboutPointChecked(m, c, {3, 1, 0}, {1, 3, 0});  // a quarter turn about c
  // One unit from c along x, so the quarter turn takes it to one unit from c along y, at (1, 2).
  float p[3] = {2, 1, 0}, q[3];
  TransformPoint3(q, p, m);
  EXPECT_NEAR(q[0], 1.0f, 1e-5f);
  EXPECT_NEAR(q[1], 2.0f, 1e-5f);
}

TEST(GeometryPlane, ChooseScaleBarLength) {
  struct Case {
    float available, mmPerPixel;
    int mm;
  };
  // Each length shown is at least a quarter of the available pixels: 200 asks for 50, and 100 asks
  // for 25, so at 1 mm per pixel 20 mm is too short and 30 mm is taken. The result is -1 when no
  // length is long enough or the scale is 0.
  const Case cases[] = {
      {200, 0.5f, 30},  // 20 mm is 40 px, below 50; 30 mm is 60 px
      {10, 1000, -1},  {300, 1, 100}, {300, 0.1f, 10}, {100, 1, 30}, {100, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseScaleBarLength(c.available, c.mmPerPixel), c.mm)
        << c.available << " " << c.mmPerPixel;
}

// ---- space geometry
// -------------------------------------------------------------------------------

TEST(GeometrySpace, AnglesNormalsAndPlanes) {
  EXPECT_NEAR(AngleBetweenSegments3D({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 2, 0}), kPi / 2, 1e-6f);
  EXPECT_NEAR(AngleBetweenSegments3D({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 0}), kPi, 1e-6f);
  // A segment of 0.005 counts as having no direction, so the result is 0 and not a right angle.
  EXPECT_EQ(AngleBetweenSegments3D({0, 0, 0}, {0.005f, 0, 0}, {0, 0, 0}, {0, 1, 0}), 0.0f);

  Point3 n;
  ASSERT_TRUE(TriangleNormal({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, n));
  EXPECT_EQ(n, (Point3{0, 0, 1}));
  // Collinear corners have no normal, and n is cleared so that the earlier result does not linger.
  EXPECT_FALSE(TriangleNormal({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, n));
  EXPECT_EQ(n, (Point3{0, 0, 0}));

  Point3 foot;
  // The line is the z axis, so only the z of the point survives in the foot.
  EXPECT_EQ(ProjectPointOnLine3D(foot, {3, 4, 5}, {0, 0, 0}, {0, 0, 10}), 0.0f);
  EXPECT_EQ(foot, (Point3{0, 0, 5}));
  EXPECT_EQ(ProjectPointOnLine3D(foot, {3, 4, 5}, {2, 0, 0}, {2, 0, 0}), 2.0f);

  EXPECT_TRUE(IsPointOnPlane({0.01f, 0, 0}, {0, 0, 0}, {0, 0, 1}));  // next to the plane point
  // The offset (5, 3, 0) has no part along the normal; one unit of z in the next case is enough to
  // leave the plane.
  EXPECT_TRUE(IsPointOnPlane({5, 3, 0}, {0, 0, 0}, {0, 0, 1}));
  EXPECT_FALSE(IsPointOnPlane({5, 3, 1}, {0, 0, 0}, {0, 0, 1}));
}

TEST(GeometrySpace, PerpendicularAtAngle) {
  Point3 out;
  // Axis along x, reference z: w x d = z x x = y, turned by 0 -> out = y x x = -z.
  ASSERT_TRUE(PerpendicularAtAngle(out, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0.0f));
  EXPECT_NEAR(out.x, 0.0f, 1e-6f);
  EXPECT_NEAR(out.y, 0.0f, 1e-6f);
  EXPECT_NEAR(out.z, -1.0f, 1e-6f);
  // A quarter turn about x takes -z onto the y axis. The fabs leaves the sense of the turn open.
  ASSERT_TRUE(PerpendicularAtAngle(out, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, kPi / 2));
  EXPECT_NEAR(std::fabs(out.y), 1.0f, 1e-5f);
  EXPECT_NEAR(out.x, 0.0f, 1e-5f);
  // Coincident ends: the normalised reference x a, false.
  EXPECT_FALSE(PerpendicularAtAngle(out, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, 0.3f));
  // (0, 0, 1) x (0, 1, 0) = (-1, 0, 0), and the angle 0.3 has no effect because there is no axis
  // to turn about.
  EXPECT_EQ(out, (Point3{-1, 0, 0}));
  // Reference along the axis is replaced by its rotated components.
  EXPECT_TRUE(PerpendicularAtAngle(out, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.0f));
  // Whatever replaces the reference, the result has to stay perpendicular to the x axis.
  EXPECT_NEAR(std::fabs(out.x), 0.0f, 1e-6f);
}

TEST(GeometrySpace, PolygonAreaAndOrientation) {
  const Point3 square[4] = {{0, 0, 2}, {0, 3, 2}, {3, 3, 2}, {3, 0, 2}};
  // The fabs leaves the sign open, since only the size, 3 * 3 = 9, matters here. The square lies
  // at z = 2 to show that the distance from the origin adds nothing.
  EXPECT_NEAR(std::fabs(PolygonArea3D(square, 4)), 9.0f, 1e-4f);
  const Point3 line[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(PolygonArea3D(line, 3), 0.0f);

  Point3 ring[6];
  // A hexagon in steps of 60 degrees, counter-clockwise when seen from +z.
  for (int i = 0; i < 6; ++i) ring[i] = {std::cos(i * kPi / 3), std::sin(i * kPi / 3), 0};
  Point3 copy[6];
  std::copy(ring, ring + 6, copy);
  OrientPolylineTowards(copy, 6, {0, 0, 1});  // counter-clockwise already faces +z
  EXPECT_EQ(copy[1], ring[1]);
  OrientPolylineTowards(copy, 6, {0, 0, -1});
  // Facing the other way reverses the whole order, so the last point comes first.
  EXPECT_EQ(copy[0], ring[5]);
  EXPECT_EQ(copy[5], ring[0]);
  // The copy now faces -z, so a longer list would be reversed here; three points are left alone.
  OrientPolylineTowards(copy, 3, {0, 0, 1});  // too short: unchanged
  EXPECT_EQ(copy[0], ring[5]);
}

// ---- slices
// ---------------------------------------------------------------------------------------

TEST(GeometryImage, GaussianSmooth3x3) {
  const int w = 4, h = 4;
  // The output starts at 99, so the zeros expected on the border must have been written.
  std::vector<std::int16_t> in(16, 16), out(16, 99);
  in[5] = -16;  // (1, 1)
  GaussianSmooth3x3(out.data(), in.data(), w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        EXPECT_EQ(out[i], 0) << i;
      }
    }
  // The weights are 1 2 1, 2 4 2, 1 2 1 over 16. Here the 4 falls on the pixel with -16 and the
  // other 12 on pixels with 16, so (192 - 64) / 16 = 8. One pixel to the right its weight is only
  // 2.
  EXPECT_EQ(out[5], (16 * 12 - 16 * 4) / 16);  // 8
  EXPECT_EQ(out[6], (16 * 14 - 16 * 2) / 16);  // 12
  // Tells division from a shift: -4 / 16 is 0, while -4 >> 4 would be -1.
  std::vector<std::int16_t> odd = {0, 0, 0, 0, -1, 0, 0, 0, 0};
  std::vector<std::int16_t> res(9, 5);
  GaussianSmooth3x3(res.data(), odd.data(), 3, 3);
  EXPECT_EQ(res[4], 0);  // -4/16 truncated toward zero
  std::vector<std::int16_t> flat(6, 5), flatOut(6, 9);
  // Two rows leave no inner pixel, so the whole output is 0.
  GaussianSmooth3x3(flatOut.data(), flat.data(), 3, 2);
  for (auto v : flatOut) EXPECT_EQ(v, 0);
}

TEST(GeometryImage, ResliceNearest) {
  std::vector<std::int16_t> src(25);
  // Each pixel holds its own index, y * 5 + x, so a result names the pixel it was read from.
  for (int i = 0; i < 25; ++i) src[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  Image16 in{src.data(), 5, 5};
  std::vector<std::int16_t> dst(9, 0);
  Image16 out{dst.data(), 3, 3};
  float m[16];
  SetIdentity4x4(m);
  // The matrix leads from output pixels to input positions, with the shift in elements 12 and 13.
  // Output (0, 0) lands on (1.5, 1), which is cut down to pixel (1, 1), index 6.
  m[12] = 1.5f;  // x = i + 1.5, y = j + 1
  m[13] = 1.0f;
  ResliceNearest(out, in, m, -1);
  const std::int16_t want[9] = {6, 7, 8, 11, 12, 13, 16, 17, 18};
  // Column 2 lands on x = 3.5 -> 3, inside; nothing reaches the border at 4.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[static_cast<std::size_t>(i)], want[i]) << i;
  m[12] = 0.5f;  // column 0 at x = 0.5 -> on the border
  m[13] = 2.0f;  // row 2 at y = 4 -> border
  ResliceNearest(out, in, m, -1);
  // The outermost pixels of the input count as outside. x = 0.5 is cut to column 0 and y = 4 is
  // the last row, so both get the fill value -1, which replaces the results of the first call.
  const std::int16_t want2[9] = {-1, 11, 12, -1, 16, 17, -1, -1, -1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[static_cast<std::size_t>(i)], want2[i]) << i;
}

}  // namespace
}  // namespace vx::tridex
