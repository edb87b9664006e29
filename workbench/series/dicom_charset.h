// Text values of a DICOM data set decoded by the character set the data set
// declares in Specific Character Set (0008,0005).
//
// Understood declarations: the single-byte sets ISO_IR 100, 101, 109, 110,
// 144, 127, 126, 138, 148, 203, 13 and 166, ISO_IR 192 (UTF-8), GB18030 and
// GBK, and the code extensions: "ISO 2022 IR n" forms of the single-byte sets
// and ISO 2022 IR 87, 159 (Japanese), 149 (Korean) and 58 (Chinese), switched
// by escape sequences inside the value. With code extensions, the sets of the
// first declared value become active again at every control character (line
// ends), at the value delimiter "\" and, in person names, at "^" and "=".
//
// A value with no declaration, an empty one, one naming only the default
// repertoire, or one whose first term is unknown reads by the rule for
// undeclared bytes: valid UTF-8 is kept, anything else is read as GB18030.
// Many Chinese files rely on that, and for plain ASCII the results agree.
//
// Escape sequences of every set above are honoured even when the declaration
// leaves the set out: such files exist, and their bytes have no other reading.
// Bytes no active set can read become U+FFFD; decoding never fails.
//
// Qt-free (the DICOM fuzz target compiles it). Objects are immutable after
// construction; Decode opens its own converters, so one object may decode on
// many threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Where, inside a value, code extensions fall back to the first declared
// value's sets (besides control characters such as CR and LF).
enum class DicomTextDelimiters : std::uint8_t {
  kNone,        // ST, LT, UT: one value, "\" is a character
  kValues,      // SH, LO, UC: at "\" between values
  kPersonName,  // PN: at "\", "^" between components and "=" between groups
};

// The delimiters of a text VR (VR code as in the dictionary). Nothing for the
// VRs that hold only the default repertoire (CS, AE, DA, UI ...) or no text:
// their bytes are not decoded by the declared set.
std::optional<DicomTextDelimiters> DicomTextDelimitersOf(std::int32_t vrCode);

class DicomCharset {
 public:
  // No declaration.
  DicomCharset() = default;
  // From the value of (0008,0005) as stored: terms separated by "\",
  // surrounding spaces ignored, letters in any case.
  explicit DicomCharset(std::string_view declaration);

  // The value bytes (without the zero byte that may end them) as UTF-8.
  std::string Decode(std::string_view bytes, DicomTextDelimiters delimiters) const;

 private:
  enum class Mode : std::uint8_t { kUndeclared, kWhole, kCodeElements };

  std::string DecodeCodeElements(std::string_view bytes, DicomTextDelimiters delimiters) const;

  Mode mode_ = Mode::kUndeclared;
  const char* wholeCharset_ = nullptr;  // iconv name, kWhole only
  std::uint8_t initialG1_ = 0;          // the first value's G1 set (none)
  bool escapes_ = false;                // code extensions declared: escape sequences switch sets
};

}  // namespace vx
