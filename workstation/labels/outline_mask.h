// The canvas mask of a closed outline that the region labels measure and edit: the outline
// drawn with Bresenham lines, then everything reachable from outside the canvas filled. The fill
// starts in a margin laid around the canvas, so an outline that touches the first row or any
// edge, or leaves the canvas, never turns the mask inside out, and its span stack grows as the
// region needs.
// OutlineMask keeps the last mask and builds it again only when the outline pixels or the
// canvas size change.
//
// Contract: no GL, no view; pixels are canvas pixels, y down (row 0 at the top). Outlines may
// lie partly or wholly off the canvas; the cost is bounded by the canvas size and the points.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace vx::tridex {

inline constexpr std::uint8_t kMaskInside = 0x00;
inline constexpr std::uint8_t kMaskOutline = 0x80;
inline constexpr std::uint8_t kMaskOutside = 0xFF;

// One Bresenham line of max(|dx|, |dy|) + 1 pixels: the longer axis steps every pixel, the
// error starts at half the longer length and adds the shorter one each step. Calls plot(x, y)
// for every pixel, inside the canvas or not.
template <class Plot>
void RasteriseLine(platform::Point a, platform::Point b, Plot&& plot) {
  const std::int64_t dx = std::int64_t{b.x} - a.x;
  const std::int64_t dy = std::int64_t{b.y} - a.y;
  const std::int64_t ax = dx < 0 ? -dx : dx;
  const std::int64_t ay = dy < 0 ? -dy : dy;
  const int sx = dx < 0 ? -1 : 1;
  const int sy = dy < 0 ? -1 : 1;
  std::int64_t x = a.x, y = a.y;
  if (ax >= ay) {
    std::int64_t error = ax / 2;
    for (std::int64_t i = 0; i <= ax; ++i) {
      plot(x, y);
      x += sx;
      error += ay;
      if (error >= ax && ax > 0) {
        error -= ax;
        y += sy;
      }
    }
  } else {
    std::int64_t error = ay / 2;
    for (std::int64_t i = 0; i <= ay; ++i) {
      plot(x, y);
      y += sy;
      error += ax;
      if (error >= ay) {
        error -= ay;
        x += sx;
      }
    }
  }
}

// w x h bytes, top row first: kMaskOutline on the outline, kMaskOutside where the outside of
// the canvas reaches (4-connected), kMaskInside elsewhere. `closed` adds the segment from the
// last point back to the first. Where the outline leaves the canvas it is followed along the
// ring just outside it, so the part of the region on the canvas stays enclosed. Empty for an
// empty canvas.
std::vector<std::uint8_t> RasteriseOutlineMask(const platform::Point* pixels, int count,
                                               bool closed, int w, int h);

// The least, greatest and mean of a value map over a mask's covered pixels.
struct CoveredValues {
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
};

class OutlineMask {
 public:
  // Builds the mask when the outline, the closing rule or the canvas changed; true when it
  // built. A canvas that cannot be measured (w or h below 1) leaves the mask empty.
  bool Update(const platform::Point* pixels, int count, bool closed, int w, int h);
  void Clear();

  const std::vector<std::uint8_t>& Mask() const { return mask_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Pixels that are not outside (outline and inside), as y * w + x, top row first.
  const std::vector<std::int32_t>& Covered() const { return covered_; }
  // The value map's least, greatest and mean over Covered(). `values` holds Width() x Height()
  // values with its rows bottom-up, as the host's slice value maps; false, `out` untouched, when
  // nothing is covered.
  bool MeasureCovered(const float* values, CoveredValues& out) const;
  // How many times the mask was built (the cost the caching saves).
  int Builds() const { return builds_; }

 private:
  std::vector<platform::Point> key_;
  bool closed_ = false;
  int width_ = 0;
  int height_ = 0;
  bool valid_ = false;
  std::vector<std::uint8_t> mask_;
  std::vector<std::int32_t> covered_;
  int builds_ = 0;
};

}  // namespace vx::tridex
