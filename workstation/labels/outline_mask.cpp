#include "workstation/labels/outline_mask.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "shared/mask_fill.h"

namespace vx::tridex {

namespace {

// The segment from a to b with every point clamped to the ring [-1, w] x [-1, h] around the
// canvas: clamping is piecewise linear along the segment (breaks where x or y crosses the
// ring), so the stretches between the breaks are straight lines again, each no longer than the
// ring. Stretches off the canvas run along the ring, which keeps the outline closed however far
// it leaves the canvas, and costs no more than the canvas size.
template <class Plot>
void RasteriseClampedSegment(platform::Point a, platform::Point b, int w, int h, Plot&& plot) {
  const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
  double breaks[6] = {0.0, 1.0};
  int count = 2;
  auto cross = [&](double p0, double p1, double v) {
    if ((p0 - v) * (p1 - v) < 0.0) breaks[count++] = (v - p0) / (p1 - p0);
  };
  cross(ax, bx, -1.0);
  cross(ax, bx, static_cast<double>(w));
  cross(ay, by, -1.0);
  cross(ay, by, static_cast<double>(h));
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && breaks[j] < breaks[j - 1]; --j) std::swap(breaks[j], breaks[j - 1]);
  auto at = [&](double t) {
    const double x = std::clamp(ax + t * (bx - ax), -1.0, static_cast<double>(w));
    const double y = std::clamp(ay + t * (by - ay), -1.0, static_cast<double>(h));
    return platform::Point{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
  };
  platform::Point previous = at(breaks[0]);
  if (count == 2 && previous == a && at(1.0) == b) {
    // Wholly on the canvas or its ring: the plain line, pixel for pixel.
    RasteriseLine(a, b, plot);
    return;
  }
  for (int i = 1; i < count; ++i) {
    const platform::Point next = at(breaks[i]);
    RasteriseLine(previous, next, plot);
    previous = next;
  }
}

}  // namespace

std::vector<std::uint8_t> RasteriseOutlineMask(const platform::Point* pixels, int count,
                                               bool closed, int w, int h) {
  std::vector<std::uint8_t> out;
  if (w < 1 || h < 1) return out;
  // The canvas with a margin of two pixels all round: the outline may run along the inner ring
  // of the margin where it leaves the canvas, the outer ring is never drawn on, so the first
  // cell in raster order is always outside the outline and the fill starts there.
  const int mw = w + 4;
  const int mh = h + 4;
  std::vector<std::uint8_t> margin(static_cast<std::size_t>(mw) * static_cast<std::size_t>(mh),
                                   kMaskInside);
  auto plot = [&](std::int64_t x, std::int64_t y) {
    if (x < -1 || y < -1 || x > w || y > h) return;
    margin[static_cast<std::size_t>(y + 2) * static_cast<std::size_t>(mw) +
           static_cast<std::size_t>(x + 2)] = kMaskOutline;
  };
  if (pixels != nullptr) {
    for (int i = 0; i + 1 < count; ++i)
      RasteriseClampedSegment(pixels[i], pixels[i + 1], w, h, plot);
    if (closed && count > 1) RasteriseClampedSegment(pixels[count - 1], pixels[0], w, h, plot);
    if (count == 1) RasteriseClampedSegment(pixels[0], pixels[0], w, h, plot);
  }
  MaskRegionFill fill;
  fill.width = mw;
  fill.height = mh;
  fill.data = margin.data();
  fill.targetValue = kMaskInside;
  fill.fillValue = kMaskOutside;
  fill.FillFirstRegion();
  out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    std::copy_n(margin.begin() + static_cast<std::ptrdiff_t>(y + 2) * mw + 2, w,
                out.begin() + static_cast<std::ptrdiff_t>(y) * w);
  return out;
}

bool OutlineMask::Update(const platform::Point* pixels, int count, bool closed, int w, int h) {
  const bool same = valid_ && closed == closed_ && w == width_ && h == height_ &&
                    static_cast<int>(key_.size()) == count &&
                    (count == 0 || std::equal(key_.begin(), key_.end(), pixels));
  if (same) return false;
  key_.assign(pixels, pixels + (pixels != nullptr ? count : 0));
  closed_ = closed;
  width_ = std::max(w, 0);
  height_ = std::max(h, 0);
  valid_ = true;
  mask_ = RasteriseOutlineMask(pixels, count, closed, w, h);
  covered_.clear();
  for (std::size_t i = 0; i < mask_.size(); ++i)
    if (mask_[i] != kMaskOutside) covered_.push_back(static_cast<std::int32_t>(i));
  ++builds_;
  return true;
}

bool OutlineMask::MeasureCovered(const float* values, CoveredValues& out) const {
  if (values == nullptr || covered_.empty() || width_ < 1) return false;
  const int w = width_;
  const int h = height_;
  double lo = 0.0, hi = 0.0, sum = 0.0;
  bool first = true;
  for (const std::int32_t at : covered_) {
    const int x = at % w;
    const int y = at / w;
    const double v = values[static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) +
                            static_cast<std::size_t>(x)];
    lo = first ? v : std::min(lo, v);
    hi = first ? v : std::max(hi, v);
    sum += v;
    first = false;
  }
  out.min = lo;
  out.max = hi;
  out.mean = sum / static_cast<double>(covered_.size());
  return true;
}

void OutlineMask::Clear() {
  key_.clear();
  valid_ = false;
  mask_.clear();
  covered_.clear();
  width_ = 0;
  height_ = 0;
}

}  // namespace vx::tridex
