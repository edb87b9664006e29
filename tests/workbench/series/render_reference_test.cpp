// The 16-bit renderers against the plain per-pixel renderer they must keep matching: every
// output pixel mapped through the inverse view matrix, tested against the drawable area and
// sampled in float. The row-wise drawing may change how the work is organised, never a pixel,
// so the comparison is exact over views (zoom, pan, quarter and eighth turns, flips, frames half
// off the output), windows (down to a width of 1), rescales (negative slopes included), stored
// extremes and the display modes (nearest, bilinear, value colours, marks, thresholds,
// sharpening).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

// ---- The reference: the per-pixel renderer, written out plainly.

template <class T>
struct RefFrame {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<T> samples;  // padded with zeros to columns x rows

  float At(std::int32_t c, std::int32_t r) const {
    return static_cast<float>(samples[static_cast<std::size_t>(r) * columns + c]);
  }
  // The cell under the point (the marks are looked up at the rounded point instead).
  float Nearest(float sx, float sy) const {
    return At(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy));
  }
  // Past the last sample of an axis the blend is held at it: the next-to-last with weight 1.
  float Bilinear(float sx, float sy) const {
    const std::int32_t i = std::min(static_cast<std::int32_t>(sx), std::max(columns - 2, 0));
    const std::int32_t j = std::min(static_cast<std::int32_t>(sy), std::max(rows - 2, 0));
    const std::int32_t i1 = std::min(i + 1, columns - 1);
    const std::int32_t j1 = std::min(j + 1, rows - 1);
    const float fx = std::min(sx - static_cast<float>(i), 1.0f);
    const float fy = std::min(sy - static_cast<float>(j), 1.0f);
    const float top = At(i, j) * (1.0f - fx) + At(i1, j) * fx;
    const float bottom = At(i, j1) * (1.0f - fx) + At(i1, j1) * fx;
    return bottom * fy + top * (1.0f - fy);
  }
};

// The 3x3 sharpening of the working frame, limited to the sample range.
template <class T>
void RefConvolve(RefFrame<T>& f, const FrameDisplay& d) {
  const std::int32_t n = f.columns * f.rows;
  const float* w = d.convolutionRate;
  std::vector<float> centre(n), edge(n), corner(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(f.samples[i]);
    centre[i] = v * w[0];
    edge[i] = v * w[1];
    corner[i] = v * w[2];
  }
  // Every pixel takes its eight neighbours; outside the frame they repeat the nearest sample.
  auto at = [&](const std::vector<float>& plane, std::int32_t r, std::int32_t c) {
    return plane[std::clamp(r, 0, f.rows - 1) * f.columns + std::clamp(c, 0, f.columns - 1)];
  };
  std::vector<float> sum(n);
  for (std::int32_t r = 0; r < f.rows; ++r)
    for (std::int32_t c = 0; c < f.columns; ++c)
      sum[r * f.columns + c] =
          centre[r * f.columns + c] +
          (at(edge, r, c - 1) + at(edge, r, c + 1) + at(edge, r - 1, c) + at(edge, r + 1, c) +
           at(corner, r - 1, c - 1) + at(corner, r - 1, c + 1) + at(corner, r + 1, c - 1) +
           at(corner, r + 1, c + 1));
  centre = sum;
  constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
  constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
  for (std::int32_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(f.samples[i]);
    const float result = d.convolution == 2 ? v + (v - centre[i]) : centre[i];
    f.samples[i] = static_cast<T>(std::clamp(result, lo, hi));
  }
}

template <class T>
void RefRender(RefFrame<T> f, float slope, float intercept, FrameRenderRequest req,
               DibBuffer& out) {
  constexpr bool kSigned = std::is_signed_v<T>;
  SanitizeWindow(req.windowWidth, req.windowLevel);
  const float k = 256.0f / req.windowWidth;
  const float scale = k * slope;
  const float offset = 128.0f - req.windowLevel * 256.0f / req.windowWidth + k * intercept;
  auto grey = [&](float v) {
    const float g = v * scale + offset;
    return g > 0.0f ? std::min(g, 255.0f) : 0.0f;
  };
  const FrameDisplay& d = req.display;
  if (d.convolution != 0) RefConvolve(f, d);
  float m[16];
  InvertMatrix4x4(m, req.viewMatrix);
  const float right = static_cast<float>(f.columns);
  const float bottom = static_cast<float>(f.rows);
  const bool bilinear = d.interpolation == kBilinearSampling;
  const GrowArray<ValueColour>* colours = bilinear ? nullptr : d.valueColours;
  const bool marks = req.markMask != nullptr && req.showMarks != 0 && d.markColours != nullptr;
  const float lo = (d.thresholdLow - intercept) / slope;
  const float hi = (d.thresholdHigh - intercept) / slope;
  const bool threshold = d.showThreshold != 0;
  const float keep = static_cast<float>(100 - d.transparency) * 0.01f;
  for (std::int32_t y = 0; y < out.height; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(out.pixels + static_cast<std::size_t>(y) * out.stride);
    for (std::int32_t x = 0; x < out.width; ++x) {
      const float fx = static_cast<float>(x);
      const float fy = static_cast<float>(y);
      const float sx = m[0] * fx + m[4] * fy + m[12];
      const float sy = m[1] * fx + m[5] * fy + m[13];
      if (!(sx >= 0.0f && sx < right && sy >= 0.0f && sy < bottom)) continue;
      const float v = bilinear ? f.Bilinear(sx, sy) : f.Nearest(sx, sy);
      std::uint32_t pixel;
      const std::uint32_t c =
          colours != nullptr ? ColourOfValue(*colours, v * slope + intercept) : kNoValueColour;
      const bool inRange = marks && threshold && lo <= v && v <= hi;
      if (kSigned && inRange) {
        pixel = d.thresholdColour;
      } else if (c != kNoValueColour) {
        pixel = c;
      } else if (inRange) {
        pixel = d.thresholdColour;
      } else {
        const float g = grey(v);
        pixel = static_cast<std::uint32_t>(g) * 0x010101u;
        if (marks) {
          const std::int32_t cell =
              std::min(static_cast<std::int32_t>(sy + 0.5f), f.rows - 1) * f.columns +
              std::min(static_cast<std::int32_t>(sx + 0.5f), f.columns - 1);
          const std::uint8_t mark = req.markMask->data[cell];
          const SignColorEntry& e = d.markColours->entries[mark];
          if (mark != 0 && e.enabled != 0) {
            if (d.solidMarks != 0 || (e.locked != 0 && (x & 8) == 0)) {
              pixel = e.color;
            } else {
              const auto share = static_cast<std::uint32_t>(g * keep);
              pixel = std::min<std::uint32_t>(255, d.markColours->red[mark] + share) << 16 |
                      std::min<std::uint32_t>(255, d.markColours->green[mark] + share) << 8 |
                      std::min<std::uint32_t>(255, d.markColours->blue[mark] + share);
            }
          }
        }
      }
      row[x] = pixel;
    }
  }
}

// ---- The cases.

// A frame of a smooth ramp with scattered extremes and noise, so bilinear sampling meets large
// differences between neighbours and both ends of the sample range; or (narrow) one of values
// 1000 ... 1003 only, which the narrow windows below spread over all greys, so a blend rounded
// differently shows as a different grey.
template <class T>
RefFrame<T> MakeFrame(std::int32_t columns, std::int32_t rows, std::uint32_t seed,
                      bool narrow = false) {
  RefFrame<T> f;
  f.columns = columns;
  f.rows = rows;
  f.samples.resize(static_cast<std::size_t>(columns) * rows);
  std::uint32_t state = seed;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c) {
      state = state * 1664525u + 1013904223u;
      const std::uint32_t pick = state >> 24;
      double v;
      if (narrow)
        v = 1000 + (state >> 16 & 3);
      else if (pick < 12)
        v = std::numeric_limits<T>::min();
      else if (pick < 24)
        v = std::numeric_limits<T>::max();
      else if (pick < 96)
        v = static_cast<double>(std::numeric_limits<T>::min()) + (state >> 8 & 0xFFFF);
      else
        v = (std::is_signed_v<T> ? -400.0 : 600.0) + 37.0 * c - 23.0 * r + (state >> 12 & 31);
      f.samples[static_cast<std::size_t>(r) * columns + c] =
          static_cast<T>(std::clamp(v, static_cast<double>(std::numeric_limits<T>::min()),
                                    static_cast<double>(std::numeric_limits<T>::max())));
    }
  return f;
}

struct View {
  const char* name;
  float scale, degrees;
  bool flipX, flipY;
  float panX, panY;      // where the frame's centre lands, relative to the output's centre
  float shearX, shearY;  // output x (y) moves by shearX x source y (shearY x source x)
};

// image -> output: about the frame's centre, flip, turn, shear and scale, then to the output's
// centre plus the pan.
void MakeView(float* m, const View& v, std::int32_t columns, std::int32_t rows, std::int32_t outW,
              std::int32_t outH) {
  const double a = v.degrees * 3.14159265358979323846 / 180.0;
  const double fx = v.flipX ? -1.0 : 1.0;
  const double fy = v.flipY ? -1.0 : 1.0;
  double c = std::cos(a), s = std::sin(a);
  if (std::abs(c) < 1e-12) c = 0.0;
  if (std::abs(s) < 1e-12) s = 0.0;
  const double m00 = v.scale * c * fx, m01 = -v.scale * s * fy + v.scale * v.shearX;
  const double m10 = v.scale * s * fx + v.scale * v.shearY, m11 = v.scale * c * fy;
  const double cx = columns / 2.0, cy = rows / 2.0;
  const double tx = outW / 2.0 + v.panX - (m00 * cx + m01 * cy);
  const double ty = outH / 2.0 + v.panY - (m10 * cx + m11 * cy);
  for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
  m[0] = static_cast<float>(m00);
  m[1] = static_cast<float>(m10);
  m[4] = static_cast<float>(m01);
  m[5] = static_cast<float>(m11);
  m[12] = static_cast<float>(tx);
  m[13] = static_cast<float>(ty);
}

const View kViews[] = {
    {"identity", 1.0f, 0, false, false, 0, 0, 0, 0},
    {"zoom 0.95", 0.95f, 0, false, false, 0, 0, 0, 0},
    {"zoom 2 exact", 2.0f, 0, false, false, 0, 0, 0, 0},
    {"zoom 3.7 pan", 3.7f, 0, false, false, -20.3f, 7.9f, 0, 0},
    {"zoom 0.5 pan", 0.5f, 0, false, false, 5.0f, 3.0f, 0, 0},
    {"half off top left", 1.3f, 0, false, false, -37.5f, -31.25f, 0, 0},
    {"half off bottom right", 1.1f, 0, false, false, 41.0f, 33.5f, 0, 0},
    {"turned 90", 1.0f, 90, false, false, 0, 0, 0, 0},
    {"turned 270 zoomed", 1.6f, 270, false, false, 3.5f, -2.0f, 0, 0},
    {"turned 45", 1.2f, 45, false, false, 0, 0, 0, 0},
    {"turned -30 flipped", 0.9f, -30, true, false, 2.0f, 1.0f, 0, 0},
    {"flipped across", 1.0f, 0, true, false, 0, 0, 0, 0},
    {"flipped down", 1.4f, 0, false, true, -3.0f, 0, 0, 0},
    {"turned 180", 1.0f, 180, false, false, 0, 0, 0, 0},
    {"both flips 0.8", 0.8f, 0, true, true, 0, 0, 0, 0},
    {"sheared across", 1.1f, 0, false, false, 1.0f, 0, 0.35f, 0},
    {"sheared down", 0.9f, 0, false, true, 0, 2.0f, 0, -0.4f},
};

struct Tone {
  float width, level, slope, intercept;
};

// Windows from wide to a width of one, at ordinary, negative (inverting), steep and tiny
// slopes; one window is not a window at all and is put right by the renderer.
const Tone kTones[] = {
    {400, 40, 1, 0},         {1, 0, 1, 0},         {1, 100.5f, 1, -1024},  {80, 40, 0.5f, -1024},
    {65536, 0, 1, 0},        {4096, -1000, -1, 0}, {300, 2000, 2.5f, 100}, {-5, 10, 1, 0},
    {2.0f, -3.0f, 1e-3f, 0}, {1000, 0, 1, 32768},  {4, 1001.5f, 1, 0},     {2, 1000.75f, 0.5f, 500},
};

enum class Mode {
  kBilinear,
  kNearest,
  kValueColours,
  kSolidMarks,  // with value colours
  kBlendedMarks,
  kBilinearMarks,
  kSharpened,
  kUnsharp
};

const Mode kModes[] = {Mode::kBilinear,   Mode::kNearest,      Mode::kValueColours,
                       Mode::kSolidMarks, Mode::kBlendedMarks, Mode::kBilinearMarks,
                       Mode::kSharpened,  Mode::kUnsharp};

class RenderReferenceTest : public ::testing::Test {
 protected:
  RenderReferenceTest() {
    colours_.Append({-500.0f, 0x102030});
    colours_.Append({200.0f, 0xF0E0D0});
    colours_.Append({900.0f, 0x00FF00});
    for (int n = 1; n < 8; ++n) {
      table_.red[n] = static_cast<std::uint8_t>(30 * n);
      table_.green[n] = static_cast<std::uint8_t>(200 - 20 * n);
      table_.blue[n] = static_cast<std::uint8_t>(17 * n);
    }
    table_.entries[3].enabled = 0;
    table_.entries[2].locked = 1;
  }

  // Stores the frame as a one-frame series whose record holds `keep` of its samples (all of
  // them when negative; the renderer pads the rest with zeros).
  template <class T>
  std::unique_ptr<FileEntity> Series(const RefFrame<T>& f, const Tone& t, std::int32_t keep = -1) {
    auto s = std::make_unique<FileEntity>(0);
    s->rescaleSlope = t.slope;
    s->rescaleIntercept = t.intercept;
    s->size[0] = f.columns;
    s->size[1] = f.rows;
    s->size[2] = 1;
    s->bitsAllocated = 16;
    s->samplesPerPixel = 1;
    auto* rec = new SeriesImageRecord;
    rec->columns = f.columns;
    rec->rows = f.rows;
    rec->bitsAllocated = 16;
    rec->samplesPerPixel = 1;
    rec->pixelRepresentation = std::is_signed_v<T> ? 1 : 0;
    const std::int32_t count = keep < 0 ? static_cast<std::int32_t>(f.samples.size())
                                        : std::min<std::int32_t>(keep, f.samples.size());
    rec->pixels.Resize(count * 2);
    if (count > 0)
      std::memcpy(rec->pixels.data, f.samples.data(), static_cast<std::size_t>(count) * 2);
    s->images.Append(rec);
    return s;
  }

  FrameRenderRequest Request(Mode mode, const Tone& t, std::int32_t cells) {
    FrameRenderRequest req;
    req.windowWidth = t.width;
    req.windowLevel = t.level;
    FrameDisplay& d = req.display;
    const bool nearest = mode == Mode::kNearest || mode == Mode::kValueColours ||
                         mode == Mode::kSolidMarks || mode == Mode::kBlendedMarks;
    d.interpolation = nearest ? kNearestSampling : kBilinearSampling;
    if (mode == Mode::kValueColours || mode == Mode::kSolidMarks) d.valueColours = &colours_;
    if (mode == Mode::kSharpened) d.convolution = 1;
    if (mode == Mode::kUnsharp) d.convolution = 2;
    if (mode == Mode::kSolidMarks || mode == Mode::kBlendedMarks || mode == Mode::kBilinearMarks) {
      mask_.Resize(cells);
      for (std::int32_t i = 0; i < cells; ++i)
        mask_.data[i] = static_cast<std::uint8_t>((i / 7) % 5 == 0 ? i % 8 : 0);
      req.markMask = &mask_;
      req.showMarks = 1;
      d.markColours = &table_;
      d.solidMarks = mode == Mode::kSolidMarks ? 1 : 0;
      d.transparency = 35;
      d.showThreshold = 1;
      d.thresholdLow = 150.0f;
      d.thresholdHigh = 700.0f;
      d.thresholdColour = 0x00ABCDEF;
    }
    return req;
  }

  // Renders the frame both ways for every view, tone and mode; returns the number of drawn
  // pixels compared, so a case that draws nothing is noticed.
  template <class T>
  std::int64_t Compare(const RefFrame<T>& f, std::int32_t outW, std::int32_t outH,
                       std::int32_t keep = -1) {
    std::int64_t drawn = 0;
    RefFrame<T> padded = f;
    if (keep >= 0)
      std::fill(padded.samples.begin() + std::min<std::size_t>(keep, f.samples.size()),
                padded.samples.end(), T{0});
    for (const View& v : kViews)
      for (const Tone& t : kTones)
        for (Mode mode : kModes) {
          auto series = Series(f, t, keep);
          FrameRenderRequest req = Request(mode, t, f.columns * f.rows);
          MakeView(req.viewMatrix, v, f.columns, f.rows, outW, outH);
          DibBuffer want, got;
          Clear(want, outW, outH);
          Clear(got, outW, outH);
          RefRender(padded, t.slope, t.intercept, req, want);
          if (series->RenderFrame(&got, &req) != 0) {
            ADD_FAILURE() << v.name << ": the render failed";
            return drawn;
          }
          std::int32_t wrong = 0;
          for (std::int32_t y = 0; y < outH; ++y)
            for (std::int32_t x = 0; x < outW; ++x) {
              const std::uint32_t a = Px(want, x, y), b = Px(got, x, y);
              if (a != kUntouched) ++drawn;
              if (a != b && ++wrong <= 3)
                ADD_FAILURE() << v.name << ", window " << t.width << "/" << t.level << " slope "
                              << t.slope << " intercept " << t.intercept << ", mode "
                              << static_cast<int>(mode) << ": pixel " << x << "," << y << " is "
                              << std::hex << b << ", want " << a;
            }
          if (wrong > 0) return drawn;
        }
    return drawn;
  }

  // The frame drawn through one resampled-frame cache for every tone in turn, as a window drag
  // steps, for every view and mode, against the reference of a cleared output. Between the first
  // and the later tones the record's samples are overwritten in place: a plain grey picture must
  // come from the values kept (still the old frame's), and after Clear from the new samples.
  // Returns the number of drawn pixels compared.
  template <class T>
  std::int64_t CompareSteps(const RefFrame<T>& f, std::int32_t outW, std::int32_t outH, int threads,
                            const View* views, std::size_t viewCount) {
    std::int64_t drawn = 0;
    RefFrame<T> blank = f;
    std::fill(blank.samples.begin(), blank.samples.end(), T{0});
    for (std::size_t vi = 0; vi < viewCount; ++vi)
      for (Mode mode : kModes) {
        const View& v = views[vi];
        auto series = Series(f, kTones[0]);
        ResampledFrame cache;
        DibBuffer want, got;
        for (std::size_t ti = 0; ti <= std::size(kTones); ++ti) {
          // The last step renders again after Clear, of the overwritten samples.
          const bool afterClear = ti == std::size(kTones);
          const Tone& t = kTones[afterClear ? 0 : ti];
          const bool plain = mode == Mode::kBilinear || mode == Mode::kNearest ||
                             mode == Mode::kSharpened || mode == Mode::kUnsharp;
          const bool overwritten = ti > 0;
          const RefFrame<T>& shown = overwritten && (!plain || afterClear) ? blank : f;
          series->rescaleSlope = t.slope;
          series->rescaleIntercept = t.intercept;
          FrameRenderRequest req = Request(mode, t, f.columns * f.rows);
          MakeView(req.viewMatrix, v, f.columns, f.rows, outW, outH);
          if (afterClear) cache.Clear();
          Clear(want, outW, outH);
          Clear(got, outW, outH);
          RefRender(shown, t.slope, t.intercept, req, want);
          if (RenderFrameResampled(*series, &got, &req, cache, threads) != 0) {
            ADD_FAILURE() << v.name << ": the render failed";
            return drawn;
          }
          EXPECT_EQ(cache.valid, plain) << v.name << " mode " << static_cast<int>(mode);
          if (ti == 0) {
            SeriesImageRecord* rec = series->GetImage(0);
            std::memset(rec->pixels.data, 0, static_cast<std::size_t>(rec->pixels.size));
          }
          std::int32_t wrong = 0;
          for (std::int32_t y = 0; y < outH; ++y)
            for (std::int32_t x = 0; x < outW; ++x) {
              std::uint32_t a = Px(want, x, y);
              const std::uint32_t b = Px(got, x, y);
              if (a != kUntouched)
                ++drawn;
              else
                a = 0;  // every pixel is written: those with nothing drawn black
              if (a != b && ++wrong <= 3)
                ADD_FAILURE() << v.name << ", step " << ti << " window " << t.width << "/"
                              << t.level << " slope " << t.slope << ", mode "
                              << static_cast<int>(mode) << ": pixel " << x << "," << y << " is "
                              << std::hex << b << ", want " << a;
            }
          if (wrong > 0) return drawn;
        }
      }
    return drawn;
  }

  static void Clear(DibBuffer& out, std::int32_t w, std::int32_t h) {
    out.Resize(w, h);
    for (std::int32_t i = 0; i < out.size / 4; ++i) std::memcpy(out.pixels + 4 * i, &kUntouched, 4);
  }
  static std::uint32_t Px(const DibBuffer& out, std::int32_t x, std::int32_t y) {
    std::uint32_t v;
    std::memcpy(&v, out.pixels + static_cast<std::size_t>(y) * out.stride + 4 * x, 4);
    return v;
  }

  GrowArray<ValueColour> colours_;
  SignColorTable table_;
  ByteBuffer mask_;
};

// Output widths that are no multiple of four leave a ragged end on every row.
TEST_F(RenderReferenceTest, SignedFramesMatchThePerPixelRenderer) {
  EXPECT_GT(Compare(MakeFrame<std::int16_t>(45, 38, 7u), 67, 58), 100000);
  EXPECT_GT(Compare(MakeFrame<std::int16_t>(16, 64, 11u), 40, 72), 50000);
  EXPECT_GT(Compare(MakeFrame<std::int16_t>(41, 35, 13u, true), 61, 53), 100000);
}

TEST_F(RenderReferenceTest, UnsignedFramesMatchThePerPixelRenderer) {
  EXPECT_GT(Compare(MakeFrame<std::uint16_t>(45, 38, 5u), 67, 58), 100000);
  EXPECT_GT(Compare(MakeFrame<std::uint16_t>(33, 9, 3u), 50, 21), 10000);
  EXPECT_GT(Compare(MakeFrame<std::uint16_t>(41, 35, 17u, true), 61, 53), 100000);
}

// Frames with a single drawable sample, none at all, and a record shorter than its frame.
TEST_F(RenderReferenceTest, SmallAndShortFramesMatchThePerPixelRenderer) {
  EXPECT_GT(Compare(MakeFrame<std::int16_t>(3, 3, 1u), 9, 7), 0);
  // Two columns: drawn too, the blend held at the last column.
  EXPECT_GT(Compare(MakeFrame<std::uint16_t>(2, 5, 2u), 9, 7), 0);
  EXPECT_GT(Compare(MakeFrame<std::uint16_t>(20, 18, 9u), 31, 27, 150), 10000);
  EXPECT_GT(Compare(MakeFrame<std::int16_t>(20, 18, 4u), 31, 27, 0), 10000);
}

// A window/level step through the resampled frame shows what a fresh render of the frame at the
// new window shows, the cache filled once and only re-windowed; large outputs with their rows
// shared among threads too.
TEST_F(RenderReferenceTest, WindowStepsThroughTheResampledFrameMatchThePerPixelRenderer) {
  EXPECT_GT(CompareSteps(MakeFrame<std::int16_t>(45, 38, 7u), 67, 58, 1, kViews, std::size(kViews)),
            100000);
  EXPECT_GT(CompareSteps(MakeFrame<std::uint16_t>(41, 35, 17u, true), 61, 53, 1, kViews,
                         std::size(kViews)),
            100000);
  const View large[] = {{"zoom 24 pan", 24.0f, 0, false, false, -7.5f, 3.25f, 0, 0},
                        {"turned 30 zoom 20", 20.0f, 30, false, false, 0, 0, 0, 0}};
  EXPECT_GT(CompareSteps(MakeFrame<std::uint16_t>(45, 38, 5u), 1100, 1000, 3, large, 2), 10000000);
}

}  // namespace
}  // namespace vx
