/*
 * Turns file version stamps and decimal date texts into the same year and month-day pair, so dates
 * from both sources can be compared. A text is first read as a number clamped to 32 bits and then
 * split. The pair can be joined again as text for a backup's name.
 */
#include "shared/date_version.h"

#include <climits>
#include <cstdio>

namespace vx {

DateVersion DateVersionOf(const platform::FileVersion& version) {
  // Each part is at most 65535, so none of this leaves 32 bits.
  DateVersion out;
  out.major = static_cast<std::int32_t>(version.a);
  out.minor = static_cast<std::int32_t>(version.b);
  out.year = static_cast<std::int32_t>(version.c) + 2020;
  // A fourth part below 2000 gives a negative monthDay: 0 becomes -2000.
  out.monthDay = static_cast<std::int32_t>(version.d) - 2000;
  return out;
}

int ReadFileDateVersion(const std::string& path, DateVersion* out) {
  const std::optional<platform::FileVersion> version = platform::ReadFileVersion(path);
  if (!version) return -2;
  if (out != nullptr) *out = DateVersionOf(*version);
  return 0;
}

std::int32_t DateValueOfText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A 32-bit strtol saturates out-of-range values at LONG_MIN / LONG_MAX.
  constexpr std::int64_t kMax = INT32_MAX;
  // Holds the positive magnitude of INT32_MIN, 2147483648, which is one more than kMax.
  constexpr std::int64_t kMin = -static_cast<std::int64_t>(INT32_MIN);
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kMin) value = kMin;  // stays saturated however many digits follow
  }
  if (negative) return value >= kMin ? INT32_MIN : static_cast<std::int32_t>(-value);
  return value > kMax ? INT32_MAX : static_cast<std::int32_t>(value);
}

void SplitDateVersion(DateVersion* out, std::string_view text) {
  const std::int32_t v = DateValueOfText(text);
  // Text without digits also reads as 0, so it cannot overwrite a filled record.
  if (v == 0 || out == nullptr) return;
  out->year = v / 10000;
  out->monthDay = v % 10000;
}

std::string BackupDateText(const DateVersion& version) {
  char text[32];
  // The padding keeps the month's leading zero: 2022 and 105 give 20220105.
  std::snprintf(text, sizeof text, "%d%04d", version.year,
                version.monthDay < 0 ? 101 : version.monthDay);
  return text;
}

}  // namespace vx
