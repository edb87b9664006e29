// Numbers typed into edits: read within the range a field can take, and the edit made to show the
// value in effect once the user is done with it.
//
// A field that takes what is typed as it changes cannot refuse a keystroke, so text it could not
// take (too large, too small, not a number, empty) stays on screen while something else is in
// effect. When the edit ends (Enter, or the focus leaving it), the edit shows the value in effect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace platform {

// The decimal number at the start of `text` (blanks and one sign before it allowed, in any
// locale, digits with an optional fraction and exponent; no hexadecimal, "inf" or "nan"), 0 when
// there is none; a number beyond the range of double counts as that end of the range, one too
// small for it as 0. The result is clamped to [low, high] (low <= high).
double ReadTypedNumber(std::string_view text, double low, double high);
// ReadTypedNumber truncated toward zero, within [low, high].
std::int32_t ReadTypedInteger(std::string_view text, std::int32_t low, std::int32_t high);

// When the user ends an edit of `edit` (a line edit; Enter, or the focus leaving it), its text
// becomes `valueText()` unless it already is, without the edit's change signals (showing the
// value is not typing it). The connection lives as long as the edit.
void ShowValueInEffectWhenEditEnds(QWidget* edit, std::function<std::string()> valueText);

}  // namespace platform
