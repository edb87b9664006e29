#include "workbench/series/frame_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workbench/series/marks.h"
#include "workbench/series/settings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_MAP_AVX2 1
#endif

namespace vx {

std::int32_t InterpolationMode = kBilinearSampling;
std::int32_t SolidMarkMode = 1;
std::int32_t ShowThreshold = 0;
float ThresholdLow = 0.0f;
float ThresholdHigh = 100.0f;
PixelTestColours* ActivePixelTestDialog = nullptr;

FrameDisplay CurrentFrameDisplay() {
  const WorkbenchSettings& s = Settings();
  FrameDisplay d;
  d.interpolation = InterpolationMode;
  d.convolution = s.EnableConvolution;
  std::copy(std::begin(s.ConvolutionRate), std::end(s.ConvolutionRate), d.convolutionRate);
  if (ActivePixelTestDialog != nullptr && ActivePixelTestDialog->IsColouringShown())
    d.valueColours = &ActivePixelTestDialog->ColourList();
  // Without the region-marking panel there are no marks to show.
  d.markColours = s.EnableSignDialog != 0 ? &s.SignColors : nullptr;
  d.solidMarks = SolidMarkMode;
  d.transparency = s.Transparency;
  d.showThreshold = ShowThreshold;
  d.thresholdLow = ThresholdLow;
  d.thresholdHigh = ThresholdHigh;
  d.thresholdColour = static_cast<std::uint32_t>(s.ShowRangeValue);
  return d;
}

void FillDisplayParameters(FrameRenderRequest& request) {
  request.display = CurrentFrameDisplay();
  request.marking = CurrentMarkEditing();
}

std::uint32_t ColourOfValue(const GrowArray<ValueColour>& list, float value) {
  const std::int32_t k = list.count;
  if (k <= 1 || value < list[0].value || value > list[k - 1].value) return kNoValueColour;
  for (std::int32_t i = 0; i + 1 < k; ++i) {
    const ValueColour& a = list[i];
    const ValueColour& b = list[i + 1];
    if (!(a.value <= value && b.value >= value)) continue;
    if (a.value == b.value || value == a.value) return a.colour;
    const float t = (value - a.value) / (b.value - a.value);
    std::uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
      const int ca = static_cast<int>((a.colour >> shift) & 0xFF);
      const int cb = static_cast<int>((b.colour >> shift) & 0xFF);
      const int channel = (ca + static_cast<int>(static_cast<float>(cb - ca) * t)) & 0xFF;
      result |= static_cast<std::uint32_t>(channel) << shift;
    }
    return result;
  }
  return kNoValueColour;
}

namespace render_detail {

namespace {

template <class T>
inline void WriteSample(std::uint8_t* frame, std::size_t index, T v) {
  std::memcpy(frame + index * sizeof(T), &v, sizeof(T));
}

// Index of the cell under a source point (truncated) and of the nearest cell (rounded, held
// inside the frame, since the rounding of a point in the last row or column may leave it);
// only for drawable points, which are positive.
inline std::size_t CellAt(float sx, float sy, std::int32_t columns) {
  return static_cast<std::size_t>(static_cast<std::int32_t>(sy)) * columns +
         static_cast<std::int32_t>(sx);
}
inline std::size_t NearestCell(float sx, float sy, std::int32_t columns, std::int32_t rows) {
  const std::int32_t c = std::min(static_cast<std::int32_t>(sx + 0.5f), columns - 1);
  const std::int32_t r = std::min(static_cast<std::int32_t>(sy + 0.5f), rows - 1);
  return static_cast<std::size_t>(r) * columns + c;
}

// The first of the two samples a bilinear blend reads along one axis of `count` samples, and the
// weight of the second: past the last sample the blend is held at it, as the next-to-last with
// weight 1, so it stays exact and reads nothing outside the frame. A frame of one sample blends
// that sample with itself.
inline std::int32_t BlendFirst(float s, std::int32_t count) {
  return std::min(static_cast<std::int32_t>(s), std::max(count - 2, 0));
}
inline float BlendWeight(float s, std::int32_t first) {
  return std::min(s - static_cast<float>(first), 1.0f);
}

// Stored samples of one frame, row-major.
template <class T>
struct Samples {
  const std::uint8_t* frame;
  std::int32_t columns;
  std::int32_t rows;

  T At(std::int32_t c, std::int32_t r) const {
    return ReadSample<T>(frame, static_cast<std::size_t>(r) * columns + c);
  }
  float Nearest(float sx, float sy) const {
    return static_cast<float>(ReadSample<T>(frame, CellAt(sx, sy, columns)));
  }
  // Only for 0 <= sx < columns, 0 <= sy < rows.
  float Bilinear(float sx, float sy) const {
    const std::int32_t i = BlendFirst(sx, columns);
    const std::int32_t j = BlendFirst(sy, rows);
    const std::int32_t i1 = std::min(i + 1, columns - 1);
    const std::int32_t j1 = std::min(j + 1, rows - 1);
    const float fx = BlendWeight(sx, i);
    const float fy = BlendWeight(sy, j);
    const float top =
        static_cast<float>(At(i, j)) * (1.0f - fx) + static_cast<float>(At(i1, j)) * fx;
    const float bottom =
        static_cast<float>(At(i, j1)) * (1.0f - fx) + static_cast<float>(At(i1, j1)) * fx;
    return bottom * fy + top * (1.0f - fy);
  }
};

// Stored value to 8-bit grey, limited to 0 ... 255 and still a float. A product that is not a
// number (an infinite slope times 0) gives 0, as the integer conversions need.
struct GreyMap {
  float scale;
  float offset;

  float operator()(float v) const {
    const float g = v * scale + offset;
    return g > 0.0f ? std::min(g, 255.0f) : 0.0f;
  }
};

inline std::uint32_t GreyPixel(float g) { return static_cast<std::uint32_t>(g) * 0x010101u; }

// The output columns begin <= x < end of one row.
struct Span {
  std::int32_t begin = 0;
  std::int32_t end = 0;
};

inline Span Overlap(Span a, Span b) {
  const std::int32_t begin = std::max(a.begin, b.begin);
  return Span{begin, std::max(begin, std::min(a.end, b.end))};
}

// The x in 0 ... width - 1 where a test holds that changes its answer at most once along the
// row; found by halving, so a row costs a few dozen tests instead of one per pixel.
template <class Test>
Span RunWhere(std::int32_t width, Test&& test) {
  const bool first = test(0);
  if (first == test(width - 1)) return first ? Span{0, width} : Span{};
  std::int32_t same = 0;             // test(same) == first
  std::int32_t changed = width - 1;  // test(changed) != first
  while (changed - same > 1) {
    const std::int32_t mid = same + (changed - same) / 2;
    (test(mid) == first ? same : changed) = mid;
  }
  return first ? Span{0, changed} : Span{changed, width};
}

// Output pixel to frame position through the inverse view matrix.
struct SourceMap {
  float m[16];
  float right;   // columns
  float bottom;  // rows
  // Every entry the positions use is finite and small enough that no position overflows: along
  // a row each position is then a monotone function of x (a product and two sums, each rounded
  // monotonically), so the drawable pixels of a row are one run.
  bool rowwise;

  // The position's parts in the one order every caller uses, so all agree to the last bit.
  float SourceX(float x, float rowPart) const { return m[0] * x + rowPart + m[12]; }
  float SourceY(float x, float rowPart) const { return m[1] * x + rowPart + m[13]; }

  // True when the source lies in a cell of the frame.
  bool AtPoint(float x, float y, float& sx, float& sy) const {
    sx = SourceX(x, m[4] * y);
    sy = SourceY(x, m[5] * y);
    return sx >= 0.0f && sx < right && sy >= 0.0f && sy < bottom;
  }

  // The pixels of output row y (width > 0) for which AtPoint holds; only for a rowwise map.
  Span DrawableRun(std::int32_t y, std::int32_t width) const {
    const float fy = static_cast<float>(y);
    const float rowX = m[4] * fy;
    const float rowY = m[5] * fy;
    auto sx = [&](std::int32_t x) { return SourceX(static_cast<float>(x), rowX); };
    auto sy = [&](std::int32_t x) { return SourceY(static_cast<float>(x), rowY); };
    Span run = RunWhere(width, [&](std::int32_t x) { return sx(x) >= 0.0f; });
    if (run.begin == run.end) return run;
    run = Overlap(run, RunWhere(width, [&](std::int32_t x) { return sx(x) < right; }));
    if (run.begin == run.end) return run;
    run = Overlap(run, RunWhere(width, [&](std::int32_t x) { return sy(x) >= 0.0f; }));
    if (run.begin == run.end) return run;
    return Overlap(run, RunWhere(width, [&](std::int32_t x) { return sy(x) < bottom; }));
  }
};

inline std::uint32_t* OutputRow(DibBuffer& output, std::int32_t y) {
  return reinterpret_cast<std::uint32_t*>(output.pixels +
                                          static_cast<std::size_t>(y) * output.stride);
}

// Calls draw(x, y, sx, sy) for every output pixel with a drawable source and stores its result.
template <class Draw>
void ForEachDrawn(DibBuffer& output, const SourceMap& map, Draw&& draw) {
  for (std::int32_t y = 0; y < output.height; ++y) {
    std::uint32_t* row = OutputRow(output, y);
    const float fy = static_cast<float>(y);
    if (map.rowwise) {
      const Span run = map.DrawableRun(y, output.width);
      const float rowX = map.m[4] * fy;
      const float rowY = map.m[5] * fy;
      for (std::int32_t x = run.begin; x < run.end; ++x) {
        const float fx = static_cast<float>(x);
        row[x] = draw(x, y, map.SourceX(fx, rowX), map.SourceY(fx, rowY));
      }
      continue;
    }
    for (std::int32_t x = 0; x < output.width; ++x) {
      float sx, sy;
      if (map.AtPoint(static_cast<float>(x), fy, sx, sy)) row[x] = draw(x, y, sx, sy);
    }
  }
}

// The series' window map; for MONOCHROME1 turned over (255 - g), so that its lowest value is
// white at no cost per pixel.
GreyMap MakeGreyMap(FrameRenderRequest& request, const FileEntity& series) {
  SanitizeWindow(request.windowWidth, request.windowLevel);
  const float w = request.windowWidth;
  const float k = 256.0f / w;
  const GreyMap map{k * series.rescaleSlope,
                    128.0f - request.windowLevel * 256.0f / w + k * series.rescaleIntercept};
  return series.minimumWhite ? GreyMap{-map.scale, 255.0f - map.offset} : map;
}

SourceMap MakeSourceMap(const FrameRenderRequest& request, std::int32_t columns,
                        std::int32_t rows) {
  SourceMap map;
  InvertMatrix4x4(map.m, request.viewMatrix);
  map.right = static_cast<float>(columns);
  map.bottom = static_cast<float>(rows);
  // Positions stay below 1e28 x 2^31 x 3, inside the float range.
  map.rowwise = true;
  for (int i : {0, 1, 4, 5, 12, 13})
    if (!(std::fabs(map.m[i]) <= 1.0e28f)) map.rowwise = false;
  return map;
}

bool OutputUsable(const DibBuffer* output) {
  return output != nullptr && output->pixels != nullptr && output->width > 0 &&
         output->height > 0 && output->stride >= output->width * 4 &&
         static_cast<std::int64_t>(output->stride) * output->height <= output->size;
}

}  // namespace

int CheckRecord(FileEntity& series, const FrameRenderRequest* request, SeriesImageRecord*& record) {
  record = nullptr;
  if (request == nullptr) return -2;
  if (request->frameIndex < 0 || request->frameIndex >= series.images.count) return -3;
  record = series.GetImage(request->frameIndex);
  if (record == nullptr || !series.PixelsUsable()) return -1;
  return 0;
}

std::uint8_t* LoadWorkFrame(FileEntity& series, const SeriesImageRecord& record,
                            std::int32_t columns, std::int32_t rows, std::int32_t bytesPerPixel) {
  std::int64_t needed = 0;
  if (columns > 0 && rows > 0)
    needed = FrameByteCount(columns, rows, 1, std::int64_t{bytesPerPixel} * 8);
  if (needed < 0 || needed > std::numeric_limits<std::int32_t>::max()) return nullptr;
  ByteBuffer& work = series.workFrame;
  work.size = 0;  // nothing old needs keeping
  work.Resize(static_cast<std::int32_t>(needed));
  // A record shorter than its declared size reads as zeros past its end.
  const std::int32_t have = std::min(record.pixels.size, static_cast<std::int32_t>(needed));
  if (have > 0) std::memcpy(work.data, record.pixels.data, static_cast<std::size_t>(have));
  if (needed > have) std::memset(work.data + have, 0, static_cast<std::size_t>(needed - have));
  return work.data;
}

bool OpenTempVolume(const FileEntity& series) {
  // Only asked whether it opens: a pipe left at the path must not stall the painting.
  return static_cast<bool>(platform::OpenRegularFile(series.volumePath).fd);
}

}  // namespace render_detail

using namespace render_detail;

namespace {

// The blend and stripe rules of mark value m over grey g at output column x.
struct MarkPainter {
  const SignColorTable* table = nullptr;
  float keep = 0.0f;  // share of the grey left in a blended mark
  bool solid = true;

  std::uint32_t Pixel(float g, std::uint8_t m, std::int32_t x) const {
    const SignColorEntry& entry = table->entries[m];
    if (m == 0 || entry.enabled == 0) return GreyPixel(g);
    if (solid || (entry.locked != 0 && (x & 8) == 0)) return entry.color;
    const std::uint32_t share = static_cast<std::uint32_t>(g * keep);
    const std::uint32_t r = std::min<std::uint32_t>(255, table->red[m] + share);
    const std::uint32_t gr = std::min<std::uint32_t>(255, table->green[m] + share);
    const std::uint32_t b = std::min<std::uint32_t>(255, table->blue[m] + share);
    return r << 16 | gr << 8 | b;
  }
};

// Only for a display with mark colours.
MarkPainter MakeMarkPainter(const FrameDisplay& display) {
  MarkPainter p;
  p.table = display.markColours;
  p.keep = static_cast<float>(100 - display.transparency) * 0.01f;
  p.solid = display.solidMarks != 0;
  return p;
}

// Whether the request draws its mark mask (still to be checked against the frame's size).
bool MarksRequested(const FrameRenderRequest& request) {
  return request.markMask != nullptr && request.showMarks != 0 &&
         request.display.markColours != nullptr;
}

// Sharpens the working frame in place with the 3x3 kernel of centre, edge and corner weights.
template <class T>
void Convolve(FileEntity& series, std::uint8_t* frame, std::int32_t columns, std::int32_t rows,
              const FrameDisplay& display) {
  const std::int32_t n = columns * rows;
  if (n <= 0) return;
  const std::int32_t mode = display.convolution;
  const float* w = display.convolutionRate;
  series.centrePlane.Resize(n);
  series.edgePlane.Resize(n);
  series.cornerPlane.Resize(n);
  float* centre = series.centrePlane.data;
  float* edge = series.edgePlane.data;
  float* corner = series.cornerPlane.data;
  for (std::int32_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(ReadSample<T>(frame, i));
    centre[i] = v * w[0];
    edge[i] = v * w[1];
    corner[i] = v * w[2];
  }
  if (rows >= 3 && columns >= 3) {
    for (std::int32_t r = 1; r < rows - 1; ++r) {
      for (std::int32_t c = 1; c < columns - 1; ++c) {
        const std::int32_t i = r * columns + c;
        const std::int32_t up = i - columns;
        const std::int32_t down = i + columns;
        centre[i] += edge[i - 1] + edge[i + 1] + edge[up] + edge[down] + corner[up - 1] +
                     corner[up + 1] + corner[down - 1] + corner[down + 1];
      }
    }
  }
  // The outer rows and columns are shown too: their missing neighbours repeat the nearest
  // border sample, so a sharpened frame gets no dark ring. Each reads the edge and corner
  // planes, which never change, and its own centre entry.
  auto at = [&](const float* plane, std::int32_t r, std::int32_t c) {
    return plane[std::clamp(r, 0, rows - 1) * columns + std::clamp(c, 0, columns - 1)];
  };
  for (std::int32_t r = 0; r < rows; ++r) {
    const bool outerRow = r == 0 || r == rows - 1;
    for (std::int32_t c = 0; c < columns; c += (outerRow || c == columns - 1) ? 1 : columns - 1) {
      float& sum = centre[r * columns + c];
      sum += at(edge, r, c - 1) + at(edge, r, c + 1) + at(edge, r - 1, c) + at(edge, r + 1, c) +
             at(corner, r - 1, c - 1) + at(corner, r - 1, c + 1) + at(corner, r + 1, c - 1) +
             at(corner, r + 1, c + 1);
    }
  }
  constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
  constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
  for (std::int32_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(ReadSample<T>(frame, i));
    float result = mode == 2 ? v + (v - centre[i]) : centre[i];
    result = std::clamp(result, lo, hi);
    WriteSample<T>(frame, i, static_cast<T>(result));
  }
}

// The record's own samples when they cover the whole frame, so a render that leaves them as they
// are reads them in place instead of copying them into the working frame; null otherwise.
const std::uint8_t* StoredFrame(const SeriesImageRecord& record, std::int32_t columns,
                                std::int32_t rows, std::int32_t bytesPerPixel) {
  if (columns <= 0 || rows <= 0 || record.pixels.data == nullptr) return nullptr;
  const std::int64_t needed = FrameByteCount(columns, rows, 1, std::int64_t{bytesPerPixel} * 8);
  if (needed < 0 || needed > std::numeric_limits<std::int32_t>::max() ||
      record.pixels.size < needed)
    return nullptr;
  return record.pixels.data;
}

#if defined(__SSE2__)
// The two 16-bit samples of each 32-bit lane (lower address in the low half), as floats.
template <class T>
inline __m128 FirstOfPair(__m128i pairs) {
  if constexpr (std::numeric_limits<T>::is_signed)
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
  else
    return _mm_cvtepi32_ps(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)));
}
template <class T>
inline __m128 SecondOfPair(__m128i pairs) {
  if constexpr (std::numeric_limits<T>::is_signed)
    return _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
  else
    return _mm_cvtepi32_ps(_mm_srli_epi32(pairs, 16));
}
#endif

#if defined(__SSE2__)
// GreyMap and GreyPixel on four values; max first: a value that is not a number becomes black,
// as GreyMap makes it.
inline __m128i GreyPixels(__m128 v, __m128 scale, __m128 offset) {
  const __m128 g = _mm_min_ps(
      _mm_max_ps(_mm_add_ps(_mm_mul_ps(v, scale), offset), _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i level = _mm_cvttps_epi32(g);
  return _mm_or_si128(level, _mm_or_si128(_mm_slli_epi32(level, 8), _mm_slli_epi32(level, 16)));
}

// The 32-bit words at four byte addresses, one per lane. Put together in registers: one wide
// load of four narrow stores would wait for all of them.
inline __m128i LoadPairs(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                         const std::uint8_t* d) {
  std::int32_t w[4];
  std::memcpy(&w[0], a, 4);
  std::memcpy(&w[1], b, 4);
  std::memcpy(&w[2], c, 4);
  std::memcpy(&w[3], d, 4);
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(w[0]), _mm_cvtsi32_si128(w[1])),
                            _mm_unpacklo_epi32(_mm_cvtsi32_si128(w[2]), _mm_cvtsi32_si128(w[3])));
}
#endif

// Where the grey drawers put the value sampled for each drawn pixel: mapped to grey into an
// output row, or kept as it is in a resampled frame's plane.
struct GreySink {
  using Pixel = std::uint32_t;
  DibBuffer* output;
  GreyMap grey;
#if defined(__SSE2__)
  __m128 scale;
  __m128 offset;
#endif
  GreySink(DibBuffer& out, const GreyMap& map) : output(&out), grey(map) {
#if defined(__SSE2__)
    scale = _mm_set1_ps(map.scale);
    offset = _mm_set1_ps(map.offset);
#endif
  }
  Pixel* Row(std::int32_t y) const { return OutputRow(*output, y); }
  void Put(Pixel* at, float v) const { *at = GreyPixel(grey(v)); }
#if defined(__SSE2__)
  void Put4(Pixel* at, __m128 v) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), GreyPixels(v, scale, offset));
  }
#endif
};

struct ValueSink {
  using Pixel = float;
  float* values;
  std::int32_t width;
  Pixel* Row(std::int32_t y) const { return values + static_cast<std::size_t>(y) * width; }
  void Put(Pixel* at, float v) const { *at = v; }
#if defined(__SSE2__)
  void Put4(Pixel* at, __m128 v) const { _mm_storeu_ps(at, v); }
#endif
};

// Grey pixels x in run of output row y, four at a time where the processor allows. Each lane
// does the scalar steps (position, Samples::Bilinear or Nearest, GreyMap) in the same order
// with the same single-precision operations, so the pixels are those of the per-pixel path.
template <class T, bool kBilinear, class Sink>
void DrawGreyRun(typename Sink::Pixel* row, std::int32_t y, Span run, const SourceMap& map,
                 const Samples<T>& samples, const Sink& sink) {
  const float fy = static_cast<float>(y);
  const float rowX = map.m[4] * fy;
  const float rowY = map.m[5] * fy;
  std::int32_t x = run.begin;
#if defined(__SSE2__)
  const std::size_t stride = static_cast<std::size_t>(samples.columns) * sizeof(T);
  const __m128 m0 = _mm_set1_ps(map.m[0]);
  const __m128 m1 = _mm_set1_ps(map.m[1]);
  const __m128 partX = _mm_set1_ps(rowX);
  const __m128 partY = _mm_set1_ps(rowY);
  const __m128 shiftX = _mm_set1_ps(map.m[12]);
  const __m128 shiftY = _mm_set1_ps(map.m[13]);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 lastPairX = _mm_set1_ps(static_cast<float>(samples.columns - 2));
  const __m128 lastPairY = _mm_set1_ps(static_cast<float>(samples.rows - 2));
  __m128i xs = _mm_setr_epi32(x, x + 1, x + 2, x + 3);
  for (; x + 4 <= run.end; x += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
    const __m128 fx = _mm_cvtepi32_ps(xs);
    const __m128 sx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, fx), partX), shiftX);
    const __m128 sy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m1, fx), partY), shiftY);
    // BlendFirst for bilinear reads (whole numbers below 2^24 are exact as floats).
    const __m128 firstX =
        kBilinear ? _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(sx)), lastPairX) : sx;
    const __m128 firstY =
        kBilinear ? _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(sy)), lastPairY) : sy;
    const __m128i i = _mm_cvttps_epi32(firstX);
    const __m128i j = _mm_cvttps_epi32(firstY);
    alignas(16) std::int32_t is[4];
    alignas(16) std::int32_t js[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(is), i);
    _mm_store_si128(reinterpret_cast<__m128i*>(js), j);
    __m128 v;
    if constexpr (kBilinear) {
      // The callers draw this way only frames of at least 2 x 2, so i + 1 < columns and
      // j + 1 < rows: both pairs lie in the frame.
      const std::uint8_t* p[4];
      for (int k = 0; k < 4; ++k)
        p[k] =
            samples.frame + (static_cast<std::size_t>(js[k]) * samples.columns + is[k]) * sizeof(T);
      const __m128i up = LoadPairs(p[0], p[1], p[2], p[3]);
      const __m128i down = LoadPairs(p[0] + stride, p[1] + stride, p[2] + stride, p[3] + stride);
      const __m128 wx = _mm_min_ps(_mm_sub_ps(sx, firstX), one);
      const __m128 wy = _mm_min_ps(_mm_sub_ps(sy, firstY), one);
      const __m128 restX = _mm_sub_ps(one, wx);
      const __m128 top =
          _mm_add_ps(_mm_mul_ps(FirstOfPair<T>(up), restX), _mm_mul_ps(SecondOfPair<T>(up), wx));
      const __m128 bottom = _mm_add_ps(_mm_mul_ps(FirstOfPair<T>(down), restX),
                                       _mm_mul_ps(SecondOfPair<T>(down), wx));
      v = _mm_add_ps(_mm_mul_ps(bottom, wy), _mm_mul_ps(top, _mm_sub_ps(one, wy)));
    } else {
      v = _mm_cvtepi32_ps(_mm_setr_epi32(samples.At(is[0], js[0]), samples.At(is[1], js[1]),
                                         samples.At(is[2], js[2]), samples.At(is[3], js[3])));
    }
    sink.Put4(row + x, v);
  }
#endif
  for (; x < run.end; ++x) {
    const float fx = static_cast<float>(x);
    const float sx = map.SourceX(fx, rowX);
    const float sy = map.SourceY(fx, rowY);
    sink.Put(row + x, kBilinear ? samples.Bilinear(sx, sy) : samples.Nearest(sx, sy));
  }
}

// One source row r blended across for the output columns whose source columns are first[k]
// and first[k] + 1, as Samples::Bilinear blends it (weight[k] = fx, rest[k] = 1 - fx).
template <class T>
void BlendAcross(const Samples<T>& samples, std::int32_t r, const std::int32_t* first,
                 const float* weight, const float* rest, std::int32_t n, float* out) {
  std::int32_t k = 0;
#if defined(__SSE2__)
  const std::uint8_t* line =
      samples.frame + static_cast<std::size_t>(r) * samples.columns * sizeof(T);
  for (; k + 4 <= n; k += 4) {
    const __m128i pairs =
        LoadPairs(line + first[k] * sizeof(T), line + first[k + 1] * sizeof(T),
                  line + first[k + 2] * sizeof(T), line + first[k + 3] * sizeof(T));
    _mm_storeu_ps(out + k,
                  _mm_add_ps(_mm_mul_ps(FirstOfPair<T>(pairs), _mm_loadu_ps(rest + k)),
                             _mm_mul_ps(SecondOfPair<T>(pairs), _mm_loadu_ps(weight + k))));
  }
#endif
  for (; k < n; ++k)
    out[k] = static_cast<float>(samples.At(first[k], r)) * rest[k] +
             static_cast<float>(samples.At(first[k] + 1, r)) * weight[k];
}

// Bilinear grey through a view that neither turns nor shears (the inverse matrix has
// m[1] == m[4] == 0): an output column has one source position on every row, and an output row
// one source row along its length. So the drawable columns are found once, each source row is
// blended across once for the output rows it serves as the top and as the bottom of, and an
// output pixel costs one blend down. The operations are those of Samples::Bilinear in its
// order, so the pixels are those of the per-pixel path.
template <class T, class Sink>
void DrawGreyUnturned(std::int32_t width, std::int32_t height, const SourceMap& map,
                      const Samples<T>& samples, const Sink& sink) {
  // With m[4] == 0 a row adds only a zero to a column's position; with m[1] == 0 a column adds
  // only a zero to a row's. Neither changes a drawable position's value.
  const float noRow = map.m[4] * 0.0f;
  auto sx = [&](std::int32_t x) { return map.SourceX(static_cast<float>(x), noRow); };
  const Span run = Overlap(RunWhere(width, [&](std::int32_t x) { return sx(x) >= 0.0f; }),
                           RunWhere(width, [&](std::int32_t x) { return sx(x) < map.right; }));
  const std::int32_t n = run.end - run.begin;
  if (n <= 0) return;
  std::vector<std::int32_t> first(static_cast<std::size_t>(n));
  std::vector<float> weights(static_cast<std::size_t>(n) * 4);
  float* weight = weights.data();
  float* rest = weight + n;
  float* blend[2] = {rest + n, rest + 2 * n};
  for (std::int32_t k = 0; k < n; ++k) {
    const float at = sx(run.begin + k);
    first[k] = BlendFirst(at, samples.columns);
    weight[k] = BlendWeight(at, first[k]);
    rest[k] = 1.0f - weight[k];
  }
  std::int32_t blended[2] = {-1, -1};  // the source row each blend holds
  // The blend of source row r, made in the slot that does not hold row `keep`.
  auto blendOf = [&](std::int32_t r, std::int32_t keep) {
    for (int slot = 0; slot < 2; ++slot)
      if (blended[slot] == r) return blend[slot];
    const int slot = blended[0] == keep ? 1 : 0;
    BlendAcross(samples, r, first.data(), weight, rest, n, blend[slot]);
    blended[slot] = r;
    return blend[slot];
  };
  for (std::int32_t y = 0; y < height; ++y) {
    const float sy = map.SourceY(0.0f, map.m[5] * static_cast<float>(y));
    if (!(sy >= 0.0f && sy < map.bottom)) continue;
    const std::int32_t j = BlendFirst(sy, samples.rows);
    const float wy = BlendWeight(sy, j);
    const float restY = 1.0f - wy;
    const float* top = blendOf(j, j + 1);
    const float* bottom = blendOf(j + 1, j);
    typename Sink::Pixel* row = sink.Row(y) + run.begin;
    std::int32_t k = 0;
#if defined(__SSE2__)
    const __m128 down = _mm_set1_ps(wy);
    const __m128 up = _mm_set1_ps(restY);
    for (; k + 4 <= n; k += 4) {
      const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(bottom + k), down),
                                  _mm_mul_ps(_mm_loadu_ps(top + k), up));
      sink.Put4(row + k, v);
    }
#endif
    for (; k < n; ++k) sink.Put(row + k, bottom[k] * wy + top[k] * restY);
  }
}

// The plain grey picture of a row-wise map, the unturned bilinear way where it applies.
template <class T, class Sink>
void DrawGreyRows(std::int32_t width, std::int32_t height, const SourceMap& map,
                  const Samples<T>& samples, bool bilinear, const Sink& sink) {
  // The blends in pairs need a second column and a second row to read.
  const bool pairs = samples.columns >= 2 && samples.rows >= 2;
  if (bilinear && pairs && map.m[1] == 0.0f && map.m[4] == 0.0f) {
    DrawGreyUnturned(width, height, map, samples, sink);
    return;
  }
  for (std::int32_t y = 0; y < height; ++y) {
    const Span run = map.DrawableRun(y, width);
    if (run.begin == run.end) continue;
    if (bilinear && !pairs) {
      typename Sink::Pixel* row = sink.Row(y);
      const float rowX = map.m[4] * static_cast<float>(y);
      const float rowY = map.m[5] * static_cast<float>(y);
      for (std::int32_t x = run.begin; x < run.end; ++x) {
        const float fx = static_cast<float>(x);
        sink.Put(row + x, samples.Bilinear(map.SourceX(fx, rowX), map.SourceY(fx, rowY)));
      }
    } else if (bilinear)
      DrawGreyRun<T, true>(sink.Row(y), y, run, map, samples, sink);
    else
      DrawGreyRun<T, false>(sink.Row(y), y, run, map, samples, sink);
  }
}

// The 16-bit renderers; Signed decides whether a threshold beats a value colour.
template <class T>
std::int32_t Render16(FileEntity& series, DibBuffer* output, FrameRenderRequest* request) {
  constexpr bool kSigned = std::numeric_limits<T>::is_signed;
  const SeriesLock hold = series.Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(series, request, record); rc != 0) return rc;
  const std::int32_t columns = record->columns;
  const std::int32_t rows = record->rows;
  const FrameDisplay& display = request->display;
  // Only sharpening changes the samples; without it the stored ones are read where they are.
  const std::uint8_t* frame =
      display.convolution == 0 ? StoredFrame(*record, columns, rows, 2) : nullptr;
  std::uint8_t* work = nullptr;
  if (frame == nullptr) {
    work = LoadWorkFrame(series, *record, columns, rows, 2);
    if (work == nullptr) return -1;
    frame = work;
  }
  const float slope = series.rescaleSlope;
  const float intercept = series.rescaleIntercept;
  const GreyMap grey = MakeGreyMap(*request, series);
  if (display.convolution != 0) Convolve<T>(series, work, columns, rows, display);
  const SourceMap map = MakeSourceMap(*request, columns, rows);

  const std::int32_t mode = display.interpolation;
  if (mode != kNearestSampling && mode != kBilinearSampling) return 0;
  const bool bilinear = mode == kBilinearSampling;
  const Samples<T> samples{frame, columns, rows};
  const GrowArray<ValueColour>* colours = bilinear ? nullptr : display.valueColours;

  const ByteBuffer* mask = request->markMask;
  if (!MarksRequested(*request)) {
    if (!OutputUsable(output)) return 0;
    if (map.rowwise && colours == nullptr) {
      DrawGreyRows(output->width, output->height, map, samples, bilinear, GreySink(*output, grey));
      return 0;
    }
    if (bilinear) {
      ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
        return GreyPixel(grey(samples.Bilinear(sx, sy)));
      });
    } else {
      ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
        const float v = samples.Nearest(sx, sy);
        if (colours != nullptr) {
          const std::uint32_t c = ColourOfValue(*colours, v * slope + intercept);
          if (c != kNoValueColour) return c;
        }
        return GreyPixel(grey(v));
      });
    }
    return 0;
  }

  // A mask that cannot cover the frame would be read past its end.
  if (mask->data == nullptr ||
      static_cast<std::int64_t>(mask->size) < static_cast<std::int64_t>(columns) * rows)
    return -1;
  if (!OutputUsable(output)) return 0;
  const std::uint8_t* cells = mask->data;
  const float lo = (display.thresholdLow - intercept) / slope;
  const float hi = (display.thresholdHigh - intercept) / slope;
  const bool threshold = display.showThreshold != 0;
  const std::uint32_t rangePixel = display.thresholdColour;
  const MarkPainter marks = MakeMarkPainter(display);
  ForEachDrawn(*output, map, [&](std::int32_t x, std::int32_t, float sx, float sy) {
    const float v = bilinear ? samples.Bilinear(sx, sy) : samples.Nearest(sx, sy);
    if (kSigned && threshold && lo <= v && v <= hi) return rangePixel;
    if (colours != nullptr) {
      const std::uint32_t c = ColourOfValue(*colours, v * slope + intercept);
      if (c != kNoValueColour) return c;
    }
    if (!kSigned && threshold && lo <= v && v <= hi) return rangePixel;
    return marks.Pixel(grey(v), cells[NearestCell(sx, sy, columns, rows)], x);
  });
  return 0;
}

// Outputs of at least this many pixels are mapped by more than one thread: below it starting
// a thread costs more than it saves.
constexpr std::int64_t kThreadedMapPixels = std::int64_t{1} << 20;

#if defined(VX_MAP_AVX2)
// The step MapRows takes eight values at a time, sixteen at a time where the processor has AVX2:
// the same single-precision operations, so the same pixels. The packs and unpacks work within
// each 128-bit half, which keeps the pixels in order (0 ... 7 in the low result, 8 ... 15 in
// the high one). The number of values mapped, a multiple of 16.
__attribute__((target("avx2"))) std::int32_t MapSixteens(const float* values, std::uint32_t* row,
                                                         std::int32_t width, float scale,
                                                         float offset) {
  const __m256 k = _mm256_set1_ps(scale);
  const __m256 o = _mm256_set1_ps(offset);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(255.0f);
  const __m256i spread = _mm256_set1_epi16(0x0101);
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256 low = _mm256_loadu_ps(values + x);
    const __m256 high = _mm256_loadu_ps(values + x + 8);
    const __m256i a = _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(low, k), o), zero), top));
    const __m256i b = _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(high, k), o), zero), top));
    const __m256i levels = _mm256_packs_epi32(a, b);
    const __m256i twice = _mm256_mullo_epi16(levels, spread);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_unpacklo_epi16(twice, levels));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 8),
                        _mm256_unpackhi_epi16(twice, levels));
  }
  return x;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

// Rows begin <= y < end of the cache's values as grey into the output.
void MapRows(const ResampledFrame& cache, DibBuffer& output, const GreyMap& grey,
             std::int32_t begin, std::int32_t end) {
  const GreySink sink(output, grey);
  const std::int32_t width = cache.width;
  for (std::int32_t y = begin; y < end; ++y) {
    const float* values = cache.values.data() + static_cast<std::size_t>(y) * width;
    std::uint32_t* row = sink.Row(y);
    std::int32_t x = 0;
#if defined(VX_MAP_AVX2)
    if (HasAvx2()) x = MapSixteens(values, row, width, grey.scale, grey.offset);
#endif
#if defined(__SSE2__)
    // Eight at a time: GreyPixels' levels, packed to 16 bits (they are 0 ... 255), spread to the
    // three channels as g * 0x0101 in the low half and g in the high half of each pixel.
    for (; x + 8 <= width; x += 8) {
      const __m128 low = _mm_loadu_ps(values + x);
      const __m128 high = _mm_loadu_ps(values + x + 4);
      const __m128 zero = _mm_setzero_ps();
      const __m128 top = _mm_set1_ps(255.0f);
      const __m128i a = _mm_cvttps_epi32(
          _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(low, sink.scale), sink.offset), zero), top));
      const __m128i b = _mm_cvttps_epi32(
          _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(high, sink.scale), sink.offset), zero), top));
      const __m128i levels = _mm_packs_epi32(a, b);
      const __m128i twice = _mm_mullo_epi16(levels, _mm_set1_epi16(0x0101));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_unpacklo_epi16(twice, levels));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), _mm_unpackhi_epi16(twice, levels));
    }
    for (; x + 4 <= width; x += 4) sink.Put4(row + x, _mm_loadu_ps(values + x));
#endif
    for (; x < width; ++x) sink.Put(row + x, values[x]);
  }
}

void MapToGrey(const ResampledFrame& cache, DibBuffer& output, const GreyMap& grey, int threads) {
  const std::int64_t pixels = std::int64_t{cache.width} * cache.height;
  const int parts = pixels >= kThreadedMapPixels ? std::clamp(threads, 1, 16) : 1;
  if (parts == 1) {
    MapRows(cache, output, grey, 0, cache.height);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(parts - 1));
  auto rowAt = [&](int part) {
    return static_cast<std::int32_t>(std::int64_t{cache.height} * part / parts);
  };
  for (int part = 1; part < parts; ++part)
    helpers.emplace_back([&, part] { MapRows(cache, output, grey, rowAt(part), rowAt(part + 1)); });
  MapRows(cache, output, grey, 0, rowAt(1));
  for (std::thread& t : helpers) t.join();
}

bool CacheHolds(const ResampledFrame& cache, const FileEntity& series,
                const SeriesImageRecord& record, const FrameRenderRequest& request,
                const DibBuffer& output) {
  const FrameDisplay& d = request.display;
  return cache.valid && cache.series == &series && cache.seriesId == series.id &&
         cache.record == &record && cache.pixelData == record.pixels.data &&
         cache.pixelSize == record.pixels.size && cache.frameIndex == request.frameIndex &&
         cache.width == output.width && cache.height == output.height &&
         std::memcmp(cache.viewMatrix, request.viewMatrix, sizeof cache.viewMatrix) == 0 &&
         cache.interpolation == d.interpolation && cache.convolution == d.convolution &&
         (d.convolution == 0 ||
          std::memcmp(cache.convolutionRate, d.convolutionRate, sizeof cache.convolutionRate) == 0);
}

// RenderFrame into an output cleared first, so that every pixel is written as with the cache.
std::int32_t ClearedRender(FileEntity& series, DibBuffer* output, FrameRenderRequest* request) {
  if (output != nullptr && output->pixels != nullptr && output->size > 0)
    std::memset(output->pixels, 0, static_cast<std::size_t>(output->size));
  return series.RenderFrame(output, request);
}

// The cache filled with the request's frame as Render16 samples it for a plain grey picture.
template <class T>
bool Resample(FileEntity& series, const SeriesImageRecord& record,
              const FrameRenderRequest& request, const DibBuffer& output, ResampledFrame& cache) {
  const std::int32_t columns = record.columns;
  const std::int32_t rows = record.rows;
  const FrameDisplay& display = request.display;
  const std::uint8_t* frame =
      display.convolution == 0 ? StoredFrame(record, columns, rows, 2) : nullptr;
  if (frame == nullptr) {
    std::uint8_t* work = LoadWorkFrame(series, record, columns, rows, 2);
    if (work == nullptr) return false;
    if (display.convolution != 0) Convolve<T>(series, work, columns, rows, display);
    frame = work;
  }
  const std::int32_t width = output.width, height = output.height;
  cache.values.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                      std::numeric_limits<float>::quiet_NaN());
  const SourceMap map = MakeSourceMap(request, columns, rows);
  const Samples<T> samples{frame, columns, rows};
  const bool bilinear = display.interpolation == kBilinearSampling;
  const ValueSink sink{cache.values.data(), width};
  if (map.rowwise) {
    DrawGreyRows(width, height, map, samples, bilinear, sink);
  } else {
    for (std::int32_t y = 0; y < height; ++y) {
      float* row = sink.Row(y);
      for (std::int32_t x = 0; x < width; ++x) {
        float sx, sy;
        if (map.AtPoint(static_cast<float>(x), static_cast<float>(y), sx, sy))
          row[x] = bilinear ? samples.Bilinear(sx, sy) : samples.Nearest(sx, sy);
      }
    }
  }
  cache.valid = true;
  cache.series = &series;
  cache.seriesId = series.id;
  cache.record = &record;
  cache.pixelData = record.pixels.data;
  cache.pixelSize = record.pixels.size;
  cache.frameIndex = request.frameIndex;
  cache.width = width;
  cache.height = height;
  std::memcpy(cache.viewMatrix, request.viewMatrix, sizeof cache.viewMatrix);
  cache.interpolation = display.interpolation;
  cache.convolution = display.convolution;
  std::copy(std::begin(display.convolutionRate), std::end(display.convolutionRate),
            cache.convolutionRate);
  return true;
}

}  // namespace

std::int32_t FileEntity::RenderSigned16(DibBuffer* output, FrameRenderRequest* request) {
  return Render16<std::int16_t>(*this, output, request);
}

std::int32_t FileEntity::RenderUnsigned16(DibBuffer* output, FrameRenderRequest* request) {
  return Render16<std::uint16_t>(*this, output, request);
}

std::int32_t FileEntity::RenderGray8(DibBuffer* output, FrameRenderRequest* request) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(*this, request, record); rc != 0) return rc;
  if (!OpenTempVolume(*this)) return -4;
  const std::int32_t columns = record->columns;
  const std::int32_t rows = record->rows;
  const std::uint8_t* frame = LoadWorkFrame(*this, *record, columns, rows, 1);
  if (frame == nullptr) return -1;
  const GreyMap grey = MakeGreyMap(*request, *this);
  const SourceMap map = MakeSourceMap(*request, columns, rows);
  const Samples<std::uint8_t> samples{frame, columns, rows};
  const FrameDisplay& display = request->display;
  const std::int32_t mode = display.interpolation;

  const ByteBuffer* mask = request->markMask;
  bool overlay = MarksRequested(*request);
  // Without storage covering the frame there are no marks to draw.
  if (overlay && (mask->data == nullptr || static_cast<std::int64_t>(mask->size) <
                                               static_cast<std::int64_t>(columns) * rows))
    overlay = false;
  if (!OutputUsable(output)) return 0;

  if (!overlay) {
    if (mode == kBilinearSampling) {
      ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
        return GreyPixel(grey(samples.Bilinear(sx, sy)));
      });
    } else {
      const std::uint8_t flip = minimumWhite ? 0xFF : 0x00;
      ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
        return static_cast<std::uint8_t>(frame[CellAt(sx, sy, columns)] ^ flip) * 0x010101u;
      });
    }
    return 0;
  }

  const std::uint8_t* cells = mask->data;
  const SignColorTable& table = *display.markColours;
  if (mode == kBilinearSampling) {
    const MarkPainter marks = MakeMarkPainter(display);
    ForEachDrawn(*output, map, [&](std::int32_t x, std::int32_t, float sx, float sy) {
      const std::uint8_t under = cells[CellAt(sx, sy, columns)];
      if (under != 0) return table.entries[under].color;
      return marks.Pixel(grey(samples.Bilinear(sx, sy)), cells[NearestCell(sx, sy, columns, rows)],
                         x);
    });
  } else if (mode == kNearestSampling) {
    ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
      const std::size_t i = CellAt(sx, sy, columns);
      if (cells[i] != 0) return table.entries[cells[i]].color;
      return static_cast<std::uint8_t>(frame[i] ^ (minimumWhite ? 0xFF : 0x00)) * 0x010101u;
    });
  }
  return 0;
}

namespace {

// Colour frames: nearest sampling, no window, marks or value colours.
template <std::int32_t kSamples>
std::int32_t RenderColour(FileEntity& series, DibBuffer* output, FrameRenderRequest* request) {
  const SeriesLock hold = series.Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(series, request, record); rc != 0) return rc;
  if (record->pixels.size <= 0) return -6;
  const std::int32_t columns = record->columns;
  const std::int32_t rows = record->rows;
  const std::uint8_t* frame = LoadWorkFrame(series, *record, columns, rows, kSamples);
  if (frame == nullptr) return -1;
  SanitizeWindow(request->windowWidth, request->windowLevel);
  const SourceMap map = MakeSourceMap(*request, columns, rows);
  if (!OutputUsable(output)) return 0;
  ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
    const std::uint8_t* p = frame + CellAt(sx, sy, columns) * kSamples;
    if constexpr (kSamples == 3) {
      return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    } else {
      return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
             static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
  });
  return 0;
}

}  // namespace

std::int32_t FileEntity::RenderRgb(DibBuffer* output, FrameRenderRequest* request) {
  return RenderColour<3>(*this, output, request);
}

std::int32_t FileEntity::RenderRgba(DibBuffer* output, FrameRenderRequest* request) {
  return RenderColour<4>(*this, output, request);
}

std::int32_t FileEntity::RenderThumbnail(DibBuffer* output, std::int32_t side,
                                         FrameRenderRequest* request) {
  // The window, frame, sampling and sharpening come from the request; everything else stays at
  // its default: no marks, threshold or value colours, no growing.
  FrameRenderRequest thumb;
  {
    const SeriesLock hold = Lock();
    if (request != nullptr) {
      thumb.windowWidth = request->windowWidth;
      thumb.windowLevel = request->windowLevel;
      thumb.frameIndex = request->frameIndex;
      const FrameDisplay& look = request->display;
      thumb.display.interpolation = look.interpolation;
      thumb.display.convolution = look.convolution;
      std::copy(std::begin(look.convolutionRate), std::end(look.convolutionRate),
                thumb.display.convolutionRate);
    } else {
      thumb.windowWidth = windowWidth;
      thumb.windowLevel = windowLevel;
    }
    MakeFitMatrix(thumb.viewMatrix, size[0], size[1], side, side, 1.0f);
  }
  return RenderFrame(output, &thumb);
}

std::int32_t FileEntity::RenderMirrored(DibBuffer* output, FrameRenderRequest* request,
                                        const std::int32_t* line) {
  const SeriesLock hold = Lock();
  if (samplesPerPixel != 1 || bitsAllocated != 16) return -1;
  return RenderMirrored16(output, request, line);
}

std::int32_t FileEntity::RenderMirrored16(DibBuffer* output, FrameRenderRequest* request,
                                          const std::int32_t* line) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(*this, request, record); rc != 0) return rc;
  if (line == nullptr) return -1;
  const std::int32_t columns = size[0];
  const std::int32_t rows = size[1];
  const std::uint8_t* frame = LoadWorkFrame(*this, *record, columns, rows, 2);
  if (frame == nullptr) return -1;
  const GreyMap grey = MakeGreyMap(*request, *this);
  const SourceMap map = MakeSourceMap(*request, columns, rows);
  if (!OutputUsable(output)) return 0;
  const Samples<std::int16_t> samples{frame, columns, rows};
  const std::int64_t x0 = line[0], y0 = line[1];
  const std::int64_t dx = static_cast<std::int64_t>(line[2]) - x0;
  const std::int64_t dy = static_cast<std::int64_t>(line[3]) - y0;
  const float length2 = static_cast<float>(dx * dx + dy * dy);
  ForEachDrawn(*output, map, [&](std::int32_t x, std::int32_t y, float sx, float sy) {
    float g = grey(samples.Bilinear(sx, sy));
    if (dx * (y - y0) - dy * (x - x0) < 0) {
      const float t = static_cast<float>((y - y0) * dy + (x - x0) * dx) / length2;
      const float mx =
          2.0f * (static_cast<float>(x0) + t * static_cast<float>(dx)) - static_cast<float>(x);
      const float my =
          2.0f * (static_cast<float>(y0) + t * static_cast<float>(dy)) - static_cast<float>(y);
      float msx, msy;
      if (map.AtPoint(mx, my, msx, msy)) g = 0.5f * g + 0.5f * grey(samples.Bilinear(msx, msy));
    }
    return GreyPixel(g);
  });
  return 0;
}

std::int32_t FileEntity::RenderHighPrecision(DibBuffer* output, FrameRenderRequest* request) {
  const SeriesLock hold = Lock();
  if (samplesPerPixel != 1 || bitsAllocated != 16) return -1;
  return RenderHighPrecision16(output, request);
}

std::int32_t FileEntity::RenderHighPrecision16(DibBuffer* output, FrameRenderRequest* request) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(*this, request, record); rc != 0) return rc;
  if (!OpenTempVolume(*this)) return -4;
  const std::int32_t columns = size[0];
  const std::int32_t rows = size[1];
  const std::uint8_t* frame = LoadWorkFrame(*this, *record, columns, rows, 2);
  if (frame == nullptr) return -1;
  SanitizeWindow(request->windowWidth, request->windowLevel);
  const float w = request->windowWidth;
  const float k = 16777216.0f / w;
  const float scale = k * rescaleSlope;
  const float offset = k * rescaleIntercept + (8388608.0f - request->windowLevel * 16777216.0f / w);
  const SourceMap map = MakeSourceMap(*request, columns, rows);
  if (!OutputUsable(output)) return 0;
  const Samples<std::int16_t> samples{frame, columns, rows};
  ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
    const float v = samples.Bilinear(sx, sy) * scale + offset;
    const std::uint32_t level =
        v > 0.0f ? static_cast<std::uint32_t>(std::min(v, 16777215.0f)) : 0u;
    return minimumWhite ? 16777215u - level : level;
  });
  return 0;
}

std::int32_t RenderFrameResampled(FileEntity& series, DibBuffer* output,
                                  FrameRenderRequest* request, ResampledFrame& cache, int threads) {
  if (request == nullptr) return -2;
  const SeriesLock hold = series.Lock();
  if (request->frameIndex < 0 || request->frameIndex >= series.images.count) {
    cache.Clear();
    return ClearedRender(series, output, request);
  }
  const SeriesImageRecord* record = series.images[request->frameIndex];
  const FrameDisplay& display = request->display;
  const bool plainGrey =
      record != nullptr && series.PixelsUsable() && record->samplesPerPixel == 1 &&
      record->bitsAllocated == 16 && !MarksRequested(*request) && OutputUsable(output) &&
      (display.interpolation == kBilinearSampling ||
       (display.interpolation == kNearestSampling && display.valueColours == nullptr));
  if (!plainGrey) {
    cache.Clear();
    return ClearedRender(series, output, request);
  }
  if (!CacheHolds(cache, series, *record, *request, *output)) {
    cache.Clear();
    const bool filled = record->pixelRepresentation != 0
                            ? Resample<std::int16_t>(series, *record, *request, *output, cache)
                            : Resample<std::uint16_t>(series, *record, *request, *output, cache);
    if (!filled) return ClearedRender(series, output, request);
  }
  const GreyMap grey = MakeGreyMap(*request, series);
  MapToGrey(cache, *output, grey, threads);
  return 0;
}

}  // namespace vx
