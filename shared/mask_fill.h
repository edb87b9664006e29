// Scan-line fills on byte masks (one byte per cell, row-major): the flood fill behind region
// growing and the fill that turns a drawn outline into a label's region mask. Both are
// 4-connected and keep their pending spans as row << 32 | column.
#pragma once

#include <cstdint>

#include "shared/buffers.h"

namespace vx {

// Fills the 4-connected area of cells that hold the seed cell's value.
struct MaskFloodFill {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t* data = nullptr;  // width x height cells
  std::uint8_t fillValue = 255;
  std::uint8_t targetValue = 0;  // taken from the seed by Fill
  GrowArray<std::uint64_t> stack;

  // Nothing happens for a seed outside the mask, or when the seed already holds the fill value.
  void Fill(std::int32_t x, std::int32_t y);
};

// Fills the first area (in raster order) of cells equal to targetValue.
struct MaskRegionFill {
  static constexpr std::int32_t kReservedSpans = 512;

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t* data = nullptr;  // width x height cells
  std::uint8_t fillValue = 255;
  std::uint8_t targetValue = 0;
  std::uint8_t outlineValue = 128;  // what the callers draw the outline with; the fill ignores it
  // Room for kReservedSpans pending spans is made up front, so ordinary outlines never allocate
  // while filling; a region with more pending spans grows the stack instead of losing spans.
  GrowArray<std::uint64_t> stack;

  MaskRegionFill();

  // Nothing happens without data, with an empty mask, when no cell holds the target, or when
  // the fill value equals the target (the fill could not tell done cells from pending ones).
  void FillFirstRegion();
};

}  // namespace vx
