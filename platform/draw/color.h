// Colours as the programs give them: COLORREF is 0x00BBGGRR, while a 32-bit pixel in their
// bitmaps (and in QImage::Format_RGB32) is 0x00RRGGBB with the blue byte first in memory.
#pragma once

#include <cstdint>

namespace platform {

using COLORREF = uint32_t;

// Returned where a colour cannot be given (a pixel outside the bitmap).
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t((c >> 16) & 0xFF); }

// COLORREF -> pixel 0x00RRGGBB.
constexpr uint32_t ColorrefToPixel(COLORREF c) {
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
// Pixel -> COLORREF; the pixel's top (alpha) byte is ignored.
constexpr COLORREF PixelToColorref(uint32_t p) {
  return Rgb(uint8_t((p >> 16) & 0xFF), uint8_t((p >> 8) & 0xFF), uint8_t(p & 0xFF));
}

}  // namespace platform
