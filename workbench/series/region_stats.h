// Value questions about one frame of a series, in rescaled units: statistics
// inside a drawn region, the values around a point, and the frame copies of
// the series merge. The FileEntity operations are defined in region_stats.cpp.
//
// Region mask: a DibBuffer laid out by ResizeMask8 with one byte per cell in
// output coordinates; 255 is outside the region, every other value inside.
// Statistics result: maximum, minimum, mean. Sample grid: a DibBuffer whose
// 32-bit cells hold floats, `width` cells per row.
#pragma once

#include <cstdint>

#include "shared/buffers.h"
#include "workbench/series/file_entity.h"

namespace vx {

// Value of sample-grid cells outside the frame.
inline constexpr float kNoSampleValue = -9999.0f;

// The one-byte-per-cell layout of a DibBuffer: stride = width, or width
// rounded up to a multiple of 4 when aligned. Nothing happens when the size
// is unchanged and a block exists; the block is replaced (content not kept,
// not cleared) only when it is too small. Negative sizes are ignored.
void ResizeMask8(DibBuffer& mask, std::int32_t width, std::int32_t height, bool aligned);

}  // namespace vx
