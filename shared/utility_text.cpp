// Text conversion and formatting helpers.
#include <cstring>
#include <ctime>

#include "platform/text.h"
#include "shared/utility.h"

namespace vx {

namespace {

// The number of UTF-16 units the UTF-8 text takes: one per character, two beyond U+FFFF.
int Utf16Units(std::string_view utf8) {
  int units = 0;
  for (unsigned char c : utf8) {
    // The emoji U+1F600 is F0 9F 98 80 in UTF-8: its lead byte passes both tests and counts 2, the
    // other three bytes count nothing.
    if ((c & 0xC0) != 0x80) ++units;  // a lead byte or ASCII
    if (c >= 0xF0) ++units;           // a four-byte sequence needs a surrogate pair
  }
  return units;
}

std::string EncodeUtf8(char32_t c) {
  std::string s;
  platform::AppendUtf8(s, c);
  return s;
}

bool IsValidCodePoint(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

int ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty search text would match at the same position forever, so it must leave here.
  if (from.empty() || text.empty()) return 0;
  int count = 0;
  std::string out;
  std::size_t pos = 0;
  // The search runs over the old text only, so a replacement that itself contains the searched
  // text is not replaced again.
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
  return count;
}

// The text split at the separators dates and times accept.
std::vector<std::string> SplitDateTimeParts(const std::string& text) {
  std::string copy = text;
  // Slash and colon are not in the list, so an already normalized "2024/01/05" or "12:30:45" stays
  // in one part.
  for (char32_t c : {U'\\', U'-', U',', U'\uFF0C', U' '}) ReplaceChar(copy, c, U'|');
  std::vector<std::string> parts;
  SplitToArray(parts, copy, '|');
  return parts;
}

int WriteWithZero(std::string_view text, char* buffer, int size) {
  if (buffer == nullptr || size < 1) return 0;
  // Text after an embedded zero is dropped, since a reader of the buffer would stop there anyway.
  text = text.substr(0, text.find('\0'));
  if (text.size() + 1 <= static_cast<std::size_t>(size)) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<int>(text.size()) + 1;
  }
  // One byte is kept back for the closing zero. The return value is then the whole buffer size,
  // however long the cut text is.
  const std::string cut = platform::CutUtf8(text, static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return size;
}

std::string FormatLocalDate(std::time_t when, const char* format) {
  std::tm local{};
  int year = 0, month = 0, day = 0;
  // If the time can't be converted, the date parts stay 0.
  if (localtime_r(&when, &local) != nullptr) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  return platform::Format(format, year, month, day);
}

}  // namespace

// Reads one optional sign and then digits up to the first other character; text without digits
// gives 0.
std::int32_t TextToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;  // saturate; clamped below
  }
  // The loop holds the value at 2147483648, so a huge negative number ends exactly at -2147483648,
  // while a positive one still has to come down by one.
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<std::int32_t>(value);
}

// There is always at least one part, even for empty text, and NormalizeTimeText relies on that
// when it reads the first. The text must not point into parts, which is cleared first.
void SplitToArray(std::vector<std::string>& parts, std::string_view text, char separator) {
  parts.clear();
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find(separator, start)) != std::string_view::npos;
       start = hit + 1)
    parts.emplace_back(text.substr(start, hit - start));
  parts.emplace_back(text.substr(start));
}

// A count of -1 means zero-terminated input, and the result then includes the closing zero; with
// an explicit count it does not.
int AnsiToString(const char* bytes, std::string& out, int count) {
  out.clear();
  if (bytes == nullptr || count == 0 || count < -1) return 0;
  if (count == -1) {
    out = platform::FromAnsi(std::string_view(bytes, std::strlen(bytes)));
    return Utf16Units(out) + 1;
  }
  std::string converted =
      platform::FromAnsi(std::string_view(bytes, static_cast<std::size_t>(count)));
  // Counted before the cut at the first zero, so the result covers the whole conversion even when
  // out ends up shorter.
  const int units = Utf16Units(converted);
  converted.resize(std::strlen(converted.c_str()));
  out = std::move(converted);
  return units;
}

int StringToAnsi(std::string_view text, char* buffer, int size) {
  return WriteWithZero(text, buffer, size);
}

int StringToUtf8(std::string_view text, char* buffer, int size) {
  return WriteWithZero(text, buffer, size);
}

// Works on whole encoded characters, so either one may take several bytes. An invalid code point
// changes nothing and returns 0.
int ReplaceChar(std::string& text, char32_t oldChar, char32_t newChar) {
  if (!IsValidCodePoint(oldChar) || !IsValidCodePoint(newChar)) return 0;
  return ReplaceAll(text, EncodeUtf8(oldChar), EncodeUtf8(newChar));
}

void NormalizeDateText(std::string& text) {
  const std::vector<std::string> parts = SplitDateTimeParts(text);
  // Parts after the third are ignored; exactly two parts leave the text as it was.
  if (parts.size() >= 3) {
    text = platform::Format("%.2d/%.2d/%.2d", TextToInt(parts[0]), TextToInt(parts[1]),
                            TextToInt(parts[2]));
    return;
  }
  if (parts.size() == 1) {
    // Eight digits are taken apart by division: 20240105 gives 2024, then 105 / 100 = 1 and 105 %
    // 100 = 5, so "2024/01/05".
    const std::int32_t g = TextToInt(parts[0]);
    if (g >= 10000000 && g <= 99999999)
      text = platform::Format("%.2d/%.2d/%.2d", g / 10000, (g % 10000) / 100, g % 100);
  }
}

void NormalizeTimeText(std::string& text) {
  const std::vector<std::string> parts = SplitDateTimeParts(text);
  if (parts.size() >= 3) {
    text = platform::Format("%.2d:%.2d:%.2d", TextToInt(parts[0]), TextToInt(parts[1]),
                            TextToInt(parts[2]));
    return;
  }
  // Five digits mean a one-digit hour: 93005 becomes "09:30:05".
  const std::int32_t g = TextToInt(parts[0]);
  if (g >= 10000 && g <= 999999)
    text = platform::Format("%.2d:%.2d:%.2d", g / 10000, (g % 10000) / 100, g % 100);
}

std::string FormatSizeText(std::string_view byteCount) {
  const std::int32_t n = TextToInt(byteCount);
  // Each limit lies one past the power of two, so exactly 1024 prints as "1024B" and 1048576 as
  // "1024KB". The shifts round down: 1536 is "1KB".
  if (n >= 1073741825) return platform::Format("%dGB", n >> 30);
  if (n >= 1048577) return platform::Format("%dMB", n >> 20);
  if (n <= 1024) return platform::Format("%dB", n);
  return platform::Format("%dKB", n >> 10);
}

std::string FormatDateAfterDays(int days, std::time_t now) {
  // Widened before multiplying, because an int product would overflow beyond 24855 days.
  const std::time_t when = now + static_cast<std::time_t>(days) * 86400;
  return FormatLocalDate(when, "%d.%02d.%02d");
}

std::string FormatToday(std::time_t now) { return FormatLocalDate(now, "%d%02d%02d"); }

}  // namespace vx
