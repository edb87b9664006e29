#include "workstation/render/contour.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::Point;
using vx::tridex::Contour;
using vx::tridex::FloatContourTracer;
using vx::tridex::MaskContourTracer;

constexpr int kW = 24;
constexpr int kH = 20;

struct Mask {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kW * kH, 0);
  void Box(int x0, int y0, int x1, int y1, std::uint8_t v = 255) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) pixels[y * kW + x] = v;
  }
  std::vector<float> AsFloat() const { return {pixels.begin(), pixels.end()}; }
};

std::vector<Point> Points(const Contour& c) { return {c.begin(), c.end()}; }

const std::vector<Point> kSquare = {{10, 10}, {10, 11}, {10, 12}, {11, 12},
                                    {12, 12}, {12, 11}, {12, 10}, {11, 10}};

// Each step of a contour goes to one of the eight neighbours.
void ExpectNeighbourSteps(const Contour& c) {
  for (int i = 1; i < c.count; ++i) {
    int dx = std::abs(c[i].x - c[i - 1].x);
    int dy = std::abs(c[i].y - c[i - 1].y);
    EXPECT_TRUE(dx <= 1 && dy <= 1 && dx + dy > 0) << "step " << i;
  }
}

TEST(ContourTest, SquareStartsTopLeftAndWalksDownTheLeftSide) {
  Mask m;
  m.Box(10, 10, 12, 12);
  std::vector<float> f = m.AsFloat();
  FloatContourTracer floats(f.data(), kW, kH);
  ASSERT_EQ(floats.TraceAll(128.0f), 1);
  EXPECT_EQ(Points(*floats.contours[0]), kSquare);

  MaskContourTracer outline(m.pixels.data(), kW, kH);
  ASSERT_EQ(outline.TraceOutline(), 1);
  EXPECT_EQ(Points(*outline.contours[0]), kSquare);

  MaskContourTracer labels(m.pixels.data(), kW, kH);
  ASSERT_EQ(labels.TraceLabels(), 1);
  EXPECT_EQ(Points(*labels.contours[0]), kSquare);
}

TEST(ContourTest, SinglePixelAndDiagonalPairsAndEdges) {
  struct Case {
    std::vector<Point> set;
    std::vector<Point> expected;
  };
  const Case cases[] = {
      {{{5, 5}}, {{5, 5}}},
      {{{5, 5}, {6, 6}}, {{5, 5}, {6, 6}}},
      {{{5, 5}, {4, 6}}, {{5, 5}, {4, 6}}},
      {{{3, 4}, {4, 4}, {5, 4}}, {{3, 4}, {4, 4}, {5, 4}, {4, 4}}},
      // regions at the image's corners and edges stay inside the image
      {{{0, 1}, {1, 1}, {0, 2}, {1, 2}}, {{0, 1}, {0, 2}, {1, 2}, {1, 1}}},
      {{{kW - 1, kH - 2}, {kW - 1, kH - 1}}, {{kW - 1, kH - 2}, {kW - 1, kH - 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.set.size() << " pixels from " << c.set[0].x << "," << c.set[0].y);
    Mask m;
    for (Point p : c.set) m.pixels[p.y * kW + p.x] = 255;
    MaskContourTracer tracer(m.pixels.data(), kW, kH);
    ASSERT_EQ(tracer.TraceOutline(), 1);
    EXPECT_EQ(Points(*tracer.contours[0]), c.expected);
  }
}

TEST(ContourTest, SeparateRegionsComeInRasterOrderOfTheirFirstPixel) {
  Mask m;
  m.Box(15, 12, 17, 14);  // lower, but its first row comes ...
  m.Box(2, 3, 4, 8);      // ... after this one's
  m.Box(8, 3, 9, 4);
  std::vector<float> f = m.AsFloat();
  FloatContourTracer floats(f.data(), kW, kH);
  MaskContourTracer mask(m.pixels.data(), kW, kH);
  ASSERT_EQ(floats.TraceAll(1.0f), 3);
  ASSERT_EQ(mask.TraceOutline(), 3);
  const Point firsts[] = {{2, 3}, {8, 3}, {15, 12}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*floats.contours[i])[0], firsts[i]);
    EXPECT_EQ((*mask.contours[i])[0], firsts[i]);
    ExpectNeighbourSteps(*floats.contours[i]);
  }
  EXPECT_EQ(floats.contours[0]->count, 14);  // 3 x 6 block: its border pixels
}

TEST(ContourTest, ThresholdsAndLevels) {
  std::vector<float> f(kW * kH, 0.0f);
  f[2 * kW + 2] = 0.5f;
  f[2 * kW + 8] = 0.49f;
  f[9 * kW + 9] = std::numeric_limits<float>::quiet_NaN();
  FloatContourTracer floats(f.data(), kW, kH);
  EXPECT_EQ(floats.TraceAll(0.5f), 1);

  Mask m;
  m.pixels[1 * kW + 1] = 100;
  m.pixels[1 * kW + 5] = 99;
  m.pixels[4 * kW + 5] = 254;
  MaskContourTracer outline(m.pixels.data(), kW, kH);
  EXPECT_EQ(outline.TraceOutline(), 2);
  MaskContourTracer labels(m.pixels.data(), kW, kH);
  EXPECT_EQ(labels.TraceLabels(), 0);  // only 255 counts
}

TEST(ContourTest, RingGivesOnlyItsOuterBoundary) {
  Mask m;
  m.Box(4, 4, 12, 12);
  m.Box(7, 7, 9, 9, 0);
  m.Box(8, 8, 8, 8);  // an island in the hole goes with the ring
  std::vector<float> f = m.AsFloat();
  FloatContourTracer floats(f.data(), kW, kH);
  MaskContourTracer outline(m.pixels.data(), kW, kH);
  MaskContourTracer labels(m.pixels.data(), kW, kH);
  EXPECT_EQ(floats.TraceAll(1.0f), 1);
  EXPECT_EQ(outline.TraceOutline(), 1);
  ASSERT_EQ(labels.TraceLabels(), 1);
  EXPECT_EQ(labels.contours[0]->count, 32);
}

TEST(ContourTest, ConcaveRegionDoesNotSwallowTheOthers) {
  // A U of one-pixel arms: the middle of its first row lies outside it.
  Mask m;
  m.Box(2, 2, 2, 8);
  m.Box(8, 2, 8, 8);
  m.Box(2, 8, 8, 8);
  m.Box(4, 4, 5, 5);  // inside the notch, but not enclosed
  m.Box(15, 12, 17, 14);
  std::vector<float> f = m.AsFloat();
  FloatContourTracer floats(f.data(), kW, kH);
  MaskContourTracer outline(m.pixels.data(), kW, kH);
  MaskContourTracer labels(m.pixels.data(), kW, kH);
  EXPECT_EQ(floats.TraceAll(1.0f), 3);
  EXPECT_EQ(outline.TraceOutline(), 3);
  EXPECT_EQ(labels.TraceLabels(), 3);
  EXPECT_EQ((*labels.contours[1])[0], (Point{4, 4}));
  EXPECT_EQ((*labels.contours[2])[0], (Point{15, 12}));
}

TEST(ContourTest, BandAcrossTheImageKeepsTheRegionsBelowIt) {
  Mask m;
  m.Box(0, 3, kW - 1, 4);
  m.Box(5, 10, 6, 11);
  MaskContourTracer labels(m.pixels.data(), kW, kH);
  ASSERT_EQ(labels.TraceLabels(), 2);
  EXPECT_EQ((*labels.contours[1])[0], (Point{5, 10}));
}

TEST(ContourTest, RaggedOutsideKeepsEveryOtherRegion) {
  // A comb of 63 teeth with a short bar in each of its 62 gaps: the gaps
  // belong to the outside, which leaves more open spans than a fixed fill
  // stack of 512 holds, and every bar must survive the comb's erasure. Each
  // bar starts one row below the one before, where TraceLabels searches.
  const int w = 256, h = 84, teeth = 63;
  std::vector<std::uint8_t> comb(w * h, 0);
  for (int x = 1; x <= 4 * teeth - 3; ++x) comb[81 * w + x] = 255;
  for (int x = 1; x <= 4 * teeth - 3; x += 4)
    for (int y = 1; y < 81; ++y) comb[y * w + x] = 255;
  for (int k = 0; k < teeth - 1; ++k)
    for (int y = 10 + k; y < 15 + k; ++y) comb[y * w + 4 * k + 3] = 255;
  std::vector<float> f(comb.begin(), comb.end());
  FloatContourTracer floats(f.data(), w, h);
  MaskContourTracer outline(comb.data(), w, h);
  MaskContourTracer labels(comb.data(), w, h);
  ASSERT_EQ(floats.TraceAll(1.0f), teeth);
  ASSERT_EQ(outline.TraceOutline(), teeth);
  ASSERT_EQ(labels.TraceLabels(), teeth);
  ExpectNeighbourSteps(*labels.contours[0]);
  for (int k = 0; k < teeth - 1; ++k) {
    const Point start{4 * k + 3, 10 + k};
    EXPECT_EQ((*floats.contours[k + 1])[0], start);
    EXPECT_EQ((*outline.contours[k + 1])[0], start);
    EXPECT_EQ((*labels.contours[k + 1])[0], start);
    EXPECT_EQ(labels.contours[k + 1]->count, 8);
  }
}

TEST(ContourTest, TraceLabelsSkipsRowZeroAndRestartsBelowTheTopRow) {
  Mask m;
  m.Box(2, 0, 5, 0);    // only in row 0: never found
  m.Box(10, 1, 11, 2);  // top row 1: the next search starts at row 2 ...
  m.Box(14, 1, 15, 1);  // ... so this one is missed
  m.Box(18, 1, 19, 3);  // and this one is found from its second row
  MaskContourTracer labels(m.pixels.data(), kW, kH);
  ASSERT_EQ(labels.TraceLabels(), 2);
  EXPECT_EQ((*labels.contours[0])[0], (Point{10, 1}));
  EXPECT_EQ((*labels.contours[1])[0], (Point{18, 2}));

  MaskContourTracer outline(m.pixels.data(), kW, kH);
  EXPECT_EQ(outline.TraceOutline(), 4);
}

TEST(ContourTest, TraceOutlineAppendsAndTraceLabelsStartsAfresh) {
  Mask m;
  m.Box(3, 3, 4, 4);
  MaskContourTracer tracer(m.pixels.data(), kW, kH);
  EXPECT_EQ(tracer.TraceOutline(), 1);
  EXPECT_EQ(tracer.TraceOutline(), 2);
  EXPECT_EQ(tracer.TraceLabels(), 1);
  tracer.DeleteContours();
  EXPECT_EQ(tracer.contours.count, 0);
}

TEST(ContourTest, NoImageNoContours) {
  Mask m;
  m.Box(3, 3, 4, 4);
  MaskContourTracer noSource(nullptr, kW, kH);
  EXPECT_EQ(noSource.TraceOutline(), 0);
  EXPECT_EQ(noSource.TraceLabels(), 0);
  MaskContourTracer noWidth(m.pixels.data(), 0, kH);
  EXPECT_EQ(noWidth.TraceOutline(), 0);
  MaskContourTracer negative(m.pixels.data(), kW, -1);
  EXPECT_EQ(negative.TraceLabels(), 0);
  FloatContourTracer floats(nullptr, kW, kH);
  EXPECT_EQ(floats.TraceAll(0.0f), 0);
}

TEST(ContourTest, SelectLongContoursKeepsMoreThanEightyPoints) {
  // Horizontal bars walked there and back: a bar of n pixels gives 2n - 2 points.
  const int w = 48;
  std::vector<std::uint8_t> bars(w * 10, 0);
  auto bar = [&](int row, int length) {
    for (int x = 0; x < length; ++x) bars[row * w + 1 + x] = 255;
  };
  bar(2, 41);  // 80 points: dropped
  bar(4, 42);  // 82 points: kept
  bar(6, 3);
  bar(8, 46);
  MaskContourTracer tracer(bars.data(), w, 10);
  vx::GrowArray<std::int32_t> indices;
  indices.Append(99);
  ASSERT_EQ(vx::tridex::SelectLongContours(tracer, indices), 2);
  ASSERT_EQ(tracer.contours.count, 4);
  EXPECT_EQ(tracer.contours[0]->count, 80);
  EXPECT_EQ(tracer.contours[1]->count, 82);
  EXPECT_EQ(indices[0], 1);
  EXPECT_EQ(indices[1], 3);
}

}  // namespace
