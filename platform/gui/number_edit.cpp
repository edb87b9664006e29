#include "platform/gui/number_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>

namespace platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The magnitude of the number at the start of `text` (no sign before it), 0 when none starts there.
double ReadMagnitude(std::string_view text) {
  // from_chars reads "inf", "nan" and (in general format) no hexadecimal; a typed number starts
  // with a digit or a point followed by one.
  const bool startsNumber =
      !text.empty() &&
      (IsDigit(text[0]) || (text[0] == '.' && text.size() > 1 && IsDigit(text[1])));
  if (!startsNumber) return 0.0;
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc()) return value;
  if (error != std::errc::result_out_of_range) return 0.0;
  // Out of range: too large unless the exponent is negative or the digits before it are all
  // zeros (then too small).
  const std::string_view number(text.data(), static_cast<std::size_t>(end - text.data()));
  const std::size_t e = number.find_first_of("eE");
  if (e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-') return 0.0;
  const std::string_view digits = number.substr(0, e);
  const bool anyNonZero = digits.find_first_of("123456789") != std::string_view::npos;
  return anyNonZero ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

double ReadTypedNumber(std::string_view text, double low, double high) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = ReadMagnitude(text.substr(i));
  if (negative) value = -value;
  return std::clamp(value, low, high);
}

std::int32_t ReadTypedInteger(std::string_view text, std::int32_t low, std::int32_t high) {
  const double value = ReadTypedNumber(text, low, high);
  return static_cast<std::int32_t>(std::trunc(value));
}

void ShowValueInEffectWhenEditEnds(QWidget* edit, std::function<std::string()> valueText) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  if (!line || !valueText) return;
  QObject::connect(line, &QLineEdit::editingFinished, line, [line, shown = std::move(valueText)] {
    const QString text = QString::fromStdString(shown());
    if (line->text() == text) return;
    // Showing the value is not typing: the edit's owner does not take it again.
    const QSignalBlocker quiet(line);
    line->setText(text);
  });
}

}  // namespace platform
