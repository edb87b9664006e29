// The cut pass's rule run on the CPU over a host copy of the cut bits. A software GL samples a
// 3D texture at a fraction of the speed a CPU reads bytes, so on such a renderer the pass reads
// the cut texture back once, applies the rule on every core and writes it back whole; the result
// is the pass's, voxel for voxel (the voxel centre projected through the same matrix onto the
// same mask texel, the same bits kept, folded and set per work mode).
#pragma once

#include <cstdint>

namespace vx::tridex {

struct HostCutRule {
  int mode = 0;  // the cut program's work mode
  int cutIn = 1;
  int cutBitMask = 0;
  int smoothBitMask = 0;
  int flagCutMask = 0;
  const float* matrix = nullptr;  // voxel texture coordinates to clip, column-major
  // The cut map, rows bottom-up as the texture holds them; a byte of 128 or more is marked.
  const std::uint8_t* mask = nullptr;
  int maskWidth = 0, maskHeight = 0;
};

// Applies `rule` to the w x h x n cut bits in place (slice-major, rows of w bytes) on `threads`
// threads (at least one).
void ApplyHostCut(std::uint8_t* bits, int w, int h, int n, const HostCutRule& rule, int threads);

}  // namespace vx::tridex
