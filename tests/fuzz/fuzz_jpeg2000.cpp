// JPEG 2000 code streams from outside, decoded into an output of a size the
// input chooses, with or without the frame the stream must describe. Checks
// that a failure leaves the output untouched; the sanitizers catch any write
// past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "workbench/series/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight bytes first, as the reader derives them from the file's attributes:
  // the output size (three bytes, below 1 MiB); whether a frame is given, its
  // samples per pixel and whether they are YBR_FULL (bit 0, bits 1-3, bit 4);
  // its columns and rows (two bytes each).
  if (size < 8) return 0;
  const std::size_t outputSize =
      data[0] | (std::size_t{data[1]} << 8) | (std::size_t{data[2] & 0x0Fu} << 16);
  const bool withFrame = (data[3] & 1) != 0;
  vx::Jpeg2kFrame frame;
  frame.samplesPerPixel = (data[3] >> 1) & 7u;
  frame.ybrFull = (data[3] & 0x10) != 0;
  frame.columns = data[4] | (std::uint32_t{data[5]} << 8);
  frame.rows = data[6] | (std::uint32_t{data[7]} << 8);
  data += 8;
  size -= 8;

  std::vector<std::uint8_t> output(outputSize, 0xA5);
  vx::Jpeg2k decoder;
  const std::int32_t result = withFrame
                                  ? decoder.Decode(data, size, frame, output.data(), output.size())
                                  : decoder.Decode(data, size, output.data(), output.size());
  if (result > 0) std::abort();
  if (result < 0) {
    for (std::uint8_t b : output)
      if (b != 0xA5) std::abort();
  }
  return 0;
}
