// Single-precision matrix and point helpers of the 3D core.
//
// A 4x4 matrix is 16 floats in column-major order, the layout handed to the
// GPU as a uniform without transposition: element (row r, column c) is at
// index 4c + r, the translation is in elements 12..14. A 3x3 matrix is 9
// floats, element (r, c) at 3c + r. A point is three floats x, y, z.
//
// Every operation writes its result through the first argument. The result
// may share storage with an operand: each function computes into a local
// copy before storing. Nothing reports errors; singular or degenerate input
// yields non-finite elements, which callers must avoid or tolerate.
#pragma once

namespace vx {

extern const float kIdentity4x4[16];
extern const float kIdentity3x3[9];

void SetIdentity4x4(float* result);

// (a.x-b.x)² + (a.y-b.y)² + (a.z-b.z)².
float SquaredDistance3(const float* a, const float* b);

// result = a x b: applied to a point, b acts first, then a.
void MultiplyMatrix4x4(float* result, const float* a, const float* b);

// The classic fixed-function orthographic projection.
void BuildOrthoProjection(float* result, float left, float right, float bottom, float top,
                          float nearPlane, float farPlane);

// Right-handed rotation by `angle` radians about the axis (x, y, z) through
// the origin; the axis need not be unit length. A zero axis gives identity.
void BuildRotation3x3(float* result, float angle, float x, float y, float z);
void BuildRotation4x4(float* result, float angle, float x, float y, float z);

// Inverse by transposed cofactors over the determinant. No singularity test.
void InvertMatrix4x4(float* result, const float* m);

// Determinant of the 3x3 matrix left when `column` and `row` (0..3) are
// removed from m.
float MinorDeterminant4x4(const float* m, int column, int row);

// The same minor under the name the workbench's series model uses.
inline float Matrix4x4Minor(const float* m, int column, int row) {
  return MinorDeterminant4x4(m, column, row);
}

// result = m applied to (p, 1); the fourth row is ignored (affine matrices).
void TransformPoint3(float* result, const float* p, const float* m);

// Scales v to unit length in place and returns its former length.
float NormalizeVector3(float* v);
// The same by dividing each element by the length, except that a zero vector
// stays zero rather than turning into NaNs.
float NormalizeVector3KeepZero(float* v);

// result = a x b, the cross product of two points taken as vectors.
void CrossProduct3(float* result, const float* a, const float* b);

}  // namespace vx
