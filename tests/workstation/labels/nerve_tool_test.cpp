// The nerve tool: clicked into being and listed without the finish notice, drawn as a green
// tube whose outlines lie half the 10 mm diameter from the polyline in the screen plane (also
// for segments that run into the depth), a circle for one point, nothing for coincident points.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/labels/curve_fixture.h"
#include "workstation/labels/nerve_tool.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

bool Green(const QImage& image, int x, int y) {
  return image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == 0x00FF00u;
}

// Green pixels within one pixel of (x, y).
bool GreenNear(const QImage& image, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (Green(image, x + dx, y + dy)) return true;
  return false;
}

int GreenCount(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += Green(image, x, y) ? 1 : 0;
  return n;
}

struct Drawing {
  QImage image{300, 200, QImage::Format_RGB32};
  Drawing() { image.fill(0); }
};

// A finished tool with these canvas pixels (and depths in mm) as its points.
LabelNerveTool* MakeTool(SliceCanvas<>& canvas, const std::vector<Point3>& pixelsAndDepth) {
  auto* tool = static_cast<LabelNerveTool*>(canvas.manager.CreateLabel(kLabelTypeNerveTool, 0));
  std::vector<Point3> points;
  for (const Point3& p : pixelsAndDepth) {
    Point3 v = canvas.view->VolumeAt({int(p.x), int(p.y)});
    v.z = p.z;
    points.push_back(v);
  }
  tool->SetPoints(int(points.size()), points.data());
  return tool;
}

TEST(NerveTool, TubeIsHalfTheDiameterOnEachSide) {
  vx::test::App();
  struct Case {
    const char* name;
    std::vector<Point3> points;
    // Pixels that must be green, and pixels that must not.
    std::vector<platform::Point> on;
    std::vector<platform::Point> off;
  };
  const Case cases[] = {
      // 0.5 mm per pixel: 5 mm is 10 pixels.
      {"one point",
       {{150, 100, 0}},
       {{140, 100}, {160, 100}, {150, 90}, {150, 110}},
       {{150, 100}, {130, 100}, {170, 100}, {150, 80}}},
      {"horizontal",
       {{100, 100, 0}, {200, 100, 0}},
       {{120, 90}, {180, 110}, {150, 90}},
       {{150, 100}, {150, 80}, {150, 120}}},
      {"vertical",
       {{150, 50, 0}, {150, 150, 0}},
       {{140, 100}, {160, 100}},
       {{150, 100}, {130, 100}, {170, 100}}},
      // Into the depth: 2 pixels across the screen, 100 mm deep. The width stays 10 pixels.
      {"into the depth",
       {{150, 100, 0}, {152, 100, 100}},
       {{151, 90}, {151, 110}},
       {{151, 100}, {151, 99}, {151, 101}}},
      // Straight into the depth: the tube seen end-on is its circle.
      {"end-on", {{150, 100, 0}, {150, 100, 80}}, {{140, 100}, {160, 100}}, {{150, 100}}},
  };
  for (const Case& c : cases) {
    SliceCanvas<> canvas(300, 200, 0.5f, 0, 0);
    LabelNerveTool* tool = MakeTool(canvas, c.points);
    EXPECT_FLOAT_EQ(LabelNerveTool::HalfWidthInPixels(canvas.view.get()), 10.0f);
    Drawing d;
    platform::DrawDC dc(d.image);
    EXPECT_EQ(tool->DrawGdi(canvas.view.get(), dc), 1);
    for (const platform::Point& p : c.on)
      EXPECT_TRUE(GreenNear(d.image, p.x, p.y)) << c.name << " " << p.x << "," << p.y;
    for (const platform::Point& p : c.off)
      EXPECT_FALSE(Green(d.image, p.x, p.y)) << c.name << " " << p.x << "," << p.y;
  }
}

TEST(NerveTool, CircleRadiusAndWhatDrawsNothing) {
  vx::test::App();
  // One point at 0.5 mm per pixel: the circle's extreme pixels are 10 from the centre.
  SliceCanvas<> canvas(300, 200, 0.5f, 0, 0);
  LabelNerveTool* tool = MakeTool(canvas, {{150, 100, 0}});
  Drawing d;
  platform::DrawDC dc(d.image);
  tool->DrawGdi(canvas.view.get(), dc);
  int left = 1000, right = -1, top = 1000, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      if (Green(d.image, x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_EQ(left, 140);
  EXPECT_EQ(top, 90);
  EXPECT_NEAR(right, 160, 1);
  EXPECT_NEAR(bottom, 110, 1);

  struct Case {
    const char* name;
    float spacing;
    std::vector<Point3> points;
    int viewType;
  };
  const Case cases[] = {
      {"coincident", 0.5f, {{150, 100, 0}, {150, 100, 0}}, 1},
      // 20 mm per pixel: a radius of a quarter pixel is not drawn.
      {"tiny", 20.0f, {{150, 100, 0}}, 1},
      {"no spacing", 0.0f, {{150, 100, 0}}, 1},
      {"CPR view", 0.5f, {{150, 100, 0}, {200, 100, 0}}, 4},
  };
  for (const Case& c : cases) {
    SliceCanvas<> other(300, 200, 0.5f, 0, 0);
    auto view = std::make_unique<SliceView>(&other.host, c.viewType);
    view->SetScale(0.5f, 0, 0);
    view->reportedSpacing = c.spacing;
    other.host.windows[0] = view.get();
    other.view.swap(view);
    LabelNerveTool* t = MakeTool(other, c.points);
    Drawing e;
    platform::DrawDC edc(e.image);
    EXPECT_EQ(t->DrawGdi(other.view.get(), edc), 1) << c.name;
    EXPECT_EQ(GreenCount(e.image), 0) << c.name;
  }
}

TEST(NerveTool, ClickedIntoBeingAndDrawnOnlyInItsViewWhileCreated) {
  vx::test::App();
  SliceCanvas<> canvas(300, 200, 0.5f, 0, 0);
  auto second = std::make_unique<SliceView>(&canvas.host);
  second->SetScale(0.5f, 0, 0);
  canvas.host.windows.push_back(second.get());
  Gestures g = canvas.Drive();
  auto* tool = static_cast<LabelNerveTool*>(canvas.manager.CreateLabel(kLabelTypeNerveTool, 0));
  g.Click({100, 100});
  g.Click({200, 100});
  EXPECT_EQ(tool->GetState(), 1);
  EXPECT_EQ(tool->PointList().count, 2);
  Drawing a, b;
  platform::DrawDC adc(a.image), bdc(b.image);
  EXPECT_EQ(tool->DrawGdi(canvas.view.get(), adc), 1);
  EXPECT_EQ(tool->DrawGdi(second.get(), bdc), 0);
  EXPECT_GT(GreenCount(a.image), 0);
  EXPECT_EQ(GreenCount(b.image), 0);
  g.RightClick({250, 150});
  EXPECT_EQ(tool->GetState(), 2);
  EXPECT_EQ(tool->PointList().count, 2);
  EXPECT_EQ(canvas.manager.LabelCount(), 1);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 0);
  EXPECT_EQ(canvas.manager.FindNerveTool(), tool);
  // The corner where the never laid-out text boxes sit does not pick the tool; the polyline
  // does, and dragging it moves the tool.
  LabelPickContext context;
  canvas.view->FillPickContext(context);
  EXPECT_EQ(tool->HitTestPart(context, {10, 10}), 0);
  EXPECT_EQ(tool->HitTestPart(context, {150, 102}), 3);
  g.Press({150, 101});
  g.Drag({150, 121});
  g.Release({150, 121});
  EXPECT_NEAR(tool->PointList()[0].y, canvas.view->VolumeAt({100, 120}).y, 1e-3);
}

}  // namespace
}  // namespace vx::tridex::test
