// The DICOM reader over arbitrary files: the walk, the image summary, the
// dump, the pixel extraction, the count of compressed fragments and their
// frames must never read outside the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "workbench/series/dicom_file_analyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a path, so the input lives in one memory file.
  static const int fd = memfd_create("fuzz_dicom", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  vx::DicomFileAnalyzer analyzer;
  analyzer.dumpOn = size > 0 && (data[size - 1] & 1);
  analyzer.Analyze(path);
  vx::ByteBuffer pixels;
  analyzer.ExtractPixelData(pixels);
  analyzer.CountPixelFragments();
  // The frames as a file of one and of four frames would have them.
  for (std::int32_t count : {1, 4}) {
    const vx::EncapsulatedFrames frames = analyzer.Jpeg2000Frames(count);
    for (std::size_t i = 0; i < frames.frames.size(); ++i)
      analyzer.DecodeJpeg2000Frame(frames, i, pixels);
  }
  vx::ByteBuffer header;
  analyzer.CopyHeader(header);
  analyzer.GetSeriesUid(header);
  return 0;
}
