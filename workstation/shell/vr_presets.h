// The 57 built-in colour presets of volume rendering: each a named pair of transfer-function
// curves kept as text rows (colour "HU, r, g, b, midpoint, sharpness", opacity "HU, opacity,
// midpoint, sharpness"), with the resource number of its 64 x 64 thumbnail. Presets are told
// apart by their index (1..57); names and thumbnails repeat.
//
// Contract: any thread; Qt-free. The table is built once, on first use, and never changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workstation/render/transfer_function.h"

namespace vx::tridex {

struct VrColorPreset {
  std::int32_t bitmap = 0;  // thumbnail resource number
  std::int32_t index = -1;  // 1..57
  std::string name;
  std::vector<std::string> opacityRows;
  std::vector<std::string> colourRows;
};

inline constexpr int kBuiltinVrPresetCount = 57;
// The picture of a cell without a preset.
inline constexpr int kEmptyPresetBitmap = 460;

// The presets in index order.
const std::vector<VrColorPreset>& BuiltinVrPresets();

// Empties both curves and adds every row through the curves' text forms; a row with too few
// numbers adds no point (preset 8 holds one such row). Returns the points added.
int FillCurvesFromPreset(const VrColorPreset& preset, ColorTransferFunction& color,
                         OpacityTransferFunction& opacity);

}  // namespace vx::tridex
