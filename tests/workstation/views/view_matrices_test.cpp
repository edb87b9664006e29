// View matrices and tools: the trackball, maximise and restore, rotation about the screen axis,
// the standard orientations and their classification, the frame reset, the first fit, and the
// orientation letters on volumes of known patient orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "tests/workstation/views/views_fixture.h"

namespace vx::tridex::test {
namespace {

constexpr float kPi = 3.14159265f;

void ExpectMatrixNear(const float* a, const float* b, float tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST(ViewMatrices, TrackballKeepsTheRotationCentresPixel) {
  ManagerFixture f(200, 200);
  f.host.AddIdentityVolume(0);
  f.host.rotationCentre = {0.3f, -0.2f, 0.1f};
  RecordingView* v = f.Add(2, 0, 0, 1, 1);
  v->OnLButtonDown(1, {100, 100});
  v->SetLastPointer({100, 100});
  float before[3], after[3];
  const float c[3] = {0.3f, -0.2f, 0.1f};
  v->ComputeMatrix(nullptr);
  TransformPoint3(before, c, v->GetModelMatrix());
  // At the last pointer point nothing turns.
  float canvasBefore[16];
  std::memcpy(canvasBefore, v->CanvasMatrix(), 64);
  v->RotateByDrag({100, 100});
  ExpectMatrixNear(v->CanvasMatrix(), canvasBefore, 0.0f);
  // 100 pixels to the right: 0.3 rad about -u.
  const ViewFrame start = *v->GetViewFrame();
  v->RotateByDrag({200, 100});
  ViewFrame expected = start;
  const float minusUp[3] = {-start.up[0], -start.up[1], -start.up[2]};
  expected.RotateAboutAxis(0.3f, minusUp);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(v->GetViewFrame()->forward[i], expected.forward[i], 1e-6f);
    EXPECT_NEAR(v->GetViewFrame()->up[i], expected.up[i], 1e-6f);
  }
  const float dot = start.forward[0] * v->GetViewFrame()->forward[0] +
                    start.forward[1] * v->GetViewFrame()->forward[1] +
                    start.forward[2] * v->GetViewFrame()->forward[2];
  EXPECT_NEAR(std::acos(dot), 0.3f, 1e-4f);
  v->ComputeMatrix(nullptr);
  TransformPoint3(after, c, v->GetModelMatrix());
  EXPECT_NEAR(after[0], before[0], 1e-5f);
  EXPECT_NEAR(after[1], before[1], 1e-5f);
}

TEST(ViewMatrices, MaximiseAndRestoreReturnTheCanvasMatrix) {
  ManagerFixture f(300, 200);
  RecordingView* v = f.Add(1, 0.5f, 0.5f, 0.5f, 0.5f);
  float m[16];
  BuildRotation4x4(m, 0.4f, 0.2f, 0.5f, 1.0f);
  m[12] = 0.3f, m[13] = -0.1f;
  v->MultiplyViewMatrix(m);  // canvas matrix := m x identity
  float original[16];
  std::memcpy(original, v->CanvasMatrix(), 64);
  v->ToggleMaximise(1);
  // Moving NDC (0.5, 0.5) to the origin, then scaling by 2.
  float expected[16], t[16], s[16];
  SetIdentity4x4(t);
  t[12] = -0.5f, t[13] = -0.5f;
  SetIdentity4x4(s);
  s[0] = s[5] = s[10] = 2.0f;
  float st[16];
  MultiplyMatrix4x4(st, s, t);
  MultiplyMatrix4x4(expected, st, original);
  ExpectMatrixNear(v->CanvasMatrix(), expected, 1e-6f);
  EXPECT_TRUE(v->IsMaximised());
  v->ToggleMaximise(0);
  ExpectMatrixNear(v->CanvasMatrix(), original, 1e-6f);
  float x, y, w, h;
  v->GetPosition(x, y);
  v->GetSize(w, h);
  EXPECT_EQ((std::array<float, 4>{x, y, w, h}), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
  // The MPR-layout form maximises into the left 0.6 and refits.
  v->ToggleMaximiseMpr(1);
  v->GetSize(w, h);
  EXPECT_EQ(w, 0.6f);
  EXPECT_FALSE(v->IsMatrixBuilt());
}

TEST(ViewMatrices, RotateAboutViewAxisKeepsPixelLengths) {
  ManagerFixture f(200, 100);
  RecordingView* v = f.Add(1, 0, 0, 1, 1);
  v->SaveMatrices();
  v->RotateAboutViewAxis(kPi / 2);
  // A horizontal segment of 40 pixels from the canvas centre.
  const float a[3] = {0, 0, 0}, b[3] = {40.0f / 100.0f, 0, 0};  // NDC: 100 pixels per unit in x
  float pa[3], pb[3];
  TransformPoint3(pa, a, v->CanvasMatrix());
  TransformPoint3(pb, b, v->CanvasMatrix());
  const float dxPixels = (pb[0] - pa[0]) * 100.0f, dyPixels = (pb[1] - pa[1]) * 50.0f;
  EXPECT_NEAR(dxPixels, 0.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(dyPixels), 40.0f, 1e-3f);
  // Absolute from the saved state: the same angle twice gives the same matrix.
  float once[16];
  std::memcpy(once, v->CanvasMatrix(), 64);
  v->RotateAboutViewAxis(kPi / 2);
  ExpectMatrixNear(v->CanvasMatrix(), once, 0.0f);
}

TEST(ViewMatrices, PanZoomAndFit) {
  ManagerFixture f(200, 100);
  RecordingView* v = f.Add(1, 0, 0, 0.5f, 1);
  v->OnLButtonDown(1, {10, 10});
  v->SetLastPointer({10, 10});
  v->PanByDrag({110, 60});  // a whole view width to the right, half its height down
  EXPECT_FLOAT_EQ(v->CanvasMatrix()[12], 1.0f);
  EXPECT_FLOAT_EQ(v->CanvasMatrix()[13], -0.5f);
  v->Zoom(2.0f);
  EXPECT_FLOAT_EQ(v->CanvasMatrix()[0], 2.0f);
  EXPECT_FLOAT_EQ(v->CanvasMatrix()[12], 1.0f);
  // The first fit: a unit cube under an identity frame into the left half.
  f.host.AddIdentityVolume(0);
  RecordingView* w = f.Add(1, 0, 0, 0.5f, 1);
  w->ComputeMatrix(nullptr);
  EXPECT_TRUE(w->IsMatrixBuilt());
  EXPECT_FLOAT_EQ(w->CanvasMatrix()[0], 0.95f);  // min(2 * 0.5, 2 * 1) = 1
  EXPECT_FLOAT_EQ(w->CanvasMatrix()[12], -0.5f);
  EXPECT_FLOAT_EQ(w->CanvasMatrix()[13], 0.0f);
  ExpectMatrixNear(w->InitialCanvasMatrix(), w->CanvasMatrix(), 0.0f);
}

TEST(ViewMatrices, OrientationsAndClassification) {
  ManagerFixture f;
  RecordingView* v = f.Add(1, 0, 0, 1, 1);
  for (int kind : {1, 2, 3}) {
    float m[16];
    BuildOrientationMatrix(m, kind);
    EXPECT_EQ(ClassifyOrientationMatrix(m, kind), kind);
    // Ten degrees away is oblique.
    float r[16], turned[16];
    BuildRotation4x4(r, 10.0f * kPi / 180.0f, 1, 1, 0);
    MultiplyMatrix4x4(turned, r, m);
    EXPECT_EQ(ClassifyOrientationMatrix(turned, kind), 4) << kind;
  }
  v->SetOrientation(2);
  v->MutableViewMatrix()[0] = 7.0f;  // a second SetOrientation (2) must not rebuild
  v->SetOrientation(2);
  EXPECT_EQ(v->GetViewMatrix()[0], 7.0f);
  v->SetOrientation(3);
  EXPECT_EQ(v->GetInitialOrientationKind(), 2);
  v->RestoreOrientationMatrix();
  EXPECT_NEAR(v->GetViewMatrix()[0], 1.0f, 1e-6f);
  std::string name;
  v->GetViewName(name);
  EXPECT_EQ(name, "Coronal");

  f.host.volumeCentre = {1, 2, 3};
  RecordingView* t = f.Add(1, 0, 0, 1, 1);
  t->SetOrientation(1);
  t->ResetViewFrame();
  const ViewFrame* frame = t->GetViewFrame();
  EXPECT_EQ((std::array<float, 3>{frame->forward[0], frame->forward[1], frame->forward[2]}),
            (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ((std::array<float, 3>{frame->up[0], frame->up[1], frame->up[2]}),
            (std::array<float, 3>{0, -1, 0}));
  float right[3];
  frame->ScreenRight(right);
  EXPECT_EQ((std::array<float, 3>{right[0], right[1], right[2]}), (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(frame->centre[2], 3.0f);
}

// The letter of a patient-space vector: its largest component with its sign (LPS: +x L, +y P,
// +z S).
std::string LetterOf(const float* v) {
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(v[i]) > std::fabs(v[axis])) axis = i;
  static const char* kNeg[3] = {"R", "A", "I"};
  static const char* kPos[3] = {"L", "P", "S"};
  return v[axis] < 0 ? kNeg[axis] : kPos[axis];
}

TEST(ViewOverlays, OrientationLettersFollowThePatient) {
  // Volumes by their DICOM direction cosines (row, column).
  struct Volume {
    const char* name;
    float row[3], column[3];
  };
  const Volume volumes[] = {
      {"head first supine", {1, 0, 0}, {0, 1, 0}},  {"feet first supine", {-1, 0, 0}, {0, 1, 0}},
      {"head first prone", {-1, 0, 0}, {0, -1, 0}}, {"feet first prone", {1, 0, 0}, {0, -1, 0}},
      {"coronal", {1, 0, 0}, {0, 0, -1}},
  };
  for (const Volume& vol : volumes)
    for (int kind : {1, 2, 3}) {
      ManagerFixture f(400, 400);
      ViewVolumeGeometry g;
      SetIdentity4x4(g.fitting);
      SetIdentity4x4(g.texture);
      SetIdentity4x4(g.patientOrientation);
      std::memcpy(g.patientOrientation, vol.row, 12);
      std::memcpy(g.patientOrientation + 4, vol.column, 12);
      f.host.volumes[0] = g;
      RecordingView* v = f.Add(1, 0, 0, 1, 1);
      v->SetOrientation(kind);
      v->ResetViewFrame();
      // Expected: screen right and up as volume directions, through the direction cosines.
      const ViewFrame* fr = v->GetViewFrame();
      float right[3], normal[3];
      fr->ScreenRight(right);
      CrossProduct3(normal, vol.row, vol.column);
      auto toPatient = [&](const float* d, float* out) {
        for (int i = 0; i < 3; ++i)
          out[i] = vol.row[i] * d[0] + vol.column[i] * d[1] + normal[i] * d[2];
      };
      float pr[3], pu[3], pl[3], pd[3];
      toPatient(right, pr);
      toPatient(fr->up, pu);
      for (int i = 0; i < 3; ++i) pl[i] = -pr[i], pd[i] = -pu[i];
      const std::string expected = LetterOf(pl) + LetterOf(pr) + LetterOf(pd) + LetterOf(pu);
      // The GL letters (left, right, bottom, top).
      v->DrawOrientationLetters();
      std::string gl;
      for (int side = 0; side < 4; ++side)
        gl += OrientationLetter(v->GetOrientationLetterCode(side));
      EXPECT_EQ(gl, expected) << vol.name << " kind " << kind;
      // The GDI letters.
      GuiApp();
      QImage image(400, 400, QImage::Format_RGB32);
      platform::DrawDC dc(image);
      v->DrawOrientationLetters2(dc);
      std::string gdi;
      for (int side = 0; side < 4; ++side)
        gdi += OrientationLetter(v->GetOrientationLetterCode(side));
      EXPECT_EQ(gdi, expected) << vol.name << " kind " << kind;
      EXPECT_EQ(v->GetOrientationLetterCode(4), -2);
    }
}

TEST(ViewOverlays, StandardLettersAndRoll) {
  // Identity patient orientation: transverse R L P A (left, right, bottom, top), coronal R L I S,
  // sagittal A P I S; a roll of 180 degrees swaps both pairs.
  const std::pair<int, std::string> cases[] = {{1, "RLPA"}, {2, "RLIS"}, {3, "APIS"}};
  for (const auto& [kind, letters] : cases) {
    ManagerFixture f;
    f.host.AddIdentityVolume(0);
    RecordingView* v = f.Add(1, 0, 0, 1, 1);
    v->SetOrientation(kind);
    v->ResetViewFrame();
    v->DrawOrientationLetters();
    std::string got;
    for (int side = 0; side < 4; ++side)
      got += OrientationLetter(v->GetOrientationLetterCode(side));
    EXPECT_EQ(got, letters);
    v->Frame().RotateAboutForward(kPi);
    v->DrawOrientationLetters();
    std::string rolled;
    for (int side = 0; side < 4; ++side)
      rolled += OrientationLetter(v->GetOrientationLetterCode(side));
    const std::string swapped = {letters[1], letters[0], letters[3], letters[2]};
    EXPECT_EQ(rolled, swapped);
  }
}

TEST(ViewOverlays, PlacementOfTextsAndLockIcon) {
  // A view 300 x 200 at the canvas origin on 600 x 500.
  ManagerFixture f(600, 500);
  RecordingView* v = f.Add(1, 0, 0, 0.5f, 0.4f);
  float p[3];
  v->OverlayPixel(0, 1, 4, -2, p);  // caption
  EXPECT_NEAR(p[0], 4, 1e-4f);
  EXPECT_NEAR(p[1], 500 - 200 + 2, 1e-3f);
  v->OverlayPixel(0, 0, 4, 32, p);  // window/level
  EXPECT_NEAR(p[1], 500 - 32, 1e-3f);
  GuiApp();
  QImage image(600, 500, QImage::Format_RGB32);
  platform::DrawDC dc(image);
  v->DrawLockIcon(dc);  // state 0 draws nothing but moves the rectangle
  EXPECT_EQ(v->GetLockRect(), (platform::Rect{50, 350, 82, 382}));
  v->SetLastPointer({60, 360});
  EXPECT_TRUE(v->IsPointerOnLockIcon());
  f.manager.UpdateLockIcons(0);
  EXPECT_EQ(v->GetLockState(), 2);
  // A view under one pixel puts everything at its bottom-left corner.
  RecordingView* tiny = f.Add(1, 0.5f, 0.5f, 0.001f, 0.5f);
  tiny->OverlayPixel(0, 1, 4, -2, p);
  EXPECT_NEAR(p[0], 300, 1e-3f);
  EXPECT_NEAR(p[1], 500 - 250, 1e-3f);
}

}  // namespace
}  // namespace vx::tridex::test
