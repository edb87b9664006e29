// The most bytes of decoded pixel data the viewer lets a codec produce for one file. A header
// claims its image size before any pixel is decoded, and a few hundred compressed bytes may claim
// gigabytes; a file beyond the limit keeps its attributes and no pixels.
//
// Process-wide; set it before loading (the fuzz target lowers it), read it from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx::lite {

inline constexpr std::size_t kDefaultMaxDecodedBytes = std::size_t{1} << 30;

std::size_t MaxDecodedBytes();
void SetMaxDecodedBytes(std::size_t bytes);

// rows x columns x samples x (bits allocated / 8) x frames, or 0 when any factor is 0 or the
// product overflows 64 bits.
std::uint64_t DecodedBytes(std::uint64_t rows, std::uint64_t columns, std::uint64_t samples,
                           std::uint64_t bitsAllocated, std::uint64_t frames);

}  // namespace vx::lite
