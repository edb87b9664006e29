// The largest spacing of the dental cross-sections that keeps every one of them on the drawn
// path: the cross-sections lie at anchor + k * spacing for k from -before to after, and the path
// runs from 0 to pathLength (millimetres).
//
// The spacing edit's text read and written the same in every locale of the program.
//
// Contract: pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::tridex {

// At most `ceiling`, at least `floor`; `ceiling` when there is no path (a length of 0 or less) or
// no cross-section besides the anchor.
float SectionSpacingLimit(float pathLength, float anchor, int before, int after, float floor,
                          float ceiling);

// The spacing typed into the edit, read as a decimal number with a point (no hexadecimal, "inf"
// or "nan"), within [floor, ceiling]; empty when the text does not start with a number.
std::optional<float> TypedSpacing(std::string_view text, float floor, float ceiling);
// The spacing as the edit shows it: two decimals after a point.
std::string SpacingText(float spacing);

}  // namespace vx::tridex
