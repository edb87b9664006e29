// How every pass that reads a volume (slices, volume rendering, reformation, the cut and index
// passes) finds it on the GPU: whether it is split into two 3D textures, the zAdd and zMul that
// take a coordinate of the whole volume into either half, and the GL names of its data, cut and
// index textures in the order the uniform setters bind them. One function for all passes, so a
// pass can never place the halves differently from the upload that filled them.
//
// Contract: UI thread; TexturesOf needs the core whose registry holds the volume's texture ids
// (no GL call is made, only names are looked up). A texture id that the registry does not hold
// is left out of its list, which the setters then report as missing.
#pragma once

#include <cstdint>

#include "workstation/gpu/uniform_blocks.h"
#include "workstation/render/volume_data.h"

namespace vx::tridex {

class vxViewCoreInterface;

struct SplitSampling {
  std::int32_t split = 0;  // 1: two textures, "pixelMap2" and its kin are bound
  float zAdd = 0.0f;       // "zAdd": second half at t x zMul + zAdd
  float zMul = 1.0f;       // "zMul": first half at t x zMul
};

// From the layout the upload used (PlanVolumeTextures): halves of (n + 1) / 2 + 4 slices, so
// zMul = n / m and zAdd = (4 - (n + 1) / 2) / m with m = (n + 1) / 2 + 4; 0 and 1 when whole.
SplitSampling SplitSamplingOf(const VolumeData& volume);

// Appends the volume's data textures, its cut textures and the index textures of ring slot
// editStep mod 3 (textures 2k and 2k + 1 when split) to the lists.
void AddVolumeTextures(TextureBindList& out, const VolumeData& volume,
                       const vxViewCoreInterface& core, std::int32_t editStep);

}  // namespace vx::tridex
