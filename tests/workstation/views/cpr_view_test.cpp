// The CPR views without GL: the path lists built from the band's own points, the mode rules, the
// wheel, the image transforms and orientation tables, the lock, the mapping between image and
// volume (SampleCpr, PickVolumePoint and the walk of the pass agree), the cross-section view's
// frame and zoom fit, the projected view's distances and the batch view's binding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cpr_fixture.h"
#include "shared/matrix4.h"
#include "workstation/labels/label_batch_plane.h"
#include "workstation/messages.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

constexpr float kPi = 3.14159265f;

float Dist(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// The canvas pixel (y down) at the centre of the view's unit-square point through the image.
platform::Point PixelOfNdc(const float* ndc, int w, int h) {
  return {int(std::floor((ndc[0] + 1.0f) * 0.5f * float(w))),
          int(std::floor(float(h) - (ndc[1] + 1.0f) * 0.5f * float(h)))};
}

TEST(CprPath, ListsComeFromTheKeptPointsOfTheBand) {
  CprFixture f;
  f.Volume(64, 64, 64);
  struct Case {
    const char* name;
    std::vector<Point3> points;
    int segments;          // -1: nothing to draw
    std::vector<float> d;  // expected distances
  };
  const Case cases[] = {
      {"two points", {{10, 10, 30}, {40, 10, 30}}, 1, {30}},
      {"one point", {{10, 10, 30}}, -1, {}},
      {"duplicates inside and at the end",
       {{10, 10, 30}, {20, 10, 30}, {20, 10, 30}, {20.0005f, 10, 30}, {20, 30, 30}, {20, 30, 30}},
       2,
       {10, 20}},
      {"all the same point", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.labels.DeleteAll();
    f.manager.DeleteAllWindows();
    auto* view = f.Add<WindowCpr>(4);
    f.Tool(c.points);
    view->SetCprToolId(7);
    f.host.uploads = 0;
    const bool drawn = view->BuildCprPath();
    ASSERT_EQ(drawn, c.segments > 0);
    if (!drawn) continue;
    ASSERT_EQ(view->ListCount(), c.segments);
    ASSERT_EQ(int(f.host.distances.size()), c.segments);
    ASSERT_EQ(int(f.host.segments.size()), 4 * c.segments);
    for (int k = 0; k < c.segments; ++k) {
      EXPECT_NEAR(f.host.distances[std::size_t(k)], c.d[std::size_t(k)], 1e-3f);
      // Segment k runs between the band pairs of kept points k and k + 1, and its length is the
      // distance between their centres.
      const Point3* s = &f.host.segments[std::size_t(4 * k)];
      const Point3 c0{(s[0].x + s[1].x) / 2, (s[0].y + s[1].y) / 2, (s[0].z + s[1].z) / 2};
      const Point3 c1{(s[2].x + s[3].x) / 2, (s[2].y + s[3].y) / 2, (s[2].z + s[3].z) / 2};
      EXPECT_NEAR(Dist(c0, c1), c.d[std::size_t(k)], 1e-3f);
      EXPECT_NEAR(Dist(s[0], s[1]), 2 * kCprHalfWidth, 1e-3f);
    }
  }
}

TEST(CprPath, ModesOneToThreeFlattenOntoThePlaneThroughTheFirstPoint) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCpr>(4);
  const std::vector<Point3> points = {{10, 12, 20}, {25, 30, 28}, {40, 18, 35}, {50, 40, 22}};
  f.Tool(points);
  view->SetCprToolId(7);
  struct Case {
    int mode;
    float angle;
    Point3 normal;  // the flattening direction
  };
  for (const Case& c : {Case{1, kPi, {0, -1, 0}}, Case{2, kPi, {0, 0, -1}}, Case{3, kPi, {1, 0, 0}},
                        Case{1, kPi / 2, {0, 0, 1}}}) {
    SCOPED_TRACE(c.mode);
    view->SetCprMode(c.mode);
    view->SetCprAngle(c.angle);
    ASSERT_TRUE(view->BuildCprPath());
    const auto& curve = view->CurvePoints();
    ASSERT_EQ(curve.size(), points.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
      const Point3 d{curve[i].x - points[0].x, curve[i].y - points[0].y, curve[i].z - points[0].z};
      EXPECT_NEAR(d.x * c.normal.x + d.y * c.normal.y + d.z * c.normal.z, 0.0f, 1e-3f) << i;
      // Moved only along the normal.
      const Point3 m{curve[i].x - points[i].x, curve[i].y - points[i].y, curve[i].z - points[i].z};
      const float along = m.x * c.normal.x + m.y * c.normal.y + m.z * c.normal.z;
      EXPECT_NEAR(Dist(m, {c.normal.x * along, c.normal.y * along, c.normal.z * along}), 0.0f,
                  1e-3f);
    }
  }
}

TEST(CprPath, ModeFourCrossSectionIsPerpendicularForEveryTangent) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCpr>(4);
  view->SetCprMode(4);
  struct Case {
    const char* name;
    Point3 tangent;
  };
  for (const Case& c :
       {Case{"+z", {0, 0, 1}}, Case{"-z (head to foot)", {0, 0, -1}}, Case{"x", {1, 0, 0}},
        Case{"oblique", {1, 2, -2}}, Case{"almost -z", {0.001f, 0, -1}}}) {
    SCOPED_TRACE(c.name);
    f.labels.DeleteAll();
    f.Tool({{30, 30, 30}, {30 + 10 * c.tangent.x, 30 + 10 * c.tangent.y, 30 + 10 * c.tangent.z}});
    view->SetCprOffset(2.0f);
    view->SetCprToolId(7);
    ASSERT_TRUE(view->BuildCprPath());
    ASSERT_EQ(view->ListCount(), 1);
    const auto& s = view->StripPoints();
    ASSERT_EQ(s.size(), 4u);
    float t[3] = {c.tangent.x, c.tangent.y, c.tangent.z};
    NormalizeVector3(t);
    const Point3 centre{30 + 2 * t[0], 30 + 2 * t[1], 30 + 2 * t[2]};
    for (const Point3& p : s) {
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      const float along =
          (p.x - centre.x) * t[0] + (p.y - centre.y) * t[1] + (p.z - centre.z) * t[2];
      EXPECT_NEAR(along, 0.0f, 1e-3f);
      EXPECT_NEAR(Dist(p, centre), kCprHalfWidth, 1e-3f);
    }
    EXPECT_NEAR(f.host.distances[0], kCprHalfWidth * std::sqrt(2.0f), 1e-3f);
  }
}

TEST(CprPath, SegmentsWithoutAPerpendicularTakeTheLastVectorFound) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCpr>(4);
  view->SetCprMode(0);
  // The reference is z; the middle segment runs along z and has no perpendicular.
  auto* tool = f.Tool({{10, 10, 10}, {20, 10, 10}, {20, 10, 20}, {30, 10, 20}});
  tool->parameters.normal[0] = 0, tool->parameters.normal[1] = 0, tool->parameters.normal[2] = 1;
  view->SetCprToolId(7);
  view->SetCprAngle(kPi / 2);
  ASSERT_TRUE(view->BuildCprPath());
  const auto& s = view->StripPoints();
  ASSERT_EQ(s.size(), 8u);
  for (std::size_t j = 0; j < 4; ++j) {
    const Point3 a = s[2 * j], b = s[2 * j + 1];
    // Every pair straddles its point, 80 mm apart, across y (z turned by 90 degrees about x).
    EXPECT_NEAR(Dist(a, b), 2 * kCprHalfWidth, 1e-3f) << j;
    EXPECT_NEAR(std::fabs(a.y - b.y), 2 * kCprHalfWidth, 1e-3f) << j;
  }
  // Nothing to turn at all: the reference along the whole path leaves no band.
  f.labels.DeleteAll();
  auto* straight = f.Tool({{10, 10, 10}, {10, 10, 30}});
  straight->parameters.normal[0] = 0, straight->parameters.normal[1] = 0;
  straight->parameters.normal[2] = 1;
  view->SetCprToolId(7);
  EXPECT_FALSE(view->BuildCprPath());
}

TEST(CprView, ModeRulesAndTheWheelKeepTheAngleInRange) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCpr>(4);
  view->SetLimitSide(1);
  for (int m : {-2, 5, 17}) {
    view->SetCprMode(m);
    EXPECT_EQ(view->GetCprMode(), 0);
    EXPECT_EQ(view->LimitSide(), 1);
  }
  view->SetCprMode(-1);
  EXPECT_TRUE(view->IsAutoMode());
  EXPECT_EQ(view->LimitSide(), 0);
  // The automatic mode from the sub-kind of the view the curve was drawn in.
  auto* mpr = f.Add<WindowMpr>(1, 0, 0, 0.1f, 0.1f);
  struct Case {
    int kind;
    int mode;
  };
  for (Case c : {Case{1, 2}, Case{3, 3}, Case{2, 1}}) {
    mpr->SetOrientation(c.kind);
    f.labels.DeleteAll();
    auto* tool = f.Tool({{1, 1, 1}, {5, 5, 5}});
    tool->SetCreateWindow(f.manager.IndexOf(mpr));
    view->SetCprToolId(7);
    EXPECT_EQ(view->GetCprMode(), c.mode) << c.kind;
    EXPECT_EQ(tool->crossSectionWindow, f.manager.IndexOf(view));
  }
  // The wheel: 5 degrees a notch, wrapped into 0 .. 2 pi.
  view->SetCprMode(0);
  const platform::Point inside{100, 100};
  view->SetCprAngle(0.05f);
  EXPECT_EQ(view->OnMouseWheel(0, -120, inside), 1);
  EXPECT_NEAR(view->CprAngle(), 0.05f - 0.0872665f + 2 * kPi, 1e-5f);
  view->SetCprAngle(2 * kPi - 0.01f);
  view->OnMouseWheel(0, 120, inside);
  EXPECT_NEAR(view->CprAngle(), 0.0772665f, 1e-5f);
  for (int i = 0; i < 200; ++i) {
    view->OnMouseWheel(0, i % 3 ? 120 : -120, inside);
    ASSERT_GE(view->CprAngle(), 0.0f);
    ASSERT_LE(view->CprAngle(), 2 * kPi);
  }
  EXPECT_EQ(view->OnMouseWheel(0, 120, {-5, -5}), 0);
  // Mode 4: every view's cross-section moves by 0.1 a notch.
  view->SetCprMode(4);
  view->SetCprOffset(1.0f);
  auto* vertical = f.Add<WindowCprVertical>(1024, 0.5f, 0.5f, 0.1f, 0.1f);
  vertical->SetCprOffset(3.0f);
  view->OnMouseWheel(0, 120, inside);
  EXPECT_NEAR(view->GetCprOffset(), 1.1f, 1e-6f);
  EXPECT_NEAR(vertical->GetCprOffset(), 3.1f, 1e-6f);
  view->OnMouseWheel(0, -120, inside);
  EXPECT_NEAR(view->GetCprOffset(), 1.0f, 1e-6f);
}

TEST(CprView, LockedViewIgnoresANewToolAndSaysSo) {
  CprFixture f;
  f.Volume(64, 64, 64);
  RecordingGl gl;
  f.host.gl = &gl;
  auto* view = f.Add<WindowCpr>(4);
  f.Tool({{1, 1, 1}, {5, 5, 5}}, kLabelTypeCprTool, 7);
  f.Tool({{1, 1, 1}, {9, 5, 5}}, kLabelTypeCprTool, 8);
  view->SetCprToolId(7);
  view->ToggleCprLock();
  ASSERT_TRUE(view->IsCprLocked());
  view->SetCprToolId(8);
  f.manager.SetCprToolIdAll(8);
  EXPECT_EQ(view->GetCprToolId(), 7);
  view->DrawOverlayGl();
  ASSERT_FALSE(gl.texts.empty());
  EXPECT_EQ(gl.texts.back().text, "LOCK LINE");
  EXPECT_FLOAT_EQ(gl.texts.back().style.g, 1.0f);
  EXPECT_FLOAT_EQ(gl.texts.back().style.r, 0.0f);
  view->ToggleCprLock();
  view->SetCprToolId(8);
  EXPECT_EQ(view->GetCprToolId(), 8);
}

TEST(CprView, ContextMenusCheckTheToolAndNameTheStates) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCpr>(4);
  auto* batch = f.Add<WindowBatch>(512, 0, 0, 0.2f, 0.2f);
  struct Case {
    int tool;
    int cprItem, batchItem;  // the checked item, -1 none
  };
  for (Case c : {Case{10, 32879, 32955}, Case{3, 32878, 32953}, Case{2, 32875, 32952},
                 Case{1, 32891, 32954}, Case{5, -1, -1}}) {
    SCOPED_TRACE(c.tool);
    view->SetTool(c.tool);
    batch->SetTool(c.tool);
    auto menu = CprContextMenuTemplate();
    view->PrepareContextMenu(menu);
    auto batchMenu = BatchContextMenuTemplate();
    batch->PrepareContextMenu(batchMenu);
    for (const MprMenuEntry& e : menu) EXPECT_EQ(e.checked, e.id == c.cprItem) << e.id;
    for (const MprMenuEntry& e : batchMenu) EXPECT_EQ(e.checked, e.id == c.batchItem) << e.id;
  }
  auto text = [](const std::vector<MprMenuEntry>& menu, int id) {
    for (const MprMenuEntry& e : menu)
      if (e.id == id) return e.text;
    return std::string();
  };
  view->SetCprLocked(1);
  view->ToggleMaximise(1);
  auto menu = CprContextMenuTemplate();
  view->PrepareContextMenu(menu);
  EXPECT_EQ(text(menu, 32917), "解锁曲线");
  EXPECT_EQ(text(menu, 32877), "恢复窗口");
  view->SetCprLocked(0);
  view->ToggleMaximise(0);
  view->PrepareContextMenu(menu);
  EXPECT_EQ(text(menu, 32917), "锁定曲线");
  EXPECT_EQ(text(menu, 32877), "最大化窗口");
  // The maximise toggle tells the host window.
  const auto told = f.host.MessagesOf(WM_VIEW_TOOL_CHANGED);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].l, kViewMaximised);
  EXPECT_EQ(told[1].l, kViewRestored);
}

// The image transforms about the view centre, applied to a known image matrix.
TEST(CprView, MirrorRotationZoomAndPanMoveTheImageAboutItsCentre) {
  CprFixture f(400, 200);
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCpr>(4);
  auto apply = [&](float x, float y) {
    float out[3];
    const float p[3] = {x, y, 0};
    TransformPoint3(out, p, view->ImageMatrix());
    return std::make_pair(out[0], out[1]);
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    float x, y;    // a view point
    float ex, ey;  // where the identity image sends it afterwards
  };
  const Case cases[] = {
      {"mirror horizontally", [&] { view->MirrorCpr(1); }, 0.2f, 0.3f, 0.8f, 0.3f},
      {"mirror vertically", [&] { view->MirrorCpr(0); }, 0.2f, 0.3f, 0.2f, 0.7f},
      {"zoom 2", [&] { view->ZoomCpr(2.0f); }, 1.0f, 1.0f, 0.75f, 0.75f},
      // 90 degrees on a 2:1 view: the aspect keeps the turn square on screen.
      {"rotate 90", [&] { view->RotateAboutViewAxis(kPi / 2); }, 0.75f, 0.5f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetIdentity4x4(view->MutableViewMatrix());
    view->SetCprMarker({0.5f, 0.5f, 0});
    c.act();
    const auto [x, y] = apply(c.x, c.y);
    EXPECT_NEAR(x, c.ex, 1e-5f);
    EXPECT_NEAR(y, c.ey, 1e-5f);
  }
  EXPECT_FALSE(view->IsMarkerShown());
  // A pan by 40 pixels right on a 400-pixel view moves the image by a tenth.
  SetIdentity4x4(view->MutableViewMatrix());
  view->OnRButtonDown(2, {100, 100});
  view->PanByDrag({140, 100});
  const auto [x, y] = apply(0.5f, 0.5f);
  EXPECT_NEAR(x, 0.4f, 1e-5f);
  EXPECT_NEAR(y, 0.5f, 1e-5f);
}

// The automatic orientation: the table rows for a band in known directions.
TEST(CprView, OrientationCorrectionPutsThePatientTheUsualWayUp) {
  CprFixture f(300, 300);
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCpr>(4);
  view->SetCprMode(1);
  struct Case {
    const char* name;
    Point3 from, to;
    float angle;
    int want[4];  // letters of left, right, bottom, top after the correction
  };
  // Mode 1 bands are across R_x(angle) (0, 1, 0): pi gives (0, -1, 0) .. first edge at +y.
  const Case cases[] = {
      {"path along x, band along y", {10, 30, 30}, {50, 30, 30}, kPi, {0, 1, 3, 2}},
      {"path along -x", {50, 30, 30}, {10, 30, 30}, kPi, {0, 1, 3, 2}},
      {"path along y (sagittal band)", {30, 10, 30}, {30, 50, 30}, kPi / 2, {2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.labels.DeleteAll();
    f.Tool({c.from, c.to});
    view->SetCprToolId(7);
    view->SetCprAngle(c.angle);
    view->ForgetImageMatrix();
    ASSERT_TRUE(view->BuildCprPath());
    view->BuildCprMatrix();
    ASSERT_TRUE(view->IsOrientationSettled());
    float frame[16];
    ASSERT_TRUE(view->GetCprFrame(frame));
    // The letters the corrected image shows.
    float fm[16];
    MultiplyMatrix4x4(fm, frame, view->ImageMatrix());
    const float edges[4][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    const float axes[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int e = 0; e < 4; ++e) {
      float d[3] = {fm[0] * edges[e][0] + fm[4] * edges[e][1],
                    fm[1] * edges[e][0] + fm[5] * edges[e][1],
                    fm[2] * edges[e][0] + fm[6] * edges[e][1]};
      NormalizeVector3(d);
      int best = 0;
      float bestDot = -2;
      for (int a = 0; a < 6; ++a) {
        const float dot = d[0] * axes[a][0] + d[1] * axes[a][1] + d[2] * axes[a][2];
        if (dot > bestDot) best = a, bestDot = dot;
      }
      EXPECT_EQ(best, c.want[e]) << "edge " << e;
    }
  }
}

// SampleCpr puts each curve point where the pass draws it, and PickVolumePoint at that pixel
// finds the point again (within a pixel of the band), also on a curved path with duplicates.
TEST(CprView, SampleAndPickAgreeWithTheCurveOnABentPath) {
  CprFixture f(400, 300);
  f.Volume(96, 96, 64);
  std::vector<Point3> arc;
  for (int i = 0; i <= 24; ++i) {
    const float a = kPi * float(i) / 24.0f;
    arc.push_back({48 + 30 * std::cos(a), 48 + 30 * std::sin(a), 32});
    if (i == 10) arc.push_back(arc.back());  // a duplicate in the middle
  }
  auto* tool = f.Tool(arc);
  tool->parameters.normal[0] = 0, tool->parameters.normal[1] = 0, tool->parameters.normal[2] = 1;
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    f.manager.DeleteAllWindows();
    auto* view = f.Add<WindowCpr>(4);
    view->SetCprMode(mode);
    view->SetCprToolId(7);
    view->SetCprAngle(mode == 0 ? kPi / 2 : kPi);
    ASSERT_TRUE(view->BuildCprPath());
    view->BuildCprMatrix();
    if (mode == 0) {
      view->ZoomCpr(0.08f);
      view->BuildCprMatrix();
    }
    std::vector<float> index(arc.size()), out(arc.size() * 3);
    for (std::size_t i = 0; i < arc.size(); ++i) index[i] = float(i);
    const int n = view->SampleCpr(index.data(), out.data());
    ASSERT_EQ(n, int(arc.size()));
    // The curve as the view shows it (flattened in modes 1-3).
    int count = 0;
    const Point3* shown = view->GetCprCurvePoints(count);
    ASSERT_EQ(count, int(arc.size()));
    int checked = 0;
    for (int i = 0; i < n; ++i) {
      const platform::Point p = PixelOfNdc(&out[std::size_t(3 * i)], f.w, f.h);
      if (p.x < 0 || p.y < 0 || p.x >= f.w || p.y >= f.h) continue;
      Point3 picked;
      if (!view->PickVolumePoint(picked, p)) {
        // Only the end points may fall into the half pixel beyond the path.
        EXPECT_TRUE(i == 0 || i == n - 1) << i;
        continue;
      }
      // One pixel of the image in millimetres along and across.
      const float* fit = view->FitMatrix();
      const float along = std::hypot(fit[0], fit[1]) / float(f.w);
      const float across = std::hypot(fit[4], fit[5]) / float(f.h) * 2 * kCprHalfWidth;
      const float pixel = std::sqrt(along * along + across * across) + 1e-3f;
      EXPECT_LE(Dist(picked, shown[i]), 1.5f * pixel) << "point " << i;
      ++checked;
    }
    EXPECT_GT(checked, 5);
  }
}

TEST(CprView, ClickBeyondTheBandEndPicksNothingAndCtrlClickStoresThePoint) {
  CprFixture f(400, 300);
  f.Volume(96, 96, 64);
  auto* view = f.Add<WindowCpr>(4);
  view->SetCprMode(1);
  f.Tool({{20, 40, 32}, {40, 40, 32}});
  view->SetCprToolId(7);
  ASSERT_TRUE(view->BuildCprPath());
  view->BuildCprMatrix();
  Point3 p;
  // The short curve is centred: the far left and right of the view lie beyond its ends.
  EXPECT_FALSE(view->PickVolumePoint(p, {2, 150}));
  EXPECT_FALSE(view->PickVolumePoint(p, {397, 150}));
  ASSERT_TRUE(view->PickVolumePoint(p, {200, 150}));
  EXPECT_NEAR(p.x, 30.0f, 0.5f);
  EXPECT_NEAR(p.y, 40.0f, 0.5f);
  EXPECT_EQ(view->OnLButtonDown(1 | 8, {200, 150}) & 1, 1);
  ASSERT_EQ(f.host.picked.size(), 1u);
  EXPECT_NEAR(f.host.picked[0].x, 30.0f, 0.5f);
  view->OnLButtonUp(0, {200, 150});
  view->OnLButtonDown(1 | 8, {2, 150});
  EXPECT_EQ(f.host.picked.size(), 1u);
  // The depth the view reports is that of the point under its centre.
  view->ComputeMatrix(nullptr);
  EXPECT_GE(view->GetSliceDepth(), -1.0f);
}

TEST(CprVertical, FrameIsPerpendicularAndRegularForEveryTangent) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowCprVertical>(1024);
  struct Case {
    const char* name;
    Point3 tangent;
  };
  EXPECT_FALSE(view->IsCprVerticalReady());
  for (const Case& c : {Case{"along z (head to foot)", {0, 0, -1}}, Case{"along +z", {0, 0, 1}},
                        Case{"along x", {1, 0, 0}}, Case{"oblique", {1, 1, 1}}}) {
    SCOPED_TRACE(c.name);
    f.labels.DeleteAll();
    f.Tool({{30, 30, 30}, {30 + 20 * c.tangent.x, 30 + 20 * c.tangent.y, 30 + 20 * c.tangent.z}});
    view->SetCprToolId(7);
    EXPECT_EQ(view->IsCprVerticalReady(), view->IsPositionSet());
    view->SetCprOffset(5.0f);
    EXPECT_TRUE(view->IsCprVerticalReady());
    ASSERT_TRUE(view->UpdateFrameFromCurve());
    const ViewFrame& fr = view->Frame();
    float t[3] = {c.tangent.x, c.tangent.y, c.tangent.z};
    NormalizeVector3(t);
    EXPECT_NEAR(fr.forward[0] * t[0] + fr.forward[1] * t[1] + fr.forward[2] * t[2], 1.0f, 1e-5f);
    EXPECT_NEAR(fr.up[0] * fr.forward[0] + fr.up[1] * fr.forward[1] + fr.up[2] * fr.forward[2],
                0.0f, 1e-5f);
    EXPECT_NEAR(fr.up[0] * fr.up[0] + fr.up[1] * fr.up[1] + fr.up[2] * fr.up[2], 1.0f, 1e-5f);
    EXPECT_NEAR(fr.centre[0], 30 + 5 * t[0], 1e-4f);
    float m[16];
    fr.GetMatrix(m, true);
    EXPECT_GT(std::fabs(m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                        m[8] * (m[1] * m[6] - m[5] * m[2])),
              0.99f);
  }
}

TEST(CprVertical, ZoomFitsTheConfiguredWidthAndANonPositiveWidthCountsAs25) {
  struct Case {
    float setting;
    float width;  // millimetres across the shorter side afterwards
  };
  for (Case c : {Case{25, 25}, Case{40, 40}, Case{0, 25}, Case{-3, 25}}) {
    SCOPED_TRACE(c.setting);
    CprFixture f(400, 300);
    f.Volume(64, 64, 64);
    CprCrossSectionWidth = c.setting;
    auto* view = f.Add<WindowCprVertical>(1024, 0, 0, 0.5f, 1.0f);
    f.Tool({{30, 30, 10}, {30, 30, 50}});
    view->SetCprToolId(7);
    view->SetCprOffset(20.0f);
    EXPECT_EQ(view->ZoomFitted(), 0);
    view->UpdateFrameFromCurve();
    view->ComputeMatrix(nullptr);
    EXPECT_EQ(view->ZoomFitted(), 1);
    const float shorter = std::min(200.0f, 300.0f);
    EXPECT_NEAR(view->GetPixelSpacing() * shorter, c.width, 0.01f * c.width);
    view->RequestFit();
    EXPECT_EQ(view->ZoomFitted(), 0);
  }
  CprCrossSectionWidth = 25.0f;
}

TEST(CprVertical, SpreadAndWheelMoveEveryCrossSectionTogether) {
  CprFixture f;
  f.Volume(64, 64, 64);
  std::vector<WindowCprVertical*> views;
  for (int i = 0; i < 5; ++i)
    views.push_back(f.Add<WindowCprVertical>(1024, 0.2f * i, 0, 0.2f, 0.5f));
  f.Tool({{10, 30, 30}, {50, 30, 30}});
  for (auto* v : views) v->SetCprToolId(7);
  CprSectionSpacing = 2.0f;
  f.manager.SpreadCprVerticalWindows(20.0f);
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(views[std::size_t(i)]->GetCprOffset(), 20.0f + 2.0f * float(i - 1), 1e-5f);
  views[2]->OnMouseWheel(0, -120, {160, 200});
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(views[std::size_t(i)]->GetCprOffset(), 19.9f + 2.0f * float(i - 1), 1e-5f);
  CprSectionSpacing = 1.0f;
}

TEST(CprProjected, DistancesFollowZUnlessTheParameterIsThree) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowProjectCpr>(2048);
  EXPECT_EQ(view->GetCprMode(), 3);
  auto* tool = f.Tool({{10, 20, 10}, {20, 25, 14}, {20, 25, 14}, {30, 20, 24}}, kLabelTypeNerveCpr);
  (void)tool;
  view->SetCprToolId(7);
  view->SetCprAngle(0.0f);
  ASSERT_TRUE(view->BuildCprPath());
  ASSERT_EQ(f.host.distances.size(), 2u);
  EXPECT_NEAR(f.host.distances[0], 4.0f, 1e-4f);
  EXPECT_NEAR(f.host.distances[1], 10.0f, 1e-4f);
  std::string name;
  view->GetViewName(name);
  EXPECT_EQ(name, "Cast-CPR");
  view->SetProjectionParameter(3, 0.0f);
  view->GetViewName(name);
  EXPECT_EQ(name, "CPR");
  ASSERT_TRUE(view->BuildCprPath());
  // Flattened along x (angle 0): the distances of the points in the plane x = 10.
  EXPECT_NEAR(f.host.distances[0], std::sqrt(25.0f + 16.0f), 1e-4f);
  EXPECT_NEAR(f.host.distances[1], std::sqrt(25.0f + 100.0f), 1e-4f);
  // The band turns about z: every pair is 80 mm apart along R_z(angle) x.
  view->SetCprAngle(kPi / 2);
  ASSERT_TRUE(view->BuildCprPath());
  const auto& s = view->StripPoints();
  EXPECT_NEAR(s[1].y - s[0].y, 2 * kCprHalfWidth, 1e-3f);
  EXPECT_NEAR(s[1].x - s[0].x, 0.0f, 1e-3f);
  // Mode 4 draws nothing (its band would never be a cross-section).
  view->SetCprMode(4);
  EXPECT_FALSE(view->BuildCprPath());
  EXPECT_EQ(view->ListCount(), 0);
  // One wheel notch turns every CPR view by a degree.
  view->SetCprMode(3);
  auto* other = f.Add<WindowCpr>(4, 0, 0, 0.1f, 0.1f);
  other->SetCprAngle(1.0f);
  view->SetCprAngle(1.0f);
  view->OnMouseWheel(0, 120, {200, 100});
  EXPECT_NEAR(view->CprAngle(), 1.0174533f, 1e-5f);
  EXPECT_NEAR(other->CprAngle(), 1.0174533f, 1e-5f);
}

TEST(CprProjected, SliderRunsFromZeroAtTheBottomToTwoPiAtTheTop) {
  CprFixture f(300, 200);
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowProjectCpr>(2048);
  view->DragSlider({290, 199});
  EXPECT_NEAR(view->CprAngle(), 0.0f, 0.05f);
  view->DragSlider({290, 0});
  EXPECT_NEAR(view->CprAngle(), 2 * kPi, 2 * 2 * kPi / 200 + 1e-3f);
}

// The batch view's letters stand at the same fractions of the view whatever its size: white
// over a dark shadow, at (0.02, 0.5), (0.97, 0.5), (0.5, 0.02) and (0.5, 0.96) of the view.
TEST(CprBatch, LettersStandAtFractionsOfTheView) {
  struct Case {
    int canvasW, canvasH;
    float x, y, w, h;
  };
  for (const Case& c : {Case{320, 240, 0, 0, 1, 1}, Case{1280, 800, 0.5f, 0.25f, 0.5f, 0.75f},
                        Case{400, 300, 0.1f, 0.2f, 0.3f, 0.4f}}) {
    SCOPED_TRACE(std::to_string(c.canvasW) + " " + std::to_string(c.x));
    CprFixture f(c.canvasW, c.canvasH);
    f.Volume(64, 64, 48);
    RecordingGl gl;
    f.host.gl = &gl;
    auto* slice = f.Add<WindowMpr>(1, 0, 0, 0.01f, 0.01f);
    slice->SetOrientation(1);
    slice->ResetViewFrame();
    slice->ComputeMatrix(nullptr);
    auto* batch = new LabelBatch(&f.labels);
    batch->SetId(40);
    batch->SetCreateWindow(f.manager.IndexOf(slice));
    const Point3 centre{32, 32, 24};
    batch->SetPoints(1, &centre);
    ASSERT_TRUE(batch->SetSpacing(3.0f));
    ASSERT_TRUE(batch->SetSize(20.0f, 6.0f));
    f.labels.AddFinished(batch);
    auto* view = f.Add<WindowBatch>(512, c.x, c.y, c.w, c.h);
    view->SetBatchToolId(40);
    view->DrawOrientationLetters();
    ASSERT_EQ(gl.texts.size(), 8u);
    const float places[4][2] = {{0.02f, 0.5f}, {0.97f, 0.5f}, {0.5f, 0.02f}, {0.5f, 0.96f}};
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE(side);
      const RecordingGl::Text& shadow = gl.texts[2 * side];
      const RecordingGl::Text& letter = gl.texts[2 * side + 1];
      // Canvas NDC of the view's point.
      const float nx = 2.0f * (c.x + places[side][0] * c.w) - 1.0f;
      const float ny = 2.0f * (c.y + places[side][1] * c.h) - 1.0f;
      EXPECT_NEAR(letter.x, nx, 1e-4f);
      EXPECT_NEAR(letter.y, ny, 1e-4f);
      EXPECT_EQ(letter.style.r + letter.style.g + letter.style.b, 3.0f);
      EXPECT_EQ(shadow.style.r + shadow.style.g + shadow.style.b, 0.0f);
      EXPECT_EQ(shadow.text, letter.text);
      EXPECT_EQ(letter.text, std::string(1, "RLAPIS?"[view->EdgeLetters()[side]]));
    }
  }
}

TEST(CprBatch, ANewLabelResetsRotationAndFit) {
  CprFixture f;
  f.Volume(64, 64, 64);
  auto* view = f.Add<WindowBatch>(512);
  EXPECT_EQ(view->GetCprMode(), 1);
  EXPECT_EQ(view->ModelType(), 1);
  view->SetCprImageRotation(30.0f);
  EXPECT_EQ(view->SetBatchToolId(5), 1);
  EXPECT_EQ(view->ImageRotationDegrees(), 0.0f);
  view->SetCprImageRotation(30.0f);
  EXPECT_EQ(view->SetBatchToolId(5), 0);
  EXPECT_EQ(view->ImageRotationDegrees(), 30.0f);
  view->SetCprLocked(1);
  EXPECT_EQ(view->SetBatchToolId(6), 0);
  EXPECT_EQ(view->GetCprToolId(), 5);
  // The CPR binding of the manager skips batch views.
  view->SetCprLocked(0);
  f.manager.SetCprToolIdAll(9);
  EXPECT_EQ(view->GetCprToolId(), 5);
  EXPECT_EQ(view->Export("/nonexistent/x", false), -1);
  f.Tool({{1, 1, 1}, {3, 3, 3}}, kLabelTypeCprTool, 5);
  EXPECT_EQ(view->Export("/nonexistent/x", false), -2);
}

}  // namespace
}  // namespace vx::tridex::test
