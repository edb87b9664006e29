// The freehand curve lines: the doubled points of a drag, the GL length and area (closing
// segment from three points on), the closed outline's state rules, hover test, edit mask and
// brush, and the value statistics of an outline over a phantom (only this view's map, of the
// mask's size; the mask built once per change).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>
#include <vector>

#include "tests/workstation/labels/curve_fixture.h"
#include "workstation/labels/label_curve_line.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

TEST(CurveLine, EveryDragStepInTheCreatingViewAddsThePointTwice) {
  for (int type : {kLabelTypeCurveLine, kLabelTypeCurveLineLength, kLabelTypeCurveCircle,
                   kLabelTypeCurveLineArea, kLabelTypeCurveCircleValueMeasure}) {
    // k counts the drag steps between press and release. The press adds one point, each step adds
    // two and the release adds none, so k = 7 ends with 1 + 2 * 7 = 15 points. With k = 0 a plain
    // click still finishes the label, with a single point.
    for (int k : {0, 1, 7}) {
      // A new canvas for each case starts the finished message and label counts from zero, so the
      // checks for exactly 1 below belong to this gesture alone.
      SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
      Gestures g = canvas.Drive();
      LabelInterface* label = canvas.manager.CreateLabel(type, 0);
      g.Press({20, 20});
      EXPECT_EQ(label->GetState(), 1);
      for (int i = 1; i <= k; ++i) g.Drag({20 + 3 * i, 20 + i});
      g.Release({20 + 3 * k, 20 + k});
      int n = 0;
      const Point3* points = label->GetPoints(n);
      EXPECT_EQ(n, 1 + 2 * k) << type << " k=" << k;
      // Index 0 is the press point, which has no twin, so the pairs start at the odd indices: 1
      // and 2, 3 and 4, and so on.
      for (int i = 1; i + 1 < n; i += 2) EXPECT_EQ(points[i].x, points[i + 1].x);
      EXPECT_EQ(label->GetState(), 2);
      EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 1) << type;
      EXPECT_EQ(canvas.manager.LabelCount(), 1);
    }
  }
}

TEST(CurveLine, AreaLabelStartsOnlyInSliceViewsAndClosesFromThreePoints) {
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  auto vr = std::make_unique<SliceView>(&canvas.host, 2);
  canvas.host.windows.push_back(vr.get());
  Gestures onVr{canvas.manager, vr.get()};
  LabelInterface* area = canvas.manager.CreateLabel(kLabelTypeCurveLineArea, 1);
  onVr.Press({10, 10});
  // A refused press leaves the label in state 0. An accepted one would move it to 1, as the test
  // above shows for this same type.
  EXPECT_EQ(area->GetState(), 0);

  struct Case {
    std::vector<Point3> points;
    // Segments expected in the draw call, the closing one included. Two points stay an open line
    // with 1 segment, while three points give two sides plus the closing one, 3 in total.
    int segments;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {30, 0, 0}}, 1},
      {{{0, 0, 0}, {30, 0, 0}, {0, 40, 0}}, 3},
      {{{0, 0, 0}, {30, 0, 0}, {30, 40, 0}, {0, 40, 0}}, 4},
  };
  for (const Case& c : cases) {
    auto* label =
        static_cast<LabelCurveLineArea*>(canvas.manager.CreateLabel(kLabelTypeCurveLineArea, 0));
    // The points go straight into the label without a gesture, so they are not doubled and the
    // segment count follows directly from the list.
    for (const Point3& p : c.points) label->AppendPoint(p);
    label->SetState(2);
    canvas.primitives.calls.clear();
    label->DrawGl(canvas.view.get());
    ASSERT_EQ(canvas.primitives.calls.size(), 2u);
    EXPECT_EQ(canvas.primitives.calls[0].kind, "lines");
    // A segment is sent as a separate pair of vertices, so shared corners occur twice: the
    // rectangle's 4 segments need 8 vertices.
    EXPECT_EQ(int(canvas.primitives.calls[0].vertices.size()), 2 * c.segments);
    // Shoelace in the test: the triangle 600, the rectangle 1200, two points 0.
    const double expected = c.points.size() == 3 ? 600.0 : c.points.size() == 4 ? 1200.0 : 0.0;
    char text[64];
    std::snprintf(text, sizeof(text), "%0.3f mm^2", expected);
    EXPECT_EQ(canvas.primitives.calls[1].text, text);
  }
}

TEST(CurveLine, LengthLabelWritesTheSumOfItsSegments) {
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  auto* label =
      static_cast<LabelCurveLine*>(canvas.manager.CreateLabel(kLabelTypeCurveLineLength, 0));
  // The second segment runs along z alone, so the sum is right only if the length is taken in
  // three dimensions: 5 for the 3-4-5 step plus 12 gives 17. The 4 vertices checked below are two
  // segments, which shows that this label is not closed.
  for (const Point3& p : {Point3{0, 0, 0}, Point3{3, 4, 0}, Point3{3, 4, 12}})
    label->AppendPoint(p);
  label->DrawGl(canvas.view.get());
  ASSERT_EQ(canvas.primitives.calls.size(), 2u);
  EXPECT_EQ(canvas.primitives.calls[0].vertices.size(), 4u);
  EXPECT_EQ(canvas.primitives.calls[1].text, "17.000 mm");
}

TEST(CurveCircle, StateRequestsFollowTheBrushEditRules) {
  struct Case {
    int from;
    int request;
    int to;
  };
  // Each row is the starting state, the requested state and the state that must result. State 4
  // can be entered from 1 or 2 but not from 0, and once in 4 a request for 1 is ignored while 2
  // leaves it. A request for 2 does not move a label out of 0 or 1.
  const Case cases[] = {{0, 4, 0}, {1, 4, 4}, {2, 4, 4}, {2, 2, 2},
                        {4, 2, 2}, {4, 1, 4}, {1, 2, 1}, {0, 2, 0}};
  LabelManager manager;
  for (const Case& c : cases) {
    auto* label = static_cast<LabelCurveCircle*>(manager.CreateLabel(kLabelTypeCurveCircle, 0));
    // The qualified call runs the base class's SetState and so bypasses the rules under test.
    // Through the override, some starting states could not be set up this way: a request for 2
    // from state 0 is ignored.
    label->LabelCurveLine::SetState(c.from);
    label->SetState(c.request);
    EXPECT_EQ(label->GetState(), c.to) << c.from << "->" << c.request;
  }
}

// A closed outline of n points on a circle of r pixels about (cx, cy), finished.
LabelCurveCircle* MakeOutline(SliceCanvas<>& canvas, int type, double cx, double cy, double r,
                              int n) {
  // The cast requires a type whose label is a LabelCurveCircle or derives from it. Callers that
  // pass the value measure type cast the result further down themselves.
  auto* label = static_cast<LabelCurveCircle*>(canvas.manager.CreateLabel(type, 0));
  std::vector<Point3> points;
  for (const platform::Point& p : CirclePixels(cx, cy, r, n))
    points.push_back(canvas.view->VolumeAt(p));
  label->SetPoints(int(points.size()), points.data());
  return label;
}

TEST(CurveCircle, HoverHitsTheOutlineWithinTwoPixels) {
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  LabelCurveCircle* label = MakeOutline(canvas, kLabelTypeCurveCircle, 150, 100, 50, 64);
  // The start value 7 is neither a valid answer nor the expected one, so the -1 checked below
  // proves that the hit wrote the index. The circle's right edge is at x = 150 + 50 = 200, which
  // puts the hit at 201 one pixel away and the miss at 204 four pixels away.
  int index = 7;
  EXPECT_TRUE(label->PickForEdit(canvas.view.get(), {201, 100}, index));
  EXPECT_EQ(label->HitPart(), kHitPartWhole);
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(label->PickForEdit(canvas.view.get(), {204, 100}, index));
  EXPECT_EQ(label->HitPart(), -1);
  // Two points are no outline.
  auto* two = static_cast<LabelCurveCircle*>(canvas.manager.CreateLabel(kLabelTypeCurveCircle, 0));
  const Point3 p[2] = {canvas.view->VolumeAt({10, 10}), canvas.view->VolumeAt({60, 10})};
  two->SetPoints(2, p);
  // (30, 10) lies right on the line between the two points, so the distance test would accept it.
  // The miss comes from having too few points.
  EXPECT_FALSE(two->PickForEdit(canvas.view.get(), {30, 10}, index));
}

int CountValue(const ImageBuffer& mask, float value) {
  int n = 0;
  const float* f = reinterpret_cast<const float*>(mask.data);
  // The mask holds one float per pixel with no padding between rows. Comparing with == is exact
  // here because 0, 128 and 255 have exact float representations.
  for (int i = 0; i < mask.width * mask.height; ++i) n += f[i] == value ? 1 : 0;
  return n;
}

float MaskAt(const ImageBuffer& mask, int x, int y) {
  // Row 0 is the top row here, unlike the value map further down, which starts with the bottom
  // row.
  return reinterpret_cast<const float*>(mask.data)[y * mask.width + x];
}

TEST(CurveCircle, ThreePointOutlineIsClosedInTheEditMask) {
  SliceCanvas<> canvas(200, 150, 1.0f, 0, 0);
  auto* label =
      static_cast<LabelCurveCircle*>(canvas.manager.CreateLabel(kLabelTypeCurveCircle, 0));
  const std::vector<platform::Point> triangle = {{40, 30}, {160, 40}, {90, 120}};
  std::vector<Point3> points;
  for (const platform::Point& p : triangle) points.push_back(canvas.view->VolumeAt(p));
  label->SetPoints(3, points.data());
  ASSERT_TRUE(label->PrepareEditMask(canvas.view.get()));
  const ImageBuffer& mask = label->EditMask();
  ASSERT_EQ(mask.width, 200);
  ASSERT_EQ(mask.height, 150);
  // The closing edge from (90, 120) back to (40, 30) is drawn.
  EXPECT_EQ(MaskAt(mask, 65, 75), 255.0f);
  EXPECT_EQ(MaskAt(mask, 95, 60), 128.0f);
  EXPECT_EQ(MaskAt(mask, 20, 100), 0.0f);
  // The inside is the triangle's, within the outline's pixels.
  const double area = ShoelaceArea(triangle);
  // The triangle's area is 5150, so the tolerance is 309 pixels. It is needed because pixels on
  // the outline hold 255 and are missing from the count of 128.
  EXPECT_NEAR(CountValue(mask, 128.0f), area, 0.06 * area);
}

TEST(CurveCircle, BrushStrokeGrowsTheOutlineByItsFootprint) {
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  Gestures g = canvas.Drive();
  LabelCurveCircle* label = MakeOutline(canvas, kLabelTypeCurveCircle, 150, 100, 40, 72);
  label->SetState(4);
  ASSERT_EQ(label->GetState(), 4);
  // Projects the label's current points back to pixels. It is called again after each stage
  // because the brush changes the point list.
  auto outline = [&] {
    std::vector<platform::Point> pixels;
    for (int i = 0; i < label->PointList().count; ++i) {
      const Point3 ndc = ProjectToNdc(canvas.view.get(), label->PointList()[i]);
      const float n[3] = {ndc.x, ndc.y, 0.0f};
      platform::Point p;
      canvas.view->NormalizedToPixel(p, n);
      pixels.push_back(p);
    }
    return pixels;
  };
  const double before = ShoelaceArea(outline());
  // The press lies one pixel inside the disc's right edge at x = 190, so the stroke starts
  // connected to the disc and leaves it in steps of one pixel, without gaps. The edit mask has to
  // exist once the press is done.
  g.Press({189, 100});
  ASSERT_NE(label->EditMask().data, nullptr);
  for (int x = 190; x <= 205; ++x) g.Drag({x, 100});
  const std::vector<platform::Point> after = outline();
  // The stroke reaches 4 pixels past the last pointer position, on rows 99 and 100.
  int right = 0;
  for (const platform::Point& p : after) right = std::max(right, p.x);
  EXPECT_EQ(right, 209);
  // Footprint rows: 99 from x - 4 to x - 1, 100 from x to x + 4.
  for (const auto& [y, first, last] : {std::tuple{99, 186, 204}, std::tuple{100, 190, 209}})
    for (int x = first; x <= last; ++x)
      EXPECT_TRUE(InsidePolygon(after, x, y) || DistanceToOutline(after, x, y) < 1.01)
          << x << "," << y;
  // Past the old edge at 190 the stroke adds about 14 pixels on row 99 (191 to 204) and 19 on row
  // 100 (191 to 209). The upper bound of 100 leaves room for rounding of the contour, yet would
  // catch a brush that is much too wide.
  EXPECT_GT(ShoelaceArea(after), before);
  EXPECT_LT(ShoelaceArea(after), before + 2 * 30 + 40);
  for (int i = 0; i < label->PointList().count; ++i) EXPECT_EQ(label->PointList()[i].z, 0.0f);

  // A separate blob far away: its contour is shorter, the outline stays the disc's.
  g.Drag({30, 30});
  // The disc's left edge is at x = 110. Had the blob's contour been taken instead, the smallest x
  // would be near 30.
  int far = 1000;
  for (const platform::Point& p : outline()) far = std::min(far, p.x);
  EXPECT_GT(far, 100);
  g.Release({30, 30});
  EXPECT_EQ(label->GetState(), 2);
}

// ---- value statistics --------------------------------------------------------------------------

struct Phantom {
  int w, h;
  std::vector<float> map;  // bottom row first
  // The value changes with both x and y, so a mirrored, shifted or transposed read changes the
  // statistics.
  double At(int x, int y) const { return 2000.0 + 3.0 * x - 2.0 * y; }
  Phantom(int width, int height) : w(width), h(height), map(std::size_t(width) * height) {
    // Values are stored divided by 65536, with the rows flipped. For 320 x 240, pixel (0, 0) goes
    // to index 239 * 320 = 76480 and holds 2000 / 65536.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) map[std::size_t(h - 1 - y) * w + x] = float(At(x, y) / 65536.0);
  }
};

TEST(CurveCircleValues, StatisticsOfThePixelsOnAndInsideTheOutline) {
  const int w = 320, h = 240;
  SliceCanvas<> canvas(w, h, 0.5f, 0, 0);
  Phantom phantom(w, h);
  canvas.host.valueMap = phantom.map;
  canvas.host.valueMapWidth = w;
  canvas.host.valueMapHeight = h;
  canvas.host.valueMapFilledBy = 0;
  canvas.host.valueOffset = 1024;
  auto* label = static_cast<LabelCurveCircleValueMeasure*>(
      MakeOutline(canvas, kLabelTypeCurveCircleValueMeasure, 160, 120, 60, 48));
  label->DrawGl(canvas.view.get());
  ASSERT_FALSE(label->LastValueText().empty());

  // The test's own fill: pixel centres inside the outline, plus the outline's pixels, each of
  // which must lie on the outline.
  const std::vector<platform::Point> poly = label->OutlinePixelsIn(canvas.view.get());
  const std::vector<std::uint8_t>& mask = label->Mask().Mask();
  double lo = 1e30, hi = -1e30, sum = 0.0;
  int count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The outline's pixels come from the label's own mask, so the distance check below keeps the
      // comparison from being circular: a pixel wrongly marked as outline fails there.
      const bool onOutline = mask[std::size_t(y) * w + x] == kMaskOutline;
      if (onOutline) {
        EXPECT_LT(DistanceToOutline(poly, x, y), 0.75) << x << "," << y;
      }
      if (!onOutline && !InsidePolygon(poly, x, y)) continue;
      // Repeats the narrowing to float that the map went through, then scales back and subtracts
      // the host's offset of 1024. Pixel (160, 120) gives 2000 + 480 - 240 - 1024 = 1216.
      const double v = float(phantom.At(x, y) / 65536.0) * 65536.0 - 1024.0;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
      ++count;
    }
  }
  ASSERT_EQ(int(label->Mask().Covered().size()), count);
  char text[128];
  std::snprintf(text, sizeof(text), "min:%0.0f,max:%0.0f,avg:%0.0f", lo, hi, sum / count);
  EXPECT_EQ(label->LastValueText(), text);
  ASSERT_EQ(canvas.primitives.calls.back().kind, "text");
  EXPECT_EQ(canvas.primitives.calls.back().text, text);
}

TEST(CurveCircleValues, OnlyThisViewsMapOfTheMaskSizeIsRead) {
  struct Case {
    int filledBy;
    int mapW;
    int mapH;
    bool volume;
    bool text;
  };
  // The first row is the accepted case and the others each change one condition. The 150 x 200 map
  // has the same 30000 values as the mask, so comparing total sizes would not be enough: width and
  // height must both match.
  const Case cases[] = {{0, 200, 150, true, true},   {1, 200, 150, true, false},
                        {-1, 200, 150, true, false}, {0, 150, 200, true, false},
                        {0, 200, 100, true, false},  {0, 200, 150, false, false}};
  for (const Case& c : cases) {
    SliceCanvas<> canvas(200, 150, 1.0f, 0, 0);
    canvas.host.valueMap.assign(std::size_t(c.mapW) * c.mapH, 0.01f);
    canvas.host.valueMapWidth = c.mapW;
    canvas.host.valueMapHeight = c.mapH;
    canvas.host.valueMapFilledBy = c.filledBy;
    canvas.host.hasVolume = c.volume;
    auto* label = static_cast<LabelCurveCircleValueMeasure*>(
        MakeOutline(canvas, kLabelTypeCurveCircleValueMeasure, 100, 75, 30, 24));
    label->DrawGl(canvas.view.get());
    EXPECT_EQ(!label->LastValueText().empty(), c.text) << c.filledBy << " " << c.mapW;
  }
}

TEST(CurveCircleValues, MaskIsBuiltOncePerChangeOfPointsOrMatrix) {
  SliceCanvas<> canvas(200, 150, 1.0f, 0, 0);
  canvas.host.valueMap.assign(200 * 150, 0.01f);
  canvas.host.valueMapWidth = 200;
  canvas.host.valueMapHeight = 150;
  canvas.host.valueMapFilledBy = 0;
  auto* label = static_cast<LabelCurveCircleValueMeasure*>(
      MakeOutline(canvas, kLabelTypeCurveCircleValueMeasure, 100, 75, 30, 24));
  for (int i = 0; i < 3; ++i) label->DrawGl(canvas.view.get());
  EXPECT_EQ(label->Mask().Builds(), 1);
  const std::string first = label->LastValueText();
  // The points stay the same but now project to other pixels, so the mask must be rebuilt. The
  // second draw finds nothing changed and reuses it, giving 2 builds and not 3.
  canvas.view->SetScale(0.5f, 0, 0);
  label->DrawGl(canvas.view.get());
  label->DrawGl(canvas.view.get());
  EXPECT_EQ(label->Mask().Builds(), 2);
  label->SetPoint(0, canvas.view->VolumeAt({10, 10}));
  label->DrawGl(canvas.view.get());
  EXPECT_EQ(label->Mask().Builds(), 3);
  // Shows that the first draws really measured something, so the build counts above are not those
  // of a label that skipped its statistics.
  EXPECT_FALSE(first.empty());
}

}  // namespace
}  // namespace vx::tridex::test
