// The endoscopy view without GL: where the eye sits on its path and where it looks, the fly
// limits of the wheel, the frame a path direction gives (any direction, the negative x axis
// included), the turn toward the path, the binding to path labels, the fly parameters and the
// scale of the curve range handed to the pass.
#include <gtest/gtest.h>

#include <cmath>

#include "shared/matrix4.h"
#include "tests/workstation/views/endoscopy_fixture.h"
#include "workstation/messages.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/show_work.h"

namespace vx::tridex::test {
namespace {

constexpr float kDegree = 0.017453293f;

float Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void ExpectPoint(const Point3& p, float x, float y, float z, const char* what) {
  EXPECT_NEAR(p.x, x, 1e-4f) << what;
  EXPECT_NEAR(p.y, y, 1e-4f) << what;
  EXPECT_NEAR(p.z, z, 1e-4f) << what;
}

TEST(EndoscopyFly, TheEyeSitsAtFlyDistanceOnAStraightPathAndLooksAlongIt) {
  EndoscopyCanvas c;
  WindowVE* view = c.Add();
  // A straight way of 40 mm along +y.
  const int way = c.host.AddPath(kLabelTypeVeWay, {{10, 20, 30}, {10, 60, 30}});
  view->SetPathLabel(way);
  EXPECT_EQ(view->GetPathLabel(), way);
  EXPECT_EQ(view->FlyDistance(), 0.0f);  // the length known before the first read: none
  ASSERT_TRUE(view->GetPathPoints());
  EXPECT_FLOAT_EQ(view->PathLength(), 40.0f);
  struct Case {
    float distance;
    float y;
  } cases[] = {{0.0f, 20.0f}, {12.5f, 32.5f}, {40.0f, 60.0f}, {55.0f, 60.0f}};
  for (const Case& k : cases) {
    view->SetFlyDistance(k.distance);
    Point3 e;
    ASSERT_TRUE(view->GetEyePoint(e));
    ExpectPoint(e, 10, k.y, 30, "eye");
    float d[3];
    ASSERT_TRUE(view->ComputeViewDirection(d));
    EXPECT_NEAR(d[1], 1.0f, 1e-6f) << k.distance;
    // lightType 1 turns the frame to look along the path, head up (+z) for a view along +y.
    EXPECT_NEAR(view->Frame().forward[1], 1.0f, 1e-6f);
    EXPECT_NEAR(view->Frame().up[2], 1.0f, 1e-6f);
  }
}

TEST(EndoscopyFly, OnABentPathTheEyeFollowsEachSegment) {
  EndoscopyCanvas c;
  WindowVE* view = c.Add();
  const Point3 path[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {10, 0, 10}};
  view->SetPathPoints(path, 4);
  EXPECT_FLOAT_EQ(view->PathLength(), 20.0f);
  struct Case {
    float distance;
    Point3 eye;
    float direction[3];
  } cases[] = {
      {0.0f, {0, 0, 0}, {1, 0, 0}},
      {4.0f, {4, 0, 0}, {1, 0, 0}},
      {10.0f, {10, 0, 0}, {1, 0, 0}},
      {13.0f, {10, 0, 3}, {0, 0, 1}},
      // Beyond the end (the last segment has no length): the last point, the last direction.
      {25.0f, {10, 0, 10}, {0, 0, 1}},
  };
  for (const Case& k : cases) {
    view->SetFlyDistance(k.distance);
    Point3 e;
    ASSERT_TRUE(view->GetEyePoint(e));
    ExpectPoint(e, k.eye.x, k.eye.y, k.eye.z, "bent eye");
    float d[3];
    ASSERT_TRUE(view->DirectionAt(d));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], k.direction[i], 1e-6f) << k.distance;
  }
  // A single point or coincident points give no direction.
  const Point3 still[] = {{1, 1, 1}, {1, 1, 1}};
  view->SetPathPoints(still, 2);
  float d[3];
  EXPECT_FALSE(view->DirectionAt(d));
  view->SetPathPoints(still, 1);
  EXPECT_FALSE(view->DirectionAt(d));
}

TEST(EndoscopyFly, TheWheelStopsAtBothEndsOfAWayAndTellsThePathTheEye) {
  EndoscopyCanvas c;
  WindowVE* view = c.Add();
  const int way = c.host.AddPath(kLabelTypeVeWay, {{0, 0, 0}, {0, 10, 0}});
  view->SetPathLabel(way);
  ASSERT_TRUE(view->GetPathPoints());
  // Backwards from 0.4 with a step of 1: 0, not -0.6.
  view->SetFlyDistance(0.4f);
  view->StepFly(false);
  EXPECT_EQ(view->FlyDistance(), 0.0f);
  // Forward steps on a way of length 10 stop at 10.
  const platform::Point inside{100, 100};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(view->OnMouseWheel(0, 120, inside), 1);
  EXPECT_EQ(view->FlyDistance(), 10.0f);
  EXPECT_EQ(c.host.MessagesOf(WM_VIEW_DRAG_STEP).size(), 12u);
  auto* label = static_cast<LabelVeWay*>(c.host.labelManager.FindLabel(way));
  ASSERT_TRUE(label->HasEyePoint());
  ExpectPoint(label->EyePoint(), 0, 10, 0, "reported eye");
  view->OnMouseWheel(0, -120, inside);
  EXPECT_EQ(view->FlyDistance(), 9.0f);
  ExpectPoint(label->EyePoint(), 0, 9, 0, "reported eye after a step back");
  // Outside the view the wheel does nothing.
  EXPECT_EQ(view->OnMouseWheel(0, 120, {300, 100}), 0);
  EXPECT_EQ(view->FlyDistance(), 9.0f);
  // A ball has no upper limit: the eye backs away from it.
  const int ball = c.host.AddPath(kLabelTypeVeBall, {{5, 5, 5}});
  view->SetPathLabel(ball);
  ASSERT_TRUE(view->GetPathPoints());
  view->SetFlyDistance(9.0f);
  for (int i = 0; i < 5; ++i) view->StepFly(true);
  EXPECT_EQ(view->FlyDistance(), 14.0f);
}

TEST(EndoscopyFly, ABallIsSeenFromFlyDistanceAlongTheViewAxisAsTheViewTurns) {
  EndoscopyCanvas c;
  c.host.AddIdentityVolume(0);
  WindowVE* view = c.Add();
  const int ball = c.host.AddPath(kLabelTypeVeBall, {{5, 6, 7}});
  view->SetPathLabel(ball);
  EXPECT_EQ(view->PathKindValue(), WindowVE::kBall);
  ASSERT_TRUE(view->GetPathPoints());
  view->SetFlyDistance(15.0f);
  float d[3];
  ASSERT_TRUE(view->ComputeViewDirection(d));
  view->AlignViewToDirection(d);  // a ball: the standard direction 1, looking along +y
  Point3 e;
  ASSERT_TRUE(view->GetEyePoint(e));
  ExpectPoint(e, 5, 6 - 15, 7, "eye before the ball");
  // The user turns the view: the eye stays 15 mm from the ball, on the new view axis.
  view->SetLastPointer({100, 100});
  view->RotateEye({140, 100});
  EXPECT_EQ(view->UserTurned(), 1);
  ASSERT_TRUE(view->GetEyePoint(e));
  const float back[3] = {5 - e.x, 6 - e.y, 7 - e.z};
  EXPECT_NEAR(Length(back), 15.0f, 1e-3f);
  EXPECT_NEAR(Dot(back, view->Frame().forward) / 15.0f, 1.0f, 1e-5f);
  EXPECT_GT(std::fabs(view->Frame().forward[0]), 0.05f);
}

// The frame of every direction is a unit right-handed basis whose forward is the direction.
TEST(EndoscopyFrame, EveryPathDirectionGivesAUnitFrameTheNegativeXAxisIncluded) {
  const float s = 1.0f / std::sqrt(3.0f);
  const float cases[][3] = {
      {1, 0, 0}, {-1, 0, 0},  {-0.99999f, 0.0044f, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
      {s, s, s}, {-s, -s, s}, {0.9998f, 0, 0.02f}};
  for (const auto& raw : cases) {
    float d[3] = {raw[0], raw[1], raw[2]};
    NormalizeVector3KeepZero(d);
    float up[3], right[3];
    EndoscopeBasis(d, up, right);
    EXPECT_NEAR(Length(up), 1.0f, 1e-5f) << d[0] << " " << d[1] << " " << d[2];
    EXPECT_NEAR(Length(right), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(up, d), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(right, d), 0.0f, 1e-5f);
    float c[3];
    CrossProduct3(c, d, up);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], right[i], 1e-5f);
  }
  // Through the view: a way along -x in lightType 1 gives a finite view matrix looking along
  // -x with z up.
  EndoscopyCanvas c;
  c.host.AddIdentityVolume(0);
  WindowVE* view = c.Add();
  const Point3 path[] = {{50, 5, 5}, {10, 5, 5}};
  view->SetPathPoints(path, 2);
  float d[3];
  ASSERT_TRUE(view->ComputeViewDirection(d));
  EXPECT_NEAR(view->Frame().forward[0], -1.0f, 1e-6f);
  EXPECT_NEAR(view->Frame().up[2], 1.0f, 1e-6f);
  float m[16];
  view->ComputeMatrix(m);
  for (float v : m) EXPECT_TRUE(std::isfinite(v));
}

TEST(EndoscopyFrame, ThePathTurnsTheViewOnlyBeyondHalfADegreeAndUntilTheUserTurnsIt) {
  EndoscopyCanvas c;
  WindowVE* view = c.Add();
  ASSERT_EQ(view->SetFlyParameter(1, 0.0f), 1);  // parallel: the frame is only turned by Align
  struct Case {
    float degrees;
    bool turns;
  } cases[] = {{0.0f, false}, {0.3f, false}, {1.0f, true}, {90.0f, true}, {179.7f, false}};
  for (const Case& k : cases) {
    const float start[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    std::memcpy(view->Frame().forward, start, sizeof start);
    std::memcpy(view->Frame().up, up, sizeof up);
    const float a = k.degrees * kDegree;
    const float d[3] = {std::sin(a), std::cos(a), 0.0f};
    view->AlignViewToDirection(d);
    const float* f = view->Frame().forward;
    if (k.turns) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(f[i], d[i], 1e-5f) << k.degrees;
      EXPECT_NEAR(Dot(view->Frame().up, f), 0.0f, 1e-5f);
    } else {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(f[i], start[i]) << k.degrees;
    }
  }
  // After a user turn the path no longer turns the view in lightType 1 either.
  ASSERT_EQ(view->SetFlyParameter(1, 2.0f), 1);
  EXPECT_EQ(view->LightType(), 1);
  const Point3 path[] = {{0, 0, 0}, {0, 0, 10}};
  view->SetPathPoints(path, 2);
  view->SetLastPointer({50, 50});
  view->RotateEye({50, 50});  // on the last point: nothing
  EXPECT_EQ(view->UserTurned(), 0);
  view->RotateEye({80, 50});
  ASSERT_EQ(view->UserTurned(), 1);
  float before[3];
  std::memcpy(before, view->Frame().forward, sizeof before);
  float d[3];
  ASSERT_TRUE(view->ComputeViewDirection(d));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(view->Frame().forward[i], before[i]);
}

TEST(EndoscopyBinding, OnlyPathLabelsBindAndAGoneLabelLeavesTheViewEmpty) {
  EndoscopyCanvas c;
  WindowVE* view = c.Add();
  const int line = c.host.AddPath(kLabelTypePolygonalLine, {{0, 0, 0}, {5, 0, 0}});
  const int way = c.host.AddPath(kLabelTypeVeWay, {{0, 0, 0}, {0, 30, 0}});
  const int ball = c.host.AddPath(kLabelTypeVeBall, {{1, 2, 3}});
  EXPECT_FALSE(view->GetPathPoints());  // unbound
  view->SetPathLabel(way);
  ASSERT_TRUE(view->GetPathPoints());
  view->SetPathLabel(line);  // another type keeps the binding
  EXPECT_EQ(view->GetPathLabel(), way);
  EXPECT_EQ(view->PathKindValue(), WindowVE::kWay);
  view->SetPathLabel(12345);  // no such label
  EXPECT_EQ(view->GetPathLabel(), way);
  // Binding starts the eye at the length of the path last read: the far end of the way.
  view->SetPathLabel(way);
  EXPECT_EQ(view->FlyDistance(), 30.0f);
  view->SetPathLabel(ball);
  EXPECT_EQ(view->PathKindValue(), WindowVE::kBall);
  ASSERT_TRUE(view->GetPathPoints());
  EXPECT_EQ(view->PathPoints().size(), 1u);
  // The label is deleted: no path, the id is kept.
  c.host.labelManager.DeleteLabel(c.host.labelManager.FindLabel(ball));
  EXPECT_FALSE(view->GetPathPoints());
  EXPECT_EQ(view->GetPathLabel(), ball);
}

TEST(EndoscopyParameters, FlyParametersByKind) {
  EndoscopyCanvas c;
  WindowVE* view = c.Add();
  EXPECT_EQ(view->LightType(), 1);
  EXPECT_FLOAT_EQ(view->EyeHeight(), -0.6f);
  EXPECT_EQ(view->SetFlyParameter(1, 2.0f), 1);
  EXPECT_EQ(view->LightType(), 0);
  EXPECT_EQ(view->SetFlyParameter(1, 2.0f), 1);
  EXPECT_EQ(view->LightType(), 1);
  EXPECT_EQ(view->SetFlyParameter(3, 1500.0f), 1);
  EXPECT_FLOAT_EQ(view->EyeHeight(), 1.5f);
  EXPECT_EQ(view->SetFlyParameter(2, 1.0f), 1);
  EXPECT_EQ(view->PathKindValue(), 1);
  for (int kind : {0, 4, -1}) {
    EXPECT_EQ(view->SetFlyParameter(kind, 7.0f), -1) << kind;
    EXPECT_EQ(view->LightType(), 1);
    EXPECT_FLOAT_EQ(view->EyeHeight(), 1.5f);
    EXPECT_EQ(view->PathKindValue(), 1);
  }
  // Zoom only in the parallel form.
  float before[16];
  std::memcpy(before, view->CanvasMatrix(), sizeof before);
  view->SetZoom(1.1f);
  EXPECT_EQ(std::memcmp(before, view->CanvasMatrix(), sizeof before), 0);
  view->SetFlyParameter(1, 0.0f);
  view->SetZoom(1.1f);
  EXPECT_NE(std::memcmp(before, view->CanvasMatrix(), sizeof before), 0);
}

TEST(EndoscopyPass, TheCurveRangeScaleIsFiniteEvenWithoutWidth) {
  EndoscopyCanvas c;
  VolumeData volume;
  volume.size[0] = volume.size[1] = volume.size[2] = 32;
  volume.textureOffset = 1024;
  c.host.AddCubeVolume(0, &volume, 64.0f);
  WindowVE* view = c.Add();
  const Point3 eye{32, 10, 32};
  struct Case {
    const char* name;
    std::vector<float> xs;
    float fa, fb;
  } cases[] = {
      {"range 0..1000", {0.0f, 1000.0f}, 65.535f, -1.024f},
      {"one point", {300.0f}, 0.0f, 0.0f},
      {"two points at one value", {300.0f, 300.0f}, 0.0f, 0.0f},
  };
  for (const Case& k : cases) {
    view->ClearColorPoints();
    for (float x : k.xs) view->AddColorPoint(x, 1, 1, 1, 0.5f, 0.0f);
    LitVrUniformBlock block;
    ASSERT_TRUE(view->FillVePass(block, eye)) << k.name;
    EXPECT_TRUE(std::isfinite(block.fa) && std::isfinite(block.fb)) << k.name;
    EXPECT_NEAR(block.fa, k.fa, 1e-4f) << k.name;
    EXPECT_NEAR(block.fb, k.fb, 1e-4f) << k.name;
  }
  // The rest of the block: the eye in texture coordinates, the view centre, the parameters.
  LitVrUniformBlock block;
  ASSERT_TRUE(view->FillVePass(block, eye));
  EXPECT_NEAR(block.centerPos[0], 0.5f, 1e-6f);
  EXPECT_NEAR(block.centerPos[1], 10.0f / 64.0f, 1e-6f);
  EXPECT_NEAR(block.centerPos[2], 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(block.wndCenter[0], 0.5f);
  EXPECT_FLOAT_EQ(block.wndCenter[1], 0.5f);
  EXPECT_EQ(block.lightType, 1);
  EXPECT_FLOAT_EQ(block.eyeHeight, -0.6f);
  EXPECT_FLOAT_EQ(block.tinyStep, c.host.rayStep);
  EXPECT_NEAR(Length(block.lightDir), 1.0f, 1e-5f);
  for (int col = 0; col < 3; ++col) EXPECT_NEAR(Length(&block.invMvpMatrix[col * 4]), 1.0f, 1e-5f);
  // The parallel form puts the eye at the view's centre, at depth 0.
  view->SetFlyParameter(1, 0.0f);
  ASSERT_TRUE(view->FillVePass(block, eye));
  EXPECT_NEAR(block.zPos, 0.0f, 1e-5f);
  float p[3];
  const float q[3] = {eye.x, eye.y, eye.z};
  TransformPoint3(p, q, view->GetModelMatrix());
  EXPECT_NEAR(p[0], 0.0f, 1e-5f);
  EXPECT_NEAR(p[1], 0.0f, 1e-5f);
  // Without a volume nothing is filled.
  c.host.data.clear();
  EXPECT_FALSE(view->FillVePass(block, eye));
}

TEST(EndoscopyBinding, TheRenderHostBuildsAnEndoscopyViewForTypeEight) {
  WindowManager manager;
  const auto view = ShowWork::MakeView(manager, 8);
  const auto* ve = dynamic_cast<const WindowVE*>(view.get());
  ASSERT_NE(ve, nullptr);
  EXPECT_EQ(ve->GetType(), 8);
  EXPECT_EQ(ve->GetTool(), 4);
  std::string name;
  ve->GetViewName(name);
  EXPECT_EQ(name, "Virtual Endoscopy");
}

TEST(EndoscopyMouse, TheRightButtonTurnsAndWithTheLeftHeldZooms) {
  EndoscopyCanvas c;
  WindowVE* view = c.Add();
  view->OnRButtonDown(2, {100, 100});
  EXPECT_EQ(view->GetOperation(), 4);
  view->OnMouseMove(2, {130, 100});
  EXPECT_EQ(view->UserTurned(), 1);
  view->OnRButtonUp(0, {130, 100});
  EXPECT_EQ(view->GetOperation(), 0);
  view->OnLButtonDown(1, {100, 100});
  view->OnRButtonDown(3, {100, 100});
  EXPECT_EQ(view->GetOperation(), 3);
}

}  // namespace
}  // namespace vx::tridex::test
