/*
 * Turns the control points of colour and opacity curves into single values and evenly sampled
 * float tables. AddPoint keeps the points in x order, and the range and segment searches rely on
 * that order. The index set holds an opacity and a colour curve for each slot and samples them
 * into two tables shared by the slots. SetAll and RebuildSlot write these tables; the shift
 * methods only move points, so the tables show a shift only after the slot is rebuilt.
 */
#include "workstation/render/transfer_function.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "workstation/render/geometry_utils.h"

namespace vx::tridex {

std::uint8_t CurrentIndexSlot = 0;
std::int32_t IndexSlotEnabled[kIndexSlotCount] = {};
float ProjectionOpacityThreshold = 0.1f;

namespace {

// Every slot is shown from the start (the index tables' start value): each loaded volume has an
// index texture holding slot 0 until something is marked, and a slot at 0 hides its voxels from
// the 3D views, which would leave a fresh volume rendering black.
[[maybe_unused]] const bool kSlotsShownAtStart = [] {
  // The array is zeroed before any code runs at start-up, so its own initialiser cannot undo this
  // fill.
  std::fill(std::begin(IndexSlotEnabled), std::end(IndexSlotEnabled), 1);
  return true;
}();

// The threshold search samples one value per unit of x; a curve spanning the whole float range
// must not ask for billions of samples. 65536 covers every 16-bit volume at full resolution.
constexpr int kMaxSearchSamples = 65536;

// Splits a point text into its numbers: ',', '，' and ':' separate, brackets are blanks, empty
// fields count.
std::vector<float> PointFields(std::string_view text) {
  std::string normalized;
  normalized.reserve(text.size());
  // The text "(100,0.2:0.5,0)" becomes " 100|0.2|0.5|0 " and so the numbers 100, 0.2, 0.5 and 0.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == ':') {
      normalized += '|';
    } else if (c == '(' || c == ')') {
      normalized += ' ';
    } else if (text.substr(i, 3) == "\xEF\xBC\x8C") {  // U+FF0C
      normalized += '|';
      // The full-width comma takes three bytes in UTF-8: two are skipped here and the third by the
      // loop's own step.
      i += 2;
    } else {
      normalized += c;
    }
  }
  std::vector<std::string> parts;
  SplitToArray(parts, normalized, '|');
  std::vector<float> numbers;
  numbers.reserve(parts.size());
  for (const std::string& part : parts)
    numbers.push_back(static_cast<float>(platform::ReadDecimalReal(part)));
  return numbers;
}

// NaN fails both comparisons, so it counts as out of range.
bool InUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }

// Midpoint shift of the segment parameter, shared by both curves.
float ShiftByMidpoint(float s, float midpoint) {
  // The clamp keeps both divisors below from being zero. With midpoint 0.25, s = 0.125 gives 0.25,
  // s = 0.25 gives 0.5 and s = 0.625 gives 0.75.
  midpoint = std::clamp(midpoint, 0.00001f, 0.99999f);
  if (s < midpoint) return 0.5f * s / midpoint;
  return 0.5f + 0.5f * (s - midpoint) / (1.0f - midpoint);
}

float Sharpen(float s, float sharpness) {
  // The exponent bends both halves symmetrically about 0.5, which stays fixed. Sharpness 0.1 gives
  // e = 2, so s = 0.25 becomes 0.125 and s = 0.75 becomes 0.875.
  const float e = 1.0f + 10.0f * sharpness;
  if (s < 0.5f) return 0.5f * std::pow(2.0f * s, e);
  if (s > 0.5f) return 1.0f - 0.5f * std::pow(2.0f * (1.0f - s), e);
  return s;
}

// The Hermite segment with one slope for both ends.
float Hermite(float s, float y1, float y2, float slope) {
  // The result is y1 at s = 0 and y2 at s = 1. A slope of y2 - y1 gives a straight line and a
  // slope of 0 flattens both ends; the callers scale the slope by 1 - sharpness to move between
  // the two.
  const float s2 = s * s;
  const float s3 = s2 * s;
  return (2.0f * s3 - 3.0f * s2 + 1.0f) * y1 + (-2.0f * s3 + 3.0f * s2) * y2 +
         (s3 - 2.0f * s2 + s) * slope + (s3 - s2) * slope;
}

void LabToRgb(const float* lab, float* rgb) {
  float xyz[3];
  LabToXyz(lab, xyz);
  XyzToRgb(xyz, rgb);
}

// Hues of two HSV colours made ready for interpolation.
void WrapHues(float* hsv1, float* hsv2, bool wrap) {
  // Hue is circular with period 1, so the larger one is lowered to take the short way round: 0.9
  // and 0.1 become -0.1 and 0.1. The blend can then be negative, which Sample corrects by adding
  // 1.
  if (wrap && std::fabs(hsv1[0] - hsv2[0]) > 0.5f) {
    if (hsv1[0] > hsv2[0])
      hsv1[0] -= 1.0f;
    else
      hsv2[0] -= 1.0f;
  }
}

// A Lab colour in polar form: m is its length, s its angle from the lightness axis (0 for greys)
// and h the angle around that axis.
struct Msh {
  float m = 0.0f;
  float s = 0.0f;
  float h = 0.0f;
};

Msh LabToMsh(const float* lab) {
  Msh r;
  r.m = std::sqrt(lab[0] * lab[0] + lab[1] * lab[1] + lab[2] * lab[2]);
  // Near black the division by m would fail, and for a grey the hue has no meaning, so both angles
  // fall back to 0.
  r.s = r.m > 0.001f ? std::acos(lab[0] / r.m) : 0.0f;
  r.h = r.s > 0.001f ? std::atan2(lab[2], lab[1]) : 0.0f;
  return r;
}

// The hue to give an unsaturated end so that the hue changes little along the way.
float AdjustHue(const Msh& saturated, float unsaturatedM) {
  // Past this test the other end is the longer one, so the square root below gets a positive
  // number. The callers pass a saturated end with s above 0.05, which keeps the divisor from zero.
  if (saturated.m >= unsaturatedM - 0.1f) return saturated.h;
  const float spin = saturated.s *
                     std::sqrt(unsaturatedM * unsaturatedM - saturated.m * saturated.m) /
                     (saturated.m * std::sin(saturated.s));
  return saturated.h > -0.942477882f ? saturated.h + spin : saturated.h - spin;
}

void InterpolateDiverging(const float* c1, const float* c2, float s, float* out) {
  constexpr float kPi = 3.14159265358979f;
  float lab1[3], lab2[3];
  RgbToLab(c1, lab1);
  RgbToLab(c2, lab2);
  Msh a = LabToMsh(lab1), b = LabToMsh(lab2);
  if (a.s > 0.05f && b.s > 0.05f) {
    float d = std::fabs(a.h - b.h);
    while (d >= 2.0f * kPi) d -= 2.0f * kPi;
    // The angle is measured the short way round: a difference of 4 radians counts as about 2.28.
    if (d > kPi) d = 2.0f * kPi - d;
    if (d > 1.0367256f) {  // distinct saturated ends: white goes between them
      // The segment is split in two and s stretched over the half it falls in: 0.25 lies halfway
      // from the first colour to white, 0.75 halfway from white to the second.
      if (s < 0.5f) {
        b = Msh{95.0f, 0.0f, 0.0f};
        s = 2.0f * s;
      } else {
        a = Msh{95.0f, 0.0f, 0.0f};
        s = 2.0f * s - 1.0f;
      }
    }
  }
  // A grey end, or the white just put in, carries hue 0 only as a filler. It takes a hue derived
  // from the saturated end, or the blend would drift through unrelated hues.
  if (a.s < 0.05f && b.s > 0.05f)
    a.h = AdjustHue(b, a.m);
  else if (b.s < 0.05f && a.s > 0.05f)
    b.h = AdjustHue(a, b.m);
  const Msh m{(1.0f - s) * a.m + s * b.m, (1.0f - s) * a.s + s * b.s, (1.0f - s) * a.h + s * b.h};
  const float lab[3] = {m.m * std::cos(m.s), m.m * std::sin(m.s) * std::cos(m.h),
                        m.m * std::sin(m.s) * std::sin(m.h)};
  LabToRgb(lab, out);
}

// Sets or inserts p in x order (see AddPoint); -1 for a point or a curve AddPoint refuses.
template <class Point>
int InsertPoint(Point* points, std::int32_t& count, const Point& p) {
  if (!InUnitRange(p.midpoint) || !InUnitRange(p.sharpness) || !std::isfinite(p.x)) return -1;
  // The insertion below needs a free element, so a full curve is refused here.
  if (count >= kCurvePointLimit || count < 0) return -1;
  int i = count - 1;
  while (i >= 0 && points[i].x > p.x) --i;
  // A point practically at the same x is replaced, not doubled. With points at 0 and 100, a new
  // 100.0005 replaces the second one, while 50 goes to index 1 and moves 100 to index 2.
  if (i >= 0 && std::fabs(points[i].x - p.x) < 0.001f) {
    points[i] = p;
    return i;
  }
  const int at = i + 1;
  // Source and target overlap, which memmove allows and memcpy does not.
  std::memmove(points + at + 1, points + at, sizeof(Point) * static_cast<std::size_t>(count - at));
  points[at] = p;
  ++count;
  return at;
}

template <class Point>
int RemoveNear(Point* points, std::int32_t& count, float x) {
  if (count > kCurvePointLimit) return -1;
  // The search starts at the highest x and stops at the first point within 0.9, so one call
  // removes at most one point. The result is the index it had.
  for (int i = count - 1; i >= 0; --i) {
    if (std::fabs(points[i].x - x) < 0.9f) {
      std::memmove(points + i, points + i + 1,
                   sizeof(Point) * static_cast<std::size_t>(count - i - 1));
      --count;
      return i;
    }
  }
  return -1;
}

template <class Curve>
void ShiftPoints(Curve* curve, float dx) {
  // A slot emptied by Clear has no curve to move.
  if (curve == nullptr) return;
  // Equal shifts keep the points in order. The curve's stored range stays as it was until
  // UpdateRange runs.
  for (int i = 0; i < std::clamp(curve->count, 0, kCurvePointLimit); ++i) curve->points[i].x += dx;
}

template <class Point>
CurveRange RangeOf(const Point* points, std::int32_t count) {
  if (count <= 0) return {};
  // The first and last points are the extremes only because the points are kept sorted.
  return {points[0].x, points[count - 1].x};
}

// The index of the first point whose x is not below x (count when x lies beyond the last one).
template <class Point>
int SegmentEnd(const Point* points, std::int32_t count, float x) {
  // With points at 0 and 100, x = 0 gives 0, both 50 and 100 give 1, and 101 gives 2, the count.
  int i = 0;
  while (i < count && x > points[i].x) ++i;
  return i;
}

}  // namespace

// ---- colour curve ------------------------------------------------------------------------------

int ColorTransferFunction::AddPoint(float x, float red, float green, float blue, float midpoint,
                                    float sharpness) {
  // ColorPoint takes sharpness before midpoint, the other way round from the arguments here and
  // from OpacityPoint; both are floats, so a mix-up would still compile.
  return InsertPoint(points, count, ColorPoint{x, red, green, blue, sharpness, midpoint});
}

int ColorTransferFunction::RemovePointNear(float x) { return RemoveNear(points, count, x); }

void ColorTransferFunction::CopyFrom(const ColorTransferFunction& other) { *this = other; }

CurveRange ColorTransferFunction::UpdateRange() {
  range = RangeOf(points, count);
  return range;
}

// The table size is fixed and the count argument ignored: `out` must have room for 3 *
// kCurveTableSize floats.
void ColorTransferFunction::BuildTable(CurveRange over, int /*count*/, float* out) const {
  // A logarithm needs a positive start, so other ranges are sampled linearly. On the log scale, f
  // = 0.5 between 1 and 10000 gives x = 100.
  const bool logarithmic = scale == 1 && over.start > 0.0f;
  const float logStart = logarithmic ? std::log10(over.start) : 0.0f;
  const float logEnd = logarithmic ? std::log10(over.end) : 0.0f;
  for (int j = 0; j < kCurveTableSize; ++j) {
    const float f = static_cast<float>(j) / static_cast<float>(kCurveTableSize - 1);
    const float x = logarithmic ? std::pow(10.0f, logStart + f * (logEnd - logStart))
                                : over.start + f * (over.end - over.start);
    Sample(x, logarithmic, out + 3 * j);
  }
}

void ColorTransferFunction::GetColor(float x, float* rgb) const {
  // This tests the stored range, which adding or moving points does not refresh; UpdateRange does.
  Sample(x, scale == 1 && range.start > 0.0f, rgb);
}

int ColorTransferFunction::AddPointFromText(std::string_view text) {
  const std::vector<float> f = PointFields(text);
  // Six fields are needed: x, red, green, blue, midpoint and sharpness. Further ones are ignored.
  if (f.size() <= 5) return -1;
  return AddPoint(f[0], f[1], f[2], f[3], f[4], f[5]);
}

void ColorTransferFunction::Sample(float x, bool logarithmic, float* rgb) const {
  const int n = std::clamp(count, 0, kCurvePointLimit);
  const int i = SegmentEnd(points, n, x);
  // This covers x at or before the first point, x beyond the last one and a curve without points;
  // past it, both neighbours exist.
  if (i == 0 || i == n) {
    const ColorPoint* end = n == 0 ? nullptr : (i == 0 ? &points[0] : &points[n - 1]);
    const bool coloured = end != nullptr && clamping != 0;
    rgb[0] = coloured ? end->red : 0.0f;
    rgb[1] = coloured ? end->green : 0.0f;
    rgb[2] = coloured ? end->blue : 0.0f;
    return;
  }
  const ColorPoint& p1 = points[i - 1];
  const ColorPoint& p2 = points[i];
  // SegmentEnd guarantees p1.x < x <= p2.x, so the divisor is not zero and s lies in 0..1. On the
  // log scale, x = 10 between 1 and 100 gives 0.5.
  float s = logarithmic ? (std::log10(x) - std::log10(p1.x)) / (std::log10(p2.x) - std::log10(p1.x))
                        : (x - p1.x) / (p2.x - p1.x);
  // The left point's midpoint and sharpness shape the segment, so those of the last point have no
  // effect.
  s = ShiftByMidpoint(s, p1.midpoint);
  const float c1[3] = {p1.red, p1.green, p1.blue};
  const float c2[3] = {p2.red, p2.green, p2.blue};
  const float sharpness = p1.sharpness;

  // Near full sharpness the segment is a step: the colour jumps where s reaches 0.5, which after
  // the shift is the midpoint.
  if (sharpness > 0.99f) {
    const float* c = s < 0.5f ? c1 : c2;
    std::copy(c, c + 3, rgb);
    return;
  }

  const bool smooth = sharpness >= 0.01f;
  if (smooth) s = Sharpen(s, sharpness);
  // Linear when sharpness is below 0.01, the Hermite segment otherwise.
  auto mix = [&](float a, float b) {
    if (!smooth) return (1.0f - s) * a + s * b;
    return Hermite(s, a, b, (b - a) * (1.0f - sharpness));
  };

  switch (colorSpace) {
    case kHsv: {
      float h1[3], h2[3], h[3];
      RgbToHsv(c1, h1);
      RgbToHsv(c2, h2);
      WrapHues(h1, h2, hsvWrap != 0);
      for (int k = 0; k < 3; ++k) h[k] = mix(h1[k], h2[k]);
      if (h[0] < 0.0f) h[0] += 1.0f;
      HsvToRgb(h, rgb);
      break;
    }
    case kLab: {
      float l1[3], l2[3], l[3];
      RgbToLab(c1, l1);
      RgbToLab(c2, l2);
      for (int k = 0; k < 3; ++k) l[k] = mix(l1[k], l2[k]);
      LabToRgb(l, rgb);
      break;
    }
    // This blend works on the whole colour, so it gets the shifted and sharpened s but not the
    // per-channel mix.
    case kDiverging: InterpolateDiverging(c1, c2, s, rgb); break;
    default:
      for (int k = 0; k < 3; ++k) rgb[k] = mix(c1[k], c2[k]);
      break;
  }
  if (smooth) {
    for (int k = 0; k < 3; ++k) rgb[k] = std::clamp(rgb[k], 0.0f, 1.0f);
  }
}

// ---- opacity curve -----------------------------------------------------------------------------

int OpacityTransferFunction::AddPoint(float x, float y, float midpoint, float sharpness) {
  return InsertPoint(points, count, OpacityPoint{x, y, midpoint, sharpness});
}

int OpacityTransferFunction::RemovePointNear(float x) { return RemoveNear(points, count, x); }

void OpacityTransferFunction::CopyFrom(const OpacityTransferFunction& other) { *this = other; }

CurveRange OpacityTransferFunction::UpdateRange() {
  range = RangeOf(points, count);
  return range;
}

float OpacityTransferFunction::GetValue(float x) const {
  const int n = std::clamp(count, 0, kCurvePointLimit);
  const int i = SegmentEnd(points, n, x);
  // Without points i equals n, and the next line would read before the array.
  if (n == 0) return 0.0f;
  if (i == n) return clamping != 0 ? points[n - 1].y : 0.0f;
  if (i == 0) return clamping != 0 ? points[0].y : 0.0f;
  const OpacityPoint& p1 = points[i - 1];
  const OpacityPoint& p2 = points[i];
  float s = ShiftByMidpoint((x - p1.x) / (p2.x - p1.x), p1.midpoint);
  const float sharpness = p1.sharpness;
  if (sharpness > 0.99f) return s < 0.5f ? p1.y : p2.y;
  if (sharpness < 0.01f) return (1.0f - s) * p1.y + s * p2.y;
  s = Sharpen(s, sharpness);
  const float v = Hermite(s, p1.y, p2.y, (p2.y - p1.y) * (1.0f - sharpness));
  // The opacity stays between those of its two points.
  return std::clamp(v, std::min(p1.y, p2.y), std::max(p1.y, p2.y));
}

void OpacityTransferFunction::BuildTable(CurveRange over, int n, float* out) const {
  if (n < 1) return;
  // One sample has no spacing (n - 1 would be 0), so the middle of the range stands for it.
  if (n == 1) {
    out[0] = GetValue((over.start + over.end) / 2.0f);
    return;
  }
  for (int j = 0; j < n; ++j) {
    const float f = static_cast<float>(j) / static_cast<float>(n - 1);
    out[j] = GetValue(over.start + f * (over.end - over.start));
  }
}

int OpacityTransferFunction::AddPointFromText(std::string_view text) {
  const std::vector<float> f = PointFields(text);
  if (f.size() <= 3) return -1;
  return AddPoint(f[0], f[1], f[2], f[3]);
}

bool OpacityTransferFunction::FindValueForOpacity(float& value) {
  const CurveRange r = UpdateRange();
  // Doubles hold the difference even when the ends lie at opposite limits of float.
  const double samples = static_cast<double>(r.end) - static_cast<double>(r.start) + 0.5;
  const float t = ProjectionOpacityThreshold;
  // Written as negated tests so that NaN is refused too.
  if (!(samples >= 2.0) || !(t >= 0.0f && t <= 1.0f)) return false;
  // The cap is tested before the conversion, because casting a double too large for int is
  // undefined.
  const int n = samples >= kMaxSearchSamples ? kMaxSearchSamples : static_cast<int>(samples);
  std::vector<float> table(static_cast<std::size_t>(n));
  BuildTable(r, n, table.data());
  for (int i = 0; i + 1 < n; ++i) {
    if (table[i] <= t && t < table[i + 1]) {
      // The sample's own x: with fewer samples than units of x, i alone is not a value.
      value = r.start + static_cast<float>(i) / static_cast<float>(n - 1) * (r.end - r.start);
      return true;
    }
  }
  return false;
}

// ---- index set ---------------------------------------------------------------------------------

IndexTransferFunctionSet::IndexTransferFunctionSet() {
  for (int k = 0; k < kIndexSlotCount; ++k) {
    opacity[k] = std::make_unique<OpacityTransferFunction>();
    color[k] = std::make_unique<ColorTransferFunction>();
  }
}

// Leaves the slots without curves: RebuildSlot and the shifts then do nothing for them, and SetAll
// makes new ones.
void IndexTransferFunctionSet::Clear() {
  for (int k = 0; k < kIndexSlotCount; ++k) {
    opacity[k].reset();
    color[k].reset();
  }
  slotCount = 0;
  colorTable.Free();
  opacityTable.Free();
}

void IndexTransferFunctionSet::ReserveTables() {
  // Sized before anything is written, so a failed allocation leaves the tables as they were.
  if (colorTable.count < kIndexSlotCount * kColorSlotFloats)
    colorTable.Resize(kIndexSlotCount * kColorSlotFloats);
  if (opacityTable.count < kIndexSlotCount * kOpacitySlotFloats)
    opacityTable.Resize(kIndexSlotCount * kOpacitySlotFloats);
  // Set last, so the count is raised only once both tables have their storage.
  slotCount = kIndexSlotCount;
}

void IndexTransferFunctionSet::SetAll(const OpacityTransferFunction& opacityCurve,
                                      const ColorTransferFunction& colorCurve) {
  ReserveTables();
  for (int k = 0; k < kIndexSlotCount; ++k) {
    if (!opacity[k]) opacity[k] = std::make_unique<OpacityTransferFunction>();
    if (!color[k]) color[k] = std::make_unique<ColorTransferFunction>();
    opacity[k]->CopyFrom(opacityCurve);
    color[k]->CopyFrom(colorCurve);
    SampleSlot(k);
  }
}

void IndexTransferFunctionSet::RebuildSlot(int k) {
  if (k < 0 || k >= kIndexSlotCount || !opacity[k]) return;
  // SampleSlot writes without checking sizes, so the tables must be large enough first.
  ReserveTables();
  SampleSlot(k);
}

void IndexTransferFunctionSet::SampleSlot(int k) {
  if (opacity[k]) {
    float* out = opacityTable.data + static_cast<std::ptrdiff_t>(k) * kOpacitySlotFloats;
    // The range is refreshed first, so the table runs exactly from the first point to the last.
    // Opacity and colour each use their own range, so equal table positions can stand for
    // different x.
    opacity[k]->BuildTable(opacity[k]->UpdateRange(), kCurveTableSize, out);
    // A slot holds its row twice in succession; both copies must be renewed together.
    std::copy(out, out + kCurveTableSize, out + kCurveTableSize);
  }
  if (color[k]) {
    float* out = colorTable.data + static_cast<std::ptrdiff_t>(k) * kColorSlotFloats;
    color[k]->BuildTable(color[k]->UpdateRange(), kCurveTableSize, out);
    std::copy(out, out + 3 * kCurveTableSize, out + 3 * kCurveTableSize);
  }
}

void IndexTransferFunctionSet::ShiftSlot(int k, float dx) {
  ShiftPoints(opacity[k].get(), dx);
  ShiftPoints(color[k].get(), dx);
}

void IndexTransferFunctionSet::ShiftCurrentSlot(float dx) {
  // The slot number is a byte; values above 127 name no slot.
  const int k = CurrentIndexSlot;
  // The bounds test comes first because it protects the array read after it. A hidden slot is not
  // moved.
  if (k >= kIndexSlotCount || IndexSlotEnabled[k] == 0) return;
  ShiftSlot(k, dx);
}

void IndexTransferFunctionSet::ShiftSlots(float dx, std::span<const int> slotNumbers) {
  // Unlike ShiftCurrentSlot, this also moves hidden slots. Numbers out of range are skipped, and a
  // slot listed twice moves by 2 * dx.
  for (int k : slotNumbers) {
    if (k >= 0 && k < kIndexSlotCount) ShiftSlot(k, dx);
  }
}

}  // namespace vx::tridex
