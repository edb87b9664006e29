// Byte-built DICOM files for the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "shared/utility.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/dicom_file_analyzer_settings.h"

namespace readertest {

// Bytes are placed by shifting, so the result does not depend on the host: 0x0028 gives 28 00, or
// 00 28 when be is set.
inline std::string U16(std::uint16_t v, bool be = false) {
  std::string s(2, '\0');
  s[be ? 1 : 0] = static_cast<char>(v & 0xFF);
  s[be ? 0 : 1] = static_cast<char>(v >> 8);
  return s;
}

inline std::string U32(std::uint32_t v, bool be = false) {
  return be ? U16(static_cast<std::uint16_t>(v >> 16), true) +
                  U16(static_cast<std::uint16_t>(v), true)
            : U16(static_cast<std::uint16_t>(v)) + U16(static_cast<std::uint16_t>(v >> 16));
}

// These VRs carry two reserved bytes and a 32-bit length in explicit encoding. Exp writes a 16-bit
// length for any VR not listed here.
inline bool LongHeader(const std::string& vr) {
  return vr == "OB" || vr == "OW" || vr == "OF" || vr == "UN" || vr == "UT" || vr == "SQ";
}

// An explicit-VR element; the value is taken as given (no padding).
inline std::string Exp(std::uint16_t g, std::uint16_t e, const std::string& vr,
                       const std::string& value, bool be = false) {
  std::string s = U16(g, be) + U16(e, be) + vr;
  if (LongHeader(vr))
    return s + std::string(2, '\0') + U32(static_cast<std::uint32_t>(value.size()), be) + value;
  // The length field holds 16 bits, so values in this form must stay below 65536 bytes. Rows = 2
  // comes out as 28 00 10 00 'U' 'S' 02 00 02 00.
  return s + U16(static_cast<std::uint16_t>(value.size()), be) + value;
}

// An implicit-VR little-endian element.
inline std::string Imp(std::uint16_t g, std::uint16_t e, const std::string& value) {
  return U16(g) + U16(e) + U32(static_cast<std::uint32_t>(value.size())) + value;
}

// Items and delimiters have no VR even in explicit files, so their header is just the tag and a
// 32-bit length.
inline std::string Tag(std::uint16_t g, std::uint16_t e, std::uint32_t length, bool be = false) {
  return U16(g, be) + U16(e, be) + U32(length, be);
}

inline std::string Item(const std::string& content, bool undefined = false, bool be = false) {
  // Length 0xFFFFFFFF means undefined, so a reader finds the end by the zero-length (FFFE,E00D)
  // delimiter. With a known length no delimiter follows.
  if (undefined) return Tag(0xFFFE, 0xE000, 0xFFFFFFFF, be) + content + Tag(0xFFFE, 0xE00D, 0, be);
  return Tag(0xFFFE, 0xE000, static_cast<std::uint32_t>(content.size()), be) + content;
}

inline std::string SeqEnd(bool be = false) { return Tag(0xFFFE, 0xE0DD, 0, be); }

// Explicit SQ header of undefined length.
inline std::string ExpSeqUndefined(std::uint16_t g, std::uint16_t e, const std::string& items,
                                   bool be = false) {
  return U16(g, be) + U16(e, be) + "SQ" + std::string(2, '\0') + U32(0xFFFFFFFF, be) + items +
         SeqEnd(be);
}

inline std::string Preamble(const std::string& marker = "DICM", char fill = 0) {
  return std::string(128, fill) + marker;
}

// Preamble, marker and the transfer syntax UID (padded to even length).
inline std::string Meta(std::string uid) {
  // The 19 characters of 1.2.840.10008.1.2.1 become 20 with the zero byte.
  if (uid.size() % 2) uid += '\0';
  // Group 0002 is little-endian explicit in every DICOM file, so there is no be parameter, even
  // when the data set that follows is big-endian.
  return Preamble() + Exp(0x0002, 0x0010, "UI", uid);
}

inline std::string Us(std::uint16_t g, std::uint16_t e, std::uint16_t v, bool be = false) {
  return Exp(g, e, "US", U16(v, be), be);
}

// Rows 2, Columns 2, 16 bits, and four pixels.
inline std::string SmallImage(bool be = false) {
  // The pixel value is 2 x 2 x 2 = 8 bytes. With be set, headers and US values are swapped, but
  // the pixel bytes keep the same order.
  return Us(0x0028, 0x0002, 1, be) + Us(0x0028, 0x0010, 2, be) + Us(0x0028, 0x0011, 2, be) +
         Us(0x0028, 0x0100, 16, be) +
         Exp(0x7FE0, 0x0010, "OW", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), be);
}

class TempFolder : public vx::test::TempDir {
 public:
  TempFolder() : TempDir("vx_reader_") {}
  // The path of the written file.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string p = *this / name;
    // A failed write marks the test as failed but does not stop it; the path is returned either
    // way.
    EXPECT_TRUE(vx::WriteFileBytes(p, bytes.data(), static_cast<std::int64_t>(bytes.size())));
    return p;
  }
};

inline std::unique_ptr<vx::DicomFileAnalyzer> AnalyzeBytes(const std::string& bytes,
                                                           bool dump = false) {
  TempFolder folder;
  auto a = std::make_unique<vx::DicomFileAnalyzer>();
  // Options and the dump switch have to be set before Analyze runs.
  a->options = vx::CurrentDicomReaderOptions();  // as the series model reads
  a->dumpOn = dump ? 1 : 0;
  a->Analyze(folder.Write("f.dcm", bytes));
  // The folder goes out of scope here, so the returned analyzer outlives it.
  return a;
}

inline std::string ValueOf(const vx::DicomFileAnalyzer& a, std::uint16_t g, std::uint16_t e) {
  vx::ByteBuffer b;
  const std::int32_t n = a.CopyElementValue(vx::DicomTagKey(g, e), b);
  // A missing element and an empty one both come back as an empty string.
  return n > 0 ? std::string(reinterpret_cast<const char*>(b.data), static_cast<std::size_t>(n))
               : std::string();
}

}  // namespace readertest
