// The curve, outline, sketch and nerve labels in a real slice view (Xvfb and Mesa): a generated
// volume rendered by the view, gestures driven into the view at pixels computed from known
// voxels, the labels drawn by the window manager's overlay passes, the value map read back from
// the view's own render, and a screenshot with one label of each kind.
// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/screenshot.h"
#include "tests/workstation/labels/mpr_label_fixture.h"
#include "workstation/labels/label_curve_line.h"
#include "workstation/labels/label_polygon.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/labels/nerve_tool.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

using LabelMprTest = PhantomMprTest;

// Even-odd test of the pixel centre against the polygon.
bool InsidePolygon(const std::vector<platform::Point>& p, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double xi = p[i].x, yi = p[i].y, xj = p[j].x, yj = p[j].y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

double ShoelaceMm(const std::vector<Point3>& p) {
  double s = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point3& a = p[i];
    const Point3& b = p[(i + 1) % p.size()];
    s += double(a.x) * b.y - double(b.x) * a.y;
  }
  return std::fabs(s) * 0.5;
}

TEST_F(LabelMprTest, ClickedPolygonAroundTheInsertMeasuresAreaAndValues) {
  ASSERT_NEAR(view_->GetPixelSpacing(), 0.5f, 1e-3f);
  auto* polygon = static_cast<LabelPolygon*>(labels_.CreateLabel(kLabelTypePolygon, 0));
  // Twelve vertices on a circle of 25 mm about the volume's axis.
  const double r = 25.0;
  std::vector<Point3> model;
  std::vector<platform::Point> pixels;
  for (int i = 0; i < 12; ++i) {
    const double a = 2.0 * kPiD * i / 12;
    model.push_back({float(64 + r * std::cos(a)), float(64 + r * std::sin(a)), 12.0f});
    pixels.push_back(At(64 + r * std::cos(a), 64 + r * std::sin(a)));
  }
  for (int i = 0; i < 11; ++i) Click(pixels[std::size_t(i)]);
  RightClick(pixels[11]);
  ASSERT_EQ(polygon->GetState(), 2);
  ASSERT_EQ(polygon->PointList().count, 14);
  const double polygonArea = ShoelaceMm(model);
  EXPECT_NEAR(std::fabs(PolygonArea3D(polygon->PointList().data, polygon->PointList().count)),
              polygonArea, 0.01 * polygonArea);
  // The first render reads the value map the press asked for; the second measures over it.
  Compose();
  const QImage image = Compose();
  const double disc = kPiD * r * r;
  EXPECT_NEAR(polygon->Area(), disc, 0.02 * disc);

  // The test's fill of the drawn outline: pixel centres inside it and the outline's pixels.
  std::vector<platform::Point> poly;
  for (int i = 0; i < polygon->OutlinePixels().count; ++i)
    poly.push_back(polygon->OutlinePixels()[i]);
  const ImageBuffer& mask = polygon->RegionMask();
  ASSERT_EQ(mask.width, kCanvas);
  double lo = 1e30, hi = -1e30, sum = 0.0;
  int count = 0;
  for (int y = 0; y < kCanvas; ++y)
    for (int x = 0; x < kCanvas; ++x) {
      const bool outline = mask.data[std::size_t(kCanvas - 1 - y) * mask.stride + x] == 0x80;
      if (!outline && !InsidePolygon(poly, x, y)) continue;
      const double v = labelHost_->values[std::size_t(kCanvas - 1 - y) * kCanvas + x] * 65536.0;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
      ++count;
    }
  ASSERT_GT(count, 1000);
  // The phantom's values: the cylinder around, the insert inside.
  EXPECT_NEAR(lo, kCylinder, 2.0);
  EXPECT_NEAR(hi, kInsert, 2.0);
  char line[64];
  std::snprintf(line, sizeof(line), "Max: %0.0f", hi);
  EXPECT_EQ(polygon->StatisticsText().content, line);
  std::snprintf(line, sizeof(line), "Min: %0.0f", lo);
  EXPECT_EQ(polygon->StatisticsText().line2, line);
  std::snprintf(line, sizeof(line), "Avg: %0.0f", sum / count);
  EXPECT_EQ(polygon->StatisticsText().line3, line);
  // The white outline is drawn where the label projected it.
  const platform::Point p = polygon->OutlinePixels()[polygon->OutlinePixels().count / 3];
  EXPECT_EQ(image.pixel(p.x, p.y) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(LabelMprTest, FreehandCircleLengthAndCurveLinePoints) {
  auto* line = static_cast<LabelCurve*>(labels_.CreateLabel(kLabelTypePolygonalLine, 0));
  const double r = 30.0;
  std::vector<platform::Point> path = Circle(64, 64, r, 90);
  path.push_back(path.front());
  Drag(path);
  ASSERT_EQ(line->GetState(), 2);
  ASSERT_EQ(line->PointList().count, int(path.size()));
  Compose();
  EXPECT_NEAR(line->DrawnLength(), 2.0 * kPiD * r, 0.02 * 2.0 * kPiD * r);

  // A curve line: 1 + 2k points for k moves in the creating view.
  LabelInterface* curveLine = labels_.CreateLabel(kLabelTypeCurveLine, 0);
  std::vector<platform::Point> stroke;
  for (int i = 0; i <= 9; ++i) stroke.push_back(At(20 + 3 * i, 20 + i));
  Drag(stroke);
  int n = 0;
  curveLine->GetPoints(n);
  EXPECT_EQ(n, 1 + 2 * 9);
  EXPECT_EQ(curveLine->GetState(), 2);
}

TEST_F(LabelMprTest, AreaLabelClosesFromThreePointsInTheGlPass) {
  auto* area = static_cast<LabelCurveLineArea*>(labels_.CreateLabel(kLabelTypeCurveLineArea, 0));
  area->SetCreateWindow(0);
  const Point3 a{30, 30, 12}, b{90, 30, 12}, c{60, 90, 12};
  for (const Point3& p : {a, b}) area->AppendPoint(p);
  area->SetState(2);
  labels_.AddFinished(area);
  const platform::Point pa = At(a.x, a.y), pc = At(c.x, c.y);
  auto greenNear = [](const QImage& image, platform::Point p) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QRgb q = image.pixel(p.x + dx, p.y + dy);
        if (qGreen(q) > 200 && qRed(q) < 80 && qBlue(q) < 80) return true;
      }
    return false;
  };
  // The closing segment's middle (from c back to a) only once there are three points.
  const platform::Point closing{(pa.x + pc.x) / 2, (pa.y + pc.y) / 2};
  const platform::Point first{(pa.x + At(b.x, b.y).x) / 2, pa.y};
  QImage two = Compose();
  // The first segment: the GDI pass's white polyline lies over the GL line.
  bool white = false;
  for (int dy = -1; dy <= 1; ++dy)
    white |= (two.pixel(first.x, first.y + dy) & 0xFFFFFF) == 0xFFFFFFu;
  EXPECT_TRUE(white) << first.x << "," << first.y;
  EXPECT_FALSE(greenNear(two, closing));
  area->AppendPoint(c);
  QImage three = Compose();
  EXPECT_TRUE(greenNear(three, closing));
  EXPECT_NEAR(area->Area(), 0.5 * 60 * 60, 1e-2);
}

TEST_F(LabelMprTest, SketchTouchingTheFirstRowAndItsMatrix) {
  auto* sketch = static_cast<LabelSignSketch*>(labels_.CreateLabel(kLabelTypeSignSketch, 0));
  const std::vector<platform::Point> outline = {{100, 0}, {380, 0}, {400, 200}, {120, 260}};
  Drag(outline);
  EXPECT_EQ(sketch->GetState(), 1);
  RightClick({250, 300});
  ASSERT_EQ(labelHost_->sketches, 1);
  ASSERT_EQ(labelHost_->cutMask.size(), std::size_t(kCanvas) * kCanvas);
  std::vector<platform::Point> poly;
  for (int i = 0; i < sketch->OutlinePixels().count; ++i)
    poly.push_back(sketch->OutlinePixels()[i]);
  int inside = 0;
  for (int y = 0; y < kCanvas; ++y)
    for (int x = 0; x < kCanvas; ++x) {
      const std::uint8_t v = labelHost_->cutMask[std::size_t(kCanvas - 1 - y) * kCanvas + x];
      if (v == 0x80) continue;
      ASSERT_EQ(v, InsidePolygon(poly, x, y) ? 0 : 0xFF) << x << "," << y;
      inside += v == 0 ? 1 : 0;
    }
  EXPECT_GT(inside, 50000);
  // The frame matrix the test builds from the view's frame.
  const ViewFrame& f = view_->Frame();
  float n[3];
  CrossProduct3(n, f.forward, f.up);
  const Point3 p0 = sketch->PointList()[0];
  auto rotate = [&](const Point3& q, float* out) {
    for (int k = 0; k < 3; ++k) out[k] = q.x * n[k] + q.y * f.up[k] - q.z * f.forward[k];
  };
  float e0[3];
  rotate(p0, e0);
  for (const Point3& q : {p0, Point3{10, 20, 3}, Point3{100, 7, 22}}) {
    float e[3];
    rotate(q, e);
    e[2] -= e0[2];
    const float* m = labelHost_->sketchMatrix;
    EXPECT_NEAR(m[0] * q.x + m[4] * q.y + m[8] * q.z + m[12], e[0], 1e-3f);
    EXPECT_NEAR(m[1] * q.x + m[5] * q.y + m[9] * q.z + m[13], e[1], 1e-3f);
    EXPECT_NEAR(m[2] * q.x + m[6] * q.y + m[10] * q.z + m[14], e[2], 1e-3f);
  }
}

TEST_F(LabelMprTest, NerveTubeAndBrushStrokeAndValueMeasure) {
  ASSERT_NEAR(view_->GetPixelSpacing(), 0.5f, 1e-3f);
  // One point: a circle of 5 mm, 10 pixels.
  auto* nerve = static_cast<LabelNerveTool*>(labels_.CreateLabel(kLabelTypeNerveTool, 0));
  const platform::Point centre = At(30, 100);
  Click(centre);
  RightClick(centre);
  ASSERT_EQ(nerve->GetState(), 2);
  ASSERT_EQ(nerve->PointList().count, 1);
  QImage image = Compose();
  // Where the label projected its point (the view's pixel rounding may differ by one).
  const platform::Point drawn = nerve->OutlinePixels()[0];
  EXPECT_LE(std::abs(drawn.x - centre.x) + std::abs(drawn.y - centre.y), 2);
  auto green = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0x00FF00u; };
  int left = kCanvas, top = kCanvas;
  for (int y = centre.y - 20; y <= centre.y + 20; ++y)
    for (int x = centre.x - 20; x <= centre.x + 20; ++x)
      if (green(x, y)) left = std::min(left, x), top = std::min(top, y);
  EXPECT_EQ(drawn.x - left, 10);
  EXPECT_EQ(drawn.y - top, 10);

  // A brush stroke out of a closed outline grows it by the footprint.
  auto* circle = static_cast<LabelCurveCircle*>(labels_.CreateLabel(kLabelTypeCurveCircle, 0));
  std::vector<platform::Point> path = Circle(90, 40, 12, 60);
  path.push_back(path.front());
  Drag(path);
  ASSERT_EQ(circle->GetState(), 2);
  const double before =
      std::fabs(PolygonArea3D(circle->PointList().data, circle->PointList().count));
  circle->SetState(4);
  ASSERT_EQ(circle->GetState(), 4);
  const platform::Point edge = At(102, 40);
  std::vector<platform::Point> stroke;
  for (int i = 0; i <= 16; ++i) stroke.push_back({edge.x + i, edge.y});
  Drag(stroke);
  EXPECT_EQ(circle->GetState(), 2);
  const double after =
      std::fabs(PolygonArea3D(circle->PointList().data, circle->PointList().count));
  // Two rows of about 20 pixels of 0.25 mm².
  EXPECT_GT(after, before + 4.0);
  EXPECT_LT(after, before + 20.0);
  for (int i = 0; i < circle->PointList().count; ++i)
    EXPECT_NEAR(circle->PointList()[i].z, mpr_->host.crossPoint.z, 1e-2);

  // The value measure over the insert.
  auto* measure = static_cast<LabelCurveCircleValueMeasure*>(
      labels_.CreateLabel(kLabelTypeCurveCircleValueMeasure, 0));
  std::vector<platform::Point> ring = Circle(64, 64, 4, 40);
  ring.push_back(ring.front());
  Drag(ring);
  Compose();
  Compose();
  EXPECT_EQ(measure->Mask().Builds(), 1);
  EXPECT_EQ(measure->LastValueText(), "min:20000,max:20000,avg:20000");
}

TEST_F(LabelMprTest, ScreenshotWithOneLabelOfEachKind) {
  // Polyline (click mode), curve (freehand), polyline length, curve line, curve line length,
  // area, closed outline, value measure, polygon, sketch, nerve tool.
  auto clicked = [&](int type, std::vector<platform::Point> points) {
    labels_.CreateLabel(type, 0);
    for (const platform::Point& p : points) Click(p);
    RightClick(points.back());
  };
  auto dragged = [&](int type, std::vector<platform::Point> points, bool closeRight) {
    labels_.CreateLabel(type, 0);
    Drag(points);
    if (closeRight) RightClick(points.back());
  };
  clicked(kLabelTypePolygonalLine, {At(-80, -50), At(-62, -32), At(-40, -45)});
  clicked(kLabelTypePolygonalLineLength, {At(-15, -60), At(5, -40), At(28, -55)});
  dragged(kLabelTypeCurveLine, {At(50, -60), At(60, -48), At(70, -55), At(80, -42)}, false);
  dragged(kLabelTypeCurveLineLength, {At(105, -60), At(115, -48), At(125, -55), At(138, -42)},
          false);
  dragged(kLabelTypeCurve, Circle(-55, 60, 14, 48), false);
  dragged(kLabelTypeCurveLineArea, {At(-75, 120), At(-45, 115), At(-40, 145), At(-70, 150)}, false);
  std::vector<platform::Point> ring = Circle(150, 125, 10, 48);
  ring.push_back(ring.front());
  dragged(kLabelTypeCurveCircle, ring, false);
  std::vector<platform::Point> inner = Circle(44, 40, 4, 40);
  inner.push_back(inner.front());
  dragged(kLabelTypeCurveCircleValueMeasure, inner, false);
  labels_.CreateLabel(kLabelTypePolygon, 0);
  for (int i = 0; i < 5; ++i) {
    const double a = 2.0 * kPiD * i / 6;
    Click(At(64 + 14 * std::cos(a), 64 + 14 * std::sin(a)));
  }
  RightClick(At(64 + 14 * std::cos(5 * kPiD / 3), 64 + 14 * std::sin(5 * kPiD / 3)));
  clicked(kLabelTypeNerveTool, {At(110, 160), At(135, 175), At(170, 160)});
  // The sketch last, still open: a finished sketch goes to the host, not to the overlay.
  labels_.CreateLabel(kLabelTypeSignSketch, 0);
  Drag({At(10, 160), At(40, 155), At(50, 185), At(15, 190)});
  EXPECT_EQ(labels_.LabelCount(), 10);
  ASSERT_NE(labels_.CurrentLabel(), nullptr);
  EXPECT_EQ(labels_.CurrentLabel()->GetType(), kLabelTypeSignSketch);
  Compose();
  const QImage image = Compose();
  ASSERT_TRUE(
      image.save(QString::fromStdString(vx::test::ScreenshotDir() + "labels_curves_mpr.png")));
}

}  // namespace
}  // namespace vx::tridex::test
