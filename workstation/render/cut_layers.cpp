/*
 * Turns the cut counters into 8-bit masks, one for the bits a pass writes and one for those it
 * keeps, both placing a cut step on its bit by the same formula, and frees the saved layer
 * buffers.
 */
#include "workstation/render/cut_layers.h"

#include <algorithm>

namespace vx::tridex {

std::int32_t CurrentSegmentLayer = 0;

namespace {

bool SegmentLayerIsReserved(std::int32_t reserved) {
  return CurrentSegmentLayer >= 0 && CurrentSegmentLayer < reserved;
}

// A bit of the 8-bit cut texture; counters set out of range name no bit.
std::int32_t Bit8(std::int32_t n) { return n >= 0 && n < 8 ? 1 << n : 0; }

}  // namespace

std::int32_t CutLayerState::GetCutBitMask(std::int32_t mode) const {
  if (mode == 8) return SegmentLayerIsReserved(reserved) ? Bit8(CurrentSegmentLayer) : 0;
  // usable <= 0 would leave no bit for cuts
  if (current < 0 || usable <= 0) return 0;
  // With reserved 2 and usable 5, step 6 takes bit 6 % 5 + 2 = 3, so modes 0 and 9 give 8 and mode
  // 10 gives 247.
  std::int32_t bit = Bit8(current % usable + reserved);
  if (mode == 0 || mode == 9) return bit;
  if (mode == 10) return 255 - bit;
  return 0;
}

std::int32_t CutLayerState::GetSmoothBitMask(std::int32_t mode) const {
  if (mode == 8) return SegmentLayerIsReserved(reserved) ? 255 - Bit8(CurrentSegmentLayer) : 255;
  // Reserved 2 gives 252; the cap at 8 keeps the shift within range and leaves 0.
  std::int32_t base = reserved <= 0 ? 255 : (255 << std::min(reserved, 8)) & 255;
  if (current < 0 || usable <= 0) return base;
  if (mode == 1) return reserved > 0 ? 255 - base : base;
  if (mode == 2 && top - current <= usable) return 255 - Bit8(current % usable + reserved);
  return base;
}

void CutLayerState::FreeLayers() noexcept {
  for (GrowArray<std::uint8_t>* layer : savedLayers) delete layer;
  savedLayers.Clear();
}

void CutLayerState::Clear() noexcept {
  FreeLayers();
  savedLayers.Free();
}

}  // namespace vx::tridex
