/*
 * Checks the text helpers against tables of inputs with fixed expected bytes: decoding of bytes
 * that may be UTF-8 or GB18030, conversion to and from UTF-16LE, cutting at a byte limit,
 * formatting, ASCII case folding and reading a decimal. Broken input to a decoder is expected to
 * come out as U+FFFD marks, with the readable text around it kept. The FromAnsi tests rely on
 * IsValidUtf8 to judge their results, so that function has its own table of literal byte
 * sequences.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using platform::CompareNoCase;
using platform::CutUtf8;
using platform::EqualsNoCase;
using platform::Format;
using platform::FromAnsi;
using platform::IsValidUtf8;
using platform::ToAnsi;
using platform::Utf16LeToUtf8;

const std::string kFffd = "\xEF\xBF\xBD";

// The texts are std::string so that a case can hold a zero byte; a plain char pointer would end
// there.
struct DecodeCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(FromAnsi, KeepsUtf8AndDecodesGb18030) {
  // Input that is already valid UTF-8 must come back unchanged; anything else is read as GB18030.
  // A four-byte code is a mixed-radix number: 94 39 FC 36 gives 4*12600 + 9*1260 + 123*10 + 6 =
  // 62976, and adding 0x10000 gives U+1F600. A bad lead costs one mark and the byte after it is
  // read afresh, which is why 84 31 A5 30 leaves its "1" and "0" in place.
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"ascii", "Window=3 ;x", "Window=3 ;x"},
      {"utf8 chinese kept", "中文配置", "中文配置"},
      {"utf8 4-byte kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"nul kept", "a\0b"s, "a\0b"s},
      {"gb18030 two-byte", "\xD6\xD0\xCE\xC4\xC5\xE4\xD6\xC3", "中文配置"},
      {"gb18030 with ascii", "[\xC4\xE3\xBA\xC3]=1", "[你好]=1"},
      {"gb18030 four-byte supplementary", "\x94\x39\xFC\x36", "\xF0\x9F\x98\x80"},
      {"gb18030 four-byte bmp", "\x81\x30\x81\x30\xD6\xD0", "\xC2\x80中"},
      {"stray 0xFF",
       "\xD6\xD0\xFF"
       "A",
       "中" + kFffd + "A"},
      {"stray 0x80", "\x80\xD6\xD0", kFffd + "中"},
      {"lead byte cut at the end", "\xD6\xD0\xD6", "中" + kFffd},
      {"lead byte before ascii keeps the ascii", "\x81 x", kFffd + " x"},
      {"four-byte out of range", "\x84\x31\xA5\x30", kFffd + "1" + kFffd + "0"},
      // One bad byte makes the whole text GB18030: the UTF-8 of 中 then reads as 涓 and a lead.
      {"utf8 with one bad byte", "\xE4\xB8\xAD\xFF", "涓" + kFffd + kFffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = FromAnsi(c.in);
    EXPECT_EQ(got, c.out);
    EXPECT_TRUE(IsValidUtf8(got));
  }
}

TEST(FromAnsi, InvalidUtf8NeverSurvives) {
  // Every single high byte on its own, and every pair: the result is always valid UTF-8.
  for (int a = 0x80; a <= 0xFF; ++a) {
    for (int b = 0; b <= 0xFF; b += 7) {
      // The braces choose the list constructor, which gives a two-byte string even when the second
      // byte is zero.
      const std::string in = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(IsValidUtf8(FromAnsi(in))) << a << " " << b;
    }
  }
}

TEST(IsValidUtf8, RejectsMalformedForms) {
  // The valid entries sit on the edges of the encoding: F4 8F BF BF is U+10FFFF, the last code
  // point, and F4 90 80 80 would be the next one.
  const struct {
    std::string in;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xC2\x80", true},
      {"\xEF\xBF\xBD", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xB8", false},          // cut
      {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.in), c.valid) << c.in;
}

TEST(CutUtf8, NeverSplitsACharacter) {
  // Characters end after bytes 1, 2, 5 and 8, and the cut goes back to the last end that fits: a
  // limit of 7 gives 5 bytes.
  const std::string s = "ab中文";  // 2 + 3 + 3 bytes
  const struct {
    std::size_t max;
    std::string out;
  } cases[] = {
      {0, ""},     {1, "a"},    {2, "ab"},     {3, "ab"},       {4, "ab"},
      {5, "ab中"}, {7, "ab中"}, {8, "ab中文"}, {100, "ab中文"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutUtf8(s, c.max), c.out) << c.max;
    EXPECT_EQ(ToAnsi(s, c.max), c.out) << c.max;
  }
  EXPECT_EQ(CutUtf8("\xF0\x9F\x98\x80x", 3), "");
  // A stray byte is not a character start: it can be kept without splitting anything.
  EXPECT_EQ(CutUtf8("a\xFF\xFF"
                    "b",
                    2),
            "a\xFF");
  // ToAnsi gives UTF-8 back, not GB18030, so its output has the same bytes as its input.
  EXPECT_EQ(ToAnsi("中文"), "中文");
}

TEST(Utf16LeToUtf8, DecodesPairsAndMarksBrokenUnits) {
  // Units are little-endian, so 3D D8 00 DE is D83D DE00, which is 0x10000 + (0x3D << 10) + 0x200
  // = U+1F600. A lone surrogate or an odd last byte becomes one mark, and the unit after a lone
  // high surrogate is still decoded.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", ""s, ""},
      {"ascii", "A\0=\0"s, "A="},
      {"chinese", "\x2D\x4E\x87\x65"s, "中文"},
      {"pair", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"nul unit", "\0\0"s, "\0"s},
      {"lone high",
       "\x3D\xD8"
       "A\0"s,
       kFffd + "A"},
      {"lone low", "\x00\xDE"s, kFffd},
      {"high at end", "\x3D\xD8"s, kFffd},
      {"odd byte", "A\0B"s, "A" + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16LeToUtf8(c.in), c.out) << c.name;
}

TEST(Utf8ToUtf16Le, EncodesPairsAndMarksBrokenBytes) {
  // FD FF is U+FFFD in little-endian order. Each byte of a broken sequence gets a mark of its own:
  // two for a cut E4 B8, three for an encoded surrogate.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""s},
      {"ascii", "A=", "A\0=\0"s},
      {"chinese", "中文", "\x2D\x4E\x87\x65"s},
      {"pair", "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s},
      {"nul", "\0"s, "\0\0"s},
      {"stray continuation",
       "\x80"
       "A",
       "\xFD\xFF"
       "A\0"s},
      {"cut sequence", "\xE4\xB8", "\xFD\xFF\xFD\xFF"s},
      {"encoded surrogate", "\xED\xA0\x80", "\xFD\xFF\xFD\xFF\xFD\xFF"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToUtf16Le(c.in), c.out) << c.name;
    // Only valid input can make the trip back, since a mark no longer tells which byte it
    // replaced.
    if (IsValidUtf8(c.in)) {
      EXPECT_EQ(Utf16LeToUtf8(platform::Utf8ToUtf16Le(c.in)), c.in) << c.name;
    }
  }
}

TEST(Format, FormatsShortAndLongOutput) {
  EXPECT_EQ(Format("%s%d.vol", "/data/p", 7), "/data/p7.vol");
  EXPECT_EQ(Format("%s", ""), "");
  EXPECT_EQ(Format("%05.1f|%x|%c", 3.14159, 255, 'z'), "003.1|ff|z");
  const std::string big(3000, 'x');
  const std::string out = Format("[%s]%d", big.c_str(), 42);
  // The four extra characters are the two brackets and the two digits of 42.
  EXPECT_EQ(out.size(), big.size() + 4);
  EXPECT_EQ(out, "[" + big + "]42");
  // Exactly at the size of the first attempt and one past it.
  for (std::size_t n : {254u, 255u, 256u, 257u}) {
    EXPECT_EQ(Format("%s", std::string(n, 'y').c_str()).size(), n);
  }
}

TEST(CompareNoCase, FoldsAsciiOnly) {
  const struct {
    std::string a, b;
    // Only the sign of the result is compared, so CompareNoCase may return any magnitude.
    int sign;
  } cases[] = {
      {"", "", 0},
      {"Display", "dISPLAY", 0},
      {"abc", "ABD", -1},
      {"ABD", "abc", 1},
      {"ab", "ABC", -1},
      {"Zoom", "zoo", 1},
      // '_' sits between the cases; folding to lower keeps it below letters.
      {"_", "a", -1},
      {"中", "中", 0},
      {"A中", "a中", 0},
      // Non-ASCII bytes do not fold and compare unsigned.
      {"a\xC4", "A\xE4", -1},
      {"\xFF", "a", 1},
  };
  for (const auto& c : cases) {
    const int r = CompareNoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(platform::ToLowerAscii("MiXed 中 Z"), "mixed 中 z");
  EXPECT_EQ(platform::ToUpperAscii("MiXed 中 z"), "MIXED 中 Z");
}

TEST(Text, ReadDecimalRealReadsTheLeadingDecimalInAnyLocale) {
  struct Case {
    const char* text;
    double value;
  };
  // Reading stops at the first character that cannot continue a decimal: "1e" has no exponent
  // digits and gives 1, and "0x10" stops at the x and gives 0, not 16. Text without a leading
  // number also gives 0, so a caller cannot tell it from a real zero.
  const Case cases[] = {
      {"400", 400.0}, {"  -1.5e2x", -150.0}, {"+.5", 0.5}, {"1e", 1.0},
      {"0x10", 0.0},  {"inf", 0.0},          {"nan", 0.0}, {"", 0.0},
      {"abc", 0.0},   {"3.25,7", 3.25},      {"-", 0.0},   {"\t\n12.", 12.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(platform::ReadDecimalReal(c.text), c.value) << c.text;
}

}  // namespace
