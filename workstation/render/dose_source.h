// The point sources of the Kalvor dose tool for one canvas, and the radial dose kernel that the
// dose passes and the CPU sampling share.
#pragma once

#include <cstdint>
#include <memory>

#include "shared/buffers.h"

namespace vx::tridex {

// One source as the dose passes read it: six floats, 24 bytes.
struct KalvorSource {
  float x = 0.0f;  // position in volume millimetres
  float y = 0.0f;
  float z = 0.0f;
  float strength = 0.0f;
  float factor = 0.0f;
  float kernel = 0.0f;  // below 0.5 the rational kernel, else the polynomial one
};
static_assert(sizeof(KalvorSource) == 24);

struct IsoDoseLine {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float level = 0.0f;
};

inline constexpr int kIsoDoseLineLimit = 16;

// One source's dose at r centimetres: 1 at the source itself (r <= 0), otherwise
// g(r) * strength / r^2 * factor.
float RadialDoseKernel(float r, float strength, float factor, float kernel);

// The canvas's dose record: the sources and the iso-dose lines drawn by the host.
class KalvorSourceList {
 public:
  std::unique_ptr<KalvorSource[]> entries;
  std::int32_t capacity = 0;
  std::int32_t count = 0;
  IsoDoseLine isoLines[kIsoDoseLineLimit] = {};
  std::int32_t isoLineCount = 0;

  // Frees the sources; no sources and no iso-dose lines remain.
  void Free();
  // Empties the list for `total` sources: a smaller block is replaced by one of exactly that
  // many entries. Negative totals count as 0.
  void Reset(int total);
  // Appends {positions[i], values[i]} in order while there is room; the rest is dropped.
  // `values` holds n triples of strength, factor and kernel selector.
  void Append(int n, const Point3* positions, const float* values);
  // The summed dose of all sources at the point (millimetres; the kernel takes centimetres).
  float DoseAt(const Point3& point) const;
};

}  // namespace vx::tridex
