// The polygon, the region-marking labels and the marking tools: the polygon's area against the
// analytic area of drawn figures (pixels that are not square included), its region mask, its
// statistics request on both ways of finishing, the marking labels' lifecycles and messages, the
// frame-sized region they hand over and how it is applied to marks and limit, and the requests
// of the eraser, automatic tools, pencil and mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shared/utility_draw.h"
#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/marks.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/label_manager.h"
#include "workbench/viewer2d/label_mark_tools.h"
#include "workbench/viewer2d/label_polygon.h"
#include "workbench/viewer2d/label_sign.h"

namespace vx {
namespace {

using platform::Point;
using test::Canvas;
using test::MakeContext;
using test::Notice;
using test::RecordingWindow;

constexpr double kPi = 3.14159265358979323846;

class RegionTest : public test::LabelGestureTest {
 protected:
  void SetUp() override {
    LabelGestureTest::SetUp();
    LimitMask.Resize(0);
    LimitDirection = 1;
  }
  void TearDown() override {
    manager.DeleteAll();
    LimitMask.Resize(0);
  }
  void RightRelease(Point p) {
    context.lastPoint = p;
    manager.OnRButtonUp(context, 0, p);
  }
  // A free-hand outline through the points: press at the first, drag along, release at the last.
  void Freehand(const std::vector<Point>& points) {
    Press(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) Drag(points[i]);
    Release(points.back());
  }
  void UseSpacing(float column, float row) {
    series.spacing[0] = column;
    series.spacing[1] = row;
    context.series = &series;
  }
  int Redraw(LabelInterface* label) {
    canvas.Clear();
    return label->Draw(context, canvas.dc);
  }

  FileEntity series{7};
};

std::vector<Point> Circle(Point centre, double radius, int steps) {
  std::vector<Point> points;
  for (int i = 0; i <= steps; ++i) {
    const double a = 2.0 * kPi * i / steps;
    points.push_back({static_cast<int>(std::lround(centre.x + radius * std::cos(a))),
                      static_cast<int>(std::lround(centre.y + radius * std::sin(a)))});
  }
  return points;
}

// ---- polygon ----------------------------------------------------------------------------------

TEST_F(RegionTest, PolygonAreaMatchesTheDrawnFigure) {
  struct Case {
    const char* figure;
    float column, row, zoom;
    std::vector<Point> outline;
    double analytic;  // mm2
  };
  const std::vector<Point> rectangle = {{20, 20}, {120, 20}, {120, 80}, {20, 80}, {20, 21}};
  const Case cases[] = {
      {"rectangle", 1.0f, 1.0f, 1.0f, rectangle, 100.0 * 60.0},
      {"rectangle, non-square", 0.5f, 2.0f, 1.0f, rectangle, 100.0 * 60.0 * 0.5 * 2.0},
      {"rectangle, zoomed", 0.3f, 0.7f, 2.0f, rectangle, 50.0 * 30.0 * 0.3 * 0.7},
      {"disc", 1.0f, 1.0f, 1.0f, Circle({100, 75}, 100.0, 720), kPi * 100.0 * 100.0},
      {"disc, non-square", 0.25f, 3.0f, 1.0f, Circle({100, 75}, 100.0, 720),
       kPi * 100.0 * 100.0 * 0.25 * 3.0},
  };
  for (const Case& each : cases) {
    context = MakeContext({each.zoom, 0.0f, false, 0.0f, 0.0f, 0.0f, 0.0f}, &window);
    UseSpacing(each.column, each.row);
    auto* polygon = static_cast<LabelPolygon*>(manager.Create(kLabelPolygon));
    Freehand(each.outline);
    ASSERT_EQ(manager.Count(), 1) << each.figure;
    Redraw(polygon);
    EXPECT_NEAR(polygon->AreaMm2(), each.analytic, each.analytic * 0.01) << each.figure;
    manager.DeleteAll();
  }
  // The text: "A:%0.1f mm" and the square mark.
  EXPECT_EQ(LabelPolygon::FormatArea(6000.0f), "A:6000.0 mm");
}

TEST_F(RegionTest, FigureEightCancelsAndFewPointsHaveNoMask) {
  // Two loops of equal area turning opposite ways: the signed sum is 0.
  const std::vector<Point3> eight = {{0, 0, 0},  {10, 10, 0}, {20, 0, 0}, {20, 10, 0},
                                     {10, 0, 0}, {0, 10, 0},  {0, 0, 0}};
  EXPECT_NEAR(LabelPolygon::OutlineArea(eight), 0.0, 1e-9);
  // A press, one drag step and the release: two points and the closing copy, too few.
  auto* polygon = static_cast<LabelPolygon*>(manager.Create(kLabelPolygon));
  Press({20, 20});
  Drag({30, 20});
  Release({30, 20});
  ASSERT_EQ(manager.Count(), 1);
  float origin[3];
  EXPECT_EQ(polygon->GetRegion(origin), nullptr);
}

TEST_F(RegionTest, RegionMaskOfARectangle) {
  auto* polygon = static_cast<LabelPolygon*>(manager.Create(kLabelPolygon));
  Freehand({{20, 20}, {120, 20}, {120, 80}, {20, 80}});
  float origin[3] = {1, 1, 1};
  const DibBuffer* mask = polygon->GetRegion(origin);
  ASSERT_NE(mask, nullptr);
  EXPECT_FLOAT_EQ(origin[0], 18.0f);
  EXPECT_FLOAT_EQ(origin[1], 18.0f);
  EXPECT_FLOAT_EQ(origin[2], 0.0f);
  ASSERT_EQ(mask->width, 105);
  ASSERT_EQ(mask->height, 65);
  ASSERT_EQ(mask->stride, 105);
  auto at = [&](int x, int y) { return mask->pixels[y * mask->stride + x]; };
  EXPECT_EQ(at(0, 0), LabelPolygon::kOutside);
  EXPECT_EQ(at(2, 2), LabelPolygon::kOutline);
  EXPECT_EQ(at(52, 32), LabelPolygon::kInside);
  EXPECT_EQ(at(104, 64), LabelPolygon::kOutside);
  int inside = 0;
  for (int y = 0; y < mask->height; ++y)
    for (int x = 0; x < mask->width; ++x) inside += at(x, y) != LabelPolygon::kOutside;
  EXPECT_EQ(inside, 101 * 61);
}

// An outline with many separate outside pockets (a comb of 700 teeth): every pocket is reached
// by the fill, none is left as "inside".
TEST_F(RegionTest, RegionMaskFillsEveryPocketOfALongComb) {
  constexpr int kTeeth = 700;
  std::vector<Point> comb = {{2, 60}};
  for (int k = 0; k < kTeeth; ++k) {
    const int x = 2 + 6 * k;
    comb.push_back({x, 10});
    comb.push_back({x + 3, 10});
    comb.push_back({x + 3, 50});
    comb.push_back({x + 6, 50});
  }
  comb.push_back({2 + 6 * kTeeth, 60});
  auto* polygon = static_cast<LabelPolygon*>(manager.Create(kLabelPolygon));
  Freehand(comb);
  float origin[3];
  const DibBuffer* mask = polygon->GetRegion(origin);
  ASSERT_NE(mask, nullptr);
  auto at = [&](int x, int y) {
    return mask->pixels[(y - static_cast<int>(origin[1])) * mask->stride +
                        (x - static_cast<int>(origin[0]))];
  };
  int pockets = 0, teeth = 0;
  for (int k = 0; k < kTeeth; ++k) {
    const int x = 2 + 6 * k;
    pockets += at(x + 4, 30) == LabelPolygon::kOutside && at(x + 5, 30) == LabelPolygon::kOutside;
    teeth += at(x + 1, 30) == LabelPolygon::kInside && at(x + 2, 30) == LabelPolygon::kInside;
  }
  EXPECT_EQ(pockets, kTeeth);
  EXPECT_EQ(teeth, kTeeth);
}

TEST_F(RegionTest, PolygonAsksForStatisticsOnEitherWayOfFinishing) {
  // Free-hand: at the release.
  auto* polygon = static_cast<LabelPolygon*>(manager.Create(kLabelPolygon));
  Freehand({{20, 20}, {80, 20}, {80, 60}});
  EXPECT_EQ(window.notices.back(), (Notice{WM_LABEL_DELETE_AREA, 0, 0}));
  EXPECT_EQ(window.Count(WM_LABEL_REGION_STATS), 1);
  manager.DeleteAll();

  // Vertex by vertex, finished by a double click and by a right release: at once, with the mask.
  for (const bool byDoubleClick : {true, false}) {
    window.notices.clear();
    polygon = static_cast<LabelPolygon*>(manager.Create(kLabelPolygon));
    Click({20, 20});
    EXPECT_EQ(polygon->ClickMode(), LabelPolygon::kClicked);
    Click({100, 20});
    Click({100, 90});
    EXPECT_EQ(window.Count(WM_LABEL_REGION_STATS), 0);
    context.lastPoint = {20, 90};
    if (byDoubleClick)
      EXPECT_EQ(manager.OnLButtonDblClk(context, kMouseLeftButton, {20, 90}), 1);
    else
      RightRelease({20, 90});
    ASSERT_EQ(manager.Count(), 1);
    const Notice asked{WM_LABEL_REGION_STATS, static_cast<std::uintptr_t>(polygon->GetId()), 0};
    EXPECT_EQ(window.Count(WM_LABEL_REGION_STATS), 1);
    EXPECT_NE(std::find(window.notices.begin(), window.notices.end(), asked), window.notices.end());
    float origin[3];
    EXPECT_NE(polygon->GetRegion(origin), nullptr);
    // Vertices: three clicks, the pointer twice, the closing copy.
    EXPECT_EQ(polygon->ImagePoints().size(), 6u);
    EXPECT_EQ(polygon->ImagePoints().front(), polygon->ImagePoints().back());
    manager.DeleteAll();
  }
}

TEST_F(RegionTest, PolygonStatisticsTextsAndBodyDrag) {
  auto* polygon = static_cast<LabelPolygon*>(manager.Create(kLabelPolygon));
  Freehand({{20, 20}, {100, 20}, {100, 70}, {20, 70}});
  // GS until the viewer sets the modality, HU on CT.
  polygon->SetStatistics(120.4f, -30.6f, 10.0f);
  EXPECT_EQ(polygon->StatisticsText().Content(), "Max: 120 GS");
  polygon->SetModalityCode(0);
  polygon->SetStatistics(120.4f, -30.6f, 10.0f);
  EXPECT_EQ(polygon->StatisticsText().Content(), "Max: 120 HU");
  EXPECT_EQ(polygon->StatisticsText().Line2(), "Min: -31 HU");
  EXPECT_EQ(polygon->StatisticsText().Line3(), "Avg: 10 HU");

  // The body drag moves the outline and its mask and asks again.
  Redraw(polygon);
  window.notices.clear();
  Press({60, 20});
  ASSERT_EQ(polygon->HoveredPart(), kHitBody);
  Drag({70, 30});
  EXPECT_FLOAT_EQ(polygon->ImagePoints()[0].x, 30.0f);
  EXPECT_EQ(window.Count(WM_LABEL_REGION_STATS), 1);
  EXPECT_EQ(window.Count(WM_LABEL_DELETE_AREA), 1);
  float origin[3];
  polygon->GetRegion(origin);
  EXPECT_FLOAT_EQ(origin[0], 28.0f);
  EXPECT_FLOAT_EQ(origin[1], 28.0f);
  Release({70, 30});

  // A click on the moved area text puts it back.
  Redraw(polygon);
  const platform::Rect box = polygon->AreaText().Box();
  const Point on{box.left + 2, box.top + 2};
  Press(on);
  ASSERT_EQ(polygon->HoveredPart(), kHitMeasure);
  Drag({on.x + 20, on.y + 20});
  Release({on.x + 20, on.y + 20});
  EXPECT_EQ(polygon->AreaText().Placement(), LabelText::kUserPlaced);
  Redraw(polygon);
  Click({on.x + 20, on.y + 20});
  EXPECT_EQ(polygon->AreaText().Placement(), LabelText::kAnchored);
}

// ---- region-marking labels --------------------------------------------------------------------

TEST_F(RegionTest, ApplyingARegionToMarksAndLimit) {
  // A 4 x 2 frame: the region is the left half.
  const std::vector<std::uint8_t> inside = {1, 1, 0, 0, 1, 1, 0, 0};
  SignColorTable locks;
  locks.entries[9].locked = 1;
  struct Case {
    const char* name;
    RegionAction action;
    std::vector<std::uint8_t> marks, limit;
    std::uint8_t value;
    std::vector<std::uint8_t> expected;
    int changed;
  };
  const Case cases[] = {
      {"fill", RegionAction::kFill, {0, 3, 0, 3, 9, 0, 0, 0}, {}, 5, {5, 5, 0, 3, 9, 5, 0, 0}, 3},
      {"fill within the limit",
       RegionAction::kFill,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0, 128, 0, 0, 128, 0, 0, 0},
       5,
       {5, 0, 0, 0, 0, 5, 0, 0},
       2},
      {"fill with a locked value",
       RegionAction::kFill,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {},
       9,
       {0, 0, 0, 0, 0, 0, 0, 0},
       0},
      {"cut inside",
       RegionAction::kCutInside,
       {4, 9, 4, 4, 4, 4, 4, 4},
       {},
       1,
       {0, 9, 4, 4, 0, 0, 4, 4},
       3},
      {"cut outside",
       RegionAction::kCutOutside,
       {4, 4, 4, 9, 4, 4, 4, 4},
       {0, 0, 128, 0, 0, 0, 0, 0},
       1,
       {4, 4, 4, 9, 4, 4, 0, 0},
       2},
  };
  for (const Case& each : cases) {
    ByteBuffer marks, limit;
    marks.Resize(8);
    std::memcpy(marks.data, each.marks.data(), 8);
    if (!each.limit.empty()) {
      limit.Resize(8);
      std::memcpy(limit.data, each.limit.data(), 8);
    }
    EXPECT_EQ(ApplyRegionToMarks(each.action, inside, 4, 2, &marks, &limit, each.value, &locks),
              each.changed)
        << each.name;
    EXPECT_EQ(std::vector<std::uint8_t>(marks.data, marks.data + 8), each.expected) << each.name;
  }
  // The limit: sized to the frame, allowed inside, blocked elsewhere.
  ByteBuffer limit;
  EXPECT_EQ(ApplyRegionToMarks(RegionAction::kLimit, inside, 4, 2, nullptr, &limit, 0, nullptr), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(limit.data, limit.data + limit.size),
            (std::vector<std::uint8_t>{0, 0, 128, 128, 0, 0, 128, 128}));
}

TEST_F(RegionTest, MasksOfAnotherSizeAreRefused) {
  const std::vector<std::uint8_t> inside(8, 1);
  ByteBuffer marks, limit;
  marks.Resize(8);
  std::memset(marks.data, 0, 8);
  struct Case {
    const char* name;
    std::int32_t columns, rows, marksSize, limitSize, insideSize;
  };
  const Case cases[] = {
      {"marks of another frame", 4, 2, 9, 0, 8},
      {"limit of another frame", 4, 2, 8, 6, 8},
      {"region of another frame", 4, 2, 8, 0, 6},
      {"frame turned round", 2, 4, 8, 0, 8},
  };
  for (const Case& each : cases) {
    marks.Resize(each.marksSize);
    std::memset(marks.data, 0, static_cast<std::size_t>(each.marksSize));
    limit.Resize(each.limitSize);
    if (each.limitSize > 0) std::memset(limit.data, 0, static_cast<std::size_t>(each.limitSize));
    const std::vector<std::uint8_t> region(static_cast<std::size_t>(each.insideSize), 1);
    const int got = ApplyRegionToMarks(RegionAction::kFill, region, each.columns, each.rows, &marks,
                                       &limit, 5, nullptr);
    if (std::string(each.name) == "frame turned round") {
      // The same byte count: a 2 x 4 frame is as good as a 4 x 2 one for the marks.
      EXPECT_EQ(got, 8) << each.name;
      continue;
    }
    EXPECT_EQ(got, kRegionSizeMismatch) << each.name;
    for (int i = 0; i < each.marksSize; ++i) EXPECT_EQ(marks.data[i], 0) << each.name;
  }
  (void)inside;
}

TEST_F(RegionTest, AFreehandMarkFillsTheFrameAndDisappears) {
  // The viewer's side: on 7028 it takes the frame-sized region and fills the frame's marks.
  constexpr int kColumns = 100, kRows = 80;
  // The frame is shown at twice its size, moved by (10, 5).
  context = MakeContext({2.0f, 0.0f, false, 10.0f, 5.0f, 0.0f, 0.0f}, &window);
  ByteBuffer marks;
  marks.Resize(kColumns * kRows);
  std::memset(marks.data, 0, kColumns * kRows);
  marks.data[30 * kColumns + 30] = 7;  // a locked value stays
  SignColorTable locks;
  locks.entries[7].locked = 1;
  int applied = 0;
  window.react = [&](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) {
    if (msg != WM_MARK_FILL_LABEL) return;
    auto* label = dynamic_cast<LabelSign*>(manager.FindLabel(static_cast<std::int32_t>(wParam)));
    ASSERT_NE(label, nullptr);
    std::vector<std::uint8_t> inside;
    ASSERT_GT(label->FrameRegion(context.imageToScreen, kColumns, kRows, &inside), 0);
    ASSERT_EQ(inside.size(), static_cast<std::size_t>(kColumns * kRows));
    applied = ApplyRegionToMarks(RegionAction::kFill, inside, kColumns, kRows, &marks, nullptr, 3,
                                 &locks);
  };
  auto* sign = manager.Create(kLabelSign);
  const std::int32_t id = sign->GetId();
  // View (50, 45) ... (110, 85) is image (20, 20) ... (50, 40).
  Freehand({{50, 45}, {110, 45}, {110, 85}, {50, 85}});
  EXPECT_EQ(window.Count(WM_MARK_FILL_LABEL), 1);
  EXPECT_EQ(manager.Current(), nullptr);
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(manager.FindLabel(id), nullptr);
  EXPECT_EQ(applied, 31 * 21 - 1);
  EXPECT_EQ(marks.data[25 * kColumns + 25], 3);
  EXPECT_EQ(marks.data[20 * kColumns + 20], 3);
  EXPECT_EQ(marks.data[40 * kColumns + 50], 3);
  EXPECT_EQ(marks.data[30 * kColumns + 30], 7);
  EXPECT_EQ(marks.data[19 * kColumns + 25], 0);
  EXPECT_EQ(marks.data[25 * kColumns + 51], 0);
}

TEST_F(RegionTest, EachMarkingKindSendsItsMessage) {
  const struct {
    std::int32_t kind;
    std::uint32_t message;
    bool kept;
  } cases[] = {
      {kLabelSign, WM_MARK_FILL_LABEL, false},
      {kLabelSignSL, WM_MARK_FILL_LABEL, false},
      {kLabelFlagCutIn, WM_MARK_CUT_INSIDE, false},
      {kLabelFlagCutOut, WM_MARK_CUT_OUTSIDE, false},
      {kLabelSignLimitCurve, WM_MARK_LIMIT_TO_LABEL, true},
      {kLabelSignLimitPolygon, WM_MARK_LIMIT_TO_LABEL, true},
  };
  for (const auto& each : cases) {
    window.notices.clear();
    LabelInterface* label = manager.Create(each.kind);
    const std::int32_t id = label->GetId();
    Freehand({{20, 20}, {60, 20}, {60, 60}});
    EXPECT_EQ(window.Count(each.message), 1) << each.kind;
    EXPECT_NE(std::find(window.notices.begin(), window.notices.end(),
                        Notice{each.message, static_cast<std::uintptr_t>(id), 0}),
              window.notices.end())
        << each.kind;
    EXPECT_EQ(window.Count(WM_LABEL_REGION_STATS), 0) << each.kind;
    EXPECT_EQ(manager.Count(), each.kept ? 1 : 0) << each.kind;
    if (each.kept) {
      // Listed on every frame.
      EXPECT_TRUE(manager.At(0)->IsOnFrame(0));
      EXPECT_TRUE(manager.At(0)->IsOnFrame(57));
    }
    manager.DeleteAll();
  }
}

TEST_F(RegionTest, ClickedMarkIsEditedThenAppliedByARightRelease) {
  auto* sign = static_cast<LabelSign*>(manager.Create(kLabelSign));
  Click({20, 20});
  Click({100, 20});
  Click({100, 80});
  RightRelease({20, 80});
  // Finished and listed, not applied yet.
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(window.Count(WM_MARK_FILL_LABEL), 0);
  const std::size_t n = sign->ImagePoints().size();
  ASSERT_EQ(n, 6u);
  Redraw(sign);
  // The first vertex is grabbed; the closing point moves with it.
  Press({20, 20});
  ASSERT_EQ(sign->HoveredPart(), kHitHandle);
  EXPECT_EQ(sign->HoveredIndex(), 0);
  Drag({10, 15});
  Release({10, 15});
  EXPECT_FLOAT_EQ(sign->ImagePoints()[0].x, 10.0f);
  EXPECT_FLOAT_EQ(sign->ImagePoints()[n - 1].x, 10.0f);
  EXPECT_FLOAT_EQ(sign->ImagePoints()[n - 1].y, 15.0f);
  EXPECT_FLOAT_EQ(sign->ImagePoints()[1].x, 100.0f);
  // A right release now hands it over and it is gone.
  RightRelease({150, 140});
  EXPECT_EQ(window.Count(WM_MARK_FILL_LABEL), 1);
  EXPECT_EQ(manager.Count(), 0);

  // The straight kind closes at a right release without the pointer points.
  auto* straight = static_cast<LabelSign*>(manager.Create(kLabelSignSL));
  Click({20, 20});
  Click({100, 20});
  Click({100, 80});
  RightRelease({20, 80});
  EXPECT_EQ(straight->ImagePoints().size(), 4u);
  EXPECT_EQ(window.Count(WM_MARK_FILL_LABEL), 1);
}

TEST_F(RegionTest, LimitLabelsAreAppliedWhenFinishedAndEditedAndClearTheLimit) {
  // Finished by a double click: listed, not applied until it is edited.
  auto* limit = static_cast<LabelSign*>(manager.Create(kLabelSignLimitPolygon));
  Click({20, 20});
  Click({100, 20});
  Click({100, 80});
  context.lastPoint = {20, 80};
  manager.OnLButtonDblClk(context, kMouseLeftButton, {20, 80});
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(window.Count(WM_MARK_LIMIT_TO_LABEL), 0);
  LimitMask.Resize(16);
  std::memset(LimitMask.data, 128, 16);
  LimitDirection = 0;
  Redraw(limit);
  // Reversed: drawn dotted green.
  EXPECT_GT(canvas.CountColour(LabelSign::kLimitReversed), 0);
  Press({100, 20});
  ASSERT_EQ(limit->HoveredPart(), kHitHandle);
  Drag({110, 20});
  EXPECT_EQ(window.Count(WM_MARK_LIMIT_TO_LABEL), 1);
  // Applying again first cleared the limit.
  EXPECT_EQ(LimitDirection, 1);
  EXPECT_EQ(LimitMask.data[3], 0);
  Release({110, 20});
  Redraw(limit);
  EXPECT_GT(canvas.CountColour(LabelSign::kLimitNormal), 0);

  // Deleting it clears the limit.
  std::memset(LimitMask.data, 128, 16);
  LimitDirection = 0;
  manager.DeleteLimitLabels();
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(LimitDirection, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(LimitMask.data[i], 0);

  // A right release while built applies it at once and lists it.
  manager.Create(kLabelSignLimitCurve);
  Click({20, 20});
  Click({100, 20});
  Click({100, 80});
  RightRelease({20, 80});
  EXPECT_EQ(window.Count(WM_MARK_LIMIT_TO_LABEL), 2);
  EXPECT_EQ(manager.Count(), 1);
}

// ---- tools, pencil and mirror -----------------------------------------------------------------

TEST_F(RegionTest, MarkingToolsSendTheirRequestsAtImagePixels) {
  // Twice the size: view (41, 21) is image (20.5, 10.5), sent as (21, 11).
  context = MakeContext({2.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, 0.0f}, &window);
  const Notice undo{WM_MARK_UNDO_STEP, 0, 0};
  struct Case {
    std::int32_t kind;
    std::vector<Notice> expected;
  };
  const Case cases[] = {
      {kLabelEraser,
       {undo,
        {WM_MARK_BRUSH_ERASE, 21, 11},
        {WM_MARK_BRUSH_ERASE, 30, 11},
        {WM_MARK_BRUSH_ERASE, 30, 20}}},
      // The pencil's moves and release carry the stroke from the last point, so the brush
      // paints the whole way and not only where the events landed.
      {kLabelPencil,
       {undo,
        {WM_MARK_BRUSH_PAINT, 21, 11},
        {WM_MARK_BRUSH_STROKE, PackMarkPoint(21, 11),
         static_cast<std::intptr_t>(PackMarkPoint(30, 11))},
        {WM_MARK_BRUSH_STROKE, PackMarkPoint(30, 11),
         static_cast<std::intptr_t>(PackMarkPoint(30, 20))}}},
      {kLabelAutoEraser, {{WM_MARK_ERASE_REGION, 30, 20}}},
      {kLabelAutoGrowth, {{WM_MARK_GROW_SEED, 30, 20}}},
  };
  for (const Case& each : cases) {
    LabelInterface* tool = manager.Create(each.kind);
    for (int round = 0; round < 2; ++round) {
      window.notices.clear();
      Press({41, 21});
      Drag({60, 22});
      Release({60, 40});
      std::vector<Notice> got;
      for (const Notice& n : window.notices)
        if (n.msg != WM_LABEL_DELETE_AREA) got.push_back(n);
      EXPECT_EQ(got, each.expected) << each.kind << " round " << round;
      // The tool stays current, draws nothing and takes no hits.
      EXPECT_EQ(manager.Current(), tool);
      EXPECT_EQ(manager.Count(), 0);
      EXPECT_EQ(tool->Draw(context, canvas.dc), 0);
      EXPECT_EQ(tool->HitTest(context, {41, 21}), kHitNone);
    }
    RightRelease({60, 40});
    EXPECT_EQ(manager.Current(), nullptr) << each.kind;
  }
  // A point left of the frame arrives as a negative pixel.
  manager.Create(kLabelPencil);
  window.notices.clear();
  Press({-9, 4});
  ASSERT_EQ(window.notices.size(), 2u);
  EXPECT_EQ(static_cast<std::intptr_t>(window.notices[1].wParam), -4);
  EXPECT_EQ(window.notices[1].lParam, 2);
  // ... and a stroke from there keeps both signs.
  Drag({9, -6});
  ASSERT_EQ(window.notices.size(), 3u);
  std::int32_t x = 0, y = 0;
  UnpackMarkPoint(window.notices[2].wParam, &x, &y);
  EXPECT_EQ(x, -4);
  EXPECT_EQ(y, 2);
  UnpackMarkPoint(static_cast<std::uintptr_t>(window.notices[2].lParam), &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, -2);
}

TEST_F(RegionTest, MirrorLineIsTheLineOfTheLastDraw) {
  auto* mirror = manager.Create(kLabelMirror);
  platform::Point ends[2];
  EXPECT_EQ(mirror->GetMirrorLine(ends), -1);
  Press({30, 40});
  Release({150, 90});
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(mirror->GetKind(), kLabelMirror);
  Redraw(mirror);
  ASSERT_EQ(mirror->GetMirrorLine(ends), 0);
  EXPECT_EQ(ends[0], (Point{30, 40}));
  EXPECT_EQ(ends[1], (Point{150, 90}));
  // Not measured: no captions even while hovered.
  ASSERT_EQ(mirror->HitTest(context, {90, 65}), kHitBody);
  Redraw(mirror);
  auto* base = static_cast<LabelBase*>(mirror);
  EXPECT_FALSE(base->MeasureCaption().WasDrawn());
  EXPECT_FALSE(base->Caption().WasDrawn());
  // A body drag moves it and shows the delete area.
  Press({90, 65});
  window.notices.clear();
  Drag({95, 65});
  EXPECT_EQ(window.Count(WM_LABEL_DELETE_AREA), 1);
  EXPECT_FLOAT_EQ(base->ImagePoints()[0].x, 35.0f);
}

}  // namespace
}  // namespace vx
