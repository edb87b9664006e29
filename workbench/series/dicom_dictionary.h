// The DICOM data dictionary: the VR and English name of a tag, with the
// rule-based fallbacks for repeating groups, group lengths and private tags.
//
// A tag key is element × 65536 + group, i.e. the tag's four bytes read as one
// little-endian 32-bit number. A VR code is the two VR letters as a
// little-endian 16-bit number ("OB" is 0x424F).
#pragma once

#include <array>
#include <cstdint>

namespace vx {

struct DicomDictionaryRow {
  std::uint16_t group;
  std::uint16_t element;
  char vr[3];          // two letters and a NUL
  const char* name;    // as in the standard
  std::int32_t index;  // the row's own position
};

inline constexpr int kDicomDictionarySize = 4952;

// The standard's rows in the standard's order; repeating-group entries are
// stored once with their variable digits as 0, so keys may repeat.
extern const std::array<DicomDictionaryRow, kDicomDictionarySize> DicomDictionary;

constexpr std::uint32_t DicomTagKey(std::uint16_t group, std::uint16_t element) {
  return static_cast<std::uint32_t>(element) << 16 | group;
}

constexpr std::int32_t DicomVrCode(char first, char second) {
  return static_cast<std::uint8_t>(first) | static_cast<std::uint8_t>(second) << 8;
}

// VR code of the tag, or -1 when neither the rows nor the fallbacks give one.
std::int32_t LookupVr(std::uint32_t tagKey);

// English name of the tag; never null or empty, valid for the whole run.
const char* LookupName(std::uint32_t tagKey);

}  // namespace vx
