// Text helpers. All our strings are UTF-8; "ANSI" bytes from outside (DICOM values, INI files,
// received names) may be GB18030 instead, and are normalised here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

bool IsValidUtf8(std::string_view bytes);

// Bytes from an outside "ANSI" source: kept when valid UTF-8, otherwise decoded as GB18030.
// Undecodable bytes become U+FFFD; never throws.
std::string FromAnsi(std::string_view bytes);

// Text going out as "ANSI" is UTF-8. With a byte limit, the result is cut at a character boundary.
std::string ToAnsi(std::string_view utf8);
std::string ToAnsi(std::string_view utf8, std::size_t maxBytes);

// Longest prefix of at most maxBytes bytes that does not split a UTF-8 character.
std::string CutUtf8(std::string_view utf8, std::size_t maxBytes);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Characters (code points) in UTF-8 text, and its first maxChars characters.
std::size_t CountUtf8Chars(std::string_view utf8);
std::string_view FirstUtf8Chars(std::string_view utf8, std::size_t maxChars);

// UTF-16LE bytes (without BOM) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
// UTF-8 to UTF-16LE bytes (without BOM); bytes that are not UTF-8 become U+FFFD each.
std::string Utf8ToUtf16Le(std::string_view utf8);

// printf-style formatting into a string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);

// strtod and strtoll (base 10) in the "C" locale, whatever the program's locale: a decimal comma
// locale must not turn "0.5" into 0.
double StrToDoubleC(const std::string& text);
long long StrToInt64C(const std::string& text);

// The leading decimal real of the text as the C library's strtod reads it in the "C" locale, but
// decimal only (no hex, "inf" or "nan"); 0 when the text does not start with a number. Stored
// values never use the decimal comma the program's locale may have.
double ReadDecimalReal(std::string_view text);

// Case-insensitive comparison (ASCII letters fold; other bytes compare as unsigned values).
// Returns <0, 0, >0 like strcmp.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Without leading and trailing blanks (space, tab, CR, LF, VT, FF).
std::string_view TrimBlanks(std::string_view s);

std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

// Percent-encodes every byte except unreserved characters (A-Z a-z 0-9 - . _ ~), as URLs and
// form bodies want them.
std::string PercentEncode(std::string_view text);

}  // namespace platform
