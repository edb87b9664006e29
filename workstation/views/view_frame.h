// The per-view records of the canvas's views: the ViewFrame (centre and axes of a view in volume
// space), the block of render parameters every view carries, and the matrix arithmetic the views
// share (standard orientations, their classification, the canvas fit and the orientation-letter
// codes of the screen sides).
//
// Contract: plain values, no GL, no allocation. Matrices are the column-major 4x4 floats of
// shared/matrix4.h; angles are radians.
#pragma once

#include <cstdint>
#include <cstring>

namespace vx::tridex {

// Centre c, forward axis f (into the screen) and up axis u of a view, in volume (model) space.
struct ViewFrame {
  float centre[3] = {0.0f, 0.0f, 0.0f};
  float forward[3] = {0.0f, 0.0f, -1.0f};
  float up[3] = {0.0f, 1.0f, 0.0f};

  // The look-at matrix: rows (f x u, u, -f), times a translation by -c unless noTranslation.
  // It maps model space to the frame's eye space (x right, y up on the screen).
  void GetMatrix(float* out, bool noTranslation) const;
  // Columns (u x f, u, f) and c as translation unless noTranslation is 1.
  void GetFrameToWorld(float* out, int noTranslation) const;
  // v.x (u x f) + v.y u + v.z f.
  void ToWorld(const float* v, float* out) const;
  // f and u rotated together about the axis (model space).
  void RotateAboutAxis(float angle, const float* axis);
  // Pitch about u x f, roll about f, yaw about u.
  void RotateAboutSide(float angle);
  void RotateAboutForward(float angle);
  void RotateAboutUp(float angle);
  // The screen-right direction f x u (the first row of GetMatrix).
  void ScreenRight(float* out) const;
};

// The 62 words of per-view render settings (GetRenderParameters). Words 1 to 4 travel together
// as the window/level block.
struct ViewRenderParams {
  static constexpr int kWordCount = 62;
  static constexpr int kMipFlag = 0;
  static constexpr int kWindowWidth = 1;
  static constexpr int kWindowLevel = 2;
  static constexpr int kNegative = 5;
  static constexpr int kProjectionKind = 47;
  static constexpr int kPaletteMode = kWordCount - 1;

  std::int32_t words[kWordCount] = {};

  ViewRenderParams();
  float FloatAt(int word) const {
    float f;
    std::memcpy(&f, &words[word], sizeof f);
    return f;
  }
  void SetFloat(int word, float value) { std::memcpy(&words[word], &value, sizeof value); }
};

// Standard orientation matrices: 1 transverse R(pi about x), 2 coronal S(1, -1, 1) x
// R(pi/2 about x), 3 sagittal R(pi/2 about y) x R(pi/2 about x). Other kinds leave out
// unchanged. Returns kind.
int BuildOrientationMatrix(float* out, int kind);

// The kind a view matrix shows: with M the inverse of the view matrix and (m8, m9, m10) its third
// column, 1 when 1 - |m10| < 0.001, else 2 when 1 - |m9| < 0.001, else 3 when 1 - |m8| < 0.001,
// else 4. A current kind of 4 stays 4.
int ClassifyOrientationMatrix(const float* viewMatrix, int currentKind);

// The canvas matrix that fits the unit cube under m into the view rectangle (x, y, w, h as
// canvas fractions): T(2x + w - 1, 2y + h - 1, 0) x S(k, k, k) with k 0.95 times the smaller of
// the two scales that make the cube's x and y extents fill the rectangle.
void FitCanvasMatrix(float* out, const float* m, float x, float y, float w, float h);

// Orientation-letter codes of the screen sides for the rotation r (model to screen, no
// translation): left, right, bottom, top, then the two ends of the depth axis. Code k is the
// patient direction d_k (0 R (-1,0,0), 1 L (1,0,0), 2 A (0,-1,0), 3 P (0,1,0), 4 I (0,0,-1),
// 5 S (0,0,1)); the smallest or largest transformed component wins, the lower code on a tie.
void ComputeOrientationCodes(const float* r, std::int32_t* codes);

// The rotation from patient directions to the screen: the frame's look-at rotation (no
// translation) times the inverse of the patient orientation, whose third column is first
// replaced by the normalised cross product of the first two.
void PatientToScreenRotation(const ViewFrame& frame, const float* patientOrientation, float* out);

// "R", "L", "A", "P", "I", "S"; "?" for any other code.
const char* OrientationLetter(int code);

}  // namespace vx::tridex
