/*
 * Holds the process-wide decoding limit and computes a file's decoded size without overflow.
 */
#include "viewer/decode_limit.h"

#include <atomic>
#include <limits>

namespace vx::lite {

namespace {
// Relaxed access is enough: the number stands alone and no other data is published through it.
std::atomic<std::size_t> maxDecodedBytes{kDefaultMaxDecodedBytes};
}

std::size_t MaxDecodedBytes() { return maxDecodedBytes.load(std::memory_order_relaxed); }

void SetMaxDecodedBytes(std::size_t bytes) {
  maxDecodedBytes.store(bytes, std::memory_order_relaxed);
}

std::uint64_t DecodedBytes(std::uint64_t rows, std::uint64_t columns, std::uint64_t samples,
                           std::uint64_t bitsAllocated, std::uint64_t frames) {
  // Rounds up to whole bytes: 12 bits take 2, 1 bit takes 1.
  const std::uint64_t bytesPerSample = (bitsAllocated + 7) / 8;
  std::uint64_t total = 1;
  for (std::uint64_t f : {rows, columns, samples, bytesPerSample, frames}) {
    // Dividing first detects an overflow before the product could wrap.
    if (f == 0 || total > std::numeric_limits<std::uint64_t>::max() / f) return 0;
    total *= f;
  }
  return total;
}

}  // namespace vx::lite
