// The polygon and the sketch: the gestures that choose freehand or vertex mode, the area of a
// clicked polygon around a disc and of its smoothed outline, the statistics over a phantom, the
// region mask against a CPU fill (outlines touching the first row, outlines that leave many
// spans pending), the drag messages, and what a finished sketch hands to the host.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/labels/curve_fixture.h"
#include "workstation/labels/label_polygon.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

struct Drawn {
  QImage image;
  std::unique_ptr<platform::DrawDC> dc;
  Drawn(int w, int h) : image(w, h, QImage::Format_RGB32) {
    image.fill(0);
    dc = std::make_unique<platform::DrawDC>(image);
  }
};

// Presses, drags or clicks the vertices as the user would; `rightAt` finishes vertex mode.
void ClickPolygon(Gestures& g, const std::vector<platform::Point>& vertices,
                  platform::Point rightAt) {
  for (const platform::Point& p : vertices) g.Click(p);
  g.RightClick(rightAt);
}

void DragPolygon(Gestures& g, const std::vector<platform::Point>& vertices) {
  g.Press(vertices[0]);
  for (std::size_t i = 1; i < vertices.size(); ++i) g.Drag(vertices[i]);
  g.Release(vertices.back());
}

TEST(PolygonGestures, FirstGestureChoosesTheModeAndFinishingAddsItsPoints) {
  vx::test::App();
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  Gestures g = canvas.Drive();
  auto* polygon = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
  g.Press({20, 20});
  EXPECT_EQ(polygon->GetState(), 0);
  EXPECT_EQ(polygon->PointList().count, 1);
  g.Release({20, 20});
  EXPECT_EQ(polygon->GetState(), 1);
  EXPECT_EQ(polygon->DrawingMode(), 1);
  EXPECT_EQ(canvas.view->positionMapRequests, 1);
  g.Click({120, 20});
  g.Click({70, 100});
  g.RightClick({200, 150});
  // 3 + the pointer point twice + the first vertex.
  EXPECT_EQ(polygon->PointList().count, 6);
  EXPECT_EQ(polygon->GetState(), 2);
  EXPECT_EQ(canvas.manager.LabelCount(), 1);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 0);

  auto* freehand = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
  DragPolygon(g, {{20, 20}, {80, 20}, {80, 80}});
  EXPECT_EQ(freehand->DrawingMode(), 0);
  EXPECT_EQ(freehand->GetState(), 2);
  // Closed by a copy of the first point.
  ASSERT_EQ(freehand->PointList().count, 4);
  EXPECT_EQ(freehand->PointList()[3].x, freehand->PointList()[0].x);
  // Fewer than two points measure 0.
  auto* single = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
  g.Press({40, 40});
  Drawn d(300, 200);
  single->DrawGdi(canvas.view.get(), *d.dc);
  EXPECT_EQ(single->AreaText().content, "A:0.0 mm");
}

TEST(PolygonArea, ClickedTwelveGonAroundADiscAndItsSmoothedOutline) {
  vx::test::App();
  const float spacing = 0.5f;
  const double r = 80.0;  // pixels: 40 mm
  for (bool clicks : {true, false}) {
    SliceCanvas<> canvas(400, 300, spacing, 0, 0);
    Gestures g = canvas.Drive();
    auto* polygon = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
    const std::vector<platform::Point> vertices = CirclePixels(200, 150, r, 12);
    const double polygonArea = ShoelaceArea(vertices) * spacing * spacing;
    if (clicks) {
      std::vector<platform::Point> first(vertices.begin(), vertices.end() - 1);
      ClickPolygon(g, first, vertices.back());
    } else {
      std::vector<platform::Point> path = vertices;
      DragPolygon(g, path);
    }
    ASSERT_EQ(polygon->GetState(), 2);
    // The vertices the label holds enclose the test's polygon.
    EXPECT_NEAR(std::fabs(PolygonArea3D(polygon->PointList().data, polygon->PointList().count)),
                polygonArea, 0.01 * polygonArea);
    Drawn d(400, 300);
    ASSERT_EQ(polygon->DrawGdi(canvas.view.get(), *d.dc), 1);
    if (clicks) {
      const double disc = kPi * (r * spacing) * (r * spacing);
      EXPECT_NEAR(polygon->Area(), disc, 0.02 * disc);
      EXPECT_GT(polygon->CurvePointList().count, 100);
    } else {
      EXPECT_NEAR(polygon->Area(), polygonArea, 0.01 * polygonArea);
    }
    char text[64];
    std::snprintf(text, sizeof(text), "A:%0.1f mm", polygon->Area());
    EXPECT_EQ(polygon->AreaText().content, text);
  }
}

struct Phantom {
  int w, h;
  std::vector<float> map;  // bottom row first
  double At(int x, int y) const { return 500.0 + 2.0 * x + 5.0 * y; }
  Phantom(int width, int height) : w(width), h(height), map(std::size_t(width) * height) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) map[std::size_t(h - 1 - y) * w + x] = float(At(x, y) / 65536.0);
  }
};

// The byte of the region mask (rows bottom-up) at canvas pixel (x, y down).
std::uint8_t MaskByte(const ImageBuffer& mask, int x, int y) {
  return mask.data[std::size_t(mask.height - 1 - y) * mask.stride + x];
}

// Compares the mask with the test's fill of the outline pixels: every pixel centre inside the
// polygon is not outside, every one outside is outside unless it is an outline pixel, and every
// outline pixel lies on the outline. Returns the pixels on or inside.
int CheckMask(const ImageBuffer& mask, const std::vector<platform::Point>& poly) {
  int covered = 0;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      const std::uint8_t v = MaskByte(mask, x, y);
      if (v == kMaskOutline) {
        EXPECT_LT(DistanceToOutline(poly, x, y), 0.75) << x << "," << y;
      } else if (InsidePolygon(poly, x, y)) {
        EXPECT_EQ(v, kMaskInside) << x << "," << y;
      } else {
        EXPECT_EQ(v, kMaskOutside) << x << "," << y;
      }
      if (::testing::Test::HasFailure()) return -1;
      covered += v != kMaskOutside ? 1 : 0;
    }
  }
  return covered;
}

TEST(PolygonStatistics, PhantomValuesOnAndInsideTheOutline) {
  vx::test::App();
  const int w = 320, h = 240;
  struct Case {
    const char* name;
    std::vector<platform::Point> outline;
  };
  const Case cases[] = {
      {"disc", CirclePixels(160, 120, 70, 40)},
      // Reaching the first row at its first pixel: the fill must not start inside.
      {"first row", {{40, 0}, {200, 0}, {250, 90}, {60, 150}}},
      {"whole first row", {{0, 0}, {319, 0}, {300, 120}, {10, 150}}},
      {"left edge and bottom row", {{0, 30}, {120, 60}, {100, 239}, {0, 239}}},
  };
  for (const Case& c : cases) {
    SliceCanvas<> canvas(w, h, 1.0f, 0, 0);
    Gestures g = canvas.Drive();
    Phantom phantom(w, h);
    canvas.host.valueMap = phantom.map;
    canvas.host.valueMapWidth = w;
    canvas.host.valueMapHeight = h;
    canvas.host.valueMapFilledBy = 0;
    canvas.host.valueOffset = -100;
    auto* polygon = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
    DragPolygon(g, c.outline);
    const ImageBuffer& mask = polygon->RegionMask();
    ASSERT_EQ(mask.width, w) << c.name;
    ASSERT_EQ(mask.height, h);
    std::vector<platform::Point> poly;
    for (int i = 0; i < polygon->OutlinePixels().count; ++i)
      poly.push_back(polygon->OutlinePixels()[i]);
    const int covered = CheckMask(mask, poly);
    ASSERT_GT(covered, 0) << c.name;
    // The outline's area plus about half of its pixels; an inverted mask would hold the rest.
    EXPECT_LT(covered, ShoelaceArea(poly) * 1.1 + 800) << c.name;
    double lo = 1e30, hi = -1e30, sum = 0.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (MaskByte(mask, x, y) == kMaskOutside) continue;
        const double v = float(phantom.At(x, y) / 65536.0) * 65536.0 + 100.0;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
      }
    char line[64];
    std::snprintf(line, sizeof(line), "Max: %0.0f", hi);
    EXPECT_EQ(polygon->StatisticsText().content, line) << c.name;
    std::snprintf(line, sizeof(line), "Min: %0.0f", lo);
    EXPECT_EQ(polygon->StatisticsText().line2, line) << c.name;
    std::snprintf(line, sizeof(line), "Avg: %0.0f", sum / covered);
    EXPECT_EQ(polygon->StatisticsText().line3, line) << c.name;
  }
}

TEST(PolygonStatistics, AnotherViewsMapOrSizeLeavesTheTextsAlone) {
  struct Case {
    int filledBy;
    int mapH;
  };
  for (const Case& c : {Case{1, 150}, Case{-1, 150}, Case{0, 149}}) {
    SliceCanvas<> canvas(200, 150, 1.0f, 0, 0);
    Gestures g = canvas.Drive();
    canvas.host.valueMap.assign(std::size_t(200) * c.mapH, 0.02f);
    canvas.host.valueMapWidth = 200;
    canvas.host.valueMapHeight = c.mapH;
    canvas.host.valueMapFilledBy = c.filledBy;
    auto* polygon = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
    DragPolygon(g, {{20, 20}, {120, 20}, {120, 100}, {20, 100}});
    EXPECT_EQ(polygon->StatisticsText().content, "") << c.filledBy << " " << c.mapH;
  }
}

TEST(PolygonMask, ManyPendingSpansAreAllFilledAndTheMaskIsBuiltOncePerChange) {
  vx::test::App();
  // A comb of 300 teeth: the outside between the teeth keeps hundreds of spans pending.
  const int w = 1300, h = 120;
  std::vector<platform::Point> comb;
  for (int t = 0; t < 300; ++t) {
    comb.push_back({20 + 4 * t, 10});
    comb.push_back({22 + 4 * t, 10});
    comb.push_back({22 + 4 * t, 90});
    comb.push_back({24 + 4 * t, 90});
  }
  comb.push_back({1220, 110});
  comb.push_back({20, 110});
  SliceCanvas<> canvas(w, h, 1.0f, 0, 0);
  Gestures g = canvas.Drive();
  auto* polygon = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
  DragPolygon(g, comb);
  std::vector<platform::Point> poly;
  for (int i = 0; i < polygon->OutlinePixels().count; ++i)
    poly.push_back(polygon->OutlinePixels()[i]);
  EXPECT_GT(CheckMask(polygon->RegionMask(), poly), 0);
  // Redrawing the same outline reuses the mask; moving the view builds it again.
  Drawn d(w, h);
  const int builds = polygon->MaskBuilds();
  polygon->DrawGdi(canvas.view.get(), *d.dc);
  polygon->DrawGdi(canvas.view.get(), *d.dc);
  EXPECT_EQ(polygon->MaskBuilds(), builds);
  canvas.view->SetScale(0.5f, 0, 0);
  polygon->DrawGdi(canvas.view.get(), *d.dc);
  EXPECT_EQ(polygon->MaskBuilds(), builds + 1);
}

TEST(PolygonMask, OutlinesLeavingTheCanvasStayClosedOnIt) {
  const int w = 120, h = 90;
  struct Case {
    const char* name;
    std::vector<platform::Point> outline;
  };
  const Case cases[] = {
      {"half off the left edge", CirclePixels(0, 45, 40, 64)},
      {"over a corner", {{-50, -50}, {80, -20}, {60, 60}, {-30, 40}}},
      {"far away vertices", {{-1000000, -1000000}, {1000000, 20}, {30, 1000000}}},
      {"around the whole canvas", {{-10, -10}, {200, -10}, {200, 200}, {-10, 200}}},
      {"wholly off the canvas", {{200, 200}, {300, 200}, {300, 300}}},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> mask =
        RasteriseOutlineMask(c.outline.data(), int(c.outline.size()), true, w, h);
    ASSERT_EQ(mask.size(), std::size_t(w) * h);
    int checked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (DistanceToOutline(c.outline, x, y) < 1.5) continue;
        const std::uint8_t v = mask[std::size_t(y) * w + x];
        ASSERT_EQ(v, InsidePolygon(c.outline, x, y) ? kMaskInside : kMaskOutside)
            << c.name << " " << x << "," << y;
        ++checked;
      }
    EXPECT_GT(checked, w * h / 2) << c.name;
  }
}

TEST(PolygonMask, CoveredValuesReadTheMapBottomRowFirst) {
  // A 6 x 4 canvas; the outline covers the top two rows of columns 1 to 4 (y down).
  const int w = 6, h = 4;
  OutlineMask mask;
  CoveredValues out{-1.0, -1.0, -1.0};
  EXPECT_FALSE(mask.MeasureCovered(nullptr, out));
  const std::vector<platform::Point> outline = {{1, 0}, {4, 0}, {4, 1}, {1, 1}};
  ASSERT_TRUE(mask.Update(outline.data(), int(outline.size()), true, w, h));
  ASSERT_EQ(mask.Covered().size(), 8u);
  // The map's row r holds 10 r plus the column: its top canvas row is the map's last.
  std::vector<float> values(std::size_t(w) * h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) values[std::size_t(r) * w + x] = float(10 * r + x);
  ASSERT_TRUE(mask.MeasureCovered(values.data(), out));
  EXPECT_DOUBLE_EQ(out.min, 21.0);
  EXPECT_DOUBLE_EQ(out.max, 34.0);
  EXPECT_DOUBLE_EQ(out.mean, (20.0 * 4 + 30.0 * 4 + 2 * (1 + 2 + 3 + 4)) / 8);
  // An empty outline covers nothing and leaves the result alone.
  mask.Clear();
  EXPECT_FALSE(mask.MeasureCovered(values.data(), out));
  EXPECT_DOUBLE_EQ(out.min, 21.0);
}

TEST(PolygonEditing, BodyDragSendsBothMessagesEveryStepTextDragNeither) {
  vx::test::App();
  SliceCanvas<> canvas(300, 200, 1.0f, 0, 0);
  Gestures g = canvas.Drive();
  auto* polygon = static_cast<LabelPolygon*>(canvas.manager.CreateLabel(kLabelTypePolygon, 0));
  DragPolygon(g, {{50, 50}, {150, 50}, {150, 120}, {50, 120}});
  Drawn d(300, 200);
  polygon->DrawGdi(canvas.view.get(), *d.dc);
  const std::size_t before = canvas.host.messages.size();
  g.Press({100, 51});
  EXPECT_EQ(polygon->PartCode(), 3);
  g.Drag({105, 56});
  g.Drag({110, 61});
  g.Release({110, 61});
  std::vector<std::uint32_t> dragMessages;
  for (std::size_t i = before; i < canvas.host.messages.size(); ++i) {
    const SentMessage& m = canvas.host.messages[i];
    if (m.msg == WM_POLYGON_DRAG_STEP) {
      EXPECT_EQ(m.l, polygon->GetId());
      dragMessages.push_back(m.msg);
    }
    if (m.msg == WM_LABEL_RELEASE && m.l == 1) dragMessages.push_back(m.msg);
  }
  EXPECT_EQ(dragMessages, (std::vector<std::uint32_t>{WM_POLYGON_DRAG_STEP, WM_LABEL_RELEASE,
                                                      WM_POLYGON_DRAG_STEP, WM_LABEL_RELEASE}));
  const Point3 moved = canvas.view->VolumeAt({60, 60});
  EXPECT_NEAR(polygon->PointList()[0].x, moved.x, 1e-3);
  EXPECT_NEAR(polygon->PointList()[0].y, moved.y, 1e-3);
  float offset[3];
  polygon->GetDragOffset(offset);
  EXPECT_EQ(offset[0], 10.0f);
  EXPECT_EQ(offset[1], 10.0f);

  // The area text box: dragged, no drag messages.
  polygon->DrawGdi(canvas.view.get(), *d.dc);
  const platform::Rect box = polygon->AreaText().rect;
  const platform::Point in{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  const std::size_t mark = canvas.host.messages.size();
  g.Press(in);
  ASSERT_EQ(polygon->PartCode(), 4);
  g.Drag({in.x + 30, in.y + 30});
  g.Release({in.x + 30, in.y + 30});
  EXPECT_EQ(polygon->AreaText().placement, 1);
  for (std::size_t i = mark; i < canvas.host.messages.size(); ++i)
    EXPECT_NE(canvas.host.messages[i].msg, WM_POLYGON_DRAG_STEP);
}

// ---- sketch ------------------------------------------------------------------------------------

TEST(Sketch, FinishedSketchHandsItsMaskAndMatricesToTheHost) {
  vx::test::App();
  const int w = 300, h = 200;
  for (bool clicks : {false, true}) {
    SliceCanvas<SketchHost> canvas(w, h, 0.5f, 0, 0);
    // An oblique frame: forward and up orthonormal.
    const float f[3] = {0.6f, 0.0f, -0.8f};
    const float u[3] = {0.0f, 1.0f, 0.0f};
    std::copy(f, f + 3, canvas.view->frame.forward);
    std::copy(u, u + 3, canvas.view->frame.up);
    canvas.view->sliceZ = 3.0f;
    Gestures g = canvas.Drive();
    auto* sketch =
        static_cast<LabelSignSketch*>(canvas.manager.CreateLabel(kLabelTypeSignSketch, 0));
    const std::vector<platform::Point> outline = {{30, 0}, {200, 0}, {260, 120}, {40, 150}};
    if (clicks) {
      std::vector<platform::Point> first(outline.begin(), outline.end() - 1);
      ClickPolygon(g, first, outline.back());
    } else {
      DragPolygon(g, outline);
      // The freehand release only closes the outline.
      EXPECT_EQ(sketch->GetState(), 1);
      EXPECT_EQ(canvas.host.uploads, 0);
      g.RightClick({5, 5});
    }
    EXPECT_EQ(sketch->GetState(), 2);
    EXPECT_EQ(canvas.manager.LooseLabel(), sketch);
    EXPECT_EQ(canvas.manager.LabelCount(), 0);
    ASSERT_EQ(canvas.host.uploads, 1) << clicks;
    ASSERT_EQ(canvas.host.applied.size(), 1u);
    // The mask: the canvas size, rows bottom-up, the outline's fill with its top on row 0.
    EXPECT_EQ(canvas.host.uploadedWidth, w);
    EXPECT_EQ(canvas.host.uploadedHeight, h);
    const ImageBuffer& mask = sketch->RegionMask();
    ASSERT_EQ(std::size_t(mask.stride) * mask.height, canvas.host.uploaded.size());
    EXPECT_TRUE(std::equal(canvas.host.uploaded.begin(), canvas.host.uploaded.end(), mask.data));
    std::vector<platform::Point> poly;
    for (int i = 0; i < sketch->OutlinePixels().count; ++i)
      poly.push_back(sketch->OutlinePixels()[i]);
    EXPECT_GT(CheckMask(mask, poly), 0);
    EXPECT_EQ(MaskByte(mask, 120, 60), kMaskInside);
    EXPECT_EQ(MaskByte(mask, 10, 190), kMaskOutside);

    // The announcement came before the index edit; volume, matrices and first point.
    const SketchHost::Applied& a = canvas.host.applied[0];
    ASSERT_GE(a.messagesBefore, 1u);
    const SentMessage& last = canvas.host.messages[a.messagesBefore - 1];
    EXPECT_EQ(last.msg, WM_SKETCH_EDIT_STEP);
    EXPECT_EQ(last.w, 1u);
    EXPECT_EQ(last.l, 0);
    EXPECT_EQ(canvas.host.Count(WM_SKETCH_EDIT_STEP), 1);
    EXPECT_EQ(a.volume, 2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.view[i], canvas.view->fullMatrix[i]);
    const Point3 p0 = sketch->PointList()[0];
    EXPECT_EQ(a.first.x, p0.x);
    EXPECT_EQ(a.first.y, p0.y);
    // The frame matrix the test builds: q -> q.x (f x u) + q.y u - q.z f, then the depth of the
    // first point taken off z.
    const float n[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2],
                        f[0] * u[1] - f[1] * u[0]};
    auto expected = [&](const Point3& q, float* out) {
      for (int k = 0; k < 3; ++k) out[k] = q.x * n[k] + q.y * u[k] - q.z * f[k];
    };
    float e0[3];
    expected(p0, e0);
    const float d = e0[2];
    for (const Point3& q : {Point3{0, 0, 0}, Point3{10, -4, 7}, p0, Point3{-3, 22, -9}}) {
      float e[3];
      expected(q, e);
      e[2] -= d;
      const float* m = a.sketch;
      const float got[3] = {m[0] * q.x + m[4] * q.y + m[8] * q.z + m[12],
                            m[1] * q.x + m[5] * q.y + m[9] * q.z + m[13],
                            m[2] * q.x + m[6] * q.y + m[10] * q.z + m[14]};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], e[k], 1e-4f) << k;
    }
  }
}

TEST(Sketch, UntouchedSketchSendsNothingAndAnswersNoTextPart) {
  vx::test::App();
  SliceCanvas<SketchHost> canvas(300, 200, 1.0f, 0, 0);
  Gestures g = canvas.Drive();
  auto* sketch = static_cast<LabelSignSketch*>(canvas.manager.CreateLabel(kLabelTypeSignSketch, 0));
  g.RightClick({50, 50});
  EXPECT_EQ(sketch->GetState(), 2);
  EXPECT_EQ(sketch->PointList().count, 0);
  EXPECT_EQ(canvas.host.uploads, 0);
  EXPECT_EQ(canvas.host.Count(WM_SKETCH_EDIT_STEP), 0);
  // A fresh text box lies at the canvas corner; a sketch never lays it out nor answers it.
  LabelPickContext context;
  canvas.view->FillPickContext(context);
  EXPECT_EQ(sketch->HitTestPart(context, {5, 5}), 0);
  // A host that takes no sketches gets nothing either (no announcement).
  SliceCanvas<> plain(300, 200, 1.0f, 0, 0);
  Gestures p = plain.Drive();
  plain.manager.CreateLabel(kLabelTypeSignSketch, 0);
  DragPolygon(p, {{20, 20}, {100, 20}, {60, 90}});
  p.RightClick({60, 90});
  EXPECT_EQ(plain.host.Count(WM_SKETCH_EDIT_STEP), 0);
  // ShowProperty 4 whatever is asked.
  sketch->SetShowProperty(1);
  EXPECT_EQ(sketch->ShowProperty(), 4);
}

}  // namespace
}  // namespace vx::tridex::test
