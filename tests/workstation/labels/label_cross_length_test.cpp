// The cross-length label: LL, LS and Avg of a drawn long axis, the short axis in the plane the
// view shows (also a plane turned by the slice lines), the first-pick failure that used to leave
// a label without a short axis, and the drags of its ends and axes.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/workstation/labels/measure_fixture.h"
#include "workstation/labels/label_cross_length.h"

namespace vx::tridex::test {
namespace {

Point3 Minus(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

TEST(LabelCrossLength, HorizontalLongAxisGivesEqualVerticalShortAxis) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* cross =
      static_cast<LabelCrossLength*>(canvas.manager.CreateLabel(kLabelTypeCrossLength, 0));
  const Point3 a = VoxelCentre(10, 10, 0), b = VoxelCentre(50, 10, 0);  // 20 mm
  canvas.Drag(view, view->At(a), view->At(b));
  ASSERT_EQ(cross->GetState(), 2);
  ASSERT_EQ(cross->PointList().count, 4);
  const Point3 c = cross->PointList()[2], d = cross->PointList()[3];
  EXPECT_NEAR(Dist(c, d), 20.0f, 1e-3f);
  EXPECT_NEAR(c.x, 15.0f, 1e-3f);
  EXPECT_NEAR(d.x, 15.0f, 1e-3f);
  cross->DrawGl(view);
  EXPECT_EQ(cross->LastText(), "LL: 20.0 mm,LS: 20.0 mm,Avg: 20.0 mm");
  EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 1);
}

TEST(LabelCrossLength, ShortAxisLiesInATurnedPlaneAndIsSquareOnScreen) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  // The slice lines turned the plane about y by 35 degrees; the view matrix stays standard.
  const float t = 35.0f / 57.29577951308232f;
  const Point3 u{std::cos(t), 0.0f, std::sin(t)}, v{0.0f, 1.0f, 0.0f};
  view->SetPlane(u, v, 4.0f, 40.0f, 40.0f);
  auto* cross =
      static_cast<LabelCrossLength*>(canvas.manager.CreateLabel(kLabelTypeCrossLength, 0));
  canvas.Drag(view, {100, 200}, {180, 150});
  ASSERT_EQ(cross->PointList().count, 4);
  const Point3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const Point3 centre = canvas.host.centre;
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(Dot3(Minus(cross->PointList()[i], centre), n), 0.0f, 1e-3f) << i;
  float ax, ay, bx, by, cx, cy, dx, dy;
  view->PixelOf(cross->PointList()[0], ax, ay);
  view->PixelOf(cross->PointList()[1], bx, by);
  view->PixelOf(cross->PointList()[2], cx, cy);
  view->PixelOf(cross->PointList()[3], dx, dy);
  EXPECT_NEAR((bx - ax) * (dx - cx) + (by - ay) * (dy - cy), 0.0f, 1e-2f);
  EXPECT_NEAR(Dist(cross->PointList()[2], cross->PointList()[3]),
              Dist(cross->PointList()[0], cross->PointList()[1]), 1e-3f);
}

TEST(LabelCrossLength, FailedFirstPickStillGetsItsShortAxis) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* cross =
      static_cast<LabelCrossLength*>(canvas.manager.CreateLabel(kLabelTypeCrossLength, 0));
  view->pickFails = true;
  canvas.Press(view, {100, 100});
  EXPECT_EQ(cross->PointList().count, 0);
  EXPECT_EQ(cross->GetCoordinateMode(), 0);
  view->pickFails = false;
  canvas.Release(view, {100, 100});  // first point
  canvas.Press(view, {140, 100});    // second point by a press
  ASSERT_EQ(cross->GetState(), 2);
  ASSERT_EQ(cross->PointList().count, 4);
  int index = -1;
  EXPECT_TRUE(cross->PickForEdit(view, {120, 110}, index));  // on the short axis
  cross->DrawGl(view);
  EXPECT_EQ(cross->LastText(), "LL: 10.0 mm,LS: 10.0 mm,Avg: 10.0 mm");
}

TEST(LabelCrossLength, SamePointPressAndReleaseIsNeverDrawn) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* cross =
      static_cast<LabelCrossLength*>(canvas.manager.CreateLabel(kLabelTypeCrossLength, 0));
  canvas.Press(view, {100, 100});
  canvas.Release(view, {100, 100});
  EXPECT_EQ(cross->GetState(), 2);
  canvas.primitives.calls.clear();
  cross->DrawGl(view);
  EXPECT_TRUE(canvas.primitives.calls.empty());
}

TEST(LabelCrossLength, DragsKeepTheAxesPerpendicular) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* cross =
      static_cast<LabelCrossLength*>(canvas.manager.CreateLabel(kLabelTypeCrossLength, 0));
  canvas.Drag(view, {100, 150}, {180, 150});  // 20 mm, short axis (140, 110)-(140, 190)
  const auto P = [&](int i) { return cross->PointList()[i]; };
  // End 1 turned 30 degrees about end 0: the short axis turns with it about end 0.
  const float t = 30.0f / 57.29577951308232f;
  const platform::Point target{100 + int(std::lround(80 * std::cos(t))),
                               150 - int(std::lround(80 * std::sin(t)))};
  const Point3 c0 = P(2);
  canvas.Press(view, {180, 150});
  EXPECT_EQ(cross->PartCode(), 1);
  canvas.Move(view, target);
  canvas.Release(view, target);
  const Point3 long1 = Minus(P(1), P(0)), shortAxis = Minus(P(3), P(2));
  EXPECT_NEAR(Dot3(long1, shortAxis), 0.0f, 1e-3f);
  EXPECT_NEAR(Dist(P(2), P(3)), 20.0f, 1e-3f);
  const float before = std::atan2(c0.y - P(0).y, c0.x - P(0).x);
  const float after = std::atan2(P(2).y - P(0).y, P(2).x - P(0).x);
  EXPECT_NEAR((after - before) * 57.29577951308232f,
              std::atan2(long1.y, long1.x) * 57.29577951308232f, 0.01f);
  // The short axis slides along the long axis.
  const Point3 s2 = P(2), s3 = P(3);
  const platform::Point onShort = view->At(
      {(s2.x + s3.x) / 2 + (s3.x - s2.x) * 0.25f, (s2.y + s3.y) / 2 + (s3.y - s2.y) * 0.25f, 0.0f});
  canvas.Press(view, onShort);
  ASSERT_EQ(cross->PartCode(), 6);
  ASSERT_EQ(cross->PartIndex(), 1);
  canvas.Move(view, {onShort.x + 8, onShort.y});
  EXPECT_NEAR(Dot3(Minus(P(1), P(0)), Minus(P(3), P(2))), 0.0f, 1e-3f);
  EXPECT_NEAR(Dist(P(2), P(3)), 20.0f, 1e-3f);
  EXPECT_GT(Dist(P(2), s2), 0.1f);
  // A short end pulled away lengthens the short axis; the other end moves along the long axis.
  const Point3 other = P(3);
  canvas.Release(view, {onShort.x + 8, onShort.y});
  const platform::Point end2 = view->At(P(2));
  canvas.Press(view, end2);
  ASSERT_EQ(cross->PartCode(), 1);
  const platform::Point end3 = view->At(P(3));
  const float ex = float(end2.x - end3.x), ey = float(end2.y - end3.y);
  const float el = std::hypot(ex, ey);
  canvas.Move(view,
              {end2.x + int(std::lround(20 * ex / el)), end2.y + int(std::lround(20 * ey / el))});
  EXPECT_GT(Dist(P(2), P(3)), 20.0f);
  const Point3 u = Minus(P(1), P(0));
  EXPECT_NEAR(Dot3(Minus(P(3), other), Point3{-u.y, u.x, 0.0f}), 0.0f, 1e-2f);
}

}  // namespace
}  // namespace vx::tridex::test
