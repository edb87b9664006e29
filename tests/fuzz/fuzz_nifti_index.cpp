// NIfTI files from outside taken as an index volume: whatever the header claims, every slice
// handed out stays inside the bytes of the file and takes no more voxels than the slice holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "workstation/modes/nifti_index_import.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 22)) return 0;
  vx::tridex::NiftiIndexSource source;
  if (source.OpenBytes(data, size) != vx::tridex::NiftiIndexResult::kOk) {
    std::vector<std::uint8_t> out(4, 9);
    Check(source.ReadSlice(0, 2, 2, out.data()) == 0);
    return 0;
  }
  Check(source.DataOffset() >= 0 && source.DataOffset() <= std::int64_t(size));
  // The file's own sizes (capped) and a few volume sizes around them.
  const std::int32_t w = source.Width() > 0 && source.Width() <= 256 ? source.Width() : 7;
  const std::int32_t h = source.Height() > 0 && source.Height() <= 256 ? source.Height() : 5;
  const std::int32_t sizes[][2] = {{w, h}, {w + 3, h + 1}, {1, 1}, {w > 1 ? w - 1 : 1, h}};
  for (const auto& s : sizes) {
    std::vector<std::uint8_t> out(std::size_t(s[0]) * std::size_t(s[1]));
    for (std::int32_t slice : {0, 1, source.Slices() - 1, source.Slices(), 40000}) {
      const std::int64_t taken = source.ReadSlice(slice, s[0], s[1], out.data());
      Check(taken >= 0 && taken <= std::int64_t(out.size()));
      if (slice < 0 || slice >= source.Slices()) Check(taken == 0);
    }
  }
  return 0;
}
