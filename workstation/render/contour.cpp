/*
 * Turns an image into a list of region outlines, each an ordered chain of boundary pixels. A trace
 * writes a two-valued copy of the source into workMask_, then TraceRegions repeats one cycle: walk
 * the boundary of the next region, flood the outside of that outline in outline_, and erase from
 * workMask_ whatever the flood did not reach. That erasing moves the search on and finally ends
 * it. The tracer owns the contours until DeleteContours frees them.
 */
#include "workstation/render/contour.h"

#include <algorithm>
#include <memory>

namespace vx::tridex {
namespace {

using platform::Point;

// Neighbour order of the boundary walk, y growing downwards.
constexpr int kStepX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
// The steps turn counter-clockwise on screen, from down-left through right and up to left, so
// adding to an index modulo 8 is a turn.
constexpr int kStepY[8] = {1, 1, 1, 0, -1, -1, -1, 0};

// Follows the outer boundary of the region holding the first non-zero pixel
// found from `startRow` on, in raster order. Null when there is none.
template <class Pixel>
std::unique_ptr<Contour> WalkBoundary(const std::vector<Pixel>& mask, int width, int height,
                                      int startRow) {
  const Pixel* hit = nullptr;
  if (startRow < height) {
    auto first = mask.begin() + static_cast<std::ptrdiff_t>(startRow) * width;
    auto found = std::find_if(first, mask.end(), [](Pixel v) { return v != Pixel(0); });
    if (found != mask.end()) hit = &*found;
  }
  if (!hit) return nullptr;
  std::ptrdiff_t index = hit - mask.data();
  const Point start{static_cast<int>(index % width), static_cast<int>(index / width)};

  auto contour = std::make_unique<Contour>();
  Point current = start;
  int direction = 0;
  // Every (pixel, direction) state visited once without meeting the start
  // again means the walk circles elsewhere; stop rather than loop forever.
  std::int64_t budget = static_cast<std::int64_t>(width) * height * 8 + 1;
  // The start is appended once and not repeated at the end. A lone pixel finds no neighbour, stays
  // put and gives a contour of one point.
  do {
    contour->Append(current);
    for (int k = 0; k < 8; ++k) {
      int n = (direction + k) % 8;
      int x = current.x + kStepX[n];
      int y = current.y + kStepY[n];
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      if (mask[static_cast<std::size_t>(y) * width + x] == Pixel(0)) continue;
      current = {x, y};
      // Turning back two steps keeps the walk on the boundary: after a step right (n = 3) the next
      // search begins at 1, down.
      direction = (n + 6) % 8;
      break;
    }
  } while (!(current == start) && --budget > 0);
  return contour;
}

// Gives every `background` pixel 4-connected to the image border the value
// `outside` (scan-line fill). What the contour encloses stays as it is,
// whatever the contour's shape. The stack grows as needed, so a ragged
// outside is filled completely.
template <class Pixel>
void MarkOutside(std::vector<Pixel>& image, int width, int height, Pixel background,
                 Pixel outside) {
  auto at = [&](int x, int y) -> Pixel& { return image[static_cast<std::size_t>(y) * width + x]; };
  std::vector<Point> stack;
  for (int x = 0; x < width; ++x) {
    stack.push_back({x, 0});
    stack.push_back({x, height - 1});
  }
  for (int y = 1; y < height - 1; ++y) {
    stack.push_back({0, y});
    stack.push_back({width - 1, y});
  }
  while (!stack.empty()) {
    Point p = stack.back();
    stack.pop_back();
    // Skips seeds on the contour or already filled. The fill ends only because of this, so
    // `outside` must differ from `background`.
    if (at(p.x, p.y) != background) continue;
    int left = p.x;
    while (left > 0 && at(left - 1, p.y) == background) --left;
    int right = p.x;
    while (right < width - 1 && at(right + 1, p.y) == background) ++right;
    std::fill(&at(left, p.y), &at(right, p.y) + 1, outside);
    for (int y : {p.y - 1, p.y + 1}) {
      if (y < 0 || y >= height) continue;
      bool inRun = false;
      for (int x = left; x <= right; ++x) {
        bool open = at(x, y) == background;
        // One seed per open run is enough, as popping it widens it to the whole run. Looking no
        // further than left and right keeps the fill from slipping through a diagonal step of the
        // contour.
        if (open && !inRun) stack.push_back({x, y});
        inRun = open;
      }
    }
  }
}

}  // namespace

template <class Pixel>
ContourTracerBase<Pixel>::ContourTracerBase(const Pixel* source, std::int32_t width,
                                            std::int32_t height)
    : source(source), width(std::max(width, 0)), height(std::max(height, 0)) {}

template <class Pixel>
ContourTracerBase<Pixel>::~ContourTracerBase() {
  DeleteContours();
}

template <class Pixel>
void ContourTracerBase<Pixel>::DeleteContours() noexcept {
  for (Contour* contour : contours) delete contour;
  contours.Clear();
}

template <class Pixel>
void ContourTracerBase<Pixel>::PrepareBuffers() {
  std::size_t pixels = static_cast<std::size_t>(width) * height;
  if (workMask_.size() != pixels) workMask_.assign(pixels, Pixel(0));
  if (outline_.size() != pixels) outline_.assign(pixels, Pixel(0));
}

template <class Pixel>
void ContourTracerBase<Pixel>::TraceRegions(int firstRow, bool belowLastTop, Pixel onContour,
                                            Pixel outside) {
  int row = firstRow;
  while (std::unique_ptr<Contour> contour = WalkBoundary(workMask_, width, height, row)) {
    std::fill(outline_.begin(), outline_.end(), Pixel(0));
    int top = height;
    for (const Point& p : *contour) {
      outline_[static_cast<std::size_t>(p.y) * width + p.x] = onContour;
      top = std::min(top, p.y);
    }
    MarkOutside(outline_, width, height, Pixel(0), outside);
    // The contour and all it encloses go, holes and islands in them included.
    for (std::size_t i = 0; i < outline_.size(); ++i)
      if (outline_[i] != outside) workMask_[i] = Pixel(0);
    // Ownership is released only after Append has returned, so the contour is still freed if
    // Append throws.
    contours.Append(contour.get());
    contour.release();
    // With a top at row 5 the next search starts at row 6 and passes over pixels left higher up.
    if (belowLastTop) row = top + 1;
  }
}

// The member definitions live in this source file, so a further pixel type needs its own
// instantiation here.
template class ContourTracerBase<float>;
template class ContourTracerBase<std::uint8_t>;

// A pixel equal to the threshold counts as inside. Contours already in the list stay, and the
// returned count includes them.
std::int32_t FloatContourTracer::TraceAll(float threshold) {
  if (!HasImage()) return 0;
  PrepareBuffers();
  std::transform(source, source + workMask_.size(), workMask_.begin(),
                 [threshold](float v) { return v >= threshold ? 1.0f : 0.0f; });
  TraceRegions(0, false, 1.0f, 2.0f);
  return contours.count;
}

std::int32_t MaskContourTracer::TraceOutline() {
  if (!HasImage()) return 0;
  PrepareBuffers();
  std::transform(source, source + workMask_.size(), workMask_.begin(),
                 [](std::uint8_t v) { return v >= 100 ? std::uint8_t{0xFF} : std::uint8_t{0}; });
  TraceRegions(0, false, 128, 255);
  return contours.count;
}

// Old contours go before the image check, so a call without an image leaves the list empty. Only
// the exact value 255 is foreground. The search starts at row 1, yet a walk may still step up into
// row 0.
std::int32_t MaskContourTracer::TraceLabels() {
  DeleteContours();
  if (!HasImage()) return 0;
  PrepareBuffers();
  std::transform(source, source + workMask_.size(), workMask_.begin(),
                 [](std::uint8_t v) { return v == 255 ? std::uint8_t{0xFF} : std::uint8_t{0}; });
  TraceRegions(1, true, 128, 255);
  return contours.count;
}

// The indices point into tracer.contours and hold until that list is next rebuilt or cleared.
// Length counts boundary points: 80 is left out, 81 is kept.
std::int32_t SelectLongContours(MaskContourTracer& tracer, GrowArray<std::int32_t>& indices) {
  indices.Clear();
  tracer.TraceLabels();
  for (std::int32_t i = 0; i < tracer.contours.count; ++i)
    if (tracer.contours[i]->count > 80) indices.Append(i);
  return indices.count;
}

}  // namespace vx::tridex
