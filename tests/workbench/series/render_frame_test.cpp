// Frame rendering into the 32-bit surface: window/level, sampling, views,
// convolution, marks, thresholds, value colours, colour frames, thumbnails,
// all from the request alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

struct Frame {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t bits = 16;
  std::int32_t samples = 1;
  std::int32_t representation = 1;
  std::vector<std::uint8_t> bytes;
};

template <class T>
Frame MakeFrame(std::int32_t columns, std::int32_t rows,
                const std::function<T(int c, int r)>& value) {
  Frame f;
  f.columns = columns;
  f.rows = rows;
  f.bits = sizeof(T) * 8;
  f.representation = std::is_signed_v<T> ? 1 : 0;
  f.bytes.resize(static_cast<std::size_t>(columns) * rows * sizeof(T));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      T v = value(c, r);
      std::memcpy(f.bytes.data() + (static_cast<std::size_t>(r) * columns + c) * sizeof(T), &v,
                  sizeof(T));
    }
  return f;
}

class FakePixelTest : public PixelTestColours {
 public:
  bool shown = true;
  GrowArray<ValueColour> list;
  bool IsColouringShown() const override { return shown; }
  const GrowArray<ValueColour>& ColourList() const override { return list; }
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    volume_ = dir_ / "0.vol";
    std::FILE* f = std::fopen(volume_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // The renderers never read the viewer's globals; the tests that set them put them back.
  void TearDown() override {
    InterpolationMode = kBilinearSampling;
    SolidMarkMode = 1;
    ShowThreshold = 0;
    ThresholdLow = 0.0f;
    ThresholdHigh = 100.0f;
    ActivePixelTestDialog = nullptr;
  }

  // A series of the given frames; the series' size follows the first frame.
  std::unique_ptr<FileEntity> Series(const std::vector<Frame>& frames, float slope = 1.0f,
                                     float intercept = 0.0f) {
    auto s = std::make_unique<FileEntity>(0);
    s->volumePath = volume_;
    s->rescaleSlope = slope;
    s->rescaleIntercept = intercept;
    s->size[0] = frames[0].columns;
    s->size[1] = frames[0].rows;
    s->size[2] = static_cast<std::int32_t>(frames.size());
    s->bitsAllocated = frames[0].bits;
    s->samplesPerPixel = frames[0].samples;
    for (const Frame& f : frames) {
      auto* rec = new SeriesImageRecord;
      rec->columns = f.columns;
      rec->rows = f.rows;
      rec->bitsAllocated = f.bits;
      rec->samplesPerPixel = f.samples;
      rec->pixelRepresentation = f.representation;
      rec->pixels.Resize(static_cast<std::int32_t>(f.bytes.size()));
      if (!f.bytes.empty()) std::memcpy(rec->pixels.data, f.bytes.data(), f.bytes.size());
      rec->markMask.Resize(f.columns * f.rows);
      if (f.columns * f.rows > 0)
        std::memset(rec->markMask.data, 0, static_cast<std::size_t>(f.columns) * f.rows);
      s->images.Append(rec);
    }
    return s;
  }

  static void Fill(DibBuffer& out, std::int32_t w, std::int32_t h) {
    out.Resize(w, h);
    for (std::int32_t i = 0; i < out.size / 4; ++i) std::memcpy(out.pixels + 4 * i, &kUntouched, 4);
  }
  static std::uint32_t Px(const DibBuffer& out, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, out.pixels + static_cast<std::size_t>(y) * out.stride + 4 * x, 4);
    return v;
  }
  static std::uint32_t Grey(int g) { return static_cast<std::uint32_t>(g) * 0x010101u; }
  // A mark mask of n cells, all `value`.
  static void FillMask(ByteBuffer& mask, std::int32_t n, std::uint8_t value = 0) {
    mask.Resize(n);
    std::memset(mask.data, value, static_cast<std::size_t>(n));
  }

  test::WorkbenchScratch dir_{"vx_render_"};
  std::string volume_;
};

// The centre pixel of a 3x3 frame holding `v`, rendered through an identity view.
TEST_F(RenderTest, WindowLevelMapsStoredValuesToGrey) {
  struct Case {
    float width, level, slope, intercept;
    std::int16_t stored;
    int grey;
  } cases[] = {
      {256, 128, 1, 0, 0, 0},      {256, 128, 1, 0, 127, 127}, {256, 128, 1, 0, 255, 255},
      {256, 128, 1, 0, 300, 255},  {256, 128, 1, 0, -5, 0},    {400, 40, 1, -1024, 1064, 128},
      {400, 40, 1, -1024, 864, 0}, {2000, 0, 2, 0, 250, 192},  {1, 100, 1, 0, 100, 128},
      {1, 100, 1, 0, 99, 0},       {1, 100, 1, 0, 101, 255},
  };
  for (int mode : {kNearestSampling, kBilinearSampling}) {
    for (const Case& c : cases) {
      auto s = Series({MakeFrame<std::int16_t>(3, 3, [&](int, int) { return c.stored; })}, c.slope,
                      c.intercept);
      DibBuffer out;
      Fill(out, 3, 3);
      FrameRenderRequest req;
      req.windowWidth = c.width;
      req.windowLevel = c.level;
      req.display.interpolation = mode;
      ASSERT_EQ(s->RenderFrame(&out, &req), 0);
      // Reference: the window [L - W/2, L + W/2] spans grey 0 ... 256.
      const double rescaled = c.stored * c.slope + c.intercept;
      const int expected = static_cast<int>(
          std::clamp((rescaled - (c.level - c.width / 2.0)) * 256.0 / c.width, 0.0, 255.0));
      EXPECT_EQ(expected, c.grey) << c.stored;
      EXPECT_EQ(Px(out, 1, 1), Grey(c.grey)) << "stored " << c.stored << " mode " << mode;
    }
  }
}

TEST_F(RenderTest, ZeroWidthBecomesOneInTheRequest) {
  auto s = Series({MakeFrame<std::uint16_t>(3, 3, [](int, int) { return std::uint16_t{101}; })});
  DibBuffer out;
  Fill(out, 3, 3);
  FrameRenderRequest req;
  req.windowWidth = 0;
  req.windowLevel = 100;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(req.windowWidth, 1.0f);
  EXPECT_EQ(Px(out, 1, 1), Grey(255));
  req.windowWidth = -7;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(req.windowWidth, 1.0f);
}

// Every pixel of the frame is drawn, its outer rows and columns too; output pixels beyond the
// frame are left alone. Small frames, down to a single row or column, and a view that enlarges
// each cell to 3 x 3 output pixels.
TEST_F(RenderTest, EveryPixelOfTheFrameIsDrawn) {
  struct Case {
    int columns, rows, zoom;
  } cases[] = {{10, 10, 1}, {3, 3, 1}, {3, 3, 3}, {4, 1, 2}, {1, 3, 2}, {1, 1, 3}};
  for (const Case& c : cases) {
    for (int mode : {kNearestSampling, kBilinearSampling}) {
      SCOPED_TRACE(testing::Message()
                   << c.columns << " x " << c.rows << " zoom " << c.zoom << " mode " << mode);
      auto value = [](int col, int row) { return std::int16_t(col + 10 * row); };
      auto s = Series({MakeFrame<std::int16_t>(c.columns, c.rows, value)});
      DibBuffer out;
      const int w = c.columns * c.zoom + 2, h = c.rows * c.zoom + 2;
      Fill(out, w, h);
      FrameRenderRequest req;
      req.display.interpolation = mode;
      req.viewMatrix[0] = req.viewMatrix[5] = static_cast<float>(c.zoom);
      ASSERT_EQ(s->RenderFrame(&out, &req), 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int col = x / c.zoom, row = y / c.zoom;
          const bool inside = col < c.columns && row < c.rows;
          // One to one, or nearest: the cell's own value. Enlarged and bilinear: a blend of the
          // cell and the next, the last ones held at their own value.
          if (!inside) {
            EXPECT_EQ(Px(out, x, y), kUntouched) << x << "," << y;
          } else if (c.zoom == 1 || mode == kNearestSampling) {
            EXPECT_EQ(Px(out, x, y), Grey(value(col, row))) << x << "," << y;
          } else {
            const float sx = static_cast<float>(x) / c.zoom, sy = static_cast<float>(y) / c.zoom;
            const int nc = std::min(col + 1, c.columns - 1), nr = std::min(row + 1, c.rows - 1);
            const float fx = sx - col, fy = sy - row;
            const float top = value(col, row) * (1 - fx) + value(nc, row) * fx;
            const float bottom = value(col, nr) * (1 - fx) + value(nc, nr) * fx;
            const float v = top * (1 - fy) + bottom * fy;
            const std::uint32_t got = Px(out, x, y) & 0xFF;
            EXPECT_NEAR(static_cast<float>(got), v, 1.0f) << x << "," << y;
          }
        }
    }
  }
}

TEST_F(RenderTest, BilinearHalfwayIsTheMeanAndNearestTruncates) {
  auto s = Series(
      {MakeFrame<std::int16_t>(4, 4, [](int c, int) { return std::int16_t(c == 2 ? 200 : 100); })});
  DibBuffer out;
  Fill(out, 4, 4);
  FrameRenderRequest req;
  req.viewMatrix[12] = -0.5f;  // output (1, 1) reads source (1.5, 1.0)
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(150));
  req.display.interpolation = kNearestSampling;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(100));
  // Any other sampling switch draws nothing.
  req.display.interpolation = 2;
  Fill(out, 4, 4);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), kUntouched);
}

TEST_F(RenderTest, RotatedAndFlippedViews) {
  const int cols = 6, rows = 5;
  auto value = [](int c, int r) { return std::int16_t(20 * c + r); };
  auto s = Series({MakeFrame<std::int16_t>(cols, rows, value)});
  struct View {
    const char* name;
    float m0, m1, m4, m5, m12, m13;
    int outW, outH;
    std::function<void(int x, int y, int& c, int& r)> source;
  } views[] = {
      // 90 degrees clockwise: (c, r) -> (rows - 1 - r, c).
      {"rotate", 0, 1, -1, 0, rows - 1.0f, 0, rows, cols,
       [&](int x, int y, int& c, int& r) {
         c = y;
         r = rows - 1 - x;
       }},
      // horizontal flip: (c, r) -> (cols - 1 - c, r).
      {"flip", -1, 0, 0, 1, cols - 1.0f, 0, cols, rows,
       [&](int x, int y, int& c, int& r) {
         c = cols - 1 - x;
         r = y;
       }},
  };
  for (const View& v : views) {
    DibBuffer out;
    Fill(out, v.outW, v.outH);
    FrameRenderRequest req;
    req.viewMatrix[0] = v.m0;
    req.viewMatrix[1] = v.m1;
    req.viewMatrix[4] = v.m4;
    req.viewMatrix[5] = v.m5;
    req.viewMatrix[12] = v.m12;
    req.viewMatrix[13] = v.m13;
    req.display.interpolation = kNearestSampling;
    ASSERT_EQ(s->RenderFrame(&out, &req), 0);
    for (int y = 0; y < v.outH; ++y)
      for (int x = 0; x < v.outW; ++x) {
        int c, r;
        v.source(x, y, c, r);
        EXPECT_EQ(Px(out, x, y), Grey(value(c, r))) << v.name << " " << x << "," << y;
      }
  }
}

TEST_F(RenderTest, ConvolutionWeightsAndModes) {
  struct Case {
    float c, e, k;
    int mode;
    int interior, border;
  } cases[] = {
      // The border takes the nearest samples for its neighbours outside the frame, so a
      // uniform frame sharpens alike everywhere and shows no dark or bright ring.
      {1.0f, 0.0f, 0.0f, 1, 1000, 1000},
      {0.148f, 0.1183f, 0.0947f, 1, 1000, 1000},
      {0.148f, 0.1183f, 0.0947f, 2, 1000, 1000},
      {0.1478f, 0.1183f, 0.0947f, 1, 999, 999},
  };
  for (const Case& c : cases) {
    auto s = Series({MakeFrame<std::int16_t>(5, 4, [](int, int) { return std::int16_t{1000}; })});
    DibBuffer out;
    Fill(out, 5, 4);
    FrameRenderRequest req;
    req.display.convolution = c.mode;
    req.display.convolutionRate[0] = c.c;
    req.display.convolutionRate[1] = c.e;
    req.display.convolutionRate[2] = c.k;
    req.windowWidth = 4096;
    req.windowLevel = 0;
    ASSERT_EQ(s->RenderFrame(&out, &req), 0);
    // The working frame holds the sharpened samples; the stored pixels stay as they were.
    auto work = [&](int col, int row) {
      std::int16_t v;
      std::memcpy(&v, s->workFrame.data + 2 * (row * 5 + col), 2);
      return v;
    };
    EXPECT_EQ(work(2, 1), c.interior) << c.c << " mode " << c.mode;
    EXPECT_EQ(work(0, 0), c.border);
    EXPECT_EQ(work(4, 3), c.border);
    std::int16_t stored;
    std::memcpy(&stored, s->GetImage(0)->pixels.data, 2);
    EXPECT_EQ(stored, 1000);
    EXPECT_EQ(Px(out, 2, 1), Grey(static_cast<int>((c.interior + 2048) / 16)));
  }
}

TEST_F(RenderTest, ConvolutionResultIsLimitedToTheSampleRange) {
  auto s = Series({MakeFrame<std::uint16_t>(3, 3, [](int, int) { return std::uint16_t{60000}; })});
  DibBuffer out;
  Fill(out, 3, 3);
  FrameRenderRequest req;
  req.display.convolution = 2;
  std::fill(std::begin(req.display.convolutionRate), std::end(req.display.convolutionRate), 0.0f);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  std::uint16_t v;
  std::memcpy(&v, s->workFrame.data + 8, 2);
  EXPECT_EQ(v, 65535);
}

TEST_F(RenderTest, ValueColoursOnlyInNearestMode) {
  GrowArray<ValueColour> list;
  list.Append({0.0f, 0xFF0000});
  list.Append({100.0f, 0x0000FF});
  auto s = Series({MakeFrame<std::int16_t>(3, 3, [](int, int) { return std::int16_t{50}; })});
  DibBuffer out;
  FrameRenderRequest req;
  req.display.interpolation = kNearestSampling;
  req.display.valueColours = &list;
  Fill(out, 3, 3);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), 0x80007Fu);
  req.display.valueColours = nullptr;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(50));
  req.display.valueColours = &list;
  req.display.interpolation = kBilinearSampling;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(50));
}

TEST(ColourOfValue, InterpolatesInsideTheList) {
  GrowArray<ValueColour> list;
  EXPECT_EQ(ColourOfValue(list, 0.0f), kNoValueColour);
  list.Append({0.0f, 0xFF0000});
  EXPECT_EQ(ColourOfValue(list, 0.0f), kNoValueColour);
  list.Append({100.0f, 0x0000FF});
  EXPECT_EQ(ColourOfValue(list, 50.0f), 0x80007Fu);
  EXPECT_EQ(ColourOfValue(list, 100.0f), 0x0000FFu);
  EXPECT_EQ(ColourOfValue(list, 0.0f), 0xFF0000u);
  EXPECT_EQ(ColourOfValue(list, 100.5f), kNoValueColour);
  EXPECT_EQ(ColourOfValue(list, -0.5f), kNoValueColour);
}

// ---- marks and thresholds

class MarkTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RebuildSignColorTables(look_);
    display_.markColours = &look_.SignColors;
    display_.transparency = look_.Transparency;
  }
  // A request drawing `mask` with the fixture's display.
  FrameRenderRequest Marked(ByteBuffer& mask) const {
    FrameRenderRequest req;
    req.display = display_;
    req.markMask = &mask;
    req.showMarks = 1;
    return req;
  }
  // A 34 x 3 frame of grey 200 with every cell of the inner row marked `value`.
  void Render(std::uint8_t value, DibBuffer& out, std::int32_t outWidth = 32) {
    series_ = Series({MakeFrame<std::int16_t>(34, 3, [](int, int) { return std::int16_t{200}; })});
    FillMask(mask_, 34 * 3, value);
    FrameRenderRequest req = Marked(mask_);
    req.viewMatrix[12] = -1.0f;  // output column x reads source column x + 1
    Fill(out, outWidth, 3);
    ASSERT_EQ(series_->RenderFrame(&out, &req), 0);
  }
  void SetMark(int m, std::uint32_t colour, int enabled, int locked) {
    SignColorEntry& e = look_.SignColors.entries[m];
    e.color = colour;
    e.enabled = enabled;
    e.locked = locked;
    RebuildSignColorTables(look_);
  }
  void SetTransparency(std::int32_t percent) {
    look_.Transparency = percent;
    RebuildSignColorTables(look_);
    display_.transparency = percent;
  }
  WorkbenchSettings look_;  // only its mark colours and transparency are used
  FrameDisplay display_;
  std::unique_ptr<FileEntity> series_;
  ByteBuffer mask_;
};

TEST_F(MarkTest, LockedMarksStripeInBlendModeAndSolidModeIsFull) {
  SetTransparency(50);
  SetMark(3, 0xFF0000, 1, 1);
  display_.solidMarks = 0;
  DibBuffer out;
  Render(3, out);
  const std::uint32_t blended = 227u << 16 | 100u << 8 | 100u;
  for (int x = 0; x < 32; ++x)
    EXPECT_EQ(Px(out, x, 1), (x / 8) % 2 == 0 ? 0xFF0000u : blended) << x;
  display_.solidMarks = 1;
  Render(3, out);
  for (int x = 0; x < 32; ++x) EXPECT_EQ(Px(out, x, 1), 0xFF0000u) << x;
}

TEST_F(MarkTest, BlendUsesSinglePrecisionShares) {
  display_.solidMarks = 0;
  SetMark(5, 0xFF0000, 1, 0);
  const SignColorTable& t = look_.SignColors;
  DibBuffer out;
  Render(5, out);
  // T = 20: share = floor(200 * 0.79999995) = 159.
  EXPECT_EQ(Px(out, 4, 1), std::min(255u, t.red[5] + 159u) << 16 | 159u << 8 | 159u);
  SetTransparency(50);
  Render(5, out);
  EXPECT_EQ(Px(out, 4, 1), 227u << 16 | 100u << 8 | 100u);
}

TEST_F(MarkTest, DisabledOrZeroMarkShowsGrey) {
  SetMark(6, 0x00FF00, 0, 0);
  DibBuffer out;
  Render(6, out);
  EXPECT_EQ(Px(out, 4, 1), Grey(200));
  Render(0, out);
  EXPECT_EQ(Px(out, 4, 1), Grey(200));
}

TEST_F(MarkTest, OverlayNeedsShowMarksAndMarkColours) {
  SetMark(3, 0xFF0000, 1, 0);
  DibBuffer out;
  Render(3, out);
  EXPECT_EQ(Px(out, 4, 1), 0xFF0000u);
  display_.markColours = nullptr;  // region marking off
  Render(3, out);
  EXPECT_EQ(Px(out, 4, 1), Grey(200));
  display_.markColours = &look_.SignColors;
  FrameRenderRequest req = Marked(mask_);
  req.showMarks = 0;
  req.viewMatrix[12] = -1.0f;
  ASSERT_EQ(series_->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 4, 1), Grey(200));
}

TEST_F(MarkTest, MaskWithoutStorageOrTooShort) {
  auto s = Series({MakeFrame<std::int16_t>(4, 4, [](int, int) { return std::int16_t{10}; })});
  ByteBuffer mask;
  FrameRenderRequest req = Marked(mask);
  DibBuffer out;
  Fill(out, 4, 4);
  EXPECT_EQ(s->RenderFrame(&out, &req), -1);
  mask.Resize(15);  // one cell short of the frame
  EXPECT_EQ(s->RenderFrame(&out, &req), -1);
  EXPECT_EQ(Px(out, 1, 1), kUntouched);
}

TEST_F(MarkTest, ThresholdRangeInStoredUnits) {
  display_.showThreshold = 1;
  display_.thresholdLow = 0.0f;
  display_.thresholdHigh = 100.0f;
  display_.thresholdColour = 0x00FF00;
  display_.interpolation = kNearestSampling;
  auto s = Series({MakeFrame<std::int16_t>(
                      6, 3,
                      [](int c, int) {
                        return std::int16_t(c == 1 ? 511 : c == 2 ? 512 : c == 3 ? 562 : 563);
                      })},
                  2.0f, -1024.0f);
  ByteBuffer mask;
  FillMask(mask, 18);
  FrameRenderRequest req = Marked(mask);
  req.windowWidth = 4096;
  DibBuffer out;
  Fill(out, 6, 3);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_NE(Px(out, 1, 1), 0x00FF00u);
  EXPECT_EQ(Px(out, 2, 1), 0x00FF00u);
  EXPECT_EQ(Px(out, 3, 1), 0x00FF00u);
  EXPECT_NE(Px(out, 4, 1), 0x00FF00u);
  // The range and the colour are the request's own.
  req.display.thresholdLow = 2.0f;
  req.display.thresholdColour = 0x0000FF;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_NE(Px(out, 2, 1), 0x0000FFu);
  EXPECT_EQ(Px(out, 3, 1), 0x0000FFu);
  req.display.showThreshold = 0;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_NE(Px(out, 3, 1), 0x0000FFu);
}

TEST_F(MarkTest, ThresholdAgainstValueColourBySignedness) {
  GrowArray<ValueColour> list;
  list.Append({0.0f, 0x112233});
  list.Append({100.0f, 0x112233});
  display_.valueColours = &list;
  display_.showThreshold = 1;
  display_.interpolation = kNearestSampling;
  ByteBuffer mask;
  FillMask(mask, 9);
  FrameRenderRequest req = Marked(mask);
  DibBuffer out;
  Fill(out, 3, 3);
  auto sig = Series({MakeFrame<std::int16_t>(3, 3, [](int, int) { return std::int16_t{50}; })});
  ASSERT_EQ(sig->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), 0x00FF00u);
  auto uns = Series({MakeFrame<std::uint16_t>(3, 3, [](int, int) { return std::uint16_t{50}; })});
  ASSERT_EQ(uns->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), 0x112233u);
}

TEST_F(MarkTest, MarkCellIsTheNearestCell) {
  SetMark(3, 0xFF0000, 1, 0);
  auto s = Series({MakeFrame<std::int16_t>(5, 3, [](int, int) { return std::int16_t{40}; })});
  ByteBuffer mask;
  FillMask(mask, 15);
  mask.data[5 + 2] = 3;
  FrameRenderRequest req = Marked(mask);
  req.viewMatrix[12] = -0.5f;  // output x reads source x + 0.5
  DibBuffer out;
  Fill(out, 5, 3);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), 0xFF0000u);  // 1.5 rounds to cell 2
  EXPECT_EQ(Px(out, 2, 1), Grey(40));   // 2.5 rounds to cell 3
}

TEST_F(MarkTest, Gray8BilinearTruncatedCellWinsOverTheRoundedOne) {
  SetMark(2, 0x0000FF, 0, 0);
  auto s = Series({MakeFrame<std::uint8_t>(5, 3, [](int, int) { return std::uint8_t{40}; })});
  ByteBuffer mask;
  FillMask(mask, 15);
  mask.data[5 + 2] = 2;
  FrameRenderRequest req = Marked(mask);
  req.viewMatrix[12] = -0.5f;
  DibBuffer out;
  Fill(out, 5, 3);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(40));   // rounded cell 2 is disabled: grey
  EXPECT_EQ(Px(out, 2, 1), 0x0000FFu);  // truncated cell 2: full colour regardless
  // A mask without storage draws no marks.
  ByteBuffer none;
  req.markMask = &none;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 2, 1), Grey(40));
}

// ---- 8-bit frames

TEST_F(MarkTest, Gray8NearestShowsStoredBytesAndFullMarks) {
  SetMark(2, 0x0000FF, 0, 0);  // full colour whatever the enabled flag
  auto s = Series(
      {MakeFrame<std::uint8_t>(4, 4, [](int c, int r) { return std::uint8_t(10 * c + r); })});
  ByteBuffer mask;
  FillMask(mask, 16);
  mask.data[1 * 4 + 2] = 2;
  FrameRenderRequest req = Marked(mask);
  req.windowWidth = 10;  // no window/level in nearest mode
  req.windowLevel = 500;
  req.display.interpolation = kNearestSampling;
  DibBuffer out;
  Fill(out, 4, 4);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(11));
  EXPECT_EQ(Px(out, 2, 1), 0x0000FFu);
  EXPECT_EQ(Px(out, 1, 2), Grey(12));
  req.markMask = nullptr;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 2, 1), Grey(21));
  // Bilinear applies the window.
  req.display.interpolation = kBilinearSampling;
  req.windowWidth = 256;
  req.windowLevel = 128;
  req.viewMatrix[12] = -0.5f;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(16));
}

// ---- the request alone decides

// Two views of one series drawn in turn, each with its own display parameters: every picture
// follows its own request, whatever the viewer's globals and the settings say meanwhile.
TEST_F(MarkTest, EachRequestDrawsItsOwnPictureWhateverTheGlobalsHold) {
  const std::int32_t columns = 12, rows = 6;
  auto value = [](int c, int r) { return std::int16_t(15 * c + 9 * r); };
  struct View {
    std::unique_ptr<FileEntity> series;
    WorkbenchSettings colours;  // mark colours and transparency only
    GrowArray<ValueColour> list;
    ByteBuffer mask;
    FrameRenderRequest req;
  };
  auto frame = MakeFrame<std::int16_t>(columns, rows, value);
  View a, b;
  for (View* v : {&a, &b}) {
    v->series = Series({frame});
    FillMask(v->mask, columns * rows);
    v->req.markMask = &v->mask;
    v->req.showMarks = 1;
    v->req.viewMatrix[12] = -0.25f;
  }
  // A: nearest sampling, value colours, a threshold, solid marks.
  a.colours.SignColors.entries[4].color = 0xAA0000;
  RebuildSignColorTables(a.colours);
  a.list.Append({20.0f, 0x000010});
  a.list.Append({60.0f, 0x0000F0});
  a.mask.data[4 * columns + 7] = 4;
  a.req.display.interpolation = kNearestSampling;
  a.req.display.valueColours = &a.list;
  a.req.display.markColours = &a.colours.SignColors;
  a.req.display.showThreshold = 1;
  a.req.display.thresholdLow = 100.0f;
  a.req.display.thresholdHigh = 130.0f;
  a.req.display.thresholdColour = 0x00AA00;
  // B: bilinear sampling, unsharp masking, marks blended at another transparency.
  b.colours.Transparency = 60;
  b.colours.SignColors.entries[4].color = 0x3060C0;
  RebuildSignColorTables(b.colours);
  b.mask.data[3 * columns + 4] = 4;
  b.req.display.convolution = 2;
  b.req.display.markColours = &b.colours.SignColors;
  b.req.display.solidMarks = 0;
  b.req.display.transparency = 60;

  auto draw = [&](View& v) {
    DibBuffer out;
    Fill(out, columns, rows);
    EXPECT_EQ(v.series->RenderFrame(&out, &v.req), 0);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) pixels.push_back(Px(out, x, y));
    return pixels;
  };
  const std::vector<std::uint32_t> pictureA = draw(a);
  const std::vector<std::uint32_t> pictureB = draw(b);
  // Each feature shows in its picture, so a lost parameter changes it.
  EXPECT_EQ(pictureA[4 * columns + 7], 0xAA0000u);  // value 141: a solid mark
  EXPECT_EQ(pictureA[1 * columns + 1], 0x000026u);  // value 24: a value colour
  EXPECT_EQ(pictureA[1 * columns + 7], 0x00AA00u);  // value 114: inside the threshold
  EXPECT_NE(pictureB[3 * columns + 4], 0x3060C0u);  // a blended mark
  EXPECT_NE(pictureB[3 * columns + 4], pictureB[3 * columns + 5]);
  EXPECT_NE(pictureB[1 * columns + 1], pictureA[1 * columns + 1]);

  FakePixelTest dialog;
  dialog.list.Append({-1000.0f, 0x777777});
  dialog.list.Append({1000.0f, 0x777777});
  WorkbenchSettings& settings = Settings();
  for (int round = 0; round < 4; ++round) {
    // The viewer's state as unlike either request as it gets, and changed before every draw.
    InterpolationMode = round % 2 == 0 ? 2 : kBilinearSampling;
    SolidMarkMode = round % 2;
    ShowThreshold = 1;
    ThresholdLow = -1e6f;
    ThresholdHigh = 1e6f;
    ActivePixelTestDialog = &dialog;
    settings.EnableConvolution = (round + 1) % 3;
    settings.ConvolutionRate[0] = 3.0f;
    settings.EnableSignDialog = round % 2;
    settings.Transparency = 90;
    settings.ShowRangeValue = 0x123456;
    for (SignColorEntry& e : settings.SignColors.entries) e.color = 0x654321;
    RebuildSignColorTables(settings);
    EXPECT_EQ(draw(a), pictureA) << "round " << round;
    InterpolationMode = round % 2 == 0 ? kNearestSampling : 2;
    settings.EnableConvolution = round % 3;
    settings.EnableSignDialog = 1 - round % 2;
    EXPECT_EQ(draw(b), pictureB) << "round " << round;
  }
}

// What a viewer gets from FillDisplayParameters follows its globals and the settings.
TEST_F(MarkTest, FilledRequestFollowsTheViewerState) {
  // Row 1: 10 (in the value colour list), 50 (inside the threshold), 200 marked 4.
  auto s = Series({MakeFrame<std::int16_t>(5, 3, [](int c, int) {
    return std::int16_t(c == 1 ? 10 : c == 2 ? 50 : 200);
  })});
  ByteBuffer mask;
  FillMask(mask, 15);
  mask.data[5 + 3] = 4;
  FakePixelTest dialog;
  dialog.list.Append({0.0f, 0x0000AA});
  dialog.list.Append({20.0f, 0x0000AA});
  WorkbenchSettings& settings = Settings();
  settings.EnableSignDialog = 1;
  settings.EnableConvolution = 0;
  settings.ShowRangeValue = 0x00BB00;
  settings.Transparency = 50;
  settings.SignColors.entries[4].color = 0xCC0000;
  settings.SignColors.entries[4].enabled = 1;
  RebuildSignColorTables(settings);
  InterpolationMode = kNearestSampling;
  SolidMarkMode = 1;
  ShowThreshold = 1;
  ThresholdLow = 40.0f;
  ThresholdHigh = 60.0f;
  ActivePixelTestDialog = &dialog;

  DibBuffer out;
  auto draw = [&]() {
    FrameRenderRequest req;
    req.markMask = &mask;
    req.showMarks = 1;
    FillDisplayParameters(req);
    Fill(out, 5, 3);
    ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  };
  draw();
  EXPECT_EQ(Px(out, 1, 1), 0x0000AAu);
  EXPECT_EQ(Px(out, 2, 1), 0x00BB00u);
  EXPECT_EQ(Px(out, 3, 1), 0xCC0000u);

  dialog.shown = false;  // a hidden dialog colours nothing
  ShowThreshold = 0;
  SolidMarkMode = 0;
  draw();
  EXPECT_EQ(Px(out, 1, 1), Grey(10));
  EXPECT_EQ(Px(out, 2, 1), Grey(50));
  EXPECT_EQ(Px(out, 3, 1), 202u << 16 | 100u << 8 | 100u);  // half of 0xCC0000, half of 200

  settings.EnableSignDialog = 0;  // no region marking, no marks
  settings.EnableConvolution = 1;
  settings.ConvolutionRate[0] = 0.5f;
  settings.ConvolutionRate[1] = 0.0f;
  settings.ConvolutionRate[2] = 0.0f;
  draw();
  EXPECT_EQ(Px(out, 1, 1), Grey(5));
  EXPECT_EQ(Px(out, 3, 1), Grey(100));

  InterpolationMode = 2;  // not a sampling: nothing drawn
  draw();
  EXPECT_EQ(Px(out, 1, 1), kUntouched);
}

TEST_F(RenderTest, Gray8NeedsTheTemporaryVolumeFile) {
  auto s = Series({MakeFrame<std::uint8_t>(3, 3, [](int, int) { return std::uint8_t{1}; })});
  s->volumePath = dir_ / "missing.vol";
  DibBuffer out;
  Fill(out, 3, 3);
  FrameRenderRequest req;
  EXPECT_EQ(s->RenderFrame(&out, &req), -4);
  EXPECT_EQ(Px(out, 1, 1), kUntouched);
  // 16-bit rendering does not need it.
  auto s16 = Series({MakeFrame<std::int16_t>(3, 3, [](int, int) { return std::int16_t{1}; })});
  s16->volumePath = s->volumePath;
  EXPECT_EQ(s16->RenderFrame(&out, &req), 0);
}

// Anything but a regular file at the volume's path (a pipe nobody writes, a link to a device)
// counts as no volume at once instead of stalling the painting.
TEST_F(RenderTest, TemporaryVolumeMustBeARegularFile) {
  const std::string fifo = dir_ / "fifo.vol";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir_ / "zero.vol";
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  for (const std::string& path : {fifo, device}) {
    auto s = Series({MakeFrame<std::uint8_t>(3, 3, [](int, int) { return std::uint8_t{1}; })});
    s->volumePath = path;
    DibBuffer out;
    Fill(out, 3, 3);
    FrameRenderRequest req;
    EXPECT_EQ(s->RenderFrame(&out, &req), -4) << path;
    auto s16 = Series({MakeFrame<std::int16_t>(3, 3, [](int, int) { return std::int16_t{1}; })});
    s16->volumePath = path;
    EXPECT_EQ(s16->RenderHighPrecision(&out, &req), -4) << path;
  }
}

// A window that is not a number, infinite or absurd never reaches the conversion to grey:
// whether it is the series' own (the thumbnail without a request) or the caller's, it is
// drawn as SanitizeWindow makes it and written back so.
TEST_F(RenderTest, WindowThatIsNotANumberDrawsWithASaneWindow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float width, level;
    float drawnWidth, drawnLevel;
  } cases[] = {
      {nan, 128, 256, 128},
      {256, nan, 256, 128},
      {nan, nan, 256, 128},
      {inf, 128, 256, 128},
      {-inf, 128, 256, 128},
      {256, -inf, 256, 128},
      {1e-40f, 100, kMinWindowWidth, 100},
      {1e38f, 1e38f, kMaxWindowMagnitude, kMaxWindowMagnitude},
  };
  for (const Case& c : cases) {
    auto s = Series({MakeFrame<std::int16_t>(3, 3, [](int, int) { return std::int16_t{100}; })});
    s->windowWidth = c.width;  // as a reader that let "nan" through would leave it
    s->windowLevel = c.level;
    const int expected = static_cast<int>(std::clamp(
        (100.0 - (c.drawnLevel - c.drawnWidth / 2.0)) * 256.0 / c.drawnWidth, 0.0, 255.0));
    // So narrow a window leaves single precision no digits to tell 100 from the level:
    // any grey will do, as long as it is one.
    const bool anyGrey = c.drawnWidth < 1.0f;
    auto expectGrey = [&](const DibBuffer& out) {
      const std::uint32_t px = Px(out, 1, 1);
      if (anyGrey)
        EXPECT_EQ(px, Grey(static_cast<int>(px & 0xFF))) << c.width << " " << c.level;
      else
        EXPECT_EQ(px, Grey(expected)) << c.width << " " << c.level;
    };
    DibBuffer out;
    Fill(out, 3, 3);
    ASSERT_EQ(s->RenderThumbnail(&out, 3, nullptr), 0);
    expectGrey(out);

    FrameRenderRequest req;
    req.windowWidth = c.width;
    req.windowLevel = c.level;
    for (int mode : {kNearestSampling, kBilinearSampling}) {
      req.display.interpolation = mode;
      Fill(out, 3, 3);
      ASSERT_EQ(s->RenderFrame(&out, &req), 0);
      expectGrey(out);
    }
    EXPECT_EQ(req.windowWidth, c.drawnWidth);
    EXPECT_EQ(req.windowLevel, c.drawnLevel);
    Fill(out, 3, 3);
    ASSERT_EQ(s->RenderHighPrecision(&out, &req), 0);
    EXPECT_LE(Px(out, 1, 1), 16777215u);
  }
  // An infinite slope times a stored 0 is not a number either: such pixels draw black.
  auto s = Series({MakeFrame<std::int16_t>(3, 3, [](int, int) { return std::int16_t{0}; })}, inf);
  DibBuffer out;
  Fill(out, 3, 3);
  FrameRenderRequest req;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(0));
}

// ---- colour frames

TEST_F(RenderTest, ColourFramesIgnoreWindowAndMarks) {
  Frame rgb{3, 3, 8, 3, 0, {}};
  Frame rgba{3, 3, 8, 4, 0, {}};
  for (int i = 0; i < 9; ++i) {
    rgb.bytes.insert(rgb.bytes.end(), {std::uint8_t(0x10 + i), 0x20, 0x30});
    rgba.bytes.insert(rgba.bytes.end(), {std::uint8_t(0x10 + i), 0x20, 0x30, 0x40});
  }
  ByteBuffer mask;
  FillMask(mask, 9, 7);
  FrameRenderRequest req;
  req.windowWidth = 1;
  req.markMask = &mask;
  req.showMarks = 1;
  DibBuffer out;
  Fill(out, 3, 3);
  ASSERT_EQ(Series({rgb})->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), 0x142030u);
  ASSERT_EQ(Series({rgba})->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), 0x40302014u);
  rgb.bytes.clear();
  Fill(out, 3, 3);
  EXPECT_EQ(Series({rgb})->RenderFrame(&out, &req), -6);
  EXPECT_EQ(Px(out, 1, 1), kUntouched);
}

// ---- frames shorter than declared

TEST_F(RenderTest, ShortFramesReadZerosPastTheirEnd) {
  Frame f = MakeFrame<std::int16_t>(4, 4, [](int, int) { return std::int16_t{100}; });
  f.bytes.resize(2 * 6);  // rows 0 and half of row 1 only
  auto s = Series({f}, 1.0f, 50.0f);
  DibBuffer out;
  Fill(out, 4, 4);
  FrameRenderRequest req;
  req.display.interpolation = kNearestSampling;
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), Grey(150));
  EXPECT_EQ(Px(out, 2, 1), Grey(50));  // past the end: stored 0, rescaled to the intercept
  EXPECT_EQ(Px(out, 2, 2), Grey(50));

  Frame rgb{4, 4, 8, 3, 0, std::vector<std::uint8_t>(3 * 6, 0x7F)};
  Fill(out, 4, 4);
  ASSERT_EQ(Series({rgb})->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), 0x7F7F7Fu);
  EXPECT_EQ(Px(out, 2, 1), 0u);  // black where the data ended
}

// ---- checks and layouts

TEST_F(RenderTest, RequestFrameAndLayoutChecks) {
  DibBuffer out;
  Fill(out, 3, 3);
  auto s = Series({MakeFrame<std::int16_t>(3, 3, [](int, int) { return std::int16_t{1}; })});
  FrameRenderRequest req;
  EXPECT_EQ(s->RenderFrame(&out, nullptr), -2);
  EXPECT_EQ(s->RenderSigned16(&out, nullptr), -2);
  req.frameIndex = 1;
  EXPECT_EQ(s->RenderFrame(&out, &req), -3);
  EXPECT_EQ(s->RenderUnsigned16(&out, &req), -3);
  req.frameIndex = -1;
  EXPECT_EQ(s->RenderFrame(&out, &req), -3);

  Frame wide = MakeFrame<std::int32_t>(3, 3, [](int, int) { return 1; });
  req.frameIndex = 0;
  EXPECT_EQ(Series({wide})->RenderFrame(&out, &req), -1);
  EXPECT_EQ(Px(out, 1, 1), kUntouched);
  s->SetPixelsUsable(false);
  EXPECT_EQ(s->RenderSigned16(&out, &req), -1);
  // A singular view draws nothing.
  s->SetPixelsUsable(true);
  std::memset(req.viewMatrix, 0, sizeof req.viewMatrix);
  EXPECT_EQ(s->RenderFrame(&out, &req), 0);
  EXPECT_EQ(Px(out, 1, 1), kUntouched);
}

// ---- thumbnails

TEST_F(RenderTest, ThumbnailFitsTheFrameIntoTheSquare) {
  auto value = [](int c, int r) { return std::uint16_t((c / 8 + r / 8 * 3) & 0xFF); };
  auto s = Series({MakeFrame<std::uint16_t>(512, 256, value)});
  DibBuffer out;
  Fill(out, 64, 64);
  ASSERT_EQ(s->RenderThumbnail(&out, 64, nullptr), 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool drawn = y >= 16 && y <= 47;
      EXPECT_EQ(Px(out, x, y), drawn ? Grey(value(8 * x, 8 * (y - 16))) : kUntouched)
          << x << "," << y;
    }
  // A request supplies window and frame.
  FrameRenderRequest req;
  req.windowWidth = 1;
  req.windowLevel = 0;
  Fill(out, 64, 64);
  ASSERT_EQ(s->RenderThumbnail(&out, 64, &req), 0);
  EXPECT_EQ(Px(out, 1, 17), Grey(255));
  // Its sampling and sharpening too, but none of its overlays.
  WorkbenchSettings colours;
  RebuildSignColorTables(colours);
  ByteBuffer mask;
  FillMask(mask, 512 * 256, 3);
  GrowArray<ValueColour> list;
  list.Append({0.0f, 0x0000AA});
  list.Append({1000.0f, 0x0000AA});
  req.windowWidth = 256;
  req.windowLevel = 128;
  req.markMask = &mask;
  req.showMarks = 1;
  req.display.markColours = &colours.SignColors;
  req.display.valueColours = &list;
  req.display.interpolation = kNearestSampling;
  req.display.convolution = 1;
  req.display.convolutionRate[0] = 0.5f;
  req.display.convolutionRate[1] = 0.0f;
  req.display.convolutionRate[2] = 0.0f;
  Fill(out, 64, 64);
  ASSERT_EQ(s->RenderThumbnail(&out, 64, &req), 0);
  EXPECT_EQ(Px(out, 10, 30), Grey(value(80, 112) / 2));
  req.display.interpolation = 2;
  Fill(out, 64, 64);
  ASSERT_EQ(s->RenderThumbnail(&out, 64, &req), 0);
  EXPECT_EQ(Px(out, 10, 30), kUntouched);
  req.frameIndex = 3;
  EXPECT_EQ(s->RenderThumbnail(&out, 64, &req), -3);
}

// ---- mirrored and 24-bit renderings

TEST_F(RenderTest, MirroredHalfBlendsWithItsMirrorImage) {
  auto s =
      Series({MakeFrame<std::uint16_t>(10, 4, [](int c, int) { return std::uint16_t(10 * c); })});
  DibBuffer out;
  FrameRenderRequest req;
  // A line on output column 0: mirror points lie left of the frame, so all stays plain.
  const std::int32_t edge[4] = {0, 0, 0, 10};
  Fill(out, 10, 4);
  ASSERT_EQ(s->RenderMirrored(&out, &req, edge), 0);
  for (int x = 1; x <= 8; ++x) EXPECT_EQ(Px(out, x, 1), Grey(10 * x)) << x;
  // A line on column 5: columns right of it blend with their mirror column 10 - x.
  const std::int32_t middle[4] = {5, 0, 5, 10};
  ASSERT_EQ(s->RenderMirrored(&out, &req, middle), 0);
  for (int x = 1; x <= 8; ++x) {
    const int expected = x > 5 && 10 - x >= 1 ? (10 * x + 10 * (10 - x)) / 2 : 10 * x;
    EXPECT_EQ(Px(out, x, 1), Grey(expected)) << x;
  }
  auto rgb = Series({Frame{3, 3, 8, 3, 0, std::vector<std::uint8_t>(27)}});
  EXPECT_EQ(rgb->RenderMirrored(&out, &req, middle), -1);
}

TEST_F(RenderTest, HighPrecisionSpansTwentyFourBits) {
  struct Case {
    float width;
    std::int16_t stored;
    std::uint32_t value;
  } cases[] = {
      {65536, 0, 8388608},
      {65536, 32767, 16776960},
      {65536, -32768, 0},
      {32768, 16384, 16777215},
  };
  for (const Case& c : cases) {
    // Read as signed whatever the pixel representation says.
    Frame f = MakeFrame<std::int16_t>(3, 3, [&](int, int) { return c.stored; });
    f.representation = 0;
    auto s = Series({f});
    DibBuffer out;
    Fill(out, 3, 3);
    FrameRenderRequest req;
    req.windowWidth = c.width;
    req.windowLevel = 0;
    ASSERT_EQ(s->RenderHighPrecision(&out, &req), 0);
    EXPECT_EQ(Px(out, 1, 1), c.value) << c.stored;
    s->volumePath = dir_ / "missing.vol";
    EXPECT_EQ(s->RenderHighPrecision(&out, &req), -4);
  }
  auto gray8 = Series({MakeFrame<std::uint8_t>(3, 3, [](int, int) { return std::uint8_t{1}; })});
  DibBuffer out;
  Fill(out, 3, 3);
  FrameRenderRequest req;
  EXPECT_EQ(gray8->RenderHighPrecision(&out, &req), -1);
}

}  // namespace
}  // namespace vx
