// Pictures and values of DICOM files as an independent reader makes them, for the tests to
// judge the suite's own readers by: DCMTK's dcm2pnm for the shown grey (it follows MONOCHROME1,
// Bits Stored and High Bit, the rescale and the window as DICOM defines them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx::test {

// An 8-bit grey picture; empty when the tool failed.
struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;  // row by row
  int At(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

// The first frame of `path` as dcm2pnm shows it at the window (centre, width), written to
// `scratch` (a file path) as binary PGM and read back.
inline GreyPicture DcmtkPicture(const std::string& path, double centre, double width,
                                const std::string& scratch) {
  GreyPicture picture;
  const std::string command = "dcm2pnm --write-raw-pnm --set-window " + std::to_string(centre) +
                              " " + std::to_string(width) + " '" + path + "' '" + scratch +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return picture;
  std::ifstream in(scratch, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> picture.width >> picture.height >> maxValue;
  in.get();
  if (magic != "P5" || maxValue != 255 || picture.width <= 0 || picture.height <= 0) return {};
  picture.grey.assign(std::istreambuf_iterator<char>(in), {});
  if (picture.grey.size() != static_cast<std::size_t>(picture.width) * picture.height) return {};
  return picture;
}

// The value of a stored sample as DICOM defines it: Bits Stored bits ending at High Bit,
// sign-extended when signed; the formula of the standard, written out with plain arithmetic.
inline int StoredValue(unsigned raw, int bitsStored, int highBit, bool isSigned) {
  const unsigned shifted = raw >> (highBit - bitsStored + 1);
  const unsigned field = shifted % (1u << bitsStored);
  if (isSigned && field >= (1u << (bitsStored - 1)))
    return static_cast<int>(field) - (1 << bitsStored);
  return static_cast<int>(field);
}

// Samples whose value is only some of their bits, for every reader of stored samples to be judged
// on alike (against StoredValue): `raw` is the sample as stored.
struct StoredBitsCase {
  const char* name;
  int bitsAllocated, bitsStored, highBit, representation;
  unsigned raw;
};
inline constexpr StoredBitsCase kStoredBitsCases[] = {
    {"signed 12-bit -500 with its top bits clear", 16, 12, 11, 1, 0x0E0C},
    {"signed 12-bit -500 sign-extended", 16, 12, 11, 1, 0xFE0C},
    {"signed 12-bit 100", 16, 12, 11, 1, 100},
    {"unsigned 12-bit 100 with an overlay bit 12", 16, 12, 11, 0, 0x1064},
    {"unsigned 12-bit 4095 with every upper bit set", 16, 12, 11, 0, 0xFFFF},
    {"unsigned 12 bits ending at bit 15", 16, 12, 15, 0, 0xABC5},
    {"signed 10 bits ending at bit 13", 16, 10, 13, 1, 0xE00F},
    {"signed 7-bit in 8 bits", 8, 7, 6, 1, 0x41},
    {"unsigned 6-bit in 8 bits with junk above", 8, 6, 5, 0, 0xE5},
    {"all 16 bits signed", 16, 16, 15, 1, 0x8001},
    {"all 16 bits unsigned", 16, 16, 15, 0, 0x8001},
};

}  // namespace vx::test
