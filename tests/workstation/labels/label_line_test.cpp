// The line labels on a slice view of a generated volume: lengths in millimetres against the
// distance computed here, the hit parts and drags, the calliper's ticks and three-decimal text,
// the value profile against trilinear samples of the volume and the CPR and screen-mode lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/labels/measure_fixture.h"
#include "workstation/labels/label_arrow.h"
#include "workstation/labels/label_line.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

struct Gdi {
  QImage image{400, 300, QImage::Format_RGB32};
  std::unique_ptr<platform::DrawDC> dc;
  Gdi() {
    vx::test::App();
    image.fill(Qt::black);
    dc = std::make_unique<platform::DrawDC>(image);
  }
};

TEST(LabelLine, LengthBetweenVoxelCentresInMillimetres) {
  struct Case {
    int a[3], b[3];
  };
  const Case cases[] = {
      {{4, 5, 0}, {40, 5, 0}}, {{4, 5, 0}, {4, 30, 0}}, {{10, 10, 0}, {50, 40, 0}}};
  for (const Case& c : cases) {
    MeasureCanvas canvas;
    SliceView* view = canvas.AddView(1);
    auto* line = static_cast<LabelLine*>(canvas.manager.CreateLabel(kLabelTypeLine, 0));
    const Point3 a = VoxelCentre(c.a[0], c.a[1], c.a[2]);
    const Point3 b = VoxelCentre(c.b[0], c.b[1], c.b[2]);
    canvas.Drag(view, view->At(a), view->At(b));
    ASSERT_EQ(canvas.manager.LabelCount(), 1);
    EXPECT_EQ(line->GetState(), 2);
    EXPECT_NEAR(line->GetLength(), Dist(a, b), 1e-3f);
    Gdi gdi;
    EXPECT_EQ(line->DrawGdi(view, *gdi.dc), 1);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "L: %0.1f mm", Dist(a, b));
    EXPECT_EQ(line->Text2().content, expected);
  }
}

TEST(LabelLine, FactoryTypesAndPressRules) {
  MeasureCanvas canvas;
  SliceView* slice = canvas.AddView(1);
  SliceView* vr = canvas.AddView(2);
  EXPECT_EQ(canvas.manager.CreateLabel(kLabelTypeLineLength, 0)->GetType(), kLabelTypeLine);
  struct Case {
    int type;
    SliceView* view;
    bool starts;
  };
  const Case cases[] = {{kLabelTypeLine, vr, false},
                        {kLabelTypeLineValue, vr, false},
                        {kLabelTypeLineLengthGap, vr, false},
                        {kLabelTypeLineValue, slice, true},
                        {kLabelTypeLineLengthGap, slice, true},
                        {kLabelTypeLineLengthDiffH, slice, false}};
  for (const Case& c : cases) {
    LabelInterface* label = canvas.manager.CreateLabel(c.type, 0);
    const int before = label->GetState();
    const int handled = canvas.Press(c.view, {100, 100});
    EXPECT_EQ(handled != 0, c.starts) << c.type;
    if (!c.starts) {
      EXPECT_EQ(label->GetState(), before) << c.type;
    }
  }
}

TEST(LabelLine, SamePixelGivesZeroAndDiffHFinishesOnSecondRelease) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* line = static_cast<LabelLine*>(canvas.manager.CreateLabel(kLabelTypeLine, 0));
  canvas.Press(view, {100, 100});
  canvas.Release(view, {100, 100});
  EXPECT_EQ(line->GetState(), 2);
  Gdi gdi;
  line->DrawGdi(view, *gdi.dc);
  EXPECT_EQ(line->Text2().content, "L: 0.0 mm");

  auto* diff = canvas.manager.CreateLabel(kLabelTypeLineLengthDiffH, 0);
  EXPECT_EQ(diff->GetState(), 1);
  EXPECT_EQ(canvas.Press(view, {50, 50}), 0);
  canvas.Release(view, {50, 50});
  EXPECT_EQ(diff->GetState(), 1);
  canvas.Release(view, {90, 50});
  EXPECT_EQ(diff->GetState(), 2);
  EXPECT_NEAR(diff->GetLength(), 40.0f / 4.0f, 1e-4f);
}

TEST(LabelLine, HitPartsDragsAndTextToggle) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* line = static_cast<LabelLine*>(canvas.manager.CreateLabel(kLabelTypeLine, 0));
  canvas.Drag(view, {100, 150}, {200, 150});
  Gdi gdi;
  line->DrawGdi(view, *gdi.dc);
  LabelPickContext context;
  view->FillPickContext(context);
  struct Case {
    platform::Point p;
    int part, index;
  };
  const Case cases[] = {{{100, 150}, 1, 0},
                        {{202, 152}, 1, 1},
                        {{150, 154}, 3, -1},
                        {{150, 155}, 0, -1},
                        {{300, 250}, 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(line->HitTestPart(context, c.p), c.part) << c.p.x << "," << c.p.y;
    EXPECT_EQ(line->PartIndex(), c.index);
  }
  // The body drag moves both ends by the pointer's motion and tells the host (1178).
  const Point3 before0 = line->PointList()[0];
  canvas.host.messages.clear();
  line->HitTestPart(context, {150, 150});
  canvas.Press(view, {150, 150});
  canvas.Move(view, {160, 130});
  canvas.Release(view, {160, 130});
  EXPECT_NEAR(line->PointList()[0].x - before0.x, 10.0f / 4.0f, 1e-4f);
  EXPECT_NEAR(line->PointList()[0].y - before0.y, 20.0f / 4.0f, 1e-4f);
  EXPECT_GE(canvas.host.Count(WM_LABEL_RELEASE), 2);  // the drag's and the manager's release
  for (const SentMessage& m : canvas.host.messages) {
    if (m.msg != WM_LABEL_RELEASE) continue;
    EXPECT_EQ(m.w, 0u);
    EXPECT_EQ(m.l, 1);
    break;
  }
  // An end drag moves that end only; in a VR view the ends stay.
  line->DrawGdi(view, *gdi.dc);
  line->HitTestPart(context, {210, 130});
  canvas.Press(view, {210, 130});
  canvas.Move(view, {250, 100});
  EXPECT_EQ(view->At(line->PointList()[1]).x, 250);
  EXPECT_NEAR(line->GetLength(), Dist(line->PointList()[0], line->PointList()[1]), 1e-5f);
  // A click on the length text hides it, the next one shows it again.
  line->DrawGdi(view, *gdi.dc);
  const platform::Rect box = line->Text2().rect;
  const platform::Point inText{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  line->HitTestPart(context, inText);
  ASSERT_EQ(line->PartCode(), 4);
  canvas.Press(view, inText);
  canvas.Release(view, inText);
  EXPECT_EQ(line->Text2().placement, -1);
}

TEST(LabelLine, ScreenModeLengthIsMillimetresAlsoThroughGetLength) {
  MeasureCanvas canvas;
  SliceView* cpr = canvas.AddView(4);  // spacing 0.25 mm per pixel
  auto* line = static_cast<LabelLine*>(canvas.manager.CreateLabel(kLabelTypeLine, 0));
  canvas.Drag(cpr, {100, 100}, {130, 140});
  ASSERT_EQ(line->GetCoordinateMode(), 1);
  Gdi gdi;
  line->DrawGdi(cpr, *gdi.dc);
  EXPECT_EQ(line->Text2().content, "L: 12.5 mm");
  // 50 pixels at 0.25 mm: the text's millimetres, not the pixel count.
  EXPECT_NEAR(line->GetLength(), 12.5f, 1e-4f);
}

TEST(LabelLine, SliceFilterHidesOffPlaneLinesUnlessKept) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  canvas.manager.CreateLabel(kLabelTypeLine, 0);
  canvas.Drag(view, {100, 100}, {150, 100});
  LabelInterface* line = canvas.manager.LabelAt(0);
  EXPECT_TRUE(line->IsVisibleIn(view));
  canvas.host.centre = {0.0f, 0.0f, 2.5f};  // the slice moved two voxels on
  EXPECT_FALSE(line->IsVisibleIn(view));
  KeepLabelsShown = 1;
  EXPECT_TRUE(line->IsVisibleIn(view));
  KeepLabelsShown = 0;
}

// A line stays on the slice it was drawn on: the plane goes through the cross point, not the
// volume's rotation centre. The arrow keeps the rotation centre.
TEST(LabelLine, SliceFilterFollowsTheCrossPointAndTheArrowTheRotationCentre) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  canvas.manager.CreateLabel(kLabelTypeLine, 0);
  canvas.Drag(view, {100, 100}, {150, 100});
  LabelInterface* line = canvas.manager.LabelAt(0);
  auto* arrow = static_cast<LabelArrow*>(canvas.manager.CreateLabel(kLabelTypeArrow, 0));
  canvas.Drag(view, {200, 200}, {220, 220});
  ASSERT_EQ(arrow->GetState(), 2);
  struct Case {
    const char* name;
    Point3 rotation, cross;
    bool lineShown, arrowShown;
  } cases[] = {
      {"both on the slice", {0, 0, 0}, {0, 0, 0}, true, true},
      {"volume centre elsewhere", {0, 0, 2.5f}, {1, 2, 0}, true, false},
      {"cross point elsewhere", {3, 1, 0}, {0, 0, 2.5f}, false, true},
  };
  for (const Case& c : cases) {
    canvas.host.centre = c.rotation;
    canvas.host.crossPoint = c.cross;
    EXPECT_EQ(line->IsVisibleIn(view), c.lineShown) << c.name;
    EXPECT_EQ(arrow->IsVisibleIn(view), c.arrowShown) << c.name;
  }
}

TEST(LabelLine, CopyPointsModes) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  LabelInterface* line = canvas.manager.CreateLabel(kLabelTypeLine, 0);
  GrowArray<Point3> out;
  EXPECT_EQ(line->CopyPoints(1, out), 0);
  canvas.Drag(view, {100, 100}, {140, 120});
  EXPECT_EQ(line->CopyPoints(3, out), 0);
  EXPECT_EQ(line->CopyPoints(1, out), 1);
  EXPECT_EQ(line->CopyPoints(2, out), 1);
  ASSERT_EQ(out.count, 3);
  EXPECT_NEAR(out[2].x, (out[0].x + out[1].x) / 2, 1e-5f);
}

// The Bezier line's points are given, not clicked: a press and release finish it (1141), two
// given points draw and measure like a line, more draw nothing, and presses never move it.
TEST(LabelBezierLine, GivenPointsDrawLikeALineAndPressesNeverMoveThem) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* line = static_cast<LabelBezierLine*>(canvas.manager.CreateLabel(kLabelTypeBezierLine, 0));
  ASSERT_EQ(line->GetType(), kLabelTypeBezierLine);
  canvas.Press(view, {100, 100});
  EXPECT_EQ(line->PointList().count, 0);
  canvas.Release(view, {100, 100});
  EXPECT_EQ(line->GetState(), 2);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 1);
  const Point3 given[3] = {VoxelCentre(4, 5, 0), VoxelCentre(40, 25, 0), VoxelCentre(60, 5, 0)};
  struct Case {
    int count;
    int drawn;
  };
  const Case cases[] = {{3, 0}, {2, 1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(line->SetPoints(c.count, given));
    Gdi gdi;
    EXPECT_EQ(line->DrawGdi(view, *gdi.dc), c.drawn) << c.count;
  }
  EXPECT_NEAR(line->GetLength(), Dist(given[0], given[1]), 1e-3f);
  char expected[32];
  std::snprintf(expected, sizeof(expected), "L: %0.1f mm", Dist(given[0], given[1]));
  EXPECT_EQ(line->Text2().content, expected);
  // Its body under the pointer: never picked for editing, and a drag over it moves nothing.
  platform::Point a, b;
  ASSERT_TRUE(line->ScreenEnds(a, b));
  const platform::Point middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
  int index = -1;
  EXPECT_FALSE(line->PickForEdit(view, middle, index));
  canvas.Move(view, middle, 0);
  canvas.Press(view, middle);
  canvas.Move(view, {middle.x + 12, middle.y + 7});
  canvas.Release(view, {middle.x + 12, middle.y + 7});
  EXPECT_EQ(line->PointList()[0], given[0]);
  EXPECT_EQ(line->PointList()[1], given[1]);
}

TEST(LabelLineLengthGap, TicksAndThreeDecimalText) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* gap =
      static_cast<LabelLineLengthGap*>(canvas.manager.CreateLabel(kLabelTypeLineLengthGap, 0));
  const Point3 a = VoxelCentre(10, 10, 0), b = VoxelCentre(50, 10, 0);
  canvas.Drag(view, view->At(a), view->At(b));
  canvas.primitives.calls.clear();
  gap->DrawGl(view);
  char expected[32];
  std::snprintf(expected, sizeof(expected), "%0.3f mm", Dist(a, b));
  EXPECT_EQ(gap->LastText(), expected);
  // Six ticks of 10 pixels: at a up, left (away from b), down; at b the same turned.
  std::vector<RecordingPrimitives::Call> ticks;
  for (const auto& c : canvas.primitives.calls)
    if (c.kind == "lines") ticks.push_back(c);
  ASSERT_EQ(ticks.size(), 6u);
  const float w = 400, h = 300;
  for (const auto& t : ticks) {
    const float dx = (t.vertices[0].x - t.vertices[1].x) * w / 2;
    const float dy = (t.vertices[0].y - t.vertices[1].y) * h / 2;
    EXPECT_NEAR(std::hypot(dx, dy), 10.0f, 1e-2f);
  }
  // The second tick at a points away from b (b lies to the right).
  EXPECT_LT(ticks[1].vertices[0].x, ticks[1].vertices[1].x);
  EXPECT_GT(ticks[4].vertices[0].x, ticks[4].vertices[1].x);
}

// Trilinear sample of the generated volume value(x, y, z) = 10 i + 3 j at millimetre points.
float VolumeValue(const Point3& p) {
  return 10.0f * (p.x / kSpacing[0]) + 3.0f * (p.y / kSpacing[1]);
}

TEST(LabelLineValue, ProfileMatchesTrilinearSamplesOnlyFromItsOwnView) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  canvas.AddView(1);
  canvas.host.valueOffset = 1024;
  // The map the slice view read back: each pixel's volume value, + offset, / 65536.
  const int w = canvas.host.width, h = canvas.host.height;
  canvas.host.valueMap.resize(std::size_t(w) * h);
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      Point3 p;
      view->PickVolumePoint(p, {px, py});
      canvas.host.valueMap[std::size_t(h - py - 1) * w + px] =
          (VolumeValue(p) + 1024.0f) / 65536.0f;
    }
  canvas.host.valueMapWidth = w;
  canvas.host.valueMapHeight = h;
  canvas.host.valueMapFilledBy = 1;  // another view's numbers
  auto* value = static_cast<LabelLineValue*>(canvas.manager.CreateLabel(kLabelTypeLineValue, 0));
  const Point3 a = VoxelCentre(60, 30, 0), b = VoxelCentre(20, 10, 0);  // right to left
  canvas.Drag(view, view->At(a), view->At(b));
  canvas.host.messages.clear();
  value->DrawGl(view);
  EXPECT_EQ(value->Profile().count, 0);
  EXPECT_EQ(canvas.host.Count(WM_VALUE_PROFILE_READY), 0);
  EXPECT_GT(view->positionMapRequests, 0);

  canvas.host.valueMapFilledBy = 0;
  int inHandler = -1;
  canvas.host.onMessage = [&](const SentMessage& m) {
    if (m.msg != WM_VALUE_PROFILE_READY) return;
    std::vector<float> copy(std::size_t(m.l));
    inHandler = value->GetValueProfile(copy.data(), int(m.l));
  };
  value->DrawGl(view);
  float ax, ay, bx, by;
  view->PixelOf(a, ax, ay);
  view->PixelOf(b, bx, by);
  const int n = int(std::hypot(ax - bx, ay - by));
  ASSERT_EQ(value->Profile().count, n);
  EXPECT_EQ(inHandler, n);
  ASSERT_EQ(canvas.host.Count(WM_VALUE_PROFILE_READY), 1);
  EXPECT_EQ(canvas.host.messages.back().l, n);
  // From the left end (b) towards a, one sample per pixel step.
  for (int i = 0; i < n; ++i) {
    const float t = float(i) / float(n);
    const int px = int(bx + (ax - bx) * t), py = int(by + (ay - by) * t);
    Point3 p;
    view->PickVolumePoint(p, {px, py});
    EXPECT_NEAR(value->Profile()[i], VolumeValue(p), 0.05f) << i;
  }
  std::vector<float> wrong(std::size_t(n) + 1, -7.0f);
  EXPECT_EQ(value->GetValueProfile(wrong.data(), n + 1), 0);
  EXPECT_EQ(wrong[0], -7.0f);
  // A map of another canvas size is not read either.
  canvas.host.valueMapWidth = w - 1;
  value->DrawGl(view);
  EXPECT_EQ(value->Profile().count, 0);
}

TEST(LabelLineLengthInCpr, EndsInPixelsAndWholeDragFromThePress) {
  MeasureCanvas canvas;
  SliceView* cpr = canvas.AddView(4);
  auto* line =
      static_cast<LabelLineLengthInCpr*>(canvas.manager.CreateLabel(kLabelTypeLineLengthInCpr, 0));
  canvas.Press(cpr, {100, 100});
  canvas.Move(cpr, {120, 100});
  canvas.Release(cpr, {140, 100});
  ASSERT_EQ(line->GetState(), 2);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 1);
  line->DrawGl(cpr);
  EXPECT_EQ(line->LastText(), "10.000 mm");
  canvas.host.messages.clear();
  canvas.Press(cpr, {120, 100});
  EXPECT_EQ(canvas.host.Count(WM_LABEL_HOVER), 1);
  canvas.Move(cpr, {125, 110});
  canvas.Move(cpr, {130, 120});
  EXPECT_EQ(line->EndA().x, 110);
  EXPECT_EQ(line->EndA().y, 120);
  EXPECT_EQ(line->EndB().x, 150);
  cpr->volumePick = false;
  line->DrawGl(cpr);
  EXPECT_EQ(line->LastText(), "越界");
}

}  // namespace
}  // namespace vx::tridex::test
