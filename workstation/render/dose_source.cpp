/*
 * Keeps dose sources in one reusable block that Reset sizes, Append fills without ever growing it,
 * and DoseAt sums over the first `count` entries.
 */
#include "workstation/render/dose_source.h"

#include <cmath>

namespace vx::tridex {

float RadialDoseKernel(float r, float strength, float factor, float kernel) {
  if (r <= 0.0f) return 1.0f;  // the source's own point counts 1, not infinity
  const float r2 = r * r;
  // For r = 2 and kernel 0, g = 1.0004 / 1.002, about 0.998, so the result is about 0.25 *
  // strength * factor.
  const float g = kernel < 0.5f
                      ? (1.0f + 0.0001f * r2) / (1.0f + 0.0005f * r2)
                      : 1.0128002f + 0.005019f * r - 0.001178f * r2 - 0.00002008f * r2 * r;
  return g * strength / r2 * factor;
}

void KalvorSourceList::Free() {
  entries.reset();
  capacity = 0;
  count = 0;
  isoLineCount = 0;
}

void KalvorSourceList::Reset(int total) {
  if (total > capacity) {
    // The old block goes first and both counters drop to 0, so the list stays empty but consistent
    // if the allocation throws.
    entries.reset();
    capacity = 0;
    count = 0;
    entries = std::make_unique<KalvorSource[]>(static_cast<std::size_t>(total));
    capacity = total;
  }
  count = 0;
}

void KalvorSourceList::Append(int n, const Point3* positions, const float* values) {
  for (int i = 0; i < n && count < capacity; ++i) {
    entries[count++] = KalvorSource{positions[i].x, positions[i].y,    positions[i].z,
                                    values[3 * i],  values[3 * i + 1], values[3 * i + 2]};
  }
}

float KalvorSourceList::DoseAt(const Point3& point) const {
  float dose = 0.0f;
  for (int i = 0; i < count; ++i) {
    const KalvorSource& s = entries[i];
    const float dx = s.x - point.x, dy = s.y - point.y, dz = s.z - point.z;
    // The 0.1 turns millimetres into centimetres: a source 20 mm away gives r = 2.
    dose += RadialDoseKernel(0.1f * std::sqrt(dx * dx + dy * dy + dz * dz), s.strength, s.factor,
                             s.kernel);
  }
  return dose;
}

}  // namespace vx::tridex
