#include "workbench/series/frame_render.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>

#include "platform/files.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workbench/series/marks.h"
#include "workbench/series/settings.h"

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

// Index of the cell under a source point (truncated) and of the nearest cell (rounded);
// only for drawable points, which are positive.
inline std::size_t CellAt(float sx, float sy, std::int32_t columns) {
  return static_cast<std::size_t>(static_cast<std::int32_t>(sy)) * columns +
         static_cast<std::int32_t>(sx);
}
inline std::size_t NearestCell(float sx, float sy, std::int32_t columns) {
  return CellAt(sx + 0.5f, sy + 0.5f, columns);
}

// Stored samples of one frame, row-major.
template <class T>
struct Samples {
  const std::uint8_t* frame;
  std::int32_t columns;

  T At(std::int32_t c, std::int32_t r) const {
    return ReadSample<T>(frame, static_cast<std::size_t>(r) * columns + c);
  }
  float Nearest(float sx, float sy) const {
    return static_cast<float>(ReadSample<T>(frame, CellAt(sx, sy, columns)));
  }
  // Only for 0 <= sx < columns - 1, 0 <= sy < rows - 1.
  float Bilinear(float sx, float sy) const {
    const std::int32_t i = static_cast<std::int32_t>(sx);
    const std::int32_t j = static_cast<std::int32_t>(sy);
    const float fx = sx - static_cast<float>(i);
    const float fy = sy - static_cast<float>(j);
    const float top =
        static_cast<float>(At(i, j)) * (1.0f - fx) + static_cast<float>(At(i + 1, j)) * fx;
    const float bottom =
        static_cast<float>(At(i, j + 1)) * (1.0f - fx) + static_cast<float>(At(i + 1, j + 1)) * fx;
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

// Output pixel to frame position through the inverse view matrix.
struct SourceMap {
  float m[16];
  float right;   // columns - 1
  float bottom;  // rows - 1

  // True when the source lies where every neighbour read stays inside the frame.
  bool AtPoint(float x, float y, float& sx, float& sy) const {
    sx = m[0] * x + m[4] * y + m[12];
    sy = m[1] * x + m[5] * y + m[13];
    return sx >= 1.0f && sx < right && sy >= 1.0f && sy < bottom;
  }
};

// Calls draw(x, y, sx, sy) for every output pixel with a drawable source and stores its result.
template <class Draw>
void ForEachDrawn(DibBuffer& output, const SourceMap& map, Draw&& draw) {
  for (std::int32_t y = 0; y < output.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(output.pixels +
                                                 static_cast<std::size_t>(y) * output.stride);
    const float fy = static_cast<float>(y);
    for (std::int32_t x = 0; x < output.width; ++x) {
      float sx, sy;
      if (map.AtPoint(static_cast<float>(x), fy, sx, sy)) row[x] = draw(x, y, sx, sy);
    }
  }
}

GreyMap MakeGreyMap(FrameRenderRequest& request, float slope, float intercept) {
  SanitizeWindow(request.windowWidth, request.windowLevel);
  const float w = request.windowWidth;
  const float k = 256.0f / w;
  return GreyMap{k * slope, 128.0f - request.windowLevel * 256.0f / w + k * intercept};
}

SourceMap MakeSourceMap(const FrameRenderRequest& request, std::int32_t columns,
                        std::int32_t rows) {
  SourceMap map;
  InvertMatrix4x4(map.m, request.viewMatrix);
  map.right = static_cast<float>(columns - 1);
  map.bottom = static_cast<float>(rows - 1);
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
  constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
  constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
  for (std::int32_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(ReadSample<T>(frame, i));
    float result = mode == 2 ? v + (v - centre[i]) : centre[i];
    result = std::clamp(result, lo, hi);
    WriteSample<T>(frame, i, static_cast<T>(result));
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
  std::uint8_t* frame = LoadWorkFrame(series, *record, columns, rows, 2);
  if (frame == nullptr) return -1;
  const float slope = series.rescaleSlope;
  const float intercept = series.rescaleIntercept;
  const GreyMap grey = MakeGreyMap(*request, slope, intercept);
  const FrameDisplay& display = request->display;
  if (display.convolution != 0) Convolve<T>(series, frame, columns, rows, display);
  const SourceMap map = MakeSourceMap(*request, columns, rows);

  const std::int32_t mode = display.interpolation;
  if (mode != kNearestSampling && mode != kBilinearSampling) return 0;
  const bool bilinear = mode == kBilinearSampling;
  const Samples<T> samples{frame, columns};
  const GrowArray<ValueColour>* colours = bilinear ? nullptr : display.valueColours;

  const ByteBuffer* mask = request->markMask;
  if (!MarksRequested(*request)) {
    if (!OutputUsable(output)) return 0;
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
    return marks.Pixel(grey(v), cells[NearestCell(sx, sy, columns)], x);
  });
  return 0;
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
  const GreyMap grey = MakeGreyMap(*request, rescaleSlope, rescaleIntercept);
  const SourceMap map = MakeSourceMap(*request, columns, rows);
  const Samples<std::uint8_t> samples{frame, columns};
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
      ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
        return frame[CellAt(sx, sy, columns)] * 0x010101u;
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
      return marks.Pixel(grey(samples.Bilinear(sx, sy)), cells[NearestCell(sx, sy, columns)], x);
    });
  } else if (mode == kNearestSampling) {
    ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
      const std::size_t i = CellAt(sx, sy, columns);
      if (cells[i] != 0) return table.entries[cells[i]].color;
      return frame[i] * 0x010101u;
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
  const GreyMap grey = MakeGreyMap(*request, rescaleSlope, rescaleIntercept);
  const SourceMap map = MakeSourceMap(*request, columns, rows);
  if (!OutputUsable(output)) return 0;
  const Samples<std::int16_t> samples{frame, columns};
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
  const Samples<std::int16_t> samples{frame, columns};
  ForEachDrawn(*output, map, [&](std::int32_t, std::int32_t, float sx, float sy) {
    const float v = samples.Bilinear(sx, sy) * scale + offset;
    return v > 0.0f ? static_cast<std::uint32_t>(std::min(v, 16777215.0f)) : 0u;
  });
  return 0;
}

}  // namespace vx
