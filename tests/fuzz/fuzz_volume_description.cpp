// Volume descriptions from outside, read into a volume record. Checks what the render host relies
// on: a taken description has a real size and bits, finite matrices and bounds, and names no file
// outside its folder.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "workstation/render/volume_data.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Finite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// Empty, or below the folder without a ".." step.
bool InFolder(const std::string& path, const std::string& folder) {
  if (path.empty()) return true;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    if (path.compare(start, i - start, "..") == 0) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/vx_fuzz_volume_XXXXXX";
    Check(mkdtemp(tmpl) != nullptr);
    return std::string(tmpl) + "/";
  }();
  const std::string path = folder + "d.ini";
  FILE* out = std::fopen(path.c_str(), "wb");
  Check(out != nullptr);
  if (size > 0) Check(std::fwrite(data, 1, size, out) == size);
  std::fclose(out);

  vx::tridex::VolumeData v;
  const std::int32_t result = v.LoadDescription(path);
  Check(result == 0 || result == 1);
  Check(Finite(v.world, 16) && Finite(v.bounds, 6) && Finite(v.orientation, 16) &&
        Finite(v.inverseOrientation, 16) && Finite(v.matrices.inverseModel, 16) &&
        Finite(v.matrices.inverseExtent, 16));
  if (result == 1) {
    Check(v.size[0] >= 1 && v.size[1] >= 1 && v.size[2] >= 1);
    Check(v.bitsAllocated == 8 || v.bitsAllocated == 16);
    Check(InFolder(v.dataPath, folder) && InFolder(v.positionPath, folder) && InFolder(v.signPath, folder));
  }
  return 0;
}
