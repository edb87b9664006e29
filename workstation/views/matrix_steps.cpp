/*
 * Builds translation and scale matrices on top of an identity, and multiplies a matrix in place;
 * each product goes through a local array because the target is also one of the factors.
 */
#include "workstation/views/matrix_steps.h"

#include <cstring>

#include "shared/matrix4.h"

namespace vx::tridex {

void BuildTranslation4x4(float* out, float x, float y, float z) {
  SetIdentity4x4(out);
  out[12] = x;
  out[13] = y;
  out[14] = z;
}

void BuildScale4x4(float* out, float x, float y, float z) {
  SetIdentity4x4(out);
  out[0] = x;
  out[5] = y;
  out[10] = z;
}

void PreMultiply4x4(float* m, const float* left) {
  float r[16];
  MultiplyMatrix4x4(r, left, m);
  std::memcpy(m, r, sizeof r);
}

void PostMultiply4x4(float* m, const float* right) {
  float r[16];
  MultiplyMatrix4x4(r, m, right);
  std::memcpy(m, r, sizeof r);
}

}  // namespace vx::tridex
