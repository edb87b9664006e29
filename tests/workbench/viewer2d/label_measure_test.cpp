// The measuring kinds: the arrow's outline, the angle's value (also on pixels that are not
// square), the cross length's axes and lengths and the curve's two modes, each built and edited
// through the manager the way the viewer calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "shared/utility_draw.h"
#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/viewer2d/label_angle.h"
#include "workbench/viewer2d/label_arrow.h"
#include "workbench/viewer2d/label_cross_length.h"
#include "workbench/viewer2d/label_curve.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {
namespace {

using platform::Point;
using test::Canvas;
using test::MakeContext;
using test::RecordingWindow;

constexpr platform::COLORREF kGrey = 0x404040;

class MeasureTest : public test::LabelGestureTest {
 protected:
  int Redraw(LabelInterface* label) {
    canvas.dc.FillRect({0, 0, Canvas::kW, Canvas::kH}, kGrey);
    return label->Draw(context, canvas.dc);
  }
  // Non-square pixels: 0.5 mm between columns, 2 mm between rows.
  void UseSpacing(float column, float row) {
    series.spacing[0] = column;
    series.spacing[1] = row;
    context.series = &series;
    context.pixelSpacing = row;
  }

  FileEntity series{7};
};

// ---- arrow ------------------------------------------------------------------------------------

TEST_F(MeasureTest, ArrowOutlineAndItsShortestLength) {
  struct Case {
    Point tip, tail;
    Point h1, h6, h7;
  };
  const Case cases[] = {
      // Along +x, 100 long: head 40 long, 50 wide.
      {{50, 80}, {150, 80}, {90, 55}, {90, 105}, {150, 80}},
      // Shorter than 32: drawn 32 long, so the tail handle lies beyond the tail point.
      {{50, 80}, {60, 80}, {63, 72}, {63, 88}, {82, 80}},
      // A click: 32 long towards the upper right of the tip (screen y grows downwards).
      {{50, 80}, {50, 80}, {53, 65}, {65, 77}, {73, 57}},
  };
  for (const Case& each : cases) {
    auto* arrow = static_cast<LabelArrow*>(manager.Create(kLabelArrow));
    Press(each.tip);
    Release(each.tail);
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_EQ(Redraw(arrow), 1);
    ASSERT_EQ(arrow->HandlePoints().size(), 8u);
    EXPECT_EQ(arrow->HandlePoints()[0], each.tip);
    EXPECT_EQ(arrow->HandlePoints()[1], each.h1) << each.tail.x;
    EXPECT_EQ(arrow->HandlePoints()[6], each.h6) << each.tail.x;
    EXPECT_EQ(arrow->HandlePoints()[7], each.h7) << each.tail.x;
    manager.DeleteAll();
  }
}

TEST_F(MeasureTest, ArrowPartsAndEditing) {
  auto* arrow = static_cast<LabelArrow*>(manager.Create(kLabelArrow));
  Press({50, 80});
  // While the button is held the pointer is the tail.
  context.lastPoint = {150, 80};
  Redraw(arrow);
  EXPECT_EQ(arrow->HandlePoints()[7], (Point{150, 80}));
  Release({150, 80});
  Redraw(arrow);
  const struct {
    Point p;
    LabelHitPart part;
    int index;
  } cases[] = {
      {{50, 80}, kHitHandle, 0},  {{90, 56}, kHitHandle, 1}, {{89, 105}, kHitHandle, 6},
      {{150, 81}, kHitHandle, 7}, {{70, 80}, kHitBody, -1},  {{120, 85}, kHitBody, -1},
      {{120, 95}, kHitNone, -1},  {{40, 80}, kHitNone, -1},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(arrow->HitTest(context, each.p), each.part) << each.p.x << "," << each.p.y;
    EXPECT_EQ(arrow->HoveredIndex(), each.index) << each.p.x << "," << each.p.y;
  }
  // The fill is white, yellow while the body is hovered.
  arrow->HitTest(context, {10, 10});
  Redraw(arrow);
  EXPECT_EQ(canvas.At(120, 80), 0xFFFFFFu);
  arrow->HitTest(context, {120, 80});
  Redraw(arrow);
  EXPECT_EQ(canvas.At(120, 80), 0x00FFFFu);

  // A head corner shows the handle cursor but does not move.
  Press({90, 56});
  EXPECT_EQ(cursors.mode, 12);
  window.notices.clear();
  Drag({100, 40});
  EXPECT_FLOAT_EQ(arrow->ImagePoints()[0].x, 50.0f);
  EXPECT_FLOAT_EQ(arrow->ImagePoints()[1].x, 150.0f);
  Release({100, 40});
  // The tail handle moves the tail, the body both ends with the delete area shown.
  Redraw(arrow);
  Press({150, 80});
  Drag({160, 100});
  EXPECT_FLOAT_EQ(arrow->ImagePoints()[1].x, 160.0f);
  EXPECT_FLOAT_EQ(arrow->ImagePoints()[1].y, 100.0f);
  Release({160, 100});
  Redraw(arrow);
  Press({100, 90});
  ASSERT_EQ(arrow->HoveredPart(), kHitBody);
  window.notices.clear();
  Drag({110, 85});
  EXPECT_FLOAT_EQ(arrow->ImagePoints()[0].x, 60.0f);
  EXPECT_FLOAT_EQ(arrow->ImagePoints()[0].y, 75.0f);
  EXPECT_EQ(window.Count(WM_LABEL_DELETE_AREA), 1);
}

// ---- angle ------------------------------------------------------------------------------------

TEST_F(MeasureTest, AngleValuesAndArcSide) {
  struct Case {
    Point a, vertex, b;
    const char* text;
    int arcSide;
  };
  const Case cases[] = {
      {{150, 100}, {100, 100}, {100, 50}, "90.0°", 1},
      {{150, 100}, {100, 100}, {100, 150}, "90.0°", 0},
      {{150, 100}, {100, 100}, {150, 50}, "45.0°", 1},
      {{150, 100}, {100, 100}, {50, 100}, "180.0°", 1},
      {{100, 100}, {100, 100}, {100, 100}, "0.0°", 1},
      {{40, 40}, {100, 100}, {160, 100}, "135.0°", 0},
  };
  for (const Case& each : cases) {
    auto* angle = static_cast<LabelAngle*>(manager.Create(kLabelAngle));
    Click(each.a);
    Click(each.vertex);
    Click(each.b);
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_EQ(angle->ImagePoints().size(), 4u);
    EXPECT_EQ(angle->ImagePoints()[3], angle->ImagePoints()[1]);
    Redraw(angle);
    EXPECT_EQ(angle->MeasureCaption().Content(), each.text) << each.b.x << "," << each.b.y;
    EXPECT_EQ(angle->ArcSide(), each.arcSide) << each.b.x << "," << each.b.y;
    manager.DeleteAll();
  }
}

TEST_F(MeasureTest, AngleIsMeasuredInMillimetresOnPixelsThatAreNotSquare) {
  // Image pixels 0.5 mm wide and 2 mm high: the directions (40, 0) and (40, -10) pixels are
  // (20, 0) and (20, -20) mm apart, 45 degrees, although the screen shows 14 degrees.
  UseSpacing(0.5f, 2.0f);
  auto* angle = static_cast<LabelAngle*>(manager.Create(kLabelAngle));
  Click({140, 100});
  Click({100, 100});
  Click({140, 90});
  Redraw(angle);
  EXPECT_EQ(angle->MeasureCaption().Content(), "45.0°");
  // A right angle in the image stays one.
  manager.DeleteAll();
  angle = static_cast<LabelAngle*>(manager.Create(kLabelAngle));
  Click({140, 100});
  Click({100, 100});
  Click({100, 20});
  Redraw(angle);
  EXPECT_EQ(angle->MeasureCaption().Content(), "90.0°");
}

TEST_F(MeasureTest, AngleWhileBuiltAndCancelled) {
  auto* angle = static_cast<LabelAngle*>(manager.Create(kLabelAngle));
  Click({150, 100});
  // Only the rubber band until the vertex is placed.
  context.lastPoint = {100, 100};
  Redraw(angle);
  EXPECT_FALSE(angle->MeasureCaption().WasDrawn());
  EXPECT_EQ(canvas.At(125, 100), 0x00FFFFu);
  Click({100, 100});
  // From the vertex on, the value follows the pointer.
  for (const auto& [pointer, text] :
       std::vector<std::pair<Point, std::string>>{{{100, 50}, "90.0°"}, {{50, 100}, "180.0°"}}) {
    context.lastPoint = pointer;
    Redraw(angle);
    EXPECT_TRUE(angle->MeasureCaption().WasDrawn());
    EXPECT_EQ(angle->MeasureCaption().Content(), text);
  }
  // A right release while it is built removes it.
  EXPECT_EQ(manager.OnRButtonUp(context, 0, {50, 100}), 1);
  EXPECT_EQ(manager.Current(), nullptr);
  EXPECT_EQ(manager.Count(), 0);
}

TEST_F(MeasureTest, AngleLineDragDetachesAndAClickJoins) {
  auto* angle = static_cast<LabelAngle*>(manager.Create(kLabelAngle));
  Click({150, 100});
  Click({100, 100});
  Click({100, 40});
  Redraw(angle);
  ASSERT_EQ(angle->HitTest(context, {130, 101}), kHitLineOfTwo);
  EXPECT_EQ(angle->HoveredIndex(), 0);
  EXPECT_EQ(angle->HitTest(context, {110, 90}), kHitBody);  // inside the triangle
  EXPECT_EQ(angle->HitTest(context, {100, 101}), kHitHandle);
  EXPECT_EQ(angle->HoveredIndex(), 1);

  // Dragging the first line moves it alone: a two-line angle.
  Press({130, 100});
  Drag({130, 120});
  Release({130, 120});
  EXPECT_TRUE(angle->IsTwoLine());
  EXPECT_FLOAT_EQ(angle->ImagePoints()[1].y, 120.0f);
  EXPECT_FLOAT_EQ(angle->ImagePoints()[3].y, 100.0f);
  Redraw(angle);
  EXPECT_EQ(angle->MeasureCaption().Content(), "90.0°");

  // Dragging the vertex of the second line moves only that point now.
  Press({100, 100});
  Drag({90, 100});
  Release({90, 100});
  EXPECT_FLOAT_EQ(angle->ImagePoints()[3].x, 90.0f);
  EXPECT_FLOAT_EQ(angle->ImagePoints()[1].x, 100.0f);

  // A click on the first line moves it so that the second points meet again.
  Redraw(angle);
  Click({130, 120});
  EXPECT_FALSE(angle->IsTwoLine());
  EXPECT_EQ(angle->ImagePoints()[1], angle->ImagePoints()[3]);
  EXPECT_FLOAT_EQ(angle->ImagePoints()[0].x, 140.0f);
  EXPECT_FLOAT_EQ(angle->ImagePoints()[0].y, 100.0f);
}

// ---- cross length -----------------------------------------------------------------------------

TEST_F(MeasureTest, CrossLengthAxesAndLengths) {
  struct Case {
    float column, row;
    Point a, b;
    const char *ll, *ls, *avg;
  };
  const Case cases[] = {
      {1.0f, 1.0f, {60, 60}, {60, 60}, "LL: 0.0 mm", "LS: 0.0 mm", "Avg: 0.0 mm"},
      {1.0f, 1.0f, {50, 50}, {150, 50}, "LL: 100.0 mm", "LS: 100.0 mm", "Avg: 100.0 mm"},
      // Along a row the column spacing counts, down a column the row spacing.
      {0.5f, 2.0f, {50, 50}, {150, 50}, "LL: 50.0 mm", "LS: 200.0 mm", "Avg: 125.0 mm"},
  };
  for (const Case& each : cases) {
    UseSpacing(each.column, each.row);
    auto* cross = static_cast<LabelCrossLength*>(manager.Create(kLabelCrossLength));
    Press(each.a);
    Release(each.b);
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_EQ(cross->ImagePoints().size(), 4u);
    Redraw(cross);
    EXPECT_EQ(cross->Lengths().Content(), each.ll);
    EXPECT_EQ(cross->Lengths().Line2(), each.ls);
    EXPECT_EQ(cross->Lengths().Line3(), each.avg);
    manager.DeleteAll();
  }
  // The short axis of (50, 50)-(150, 50) is the long axis turned about (100, 50).
  auto* cross = static_cast<LabelCrossLength*>(manager.Create(kLabelCrossLength));
  Press({50, 50});
  Release({150, 50});
  EXPECT_NEAR(cross->ImagePoints()[2].x, 100.0f, 1e-3f);
  EXPECT_NEAR(cross->ImagePoints()[2].y, 0.0f, 1e-3f);
  EXPECT_NEAR(cross->ImagePoints()[3].x, 100.0f, 1e-3f);
  EXPECT_NEAR(cross->ImagePoints()[3].y, 100.0f, 1e-3f);
}

TEST_F(MeasureTest, CrossLengthEditingKeepsTheAxesAtARightAngle) {
  auto* cross = static_cast<LabelCrossLength*>(manager.Create(kLabelCrossLength));
  Press({50, 60});
  Release({150, 60});
  Redraw(cross);
  const auto& p = cross->ImagePoints();
  auto dot = [&] {
    return (p[0].x - p[1].x) * (p[2].x - p[3].x) + (p[0].y - p[1].y) * (p[2].y - p[3].y);
  };
  auto shortLength = [&] { return std::hypot(p[2].x - p[3].x, p[2].y - p[3].y); };

  // A long-axis end turns the short axis about the fixed end.
  Press({150, 60});
  EXPECT_EQ(cross->HoveredPart(), kHitHandle);
  Drag({120, 90});
  Release({120, 90});
  EXPECT_FLOAT_EQ(p[1].x, 120.0f);
  EXPECT_FLOAT_EQ(p[1].y, 90.0f);
  EXPECT_NEAR(dot(), 0.0f, 1e-2f);
  EXPECT_NEAR(shortLength(), 100.0f, 1e-2f);

  // A short-axis end sets its own distance; the other end follows along the long axis.
  Redraw(cross);
  const Point h2 = cross->HandlePoints()[2];
  const float before = std::hypot(p[3].x - p[0].x, p[3].y - p[0].y);
  Press(h2);
  ASSERT_EQ(cross->HoveredIndex(), 2);
  Drag({h2.x + 10, h2.y + 3});
  Release({h2.x + 10, h2.y + 3});
  EXPECT_NEAR(dot(), 0.0f, 0.5f);
  EXPECT_NE(std::hypot(p[3].x - p[0].x, p[3].y - p[0].y), before);

  // The crossing point drags the whole cross.
  Redraw(cross);
  std::vector<Point3> old(p.begin(), p.end());
  Point crossing{static_cast<int>((p[0].x + p[1].x) / 2), static_cast<int>((p[0].y + p[1].y) / 2)};
  // The crossing lies on the long axis at the short axis' foot; find it through the hit test.
  bool found = false;
  for (int dy = -30; dy <= 30 && !found; ++dy)
    for (int dx = -30; dx <= 30 && !found; ++dx)
      if (cross->HitTest(context, {crossing.x + dx, crossing.y + dy}) == kHitBody) {
        crossing = {crossing.x + dx, crossing.y + dy};
        found = true;
      }
  ASSERT_TRUE(found);
  Press(crossing);
  window.notices.clear();
  Drag({crossing.x + 5, crossing.y - 5});
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(p[i].x, old[i].x + 5.0f, 1e-3f);
    EXPECT_NEAR(p[i].y, old[i].y - 5.0f, 1e-3f);
  }
  EXPECT_EQ(window.Count(WM_LABEL_DELETE_AREA), 1);
  Release({crossing.x + 5, crossing.y - 5});

  // A press on the short axis shows the line cursor.
  Redraw(cross);
  const Point m{(cross->HandlePoints()[2].x * 3 + cross->HandlePoints()[3].x) / 4,
                (cross->HandlePoints()[2].y * 3 + cross->HandlePoints()[3].y) / 4};
  Press(m);
  EXPECT_EQ(cross->HoveredPart(), kHitLineOfTwo);
  EXPECT_EQ(cursors.mode, LabelCrossLength::kCursorLine);
}

// ---- curve ------------------------------------------------------------------------------------

TEST_F(MeasureTest, FreehandCurveLengthUsesBothSpacings) {
  UseSpacing(0.5f, 2.0f);
  auto* curve = static_cast<LabelCurve*>(manager.Create(kLabelCurve));
  Press({10, 10});
  EXPECT_EQ(curve->State(), LabelBase::kStateNew);
  Drag({20, 10});
  EXPECT_EQ(curve->State(), LabelBase::kStateCreating);
  EXPECT_EQ(curve->Mode(), LabelCurve::kFreehand);
  Drag({20, 10});  // the same point again adds nothing
  Drag({30, 10});
  Drag({30, 30});
  Release({30, 30});
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(curve->ImagePoints().size(), 4u);
  Redraw(curve);
  // 20 pixels along a row (10 mm) and 20 down a column (40 mm).
  EXPECT_EQ(curve->MeasureCaption().Content(), "L: 50.0 mm");
}

TEST_F(MeasureTest, SmoothCurveSamplesThroughItsControlPoints) {
  auto* curve = static_cast<LabelCurve*>(manager.Create(kLabelCurve));
  Click({10, 10});
  EXPECT_EQ(curve->Mode(), LabelCurve::kSmooth);
  Click({50, 10});
  Click({90, 50});
  // While built the curve follows the pointer.
  context.lastPoint = {90, 120};
  Redraw(curve);
  EXPECT_EQ(curve->HandlePoints().back(), (Point{90, 120}));
  EXPECT_EQ(curve->ImagePoints().size(), 3u);
  // A right release adds its point and finishes.
  context.lastPoint = {90, 90};
  EXPECT_EQ(manager.OnRButtonUp(context, 0, {90, 90}), 1);
  ASSERT_EQ(manager.Count(), 1);
  const std::vector<std::int32_t> counts = {40, 56, 40};
  EXPECT_EQ(curve->SegmentCounts(), counts);
  const auto& s = curve->SampledCurve();
  ASSERT_EQ(s.size(), 137u);
  EXPECT_EQ(s[0], (Point3{10, 10, 0}));
  EXPECT_NEAR(s[40].x, 50.0f, 1e-4f);
  EXPECT_NEAR(s[96].y, 50.0f, 1e-4f);
  EXPECT_EQ(s.back(), (Point3{90, 90, 0}));
  // The length runs along the samples: longer than the control polygon's chords.
  Redraw(curve);
  double chords = 40.0 + std::hypot(40.0, 40.0) + 40.0, along = 0.0;
  for (std::size_t i = 1; i < s.size(); ++i)
    along += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
  EXPECT_GE(along, chords - 1e-3);
  char text[32];
  std::snprintf(text, sizeof text, "L: %0.1f mm", along);
  EXPECT_EQ(curve->MeasureCaption().Content(), text);
}

TEST_F(MeasureTest, SmoothCurveEdgeCases) {
  // Two control points, finished by a double click: a straight segment.
  auto* curve = static_cast<LabelCurve*>(manager.Create(kLabelCurve));
  Click({10, 10});
  Click({50, 40});
  EXPECT_EQ(manager.OnLButtonDblClk(context, kMouseLeftButton, {50, 40}), 1);
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(curve->SegmentCounts(), std::vector<std::int32_t>{0});
  ASSERT_EQ(curve->SampledCurve().size(), 2u);
  Redraw(curve);
  EXPECT_EQ(curve->MeasureCaption().Content(), "L: 50.0 mm");
  manager.DeleteAll();

  // Zoomed 4 times: a segment shorter than one image pixel adds no samples.
  context = MakeContext({4.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, 0.0f}, &window);
  curve = static_cast<LabelCurve*>(manager.Create(kLabelCurve));
  Click({40, 40});
  Click({42, 40});
  Click({120, 40});
  manager.OnLButtonDblClk(context, kMouseLeftButton, {120, 40});
  EXPECT_EQ(curve->SegmentCounts(), (std::vector<std::int32_t>{0, 19}));
  EXPECT_EQ(curve->SampledCurve().size(), 20u);
  // The body drags the control points and the samples with them.
  Redraw(curve);
  Press({80, 40});
  ASSERT_EQ(curve->HoveredPart(), kHitBody);
  Drag({80, 48});
  EXPECT_FLOAT_EQ(curve->ImagePoints()[0].y, 12.0f);
  EXPECT_FLOAT_EQ(curve->SampledCurve().back().y, 12.0f);
}

}  // namespace
}  // namespace vx
