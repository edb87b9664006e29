// The free curve and the polygonal lines: the spline through clicked points, the gestures that
// choose freehand or click mode and finish them (with or without the finish notice), the
// length a freehand circle measures, the slice rule, the hit test and drag, the XML point list
// (a reloaded curve is a polyline) and the factory.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/xml/xml.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/labels/curve_fixture.h"
#include "workstation/labels/label_curve_line.h"
#include "workstation/labels/label_polygon.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/labels/nerve_tool.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

double Dist(const Point3& a, const Point3& b) {
  return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                   double(a.z - b.z) * (a.z - b.z));
}

// ---- spline ------------------------------------------------------------------------------------

TEST(CurveSpline, StepsAndSamplesForEveryPointCount) {
  struct Case {
    std::vector<Point3> points;
    std::vector<int> steps;
    int samples;
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{{1, 2, 3}}, {}, 0},
      {{{0, 0, 0}, {10, 0, 0}}, {0}, 2},
      // 3-4-5 segments: 5 and 2 samples, then the end point.
      {{{0, 0, 0}, {3, 4, 0}, {3, 6, 0}}, {5, 2}, 8},
      // A segment shorter than one step adds no sample.
      {{{0, 0, 0}, {0.5f, 0, 0}, {4.5f, 0, 0}}, {0, 4}, 5},
      {{{0, 0, 0}, {0, 0, 2.9f}, {0, 0, 5.0f}, {0, 0, 9.0f}}, {2, 2, 4}, 9},
  };
  for (const Case& c : cases) {
    GrowArray<std::int32_t> steps;
    GrowArray<Point3> curve;
    BuildCurveSpline(c.points.data(), int(c.points.size()), 1.0f, steps, curve);
    ASSERT_EQ(steps.count, int(c.steps.size()));
    for (int i = 0; i < steps.count; ++i) EXPECT_EQ(steps[i], c.steps[std::size_t(i)]);
    EXPECT_EQ(curve.count, c.samples);
    if (!c.points.empty() && curve.count > 0) {
      EXPECT_EQ(Dist(curve[curve.count - 1], c.points.back()), 0.0);
    }
  }
}

TEST(CurveSpline, PassesThroughEveryPointWithFlatEnds) {
  const std::vector<Point3> p = {{0, 0, 0}, {10, 5, 0}, {20, 0, 0}, {30, 8, 0}};
  GrowArray<std::int32_t> steps;
  GrowArray<Point3> curve;
  BuildCurveSpline(p.data(), 4, 1.0f, steps, curve);
  // Each segment starts at its point.
  int at = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Dist(curve[at], p[std::size_t(i)]), 0.0, 1e-5) << i;
    at += steps[i];
  }
  // At the ends the control equals the end point: the first sample step leaves P0 along
  // 3(C2 - P0) t^2 only, so the first step is much shorter than a chord step.
  const double first = Dist(curve[0], curve[1]);
  const double middle = Dist(curve[steps[0]], curve[steps[0] + 1]);
  EXPECT_LT(first, middle);
  // Bounded whatever the coordinates say.
  const std::vector<Point3> huge = {{0, 0, 0}, {3e30f, 0, 0}, {-3e30f, 1, 0}, {NAN, 0, 0}};
  BuildCurveSpline(huge.data(), 4, 1.0f, steps, curve);
  EXPECT_LE(curve.count, (1 << 22) + 1);
}

// ---- gestures ----------------------------------------------------------------------------------

TEST(CurveGestures, ClickModeAndFreehandFinishAsTheirKindsSay) {
  struct Case {
    int type;
    bool clicks;
    bool notice;  // WM_LABEL_FINISHED expected
  };
  const Case cases[] = {
      {kLabelTypeCurve, true, false},
      {kLabelTypeCurve, false, false},
      {kLabelTypePolygonalLine, true, true},
      {kLabelTypePolygonalLine, false, false},
      {kLabelTypePolygonalLineLength, true, true},
      {kLabelTypeNerveTool, true, false},
  };
  for (const Case& c : cases) {
    SliceCanvas<> canvas(400, 300, 0.5f, 0, 0);
    Gestures g = canvas.Drive();
    auto* label = dynamic_cast<LabelCurve*>(canvas.manager.CreateLabel(c.type, 0));
    ASSERT_NE(label, nullptr) << c.type;
    label->SetHost(&canvas.host);
    if (c.clicks) {
      g.Click({100, 100});
      EXPECT_EQ(label->GetState(), 1) << c.type;
      EXPECT_EQ(label->DrawingMode(), 1);
      g.Click({150, 100});
      g.Click({150, 150});
      // Moves add nothing in click mode.
      g.Drag({160, 160});
      EXPECT_EQ(label->PointList().count, 3);
      canvas.manager.OnRButtonUp(canvas.view.get(), 0, {120, 170});
      // The plain curve adds the release point; its kinds finish on what they have.
      const int expected = c.type == kLabelTypeCurve ? 4 : 3;
      EXPECT_EQ(label->PointList().count, expected) << c.type;
    } else {
      g.Press({100, 100});
      EXPECT_EQ(label->GetState(), 0);
      for (int i = 1; i <= 10; ++i) g.Drag({100 + 5 * i, 100 + i});
      EXPECT_EQ(label->GetState(), 1);
      EXPECT_EQ(label->DrawingMode(), 0);
      g.Release({150, 110});
      EXPECT_EQ(label->PointList().count, 11) << c.type;
    }
    EXPECT_EQ(label->GetState(), 2) << c.type;
    EXPECT_EQ(canvas.manager.LabelCount(), 1) << c.type;
    EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), c.notice ? 1 : 0) << c.type;
    for (const SentMessage& m : canvas.host.messages)
      if (m.msg == WM_LABEL_FINISHED) {
        EXPECT_EQ(m.l, canvas.manager.HostCommandNumber(c.type));
      }
  }
}

TEST(CurveGestures, OnlySliceAndCrossSectionViewsStartACurve) {
  for (int type : {1, 1024, 2, 4, 512}) {
    SliceCanvas<> canvas(200, 200, 1.0f, 0, 0);
    auto view = std::make_unique<SliceView>(&canvas.host, type);
    view->SetScale(1.0f, 0, 0);
    canvas.host.windows.push_back(view.get());
    Gestures g{canvas.manager, view.get()};
    LabelInterface* curve = canvas.manager.CreateLabel(kLabelTypeCurve, 1);
    g.Press({10, 10});
    int n = 0;
    curve->GetPoints(n);
    EXPECT_EQ(n, (type == 1 || type == 1024) ? 1 : 0) << type;
    LabelInterface* line = canvas.manager.CreateLabel(kLabelTypePolygonalLine, 1);
    g.Press({10, 10});
    line->GetPoints(n);
    EXPECT_EQ(n, (type == 1 || type == 1024) ? 1 : 0) << type;
  }
}

TEST(CurveGestures, FreehandCircleMeasuresItsCircumference) {
  vx::test::App();
  const float spacing = 0.5f;
  SliceCanvas<> canvas(400, 300, spacing, 0, 0);
  Gestures g = canvas.Drive();
  auto* label = static_cast<LabelCurve*>(canvas.manager.CreateLabel(kLabelTypePolygonalLine, 0));
  const double r = 100.0;  // pixels
  std::vector<platform::Point> path = CirclePixels(200, 150, r, 120);
  path.push_back(path.front());
  g.Press(path[0]);
  for (std::size_t i = 1; i < path.size(); ++i) g.Drag(path[i]);
  g.Release(path.back());
  ASSERT_EQ(label->PointList().count, int(path.size()));
  // What the test computes on the same pixels, and the circle it samples.
  double chords = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i)
    chords += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y) * spacing;
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(0);
  platform::DrawDC dc(image);
  EXPECT_EQ(label->DrawGdi(canvas.view.get(), dc), 1);
  EXPECT_NEAR(label->DrawnLength(), chords, 1e-3 * chords);
  // Inscribed chords of a 120-gon lose 0.01 %; pixel rounding of the vertices adds at most
  // about half a pixel per chord on average, well under 2 %.
  EXPECT_NEAR(label->DrawnLength(), 2.0 * kPi * r * spacing, 0.02 * 2.0 * kPi * r * spacing);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "L: %0.1f mm", label->DrawnLength());
  EXPECT_EQ(label->Text2().content, expected);
  // The white polyline is on the circle's pixels.
  EXPECT_EQ(image.pixel(path[30].x, path[30].y) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(CurveGestures, ClickModeDrawsTheSplineAndTheRubberBandOnlyInTheCreatingView) {
  vx::test::App();
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  auto other = std::make_unique<SliceView>(&canvas.host);
  other->SetScale(1.0f, 0, 0);
  canvas.host.windows.push_back(other.get());
  Gestures g = canvas.Drive();
  auto* label = static_cast<LabelCurve*>(canvas.manager.CreateLabel(kLabelTypeCurve, 0));
  g.Click({20, 20});
  g.Click({80, 60});
  g.Hover({140, 20});
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(0);
  platform::DrawDC dc(image);
  EXPECT_EQ(label->DrawGdi(other.get(), dc), 0);
  EXPECT_EQ(label->DrawGdi(canvas.view.get(), dc), 1);
  // The pointer's point joined the spline for the drawing only.
  EXPECT_EQ(label->PointList().count, 2);
  EXPECT_GT(label->OutlinePixels().count, 3);
  const platform::Point last = label->OutlinePixels()[label->OutlinePixels().count - 1];
  EXPECT_EQ(last.x, 140);
  EXPECT_EQ(last.y, 20);
}

TEST(CurveVisibility, SliceViewsShowACurveOnlyOnItsSlice) {
  SliceCanvas<> canvas(200, 200, 1.0f, 0, 0);
  auto vr = std::make_unique<SliceView>(&canvas.host, 2);
  canvas.host.windows.push_back(vr.get());
  Gestures g = canvas.Drive();
  LabelInterface* label = canvas.manager.CreateLabel(kLabelTypePolygonalLine, 0);
  g.Press({10, 10});
  g.Drag({20, 20});
  g.Release({20, 20});
  EXPECT_TRUE(label->IsVisibleIn(canvas.view.get()));
  EXPECT_TRUE(label->IsVisibleIn(vr.get()));
  canvas.view->sliceZ = 5.0f;
  EXPECT_FALSE(label->IsVisibleIn(canvas.view.get()));
  EXPECT_TRUE(label->IsVisibleIn(vr.get()));
  KeepLabelsShown = 1;
  EXPECT_TRUE(label->IsVisibleIn(canvas.view.get()));
  KeepLabelsShown = 0;
  // ShowProperty stays 3 whatever is asked.
  label->SetShowProperty(4);
  EXPECT_EQ(static_cast<LabelBase*>(label)->ShowProperty(), 3);
}

TEST(CurveEditing, BodyDragMovesEveryPointAndTextBoxClickTogglesIt) {
  vx::test::App();
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  Gestures g = canvas.Drive();
  auto* label = static_cast<LabelCurve*>(canvas.manager.CreateLabel(kLabelTypePolygonalLine, 0));
  g.Press({50, 50});
  g.Drag({100, 50});
  g.Release({100, 50});
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(0);  // text is blended over what is there
  platform::DrawDC dc(image);
  label->DrawGdi(canvas.view.get(), dc);
  // On the body within 4 pixels: part 3, segment 0.
  g.Hover({75, 53});
  EXPECT_EQ(label->PartCode(), 3);
  EXPECT_EQ(label->PartIndex(), 0);
  g.Hover({75, 56});
  EXPECT_EQ(label->PartCode(), 0);
  const std::size_t before = canvas.host.messages.size();
  g.Press({75, 52});
  g.Drag({85, 62});
  g.Release({85, 62});
  const Point3 a = canvas.view->VolumeAt({60, 60});
  EXPECT_NEAR(label->PointList()[0].x, a.x, 1e-3);
  EXPECT_NEAR(label->PointList()[0].y, a.y, 1e-3);
  bool release = false;
  for (std::size_t i = before; i < canvas.host.messages.size(); ++i)
    release |= canvas.host.messages[i].msg == WM_LABEL_RELEASE && canvas.host.messages[i].l == 1;
  EXPECT_TRUE(release);
  // Text box 2 (the length) at the last point: a click hides it, another shows it again.
  label->DrawGdi(canvas.view.get(), dc);
  const platform::Rect box = label->Text2().rect;
  const platform::Point inside{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  ASSERT_EQ(label->Text2().placement, 0);
  g.Click(inside);
  EXPECT_EQ(label->Text2().placement, -1);
  g.Click(inside);
  EXPECT_EQ(label->Text2().placement, 0);
}

// ---- XML ---------------------------------------------------------------------------------------

TEST(CurveXml, PointListRoundTripsAndAReloadedCurveIsAPolyline) {
  vx::test::App();
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  Gestures g = canvas.Drive();
  auto* label = static_cast<LabelCurve*>(canvas.manager.CreateLabel(kLabelTypePolygonalLine, 0));
  g.Click({20, 20});
  g.Click({80, 90});
  g.Click({150, 30});
  canvas.manager.OnRButtonUp(canvas.view.get(), 0, {150, 30});
  ASSERT_EQ(label->DrawingMode(), 1);
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  label->SaveXml(root);
  EXPECT_EQ(root.FirstChild("PointList").AttrInt("Length"), 3);

  auto* loaded = static_cast<LabelCurve*>(canvas.manager.CreateLabel(kLabelTypePolygonalLine, 0));
  platform::XmlDocument again;
  ASSERT_TRUE(again.LoadFromString(doc.SaveToString()));
  loaded->LoadXml(again.Root());
  EXPECT_EQ(loaded->GetState(), 2);
  ASSERT_EQ(loaded->PointList().count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Dist(loaded->PointList()[i], label->PointList()[i]), 0.0);
  // Drawn as the polyline of its points, not the spline.
  EXPECT_EQ(loaded->DrawingMode(), 0);
  QImage image(300, 200, QImage::Format_RGB32);
  platform::DrawDC dc(image);
  loaded->DrawGdi(canvas.view.get(), dc);
  EXPECT_EQ(loaded->OutlinePixels().count, 3);

  // Length 0 keeps the points and still finishes.
  platform::XmlDocument empty;
  ASSERT_TRUE(empty.LoadFromString("<Label><PointList Length=\"0\"/></Label>"));
  loaded->LoadXml(empty.Root());
  EXPECT_EQ(loaded->GetState(), 2);
  EXPECT_EQ(loaded->PointList().count, 3);
}

TEST(CurveFactory, EveryKindIsBuiltWithItsTypeAndShowProperty) {
  struct Case {
    int type;
    int showProperty;
    int command;
  };
  const Case cases[] = {{3, 3, 3},   {4, 3, 4},      {6, 3, 6},   {9, 1, 7},
                        {11, 3, 12}, {12, 3, 13},    {24, 1, 17}, {40, 3, 40},
                        {41, 3, 41}, {45, 7, 10007}, {47, 4, 600}};
  LabelManager manager;
  for (const Case& c : cases) {
    auto* label = dynamic_cast<LabelBase*>(manager.CreateLabel(c.type, 0));
    ASSERT_NE(label, nullptr) << c.type;
    EXPECT_EQ(label->GetType(), c.type);
    EXPECT_EQ(label->ShowProperty(), c.showProperty) << c.type;
    EXPECT_EQ(label->HostCommandNumber(), c.command) << c.type;
  }
  EXPECT_FLOAT_EQ(manager.CreateLabel(45, 0)->GetNerveDiameter(), 10.0f);
  EXPECT_FALSE(manager.CreateLabel(47, 0)->ShouldAddToList());
}

}  // namespace
}  // namespace vx::tridex::test
