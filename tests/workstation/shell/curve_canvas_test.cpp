// The curve editor's canvas: its pixels against values computed here, the marker rows, what can
// be hit, and the canvases and axes that used to break the arithmetic.
#include "workstation/shell/curve_canvas.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

namespace vx::tridex {
namespace {

// Checks how a transfer-function canvas paints, hit-tests and converts coordinates. The tests fill
// the fixture's two curves, call Draw, then read back pixels, rectangles and column arrays; Draw
// comes first because the marker rectangles and column data queried later describe the last
// drawing. HitTest both returns whether something was found and leaves the item in the canvas's
// selected field. Expected numbers mostly follow from an 800 x 600 canvas whose plot spans columns
// 30..770 and rows 40..300, so 740 columns carry the axis and 260 rows carry opacity 0..1.
constexpr int kW = 800;
constexpr int kH = 600;

std::uint32_t Channel(std::uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// The checkerboard behind the plot of a canvas of kW x kH with the lists shown.
std::uint32_t Checker(int x, int y) {
  // The squares start 10 pixels outside the plot, at (20, 30), so the pattern's phase does not
  // follow the plot's own corner.
  const int x0 = CurveCanvas::kMarginX - 10, y0 = CurveCanvas::kTop - 10;
  // Squares are 8 pixels wide. Pixel (178, 43) gives m = 158 >> 3 = 19 and n = 13 >> 3 = 1; the
  // sum 20 is even, so it is grey.
  const int m = (x - x0) >> 3, n = (y - y0) >> 3;
  return ((m + n) & 1) == 0 ? 0xC8C8C8 : 0xFFFFFF;
}

// GoogleTest builds a new fixture for each test, so axis, selection and list state start from the
// canvas's defaults. The members are constructed before SetUp runs.
class CurveCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { vx::test::App(); }
  ColorTransferFunction color;
  OpacityTransferFunction opacity;
  CurveCanvas canvas;
};

TEST_F(CurveCanvasTest, ColourBarMixesTheCurveColourWithTheCheckerboard) {
  // Red at half opacity over -100..200, then opaque blue from 250 on.
  color.AddPoint(-1000, 1, 0, 0, 0.5f, 0);
  // Two equal points on either side keep the curve flat there, so the sampled columns need no
  // interpolation; only 200..250 blends. The outer points at -1000 and 1000 lie beyond the axis.
  color.AddPoint(200, 1, 0, 0, 0.5f, 0);
  color.AddPoint(250, 0, 0, 1, 0.5f, 0);
  color.AddPoint(1000, 0, 0, 1, 0.5f, 0);
  opacity.AddPoint(-1000, 0.5f, 0.5f, 0);
  opacity.AddPoint(200, 0.5f, 0.5f, 0);
  opacity.AddPoint(250, 1, 0.5f, 0);
  opacity.AddPoint(1000, 1, 0.5f, 0);
  canvas.Draw(kW, kH, &color, &opacity);
  const platform::Rect plot = canvas.PlotRect(kW, kH);
  ASSERT_EQ(plot, (platform::Rect{30, 40, 770, 300}));
  // Column of value 0: (i * 500) / 740 - 100 = 0 -> i = 148.
  const int x = plot.left + 148;
  // The three rows meet both square colours: at column 178 the first is grey, the other two white.
  // On grey, red becomes 200 * 0.5 + 127.5 = 227 after truncation, green and blue 100.
  for (int y : {plot.top + 3, plot.top + 11, plot.bottom - 30}) {
    SCOPED_TRACE(y);
    const std::uint32_t g = Checker(x, y);
    const std::uint32_t p = canvas.Pixel(x, y);
    EXPECT_EQ(Channel(p, 16), std::uint32_t(float(Channel(g, 16)) * 0.5f + 255.0f * 0.5f));
    EXPECT_EQ(Channel(p, 8), std::uint32_t(float(Channel(g, 8)) * 0.5f));
    EXPECT_EQ(Channel(p, 0), std::uint32_t(float(Channel(g, 0)) * 0.5f));
  }
  // Full opacity: the pure curve colour (value 350 -> column 666).
  EXPECT_EQ(canvas.Pixel(plot.left + 666, plot.top + 20), 0x0000FFu);
  // The opacity line of the half-opaque part sits half way up (row bottom - 1 - 130).
  EXPECT_EQ(canvas.ColumnHeights()[148], 130);
  // The line replaces the mixed colour instead of blending with it: pure green, although the
  // opacity here is one half.
  EXPECT_EQ(canvas.Pixel(x, plot.bottom - 1 - 130), 0x00FF00u);
}

TEST_F(CurveCanvasTest, WithoutCurvesOnlyTheCheckerboardShows) {
  canvas.Draw(kW, kH, nullptr, nullptr);
  const platform::Rect plot = canvas.PlotRect(kW, kH);
  // The steps 37 and 53 are no multiples of the 8-pixel squares, so the samples fall on both
  // colours. They stay one pixel inside the plot's edge.
  for (int y = plot.top + 1; y < plot.bottom - 1; y += 37)
    for (int x = plot.left + 1; x < plot.right - 1; x += 53)
      EXPECT_EQ(canvas.Pixel(x, y), Checker(x, y)) << x << "," << y;
  EXPECT_TRUE(canvas.ColorMarkers().empty());
  EXPECT_TRUE(canvas.OpacityMarkers().empty());
}

TEST_F(CurveCanvasTest, ColourMarkerRowsFollowTheArrowShape) {
  color.AddPoint(150, 0, 0, 1, 0.5f, 0);  // blue fill
  canvas.axisMin = -100;
  canvas.axisMax = 400;
  canvas.Draw(kW, kH, &color, nullptr);
  // px = 30 + (int)(740 * 250 / 500 + 0.5) = 400; tip row a = 39.
  const int px = 400, a = 39;
  ASSERT_EQ(canvas.ColorMarkers().size(), 1u);
  // The rectangle is 16 wide and starts at row 25, the arrow's top edge. With right and bottom
  // exclusive, as the other tests use them, the tip pixel in row 39 lies just outside it.
  EXPECT_EQ(canvas.ColorMarkers()[0], (platform::Rect{px - 8, 40 - 15, px + 8, 39}));
  const std::uint32_t O = 0x000000, F = 0x0000FF, W = 0xFFFFFF;
  struct Row {
    int y;
    int x;
    std::uint32_t pixel;
  };
  // O is outline, F fill, W background. Going up from the tip the head widens by one pixel a side
  // per row to +-8 at a - 8, where the outline closes inwards to +-4; the shaft keeps +-4 up to
  // its top edge at a - 14.
  const Row rows[] = {
      {a, px, O},         {a, px - 1, W},      {a, px + 1, W},      {a - 1, px - 1, O},
      {a - 1, px, F},     {a - 1, px + 1, O},  {a - 7, px - 7, O},  {a - 7, px - 6, F},
      {a - 7, px + 6, F}, {a - 7, px + 7, O},  {a - 7, px - 8, W},  {a - 8, px - 8, O},
      {a - 8, px - 4, O}, {a - 8, px - 3, F},  {a - 8, px + 3, F},  {a - 8, px + 4, O},
      {a - 8, px + 8, O}, {a - 8, px + 9, W},  {a - 9, px - 5, W},  {a - 9, px - 4, O},
      {a - 11, px, F},    {a - 13, px + 4, O}, {a - 13, px + 5, W}, {a - 14, px - 4, O},
      {a - 14, px, O},    {a - 14, px + 4, O}, {a - 14, px + 5, W}, {a - 15, px, W},
  };
  for (const Row& r : rows) EXPECT_EQ(canvas.Pixel(r.x, r.y), r.pixel) << r.x << "," << r.y;
}

// The visible range includes the minimum but not the maximum. A point without a marker still takes
// a slot, as an empty rectangle, so marker indices stay equal to point indices.
TEST_F(CurveCanvasTest, MarkersOnlyForPointsInsideTheAxis) {
  color.AddPoint(-100, 1, 0, 0, 0.5f, 0);  // at the minimum: drawn at the left edge
  color.AddPoint(400, 0, 1, 0, 0.5f, 0);   // at the maximum: no marker
  opacity.AddPoint(-100, 0.5f, 0.5f, 0);
  opacity.AddPoint(400, 1, 0.5f, 0);
  canvas.Draw(kW, kH, &color, &opacity);
  ASSERT_EQ(canvas.ColorMarkers().size(), 2u);
  EXPECT_EQ(canvas.ColorMarkers()[0].left, 30 - 8);
  EXPECT_TRUE(canvas.ColorMarkers()[1].IsEmpty());
  ASSERT_EQ(canvas.OpacityMarkers().size(), 2u);
  // A 12 x 12 box centred on (30, 170): the left edge for the axis minimum, and 300 - 0.5 * 260
  // for the opacity.
  EXPECT_EQ(canvas.OpacityMarkers()[0], (platform::Rect{24, 164, 36, 176}));
  EXPECT_TRUE(canvas.OpacityMarkers()[1].IsEmpty());
  // The empty rectangle cannot be hit, not even at (0, 0).
  EXPECT_FALSE(canvas.HitTest({0, 0}, &color, &opacity));
  EXPECT_EQ(canvas.selected.kind, CurveHitKind::kNoItem);
}

TEST_F(CurveCanvasTest, HitTestFindsNumbersMarkersAndRows) {
  for (int i = 0; i < 3; ++i) color.AddPoint(float(i * 100), 1, 0, 0, 0.5f, 0);
  for (int i = 0; i < 4; ++i) opacity.AddPoint(float(i * 100 - 50), 0.25f * float(i), 0.5f, 0);
  canvas.Draw(kW, kH, &color, &opacity);
  const platform::Rect minRect = canvas.MinNumberRect(), maxRect = canvas.MaxNumberRect();
  ASSERT_FALSE(minRect.IsEmpty());
  struct Case {
    platform::Point p;
    CurveItem item;
  };
  const platform::Rect cm = canvas.ColorMarkers()[1];
  // Point 2 has value 150 and opacity 0.5, so its centre is at (400, 170), clear of the colour
  // markers above the plot.
  const platform::Rect om = canvas.OpacityMarkers()[2];
  const platform::Rect cl = canvas.ColorListRect();
  const platform::Rect ol = canvas.OpacityListRect();
  const Case cases[] = {
      {minRect.TopLeft(), {CurveHitKind::kAxisMin, -1}},
      {{maxRect.right - 1, maxRect.bottom - 1}, {CurveHitKind::kAxisMax, -1}},
      {{(minRect.right + maxRect.left) / 2, minRect.top}, {CurveHitKind::kAxisSpan, -1}},
      {cm.Center(), {CurveHitKind::kColorPoint, 1}},
      {om.Center(), {CurveHitKind::kOpacityPoint, 2}},
      {{cl.left + 2, cl.top + 1}, {CurveHitKind::kColorRow, 0}},
      {{cl.left + 2, cl.bottom - 1}, {CurveHitKind::kColorRow, 2}},
      {{ol.left + 2, ol.bottom - 1}, {CurveHitKind::kOpacityRow, 3}},
      {{kW - 2, kH - 2}, {CurveHitKind::kNoItem, -1}},
  };
  for (const Case& c : cases) {
    // The result is read from selected, which the next call overwrites; the last case must
    // therefore reset it to no item with index -1.
    canvas.HitTest(c.p, &color, &opacity);
    EXPECT_EQ(canvas.selected, c.item) << c.p.x << "," << c.p.y;
  }
  // With the lists hidden the plot reaches 16 pixels above the bottom and rows are not hit.
  canvas.listsShown = false;
  canvas.DrawCheckerboard();
  canvas.Draw(kW, kH, &color, &opacity);
  EXPECT_EQ(canvas.PlotRect(kW, kH).bottom, kH - 16);
  EXPECT_TRUE(canvas.ColorListRect().IsEmpty());
  canvas.HitTest({cl.left + 2, cl.top + 1}, &color, &opacity);
  EXPECT_EQ(canvas.selected.kind, CurveHitKind::kNoItem);
}

TEST_F(CurveCanvasTest, CanvasSmallerThanTheMarginsDrawsNothing) {
  color.AddPoint(0, 1, 0, 0, 0.5f, 0);
  opacity.AddPoint(0, 1, 0.5f, 0);
  // The side margins take 60 columns, and with the lists shown the plot ends at h / 2 and starts
  // at 40. So 59 leaves a width of -1, 79 leaves 39 - 40 = -1 rows, and the other two sizes fail
  // both ways.
  for (auto [w, h] : {std::pair{40, 40}, std::pair{59, 300}, std::pair{300, 79}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    canvas.pointer = {w / 2, h / 2};
    canvas.Draw(w, h, &color, &opacity);
    EXPECT_TRUE(canvas.ColumnHeights().empty());
    EXPECT_TRUE(canvas.ColorMarkers().empty());
    EXPECT_EQ(canvas.Pixel(w / 2, h / 2), 0xFFFFFFu);
    EXPECT_FALSE(canvas.HitTest({w / 2, h / 2}, &color, &opacity));
    double v = 0, o = 0;
    // Only the pair has to fail: a canvas too small in one direction may still convert the other
    // coordinate.
    EXPECT_FALSE(canvas.ColumnToValue(w / 2, v) && canvas.RowToOpacity(h / 2, o));
  }
}

TEST_F(CurveCanvasTest, WideTypedAxisSamplesWithoutOverflow) {
  // A linear opacity ramp over the widest axis: the column products exceed 32 bits.
  opacity.AddPoint(float(-kAxisLimit), 0, 0.5f, 0);
  opacity.AddPoint(float(kAxisLimit), 1, 0.5f, 0);
  canvas.axisMin = -kAxisLimit;
  canvas.axisMax = kAxisLimit;
  canvas.Draw(kW, kH, nullptr, &opacity);
  const auto& a = canvas.ColumnOpacities();
  ASSERT_EQ(a.size(), 740u);
  // One column is 1/740, about 0.00135, so the tolerance allows a sample to be off by one column
  // but not by two.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], float(i) / 740.0f, 2e-3f) << i;
  double v = 0;
  // Column 770 is the plot's exclusive right edge: (770 - 30) / 740 is exactly 1, which has to
  // give the axis maximum without rounding loss.
  ASSERT_TRUE(canvas.ColumnToValue(770, v));
  EXPECT_DOUBLE_EQ(v, double(kAxisLimit));
  EXPECT_EQ(ClampAxisValue(std::int64_t(1) << 40), kAxisLimit);
  EXPECT_EQ(ClampAxisValue(-(std::int64_t(1) << 40)), -kAxisLimit);
}

TEST_F(CurveCanvasTest, CrossHairFollowsThePointer) {
  canvas.pointer = {200, 100};
  canvas.Draw(kW, kH, nullptr, nullptr);
  // Dotted: 3 on, 3 off from the top of the plot; the white line beside it.
  EXPECT_EQ(canvas.Pixel(200, 40), 0x000000u);
  EXPECT_EQ(canvas.Pixel(201, 40), 0xFFFFFFu);
  double v = 0, o = 0;
  ASSERT_TRUE(canvas.ColumnToValue(200, v));
  ASSERT_TRUE(canvas.RowToOpacity(100, o));
  // Column 200 is 170 columns into the plot, about 14.86. The conversion keeps the fraction.
  EXPECT_NEAR(v, 500.0 * 170.0 / 740.0 - 100.0, 1e-9);
  EXPECT_NEAR(o, 200.0 / 260.0, 1e-9);
  // Row 10 is above the plot and would give 290 / 260; the conversion still succeeds but is
  // limited to 1.
  EXPECT_TRUE(canvas.RowToOpacity(10, o));
  EXPECT_EQ(o, 1.0);
}

}  // namespace
}  // namespace vx::tridex
