// The slice view without a GPU: slab sample counts, the window mapping, paging, picks, the
// cross-hair's hit rules and hover, window/level drags and steps, the slider, the scale bar, the
// overlay texts apart from each other and the marks and readable on white, the navigator polygon,
// the snap to the patient axes, resets and the context menu.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mpr_fixture.h"
#include "platform/draw/drawdc.h"
#include "platform/text.h"
#include "tests/workstation/views/overlay_fixture.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/labels/label_point.h"
#include "workstation/messages.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/render/view_styles.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

constexpr float kPi = 3.14159265f;

float Length(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// ---- slab ----

TEST(MprSlab, SampleCountsFollowThicknessAndSpacing) {
  struct Case {
    float sx, sy, sz;
    int depth;  // slices
    float thickness;
    int samples;  // on each side
  };
  const Case cases[] = {
      {0.5f, 0.5f, 1.0f, 64, 0.0f, 0},     // a single plane
      {0.5f, 0.5f, 1.0f, 64, 0.99f, 0},    // below twice the smallest spacing
      {0.5f, 0.5f, 1.0f, 64, 10.0f, 10},   // 21 samples
      {0.5f, 0.7f, 1.2f, 64, 10.0f, 10},   // 10 mm on spacing 0.5 gives 21
      {0.5f, 0.7f, 1.2f, 64, 20.0f, 20},   // 41
      {0.1f, 0.1f, 0.1f, 64, 500.0f, 32},  // capped: 6.4 mm deep, 65 samples at most
      {0.5f, 0.7f, 1.2f, 10, 100.0f, 12},  // 12 mm deep along z: 25 samples at most
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "thickness " << c.thickness << " spacing " << c.sx);
    MprFixture f;
    f.Volume(32, 32, c.depth, c.sx, c.sy, c.sz);
    WindowMpr* view = f.Add(1, 0, 0, 1, 1);
    view->SetSlabThickness(c.thickness);
    view->UpdateSlab();
    EXPECT_EQ(view->SlabSampleCount(), c.samples);
    if (c.samples > 0) {
      // The step is one smallest spacing along the view axis, in texture units.
      float step[3];
      view->SlabStep(step);
      EXPECT_NEAR(step[0], 0.0f, 1e-6f);
      EXPECT_NEAR(step[1], 0.0f, 1e-6f);
      EXPECT_NEAR(std::fabs(step[2]), c.sx / (float(c.depth) * c.sz), 1e-6f);
    }
  }
}

TEST(MprSlab, ProjectionTypesAboveTwoAreStoredAsAverage) {
  MprFixture f;
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  for (int type : {0, 1, 2, 3, 7, -1}) {
    view->SetProjectionType(type);
    EXPECT_EQ(view->ProjectionType(), (type >= 0 && type <= 2) ? type : 0) << type;
  }
}

TEST(MprSlab, NoVolumeLeavesTheSlabAndPagingAlone) {
  MprFixture f;
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  view->SetSlabThickness(10.0f);
  view->UpdateSlab();
  EXPECT_EQ(view->SlabSampleCount(), 0);
  f.host.crossPoint = {1, 2, 3};
  view->StepCrossPointBy(false, false);
  EXPECT_EQ(f.host.crossPoint, (Point3{1, 2, 3}));
  float m[16];
  EXPECT_FALSE(view->GetSlicePlaneMatrix(m));
}

// ---- window mapping ----

TEST(MprWindow, WidthsBelowOneCountAsOne) {
  struct Case {
    int width;
    int effective;
  };
  const Case cases[] = {{400, 400}, {1, 1}, {0, 1}, {-50, 1}};
  for (const Case& c : cases) {
    MprFixture f;
    VolumeData& volume = f.Volume(16, 16, 16, 1, 1, 1);
    volume.textureOffset = 1024;
    WindowMpr* view = f.Add(1, 0, 0, 1, 1);
    const std::int32_t words[4] = {c.width, 40, 0, 0};
    view->SetWindowLevelInfo(words);
    SliceUniformBlock block;
    ASSERT_TRUE(view->FillSliceUniforms(block, 1));
    ASSERT_TRUE(std::isfinite(block.fa) && std::isfinite(block.fb)) << c.width;
    // A stored sample t maps to (t - 1024 - (L - W/2)) / W.
    const float w = float(c.effective);
    EXPECT_NEAR(block.fa, 65535.0f / w, 65535.0f / w * 1e-4f) << c.width;
    const float t = (1024.0f + 40.0f) / 65535.0f;  // the level itself
    EXPECT_NEAR(t * block.fa + block.fb, 0.5f, 1e-3f) << c.width;
  }
}

TEST(MprWindow, RightDragSetsEveryViewWithOneNoticePerEvent) {
  MprFixture f;
  f.Volume(16, 16, 16, 1, 1, 1);
  std::vector<WindowMpr*> views = f.Layout2x2();
  const platform::Point start{100, 100};
  f.manager.OnRButtonDown(2, start);
  f.host.messages.clear();
  for (int i = 1; i <= 5; ++i) {
    f.manager.OnMouseMove(2, {100 + 3 * i, 100 + 2 * i});
    EXPECT_EQ(f.host.MessagesOf(WM_WINDOW_LEVEL_CHANGED).size(), std::size_t(i));
  }
  const std::int32_t width = views[0]->GetRenderParameters()->words[1];
  const std::int32_t level = views[0]->GetRenderParameters()->words[2];
  EXPECT_NE(width, 256);
  for (WindowMpr* v : views) {
    EXPECT_EQ(v->GetRenderParameters()->words[1], width);
    EXPECT_EQ(v->GetRenderParameters()->words[2], level);
  }
  const Message last = f.host.MessagesOf(WM_WINDOW_LEVEL_CHANGED).back();
  EXPECT_EQ(last.w, width);
  EXPECT_EQ(last.l, level);
  // Dragged to the left past a width of 0 the width stops at 1.
  const std::int32_t narrow[4] = {2, 40, 0, 0};
  views[0]->SetWindowLevelInfo(narrow);
  for (int x = 110; x > 60; x -= 10) f.manager.OnMouseMove(2, {x, 110});
  EXPECT_EQ(views[0]->GetRenderParameters()->words[1], 1);
  EXPECT_EQ(views[3]->GetRenderParameters()->words[1], 1);
  f.manager.OnRButtonUp(0, {60, 110});
}

TEST(MprWindow, KeyStepsScaleByMagnitudeOnlyWithTheWindowTool) {
  struct Case {
    int tool, kind, amount;
    int dWidth, dLevel;
    bool message;
  };
  const Case cases[] = {
      {1, 1, 100, 1, 0, true},  {1, 1, 250, 2, 0, true},  {1, 1, 300, 4, 0, true},
      {1, 2, 300, -4, 0, true}, {1, 3, 10, 0, 1, true},   {1, 3, 50, 0, 2, true},
      {1, 3, 150, 0, 10, true}, {1, 3, 250, 0, 20, true}, {1, 4, 400, 0, -50, true},
      {1, 3, -50, 0, -2, true}, {1, 5, 100, 0, 0, false}, {0, 1, 100, 0, 0, false},
  };
  for (const Case& c : cases) {
    MprFixture f;
    WindowMpr* view = f.Add(1, 0, 0, 1, 1);
    view->SetTool(c.tool);
    const std::int32_t words[4] = {400, 40, 0, 0};
    view->SetWindowLevelInfo(words);
    EXPECT_EQ(view->StepWindowLevelBy(c.kind, c.amount), 0);
    EXPECT_EQ(view->GetRenderParameters()->words[1], 400 + c.dWidth) << c.kind << " " << c.amount;
    EXPECT_EQ(view->GetRenderParameters()->words[2], 40 + c.dLevel) << c.kind << " " << c.amount;
    EXPECT_EQ(f.host.MessagesOf(WM_WINDOW_LEVEL_CHANGED).size(), c.message ? 1u : 0u);
  }
}

// ---- paging and picks ----

TEST(MprPaging, StepMovesOneVoxelSpacingAlongTheViewAxis) {
  struct Case {
    int kind;
    int axis;
    float spacing;
  };
  const Case cases[] = {{1, 2, 1.2f}, {2, 1, 0.7f}, {3, 0, 0.5f}};
  for (const Case& c : cases) {
    for (bool unit : {false, true}) {
      MprFixture f;
      f.Volume(20, 20, 20, 0.5f, 0.7f, 1.2f);
      WindowMpr* view = f.Add(c.kind, 0, 0, 1, 1);
      const Point3 start = f.host.crossPoint;
      view->StepCrossPointBy(false, unit);
      const Point3 forward = f.host.crossPoint;
      const float d[3] = {forward.x - start.x, forward.y - start.y, forward.z - start.z};
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(std::fabs(d[a]), a == c.axis ? (unit ? 1.0f : c.spacing) : 0.0f, 1e-4f)
            << "kind " << c.kind << " axis " << a;
      view->StepCrossPointBy(true, unit);
      EXPECT_NEAR(Length(f.host.crossPoint, start), 0.0f, 1e-4f);
    }
  }
}

TEST(MprPaging, CommandStepValues) {
  struct Case {
    int value;
    float along;  // multiples of the forward voxel step (z spacing 1.2) or of 1 mm
  };
  const Case cases[] = {{1, -1.2f}, {2, 1.2f}, {3, -1.2f}, {4, 1.0f}, {5, -1.0f}, {0, 0}, {6, 0}};
  for (const Case& c : cases) {
    MprFixture f;
    f.Volume(20, 20, 20, 0.5f, 0.7f, 1.2f);
    WindowMpr* view = f.Add(1, 0, 0, 1, 1);
    const Point3 start = f.host.crossPoint;
    view->StepCrossPointBy(false, true);
    const float forward = f.host.crossPoint.z - start.z;  // the forward sign
    f.host.crossPoint = start;
    view->StepCrossPoint(c.value);
    EXPECT_NEAR(f.host.crossPoint.z - start.z, c.along * forward, 1e-4f) << c.value;
  }
}

TEST(MprPaging, WheelPagesAndShiftTakesUnitSteps) {
  MprFixture f;
  f.Volume(20, 20, 20, 0.5f, 0.7f, 1.2f);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  const Point3 start = f.host.crossPoint;
  EXPECT_EQ(view->OnMouseWheel(0, 120, {200, 200}), 1);
  EXPECT_NEAR(std::fabs(f.host.crossPoint.z - start.z), 1.2f, 1e-4f);
  EXPECT_EQ(view->OnMouseWheel(4, -120, {200, 200}), 1);
  EXPECT_NEAR(std::fabs(f.host.crossPoint.z - start.z), 0.2f, 1e-4f);
  // Outside the view nothing happens.
  EXPECT_EQ(view->OnMouseWheel(0, 120, {500, 200}), 0);
}

// Records the depth the labels are given.
class DepthLabel : public LabelPoint {
 public:
  explicit DepthLabel(LabelManager* m, std::vector<float>* depths)
      : LabelPoint(m), depths_(depths) {}
  void SetPointsDepth(float z) override { depths_->push_back(z); }

 private:
  std::vector<float>* depths_;
};

TEST(MprPaging, DepthFollowSetsTheDepthOfEveryLabelPoint) {
  MprFixture f;
  f.Volume(20, 20, 20, 1, 1, 2);
  LabelManager labels;
  f.host.labels = &labels;
  std::vector<float> depths;
  labels.AddFinished(new DepthLabel(&labels, &depths));
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  view->StepCrossPointBy(false, false);
  EXPECT_TRUE(depths.empty());
  MprDepthFollow = true;
  view->StepCrossPointBy(false, false);
  MprDepthFollow = false;
  ASSERT_EQ(depths.size(), 1u);
  EXPECT_FLOAT_EQ(depths[0], f.host.crossPoint.z);
  f.host.labels = nullptr;
}

TEST(MprPick, PickedPointsLieOnThePlaneUnderThePixel) {
  for (int kind : {1, 2, 3}) {
    MprFixture f(300, 200);
    f.Volume(30, 40, 50, 0.5f, 0.7f, 1.2f);
    WindowMpr* view = f.Add(kind, 0.0f, 0.0f, 1.0f, 1.0f);
    view->SetSliceOffset(512.0f * 2.0f);  // 2 mm in front of the CrossPoint
    for (platform::Point pixel : {platform::Point{40, 60}, platform::Point{250, 10}}) {
      Point3 p;
      ASSERT_TRUE(view->PickVolumePoint(p, pixel));
      float ndc[3], q[3] = {p.x, p.y, p.z}, expected[3];
      TransformPoint3(ndc, q, view->GetModelMatrix());
      view->PixelToNormalized(expected, pixel);
      EXPECT_NEAR(ndc[0], expected[0], 1e-4f);
      EXPECT_NEAR(ndc[1], expected[1], 1e-4f);
      EXPECT_NEAR(ndc[2], view->GetSliceDepth(), 1e-4f);
      // On the plane through CrossPoint + 2 mm along the forward axis.
      float n[3];
      view->GetSlicePlane(n);
      const Point3 c = f.host.crossPoint;
      const float distance = (p.x - c.x) * n[0] + (p.y - c.y) * n[1] + (p.z - c.z) * n[2];
      EXPECT_NEAR(distance, 2.0f, 1e-3f) << "kind " << kind;
    }
  }
}

TEST(MprPick, PendingSlicesWrapIntoTheVolume) {
  MprFixture f;
  f.Volume(10, 10, 10, 1, 1, 1);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  EXPECT_EQ(view->ApplyPendingSlice(), 0);
  view->SetPendingSlice(1);
  f.host.crossPoint = {5.0f, 5.0f, 5.0f};
  view->StepCrossPointBy(false, false);
  const float forward = f.host.crossPoint.z - 5.0f;  // +1.0 or -1.0: the view axis' sign
  for (int direction : {0, 1}) {
    const float step = direction ? -forward : forward;
    view->SetPendingDirection(direction);
    f.host.crossPoint = {5.0f, 5.0f, step > 0 ? 9.7f : 0.3f};
    EXPECT_EQ(view->ApplyPendingSlice(), 1);
    // One unit step leaves the 10 mm deep volume and comes back in at the other side.
    EXPECT_NEAR(f.host.crossPoint.z, step > 0 ? 0.7f : 9.3f, 1e-4f) << direction;
    EXPECT_TRUE(view->HasPendingSlice());  // the flag is not cleared here
  }
}

TEST(MprPick, PlaneMatricesAndTheCurrentSlice) {
  MprFixture f(300, 200);
  f.Volume(30, 40, 50, 0.5f, 0.7f, 1.2f);
  WindowMpr* view = f.Add(2, 0.25f, 0.0f, 0.5f, 1.0f);
  f.host.crossPoint = {6, 7, 8};
  // The slice-plane matrix takes the CrossPoint to the origin.
  float m[16], origin[3];
  ASSERT_TRUE(view->GetSlicePlaneMatrix(m));
  const float c[3] = {6, 7, 8};
  TransformPoint3(origin, c, m);
  for (float v : origin) EXPECT_NEAR(v, 0.0f, 1e-3f);
  // On the coronal slice: the same y within half a unit.
  EXPECT_EQ(view->IsOnCurrentSlice({1, 7.4f, 30}), 1);
  EXPECT_EQ(view->IsOnCurrentSlice({1, 7.6f, 30}), 0);
  // The label command matrix: a pixel of the view (from its own corner, y up) to the point
  // that PickVolumePoint finds there.
  float text[16], p[3];
  ASSERT_EQ(view->GetTextCommandMatrix(text), 1);
  const float local[3] = {40.0f, 150.0f, 0.0f};
  TransformPoint3(p, local, text);
  Point3 picked;
  view->PickVolumePoint(picked, {75 + 40, 200 - 150 - 1});
  EXPECT_NEAR(p[0], picked.x, 0.05f);
  EXPECT_NEAR(p[1], picked.y, 0.05f);
  EXPECT_NEAR(p[2], picked.z, 0.05f);
}

TEST(MprPick, SeedPickGrowsFromTheTexturePointAndRestoresTheTool) {
  MprFixture f;
  f.Volume(20, 20, 20, 1, 1, 1);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  view->SetTool(2);
  view->SetTool(18);
  view->OnLButtonDown(1, {200, 200});
  view->OnLButtonUp(0, {200, 200});
  ASSERT_EQ(f.host.seeds.size(), 1u);
  Point3 picked;
  view->PickVolumePoint(picked, {200, 200});
  EXPECT_NEAR(f.host.seeds[0].texture.x, picked.x / 20.0f, 1e-5f);
  EXPECT_NEAR(f.host.seeds[0].texture.z, picked.z / 20.0f, 1e-5f);
  EXPECT_EQ(view->GetTool(), 2);
}

// ---- cross-hair ----

struct CrossHairFixture : MprFixture {
  CrossHairFixture() : MprFixture(400, 400) {
    Volume(40, 40, 40, 1, 1, 1);
    view = Add(1, 0, 0, 1, 1);
    view->DrawCrossHair();  // no primitives: computes the centre and the lines only
    centre = view->CrossPixel();
  }
  WindowMpr* view;
  platform::Point centre;
};

TEST(MprCrossHair, SegmentsHitWithinTwoPixels) {
  CrossHairFixture f;
  ASSERT_EQ(f.view->LinePointCount(), 8);
  struct Case {
    int dx, dy;
    int segment;
  };
  // Line A is horizontal (segments 0 left, 1 right), line B vertical (2 below, 3 above on the
  // canvas NDC, which is y up: segment 2 lies under the centre on the screen).
  const Case cases[] = {{-40, 2, 0}, {-40, 3, -1}, {40, -2, 1},  {40, 3, -1},
                        {2, 50, 2},  {-2, -50, 3}, {3, -50, -1}, {-30, -30, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(f.view->HitTestSliceLines({f.centre.x + c.dx, f.centre.y + c.dy}), c.segment)
        << c.dx << "," << c.dy;
  f.view->SetTool(4);
  EXPECT_EQ(f.view->HitTestSliceLines({f.centre.x - 40, f.centre.y}), -1);
}

TEST(MprCrossHair, TheCentreHoversWithinSixPixels) {
  CrossHairFixture f;
  f.view->SetTool(4);  // slice lines off; the centre still counts
  f.view->OnHover(0, {f.centre.x + 6, f.centre.y - 6});
  EXPECT_EQ(f.view->HoverOperation(), 7);
  f.view->OnHover(0, {f.centre.x + 7, f.centre.y + 7});
  EXPECT_NE(f.view->HoverOperation(), 7);
}

TEST(MprCrossHair, StylesWithoutSliceLines) {
  struct Case {
    int kind, mode;
  };
  for (const Case& c : {Case{1, 0}, Case{1, 2}, Case{4, 1}}) {
    MprFixture f;
    f.Volume(20, 20, 20, 1, 1, 1);
    WindowMpr* view = f.Add(c.kind, 0, 0, 1, 1);
    view->SetSliceLinesMovable(c.mode);
    view->DrawCrossHair();
    EXPECT_EQ(view->LinePointCount(), 0);
    EXPECT_EQ(view->HitTestSliceLines(view->CrossPixel()), -1);
  }
}

TEST(MprCrossHair, HoverRedrawsOnlyWhenTheSegmentChanges) {
  CrossHairFixture f;
  const platform::Point on{f.centre.x - 60, f.centre.y};
  EXPECT_EQ(f.view->OnHover(0, on), 1);  // entering
  EXPECT_EQ(f.view->HoverOperation(), 8);
  EXPECT_EQ(f.view->OnHover(0, {on.x - 5, on.y}), 0);   // the same segment
  EXPECT_EQ(f.view->OnHover(0, {on.x, on.y - 30}), 1);  // leaving
  EXPECT_EQ(f.view->HoverLine(), -1);
}

TEST(MprCrossHair, InnerHalfMovesOuterHalfTurns) {
  CrossHairFixture f;
  // Segment 1 runs right from the centre to the view's edge; only x decides (no y extent).
  const Point3* p = f.view->LinePoints();
  platform::Point inner, outer;
  const float a[3] = {p[2].x, p[2].y, 0}, b[3] = {p[3].x, p[3].y, 0};
  f.view->NormalizedToPixel(inner, a);
  f.view->NormalizedToPixel(outer, b);
  const int mid = (inner.x + outer.x) / 2;
  EXPECT_EQ(f.view->IsRotatePart(1, {mid - 5, f.centre.y}), 0);
  EXPECT_EQ(f.view->IsRotatePart(1, {mid + 5, f.centre.y}), 1);
  EXPECT_EQ(f.view->IsRotatePart(-1, {mid - 5, f.centre.y}), 1);
}

TEST(MprCrossHair, SweptAngleAroundTheCentre) {
  CrossHairFixture f;
  const platform::Point c = f.centre;
  struct Case {
    platform::Point from, to;
    float angle;
  };
  const Case cases[] = {
      {{c.x + 50, c.y}, {c.x + 90, c.y}, 0.0f},        // the same direction
      {{c.x + 50, c.y}, {c.x, c.y - 50}, kPi / 2.0f},  // right to up (y down on screen)
      {{c.x, c.y - 50}, {c.x + 50, c.y}, 1.5f * kPi},
  };
  for (const Case& k : cases) EXPECT_NEAR(f.view->SweptAngle(k.from, k.to), k.angle, 0.03f);
}

TEST(MprCrossHair, LineRotationTurnsTheOtherPlanesAndTheLines) {
  MprFixture f;
  f.Volume(20, 20, 20, 1, 1, 1);
  std::vector<WindowMpr*> v = f.Layout2x2();
  WindowMpr* second = f.Add(1, 0, 0, 0.1f, 0.1f);  // another transverse view
  float coronalBefore[3], sagittalBefore[3];
  std::memcpy(coronalBefore, v[1]->GetViewFrame()->forward, sizeof coronalBefore);
  std::memcpy(sagittalBefore, v[2]->GetViewFrame()->forward, sizeof sagittalBefore);
  const float transverse[3] = {v[0]->GetViewFrame()->forward[0], v[0]->GetViewFrame()->forward[1],
                               v[0]->GetViewFrame()->forward[2]};
  const float angle = 0.3f;
  v[0]->RotateSliceAboutX(angle);
  // The coronal and sagittal normals turn by the angle about the transverse normal.
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  EXPECT_NEAR(dot(coronalBefore, v[1]->GetViewFrame()->forward), std::cos(angle), 1e-4f);
  EXPECT_NEAR(dot(sagittalBefore, v[2]->GetViewFrame()->forward), std::cos(angle), 1e-4f);
  EXPECT_NEAR(dot(transverse, v[1]->GetViewFrame()->forward), 0.0f, 1e-4f);
  EXPECT_NEAR(dot(transverse, v[0]->GetViewFrame()->forward), 1.0f, 1e-6f);
  // Both transverse views turned their lines; line A keeps its length in pixels.
  for (WindowMpr* t : {v[0], second}) {
    const float* m = t->LineMatrix();
    const float ax = m[0] * 400.0f, ay = m[1] * 400.0f;
    EXPECT_NEAR(std::fabs(std::atan2(ay, ax)), angle, 1e-3f);
  }
  EXPECT_FLOAT_EQ(v[1]->LineMatrix()[0], 1.0f);
}

// ---- overlays ----

TEST(MprOverlays, NavigatorPolygonOfThePlane) {
  MprFixture f;
  f.Volume(20, 30, 40, 1, 1, 1);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  std::vector<Point3> polygon = view->NavigatorPolygon();
  ASSERT_EQ(polygon.size(), 4u);  // the transverse section of the box
  for (const Point3& p : polygon) EXPECT_NEAR(p.z, f.host.crossPoint.z, 1e-4f);
  // A plane beyond the box: no polygon.
  view->SetSliceOffset(512.0f * 100.0f);
  EXPECT_TRUE(view->NavigatorPolygon().empty());
  // A plane through a corner cut off obliquely: a triangle, each corner once.
  view->SetSliceOffset(0.0f);
  const float axis[3] = {1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f)};
  ViewFrame& frame = view->Frame();
  std::memcpy(frame.forward, axis, sizeof axis);
  const float up[3] = {-1.0f / std::sqrt(2.0f), 1.0f / std::sqrt(2.0f), 0.0f};
  std::memcpy(frame.up, up, sizeof up);
  f.host.crossPoint = {2, 2, 2};
  polygon = view->NavigatorPolygon();
  EXPECT_EQ(polygon.size(), 3u);
}

TEST(MprOverlays, ScaleBarLengthForTheViewHeight) {
  struct Case {
    int height;  // view pixels at 1 mm per pixel
    int mm;
  };
  for (const Case& c : {Case{100, 30}, Case{300, 100}, Case{60, 15}}) {
    MprFixture f(200, c.height);
    f.Volume(20, 20, 20, 1, 1, 1);
    WindowMpr* view = f.Add(1, 0, 0, 1, 1);
    // One millimetre per pixel: the projection spans the canvas in millimetres.
    BuildOrthoProjection(f.host.hostMatrix, -100, 100, -c.height / 2.0f, c.height / 2.0f, -100,
                         100);
    SetIdentity4x4(view->CanvasMatrix());
    view->ComputeMatrix(nullptr);
    ASSERT_NEAR(view->GetPixelSpacing(), 1.0f, 1e-4f);
    QImage image(200, c.height, QImage::Format_RGB32);
    image.fill(0);
    {
      platform::DrawDC dc(image);
      view->DrawScaleBar(dc);
    }
    // The bar's column: 5 pixels left of the right edge.
    int run = 0;
    for (int y = 0; y < c.height; ++y)
      if (qRed(image.pixel(200 - 5, y)) == 255) ++run;
    EXPECT_NEAR(run, c.mm, 1) << c.height;
  }
}

// Pixels of a and b closer than `gap` to each other.
int Touching(const std::vector<bool>& a, const std::vector<bool>& b, int w, int h, int gap) {
  int count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!a[std::size_t(y) * w + x]) continue;
      bool near = false;
      for (int dy = -gap; dy <= gap && !near; ++dy)
        for (int dx = -gap; dx <= gap && !near; ++dx) {
          const int px = x + dx, py = y + dy;
          near = px >= 0 && py >= 0 && px < w && py < h && b[std::size_t(py) * w + px];
        }
      count += near;
    }
  return count;
}

// The texts of each view of the 2 x 2 layout keep apart from each other and from the marks, at
// 800 x 800, at 1280 x 800 and in the narrow views of a four-column dialog on the small screen
// (480 x 692 holds four views of 240 x 346): caption, corner texts, orientation letters and
// window/level text against each other, the scale bar and the two slice lines through the cross
// point in the middle of the view (which may cross the corner texts: the user moves them).
TEST(MprOverlays, TextsAndMarksOfALayoutKeepApart) {
  for (const auto& size : {std::pair{800, 800}, std::pair{1280, 800}, std::pair{480, 692}}) {
    const int W = size.first, H = size.second;
    SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
    MprFixture f(W, H);
    f.Volume(128, 128, 100, 1.6f, 1.6f, 1.6f);
    const std::vector<WindowMpr*> views = f.Layout2x2();
    for (WindowMpr* view : views) {
      SCOPED_TRACE(view->GetOrientation());
      // A five-digit window is wider than half of a 240-pixel view: the vertical slice line
      // would cross it wherever it went. The narrow views show a CT window.
      const bool narrow = W < 800;
      const std::int32_t words[4] = {narrow ? 400 : 16000, narrow ? 40 : 4000, 0, 0};
      view->SetWindowLevelInfo(words);
      AddSeriesCornerTexts(*view);
      view->ComputeMatrix(nullptr);
      int x0, y0, w, h;
      view->GetPixelOrigin(x0, y0);
      view->GetPixelSize(w, h);
      // The slice lines of the Part's default line matrix: horizontal and vertical through the
      // CrossPoint, which sits in the middle of the view.
      const platform::Point cross = MprFixture::PixelOf(*view, f.host.crossPoint);
      ASSERT_NEAR(cross.x, x0 + w / 2, 1);
      ASSERT_NEAR(cross.y, H - y0 - h / 2, 1);
      std::vector<bool> lines(std::size_t(W) * H, false);
      for (int x = x0; x < x0 + w; ++x) lines[std::size_t(cross.y) * W + x] = true;
      for (int y = H - y0 - h; y < H - y0; ++y) lines[std::size_t(y) * W + cross.x] = true;
      struct Part {
        const char* name;
        std::vector<bool> lit;
        bool text = true;
        bool crossesLines = false;
      };
      const std::vector<Part> parts = {
          {"caption", OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawCaption(dc); })},
          {"corner texts",
           OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawCornerTexts(dc); }), true,
           true},
          {"letters",
           OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawOrientationLetters2(dc); })},
          {"window/level",
           OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawWindowLevelGdi(dc); })},
          {"scale bar", OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawScaleBar(dc); }),
           false},
          {"slice lines", lines, false}};
      for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_GT(std::count(parts[i].lit.begin(), parts[i].lit.end(), true), 8) << parts[i].name;
        for (std::size_t j = i + 1; j < parts.size(); ++j)
          if ((parts[i].text || parts[j].text) &&  // the marks themselves may cross
              !(parts[i].crossesLines && j + 1 == parts.size())) {
            // The caption heads the corner texts' lines at the top left: one block of lines
            // spaced as the series texts are, a descender reaching into the next line.
            if (i == 0 && j == 1) continue;
            EXPECT_EQ(Touching(parts[i].lit, parts[j].lit, W, H, 2), 0)
                << parts[i].name << " and " << parts[j].name;
          }
      }
    }
  }
}

// Every overlay text keeps an edge that stands out on a white image: the yellow letters and
// captions get a dark outline.
TEST(MprOverlays, TextsStayReadableOnWhite) {
  MprFixture f(400, 400);
  f.Volume(64, 64, 64, 1, 1, 1);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  view->ComputeMatrix(nullptr);
  QImage image(400, 400, QImage::Format_RGB32);
  image.fill(0xffffffu);
  {
    platform::DrawDC dc(image);
    view->DrawCaption(dc);
    view->DrawOrientationLetters2(dc);
    view->DrawWindowLevelGdi(dc);
  }
  int dark = 0, coloured = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      const QRgb c = image.pixel(x, y);
      dark += qGray(c) < 80;
      coloured += qRed(c) > 200 && qBlue(c) < 80;  // the style's yellow still shows
    }
  EXPECT_GT(dark, 200);
  EXPECT_GT(coloured, 100);
}

// The slice number counts the voxel slices along the view axis: the cross point's slice of
// the volume's slices along that axis (from either end, as the axis points), one more or less
// per page step.
TEST(MprOverlays, SliceNumberCountsTheSlicesAlongTheViewAxis) {
  struct Case {
    int kind;
    int axis;  // the volume axis the view looks along
  };
  const int sizes[3] = {24, 20, 30};
  const float spacing[3] = {0.8f, 1.0f, 2.0f};
  for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{3, 0}}) {
    SCOPED_TRACE(c.kind);
    MprFixture f;
    f.Volume(sizes[0], sizes[1], sizes[2], spacing[0], spacing[1], spacing[2]);
    WindowMpr* view = f.Add(c.kind, 0, 0, 1, 1);
    for (int step = 0; step < 4; ++step) {
      float slice = 0;
      int count = 0;
      ASSERT_TRUE(view->SliceNumber(slice, count));
      EXPECT_EQ(count, sizes[c.axis]);
      const float along[3] = {f.host.crossPoint.x, f.host.crossPoint.y, f.host.crossPoint.z};
      // Counted from the low or the high end of the axis; a point on a boundary belongs to the
      // slice further along the count.
      const float extent = float(sizes[c.axis]) * spacing[c.axis];
      const int fromLow = int(std::floor(along[c.axis] / spacing[c.axis] + 1e-3f)) + 1;
      const int fromHigh = int(std::floor((extent - along[c.axis]) / spacing[c.axis] + 1e-3f)) + 1;
      EXPECT_TRUE(int(slice) == fromLow || int(slice) == fromHigh)
          << slice << " for the cross point's slice " << fromLow << " or " << fromHigh;
      float before = slice;
      view->StepCrossPoint(2);
      ASSERT_TRUE(view->SliceNumber(slice, count));
      EXPECT_EQ(std::fabs(slice - before), 1.0f);
    }
  }
  MprFixture none;
  WindowMpr* empty = none.Add(1, 0, 0, 1, 1);
  float slice = 0;
  int count = 0;
  EXPECT_FALSE(empty->SliceNumber(slice, count));
}

// The slice number stands at the corner point, 20 pixels in from the left and 20 up from the
// bottom, when nothing else is there; beside the series texts and the window/level text of the
// bottom left corner it keeps clear of them, in a wide view and in a small one.
TEST(MprOverlays, SliceNumberStandsAtTheCornerClearOfTheOtherTexts) {
  for (const auto& size : {std::pair{800, 800}, std::pair{480, 692}}) {
    const int W = size.first, H = size.second;
    SCOPED_TRACE(W);
    MprFixture f(W, H);
    f.Volume(128, 128, 100, 1.6f, 1.6f, 1.6f);
    const std::vector<WindowMpr*> views = f.Layout2x2();
    WindowMpr* view = views[2];  // bottom left
    view->ComputeMatrix(nullptr);
    int x0, y0, w, h;
    view->GetPixelOrigin(x0, y0);
    view->GetPixelSize(w, h);
    float slice = 0;
    int count = 0;
    ASSERT_TRUE(view->SliceNumber(slice, count));
    const std::string text = platform::Format("%.0f/%d", double(slice), count);
    // Alone: its ink starts at the corner point.
    WindowLevelTextShown = false;
    const std::vector<bool> alone =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawSliceNumber(dc); });
    WindowLevelTextShown = true;
    int left = W, top = H, bottom = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (alone[std::size_t(y) * W + x]) {
          left = std::min(left, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    const int cornerX = x0 + 20, cornerY = H - y0 - 20;
    EXPECT_NEAR(left, cornerX, 2);
    EXPECT_GE(top, cornerY - 1);
    EXPECT_LE(bottom, H - y0 - 1);
    // What it reads: the text drawn by hand at the corner point in the slice number's style.
    {
      QImage image(W, H, QImage::Format_RGB32);
      image.fill(0);
      {
        platform::DrawDC dc(image);
        dc.SelectFont(platform::Font(SliceNumberTextStyle.face, SliceNumberTextStyle.size));
        dc.SetBkMode(platform::BkMode::Transparent);
        dc.SetTextColor(platform::Rgb(255, 255, 255));
        dc.TextOut(cornerX, cornerY, text);
      }
      int same = 0, ink = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if (qGray(image.pixel(x, y)) > 128) {
            ++ink;
            same += alone[std::size_t(y) * W + x];
          }
      EXPECT_GT(ink, 20);
      EXPECT_EQ(same, ink) << text;
    }
    // With the series texts and the window/level text.
    AddSeriesCornerTexts(*view);
    const std::int32_t words[4] = {400, 40, 0, 0};
    view->SetWindowLevelInfo(words);
    const std::vector<bool> number =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawSliceNumber(dc); });
    EXPECT_GT(std::count(number.begin(), number.end(), true), 20);
    const std::vector<bool> corners =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawCornerTexts(dc); });
    const std::vector<bool> windowLevel =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawWindowLevelGdi(dc); });
    const std::vector<bool> letters =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawOrientationLetters2(dc); });
    const std::vector<bool> scale =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawScaleBar(dc); });
    EXPECT_EQ(Touching(number, corners, W, H, 2), 0);
    EXPECT_EQ(Touching(number, windowLevel, W, H, 2), 0);
    EXPECT_EQ(Touching(number, letters, W, H, 2), 0);
    EXPECT_EQ(Touching(number, scale, W, H, 2), 0);
    // Still inside its view.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (number[std::size_t(y) * W + x]) {
          EXPECT_TRUE(x >= x0 && x < x0 + w && y >= H - y0 - h && y < H - y0) << x << "," << y;
          y = H;
          break;
        }
  }
}

// The views draw their texts with the process-wide text styles: a style changed there changes
// what the view draws (each in a colour of its own, drawn alone on black).
TEST(MprOverlays, TextsTakeTheProcessWideStyles) {
  MprFixture f(400, 400);
  f.Volume(64, 64, 64, 1, 1, 1);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  view->ComputeMatrix(nullptr);
  const bool thresholdShown = ThresholdTextShown;
  ThresholdTextShown = true;
  struct Case {
    const char* name;
    TextStyle* style;
    std::function<void(platform::DrawDC&)> draw;
  };
  const Case cases[] = {
      {"caption", &WindowLevelTextStyle, [&](platform::DrawDC& dc) { view->DrawCaption(dc); }},
      {"window/level", &WindowLevelTextStyle,
       [&](platform::DrawDC& dc) { view->DrawWindowLevelGdi(dc); }},
      {"letters", &OrientationTextStyle,
       [&](platform::DrawDC& dc) { view->DrawOrientationLetters2(dc); }},
      {"threshold", &ThresholdTextStyle,
       [&](platform::DrawDC& dc) { view->DrawThresholdRange(dc); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextStyle saved = *c.style;
    *c.style = TextStyle{"Consolas", 16, 0.0f, 1.0f, 0.0f};
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(0);
    {
      platform::DrawDC dc(image);
      c.draw(dc);
    }
    *c.style = saved;
    int green = 0, other = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 400; ++x) {
        const QRgb p = image.pixel(x, y);
        if (qGreen(p) > 200 && qRed(p) < 40 && qBlue(p) < 40) ++green;
        if (qRed(p) > 100 || qBlue(p) > 100) ++other;
      }
    EXPECT_GT(green, 20);
    EXPECT_EQ(other, 0);  // nothing in the old colour
  }
  ThresholdTextShown = thresholdShown;
  // The window/level text in GL hands the style over as it stands.
  struct Texts : GlPrimitives {
    void SetColor(float, float, float) override {}
    void SetLineWidth(float) override {}
    void SetPointSize(float) override {}
    void DrawPoints(const Point3*, int) override {}
    void DrawLines(const Point3*, int) override {}
    void DrawLineLoop(const Point3*, int) override {}
    void DrawText(float, float, const TextStyle& style, std::string_view) override {
      styles.push_back(style);
    }
    std::vector<TextStyle> styles;
  } gl;
  f.host.gl = &gl;
  const TextStyle saved = WindowLevelGlTextStyle;
  WindowLevelGlTextStyle = TextStyle{"DejaVu Sans", 20, 0.25f, 0.5f, 0.75f};
  view->DrawWindowLevelGl();
  f.host.gl = nullptr;
  ASSERT_EQ(gl.styles.size(), 1u);
  EXPECT_EQ(gl.styles[0].face, "DejaVu Sans");
  EXPECT_EQ(gl.styles[0].size, 20);
  EXPECT_EQ(gl.styles[0].g, 0.5f);
  WindowLevelGlTextStyle = saved;
}

TEST(MprOverlays, SliderAppearsInTheStripAndMovesAlongTheViewAxis) {
  MprFixture f;
  f.Volume(20, 20, 20, 1, 1, 2);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  EXPECT_EQ(view->OnHover(0, {399 - 25, 200}), 0);
  EXPECT_EQ(view->OnHover(0, {399 - 10, 200}), 1);  // into the strip
  EXPECT_EQ(view->SliderHover(), 1);
  QImage image(400, 400, QImage::Format_RGB32);
  image.fill(0);
  {
    platform::DrawDC dc(image);
    view->DrawSliderGdi(dc);
  }
  EXPECT_EQ(image.pixel(400 - 12, 10) & 0xffffff, 0x242424u);
  const Point3 before = f.host.crossPoint;
  view->DragSlider({390, 0});  // the top row: one end of the depth range
  EXPECT_NEAR(f.host.crossPoint.x, before.x, 1e-3f);
  EXPECT_NEAR(f.host.crossPoint.y, before.y, 1e-3f);
  const float end1 = f.host.crossPoint.z;
  view->DragSlider({390, 399});
  const float end2 = f.host.crossPoint.z;
  EXPECT_NEAR(std::fabs(end1 - end2), 40.0f, 0.5f);  // the whole depth of the box
  EXPECT_EQ(view->OnBroadcast(0, 0), 1);
  EXPECT_EQ(view->SliderHover(), 0);
}

// ---- snap to the patient axes ----

// The letter of a patient direction: the largest component's sign (R L A P I S).
char LetterOf(const float* d) {
  int a = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(d[i]) > std::fabs(d[a])) a = i;
  static const char kLetters[3][2] = {{'R', 'L'}, {'A', 'P'}, {'I', 'S'}};
  return kLetters[a][d[a] > 0 ? 1 : 0];
}

// The four side letters computed from the direction cosines and the frame's screen axes.
std::string ExpectedLetters(const ViewFrame& frame, const float* cosines) {
  float right[3];
  frame.ScreenRight(right);
  const float* up = frame.up;
  auto toPatient = [&](const float* v, float sign, float* out) {
    for (int r = 0; r < 3; ++r)
      out[r] = sign * (cosines[r] * v[0] + cosines[3 + r] * v[1] + cosines[6 + r] * v[2]);
  };
  float l[3], rr[3], b[3], t[3];
  toPatient(right, -1, l);
  toPatient(right, 1, rr);
  toPatient(up, -1, b);
  toPatient(up, 1, t);
  return {LetterOf(l), LetterOf(rr), LetterOf(b), LetterOf(t)};
}

TEST(MprSnap, StandardViewsOfTheUsualAcquisitions) {
  struct Case {
    const char* name;
    float row[3], column[3];
    // Views of kind 1, 2, 3 that reach standard letters for the plane they show; the others
    // are combinations the snap table leaves as they are (or turns the wrong way).
    bool snapped[3];
  };
  // Row and column directions of the first image (DICOM patient space, LPS).
  const Case cases[] = {
      {"HFS axial", {1, 0, 0}, {0, 1, 0}, {true, true, true}},
      {"FFS axial", {-1, 0, 0}, {0, 1, 0}, {true, true, false}},  // sagittal upside down
      {"HFP axial", {-1, 0, 0}, {0, -1, 0}, {true, true, true}},
      {"FFP axial", {1, 0, 0}, {0, -1, 0}, {true, true, true}},
      {"HFDR axial", {0, -1, 0}, {1, 0, 0}, {true, true, true}},
      {"HFDL axial", {0, 1, 0}, {-1, 0, 0}, {true, true, true}},
      {"FFDR axial", {0, 1, 0}, {1, 0, 0}, {true, true, true}},
      {"FFDL axial", {0, -1, 0}, {-1, 0, 0}, {false, true, true}},  // seen from below
      {"coronal", {1, 0, 0}, {0, 0, -1}, {true, true, true}},
      {"sagittal", {0, 1, 0}, {0, 0, -1}, {true, true, true}},
  };
  const std::string standard[3] = {"RLPA", "RLIS", "APIS"};
  std::string report;
  for (const Case& c : cases) {
    float cosines[9];
    for (int i = 0; i < 3; ++i) cosines[i] = c.row[i], cosines[3 + i] = c.column[i];
    CrossProduct3(cosines + 6, c.row, c.column);
    for (int kind = 1; kind <= 3; ++kind) {
      MprFixture f;
      f.Volume(20, 20, 20, 1, 1, 1, cosines);
      WindowMpr* view = f.Add(kind, 0, 0, 1, 1);  // Add builds the matrices: the snap runs
      ASSERT_TRUE(view->IsViewSnapped());
      std::string shown;
      float orientation[16];
      SetIdentity4x4(orientation);
      for (int col = 0; col < 3; ++col)
        for (int r = 0; r < 3; ++r) orientation[4 * col + r] = cosines[3 * col + r];
      ViewSideLetters(*view, orientation, shown);
      EXPECT_EQ(shown, ExpectedLetters(*view->GetViewFrame(), cosines)) << c.name << " " << kind;
      // Standard for the patient plane the view shows (its letters tell which).
      const bool isStandard = shown == standard[0] || shown == standard[1] || shown == standard[2];
      if (!isStandard)
        report += std::string(c.name) + " kind " + std::to_string(kind) + ": " + shown + "\n";
      EXPECT_EQ(isStandard, c.snapped[kind - 1])
          << c.name << " kind " << kind << " shows " << shown;
      // The snap runs once: a later turn is not undone.
      view->Frame().RotateAboutForward(0.5f);
      const float up0 = view->GetViewFrame()->up[0];
      view->ComputeMatrix(nullptr);
      EXPECT_FLOAT_EQ(view->GetViewFrame()->up[0], up0);
    }
  }
  if (!report.empty()) std::printf("Orientations left unsnapped:\n%s", report.c_str());
}

// ---- the drag switch ----

TEST(MprDrag, OperationsTheirCursorsAndNotices) {
  CursorSet cursors;
  cursors.Load();
  struct Case {
    int operation;
    int result;
    int cursor;  // -1: not checked
    bool dragStep;
    bool moved;  // CrossPoint or image changed
  };
  const Case cases[] = {
      {1, 1, 6, true, false},    {2, 1, 2, true, true},    {4, 1, 1, true, true},
      {7, 1, 9, true, true},     {10, 1, 12, true, true},  {14, 1, 14, true, true},
      {6, 0, -1, false, false},  {9, 0, -1, false, false}, {12, 0, -1, false, false},
      {13, 0, -1, false, false}, {17, 0, 0, false, false}, {25, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    MprFixture f;
    f.host.cursors = &cursors;
    f.Volume(20, 20, 20, 1, 1, 1);
    WindowMpr* view = f.Add(1, 0, 0, 1, 1);
    view->SetLastPointer({200, 200});
    view->SetOperation(c.operation);
    const Point3 before = f.host.crossPoint;
    float canvas[16];
    std::memcpy(canvas, view->CanvasMatrix(), sizeof canvas);
    const ViewFrame frame = *view->GetViewFrame();
    f.host.messages.clear();
    EXPECT_EQ(view->OnLeftDrag(1, {230, 170}), c.result);
    // A tool without an image in the cursor table shows the arrow (tool 0).
    const bool hasImage = c.cursor >= 0 && (CursorSet::ResourceId(c.cursor, 1) != 0 ||
                                            CursorSet::ResourceId(c.cursor, 0) != 0);
    if (c.cursor >= 0) {
      EXPECT_EQ(cursors.currentTool, hasImage ? c.cursor : 0);
    }
    EXPECT_EQ(f.host.MessagesOf(WM_VIEW_DRAG_STEP).size(), c.dragStep ? 1u : 0u);
    const bool changed = Length(before, f.host.crossPoint) > 1e-5f ||
                         std::memcmp(canvas, view->CanvasMatrix(), sizeof canvas) != 0 ||
                         std::memcmp(&frame, view->GetViewFrame(), sizeof frame) != 0;
    EXPECT_EQ(changed, c.moved);
  }
}

TEST(MprDrag, RightPressWithTheLeftHeldZooms) {
  MprFixture f;
  f.Volume(20, 20, 20, 1, 1, 1);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  view->OnLButtonDown(1, {50, 50});
  view->OnRButtonDown(3, {50, 50});
  EXPECT_EQ(view->GetOperation(), 3);
  view->OnRButtonUp(1, {50, 50});
  view->OnLButtonUp(0, {50, 50});
  EXPECT_EQ(view->GetOperation(), 0);
  view->OnRButtonDown(2, {50, 50});
  EXPECT_EQ(view->GetOperation(), 1);  // window/level
}

TEST(MprDrag, EveryMoveReportsThePointerInsideTheView) {
  MprFixture f;
  f.Volume(20, 20, 20, 1, 1, 1);
  std::vector<WindowMpr*> views = f.Layout2x2();
  f.manager.OnMouseMove(0, {230, 50});  // 30 right of and 50 below the coronal view's corner
  const std::vector<Message> moved = f.host.MessagesOf(WM_VIEW_POINTER_MOVED);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].w, 1);
  EXPECT_EQ(moved[0].l, (50 << 16) | 30);
}

// ---- reset, orientation and menu ----

TEST(MprState, ResetBits) {
  MprFixture f;
  f.Volume(20, 20, 20, 1, 1, 1);
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  f.host.rotationCentre = {3, 4, 5};
  f.host.crossPoint = {0, 0, 0};
  view->RotateSliceLines(0.4f);
  view->SetSlabThickness(8.0f);
  view->Reset(8 | 64);
  EXPECT_EQ(f.host.crossPoint, (Point3{3, 4, 5}));
  EXPECT_FLOAT_EQ(view->LineMatrix()[0], 1.0f);
  EXPECT_FLOAT_EQ(view->SlabThickness(), 0.0f);
  view->Reset(2);
  EXPECT_EQ(view->GetRenderParameters()->words[1], 400);
  EXPECT_EQ(view->GetRenderParameters()->words[2], 40);
}

TEST(MprState, OrientationGivesTheLineKindsAndSubKind) {
  MprFixture f;
  struct Case {
    int kind, a, b;
  };
  for (const Case& c : {Case{1, 2, 3}, Case{2, 1, 3}, Case{3, 1, 2}}) {
    WindowMpr* view = f.Add(c.kind, 0, 0, 1, 1);
    EXPECT_EQ(view->LineKind(0), c.a);
    EXPECT_EQ(view->LineKind(1), c.b);
    EXPECT_EQ(view->GetSubKind(), c.kind);
    view->SetTool(4);
    EXPECT_EQ(view->GetSubKind(), c.kind + 3);
  }
}

TEST(MprState, ContextMenuMarksTheState) {
  MprFixture f;
  WindowMpr* view = f.Add(1, 0, 0, 1, 1);
  view->SetTool(14);
  view->SetSlabThickness(16.0f);
  view->SetProjectionType(1);
  std::vector<MprMenuEntry> menu = MprContextMenuTemplate();
  view->PrepareContextMenu(menu);
  std::vector<std::string> checked;
  for (const MprMenuEntry& e : menu)
    if (e.checked) checked.push_back(e.text);
  EXPECT_EQ(checked, (std::vector<std::string>{"允许移动", "允许旋转", "翻阅", "16 mm", "最大值"}));
  auto text = [&](int id) {
    for (const MprMenuEntry& e : menu)
      if (e.id == id) return e.text;
    return std::string();
  };
  EXPECT_EQ(text(kMenuMaximise), "最大化窗口");
  EXPECT_EQ(text(kMenuCrossHair), "隐藏 十字线");
  EXPECT_EQ(text(kMenuContinuousMeasure), "持续测量");
  view->SetFrameVisible(0);
  view->ToggleMaximise(1);
  view->PrepareContextMenu(menu);
  EXPECT_EQ(text(kMenuMaximise), "恢复窗口");
  EXPECT_EQ(text(kMenuCrossHair), "显示 十字线");
}

}  // namespace
}  // namespace vx::tridex::test
