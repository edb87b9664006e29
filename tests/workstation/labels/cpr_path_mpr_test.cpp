// The CPR path tools in a real slice view (Xvfb and Mesa): a path clicked round a circle of known
// radius, a click on the path moving the slice views' centre, the tooth band and markers measured
// on the lines the view draws, the endoscopy ball against its eye distance, and screenshots of a
// CPR path, a tooth band and the nerve tools.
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
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/cpr_path_tool.h"
#include "workstation/labels/endoscopy_path.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

// The real primitives, with a record of the lines drawn (canvas NDC) and their colours.
class RecordingGl : public GlPrimitives {
 public:
  struct Lines {
    float color[3];
    std::vector<Point3> vertices;
  };
  GlPrimitives* target = nullptr;
  std::vector<Lines> lines;
  void SetColor(float r, float g, float b) override {
    color_[0] = r, color_[1] = g, color_[2] = b;
    target->SetColor(r, g, b);
  }
  void SetLineWidth(float w) override { target->SetLineWidth(w); }
  void SetPointSize(float s) override { target->SetPointSize(s); }
  void DrawPoints(const Point3* v, int n) override { target->DrawPoints(v, n); }
  void DrawLines(const Point3* v, int n) override {
    lines.push_back({{color_[0], color_[1], color_[2]}, std::vector<Point3>(v, v + n)});
    target->DrawLines(v, n);
  }
  void DrawLineLoop(const Point3* v, int n) override {
    loops.push_back(std::vector<Point3>(v, v + n));
    target->DrawLineLoop(v, n);
  }
  void DrawText(float x, float y, const TextStyle& s, std::string_view t) override {
    target->DrawText(x, y, s, t);
  }
  std::vector<std::vector<Point3>> loops;

 private:
  float color_[3] = {1, 1, 1};
};

// The shared fixture with the lines and loops the labels draw on record.
class CprPathMprTest : public PhantomMprTest {
 protected:
  GlPrimitives* LabelGl(GlPrimitives* real) override {
    recording_.target = real;
    return &recording_;
  }
  RecordingGl recording_;
};

float Dist(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

int CountMessages(const MprTestHost& host, std::uint32_t id) {
  int n = 0;
  for (const Message& m : host.messages) n += m.id == id ? 1 : 0;
  return n;
}

// Millimetres per unit of canvas NDC at 0.5 mm per pixel on a 640-pixel canvas.
constexpr double kMmPerNdc = kCanvas * 0.5 * 0.5;

TEST_F(CprPathMprTest, PathClickedRoundACircleFollowsIt) {
  const float saved = CurveSamplingStep;
  CurveSamplingStep = 1.0f;
  auto* tool = static_cast<LabelCprTool*>(labels_.CreateLabel(kLabelTypeCprTool, 0));
  const double r = 30.0;
  // Eight control points round the circle, and the first again to close it.
  for (int i = 0; i <= 8; ++i) {
    const double a = 2.0 * kPiD * (i % 8) / 8;
    Click(At(64 + r * std::cos(a), 64 + r * std::sin(a)));
  }
  EXPECT_EQ(CountMessages(mpr_->host, WM_CPR_TOOL_CHANGED), 9);
  RightClick(At(64 + r, 64));
  ASSERT_EQ(tool->GetState(), 2);
  ASSERT_EQ(tool->PointList().count, 9);
  EXPECT_EQ(CountMessages(mpr_->host, WM_LABEL_FINISHED), 1);
  double pickError = 0.0;
  for (int i = 0; i < 9; ++i) {
    const Point3 p = tool->PointList()[i];
    pickError = std::max(pickError, std::fabs(std::hypot(p.x - 64.0, p.y - 64.0) - r));
    EXPECT_NEAR(p.z, mpr_->host.crossPoint.z, 1e-3);
  }
  EXPECT_LT(pickError, 0.36);
  int count = 0;
  const Point3* curve = tool->GetPoints(count);
  int steps = 0;
  for (int i = 0; i + 1 < 9; ++i)
    steps += int(Dist(tool->PointList()[i], tool->PointList()[i + 1]) / CurveSamplingStep);
  EXPECT_EQ(count, steps + 1);
  const double length = tool->GetTotalLength();
  EXPECT_NEAR(length, 2.0 * kPiD * r, 0.01 * 2.0 * kPiD * r);
  // The spline's inner controls lie a quarter of the chord to the neighbours: at 45 degrees a
  // segment bulges 0.76 mm outwards at its middle; the clicks add their pixel error.
  double worst = 0.0;
  for (int i = 0; i < count; ++i)
    worst = std::max(worst, std::fabs(std::hypot(curve[i].x - 64.0, curve[i].y - 64.0) - r));
  EXPECT_LT(worst, 0.77 + pickError);
  // The frame halfway round lies opposite the start, heading the other way.
  Point3 p, d;
  ASSERT_TRUE(tool->GetCurveFrame(float(length / 2), p, d));
  EXPECT_NEAR(p.x, 64 - r, 1.0);
  EXPECT_NEAR(d.x, 0.0, 0.05);
  // Drawn: the curve's pixels are the line style's green.
  const QImage image = Compose();
  const platform::Point on = At(64, 64 + r);
  bool green = false;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      green |= (image.pixel(on.x + dx, on.y + dy) & 0xFFFFFF) == 0x00FF00u;
  EXPECT_TRUE(green);
  CurveSamplingStep = saved;
}

TEST_F(CprPathMprTest, ClickOnThePathMovesTheSliceCentre) {
  auto* tool = static_cast<LabelCprTool*>(labels_.CreateLabel(kLabelTypeCprTool, 0));
  for (const auto& [x, y] : {std::pair{30.0, 40.0}, {60.0, 70.0}, {95.0, 50.0}}) Click(At(x, y));
  RightClick(At(95, 50));
  ASSERT_EQ(tool->GetState(), 2);
  Compose();
  const GrowArray<Point3>& curve = *tool->GetCurvePoints();
  const Point3 sample = curve[curve.count / 3];
  const platform::Point p = MprFixture::PixelOf(*view_, sample);
  const Point3 before = mpr_->host.crossPoint;
  view_->OnMouseMove(0, p);
  ASSERT_EQ(tool->HitPart(), kHitPartWhole);
  view_->OnLButtonDown(1, p);
  view_->OnLButtonUp(0, p);
  const int j = tool->HoveredSegment();
  ASSERT_GE(j, 1);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.x, curve[j].x);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.y, curve[j].y);
  EXPECT_LT(Dist(mpr_->host.crossPoint, sample), 1.5f);
  EXPECT_GT(Dist(mpr_->host.crossPoint, before), 5.0f);
  // On a control point: the centre goes to the point itself.
  const platform::Point q = At(60, 70);
  view_->OnMouseMove(0, q);
  ASSERT_EQ(tool->HitPart(), kHitPartPoint);
  view_->OnLButtonDown(1, q);
  view_->OnLButtonUp(0, q);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.x, tool->PointList()[1].x);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.y, tool->PointList()[1].y);
}

TEST_F(CprPathMprTest, ToothBandAndMarkersOnTheDrawnLines) {
  auto* tooth =
      static_cast<LabelCprToolForTooth*>(labels_.CreateLabel(kLabelTypeCprToolForTooth, 0));
  for (const auto& [x, y] : {std::pair{20.0, 64.0}, {64.0, 64.0}, {108.0, 64.0}}) Click(At(x, y));
  RightClick(At(108, 64));
  ASSERT_EQ(tooth->GetState(), 2);
  // Finishing spreads the cross sections round the middle.
  ASSERT_EQ(labelHost_->spreads.size(), 1u);
  EXPECT_NEAR(labelHost_->spreads[0], tooth->GetTotalLength() * 0.5f, 1e-4f);
  tooth->SetTubeDiameter(3.0f);
  const float profile[] = {10.0f, 30.0f, 50.0f, 70.0f};
  tooth->SetProfile(profile, 4, 2);
  recording_.lines.clear();
  Compose();
  const Point3 a = ProjectToNdc(view_, tooth->PointList()[0]);
  const Point3 b = ProjectToNdc(view_, tooth->PointList()[2]);
  ASSERT_NEAR(a.y, b.y, 1e-4f);
  // The two green strips: every vertex 1.5 mm off the path line; the markers: 10 mm each side,
  // across the path.
  int bandVertices = 0, markers = 0, yellow = 0;
  for (const RecordingGl::Lines& l : recording_.lines) {
    const bool green = l.color[0] == 0.0f && l.color[1] == 1.0f && l.color[2] == 0.0f;
    const bool isYellow = l.color[0] == 1.0f && l.color[1] == 1.0f && l.color[2] == 0.0f;
    if (l.vertices.size() == 2 && std::fabs(l.vertices[0].x - l.vertices[1].x) < 1e-5f &&
        (green || isYellow) &&
        std::fabs(std::fabs(l.vertices[0].y - l.vertices[1].y) * kMmPerNdc - 20.0) < 1e-2) {
      ++markers;
      yellow += isYellow ? 1 : 0;
      EXPECT_NEAR((l.vertices[0].y + l.vertices[1].y) * 0.5f, a.y, 1e-4f);
      continue;
    }
    if (!green || l.vertices.size() <= 4) continue;
    // The path itself is drawn in the line style's green too.
    if (std::fabs(l.vertices[0].y - a.y) * kMmPerNdc < 0.1) continue;
    for (const Point3& v : l.vertices) {
      EXPECT_NEAR(std::fabs(v.y - a.y) * kMmPerNdc, 1.5, 1e-3);
      ++bandVertices;
    }
  }
  EXPECT_EQ(markers, 4);
  EXPECT_EQ(yellow, 1);
  EXPECT_GT(bandVertices, 150);
}

// The markers lie where the cross-section views do: six views spread round the middle of the
// path at a spacing c (the window manager's rule: position + (k + 1 - n / 2) x c), handed to the
// tool with the active view's index; each marker crosses the path at its arc length, 10 mm each
// side, and only the active one is yellow. A new spacing moves them.
TEST_F(CprPathMprTest, ToothMarkersFollowTheCrossSectionSpacing) {
  auto* tooth =
      static_cast<LabelCprToolForTooth*>(labels_.CreateLabel(kLabelTypeCprToolForTooth, 0));
  for (const auto& [x, y] : {std::pair{20.0, 64.0}, {64.0, 64.0}, {108.0, 64.0}}) Click(At(x, y));
  RightClick(At(108, 64));
  ASSERT_EQ(tooth->GetState(), 2);
  const Point3 first = tooth->PointList()[0], last = tooth->PointList()[2];
  const double length = Dist(first, last);
  ASSERT_NEAR(tooth->GetTotalLength(), length, 1e-3);
  // A point at arc length s along the straight path, in canvas NDC.
  const auto along = [&](double s) {
    const float t = float(s / length);
    return ProjectToNdc(view_, {first.x + t * (last.x - first.x), first.y + t * (last.y - first.y),
                                first.z + t * (last.z - first.z)});
  };
  struct Case {
    double spacing;
    int active;  // index among the cross-section views, -1 none
    int yellow;  // the marker drawn yellow
  };
  // The tool starts with the fourth position highlighted; -1 keeps the last one.
  const Case cases[] = {{1.0, -1, 3}, {2.5, 0, 0}, {5.0, 4, 4}, {7.5, -1, 4}};
  const int n = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    std::vector<float> positions;
    for (int k = 0; k < n; ++k)
      positions.push_back(float(length * 0.5 + (k + 1 - n / 2) * c.spacing));
    tooth->SetProfile(positions.data(), n, c.active);
    recording_.lines.clear();
    Compose();
    std::vector<double> markerX;
    int yellowAt = -1;
    for (const RecordingGl::Lines& l : recording_.lines) {
      const bool green = l.color[0] == 0.0f && l.color[1] == 1.0f && l.color[2] == 0.0f;
      const bool isYellow = l.color[0] == 1.0f && l.color[1] == 1.0f && l.color[2] == 0.0f;
      if (l.vertices.size() != 2 || !(green || isYellow) ||
          std::fabs(l.vertices[0].x - l.vertices[1].x) > 1e-5f)
        continue;
      const double span = std::fabs(l.vertices[0].y - l.vertices[1].y) * kMmPerNdc;
      if (std::fabs(span - 20.0) > 1e-2) continue;
      if (isYellow) yellowAt = int(markerX.size());
      markerX.push_back(l.vertices[0].x);
      EXPECT_NEAR((l.vertices[0].y + l.vertices[1].y) * 0.5f, along(0).y, 1e-4f);
    }
    ASSERT_EQ(markerX.size(), std::size_t(n));
    EXPECT_EQ(yellowAt, c.yellow);
    for (int k = 0; k < n; ++k)
      EXPECT_NEAR(markerX[std::size_t(k)], along(positions[std::size_t(k)]).x, 1e-4) << k;
  }
}

// A nerve path in a slice view is dashed: along its row the drawn pixels follow the stipple
// 0x3333 (one bit a pixel from the first point, lowest bit first: two on, two off), also where
// the path is a strip of short curve segments, whose dashes must run on across the segments.
TEST_F(CprPathMprTest, NervePathInASliceViewIsDashed) {
  NerveToolActive = 1;
  const std::uint16_t pattern = 0x3333;
  struct Case {
    const char* what;
    std::vector<double> xs;  // clicked along the row y = 40 mm
  };
  const Case cases[] = {{"one line", {20.0, 108.0}}, {"curve strip", {20.0, 50.0, 80.0, 108.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* nerve =
        static_cast<LabelCprToolForNerve*>(labels_.CreateLabel(kLabelTypeCprToolForNerve, 0));
    for (double x : c.xs) Click(At(x, 40.0));
    RightClick(At(c.xs.back(), 40.0));
    ASSERT_EQ(nerve->PointList().count, int(c.xs.size()));
    const QImage image = Compose();
    const platform::Point from = MprFixture::PixelOf(*view_, nerve->PointList()[0]);
    const platform::Point to =
        MprFixture::PixelOf(*view_, nerve->PointList()[nerve->PointList().count - 1]);
    ASSERT_EQ(from.y, to.y);
    // The nerve colours are blue-green; the phantom under them is grey.
    auto drawn = [&](int x) {
      for (int y = from.y - 1; y <= from.y + 1; ++y) {
        const QRgb p = image.pixel(x, y);
        if (qBlue(p) - qRed(p) > 80) return true;
      }
      return false;
    };
    // Clear of the end points, which are drawn as larger dots.
    int agree = 0, columns = 0, runs = 0, expectedRuns = 0;
    bool wasDrawn = false, wasExpected = false;
    for (int x = from.x + 4; x <= to.x - 4; ++x) {
      const int bit = (x - from.x) % 16;
      const bool expected = ((pattern >> bit) & 1u) != 0;
      const bool seen = drawn(x);
      agree += expected == seen ? 1 : 0;
      ++columns;
      runs += seen && !wasDrawn ? 1 : 0;
      expectedRuns += expected && !wasExpected ? 1 : 0;
      wasDrawn = seen;
      wasExpected = expected;
    }
    ASSERT_GT(columns, 150);
    // A solid line agrees on half the columns and makes one run.
    EXPECT_GE(double(agree) / columns, 0.85) << agree << " of " << columns;
    EXPECT_NEAR(runs, expectedRuns, 2);
    ASSERT_TRUE(image.save(QString::fromStdString(vx::test::ScreenshotDir() + "nerve_dashed_" +
                                                  (c.xs.size() == 2 ? "line" : "strip") + ".png")));
    labels_.DeleteLabel(nerve);
  }
  NerveToolActive = 0;
}

// The ball's circles among the loops drawn (the view draws loops of its own).
std::vector<std::vector<Point3>> BallLoops(const RecordingGl& gl) {
  std::vector<std::vector<Point3>> out;
  for (const auto& loop : gl.loops)
    if (loop.size() == 50) out.push_back(loop);
  return out;
}

TEST_F(CprPathMprTest, BallRadiusIsItsEyeDistanceAndItHidesOffItsSlice) {
  auto* ball = static_cast<LabelVeBall*>(labels_.CreateLabel(kLabelTypeVeBall, 0));
  Click(At(50, 80));
  ASSERT_EQ(ball->GetState(), 2);
  EXPECT_EQ(CountMessages(mpr_->host, WM_LABEL_PATH_SELECTED), 2);
  const Point3 c = ball->PointList()[0];
  ball->SetEyePoint({c.x + 6.0f, c.y - 8.0f, c.z});  // 10 mm
  recording_.loops.clear();
  const QImage image = Compose();
  const std::vector<std::vector<Point3>> loops = BallLoops(recording_);
  ASSERT_EQ(loops.size(), 1u);
  const Point3 centre = ProjectToNdc(view_, c);
  for (const Point3& v : loops[0])
    EXPECT_NEAR(std::hypot(v.x - centre.x, v.y - centre.y) * kMmPerNdc, 10.0, 1e-3);
  // The green ring on the image, 20 pixels from the centre.
  const platform::Point px = MprFixture::PixelOf(*view_, c);
  bool ring = false;
  for (int dx = 18; dx <= 22; ++dx) ring |= (image.pixel(px.x + dx, px.y) & 0xFFFFFF) == 0x00FF00u;
  EXPECT_TRUE(ring);
  // Off its slice by more than 0.5 in depth: the ball is not drawn.
  const float* m = view_->GetModelMatrix();
  const float perMm = std::fabs(m[10]);
  ASSERT_GT(perMm, 0.0f);
  mpr_->host.crossPoint.z = c.z + 0.6f / perMm;
  recording_.loops.clear();
  Compose();
  EXPECT_TRUE(BallLoops(recording_).empty());
  mpr_->host.crossPoint.z = c.z + 0.4f / perMm;
  Compose();
  EXPECT_EQ(BallLoops(recording_).size(), 1u);
}

TEST_F(CprPathMprTest, ScreenshotOfAPathAToothBandAndTheNerveTools) {
  NerveToolActive = 1;
  auto path = [&](int type, const std::vector<std::pair<double, double>>& points) {
    LabelInterface* label = labels_.CreateLabel(type, 0);
    for (const auto& [x, y] : points) Click(At(x, y));
    RightClick(At(points.back().first, points.back().second));
    return label;
  };
  // The CPR path along a vessel-like arc, the dental arch with its band and markers.
  path(kLabelTypeCprTool, {{-60, -40}, {-40, -10}, {-10, 0}, {20, -20}, {40, -50}});
  auto* tooth = static_cast<LabelCprToolForTooth*>(
      path(kLabelTypeCprToolForTooth, {{10, 140}, {35, 105}, {64, 95}, {93, 105}, {118, 140}}));
  tooth->SetTubeDiameter(8.0f);
  const float profile[] = {20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 120.0f};
  tooth->SetProfile(profile, 6, 3);
  auto* first = static_cast<LabelCprToolForNerve*>(
      path(kLabelTypeCprToolForNerve, {{150, 20}, {165, 50}, {185, 70}, {200, 75}}));
  auto* second = static_cast<LabelCprToolForNerve*>(
      path(kLabelTypeCprToolForNerve, {{150, -40}, {170, -15}, {190, -5}, {205, -20}}));
  EXPECT_EQ(CurrentNerveToolId, second->GetId());
  EXPECT_EQ(labels_.LabelCount(), 4);
  Compose();
  QImage image = Compose();
  ASSERT_TRUE(image.save(QString::fromStdString(vx::test::ScreenshotDir() + "cpr_paths_mpr.png")));
  // Only the current nerve is drawn in a slice view; a click on the first makes it current.
  const GrowArray<Point3>& curve = *first->GetCurvePoints();
  const platform::Point on = MprFixture::PixelOf(*view_, curve[curve.count / 2]);
  view_->OnMouseMove(0, on);
  view_->OnLButtonDown(1, on);
  view_->OnLButtonUp(0, on);
  EXPECT_EQ(CurrentNerveToolId, first->GetId());
  image = Compose();
  ASSERT_TRUE(
      image.save(QString::fromStdString(vx::test::ScreenshotDir() + "cpr_paths_mpr_nerve1.png")));
  NerveToolActive = 0;
}

}  // namespace
}  // namespace vx::tridex::test
