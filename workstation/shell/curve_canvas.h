// The picture of the transfer-function curve editor: a colour bar previewing the curves over a
// checkerboard, the opacity curve as a line, the points of both curves as markers, the axis
// numbers, the source and selection texts, the two point tables and a cross-hair at the
// pointer. Drawing also records where the markers, numbers and tables went, and the hit test
// reads exactly those, so what is drawn is what can be hit.
//
// The whole picture is rebuilt into one 32-bit image (0x00RRGGBB, rows from the top) on every
// Draw; the curves are sampled once per plot column; the checkerboard is redrawn only when the
// size changes or the tables are toggled. The owner shows the image with one blit.
//
// Plot rectangle of a W x H canvas: left 30, right W - 30, top 40, bottom H / 2 while the tables
// are shown, else H - 16. A canvas too small for that rectangle shows a white page and nothing
// can be hit. Axis values are kept within +-kAxisLimit and all axis arithmetic is done in 64 bits
// or floating point, so typed values cannot overflow it.
//
// Contract: UI thread only (text is drawn through Qt). The curves passed to Draw and HitTest are
// read only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "workstation/render/image_buffer.h"
#include "workstation/render/transfer_function.h"

namespace vx::tridex {

enum class CurveHitKind : std::int32_t {
  kNoItem = -1,
  kAxisMin = 0,
  kAxisMax = 1,
  kAxisSpan = 2,
  kColorPoint = 3,
  kOpacityPoint = 4,
  kColorRow = 5,
  kOpacityRow = 6,
};

struct CurveItem {
  CurveHitKind kind = CurveHitKind::kNoItem;
  std::int32_t index = -1;
  bool operator==(const CurveItem&) const = default;
  bool IsColour() const {
    return kind == CurveHitKind::kColorPoint || kind == CurveHitKind::kColorRow;
  }
  bool IsOpacity() const {
    return kind == CurveHitKind::kOpacityPoint || kind == CurveHitKind::kOpacityRow;
  }
};

inline constexpr std::int32_t kAxisLimit = 1000000000;
// A value for the axis, saturated to +-kAxisLimit.
std::int32_t ClampAxisValue(std::int64_t v);

class CurveCanvas {
 public:
  static constexpr int kMarkerLimit = 128;
  static constexpr int kMarginX = 30;
  static constexpr int kTop = 40;

  CurveCanvas();

  // ---- state the owner sets ----
  std::int32_t axisMin = -100;
  std::int32_t axisMax = 400;
  CurveItem selected;
  bool listsShown = true;
  platform::Point pointer{-1, -1};
  std::int32_t boundView = -1;  // -1: the default curves
  // A second info line under the source line (the index modes' "当前索引号: %d"); none when empty.
  std::string indexLine;

  // The plot rectangle of a canvas of that size (possibly empty or inverted).
  platform::Rect PlotRect(int width, int height) const;

  // Rebuilds the picture for a canvas of width x height; nothing for an empty size.
  void Draw(int width, int height, const ColorTransferFunction* color,
            const OpacityTransferFunction* opacity);
  // Redraws the checkerboard for the current plot height (after the tables were toggled).
  void DrawCheckerboard();

  // The item under the point by the drawn rectangles; it becomes the selection. True when kind
  // or index changed.
  bool HitTest(platform::Point p, const ColorTransferFunction* color,
               const OpacityTransferFunction* opacity);

  // Plot column to curve value and plot row to opacity (clamped to 0..1) for the last drawn
  // size; false when the plot has no extent.
  bool ColumnToValue(int px, double& value) const;
  bool RowToOpacity(int py, double& opacity) const;

  // ---- what the last Draw produced ----
  const ImageBuffer& Image() const { return image_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t Pixel(int x, int y) const;
  const std::vector<platform::Rect>& ColorMarkers() const { return colorMarkers_; }
  const std::vector<platform::Rect>& OpacityMarkers() const { return opacityMarkers_; }
  const platform::Rect& MinNumberRect() const { return minRect_; }
  const platform::Rect& MaxNumberRect() const { return maxRect_; }
  const platform::Rect& ColorListRect() const { return colorList_; }
  const platform::Rect& OpacityListRect() const { return opacityList_; }
  const std::vector<std::int32_t>& ColumnHeights() const { return heights_; }
  const std::vector<float>& ColumnOpacities() const { return opacities_; }
  const std::vector<std::uint32_t>& ColumnColours() const { return colours_; }

 private:
  void SampleCurves(const ColorTransferFunction* color, const OpacityTransferFunction* opacity);
  void ComposeColorBar();
  void DrawColorMarkers(const ColorTransferFunction* color);
  void PutPixel(int x, int y, std::uint32_t pixel);
  // The marker's column, false outside min <= x < max.
  bool MarkerColumn(float x, int& px) const;

  int width_ = 0;
  int height_ = 0;
  platform::Rect plot_;
  ImageBuffer image_;
  ImageBuffer background_;
  int backgroundWidth_ = 0;
  int backgroundHeight_ = 0;
  std::vector<std::int32_t> heights_;
  std::vector<float> opacities_;
  std::vector<std::uint32_t> colours_;
  std::vector<platform::Rect> colorMarkers_;
  std::vector<platform::Rect> opacityMarkers_;
  platform::Rect minRect_;
  platform::Rect maxRect_;
  platform::Rect colorList_;
  platform::Rect opacityList_;
};

}  // namespace vx::tridex
