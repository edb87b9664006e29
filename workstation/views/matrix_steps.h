// The matrix steps the view matrices are built from: translations, scales and products in place,
// in the column-major layout of shared/matrix4.h.
//
// Contract: pure functions on caller-owned arrays of 16 floats; any thread.
#pragma once

namespace vx::tridex {

// out := the translation by (x, y, z).
void BuildTranslation4x4(float* out, float x, float y, float z);
// out := the scale by (x, y, z).
void BuildScale4x4(float* out, float x, float y, float z);
// m := left x m (left acts after m).
void PreMultiply4x4(float* m, const float* left);
// m := m x right (right acts before m).
void PostMultiply4x4(float* m, const float* right);

}  // namespace vx::tridex
