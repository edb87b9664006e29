// JPEG 2000 code streams from outside, decoded into an output of a size the
// input chooses. Checks that a failure leaves the output untouched; the
// sanitizers catch any write past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "workbench/series/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first three bytes give the output size (below 1 MiB), as the reader
  // derives it from the file's attributes.
  std::size_t outputSize = data[0] | (std::size_t{data[1]} << 8) | (std::size_t{data[2] & 0x0Fu} << 16);
  data += 3;
  size -= 3;

  std::vector<std::uint8_t> output(outputSize, 0xA5);
  vx::Jpeg2k decoder;
  std::int32_t result = decoder.Decode(data, size, output.data(), output.size());
  if (result > 0) std::abort();
  if (result < 0) {
    for (std::uint8_t b : output)
      if (b != 0xA5) std::abort();
  }
  return 0;
}
