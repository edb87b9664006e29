// NIfTI files from outside, analysed with the report on and read slice by
// slice. Checks what the importers rely on: the report stays valid UTF-8, the
// data offset lies inside the image, and every slice handed out lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "shared/nifti_reader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 24)) return 0;
  vx::NiftiReader reader;
  reader.fileImage.Resize(static_cast<std::int32_t>(size));
  if (size > 0) std::memcpy(reader.fileImage.data, data, size);

  for (std::int32_t reportOn : {1, 0}) {
    reader.reportOn = reportOn;
    reader.reportText.clear();
    reader.Analyse();
    if (reportOn) Check(platform::IsValidUtf8(reader.reportText));
    Check(reader.reportText.find('\0') == std::string::npos);
    Check(reader.dataOffset >= 0 && reader.dataOffset <= reader.fileImage.count);
    Check(reader.header == nullptr || reader.header == reader.fileImage.data);
  }
  reader.DumpHeader();
  reader.ReadExtensions();

  vx::GrowArray<std::uint8_t> slice;
  reader.readCursor = reader.dataOffset;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t before = reader.readCursor;
    const std::int32_t next = reader.ReadVolumeData(slice);
    if (next < 0) {
      Check(reader.readCursor == before);
      break;
    }
    Check(next > before && next <= reader.fileImage.count && next - before == slice.count);
    Check(std::memcmp(slice.data, reader.fileImage.data + before,
                      static_cast<std::size_t>(slice.count)) == 0);
  }

  // A cursor from the file itself, as a careless caller might set it.
  if (size >= 4) {
    std::int32_t cursor;
    std::memcpy(&cursor, data + size - 4, sizeof cursor);
    reader.readCursor = cursor;
    reader.ReadVolumeData(slice);
  }
  reader.Free();
  Check(reader.header == nullptr);
  return 0;
}
