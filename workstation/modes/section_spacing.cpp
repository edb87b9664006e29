#include "workstation/modes/section_spacing.h"

#include <algorithm>
#include <cmath>

namespace vx::tridex {

float SectionSpacingLimit(float pathLength, float anchor, int before, int after, float floor,
                          float ceiling) {
  if (!(pathLength > 0.0f) || !std::isfinite(anchor)) return ceiling;
  float limit = ceiling;
  if (after > 0) limit = std::min(limit, (pathLength - anchor) / float(after));
  if (before > 0) limit = std::min(limit, anchor / float(before));
  return std::max(limit, floor);
}

}  // namespace vx::tridex
