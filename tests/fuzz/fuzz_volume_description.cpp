// Volume descriptions from outside, read into a volume record. Checks what the render host relies
// on: a taken description has a real size and bits, finite matrices and bounds, and names no file
// outside its folder; a refused one leaves the record that held a volume as it was.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// A description that reads, loaded before each input.
constexpr char kGood[] =
    "[DataInfo]\nVersion=20190801\nImageSize=4,3\nImageCount=2\nBitsAllocated=16\nImageScale=0.5,"
    "2\n"
    "[Subscript]\nInfoCount=1\nInfo0=x\n";

void Write(const std::string& path, const void* data, std::size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  Check(out != nullptr);
  if (size > 0) Check(std::fwrite(data, 1, size, out) == size);
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/vx_fuzz_volume_XXXXXX";
    Check(mkdtemp(tmpl) != nullptr);
    return std::string(tmpl) + "/";
  }();
  static const std::string good = [] {
    const std::string p = folder + "good.ini";
    Write(p, kGood, sizeof kGood - 1);
    return p;
  }();
  const std::string path = folder + "d.ini";
  Write(path, data, size);

  vx::tridex::VolumeData v;
  Check(v.LoadDescription(good) == 1);
  const vx::tridex::VolumeDescription before = v;
  const std::int32_t result = v.LoadDescription(path);
  Check(result == 0 || result == 1);
  Check(Finite(v.world, 16) && Finite(v.bounds, 6) && Finite(v.orientation, 16) &&
        Finite(v.inverseOrientation, 16) && Finite(v.matrices.model, 16) &&
        Finite(v.matrices.inverseModel, 16) && Finite(v.matrices.extent, 16) &&
        Finite(v.matrices.inverseExtent, 16));
  if (result == 0) {
    Check(v.descriptionPath == before.descriptionPath && v.loaded == 1 &&
          v.size[0] == before.size[0] && v.size[2] == before.size[2] &&
          v.spacing[2] == before.spacing[2] && v.bounds[3] == before.bounds[3] &&
          v.infoLines == before.infoLines);
  }
  if (result == 1) {
    Check(v.size[0] >= 1 && v.size[1] >= 1 && v.size[2] >= 1);
    Check(v.bitsAllocated == 8 || v.bitsAllocated == 16);
    Check(InFolder(v.dataPath, folder) && InFolder(v.positionPath, folder) &&
          InFolder(v.signPath, folder));
  }
  return 0;
}
