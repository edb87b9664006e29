// ImageRecord: what the DICOM image class read from one file, with the first frame's pixels.
//
// The pixel buffer holds, by value kind: one 8-bit value per pixel (kinds 1 and 2), one 16-bit
// little-endian value per pixel (kinds 3 and 4), or one 0x00RRGGBB word per pixel (kind 6, three
// samples per pixel). Readers take values through ValueAt, which follows the kind: the data set's
// Pixel Representation decides between signed and unsigned, never the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::lite {

// Codes of the value kinds; BytesPerValue gives their sizes.
enum ValueKind : std::int32_t {
  kValueU8 = 1,
  kValueS8 = 2,
  kValueS16 = 3,
  kValueU16 = 4,
  kValueS32 = 5,
  kValueRgb32 = 6,  // one 0x00RRGGBB word per pixel
  kValueF32 = 7,
  kValueF64 = 8,
};

// 1 for kinds 1 and 2, 2 for 3 and 4, 4 for 5 to 7, 8 for 8, and 1 for any other code.
std::int32_t BytesPerValue(std::int32_t kind);

struct ImageRecord {
  std::int32_t minValue = 0;  // the loader leaves both 0
  std::int32_t maxValue = 0;
  std::uint8_t flag = 0;
  std::int32_t intercept = 0;  // Rescale Intercept, its leading integer
  float slope = 1.0f;          // Rescale Slope
  float pixelSpacing = 1.0f;   // mm, the row spacing
  // How wide a pixel is for its height (PixelWidthForHeight: Pixel Spacing, else Pixel Aspect
  // Ratio, else 1); the picture is drawn at these proportions.
  float pixelAspect = 1.0f;
  std::int32_t windowWidth = 256;
  std::int32_t windowCenter = 128;
  std::vector<std::uint8_t> auxiliary;  // never filled
  std::int32_t reserved = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t samplesPerPixel = 1;
  std::int32_t count = 1;
  std::vector<std::uint8_t> pixels;  // the first frame by the value kind; empty: no pixels
  bool hasPixels = false;
  std::int32_t frameCount = 1;  // the series volume writer takes records in which it is 1
  std::int32_t valueKind = kValueS16;

  // Of the data set after decoding; 0 when absent.
  std::int32_t bitsAllocated = 0;
  std::int32_t bitsStored = 0;
  std::int32_t highBit = -1;  // -1 when absent
  std::int32_t pixelRepresentation = 0;
  std::int32_t planarConfiguration = 0;
  std::string photometric;
  // The first frame's values (rows x columns x samples x bits allocated / 8 bytes, little-endian,
  // in the data set's sample order): the decoded data set's samples with only their stored bits,
  // sign-extended when signed (NormaliseStoredSamples); `frameComplete` is false when the pixel
  // data ended before the frame did (the rest is zero then).
  std::vector<std::uint8_t> frame;
  bool frameComplete = false;

  // columns x rows x bytes per value, times samples per pixel except for kind 6; 0 when
  // columns x rows is 0.
  std::size_t PixelBufferSize() const;
  // The value of pixel (x, y) of a one-sample record (kinds 1 to 4), signed or unsigned by its
  // kind; 0 outside the image or without pixels.
  std::int32_t ValueAt(std::int32_t x, std::int32_t y) const;
  // The same by index (y x columns + x), unchecked.
  std::int32_t ValueAtIndex(std::size_t i) const;
};

}  // namespace vx::lite
