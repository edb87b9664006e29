// Bookkeeping of the volume cut history. Cuts live as bit layers of the 8-bit
// cut texture: the low `reserved` bits belong to segmentation layers, and cut
// step c takes bit (c mod usable) + reserved, so the history cycles through
// the bits above them.
#pragma once

#include <cstdint>

#include "shared/buffers.h"

namespace vx::tridex {

// The segmentation layer (one of the reserved bits) the segmentation pass works on.
extern std::int32_t CurrentSegmentLayer;

class CutLayerState {
 public:
  std::int32_t current = -1;  // newest cut in effect, -1 none
  std::int32_t top = -1;      // newest cut stored, -1 none
  std::int32_t usable = 7;    // 7 - reserved
  std::int32_t reserved = 0;
  PtrArray<GrowArray<std::uint8_t>> savedLayers;  // owned buffers

  CutLayerState() = default;
  CutLayerState(const CutLayerState&) = delete;
  CutLayerState& operator=(const CutLayerState&) = delete;
  ~CutLayerState() { Clear(); }

  // The bits a cut pass of work `mode` writes (8 segmentation; 0 and 9 the
  // newest cut's bit, 10 all but it).
  std::int32_t GetCutBitMask(std::int32_t mode) const;
  // The bits the pass keeps (1 is the host's restore of the uncut volume,
  // 2 its undo of the newest cut).
  std::int32_t GetSmoothBitMask(std::int32_t mode) const;

  void FreeLayers() noexcept;
  void Clear() noexcept;
};

}  // namespace vx::tridex
