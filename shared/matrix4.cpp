/*
 * Builds, multiplies and inverts small float matrices and applies them to 3D points and vectors.
 * Matrices are stored column by column, so element (row r, column c) of a 4x4 is at 4 * c + r and
 * the translation sits at 12 to 14. The two rotation builders share one block writer that differs
 * only in stride, and the inverse is assembled from 3x3 minors. Apart from the constant identities
 * there is no shared state, and callers supply arrays of the full size.
 */
#include "shared/matrix4.h"

#include <cmath>
#include <cstring>

namespace vx {

const float kIdentity4x4[16] = {1.0f, 0.0f, 0.0f, 0.0f,  //
                                0.0f, 1.0f, 0.0f, 0.0f,  //
                                0.0f, 0.0f, 1.0f, 0.0f,  //
                                0.0f, 0.0f, 0.0f, 1.0f};

const float kIdentity3x3[9] = {1.0f, 0.0f, 0.0f,  //
                               0.0f, 1.0f, 0.0f,  //
                               0.0f, 0.0f, 1.0f};

namespace {

// The rotation block of an axis already divided by its length, stored at
// (row r, column c) -> index stride * c + r.
void StoreRotationBlock(float* out, int stride, float s, float c, float x, float y, float z) {
  // Axis-angle formula; it gives a pure rotation only for an axis of length 1. A quarter turn
  // about z (s = 1, c = 0) gives a first column of 0, 1, 0, so the x axis turns onto y.
  const float t = 1.0f - c;
  out[0] = x * x * t + c;
  out[1] = x * y * t + z * s;
  out[2] = x * z * t - y * s;
  out[stride + 0] = x * y * t - z * s;
  out[stride + 1] = y * y * t + c;
  out[stride + 2] = y * z * t + x * s;
  out[2 * stride + 0] = x * z * t + y * s;
  out[2 * stride + 1] = y * z * t - x * s;
  out[2 * stride + 2] = z * z * t + c;
}

}  // namespace

void SetIdentity4x4(float* result) { std::memcpy(result, kIdentity4x4, sizeof kIdentity4x4); }

float SquaredDistance3(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Applied to a point, the product acts as b first and then a. The sum is built in a local array,
// so result may be the same array as a or b.
void MultiplyMatrix4x4(float* result, const float* a, const float* b) {
  float out[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] +
                       a[12 + r] * b[4 * c + 3];
    }
  }
  std::memcpy(result, out, sizeof out);
}

// Maps left..right, bottom..top and z from -nearPlane to -farPlane onto -1..1. With left 0 and
// right 200 the scale is 0.01 and the shift -1, so x = 200 lands on 1. The two limits of each pair
// must differ, since their difference is a divisor.
void BuildOrthoProjection(float* result, float left, float right, float bottom, float top,
                          float nearPlane, float farPlane) {
  SetIdentity4x4(result);
  result[0] = 2.0f / (right - left);
  result[5] = 2.0f / (top - bottom);
  result[10] = -2.0f / (farPlane - nearPlane);
  result[12] = -(right + left) / (right - left);
  result[13] = -(top + bottom) / (top - bottom);
  result[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  result[15] = 1.0f;
}

// The angle is in radians. The axis may have any length, as it is divided by it here; a zero axis
// has no direction and gives the identity.
void BuildRotation3x3(float* result, float angle, float x, float y, float z) {
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0f) {
    std::memcpy(result, kIdentity3x3, sizeof kIdentity3x3);
    return;
  }
  StoreRotationBlock(result, 3, s, c, x / length, y / length, z / length);
}

void BuildRotation4x4(float* result, float angle, float x, float y, float z) {
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0f) {
    SetIdentity4x4(result);
    return;
  }
  StoreRotationBlock(result, 4, s, c, x / length, y / length, z / length);
  // With stride 4 the block writer leaves the fourth row and column untouched, so they are set
  // here.
  result[3] = 0.0f;
  result[7] = 0.0f;
  result[11] = 0.0f;
  result[12] = 0.0f;
  result[13] = 0.0f;
  result[14] = 0.0f;
  result[15] = 1.0f;
}

// Collects the three kept columns and rows in order, so column 1 leaves 0, 2, 3, then expands the
// 3x3 determinant. The sign of the cofactor is left to the caller.
float MinorDeterminant4x4(const float* m, int column, int row) {
  // At most three columns and rows are taken, so an index outside 0..3
  // cannot run past the 3x3 block.
  int cols[3] = {0, 1, 2};
  int rows[3] = {0, 1, 2};
  int nc = 0;
  int nr = 0;
  for (int i = 0; i < 4; ++i) {
    if (i != column && nc < 3) cols[nc++] = i;
    if (i != row && nr < 3) rows[nr++] = i;
  }
  const float a = m[4 * cols[0] + rows[0]], b = m[4 * cols[0] + rows[1]],
              c = m[4 * cols[0] + rows[2]];
  const float d = m[4 * cols[1] + rows[0]], e = m[4 * cols[1] + rows[1]],
              f = m[4 * cols[1] + rows[2]];
  const float g = m[4 * cols[2] + rows[0]], h = m[4 * cols[2] + rows[1]],
              k = m[4 * cols[2] + rows[2]];
  return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
}

void InvertMatrix4x4(float* result, const float* m) {
  float det = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
    // Expands along column 0, whose elements are m[0] to m[3].
    det += sign * m[i] * MinorDeterminant4x4(m, 0, i);
  }
  // The matrix must have a nonzero determinant, or the result is not finite.
  const float q = 1.0f / det;
  float out[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const float sign = ((i + j) % 2 == 0) ? 1.0f : -1.0f;
      // The minor's indices are swapped against the output position, because the inverse is the
      // transposed cofactor matrix divided by the determinant.
      out[4 * i + j] = sign * MinorDeterminant4x4(m, j, i) * q;
    }
  }
  std::memcpy(result, out, sizeof out);
}

// Treats p as having a fourth coordinate of 1 and does not divide by a resulting w, so it suits
// affine matrices. The copies let result be p itself.
void TransformPoint3(float* result, const float* p, const float* m) {
  const float x = p[0];
  const float y = p[1];
  const float z = p[2];
  result[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
  result[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
  result[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// Needs a nonzero vector: a zero one would be multiplied by infinity and become NaN. Returns the
// length before scaling.
float NormalizeVector3(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float inverse = 1.0f / length;
  v[0] *= inverse;
  v[1] *= inverse;
  v[2] *= inverse;
  return length;
}

// Leaves a zero vector as it is and returns 0, which the caller can test.
float NormalizeVector3KeepZero(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0.0f) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
  return length;
}

// Swapping a and b flips the sign; x cross y gives z. All three parts are computed before storing,
// so result may be an input.
void CrossProduct3(float* result, const float* a, const float* b) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  result[0] = x;
  result[1] = y;
  result[2] = z;
}

}  // namespace vx
