// Outlines of raster regions. A tracer repeats one cycle: binarise, take the
// first set pixel in raster order, follow the region's outer boundary with an
// 8-neighbour walk, erase the traced region (outline and inside) from its
// working mask, and start again until nothing is left.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "shared/buffers.h"

namespace vx::tridex {

// Pixel points {column, row}, the start point first, each further point one
// 8-neighbour step from the one before; the start is not repeated at the end.
using Contour = GrowArray<platform::Point>;

template <class Pixel>
class ContourTracerBase {
 public:
  const Pixel* source = nullptr;  // width x height, row-major; not owned
  std::int32_t width = 0;
  std::int32_t height = 0;
  PtrArray<Contour> contours;  // owned, in the order found

  // Negative sizes count as 0.
  ContourTracerBase(const Pixel* source, std::int32_t width, std::int32_t height);
  ContourTracerBase(const ContourTracerBase&) = delete;
  ContourTracerBase& operator=(const ContourTracerBase&) = delete;
  ~ContourTracerBase();

  void DeleteContours() noexcept;

 protected:
  bool HasImage() const { return source && width > 0 && height > 0; }
  // Sizes the work buffers at their first use.
  void PrepareBuffers();
  // Traces region after region from the working mask until it is empty.
  // Each search starts at `firstRow`, or with `belowLastTop` one row below
  // the previous contour's top row. The outline image holds `onContour` on
  // the contour and `outside` around it.
  void TraceRegions(int firstRow, bool belowLastTop, Pixel onContour, Pixel outside);

  std::vector<Pixel> workMask_;  // set where the source reaches the level; traced regions cleared
  std::vector<Pixel> outline_;   // the current contour and what lies outside it
};

// Iso-contours of a float field.
class FloatContourTracer : public ContourTracerBase<float> {
 public:
  using ContourTracerBase::ContourTracerBase;
  // Appends the outlines of the regions at or above the threshold (NaN is
  // below); returns the number of contours in the list, 0 without an image.
  std::int32_t TraceAll(float threshold);
};

// Outlines of the set regions of an 8-bit mask.
class MaskContourTracer : public ContourTracerBase<std::uint8_t> {
 public:
  using ContourTracerBase::ContourTracerBase;
  // Appends the outlines of the regions where the source is at least 100;
  // returns the number of contours in the list, 0 without an image.
  std::int32_t TraceOutline();
  // Empties the list, then traces the regions where the source is 255. The
  // search starts at row 1 and, after each contour, one row below that
  // contour's top row, so a region lying only in rows already passed is not
  // found. Returns the number of contours.
  std::int32_t TraceLabels();
};

// Runs TraceLabels and writes the indices of the contours of more than 80
// points into `indices` (emptied first), in contour order; returns their number.
std::int32_t SelectLongContours(MaskContourTracer& tracer, GrowArray<std::int32_t>& indices);

}  // namespace vx::tridex
