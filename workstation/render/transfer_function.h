// Colour and opacity curves of the volume rendering, sampled into the 1024-entry lookup tables
// the render core uploads, and the set of 128 curve pairs of the region-index volume.
//
// A point's midpoint and sharpness shape the segment from that point to the next one. x is the
// volume value in the data's units; colours and opacities are in [0, 1] but are not checked.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "shared/buffers.h"

namespace vx::tridex {

inline constexpr int kCurvePointLimit = 64;
inline constexpr int kCurveTableSize = 1024;
inline constexpr int kIndexSlotCount = 128;

// The index slot being edited (0..127) and whether each slot is shown ("usingFlag" in the
// shaders), all 1 at start. Set by the host's dialogs.
extern std::uint8_t CurrentIndexSlot;
extern std::int32_t IndexSlotEnabled[kIndexSlotCount];
// The opacity that FindValueForOpacity looks for; 0.1 at start.
extern float ProjectionOpacityThreshold;

struct CurveRange {
  float start = 0.0f;
  float end = 0.0f;
  bool operator==(const CurveRange&) const = default;
};

struct ColorPoint {
  float x = 0.0f;
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float sharpness = 0.0f;
  float midpoint = 0.0f;
};

struct OpacityPoint {
  float x = 0.0f;
  float y = 0.0f;
  float midpoint = 0.0f;
  float sharpness = 0.0f;
};

class ColorTransferFunction {
 public:
  enum Space : std::int32_t { kRgb = 0, kHsv = 1, kLab = 2, kDiverging = 3 };

  CurveRange range;
  std::int32_t clamping = 1;  // outside the points: the nearest end point's colour (1) or black
  std::int32_t colorSpace = kRgb;
  std::int32_t reserved = 0;  // carried along by CopyFrom only
  std::int32_t hsvWrap = 1;   // HSV takes the shorter way around the hue circle
  std::int32_t scale = 0;     // 1: logarithmic x axis, when the range start is above 0
  ColorPoint points[kCurvePointLimit] = {};
  std::int32_t count = 0;

  // Sets the point at x (a point less than 0.001 below or at x is replaced, otherwise one is
  // inserted in x order). The point's index, or -1 for a midpoint or sharpness outside [0, 1], a
  // non-finite x, or a curve already holding 64 points.
  int AddPoint(float x, float red, float green, float blue, float midpoint, float sharpness);
  // Removes the highest point less than 0.9 away from x; its former index, or -1.
  int RemovePointNear(float x);
  void CopyFrom(const ColorTransferFunction& other);
  // The range becomes the first and last point's x (0, 0 without points) and is returned.
  CurveRange UpdateRange();
  // 1024 RGB triples over the range into `out` (3072 floats); `count` is not used.
  void BuildTable(CurveRange over, int count, float* out) const;
  // One sample at x, as the table takes it (on a logarithmic axis when the own range is).
  void GetColor(float x, float* rgb) const;
  // Parses "x,r,g,b,midpoint,sharpness" (',', '，' and ':' separate; brackets are ignored) and
  // adds the point; -1 when fewer than six fields are given.
  int AddPointFromText(std::string_view text);

 private:
  void Sample(float x, bool logarithmic, float* rgb) const;
};

class OpacityTransferFunction {
 public:
  OpacityPoint points[kCurvePointLimit] = {};
  std::int32_t count = 0;
  CurveRange range;
  std::int32_t clamping = 0;  // outside the points: the nearest end point's y (1) or 0

  // As ColorTransferFunction::AddPoint.
  int AddPoint(float x, float y, float midpoint, float sharpness);
  int RemovePointNear(float x);
  void CopyFrom(const OpacityTransferFunction& other);
  CurveRange UpdateRange();
  // `count` samples evenly over the range, both ends included (one sample: the middle). Nothing
  // for a count below 1.
  void BuildTable(CurveRange over, int count, float* out) const;
  float GetValue(float x) const;
  // "x,y,midpoint,sharpness"; -1 when fewer than four fields are given.
  int AddPointFromText(std::string_view text);
  // The x of the last sample before the sampled curve first rises through
  // ProjectionOpacityThreshold (one sample per unit of x, at most 65536). False, `value` unchanged,
  // when the threshold lies outside [0, 1], the range is shorter than 0.5 or the curve never rises
  // through it. Updates the range.
  bool FindValueForOpacity(float& value);
};

// One curve pair per index value, sampled into two tables: slot k holds 2048 RGB triples from
// float k * 6144 of colorTable and 2048 opacities from float k * 2048 of opacityTable; entries
// 1024..2047 of a slot repeat entries 0..1023.
class IndexTransferFunctionSet {
 public:
  static constexpr std::int32_t kColorSlotFloats = 2 * kCurveTableSize * 3;
  static constexpr std::int32_t kOpacitySlotFloats = 2 * kCurveTableSize;

  std::int32_t slotCount = 0;  // 128 once the tables are sized
  std::unique_ptr<OpacityTransferFunction> opacity[kIndexSlotCount];
  std::unique_ptr<ColorTransferFunction> color[kIndexSlotCount];
  GrowArray<float> colorTable;
  GrowArray<float> opacityTable;

  // Every slot gets an empty opacity curve (clamping 0) and an empty colour curve.
  IndexTransferFunctionSet();
  IndexTransferFunctionSet(const IndexTransferFunctionSet&) = delete;
  IndexTransferFunctionSet& operator=(const IndexTransferFunctionSet&) = delete;

  // Deletes all curves and frees both tables.
  void Clear();
  // Sizes both tables for the 128 slots.
  void ReserveTables();
  // Every slot becomes a copy of the pair (missing curves are created) and is resampled.
  void SetAll(const OpacityTransferFunction& opacityCurve, const ColorTransferFunction& colorCurve);
  // Resamples slot k over its curves' own ranges; nothing for k outside 0..127.
  void RebuildSlot(int k);
  // Moves the points of the current slot's curves by dx when that slot is enabled. The tables
  // stay as they are until the slot is rebuilt.
  void ShiftCurrentSlot(float dx);
  // The same for every listed slot, enabled or not; numbers outside 0..127 are skipped.
  void ShiftSlots(float dx, std::span<const int> slotNumbers);

 private:
  void SampleSlot(int k);
  void ShiftSlot(int k, float dx);
};

}  // namespace vx::tridex
