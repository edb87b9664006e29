// Colour and opacity curves: point editing, sampling in every colour space, text points, the
// threshold search and the index set.
#include "workstation/render/transfer_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using vx::tridex::ColorTransferFunction;
using vx::tridex::CurveRange;
using vx::tridex::IndexTransferFunctionSet;
using vx::tridex::OpacityTransferFunction;

// ---- adding and removing points ----------------------------------------------------------------

TEST(TransferFunction, AddPointReplacesOnlyTheNearestPointAtOrBelow) {
  OpacityTransferFunction o;
  // AddPoint returns the index at which the point landed; the list stays sorted by x.
  ASSERT_EQ(o.AddPoint(100.0f, 0.5f, 0.5f, 0.0f), 0);
  EXPECT_EQ(o.AddPoint(100.0005f, 0.7f, 0.5f, 0.0f), 0);  // replaced, x included
  EXPECT_EQ(o.count, 1);
  EXPECT_FLOAT_EQ(o.points[0].x, 100.0005f);
  EXPECT_FLOAT_EQ(o.points[0].y, 0.7f);

  // Closeness counts only towards a point at or below the new x. There is none here, so two points
  // just 0.001 apart both stay.
  EXPECT_EQ(o.AddPoint(99.9995f, 0.1f, 0.5f, 0.0f), 0);  // slightly below: inserted before
  EXPECT_EQ(o.count, 2);
  EXPECT_FLOAT_EQ(o.points[0].x, 99.9995f);
  EXPECT_FLOAT_EQ(o.points[1].x, 100.0005f);

  EXPECT_EQ(o.AddPoint(200.0f, 1.0f, 0.5f, 0.0f), 2);
  // Goes in between 100.0005 and 200, which moves 200 from index 2 to 3.
  EXPECT_EQ(o.AddPoint(150.0f, 1.0f, 0.5f, 0.0f), 2);
  EXPECT_EQ(o.points[3].x, 200.0f);
}

TEST(TransferFunction, AddPointRefusesBadShapesAndA65thPoint) {
  struct Case {
    float x, midpoint, sharpness;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The limits 0 and 1 themselves are allowed for midpoint and sharpness. NaN needs care: both `m
  // < 0` and `m > 1` are false for it, so a check written only that way would let it in.
  const Case refused[] = {{0, -0.01f, 0}, {0, 1.01f, 0},  {0, 0.5f, -0.01f}, {0, 0.5f, 1.01f},
                          {0, nan, 0},    {0, 0.5f, nan}, {nan, 0.5f, 0},    {inf, 0.5f, 0}};
  for (const Case& c : refused) {
    ColorTransferFunction f;
    EXPECT_EQ(f.AddPoint(c.x, 1, 1, 1, c.midpoint, c.sharpness), -1) << c.x << " " << c.midpoint;
    EXPECT_EQ(f.count, 0);
  }
  ColorTransferFunction f;
  EXPECT_EQ(f.AddPoint(5, 2.0f, -1.0f, 9.0f, 0, 1), 0);  // colours are not checked
  // With the point at 5, the x values 10 to 630 fill the list to its limit of 64.
  for (int i = 1; i < 64; ++i)
    ASSERT_EQ(f.AddPoint(static_cast<float>(i) * 10, 0, 0, 0, 0.5f, 0), i);
  EXPECT_EQ(f.AddPoint(1000, 0, 0, 0, 0.5f, 0), -1);
  // The count is tested before the search for a point to replace, so a full curve must lose a
  // point before it takes even a changed one.
  EXPECT_EQ(f.AddPoint(5, 0, 0, 0, 0.5f, 0), -1);  // even a replacement
  EXPECT_EQ(f.count, 64);
}

TEST(TransferFunction, RemovePointNearStartsAtTheHighestX) {
  OpacityTransferFunction o;
  o.AddPoint(99.6f, 0, 0.5f, 0);
  o.AddPoint(100.4f, 1, 0.5f, 0);
  // Both points are 0.4 away from 100. The search goes down from the highest x and takes the first
  // point within reach, hence index 1.
  EXPECT_EQ(o.RemovePointNear(100.0f), 1);
  EXPECT_EQ(o.count, 1);
  EXPECT_FLOAT_EQ(o.points[0].x, 99.6f);
  EXPECT_EQ(o.RemovePointNear(98.6f), -1);   // 1.0 away
  EXPECT_EQ(o.RemovePointNear(100.5f), -1);  // 0.9 away
  EXPECT_EQ(o.count, 1);

  ColorTransferFunction c;
  c.AddPoint(0, 0, 0, 0, 0.5f, 0);
  c.AddPoint(10, 1, 1, 1, 0.5f, 0);
  c.AddPoint(20, 1, 0, 0, 0.5f, 0);
  // A distance of exactly 0.5 still counts, while 0.9 was refused above. Points behind the removed
  // one move down by one index.
  EXPECT_EQ(c.RemovePointNear(9.5f), 1);
  EXPECT_EQ(c.count, 2);
  EXPECT_FLOAT_EQ(c.points[1].x, 20.0f);
}

TEST(TransferFunction, CopyAndRange) {
  ColorTransferFunction a;
  a.clamping = 0;
  a.colorSpace = ColorTransferFunction::kLab;
  a.reserved = 7;
  a.hsvWrap = 0;
  a.scale = 1;
  a.AddPoint(-5, 1, 0, 0, 0.5f, 0);
  a.AddPoint(15, 0, 1, 0, 0.5f, 0);
  // UpdateRange takes the first and last x, stores them in `range` and returns them; CopyFrom then
  // carries the stored range along with the points.
  EXPECT_EQ(a.UpdateRange(), (CurveRange{-5, 15}));
  ColorTransferFunction b;
  b.CopyFrom(a);
  EXPECT_EQ(b.range, a.range);
  EXPECT_EQ(b.clamping, 0);
  EXPECT_EQ(b.colorSpace, ColorTransferFunction::kLab);
  EXPECT_EQ(b.reserved, 7);
  EXPECT_EQ(b.hsvWrap, 0);
  EXPECT_EQ(b.scale, 1);
  EXPECT_EQ(b.count, 2);
  EXPECT_FLOAT_EQ(b.points[1].green, 1.0f);

  OpacityTransferFunction o;
  o.range = {3, 4};
  // Without points the old {3, 4} is reset and not kept.
  EXPECT_EQ(o.UpdateRange(), (CurveRange{0, 0}));
}

// ---- opacity sampling ---------------------------------------------------------------------------

OpacityTransferFunction Segment(float y1, float y2, float midpoint, float sharpness,
                                int clamping = 1) {
  OpacityTransferFunction o;
  o.clamping = clamping;
  // The left point's midpoint and sharpness shape the segment up to the next point, so those of
  // the last point do not matter here.
  o.AddPoint(0, y1, midpoint, sharpness);
  o.AddPoint(100, y2, 0.5f, 0);
  return o;
}

TEST(TransferFunction, OpacitySamplesOutsideThePoints) {
  OpacityTransferFunction o = Segment(0.5f, 1.0f, 0.5f, 0, 0);
  float table[5];
  // Five samples include both ends: 0, 25, 50, 75 and 100. Sample 2 lies halfway between 0.5 and
  // 1, which gives 0.75. The last x still counts as inside, unlike the first.
  o.BuildTable({0, 100}, 5, table);
  EXPECT_EQ(table[0], 0.0f);  // equal to the first x counts as before it
  EXPECT_FLOAT_EQ(table[2], 0.75f);
  EXPECT_FLOAT_EQ(table[4], 1.0f);
  EXPECT_EQ(o.GetValue(-1), 0.0f);
  EXPECT_EQ(o.GetValue(101), 0.0f);

  o.clamping = 1;
  EXPECT_FLOAT_EQ(o.GetValue(0), 0.5f);
  EXPECT_FLOAT_EQ(o.GetValue(-1), 0.5f);
  EXPECT_FLOAT_EQ(o.GetValue(101), 1.0f);

  float single = -1;
  // Spacing samples over count - 1 intervals would divide by zero here, so a single sample is
  // taken at x = 25: 0.5 + 0.25 * 0.5 = 0.625.
  o.BuildTable({0, 50}, 1, &single);  // one sample: the middle
  EXPECT_FLOAT_EQ(single, 0.625f);

  OpacityTransferFunction empty;
  empty.clamping = 1;
  // Filled with 9 to show that an empty curve still writes every sample. Clamping has no end value
  // to hold there, so the result is 0.
  float zeros[3] = {9, 9, 9};
  empty.BuildTable({-10, 10}, 3, zeros);
  EXPECT_EQ(zeros[0], 0.0f);
  EXPECT_EQ(zeros[1], 0.0f);
  EXPECT_EQ(zeros[2], 0.0f);
}

TEST(TransferFunction, OpacitySegmentShapes) {
  struct Case {
    float midpoint, sharpness, x, expected;
  };
  // The midpoint rescales the position in two halves. With midpoint 0.25, x = 62.5 is halfway
  // through the upper part, from 0.25 to 1, and so becomes 0.5 + 0.5 * 0.5 = 0.75. In the
  // sharpened case at x = 25, s is 0.0078125: 3s^2 - 2s^3 adds about 0.000182 and the two end
  // slopes of 0.5 add about 0.003815, together 0.0039973.
  const Case cases[] = {
      {0.5f, 0.0f, 25.0f, 0.25f},  // straight line
      {0.5f, 0.0f, 50.0f, 0.5f},
      {0.25f, 0.0f, 25.0f, 0.5f},  // the halfway value at a quarter of the segment
      {0.25f, 0.0f, 62.5f, 0.75f},
      {0.5f, 1.0f, 49.0f, 0.0f},  // a step at the halfway mark
      {0.5f, 1.0f, 50.0f, 1.0f},
      {0.25f, 1.0f, 24.0f, 0.0f},  // moved by the midpoint
      {0.25f, 1.0f, 26.0f, 1.0f},
      {0.5f, 0.5f, 50.0f, 0.5f},        // the sharpened Hermite segment is symmetric
      {0.5f, 0.5f, 25.0f, 0.0039973f},  // s = 0.5 * 0.5^6, Hermite with slope 0.5
      {0.5f, 0.5f, 75.0f, 0.9960027f},
  };
  for (const Case& c : cases) {
    const OpacityTransferFunction o = Segment(0, 1, c.midpoint, c.sharpness);
    EXPECT_NEAR(o.GetValue(c.x), c.expected, 1e-5)
        << c.midpoint << " " << c.sharpness << " " << c.x;
  }
  // A falling segment stays between its ends.
  const OpacityTransferFunction falling = Segment(0.8f, 0.2f, 0.5f, 0.3f);
  // Hermite curves can in general overshoot their end values, so the whole segment is walked in
  // steps of 5, both ends included.
  for (int x = 0; x <= 100; x += 5) {
    const float v = falling.GetValue(static_cast<float>(x));
    EXPECT_GE(v, 0.2f);
    EXPECT_LE(v, 0.8f);
  }
}

// ---- colour sampling ----------------------------------------------------------------------------

ColorTransferFunction TwoColours(int space, const float* c1, const float* c2, float midpoint = 0.5f,
                                 float sharpness = 0.0f) {
  ColorTransferFunction f;
  f.colorSpace = space;
  f.AddPoint(0, c1[0], c1[1], c1[2], midpoint, sharpness);
  f.AddPoint(1, c2[0], c2[1], c2[2], 0.5f, 0);
  f.UpdateRange();
  return f;
}

// The default tolerance leaves room for expected values rounded to a few digits. A tolerance of 0
// asks for exact equality, used where an end colour or a limit must come back unchanged.
void ExpectRgb(const float* rgb, float r, float g, float b, float tolerance = 2e-3f) {
  EXPECT_NEAR(rgb[0], r, tolerance);
  EXPECT_NEAR(rgb[1], g, tolerance);
  EXPECT_NEAR(rgb[2], b, tolerance);
}

constexpr float kRed[3] = {1, 0, 0};
constexpr float kBlue[3] = {0, 0, 1};
constexpr float kMagenta[3] = {1, 0, 1};
constexpr float kBlack[3] = {0, 0, 0};
constexpr float kWhite[3] = {1, 1, 1};

TEST(TransferFunction, ColourSpacesHalfway) {
  struct Case {
    int space;
    const float* c1;
    const float* c2;
    int hsvWrap;
    float r, g, b;
  };
  // Lab results are linear, with no gamma applied: L 50 gives ((50 + 16) / 116)^3 = 0.18419, and
  // the diverging white at L 95 gives ((95 + 16) / 116)^3 = 0.876. In the HSV cases saturation and
  // value are 1 at both ends, so only the hue moves.
  const Case cases[] = {
      {ColorTransferFunction::kRgb, kRed, kBlue, 1, 0.5f, 0.0f, 0.5f},
      // hues 0 and 5/6: the short way passes 11/12, the long way 5/12
      {ColorTransferFunction::kHsv, kRed, kMagenta, 1, 1.0f, 0.0f, 0.5f},
      {ColorTransferFunction::kHsv, kRed, kMagenta, 0, 0.0f, 1.0f, 0.5f},
      // L 50 is Y = (66/116)^3 in every channel
      {ColorTransferFunction::kLab, kBlack, kWhite, 1, 0.18419f, 0.18419f, 0.18419f},
      // distinct saturated ends meet in the white of Lab (95, 0, 0)
      {ColorTransferFunction::kDiverging, kRed, kBlue, 1, 0.876f, 0.876f, 0.876f},
  };
  // Halfway, the sharpened Hermite segment meets the straight one.
  for (float sharpness : {0.0f, 0.5f}) {
    // At s = 0.5 the end slopes have the weights 0.125 and -0.125 and cancel, so one set of
    // expected colours serves both sharpness values.
    for (const Case& c : cases) {
      ColorTransferFunction f = TwoColours(c.space, c.c1, c.c2, 0.5f, sharpness);
      // May be set after the points are added, because it is read when a colour is sampled.
      f.hsvWrap = c.hsvWrap;
      float rgb[3];
      f.GetColor(0.5f, rgb);
      SCOPED_TRACE(testing::Message()
                   << "space " << c.space << " wrap " << c.hsvWrap << " sharpness " << sharpness);
      ExpectRgb(rgb, c.r, c.g, c.b);
    }
  }
  ColorTransferFunction f = TwoColours(ColorTransferFunction::kRgb, kBlack, kWhite, 0.5f, 0.5f);
  float rgb[3];
  // The same value as the opacity curve gives at a quarter with sharpness 0.5: the colour channels
  // follow the same segment shape.
  f.GetColor(0.25f, rgb);
  ExpectRgb(rgb, 0.0039973f, 0.0039973f, 0.0039973f, 1e-5f);
}

TEST(TransferFunction, ColourMidpointSharpnessAndClamping) {
  float rgb[3];
  ColorTransferFunction quarter = TwoColours(ColorTransferFunction::kRgb, kBlack, kWhite, 0.25f);
  quarter.GetColor(0.25f, rgb);
  ExpectRgb(rgb, 0.5f, 0.5f, 0.5f, 1e-5f);

  ColorTransferFunction step = TwoColours(ColorTransferFunction::kRgb, kRed, kBlue, 0.5f, 1.0f);
  step.GetColor(0.49f, rgb);
  ExpectRgb(rgb, 1, 0, 0, 0);
  // The step belongs to the second colour: exactly at the midpoint blue is already returned.
  step.GetColor(0.5f, rgb);
  ExpectRgb(rgb, 0, 0, 1, 0);

  // Sharpened segments are held in [0, 1]; linear ones are not.
  const float bright[3] = {2, 2, 2};
  ColorTransferFunction over = TwoColours(ColorTransferFunction::kRgb, kBlack, bright, 0.5f, 0.5f);
  // Unheld, the sharpened segment would give about 2 * 0.996 = 1.99 here, against 2 * 0.75 = 1.5
  // for the straight one.
  over.GetColor(0.75f, rgb);
  ExpectRgb(rgb, 1, 1, 1, 0);
  // A point edited in place counts from the next GetColor on, as no sampled copy lies in between.
  over.points[0].sharpness = 0;
  over.GetColor(0.75f, rgb);
  ExpectRgb(rgb, 1.5f, 1.5f, 1.5f, 1e-5f);

  ColorTransferFunction ends = TwoColours(ColorTransferFunction::kRgb, kRed, kBlue);
  ends.GetColor(-3, rgb);
  ExpectRgb(rgb, 1, 0, 0, 0);
  ends.GetColor(4, rgb);
  ExpectRgb(rgb, 0, 0, 1, 0);
  ends.clamping = 0;
  // Exactly on the first point: as with opacity, without clamping this x counts as before the
  // curve and gives black.
  ends.GetColor(0, rgb);
  ExpectRgb(rgb, 0, 0, 0, 0);
  ends.GetColor(4, rgb);
  ExpectRgb(rgb, 0, 0, 0, 0);

  ColorTransferFunction empty;
  empty.GetColor(0, rgb);
  ExpectRgb(rgb, 0, 0, 0, 0);
}

TEST(TransferFunction, ColourTableAndLogarithmicAxis) {
  ColorTransferFunction f;
  f.AddPoint(1, 0, 0, 0, 0.5f, 0);
  f.AddPoint(100, 1, 1, 1, 0.5f, 0);
  f.UpdateRange();
  float rgb[3];
  // On the linear axis, 10 lies (10 - 1) / (100 - 1) of the way from black to white.
  f.GetColor(10, rgb);
  EXPECT_NEAR(rgb[0], 9.0f / 99.0f, 1e-5);
  f.scale = 1;
  f.GetColor(10, rgb);  // one decade of two
  EXPECT_NEAR(rgb[0], 0.5f, 1e-5);

  // Room for 3 * 1024 floats is needed whatever count is passed: the 7 below does not make the
  // output shorter.
  std::vector<float> table(3 * 1024, -1.0f);
  f.BuildTable(f.range, 7, table.data());  // always 1024 triples
  EXPECT_NEAR(table[3 * 1023], 1.0f, 1e-4);
  EXPECT_NEAR(table[3 * 1023 + 2], 1.0f, 1e-4);
  // The samples are evenly spaced in log x and the ramp is straight in log x, so the value is
  // again sample number over 1023.
  EXPECT_NEAR(table[3 * 511], 511.0f / 1023.0f, 1e-4);  // sample 511 is 10^(2 * 511 / 1023)
  f.scale = 0;
  f.BuildTable(f.range, 1024, table.data());
  EXPECT_NEAR(table[3 * 511], 511.0f / 1023.0f, 1e-4);
  EXPECT_NEAR(table[3 * 10], 10.0f / 1023.0f, 1e-4);

  // A range starting at 0 or below keeps a linear axis.
  f.scale = 1;
  // The choice of axis depends on the stored range, not on the points, which still start at 1. A
  // logarithm of 0 would have no finite value.
  f.range = {0, 100};
  f.GetColor(10, rgb);
  EXPECT_NEAR(rgb[0], 9.0f / 99.0f, 1e-5);
}

// ---- points from text ---------------------------------------------------------------------------

// A text parsed into an empty curve: the result and, when a point was added, its fields (`second`
// is the colour curve's red or the opacity curve's y).
struct PointTextCase {
  const char* text;
  int result;
  float x, second, midpoint, sharpness;
};

// The member pointer selects which field is compared with `second`, so one function serves both
// curve types. A new curve for each text means that an accepted point has index 0 and a refused
// one leaves the count at 0.
template <class Curve, class Point, std::size_t N>
void ExpectPointsFromText(const PointTextCase (&cases)[N], float Point::*second) {
  for (const PointTextCase& c : cases) {
    Curve f;
    EXPECT_EQ(f.AddPointFromText(c.text), c.result) << c.text;
    if (c.result < 0) {
      EXPECT_EQ(f.count, 0) << c.text;
      continue;
    }
    ASSERT_EQ(f.count, 1) << c.text;
    EXPECT_FLOAT_EQ(f.points[0].x, c.x) << c.text;
    EXPECT_FLOAT_EQ(f.points[0].*second, c.second) << c.text;
    EXPECT_FLOAT_EQ(f.points[0].midpoint, c.midpoint) << c.text;
    EXPECT_FLOAT_EQ(f.points[0].sharpness, c.sharpness) << c.text;
  }
}

TEST(TransferFunction, ColourPointsFromText) {
  // The order is x, red, green, blue, midpoint, sharpness, and at least six fields are needed. A
  // field is read as far as it forms a number, so "1x" is 1 and "a" is 0. Midpoint 2 and the
  // infinite x from "1e999" have enough fields and fail only on AddPoint's rules.
  const PointTextCase cases[] = {
      {"(-1000:0.0:0.0:0.0:0.5:0.0)", 0, -1000, 0, 0.5f, 0},
      {"5,0.25,0,0,0.5,1,99,99", 0, 5, 0.25f, 0.5f, 1},  // extra fields ignored
      {"  7 , 1x, 0, 0, 0.3, 0.2", 0, 7, 1, 0.3f, 0.2f},
      {"1,2,3,4,5", -1, 0, 0, 0, 0},  // five fields
      {"", -1, 0, 0, 0, 0},
      {"1,1,1,1,2,0", -1, 0, 0, 0, 0},  // midpoint outside [0, 1]
      {"a,b,c,d,e,f", 0, 0, 0, 0, 0},   // no numbers read as 0
      {"1,,,,,", 0, 1, 0, 0, 0},        // empty fields count
      {"1e3,0,0,0,0.5,0", 0, 1000, 0, 0.5f, 0},
      {"inf,0,0,0,0.5,0", 0, 0, 0, 0.5f, 0},  // decimal numbers only
      {"1e999,0,0,0,0.5,0", -1, 0, 0, 0, 0},  // not a finite x
  };
  ExpectPointsFromText<ColorTransferFunction>(cases, &vx::tridex::ColorPoint::red);
}

TEST(TransferFunction, OpacityPointsFromText) {
  // The order is x, y, midpoint, sharpness. Three fields are too few, but a separator at the end
  // makes a fourth, empty field, which reads as 0. The second text is split into several literals
  // because a \x escape takes in every hex digit that follows, so a digit such as the final 0
  // would become part of it.
  const PointTextCase cases[] = {
      {"-1000,0.5,0.3", -1, 0, 0, 0, 0},
      {"100\xEF\xBC\x8C"
       "0.2\xEF\xBC\x8C"
       "0.5\xEF\xBC\x8C"
       "0",
       0, 100, 0.2f, 0.5f, 0},
      {"100,0.2,0.5,", 0, 100, 0.2f, 0.5f, 0},  // a separator at the end adds an empty field
      {"(3:0.4:0.6:0.1)", 0, 3, 0.4f, 0.6f, 0.1f},
      {"3|0.4|0.6|0.1", 0, 3, 0.4f, 0.6f, 0.1f},
      {"3;0.4;0.6;0.1", -1, 0, 0, 0, 0},  // one field
      {"3,0.4,0.6,1.5", -1, 0, 0, 0, 0},
  };
  ExpectPointsFromText<OpacityTransferFunction>(cases, &vx::tridex::OpacityPoint::y);
}

// ---- threshold search ---------------------------------------------------------------------------

class ThresholdSearch : public testing::Test {
 protected:
  // The threshold is a global shared by all tests. The other cases count on 0.1, so a changed
  // value must not stay behind.
  void TearDown() override { vx::tridex::ProjectionOpacityThreshold = 0.1f; }
};

OpacityTransferFunction Ramp(float x1, float x2) {
  OpacityTransferFunction o;
  o.AddPoint(x1, 0, 0.5f, 0);
  o.AddPoint(x2, 1, 0.5f, 0);
  return o;
}

TEST_F(ThresholdSearch, ReturnsTheSampleValue) {
  OpacityTransferFunction o = Ramp(0, 100);
  float value = -1;
  // The result is the position of a sample, not the exact crossing: 9.0909 here, although the ramp
  // reaches 0.1 at x = 10.
  ASSERT_TRUE(o.FindValueForOpacity(value));
  // 100 samples 100/99 apart; sample 9 (0.0909) is the last below 0.1
  EXPECT_NEAR(value, 9.0f * 100.0f / 99.0f, 1e-4);
  // The test never called UpdateRange, so the search itself brings the range up to date.
  EXPECT_EQ(o.range, (CurveRange{0, 100}));

  OpacityTransferFunction ct = Ramp(1000, 3000);
  ASSERT_TRUE(ct.FindValueForOpacity(value));
  // 2000 samples span 1000 to 3000. Sample 199 has opacity 199 / 1999 = 0.0995 and sample 200 has
  // 0.10005, so 199 is the last one below the threshold.
  EXPECT_NEAR(value, 1000.0f + 199.0f * 2000.0f / 1999.0f, 1e-2);
}

TEST_F(ThresholdSearch, HugeRangeIsSampledBounded) {
  // One sample per unit would mean two billion of them. The ramp crosses 0.1 at -0.8e9, and the
  // tolerance allows for one step of 2e9 / 65535, about 30518, plus float rounding.
  OpacityTransferFunction o = Ramp(-1e9f, 1e9f);
  float value = 0;
  ASSERT_TRUE(o.FindValueForOpacity(value));
  EXPECT_NEAR(value, -0.8e9f, 2e9f / 65535.0f + 1e3f);
}

TEST_F(ThresholdSearch, Refusals) {
  float value = 123;
  OpacityTransferFunction o = Ramp(0, 100);
  vx::tridex::ProjectionOpacityThreshold = 1.5f;
  EXPECT_FALSE(o.FindValueForOpacity(value));
  vx::tridex::ProjectionOpacityThreshold = -0.1f;
  EXPECT_FALSE(o.FindValueForOpacity(value));
  vx::tridex::ProjectionOpacityThreshold = 0.1f;

  // The sample count is the width of the range cut to a whole number: 0.4 gives none and 1.4 gives
  // one, too few to find a rise between neighbours.
  OpacityTransferFunction narrow = Ramp(0, 0.4f);
  EXPECT_FALSE(narrow.FindValueForOpacity(value));
  OpacityTransferFunction two = Ramp(0, 1.4f);  // one sample only
  EXPECT_FALSE(two.FindValueForOpacity(value));

  // Starts at 1, already above the threshold, and passes 0.1 only on the way down, which is not
  // accepted as a crossing.
  OpacityTransferFunction falling;
  falling.clamping = 1;  // without clamping the first sample is 0 and the curve rises from it
  falling.AddPoint(0, 1, 0.5f, 0);
  falling.AddPoint(100, 0, 0.5f, 0);
  EXPECT_FALSE(falling.FindValueForOpacity(value));

  OpacityTransferFunction empty;
  EXPECT_FALSE(empty.FindValueForOpacity(value));
  // None of the refusals wrote to the output, so a caller's earlier value survives a failed
  // search.
  EXPECT_EQ(value, 123.0f);
}

// ---- index set ----------------------------------------------------------------------------------

class IndexSet : public testing::Test {
 protected:
  // The cases start with every slot off and leave the start value (all shown) behind.
  void SetUp() override {
    for (auto& e : vx::tridex::IndexSlotEnabled) e = 0;
  }
  void TearDown() override {
    vx::tridex::CurrentIndexSlot = 0;
    for (auto& e : vx::tridex::IndexSlotEnabled) e = 1;
  }
};

TEST_F(IndexSet, ConstructedEmpty) {
  IndexTransferFunctionSet set;
  EXPECT_EQ(set.slotCount, 0);
  EXPECT_EQ(set.colorTable.count, 0);
  // The constructor creates all 128 curve pairs but no tables; slotCount stays 0 until SetAll.
  for (int k = 0; k < 128; ++k) {
    ASSERT_TRUE(set.opacity[k] && set.color[k]);
    // Outside its points a slot is therefore fully transparent, while its colour holds the nearest
    // end colour.
    EXPECT_EQ(set.opacity[k]->clamping, 0);
    EXPECT_EQ(set.color[k]->clamping, 1);
    EXPECT_EQ(set.color[k]->hsvWrap, 1);
    EXPECT_EQ(set.color[k]->count, 0);
  }
}

TEST_F(IndexSet, SetAllSamplesEverySlotTwice) {
  IndexTransferFunctionSet set;
  // The 1024 samples over 0 to 1023 fall on whole numbers, so sample 512 is 512 / 1023.
  OpacityTransferFunction o = Ramp(0, 1023);
  ColorTransferFunction c = TwoColours(ColorTransferFunction::kRgb, kBlack, kRed);
  set.SetAll(o, c);
  EXPECT_EQ(set.slotCount, 128);
  // 128 slots * 2 copies * 1024 samples * 3 channels = 786432 floats, and a third of that, 262144,
  // for opacity.
  ASSERT_GE(set.colorTable.count, 786432);
  ASSERT_GE(set.opacityTable.count, 262144);
  for (int k : {0, 77, 127}) {
    // A slot starts at k * 2048 in the opacity table and at k * 6144 in the colour table. Its
    // second copy follows 1024 or 3072 floats later.
    const float* op = set.opacityTable.data + k * 2048;
    EXPECT_NEAR(op[512], 512.0f / 1023.0f, 1e-6);
    EXPECT_FLOAT_EQ(op[1024 + 512], op[512]);
    EXPECT_FLOAT_EQ(op[2047], 1.0f);
    const float* col = set.colorTable.data + k * 6144;
    EXPECT_FLOAT_EQ(col[3 * 1023], 1.0f);
    EXPECT_FLOAT_EQ(col[3 * 1023 + 1], 0.0f);
    EXPECT_FLOAT_EQ(col[3072 + 3 * 512], col[3 * 512]);
  }
  // Ramp leaves the range alone, so SetAll must work out each slot's range from the points.
  EXPECT_EQ(set.opacity[5]->range, (CurveRange{0, 1023}));
}

TEST_F(IndexSet, ShiftsAndRebuilds) {
  IndexTransferFunctionSet set;
  set.SetAll(Ramp(0, 1023), TwoColours(ColorTransferFunction::kRgb, kBlack, kWhite));

  vx::tridex::CurrentIndexSlot = 3;
  set.ShiftCurrentSlot(10);  // slot 3 not enabled
  EXPECT_EQ(set.opacity[3]->points[0].x, 0.0f);
  vx::tridex::IndexSlotEnabled[3] = 1;
  set.ShiftCurrentSlot(10);
  EXPECT_EQ(set.opacity[3]->points[0].x, 10.0f);
  // Both curves of the slot move together: the colour point at 1 goes to 11.
  EXPECT_EQ(set.color[3]->points[1].x, 11.0f);
  // Sampling the moved points over the old range 0 to 1023 would give 502 / 1023 instead.
  EXPECT_NEAR(set.opacityTable.data[3 * 2048 + 512], 512.0f / 1023.0f, 1e-6);  // not resampled

  vx::tridex::CurrentIndexSlot = 200;  // names no slot
  set.ShiftCurrentSlot(10);

  // The flag does not matter to ShiftSlots: slot 4 is off here and still moves. The entries 128,
  // -1 and 500 lie outside 0 to 127 and are passed over, and slot 5, not listed, stays where it
  // was.
  const int slots[] = {4, 128, -1, 500, 4};
  set.ShiftSlots(5, slots);
  EXPECT_EQ(set.opacity[4]->points[0].x, 10.0f);
  EXPECT_EQ(set.opacity[5]->points[0].x, 0.0f);

  set.RebuildSlot(128);
  set.RebuildSlot(-1);
  set.RebuildSlot(3);
  // RebuildSlot first takes the range from the moved points and then samples over it, so a pure
  // shift gives the same table values as before.
  EXPECT_EQ(set.opacity[3]->range, (CurveRange{10, 1033}));
  EXPECT_NEAR(set.opacityTable.data[3 * 2048 + 512], 512.0f / 1023.0f,
              1e-6);  // same ramp, moved range
  EXPECT_NEAR(set.opacityTable.data[4 * 2048 + 512], 512.0f / 1023.0f, 1e-6);
}

TEST_F(IndexSet, ClearThenUse) {
  IndexTransferFunctionSet set;
  set.SetAll(Ramp(0, 10), TwoColours(ColorTransferFunction::kRgb, kBlack, kWhite));
  set.Clear();
  EXPECT_EQ(set.slotCount, 0);
  EXPECT_EQ(set.colorTable.data, nullptr);
  EXPECT_EQ(set.opacityTable.data, nullptr);
  EXPECT_FALSE(set.opacity[0]);
  // Clear has released the curves as well as the tables, so each method must cope with empty slots
  // until SetAll fills them again.
  set.RebuildSlot(0);  // no curves: nothing to sample
  const int slots[] = {0};
  set.ShiftSlots(1, slots);
  // Enabled so that the flag does not end the call before it meets the missing curves.
  vx::tridex::IndexSlotEnabled[0] = 1;
  set.ShiftCurrentSlot(1);
  EXPECT_EQ(set.colorTable.data, nullptr);

  // SetAll has to create the 128 curve pairs anew here before it can fill them.
  set.SetAll(Ramp(0, 10), TwoColours(ColorTransferFunction::kRgb, kBlack, kWhite));
  ASSERT_TRUE(set.opacity[0] && set.color[127]);
  EXPECT_EQ(set.opacity[0]->clamping, 0);
  EXPECT_EQ(set.slotCount, 128);
}

TEST_F(IndexSet, RebuildSizesUnreservedTables) {
  IndexTransferFunctionSet set;
  // Points are put straight into a slot without SetAll, so RebuildSlot finds no tables and has to
  // allocate them, at full size for all 128 slots.
  set.opacity[9]->AddPoint(0, 1, 0.5f, 0);
  set.opacity[9]->AddPoint(1, 1, 0.5f, 0);
  set.RebuildSlot(9);
  ASSERT_GE(set.opacityTable.count, 262144);
  // The last sample is the one to check: with clamping off, the first one lies on the first
  // point's x and reads 0 although the curve is 1 throughout.
  EXPECT_FLOAT_EQ(set.opacityTable.data[9 * 2048 + 2047], 1.0f);
}

}  // namespace
