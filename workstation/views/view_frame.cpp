/*
 * Turns a camera frame of centre, forward and up into matrices, rotates that frame in place, and
 * builds, classifies and fits view orientations. Matrices are column-major, and forward and up
 * must be unit and perpendicular, since the rotations do not renormalise them. GetMatrix leads
 * from world to eye space with forward x up as x and -forward as z; GetFrameToWorld and ToWorld
 * use up x forward and +forward, so x and z change sign between the two conventions.
 * PatientToScreenRotation yields a rotation of the kind ComputeOrientationCodes reads, whose codes
 * OrientationLetter turns into letters.
 */
#include "workstation/views/view_frame.h"

#include <cmath>
#include <initializer_list>

#include "shared/matrix4.h"

namespace vx::tridex {

namespace {

void Cross(float* out, const float* a, const float* b) { CrossProduct3(out, a, b); }

// v := R(angle about axis) v.
void RotateVector(float* v, float angle, const float* axis) {
  float r[16];
  BuildRotation4x4(r, angle, axis[0], axis[1], axis[2]);
  // v is overwritten component by component, so the sums read from a copy.
  const float in[3] = {v[0], v[1], v[2]};
  for (int i = 0; i < 3; ++i) v[i] = r[i] * in[0] + r[4 + i] * in[1] + r[8 + i] * in[2];
}

}  // namespace

void ViewFrame::GetMatrix(float* out, bool noTranslation) const {
  float s[3];
  Cross(s, forward, up);
  float r[16] = {s[0], up[0], -forward[0], 0, s[1], up[1], -forward[1], 0,
                 s[2], up[2], -forward[2], 0, 0,    0,     0,           1};
  if (noTranslation) {
    std::memcpy(out, r, sizeof r);
    return;
  }
  float t[16];
  SetIdentity4x4(t);
  t[12] = -centre[0];
  t[13] = -centre[1];
  t[14] = -centre[2];
  MultiplyMatrix4x4(out, r, t);
}

void ViewFrame::GetFrameToWorld(float* out, int noTranslation) const {
  float s[3];
  Cross(s, up, forward);
  const float m[16] = {s[0],       s[1],       s[2],       0, up[0], up[1], up[2], 0,
                       forward[0], forward[1], forward[2], 0, 0,     0,     0,     1};
  std::memcpy(out, m, sizeof m);
  // Only the value 1 drops the centre; any other non-zero value keeps it.
  if (noTranslation != 1) {
    out[12] = centre[0];
    out[13] = centre[1];
    out[14] = centre[2];
  }
}

void ViewFrame::ToWorld(const float* v, float* out) const {
  float s[3];
  Cross(s, up, forward);
  for (int i = 0; i < 3; ++i) out[i] = v[0] * s[i] + v[1] * up[i] + v[2] * forward[i];
}

void ViewFrame::RotateAboutAxis(float angle, const float* axis) {
  RotateVector(forward, angle, axis);
  RotateVector(up, angle, axis);
}

void ViewFrame::RotateAboutSide(float angle) {
  // The side axis is taken before either vector moves, so both turn about the same axis.
  float s[3];
  Cross(s, up, forward);
  RotateAboutAxis(angle, s);
}

void ViewFrame::RotateAboutForward(float angle) {
  const float axis[3] = {forward[0], forward[1], forward[2]};
  RotateVector(up, angle, axis);
}

void ViewFrame::RotateAboutUp(float angle) {
  const float axis[3] = {up[0], up[1], up[2]};
  RotateVector(forward, angle, axis);
}

void ViewFrame::ScreenRight(float* out) const { Cross(out, forward, up); }

ViewRenderParams::ViewRenderParams() {
  words[kWindowWidth] = 256;
  words[kWindowLevel] = 128;
  SetFloat(3, 1.0f);
  // Two identity matrices lie back to back in words 6..21 and 22..37; i % 5 == 0 picks the
  // diagonal 0, 5, 10, 15.
  for (int base : {6, 22})
    for (int i = 0; i < 16; ++i) SetFloat(base + i, (i % 5 == 0) ? 1.0f : 0.0f);
}

int BuildOrientationMatrix(float* out, int kind) {
  constexpr float kPi = 3.1415927f;
  constexpr float kHalfPi = 1.5707964f;
  switch (kind) {
    case 1: BuildRotation4x4(out, kPi, 1, 0, 0); break;
    case 2: {
      float r[16], s[16];
      BuildRotation4x4(r, kHalfPi, 1, 0, 0);
      SetIdentity4x4(s);
      s[5] = -1.0f;
      MultiplyMatrix4x4(out, s, r);
      break;
    }
    case 3: {
      float ry[16], rx[16];
      BuildRotation4x4(ry, kHalfPi, 0, 1, 0);
      BuildRotation4x4(rx, kHalfPi, 1, 0, 0);
      MultiplyMatrix4x4(out, ry, rx);
      break;
    }
    // An unlisted kind leaves `out` untouched, so the caller must have filled it.
    default: break;
  }
  return kind;
}

int ClassifyOrientationMatrix(const float* viewMatrix, int currentKind) {
  if (currentKind == 4) return 4;
  float m[16];
  InvertMatrix4x4(m, viewMatrix);
  // Elements 8..10 of the inverse are the view's z axis in model space, and the absolute value
  // accepts both directions along an axis. A tilt of 2 degrees (1 - cos = 0.0006) still matches; 3
  // degrees (0.0014) gives 4.
  if (1.0f - std::fabs(m[10]) < 0.001f) return 1;
  if (1.0f - std::fabs(m[9]) < 0.001f) return 2;
  if (1.0f - std::fabs(m[8]) < 0.001f) return 3;
  return 4;
}

void FitCanvasMatrix(float* out, const float* m, float x, float y, float w, float h) {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  for (int i = 0; i < 8; ++i) {
    const float corner[3] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    float p[3];
    TransformPoint3(p, corner, m);
    if (i == 0 || p[0] < xmin) xmin = p[0];
    if (i == 0 || p[0] > xmax) xmax = p[0];
    if (i == 0 || p[1] < ymin) ymin = p[1];
    if (i == 0 || p[1] > ymax) ymax = p[1];
  }
  // A flat extent gives an infinite scale in that direction; the smaller one is taken.
  const float sy = 2.0f * h / std::fabs(ymax - ymin);
  const float sx = 2.0f * w / std::fabs(xmax - xmin);
  const float k = 0.95f * std::fmin(sx, sy);
  SetIdentity4x4(out);
  out[0] = out[5] = out[10] = k;
  // Puts the origin of m's space at the view's centre: x = w = 0.5 gives 0.5. The box's own middle
  // is not subtracted, unlike in WindowSSD::FitToVolume.
  out[12] = 2.0f * x + w - 1.0f;
  out[13] = 2.0f * y + h - 1.0f;
}

void ComputeOrientationCodes(const float* r, std::int32_t* codes) {
  static constexpr float kDirections[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                              {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  float t[6][3];
  for (int k = 0; k < 6; ++k) TransformPoint3(t[k], kDirections[k], r);
  for (int i = 0; i < 6; ++i) codes[i] = 0;
  // For each screen axis, finds which direction lands lowest and which highest; ties keep the
  // smaller index. The identity gives 0, 1, 2, 3, 4, 5. A translation in r shifts all six alike
  // and changes nothing.
  for (int axis = 0; axis < 3; ++axis) {
    std::int32_t low = 0, high = 0;
    for (int k = 1; k < 6; ++k) {
      if (t[k][axis] < t[low][axis]) low = k;
      if (t[k][axis] > t[high][axis]) high = k;
    }
    codes[2 * axis] = low;
    codes[2 * axis + 1] = high;
  }
}

void PatientToScreenRotation(const ViewFrame& frame, const float* patientOrientation, float* out) {
  float o[16];
  std::memcpy(o, patientOrientation, sizeof o);
  float normal[3];
  // The third axis is rebuilt from the first two, whatever the caller stored there, before the
  // matrix is inverted.
  CrossProduct3(normal, o, o + 4);
  NormalizeVector3KeepZero(normal);
  o[8] = normal[0];
  o[9] = normal[1];
  o[10] = normal[2];
  o[12] = o[13] = o[14] = 0.0f;  // directions only
  float inverse[16], look[16];
  InvertMatrix4x4(inverse, o);
  frame.GetMatrix(look, true);
  MultiplyMatrix4x4(out, look, inverse);
}

const char* OrientationLetter(int code) {
  static constexpr const char* kLetters[6] = {"R", "L", "A", "P", "I", "S"};
  return (code >= 0 && code < 6) ? kLetters[code] : "?";
}

}  // namespace vx::tridex
