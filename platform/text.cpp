/*
 * Checks, converts, cuts, formats and compares byte strings, with UTF-8 as the common form. The
 * validator, the cutter, the UTF-16 writer and the fallback decoder all step through text with
 * Utf8CharLen, so they agree on what a character is. Outside bytes enter through FromAnsi, which
 * turns to iconv only when they are not valid UTF-8 already. Letter case folds for ASCII only, and
 * numbers are read through one "C" locale object kept between calls.
 */
#include "platform/text.h"

#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 character at p (1..4), or 0 when the bytes there are not one:
// overlong forms, surrogates and values above U+10FFFF are rejected, as decoders must.
std::size_t Utf8CharLen(const unsigned char* p, std::size_t n) {
  // Read without a look at n, so callers must pass at least one byte; their loop conditions see to
  // that.
  const unsigned c = p[0];
  if (c < 0x80) return 1;
  // Tests the bound before the byte, so a character cut off by the end of the input gives 0
  // instead of a read past n.
  auto cont = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  // 0x80..0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms of ASCII.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 with a second byte below A0 would be a value under U+0800, which fits two bytes; ED with
    // one above 9F would be a surrogate.
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] > 0x9F) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF (F4 8F BF
    // BF).
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Only used when the C library has no GB18030 converter: keeps what is UTF-8, marks the rest.
std::string ReplaceInvalidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = Utf8CharLen(p + i, bytes.size() - i);
    if (len == 0) {
      out += kReplacement;
      // Only one byte is skipped, so a good character right behind a bad byte is still found.
      ++i;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

// Ranges are tested by hand, so the locale has no say and the bytes of longer UTF-8 characters
// pass unchanged.
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Made on the first call and kept. It is null when newlocale fails, so callers test it and fall
// back to the plain C functions.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

// The value alone decides the length: U+20AC is below 0x10000 and becomes E2 82 AC. Surrogates and
// values above U+10FFFF are not filtered here; that is the caller's part.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      // Runs of ASCII are the common case; skip them a word at a time.
      std::uint64_t word;
      // memcpy reads the word at any alignment; the mask keeps the top bit of each of the eight
      // bytes, so zero means all are ASCII.
      while (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ull) == 0)) {
        i += 8;
      }
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    const std::size_t len = Utf8CharLen(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string FromAnsi(std::string_view bytes) {
  // Has to come before the GB18030 decoding, which would turn good UTF-8 into other characters.
  // Bytes valid in both encodings count as UTF-8.
  if (IsValidUtf8(bytes)) return std::string(bytes);

  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return ReplaceInvalidUtf8(bytes);

  std::string out;
  // Two-byte GB18030 characters mostly become three UTF-8 bytes, hence 3/2. This is only a
  // starting size; out grows when needed.
  out.reserve(bytes.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(bytes.data());  // iconv's signature; it does not write
  std::size_t inLeft = bytes.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    // iconv moves in and inLeft past what it consumed even when it stops early, so the output so
    // far is kept before the result is judged.
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<std::size_t>(o - buf));
    // E2BIG only says that buf is full; the next pass goes on with it emptied.
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // Anything else (a byte that starts no character, or a truncated one at the end): mark it
    // and resume at the next byte, so a stray byte never swallows the text after it.
    out += kReplacement;
    ++in;
    --inLeft;
    // Puts the converter back into its initial state after the error.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

std::string ToAnsi(std::string_view utf8) { return std::string(utf8); }

std::string ToAnsi(std::string_view utf8, std::size_t maxBytes) { return CutUtf8(utf8, maxBytes); }

std::string CutUtf8(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return std::string(utf8);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t end = 0;
  while (end < maxBytes) {
    std::size_t len = Utf8CharLen(p + end, utf8.size() - end);
    if (len == 0) len = 1;  // a stray byte is its own unit; cutting after it splits nothing
    // A character that would pass the limit is left out whole: "a€" is 4 bytes, and with maxBytes
    // 3 the result is "a".
    if (end + len > maxBytes) break;
    end += len;
  }
  return std::string(utf8.substr(0, end));
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  // Built from single bytes, low one first, so neither alignment nor the host's byte order
  // matters.
  auto unit = [&](std::size_t i) -> char32_t { return p[2 * i] | (p[2 * i + 1] << 8); };
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Only the lone surrogate is replaced; the unit after it is judged on its own.
      out += kReplacement;
    } else {
      AppendUtf8(out, u);
    }
  }
  if (bytes.size() % 2 != 0) out += kReplacement;  // half a code unit at the end
  return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::string out;
  out.reserve(utf8.size() * 2);
  auto unit = [&out](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = Utf8CharLen(p + i, utf8.size() - i);
    char32_t cp = 0xFFFD;
    if (len > 0) {
      // The shifted mask strips the length bits off the lead byte, leaving 0x0F for three bytes.
      // One-byte characters go round it, as it would cost them a bit.
      cp = len == 1 ? p[i] : p[i] & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give D83D, its lower ten 0x200
      // give DE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    i += len > 0 ? len : 1;
  }
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = FormatV(fmt, args);
  va_end(args);
  return out;
}

std::string FormatV(const char* fmt, va_list args) {
  if (fmt == nullptr) return {};
  va_list probe;
  // The first vsnprintf uses up its list, so it gets a copy and args stays fresh for the second
  // pass.
  va_copy(probe, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, probe);
  va_end(probe);
  if (n < 0) return {};
  // n leaves out the terminator: 255 characters still fit, 256 need the second pass.
  if (static_cast<std::size_t>(n) < sizeof small)
    return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n), '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Compared unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    const auto ca = static_cast<unsigned char>(FoldLower(a[i]));
    const auto cb = static_cast<unsigned char>(FoldLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldLower(a[i]) != FoldLower(b[i])) return false;
  }
  return true;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldLower(c);
  return out;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldUpper(c);
  return out;
}

// The result points into the caller's text and must not outlive it.
std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t CountUtf8Chars(std::string_view utf8) {
  std::size_t chars = 0;
  // Counts every byte that is not a continuation byte; the text is not validated.
  for (unsigned char c : utf8) chars += (c & 0xC0) != 0x80;
  return chars;
}

std::string_view FirstUtf8Chars(std::string_view utf8, std::size_t maxChars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Stops at the lead byte of the character after the last wanted one, so that last one keeps
    // its continuation bytes. With maxChars 0 the first lead byte already ends it.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == maxChars)
      return utf8.substr(0, i);
  }
  return utf8;
}

double StrToDoubleC(const std::string& text) {
  const locale_t c = CLocale();
  return c ? strtod_l(text.c_str(), nullptr, c) : std::strtod(text.c_str(), nullptr);
}

long long StrToInt64C(const std::string& text) {
  const locale_t c = CLocale();
  return c ? strtoll_l(text.c_str(), nullptr, 10, c) : std::strtoll(text.c_str(), nullptr, 10);
}

double ReadDecimalReal(std::string_view text) {
  // The number's extent is measured by hand and only that part goes to strtod, so "0x10" stops at
  // the x and gives 0.
  const std::string_view s = TrimBlanks(text);
  const std::size_t n = s.size();
  std::size_t i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
  }
  // Digits on either side of the point will do: ".5" and "5." are numbers, "." is not.
  if (digits == 0) return 0.0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    // An exponent counts only with a digit in it; for "2e+" i stays before the e and the result is
    // 2.
    if (j < n && IsDigit(s[j])) {
      while (j < n && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return StrToDoubleC(std::string(s.substr(0, i)));
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, because a negative char shifted right would index outside kHex. Byte 0xE4 becomes
    // "%E4".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace platform
