// The angle labels: a three-click angle on a known triangle of voxel centres against the angle
// computed here (also on an oblique plane and on a 200 x 100 canvas), its split and join, the
// one-click angulation and the angle without vertex.
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/labels/measure_fixture.h"
#include "workstation/labels/label_angle.h"

namespace vx::tridex::test {
namespace {

float AngleAt(const Point3& vertex, const Point3& a, const Point3& b) {
  const Point3 u{a.x - vertex.x, a.y - vertex.y, a.z - vertex.z};
  const Point3 v{b.x - vertex.x, b.y - vertex.y, b.z - vertex.z};
  return float(std::acos(Dot3(u, v) / (Dist(a, vertex) * Dist(b, vertex))) * 57.29577951308232);
}

struct Plane {
  Point3 u, v;
};

TEST(LabelAngle, ThreeClicksMeasureTheTriangle) {
  const float r = 1.0f / std::sqrt(2.0f);
  const Plane planes[] = {{{1, 0, 0}, {0, 1, 0}}, {{r, 0, r}, {0, 1, 0}}};
  const int canvases[][2] = {{400, 300}, {200, 100}};
  struct Triangle {
    int a[3], v[3], b[3];
  };
  const Triangle triangles[] = {{{30, 5, 0}, {6, 5, 0}, {6, 30, 0}},
                                {{10, 20, 0}, {4, 4, 0}, {30, 8, 0}}};
  for (const Plane& plane : planes)
    for (const auto& size : canvases)
      for (const Triangle& t : triangles) {
        MeasureCanvas canvas(size[0], size[1]);
        SliceView* view = canvas.AddView(1);
        view->SetPlane(plane.u, plane.v, 2.0f, 10.0f, 10.0f);
        // Points of the shown plane: voxel centres carried into it.
        auto onPlane = [&](const int* ijk) {
          const Point3 c = VoxelCentre(ijk[0], ijk[1], ijk[2]);
          const float x = c.x, y = c.y;
          return Point3{plane.u.x * x + plane.v.x * y, plane.u.y * x + plane.v.y * y,
                        plane.u.z * x + plane.v.z * y};
        };
        const Point3 a = onPlane(t.a), v = onPlane(t.v), b = onPlane(t.b);
        auto* angle = static_cast<LabelAngle*>(canvas.manager.CreateLabel(kLabelTypeAngle, 0));
        for (const Point3& p : {a, v, b}) {
          canvas.Press(view, view->At(p));
          canvas.Release(view, view->At(p));
        }
        ASSERT_EQ(angle->GetState(), 2);
        int n = 0;
        angle->GetPoints(n);
        ASSERT_EQ(n, 4);
        vx::test::App();
        QImage image(size[0], size[1], QImage::Format_RGB32);
        platform::DrawDC dc(image);
        angle->DrawGdi(view, dc);
        // The canvas rounds the clicks to whole pixels: within the angle those pixels make.
        EXPECT_NEAR(angle->Degrees(), AngleAt(v, a, b), 1.5f) << size[0];
        char text[32];
        std::snprintf(text, sizeof(text), "%0.1f°", angle->Degrees());
        EXPECT_EQ(angle->Text2().content, text);
      }
}

TEST(LabelAngle, FactoryTypesAndDirectionOfDrawing) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  EXPECT_EQ(canvas.manager.CreateLabel(kLabelTypeAngulation, 0)->GetType(), kLabelTypeAngle);
  EXPECT_EQ(canvas.manager.CreateLabel(kLabelTypeAngle, 0)->GetType(), kLabelTypeAngle);
  canvas.manager.DeleteCurrentLabel();
  vx::test::App();
  QImage image(400, 300, QImage::Format_RGB32);
  platform::DrawDC dc(image);
  // A right angle clockwise and counter-clockwise on the screen: 90.0 both ways.
  const platform::Point orders[2][3] = {{{200, 100}, {100, 100}, {100, 200}},
                                        {{100, 200}, {100, 100}, {200, 100}}};
  for (const auto& order : orders) {
    auto* angle = static_cast<LabelAngle*>(canvas.manager.CreateLabel(kLabelTypeAngle, 0));
    for (const platform::Point& p : order) canvas.Press(view, p);
    angle->DrawGdi(view, dc);
    EXPECT_EQ(angle->Text2().content, "90.0°");
  }
  EXPECT_NE(static_cast<LabelAngle*>(canvas.manager.LabelAt(0))->ArcFlag(),
            static_cast<LabelAngle*>(canvas.manager.LabelAt(1))->ArcFlag());
}

TEST(LabelAngle, SplitByDraggingALineAndJoinByClickingIt) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* angle = static_cast<LabelAngle*>(canvas.manager.CreateLabel(kLabelTypeAngle, 0));
  for (const platform::Point p : {platform::Point{200, 100}, {100, 100}, {100, 200}})
    canvas.Press(view, p);
  vx::test::App();
  QImage image(400, 300, QImage::Format_RGB32);
  platform::DrawDC dc(image);
  angle->DrawGdi(view, dc);
  // The measurement box hangs centred below the vertex while the lines meet...
  auto boxCentre = [&] {
    const platform::Rect& r = angle->Text2().rect;
    return platform::Point{(r.left + r.right) / 2, r.top - (r.bottom - r.top) / 2};
  };
  EXPECT_LE(std::abs(boxCentre().x - 100) + std::abs(boxCentre().y - 100), 2);
  LabelPickContext context;
  view->FillPickContext(context);
  // Line 2 (second arm to its vertex) dragged 30 pixels to the right: parallel offset, split.
  ASSERT_EQ(angle->HitTestPart(context, {100, 160}), 6);
  EXPECT_EQ(angle->PartIndex(), 1);
  canvas.Press(view, {100, 160});
  canvas.Move(view, {130, 160});
  canvas.Release(view, {130, 160});
  EXPECT_TRUE(angle->IsSplit());
  angle->DrawGdi(view, dc);
  EXPECT_EQ(angle->Text2().content, "90.0°");
  // ...and below the middle of the four ends once they are apart.
  const platform::Point* q = angle->ScreenPositions();
  const platform::Point middle{(q[0].x + q[1].x + q[2].x + q[3].x) / 4,
                               (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
  EXPECT_NE(middle.x, 100);
  EXPECT_LE(std::abs(boxCentre().x - middle.x) + std::abs(boxCentre().y - middle.y), 2);
  // A click on the moved line snaps it back to the first line's vertex.
  ASSERT_EQ(angle->HitTestPart(context, {130, 160}), 6);
  canvas.Press(view, {130, 160});
  canvas.Release(view, {130, 160});
  EXPECT_FALSE(angle->IsSplit());
  EXPECT_EQ(angle->PointList()[3], angle->PointList()[1]);
  EXPECT_NEAR(view->At(angle->PointList()[2]).x, 100, 0);
}

TEST(LabelAngle, ParallelSplitLinesGiveZeroOr180) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  vx::test::App();
  QImage image(400, 300, QImage::Format_RGB32);
  platform::DrawDC dc(image);
  struct Case {
    platform::Point p2, p3;
    const char* text;
  };
  const Case cases[] = {{{300, 200}, {250, 200}, "0.0°"}, {{250, 200}, {300, 200}, "180.0°"}};
  for (const Case& c : cases) {
    auto* angle = static_cast<LabelAngle*>(canvas.manager.CreateLabel(kLabelTypeAngle, 0));
    for (const platform::Point p : {platform::Point{200, 100}, {100, 100}, {100, 200}})
      canvas.Press(view, p);
    Point3 p2, p3;
    view->PickVolumePoint(p2, c.p2);
    view->PickVolumePoint(p3, c.p3);
    const Point3 points[4] = {angle->PointList()[0], angle->PointList()[1], p2, p3};
    // Written straight into the list: a split label whose second line is parallel.
    for (int i = 2; i < 4; ++i) const_cast<GrowArray<Point3>&>(angle->PointList())[i] = points[i];
    angle->DrawGdi(view, dc);
    EXPECT_EQ(angle->Text2().content, c.text);
  }
}

TEST(LabelAngulation, OneClickOnASquareCanvasShows90And270) {
  MeasureCanvas canvas(300, 300);
  SliceView* view = canvas.AddView(1);
  SliceView* cpr = canvas.AddView(4);
  auto* angulation =
      static_cast<LabelAngulation*>(canvas.manager.CreateLabel(kLabelTypeAngulationNoPeak, 0));
  (void)angulation;
  canvas.manager.DeleteCurrentLabel();
  // The one-point class is built directly: the factory has no type of its own for it. Once
  // finished it joins the manager's list, which then owns it.
  LabelAngulation& label = *new LabelAngulation(&canvas.manager);
  label.SetHost(&canvas.host);
  EXPECT_EQ(label.OnLButtonDown(cpr, 1, {150, 150}), 0);
  ASSERT_NE(label.OnLButtonDown(view, 1, {150, 150}), 0);
  EXPECT_EQ(label.GetState(), 2);
  label.DrawGl(view);
  EXPECT_EQ(label.LastText(), "90°|270°");
  EXPECT_NEAR(label.GetAngleDegrees(), 270.0f, 1e-3f);
  label.SetShowProperty(0x7fff);
  EXPECT_EQ(label.ShowProperty(), 1);
  // Arm 1's end (down-right on the screen) grabbed within 2 pixels and dragged straight down.
  int index = -1;
  ASSERT_TRUE(label.PickForEdit(view, {165, 165}, index));
  EXPECT_EQ(label.HitPart(), 7);
  EXPECT_EQ(label.DragStep(view, {150, 180}), 1);
  label.DrawGl(view);
  EXPECT_EQ(label.LastText(), "135°|225°");
}

TEST(LabelAngulationNoPeak, DefaultsAndATurnedLine) {
  MeasureCanvas canvas(300, 300);
  SliceView* view = canvas.AddView(1);
  auto* label = static_cast<LabelAngulationNoPeak*>(
      canvas.manager.CreateLabel(kLabelTypeAngulationNoPeak, 0));
  ASSERT_EQ(label->GetType(), kLabelTypeAngulationNoPeak);
  canvas.Press(view, {150, 150});
  ASSERT_EQ(label->GetState(), 2);
  label->DrawGl(view);
  EXPECT_EQ(label->LastText(), "0°|180°");
  EXPECT_EQ(label->GetAngleDegrees(), 0.0f);
  // Line B turned by 200 degrees against line A (which runs along +x on the screen).
  const float t = 200.0f / 57.29577951308232f;
  // Long enough on the canvas that rounding the ends to pixels moves the angle well under 1°.
  const float half = 0.4f;
  // Screen y is down; in NDC (y up) a screen turn by t is a turn by -t.
  label->SetArm(2, 0.0f, 0.05f);
  label->SetArm(3, 2 * half * std::cos(-t), 0.05f + 2 * half * std::sin(-t));
  label->DrawGl(view);
  EXPECT_EQ(label->LastText(), "20°|160°");
  // The connector between the midpoints is drawn stippled: several short dashes.
  int dashes = 0;
  for (const auto& c : canvas.primitives.calls)
    if (c.kind == "lines" && c.vertices.size() > 4) dashes = int(c.vertices.size()) / 2;
  EXPECT_GE(dashes, 1);
}

}  // namespace
}  // namespace vx::tridex::test
