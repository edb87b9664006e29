/*
 * Pins the text helpers of shared/utility.h with inputs and their exact results: number parsing,
 * splitting, encoding conversion, character replacement, and date, time and size formats. Where a
 * test runs over a table, the input is printed with a failure, so a broken row names itself while
 * the other rows still run. Several output arguments are filled with old contents first, so a
 * helper that leaves them behind is caught. The date test passes fixed instants in and works out
 * the expected text with localtime_r, so it holds in the machine's own time zone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "shared/utility.h"

namespace {

using Parts = std::vector<std::string>;

// Leading white space and one sign are accepted and reading stops at the first other character:
// "093005.123" gives 93005, while "- 3" gives 0 because a space follows the sign. Values out of
// range end at the limits of int.
TEST(UtilityText, TextToIntReadsLikeTheCLibrary) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"42", 42},
               {"  -17abc", -17},
               {"+8", 8},
               {"abc", 0},
               {"", 0},
               {"093005.123", 93005},
               {"\t\n 12", 12},
               {"- 3", 0},
               {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1},
               {"2147483647", 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(vx::TextToInt(c.text), c.expected) << c.text;
}

// A text with n separators has n + 1 parts: the three commas of ",a,," give four. Empty text gives
// one empty part, not none.
TEST(UtilityText, SplitKeepsEmptyParts) {
  struct Case {
    const char* text;
    char sep;
    Parts expected;
  } cases[] = {{",a,,", ',', {"", "a", "", ""}},
               {"a|b||", '|', {"a", "b", "", ""}},
               {"abc", ',', {"abc"}},
               {"", ',', {""}}};
  for (const Case& c : cases) {
    // The old element has to be gone afterwards: the split replaces the list and does not append
    // to it.
    Parts parts = {"stale"};
    vx::SplitToArray(parts, c.text, c.sep);
    EXPECT_EQ(parts, c.expected) << c.text;
  }
}

// The result counts UTF-16 units, not the bytes written to `out`. Null input and a count of 0 both
// return 0 and still clear the old text.
TEST(UtilityText, AnsiToStringConvertsAndCounts) {
  std::string out = "stale";
  EXPECT_EQ(vx::AnsiToString(nullptr, out, -1), 0);
  EXPECT_EQ(out, "");
  out = "stale";
  EXPECT_EQ(vx::AnsiToString("abc", out, 0), 0);
  EXPECT_EQ(out, "");

  // -1 stops at the first zero byte and counts the terminator.
  const char bytes[] = {'a', 'b', '\0', 'c'};
  EXPECT_EQ(vx::AnsiToString(bytes, out, -1), 3);
  EXPECT_EQ(out, "ab");
  // A given count converts all of it, but the text ends at the zero character.
  EXPECT_EQ(vx::AnsiToString(bytes, out, 4), 4);
  EXPECT_EQ(out, "ab");

  // GB18030 bytes of "张三" become UTF-8; two UTF-16 units.
  const char gbk[] = "\xD5\xC5\xC8\xFD";
  EXPECT_EQ(vx::AnsiToString(gbk, out, 4), 2);
  EXPECT_EQ(out, "张三");
  // UTF-8 stays; a character beyond U+FFFF counts two units.
  EXPECT_EQ(vx::AnsiToString("病\xF0\x9F\x98\x80", out, -1), 4);
  // The 4 is one unit for the first character, two for the second and one for the terminator.
  EXPECT_EQ(out, "病\xF0\x9F\x98\x80");
}

// Size and result both include the terminator: "abc" in 10 bytes returns 4, and in 3 bytes it
// keeps "ab" and returns 3.
TEST(UtilityText, StringToAnsiCutsAtWholeCharacters) {
  char buffer[16];
  EXPECT_EQ(vx::StringToAnsi("abc", buffer, 10), 4);
  EXPECT_STREQ(buffer, "abc");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(vx::StringToAnsi("abc", buffer, 3), 3);
  EXPECT_STREQ(buffer, "ab");
  // "张三" is six bytes; five bytes of room hold only the first character.
  std::memset(buffer, 'x', sizeof buffer);
  // One character and its terminator need only four bytes, yet the result is the 6 bytes of room
  // given.
  EXPECT_EQ(vx::StringToUtf8("张三", buffer, 6), 6);
  EXPECT_STREQ(buffer, "张");
  EXPECT_EQ(vx::StringToUtf8("张三", buffer, 7), 7);
  EXPECT_STREQ(buffer, "张三");
  EXPECT_EQ(vx::StringToUtf8("abc", nullptr, 10), 0);
  EXPECT_EQ(vx::StringToAnsi("abc", buffer, 0), 0);
  EXPECT_EQ(vx::StringToAnsi("abc", buffer, 1), 1);
  EXPECT_STREQ(buffer, "");
}

TEST(UtilityText, ReplaceCharCountsReplacements) {
  std::string text = "a\\b\\c";
  EXPECT_EQ(vx::ReplaceChar(text, U'\\', U'/'), 2);
  EXPECT_EQ(text, "a/b/c");
  text = "1，2，3";
  // The full-width comma takes three bytes in UTF-8, so this replacement shrinks the text from
  // nine bytes to five; the count is of characters.
  EXPECT_EQ(vx::ReplaceChar(text, U'\uFF0C', U','), 2);
  EXPECT_EQ(text, "1,2,3");
  text.clear();
  EXPECT_EQ(vx::ReplaceChar(text, U'a', U'b'), 0);
}

struct TextCase {
  const char* in;
  const char* out;
};

void ExpectNormalized(void (*normalize)(std::string&), std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) {
    std::string text = c.in;
    normalize(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// Only a text of exactly eight digits is cut into 4-2-2, so a trailing space or a seventh-digit
// end leaves it alone. Separated parts are padded to two digits, and an empty part becomes 00.
TEST(UtilityText, NormalizeDateText) {
  ExpectNormalized(vx::NormalizeDateText, {{"20210305", "2021/03/05"},
                                           {"2021.03.05", "2021.03.05"},
                                           {"2021-3-5", "2021/03/05"},
                                           {"20210305 ", "20210305 "},
                                           {"2021，3，5", "2021/03/05"},
                                           {"2021\\03\\05", "2021/03/05"},
                                           {"2021--5", "2021/00/05"},
                                           {"1234567", "1234567"},
                                           {"", ""}});
}

TEST(UtilityText, NormalizeTimeText) {
  ExpectNormalized(vx::NormalizeTimeText, {{"093005", "09:30:05"},
                                           {"093005.123", "09:30:05"},
                                           {"9 30 5", "09:30:05"},
                                           {"09:30:05", "09:30:05"},
                                           {"0930", "0930"},
                                           {"093005 x", "09:30:05"},
                                           {"", ""}});
}

// The unit changes only above 1024 of the smaller one, and the division drops the remainder: 1024
// stays "1024B", 1025 becomes "1KB".
TEST(UtilityText, FormatSizeText) {
  const TextCase cases[] = {{"0", "0B"},           {"1024", "1024B"},  {"1025", "1KB"},
                            {"1048576", "1024KB"}, {"1048577", "1MB"}, {"1073741824", "1024MB"},
                            {"1073741825", "1GB"}, {"junk", "0B"}};
  for (const TextCase& c : cases) EXPECT_EQ(vx::FormatSizeText(c.in), c.out) << c.in;
}

TEST(UtilityText, DatesAreLocalDates) {
  // Fixed instants, so the test does not hang on today's date: a plain day, the last second of a
  // year (40 days on crosses into February), and the start of a leap day.
  const std::time_t instants[] = {1700000000, 1704067199, 1709164800};
  for (const std::time_t now : instants) {
    std::tm day{};
    localtime_r(&now, &day);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d%02d%02d", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    EXPECT_EQ(vx::FormatToday(now), expected) << now;

    for (const int days : {40, -1, 0}) {
      // A day counts as 86400 seconds, so the expected date follows elapsed time even across a
      // clock change.
      const std::time_t later = now + std::time_t(days) * 86400;
      std::tm then{};
      localtime_r(&later, &then);
      std::snprintf(expected, sizeof expected, "%d.%02d.%02d", then.tm_year + 1900, then.tm_mon + 1,
                    then.tm_mday);
      EXPECT_EQ(vx::FormatDateAfterDays(days, now), expected) << now << " " << days;
    }
  }
}

}  // namespace
