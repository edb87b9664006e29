// The transfer-function curve file import: arbitrary bytes as the INI file, read into curves
// that already hold points; every point kept must be one AddPoint accepts, in x order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workstation/shell/curve_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx::tridex;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ColorTransferFunction color;
  OpacityTransferFunction opacity;
  color.AddPoint(-1, 0, 0, 0, 0.5f, 0);
  opacity.AddPoint(-1, 0, 0.5f, 0);
  ImportCurveBytes(bytes, &color, &opacity);
  if (color.count < 0 || color.count > kCurvePointLimit) std::abort();
  if (opacity.count < 0 || opacity.count > kCurvePointLimit) std::abort();
  for (int i = 0; i < color.count; ++i) {
    const ColorPoint& p = color.points[i];
    if (!std::isfinite(p.x) || !(p.midpoint >= 0 && p.midpoint <= 1)) std::abort();
    if (!std::isfinite(p.red) || !std::isfinite(p.green) || !std::isfinite(p.blue)) std::abort();
    if (i > 0 && !(color.points[i - 1].x < p.x)) std::abort();
  }
  for (int i = 0; i < opacity.count; ++i) {
    const OpacityPoint& p = opacity.points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !(p.sharpness >= 0 && p.sharpness <= 1))
      std::abort();
    if (i > 0 && !(opacity.points[i - 1].x < p.x)) std::abort();
  }
  return 0;
}
