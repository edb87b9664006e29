// NIfTI files offered to the mark importer: the size checks and the slice reading that decide
// whether the series' buffers are replaced. The first bytes choose the series (image count and
// frame size and shape), the rest is the file. Checks that a file is taken only when every frame
// gets exactly its size, and that a refusal always says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "shared/nifti_reader.h"
#include "workbench/series/mark_files.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (1u << 24)) return 0;
  const int images = data[0] % 9;
  const std::int64_t frame = (std::int64_t{data[1]} << 8 | data[2]) % 4097;
  // A frame of one row of `frame` pixels, or of one column.
  const bool column = (data[0] / 9) % 2 != 0;
  data += 3;
  size -= 3;

  vx::NiftiReader reader;
  reader.fileImage.Resize(static_cast<std::int32_t>(size));
  if (size > 0) std::memcpy(reader.fileImage.data, data, size);
  reader.Analyse();

  const auto wide = static_cast<std::int32_t>(frame);
  const vx::NiftiFrameShape shape{column ? 1 : wide, column ? wide : 1, frame};
  const std::vector<vx::NiftiFrameShape> frameShapes(static_cast<std::size_t>(images), shape);
  std::vector<vx::ByteBuffer> frames;
  std::int32_t result = 0;
  const std::string message =
      vx::ReadNiftiFrames(reader, "f.sign.nii", frameShapes, frame * images, frames, result);
  if (result >= 0) {
    Check(message.empty() && result == images && frames.size() == frameShapes.size());
    for (const vx::ByteBuffer& f : frames) Check(f.size == frame);
    if (images > 0)
      Check(reader.Dim(1) == shape.columns && reader.Dim(2) == shape.rows);  // the same shape
    if (images > 0)
      Check(reader.readCursor == reader.fileImage.count);  // every data byte was taken
  } else {
    Check(result == vx::kMarkFileSizeMismatch && !message.empty() &&
          platform::IsValidUtf8(message));
  }

  const std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 16));
  if (vx::IsPlainFileName(name))
    Check(name.find('/') == std::string::npos && name != ".." && name != ".");
  return 0;
}
