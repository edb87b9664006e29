/*
 * Works out how far apart dental cross-sections may lie on a drawn path, and turns that spacing
 * into edit text and back without the locale's decimal comma playing a part.
 */
#include "workstation/modes/section_spacing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/gui/number_edit.h"
#include "platform/text.h"

namespace vx::tridex {

float SectionSpacingLimit(float pathLength, float anchor, int before, int after, float floor,
                          float ceiling) {
  if (!(pathLength > 0.0f) || !std::isfinite(anchor)) return ceiling;
  float limit = ceiling;
  // Each side limits the spacing on its own and the tighter one wins: length 100, anchor 40, 3
  // after and 4 before give 60 / 3 = 20, then 40 / 4 = 10.
  if (after > 0) limit = std::min(limit, (pathLength - anchor) / float(after));
  if (before > 0) limit = std::min(limit, anchor / float(before));
  return std::max(limit, floor);
}

std::optional<float> TypedSpacing(std::string_view text, float floor, float ceiling) {
  std::string_view s = platform::TrimBlanks(text);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  return float(platform::ReadTypedNumber(text, double(floor), double(ceiling)));
}

std::string SpacingText(float spacing) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, double(spacing), std::chars_format::fixed, 2);
  return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

}  // namespace vx::tridex
