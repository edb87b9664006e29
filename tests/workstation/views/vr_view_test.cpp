// The volume rendering view, the opacity panel and the fusion view without GL: the text channel,
// the curve roaming, the pass record (fa, fb, split, threshold), the smoothing weights, the drags
// (rotate with the adaptive step, depth bar, zoom), the snap to the volume axes and the standard
// directions, the panel's range, hover and the view it follows, and the fusion view's
// forwarding.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "platform/draw/drawdc.h"
#include "platform/text.h"
#include "tests/workstation/views/vr_fixture.h"
#include "workstation/views/fusion_view.h"
#include "workstation/views/opacity_panel_view.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(VrView, PostsTheCurvesLineByLineThroughTheTextChannel) {
  VrManager f;
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  view->AddOpacityPoint(-100.0f, 0.25f, 0.5f, 0.125f);
  view->AddOpacityPoint(300.5f, 0.75f, 0.4f, 0.0f);
  view->PostOpacityPoints();
  EXPECT_EQ(
      f.host.lines,
      (std::vector<TextLine>{
          {0, ""}, {2, "-100.0,0.250,0.500,0.125"}, {2, "300.5,0.750,0.400,0.000"}, {4, ""}}));
  f.host.lines.clear();
  view->AddColorPoint(10.0f, 1.0f, 0.5f, 0.25f, 0.5f, 0.0f);
  view->PostColorPoints();
  EXPECT_EQ(f.host.lines,
            (std::vector<TextLine>{{0, ""}, {1, "10.0,1.000,0.500,0.250,0.500,0.000"}, {4, ""}}));
  // Each send carries the view's id.
  for (const Message& m : f.host.MessagesOf(WM_TRANSFER_POINTS)) EXPECT_EQ(m.w, 0);
  // No points: only the two empty lines.
  f.host.lines.clear();
  view->ClearOpacityPoints();
  view->PostOpacityPoints();
  EXPECT_EQ(f.host.lines, (std::vector<TextLine>{{0, ""}, {4, ""}}));
}

TEST(VrView, UnsetCurvesTakeTheDefaultsAndPostThemUnchanged) {
  VrManager f;
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  EXPECT_EQ(view->OpacitySet(), 0);
  view->InitTransferFunction();
  ASSERT_EQ(view->GetOpacityFunction()->count, f.host.params.defaultOpacity.count);
  ASSERT_GT(view->GetOpacityFunction()->count, 0);
  view->PostOpacityPoints();
  ASSERT_EQ(int(f.host.lines.size()), f.host.params.defaultOpacity.count + 2);
  const OpacityPoint& p = f.host.params.defaultOpacity.points[0];
  EXPECT_EQ(f.host.lines[1].text, platform::Format("%.1f,%.3f,%.3f,%.3f", double(p.x), double(p.y),
                                                   double(p.midpoint), double(p.sharpness)));
  // Reset bit 2 clears them; the next init copies the defaults again.
  view->Reset(4);
  EXPECT_EQ(view->OpacitySet(), 0);
  EXPECT_EQ(view->GetColorFunction()->count, 0);
}

TEST(VrView, ShiftingByTenMovesEveryPointByFive) {
  VrManager f;
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  view->InitTransferFunction();
  OpacityTransferFunction opacity;
  opacity.CopyFrom(*view->GetOpacityFunction());
  ColorTransferFunction colour;
  colour.CopyFrom(*view->GetColorFunction());
  view->ShiftTransferFunctions(10.0f);
  for (int i = 0; i < opacity.count; ++i)
    EXPECT_FLOAT_EQ(view->GetOpacityFunction()->points[i].x, opacity.points[i].x + 5.0f);
  for (int i = 0; i < colour.count; ++i)
    EXPECT_FLOAT_EQ(view->GetColorFunction()->points[i].x, colour.points[i].x + 5.0f);
}

TEST(VrView, SmoothingWeightsBlendFromACopyToAFixedBlur) {
  struct Case {
    float s, centre, edge, corner;
  };
  // s = 0.3: a = 4, b = c = 2, T = 20.
  const Case cases[] = {{1.0f, 1.0f, 0.0f, 0.0f},
                        {2.5f, 1.0f, 0.0f, 0.0f},
                        {0.3f, 0.2f, 0.1f, 0.1f},
                        {0.2f, 0.1478f, 0.1183f, 0.0947f},
                        {0.01f, 0.1478f, 0.1183f, 0.0947f}};
  for (const Case& c : cases) {
    float w[3];
    VrSmoothWeights(c.s, w);
    EXPECT_NEAR(w[0], c.centre, 1e-5f) << c.s;
    EXPECT_NEAR(w[1], c.edge, 1e-5f) << c.s;
    EXPECT_NEAR(w[2], c.corner, 1e-5f) << c.s;
  }
  // Between 0.3 and 1 the weights sum to one and the centre grows with s.
  float a[3], b[3];
  VrSmoothWeights(0.5f, a);
  VrSmoothWeights(0.9f, b);
  EXPECT_NEAR(a[0] + 4 * a[1] + 4 * a[2], 1.0f, 1e-5f);
  EXPECT_LT(a[0], b[0]);
}

TEST(VrView, WindowAndCurveScalesStayFiniteAtZeroWidth) {
  float fa, fb;
  // Width 400, level 40, offset 1024: the window 864 .. 1264 in stored values.
  VrWindowScale(400, 40, 1024, fa, fb);
  EXPECT_FLOAT_EQ(fa, 65535.0f / 400.0f);
  EXPECT_FLOAT_EQ(fb, -(40.0f - 200.0f + 1024.0f) / 400.0f);
  EXPECT_NEAR((1264.0f / 65535.0f) * fa + fb, 1.0f, 1e-5f);
  VrWindowScale(0, 40, 1024, fa, fb);
  EXPECT_TRUE(std::isfinite(fa) && std::isfinite(fb));
  // A stored value above the level maps above 1, one below it below 0.
  EXPECT_GT((1065.5f / 65535.0f) * fa + fb, 0.9f);
  EXPECT_LT((1063.0f / 65535.0f) * fa + fb, 0.1f);
  VrCurveScale({100.0f, 100.0f}, 1024, fa, fb);
  EXPECT_EQ(fa, 0.0f);
  EXPECT_EQ(fb, 0.0f);
  VrCurveScale({-1000.0f, 3000.0f}, 1024, fa, fb);
  // Value 1000 is stored as 2024 and lies half-way.
  EXPECT_NEAR((2024.0f / 65535.0f) * fa + fb, 0.5f, 1e-5f);
}

TEST(VrView, PassRecordForSplitVolumesThresholdAndProjection) {
  VrManager f;
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  VolumeData volume;
  volume.size[0] = volume.size[1] = 64;
  volume.size[2] = 400;
  volume.split = 1;
  volume.textureOffset = 1024;
  f.host.AddCubeVolume(0, &volume, 64);
  VrPassParams p;
  ASSERT_TRUE(view->FillVrPass(p, volume));
  EXPECT_EQ(p.split, 1);
  EXPECT_FLOAT_EQ(p.zAdd, (4.0f - 200.0f) / 204.0f);
  EXPECT_FLOAT_EQ(p.zMul, 400.0f / 204.0f);
  EXPECT_FLOAT_EQ(p.invFrameNumber, 1.0f / 400.0f);
  EXPECT_EQ(p.shadowType, 3);
  EXPECT_FLOAT_EQ(p.airValue, 0.0f);
  // The labels are looked up only when they can change a sample: a hidden slot or curves of
  // the slots' own (index modes 5, 6, 8); otherwise every label reads the same.
  EXPECT_EQ(p.indexPosMask, 0);
  struct LabelCase {
    int mode;
    bool hideSlot7;
    int mask;
  };
  for (const LabelCase c :
       {LabelCase{0, true, 15}, LabelCase{5, false, 15}, LabelCase{6, false, 15},
        LabelCase{8, false, 15}, LabelCase{3, false, 0}}) {
    f.host.productMode = c.mode;
    IndexSlotEnabled[7] = c.hideSlot7 ? 0 : 1;
    VrPassParams q;
    ASSERT_TRUE(view->FillVrPass(q, volume));
    EXPECT_EQ(q.indexPosMask, c.mask) << c.mode << " " << c.hideSlot7;
  }
  IndexSlotEnabled[7] = 1;
  f.host.productMode = 0;
  ThresholdShown = true;
  VrPassParams t;
  view->FillVrPass(t, volume);
  ThresholdShown = false;
  EXPECT_EQ(t.shadowType, 7);
  EXPECT_FLOAT_EQ(t.outValue0, (1024.0f + ThresholdLow) / 65535.0f);
  // Projection: the window in every slot.
  ViewRenderParams* r = view->GetRenderParameters();
  r->words[ViewRenderParams::kMipFlag] = 1;
  r->words[ViewRenderParams::kWindowWidth] = 400;
  r->words[ViewRenderParams::kWindowLevel] = 40;
  VrPassParams m;
  view->FillVrPass(m, volume);
  EXPECT_EQ(m.useMip, 1);
  EXPECT_FLOAT_EQ(m.fa[0], 65535.0f / 400.0f);
  EXPECT_FLOAT_EQ(m.fb[127], -(40.0f - 200.0f + 1024.0f) / 400.0f);
  EXPECT_TRUE(view->UsesWindowLevel());
}

TEST(VrView, ARotateDragTurnsByItsLengthWithTheAdaptiveStepUntilRelease) {
  VrManager f;
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  VolumeData volume;
  f.host.AddCubeVolume(0, &volume, 32);
  view->ResetViewFrame();
  view->SetViewSnapped(1);
  float before[3];
  std::memcpy(before, view->GetViewFrame()->forward, sizeof before);
  view->OnMouseMove(0, {50, 100});  // the pointer arrives before the press
  view->OnLButtonDown(1, {50, 100});
  view->OnMouseMove(1, {100, 100});
  EXPECT_TRUE(f.host.adaptive);
  view->OnMouseMove(1, {150, 100});
  EXPECT_TRUE(f.host.adaptive);
  const float* after = view->GetViewFrame()->forward;
  EXPECT_NEAR(std::acos(std::clamp(Dot(before, after), -1.0f, 1.0f)), 0.3f, 1e-3f);
  EXPECT_EQ(f.host.MessagesOf(WM_VIEW_DRAG_STEP).size(), 2u);
  EXPECT_EQ(view->OnLButtonUp(0, {150, 100}), 1);
  EXPECT_FALSE(f.host.adaptive);
  EXPECT_EQ(view->GetOperation(), 0);
}

TEST(VrView, TheDepthBarDragMovesThePlaneCutUnclamped) {
  VrManager f(200, 100);
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  VolumeData volume;
  f.host.AddCubeVolume(0, &volume, 32);
  VrPlaneCutEnabled = true;
  float m[16];
  view->ComputeMatrix(m);
  view->UpdateDepthRange(m);
  const float low = view->DepthMinimum(), high = view->DepthMaximum();
  EXPECT_LT(low, high);
  EXPECT_FLOAT_EQ(view->DepthCut(), low);
  struct Case {
    int y;
    float fraction;
  };
  // fraction = (H - H t - y - 2) / (H h) with H = 100, t = 0, h = 1.
  const Case cases[] = {{48, 0.5f}, {98, 0.0f}, {-52, 1.5f}, {148, -0.5f}};
  for (const Case& c : cases) {
    view->SetDepthFraction(0.0f);
    view->SetOperation(15);
    view->OnLeftDrag(1, {190, c.y});
    EXPECT_FLOAT_EQ(view->DepthFraction(), c.fraction) << c.y;
    view->ComputeMatrix(m);
    view->UpdateDepthRange(m);
    EXPECT_NEAR(view->DepthCut(), low + (high - low) * c.fraction, 1e-5f);
    VrPassParams p;
    view->FillVrPass(p, volume);
    EXPECT_FLOAT_EQ(p.zPosLimit, view->DepthCut());
  }
  view->ClearVrFlag();
  EXPECT_EQ(view->DepthFraction(), 0.0f);
  VrPlaneCutEnabled = false;
}

// With the pointer in the depth bar's strip, the bar's track and its handle (at the middle of
// the view, where the side letters are) leave the right-hand letter alone.
TEST(VrView, TheRightLetterKeepsClearOfTheDepthBar) {
  GuiApp();
  const int W = 640, H = 400;
  VrManager f(W, H);
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  VolumeData volume;
  f.host.AddCubeVolume(0, &volume, 32);
  view->ResetViewFrame();
  view->ComputeMatrix(nullptr);
  VrPlaneCutEnabled = true;
  view->SetDepthFraction(0.5f);
  view->OnMouseMove(0, {W - 8, H / 2});
  auto draw = [&](auto paint) {
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(0);
    {
      platform::DrawDC dc(image);
      paint(dc);
    }
    return image;
  };
  const QImage letters = draw([&](platform::DrawDC& dc) { view->DrawOrientationLetters2(dc); });
  const QImage bar = draw([&](platform::DrawDC& dc) { view->DrawDepthBar(dc); });
  VrPlaneCutEnabled = false;
  int barPixels = 0, letterPixels = 0, touching = 0;
  for (int y = 0; y < H; ++y)
    for (int x = W - 60; x < W; ++x) {
      barPixels += (bar.pixel(x, y) & 0xffffff) != 0;
      if ((letters.pixel(x, y) & 0xffffff) == 0) continue;
      ++letterPixels;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (x + dx < W && y + dy >= 0 && y + dy < H && (bar.pixel(x + dx, y + dy) & 0xffffff))
            ++touching;
    }
  EXPECT_GT(barPixels, H);
  EXPECT_GT(letterPixels, 10);
  EXPECT_EQ(touching, 0);
}

TEST(VrView, ZoomDragWheelAndCtrlPickWithoutAMap) {
  VrManager f;
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  VolumeData volume;
  f.host.AddCubeVolume(0, &volume, 32);
  float m[16];
  view->ComputeMatrix(m);
  const float s0 = view->GetPixelSpacing();
  view->SetOperation(3);
  view->SetLastPointer({50, 50});
  EXPECT_EQ(view->OnLeftDrag(1, {60, 50}), 0);  // no vertical move: no zoom
  view->ComputeMatrix(m);
  EXPECT_FLOAT_EQ(view->GetPixelSpacing(), s0);
  EXPECT_EQ(view->OnMouseWheel(0, 120, {100, 100}), 1);
  EXPECT_EQ(view->OnMouseWheel(0, 120, {300, 100}), 0);
  view->ComputeMatrix(m);
  EXPECT_NEAR(view->GetPixelSpacing(), s0 / 1.1f, 1e-4f);
  // Ctrl-click with no value map: the point at depth 0 under the pixel, in model space.
  view->OnLButtonDown(8 | 1, {100, 99});
  float p[3], q[3] = {f.host.cross.x, f.host.cross.y, f.host.cross.z};
  TransformPoint3(p, q, view->GetModelMatrix());
  EXPECT_NEAR(p[0], 0.0f, 1e-4f);
  EXPECT_NEAR(p[1], 0.0f, 1e-4f);
  EXPECT_NEAR(p[2], 0.0f, 1e-4f);
  // A 3D pick elsewhere lies at the CrossPoint's depth.
  Point3 out;
  ASSERT_TRUE(view->PickVolumePoint(out, {40, 30}));
  const float o[3] = {out.x, out.y, out.z};
  TransformPoint3(p, o, view->GetModelMatrix());
  EXPECT_NEAR(p[2], 0.0f, 1e-4f);
}

// Screen x and y of the volume axes under F x inverse(V), as the snap classifies them.
void AxesOnScreen(const WindowVR& view, const float* orientation, float* xAxis, float* zAxis) {
  float f[16], inverse[16], m[16];
  view.GetViewFrame()->GetMatrix(f, true);
  InvertMatrix4x4(inverse, orientation);
  MultiplyMatrix4x4(m, f, inverse);
  const float x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  TransformPoint3(xAxis, x, m);
  TransformPoint3(zAxis, z, m);
}

TEST(VrView, TheSnapBringsPlusXRightAndPlusZUpForEveryAxisAlignedStart) {
  // Every start frame of the 24 axis-aligned ones, and volumes whose orientation is turned.
  const float kDirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  int tableMisses = 0, cases = 0;
  for (int orientationCase = 0; orientationCase < 3; ++orientationCase) {
    float orientation[16];
    SetIdentity4x4(orientation);
    if (orientationCase == 1) BuildRotation4x4(orientation, 1.5707963f, 0, 0, 1);
    if (orientationCase == 2) BuildRotation4x4(orientation, 3.1415927f, 1, 0, 0);
    for (const auto& fwd : kDirs)
      for (const auto& up : kDirs) {
        if (std::fabs(Dot(fwd, up)) > 0.5f) continue;
        VrManager f;
        WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
        VolumeData volume;
        f.host.AddCubeVolume(0, &volume, 16);
        std::memcpy(f.host.volumes[0].patientOrientation, orientation, sizeof orientation);
        view->SetOrientation(0);
        std::memcpy(view->Frame().forward, fwd, 12);
        std::memcpy(view->Frame().up, up, 12);
        view->UpdateView(nullptr);
        ASSERT_TRUE(view->IsViewSnapped());
        float xs[3], zs[3];
        AxesOnScreen(*view, orientation, xs, zs);
        ++cases;
        if (!(xs[0] > 0.99f && zs[1] > 0.99f)) ++tableMisses;
        EXPECT_GT(xs[0], 0.99f) << orientationCase << " f " << fwd[0] << fwd[1] << fwd[2] << " u "
                                << up[0] << up[1] << up[2];
        EXPECT_GT(zs[1], 0.99f);
      }
  }
  EXPECT_EQ(cases, 72);
  EXPECT_EQ(tableMisses, 0);
}

TEST(VrView, ViewDirectionsAndResetViewKinds) {
  struct Case {
    int kind;
    float forward[3], up[3];
  };
  const Case cases[] = {{0, {0, 1, 0}, {0, 0, 1}},  {1, {0, 1, 0}, {0, 0, 1}},
                        {2, {0, -1, 0}, {0, 0, 1}}, {3, {-1, 0, 0}, {0, 0, 1}},
                        {4, {1, 0, 0}, {0, 0, 1}},  {5, {0, 0, -1}, {0, -1, 0}},
                        {6, {0, 0, 1}, {0, 1, 0}}};
  for (const Case& c : cases) {
    VrManager f;
    WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
    const float d[3] = {float(c.kind), 0, 0};
    view->SetViewDirection(d);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(view->GetViewFrame()->forward[i], c.forward[i]) << c.kind;
      EXPECT_EQ(view->GetViewFrame()->up[i], c.up[i]) << c.kind;
    }
  }
  {
    VrManager f;
    WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
    const float before[3] = {view->GetViewFrame()->forward[0], view->GetViewFrame()->forward[1],
                             view->GetViewFrame()->forward[2]};
    const float d[3] = {7, 0, 0};
    view->SetViewDirection(d);
    EXPECT_EQ(view->GetViewFrame()->forward[0], before[0]);
    EXPECT_EQ(view->GetViewFrame()->forward[1], before[1]);
  }
  // ResetView kinds on a volume of identity orientation: after the snap the front view looks
  // along +y with +z up; the kinds turn from there (kind 6 by -pi/2 about the side axis, which
  // keeps the anterior side up, unlike direction kind 6).
  struct Turned {
    int kind;
    float forward[3], up[3];
  };
  const Turned turned[] = {{0, {0, 1, 0}, {0, 0, 1}},  {1, {0, 1, 0}, {0, 0, 1}},
                           {2, {0, -1, 0}, {0, 0, 1}}, {3, {-1, 0, 0}, {0, 0, 1}},
                           {4, {1, 0, 0}, {0, 0, 1}},  {5, {0, 0, -1}, {0, -1, 0}},
                           {6, {0, 0, 1}, {0, -1, 0}}, {7, {0, 1, 0}, {0, 0, 1}}};
  for (const Turned& c : turned) {
    VrManager f;
    WindowVR* view = f.Add<WindowVR>(0, 0, 0.5f, 0.5f);
    VolumeData volume;
    f.host.AddCubeVolume(0, &volume, 16);
    view->ResetViewFrame();
    f.manager.ToggleMaximise(view, 1);
    ASSERT_TRUE(view->IsMaximised());
    view->ResetViewKind(c.kind);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(view->GetViewFrame()->forward[i], c.forward[i], 1e-5f) << c.kind;
      EXPECT_NEAR(view->GetViewFrame()->up[i], c.up[i], 1e-5f) << c.kind;
    }
    // Kind 7 leaves the view restored; the others maximise it again.
    EXPECT_EQ(view->IsMaximised(), c.kind != 7) << c.kind;
  }
}

TEST(VrView, CutDragCommitsOnlyAfterAMove) {
  VrManager f;
  WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
  view->SetTool(6);
  view->OnLButtonDown(1, {20, 20});
  view->OnLButtonUp(0, {20, 20});
  EXPECT_TRUE(f.host.outline.empty());
  view->OnLButtonDown(1, {20, 20});
  view->OnMouseMove(1, {60, 30});
  view->OnMouseMove(1, {80, 90});
  EXPECT_EQ(f.host.outline.size(), 2u);
  EXPECT_NEAR(f.host.outline[0].x, 60.0f / 200.0f * 2 - 1, 1e-6f);
  EXPECT_NEAR(f.host.outline[0].y, (200.0f - 30 - 1) / 200.0f * 2 - 1, 1e-6f);
}

// A loop ends where the user lets go: on its first pixel or near it, it cuts what it encloses;
// a click that drew nothing cuts nothing and leaves nothing for the next loop.
TEST(VrView, ACutLoopCommitsItsOwnOutlineHoweverItCloses) {
  struct Case {
    const char* what;
    bool staleOutline;  // an outline left from before the press at (20, 20)
    std::vector<platform::Point> moves;
    platform::Point release;
    std::size_t points;  // the outline the cut takes; 0: no cut
  } cases[] = {
      {"closed on its start", false, {{120, 20}, {120, 120}, {20, 120}, {20, 20}}, {20, 20}, 4},
      {"closed near its start", false, {{120, 20}, {120, 120}, {20, 120}, {22, 21}}, {22, 21}, 4},
      {"after a stale outline", true, {{120, 20}, {120, 120}, {20, 20}}, {20, 20}, 3},
      {"a click", true, {}, {20, 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VrManager f;
    WindowVR* view = f.Add<WindowVR>(0, 0, 1, 1);
    view->SetTool(6);
    if (c.staleOutline) f.host.outline = {{0.5f, 0.5f, 0}, {0.6f, 0.5f, 0}, {0.6f, 0.6f, 0}};
    view->OnLButtonDown(1, {20, 20});
    for (const platform::Point& p : c.moves) view->OnMouseMove(1, p);
    view->OnLButtonUp(0, c.release);
    if (c.points == 0) {
      EXPECT_TRUE(f.host.cuts.empty());
    } else {
      ASSERT_EQ(f.host.cuts.size(), 1u);
      EXPECT_EQ(f.host.cuts[0].size(), c.points);
    }
    EXPECT_TRUE(f.host.outline.empty());
    EXPECT_EQ(view->GetOperation(), 0);
  }
}

TEST(VrView, NerveSegmentBufferHoldsSixteenBytesAnEndPoint) {
  struct Case {
    int n;
    std::int64_t bytes;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 16}, Case{2, 32}, Case{5, 128}})
    EXPECT_EQ(NerveSegmentBytes(c.n), c.bytes) << c.n;
  const float points[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  GrowArray<SegmentPoint> list;
  BuildSegmentList(list, points, 0);
  EXPECT_EQ(list.count, 0);
  BuildSegmentList(list, points, 1);
  ASSERT_EQ(list.count, 1);
  BuildSegmentList(list, nullptr, 3);
  EXPECT_EQ(list.count, 1) << "no points: unchanged";
  BuildSegmentList(list, points, 3);
  ASSERT_EQ(std::int64_t(list.count) * 16, NerveSegmentBytes(3));
  std::vector<float> s;
  for (int i = 0; i < list.count; ++i)
    s.insert(s.end(), {list[i].x, list[i].y, list[i].z, list[i].w});
  EXPECT_EQ(s, (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
}

// ---- opacity panel ----

TEST(OpacityPanel, WheelStepsWidenAndNarrowTheRangeUntilItMeets) {
  VrManager f;
  WindowOpacity* panel = f.Add<WindowOpacity>(0, 0, 1, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(panel->OnMouseWheel(0, -120, {0, 0}), 1);
  EXPECT_EQ(panel->RangeLow(), 100.0f);
  EXPECT_EQ(panel->RangeHigh(), 900.0f);
  for (int i = 10; i < 50; ++i) EXPECT_EQ(panel->OnMouseWheel(0, -120, {0, 0}), 1);
  EXPECT_EQ(panel->RangeLow(), 500.0f);
  EXPECT_EQ(panel->RangeHigh(), 500.0f);
  EXPECT_EQ(panel->OnMouseWheel(0, -120, {0, 0}), 0);  // the fifty-first is refused
  EXPECT_EQ(panel->RangeLow(), 500.0f);
  // A 16-bit negative delta packed in the low word counts as towards the user too.
  EXPECT_EQ(panel->OnMouseWheel(0, 0xFF88, {0, 0}), 0);
  EXPECT_EQ(panel->OnMouseWheel(0, 120, {0, 0}), 1);
  EXPECT_EQ(panel->RangeLow(), 490.0f);
  EXPECT_EQ(panel->OnMouseWheel(0, 0, {0, 0}), 1);
  EXPECT_EQ(panel->RangeHigh(), 520.0f);
}

TEST(OpacityPanel, FollowsTheLastActiveViewWithCurvesNotAFixedIndex) {
  VrManager f(1000, 500);
  // The default layout's order: slice views first; index 3 is a slice view.
  f.Add<WindowBase>(0, 0.5f, 0.5f, 0.5f);
  f.Add<WindowBase>(0.5f, 0.5f, 0.5f, 0.5f);
  WindowVR* vr = f.Add<WindowVR>(0, 0, 0.5f, 0.5f);
  f.Add<WindowBase>(0.5f, 0, 0.25f, 0.5f);
  WindowVR* second = f.Add<WindowVR>(0.75f, 0, 0.125f, 0.5f);
  WindowOpacity* panel = f.Add<WindowOpacity>(0.875f, 0, 0.125f, 0.5f);
  EXPECT_EQ(panel->FollowedView(), vr);  // the first view with curves
  f.manager.Activate(4);
  EXPECT_EQ(panel->FollowedView(), second);
  f.manager.Activate(0);  // a slice view: the choice holds
  EXPECT_EQ(panel->FollowedView(), second);
  f.manager.Activate(2);
  EXPECT_EQ(panel->FollowedView(), vr);
  // Colour squares: 40 pixels wide from the view's left edge along the top.
  second->AddColorPoint(0, 1, 0, 0);
  second->AddColorPoint(100, 0, 1, 0);
  second->AddColorPoint(200, 0, 0, 1);
  f.manager.Activate(4);
  f.manager.SetCanvasSize(1000, 500);
  WindowOpacity* full = f.Add<WindowOpacity>(0, 0, 1, 1);
  const std::vector<float> rects = full->ComputeColorPointRects();
  ASSERT_EQ(rects.size(), 12u);
  // u 0 .. 0.04, 0.04 .. 0.08, 0.08 .. 0.12 of the unit square (NDC 2u - 1), edges moved in.
  EXPECT_NEAR(rects[0], -1.0f + 1.0f / 1000, 1e-5f);
  EXPECT_NEAR(rects[2], 2 * 0.04f - 1 - 1.0f / 500, 1e-5f);
  EXPECT_NEAR(rects[4], 2 * 0.04f - 1 + 1.0f / 1000, 1e-5f);
  EXPECT_NEAR(rects[10], 2 * 0.12f - 1 - 1.0f / 500, 1e-5f);
  // Under the caption's line (the caption "Undefined" is written at the top-left corner), 40
  // pixels up.
  for (int i = 0; i < 3; ++i) {
    const float* r = &rects[std::size_t(i) * 4];
    EXPECT_NEAR((1 - r[1]) * 250.0f, 1.0f + WindowOpacity::kCaptionBand, 1.0f) << i;
    EXPECT_NEAR((r[1] - r[3]) * 250.0f, 40.0f, 2.0f) << i;
  }
  // Hover: the second square, then out of the view once; the caption's line is no square.
  EXPECT_EQ(full->OnMouseMove(0, {60, 10}), 0);
  EXPECT_EQ(full->HoveredColorPoint(), -1);
  EXPECT_EQ(full->OnMouseMove(0, {60, 40}), 1);
  EXPECT_EQ(full->HoveredColorPoint(), 1);
  EXPECT_EQ(full->OnMouseMove(0, {61, 40}), 0);
  EXPECT_EQ(full->OnMouseMove(0, {2000, 40}), 1);
  EXPECT_EQ(full->OnMouseMove(0, {2000, 40}), 0);
  // A panel a fifth of the canvas wide at its right edge still shows 40-pixel squares from its
  // own top-left corner, and hovering finds them there.
  full->SetPosition(0.8f, 0);
  full->SetSize(0.2f, 1);
  const std::vector<float> narrow = full->ComputeColorPointRects();
  ASSERT_EQ(narrow.size(), 12u);
  for (int i = 0; i < 3; ++i) {
    const float* r = &narrow[std::size_t(i) * 4];
    EXPECT_NEAR((r[2] - r[0]) * 500.0f, 40.0f, 2.0f) << i;  // pixels across
    EXPECT_NEAR((r[1] - r[3]) * 250.0f, 40.0f, 2.0f) << i;  // pixels up
    EXPECT_NEAR((r[0] + 1) * 500.0f, 800.0f + 40.0f * float(i), 1.0f) << i;
  }
  full->OnMouseMove(0, {800 + 60, 40});
  EXPECT_EQ(full->HoveredColorPoint(), 1);
}

TEST(OpacityPanel, TheGradientCoversTheChartFromTheColourRange) {
  VrManager f(1000, 500);
  WindowVR* vr = f.Add<WindowVR>(0, 0, 1, 1);
  vr->AddColorPoint(-1000, 0, 0, 0);
  vr->AddColorPoint(3000, 1, 1, 1);
  vr->AddOpacityPoint(-1000, 0);
  vr->AddOpacityPoint(3000, 1);
  WindowOpacity* panel = f.Add<WindowOpacity>(0, 0, 1, 1);
  const std::vector<int> columns = panel->ColumnColourSamples();
  ASSERT_NEAR(double(columns.size()), 800.0, 1.0);  // 0.8 of 1000 pixels
  EXPECT_EQ(columns.front(), 256);
  EXPECT_NEAR(columns.back(), 512, 1);
  for (int k : columns) EXPECT_GE(k, 0);
  // A curve narrower than one unit leaves the chart empty.
  vr->ClearColorPoints();
  vr->AddColorPoint(5, 1, 1, 1);
  EXPECT_FALSE(panel->PrepareSamples());
}

// ---- fusion ----

TEST(FusionView, ForwardsGeometryAndInputToItsSubViews) {
  VrManager f;
  f.manager.SetFactory([](WindowManager& m, int type) -> std::unique_ptr<WindowInterface> {
    if (type == 256) return std::make_unique<WindowFusion>(&m);
    return std::make_unique<RecordingView>(&m, type);
  });
  auto made = f.manager.NewWindow(256);
  auto* fusion = static_cast<WindowFusion*>(made.get());
  f.manager.AddWindow(std::move(made));
  EXPECT_FALSE(fusion->AddSubWindowOfType(256));
  EXPECT_FALSE(fusion->AddSubWindowOfType(3));
  EXPECT_FALSE(fusion->AttachSubWindow(nullptr));
  EXPECT_EQ(fusion->OnLButtonDown(1, {10, 10}), 0);
  ASSERT_TRUE(fusion->AddSubWindowOfType(1));
  ASSERT_TRUE(fusion->AddSubWindowOfType(2));
  EXPECT_EQ(f.manager.WindowCount(), 1);  // not in the manager's list
  fusion->SetPosition(0.25f, 0.5f);
  fusion->SetSize(0.5f, 0.25f);
  for (int i = 0; i < 2; ++i) {
    float x, y, w, h;
    fusion->SubWindow(i)->GetPosition(x, y);
    fusion->SubWindow(i)->GetSize(w, h);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.5f);
    EXPECT_EQ(w, 0.5f);
  }
  // A press reaches both; the results are ORed.
  EXPECT_NE(fusion->OnLButtonDown(1, {100, 90}) & 2, 0);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(static_cast<RecordingView*>(fusion->SubWindow(i))->calls,
              (std::vector<std::string>{"ldown"}));
  fusion->SetMixRate(0.25f);
  EXPECT_EQ(fusion->MixedRate(), 0.25f);
  EXPECT_EQ(fusion->GetOrientation(), fusion->SubWindow(0)->GetOrientation());
}

}  // namespace
}  // namespace vx::tridex::test
