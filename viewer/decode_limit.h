// The most bytes of decoded pixel data the viewer lets a codec produce for one file. A header
// claims its image size before any pixel is decoded, and a few hundred compressed bytes may claim
// gigabytes; a file beyond the limit keeps its attributes and, of several frames, the whole frames
// from the first that fit (a single frame too large: no pixels).
//
// Process-wide; set it before loading (the fuzz target lowers it), read it from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/messages_exchanged.h"

namespace vx::lite {

// The limit the workbench counts with when it names a file's frames in a job.
inline constexpr std::size_t kDefaultMaxDecodedBytes =
    static_cast<std::size_t>(kMaxDecodedBytesOfOneFile);

std::size_t MaxDecodedBytes();
void SetMaxDecodedBytes(std::size_t bytes);

// rows x columns x samples x (bits allocated / 8) x frames, or 0 when any factor is 0 or the
// product overflows 64 bits.
std::uint64_t DecodedBytes(std::uint64_t rows, std::uint64_t columns, std::uint64_t samples,
                           std::uint64_t bitsAllocated, std::uint64_t frames);

}  // namespace vx::lite
