// Region statistics, neighbourhood sampling and the merge's frame copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/region_stats.h"

namespace vx {
namespace {

// Checks region statistics, neighbourhood grids and frame copies on small in-memory series whose
// results can be worked out by hand. SetUp must create the volume file first, since Series puts
// its path in every entity and the signed 16-bit statistics return -4 when it is missing. A test
// then builds an entity with Series, prepares a mask, grid or byte buffer, and calls the method
// under test, mostly with a FrameRenderRequest that picks the frame. In a mask, 0 and 128 count as
// inside and 255 as outside; statistics arrive as maximum, minimum and mean, in that order.
class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    volume_ = dir_ / "0.vol";
    // The file stays empty: it only has to exist and open, because the sample values come from the
    // records.
    std::FILE* f = std::fopen(volume_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  // One frame per entry of `frames`, samples of type T laid out columns x rows.
  template <class T>
  std::unique_ptr<FileEntity> Series(std::int32_t columns, std::int32_t rows,
                                     const std::vector<std::vector<T>>& frames, float slope = 1.0f,
                                     float intercept = 0.0f) {
    auto s = std::make_unique<FileEntity>(0);
    s->volumePath = volume_;
    s->rescaleSlope = slope;
    s->rescaleIntercept = intercept;
    s->size[0] = columns;
    s->size[1] = rows;
    s->size[2] = static_cast<std::int32_t>(frames.size());
    s->bitsAllocated = sizeof(T) * 8;
    s->samplesPerPixel = 1;
    for (const auto& values : frames) {
      auto* rec = new SeriesImageRecord;
      rec->columns = columns;
      rec->rows = rows;
      rec->bitsAllocated = sizeof(T) * 8;
      rec->samplesPerPixel = 1;
      // The signedness of T goes into the record, so a test picks signed or unsigned samples by
      // its template argument alone.
      rec->pixelRepresentation = std::is_signed_v<T> ? 1 : 0;
      // The size follows the values given, not columns x rows, which lets a test store a frame
      // that is too short.
      const auto bytes = static_cast<std::int32_t>(values.size() * sizeof(T));
      rec->pixels.Resize(bytes);
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (bytes > 0) std::memcpy(rec->pixels.data, values.data(), static_cast<std::size_t>(bytes));
      s->images.Append(rec);
    }
    return s;
  }

  static void ZeroMask(DibBuffer& mask, std::int32_t w, std::int32_t h) {
    // Unaligned rows make the stride equal the width, so in a 4 wide mask the first four bytes are
    // exactly row 0.
    ResizeMask8(mask, w, h, false);
    if (mask.size > 0) std::memset(mask.pixels, 0, static_cast<std::size_t>(mask.size));
  }
  // In a 4 x 4 frame the sample at row r, column c is 4 * r + c + 1; the sum is 136 and the mean
  // 8.5.
  static std::vector<std::int16_t> OneToSixteen() {
    std::vector<std::int16_t> v(16);
    for (int i = 0; i < 16; ++i) v[i] = static_cast<std::int16_t>(i + 1);
    return v;
  }

  test::TempDir dir_{"vx_stats_"};
  std::string volume_;
};

TEST_F(StatsTest, WholeFrameAndExcludedRow) {
  auto s = Series<std::int16_t>(4, 4, {OneToSixteen()});
  DibBuffer mask;
  ZeroMask(mask, 4, 4);
  FrameRenderRequest req;
  const float origin[2] = {0, 0};
  float result[3] = {};
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, origin, result), 16);
  EXPECT_FLOAT_EQ(result[0], 16);
  EXPECT_FLOAT_EQ(result[1], 1);
  EXPECT_FLOAT_EQ(result[2], 8.5f);

  std::memset(mask.pixels, 255, 4);  // row 0 outside
  // Dropping row 0 takes away 1 + 2 + 3 + 4 = 10, leaving 126 over 12 samples, a mean of 10.5.
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, origin, result), 12);
  EXPECT_FLOAT_EQ(result[0], 16);
  EXPECT_FLOAT_EQ(result[1], 5);
  EXPECT_FLOAT_EQ(result[2], 10.5f);
  // The outline value 128 counts as inside.
  std::memset(mask.pixels, 128, 4);
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, origin, result), 16);
}

TEST_F(StatsTest, PositionsTruncateTowardZero) {
  auto s = Series<std::int16_t>(4, 4, {OneToSixteen()});
  DibBuffer mask;
  ZeroMask(mask, 4, 4);
  for (int r = 0; r < 4; ++r) mask.pixels[r * mask.stride + 2] = 255;
  FrameRenderRequest req;
  // Column c is tested at c - 0.5: column 0 at cell 0, column 3 at cell 2.
  const float origin[2] = {0.5f, 0.0f};
  float result[3] = {};
  // Column 0 sits at -0.5 and truncates to cell 0; rounding down would give -1, off the mask, and
  // lose it. Columns 1 and 2 fall in cells 0 and 1, so just column 3, at 2.5, meets the marked
  // cell 2.
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, origin, result), 12);
  EXPECT_FLOAT_EQ(result[0], 15);  // 4, 8, 12 and 16 (column 3) are out
  EXPECT_FLOAT_EQ(result[1], 1);
}

TEST_F(StatsTest, ZoomedViewTestsEachImagePixelOnce) {
  auto s = Series<std::int16_t>(4, 4, {OneToSixteen()});
  DibBuffer mask;
  ZeroMask(mask, 16, 16);
  FrameRenderRequest req;
  // A scale of 4 in both directions puts image column c at cell 4 * c, so columns 0 to 3 land on
  // 0, 4, 8 and 12. The count is 16 image pixels, not the 256 mask cells.
  req.viewMatrix[0] = 4;
  req.viewMatrix[5] = 4;
  float result[3] = {};
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, nullptr, result), 16);
  // Only output cells up to 7 in both directions: image pixels 0 and 1 of rows 0 and 1.
  ZeroMask(mask, 8, 8);
  // Image pixel 2 would land on cell 8, one past the last cell of this mask, and is left out.
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, nullptr, result), 4);
  EXPECT_FLOAT_EQ(result[0], 6);
  EXPECT_FLOAT_EQ(result[2], (1 + 2 + 5 + 6) / 4.0f);
}

TEST_F(StatsTest, RescaledUnitsAndDepths) {
  auto ct = Series<std::int16_t>(3, 3, {std::vector<std::int16_t>(9, 0)}, 1.0f, -1024.0f);
  DibBuffer mask;
  ZeroMask(mask, 3, 3);
  FrameRenderRequest req;
  float result[3] = {};
  ct->ComputeRegionStatistics(&mask, &req, nullptr, result);
  EXPECT_FLOAT_EQ(result[0], -1024);
  EXPECT_FLOAT_EQ(result[1], -1024);
  EXPECT_FLOAT_EQ(result[2], -1024);

  // 60000 does not fit a signed 16-bit sample: read as signed it would be -5536 and give -11072
  // after the slope, not 120000.
  auto u16 = Series<std::uint16_t>(3, 3, {std::vector<std::uint16_t>(9, 60000)}, 2.0f, 0.0f);
  u16->ComputeRegionStatistics(&mask, &req, nullptr, result);
  EXPECT_FLOAT_EQ(result[0], 120000);

  // 250 plays the same part for bytes, as a signed reading would make it -6 and the minimum.
  auto u8 = Series<std::uint8_t>(3, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 250}});
  u8->ComputeRegionStatistics(&mask, &req, nullptr, result);
  EXPECT_FLOAT_EQ(result[0], 250);
  EXPECT_FLOAT_EQ(result[1], 1);
  EXPECT_EQ(u8->RegionStatisticsGray8(&mask, &req, nullptr, result), 9);
}

TEST_F(StatsTest, FailuresLeaveTheResultUntouched) {
  auto s = Series<std::int16_t>(4, 4, {OneToSixteen()});
  DibBuffer mask;
  ZeroMask(mask, 4, 4);
  FrameRenderRequest req;
  // Three distinct marker values show any write to the result; the lambda reads them by reference,
  // so each later call sees the current state.
  float result[3] = {-1, -2, -3};
  auto untouched = [&] { return result[0] == -1 && result[1] == -2 && result[2] == -3; };

  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, nullptr, nullptr, result), -2);
  // The series has a single frame, so index 1 is the first one out of range.
  req.frameIndex = 1;
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, nullptr, result), -3);
  s->ComputeRegionStatistics(&mask, &req, nullptr, result);
  req.frameIndex = 0;
  // An empty mask (fewer than three label points) counts nothing.
  DibBuffer empty;
  ZeroMask(empty, 0, 0);
  EXPECT_EQ(s->RegionStatisticsSigned16(&empty, &req, nullptr, result), 0);
  std::memset(mask.pixels, 255, static_cast<std::size_t>(mask.size));
  // With every cell outside, the count is 0 and no mean is written, so a caller must check the
  // count before using the result.
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, nullptr, result), 0);
  // The temporary volume file must open even though the values come from memory.
  std::memset(mask.pixels, 0, static_cast<std::size_t>(mask.size));
  s->volumePath = dir_ / "missing.vol";
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, nullptr, result), -4);
  s->ComputeRegionStatistics(&mask, &req, nullptr, result);
  EXPECT_TRUE(untouched());

  // This series has the existing volume path and the mask is all inside again, so the 32-bit depth
  // is what stops the calculation.
  auto s32 = Series<std::int32_t>(3, 3, {std::vector<std::int32_t>(9, 5)});
  s32->ComputeRegionStatistics(&mask, &req, nullptr, result);
  EXPECT_TRUE(untouched());
  auto rgb = Series<std::uint8_t>(3, 3, {std::vector<std::uint8_t>(27, 5)});
  rgb->samplesPerPixel = 3;
  rgb->ComputeRegionStatistics(&mask, &req, nullptr, result);
  EXPECT_TRUE(untouched());
}

TEST_F(StatsTest, ShortFrameCountsMissingSamplesAsZero) {
  // Four samples are stored where sixteen are expected; the other twelve still count, which brings
  // the minimum down to 0.
  auto s = Series<std::int16_t>(4, 4, {{9, 9, 9, 9}});
  DibBuffer mask;
  ZeroMask(mask, 4, 4);
  FrameRenderRequest req;
  float result[3] = {};
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, nullptr, result), 16);
  EXPECT_FLOAT_EQ(result[0], 9);
  EXPECT_FLOAT_EQ(result[1], 0);
}

// ---- neighbourhood sampling

float Cell(const DibBuffer& grid, int row, int column) {
  float v;
  // Grid cells are floats packed four bytes apart with no row padding; copying the bytes avoids
  // reading a byte buffer through a float pointer.
  std::memcpy(&v, grid.pixels + 4 * (row * grid.width + column), 4);
  return v;
}

TEST_F(StatsTest, GridAroundTheCornerHoldsNoValueOutside) {
  std::vector<std::int16_t> values(30 * 20);
  for (int i = 0; i < 30 * 20; ++i) values[i] = static_cast<std::int16_t>(i);
  auto s = Series<std::int16_t>(30, 20, {values}, 1.0f, -1024.0f);
  DibBuffer grid;
  grid.Resize(25, 25);
  FrameRenderRequest req;
  const std::int32_t point[2] = {0, 0};
  ASSERT_EQ(s->SampleNeighbourhood(&grid, point, &req), 0);
  for (int i = 0; i < 25; ++i)
    for (int j = 0; j < 25; ++j) {
      // Cell 12, 12 is the point itself, so cell i, j shows image row i - 12 and column j - 12.
      // Around point 0, 0 that spans -12 to 12, and the negative positions have no sample.
      const bool outside = i < 12 || j < 12 || i - 12 >= 20;
      const float expected =
          outside ? kNoSampleValue : static_cast<float>((i - 12) * 30 + (j - 12)) - 1024.0f;
      EXPECT_EQ(Cell(grid, i, j), expected) << i << "," << j;
    }
  EXPECT_EQ(Cell(grid, 12, 12), -1024.0f);

  // A point far off the image is no error: the call still returns 0 and fills the whole grid with
  // the no-value marker.
  const std::int32_t far[2] = {1000, -1000};
  ASSERT_EQ(s->SampleNeighbourhood(&grid, far, &req), 0);
  for (int i = 0; i < 25 * 25; ++i) ASSERT_EQ(Cell(grid, i / 25, i % 25), kNoSampleValue);
}

TEST_F(StatsTest, GridReadsUnsignedSamplesAndChecksTheLayout) {
  auto s = Series<std::uint16_t>(3, 3, {std::vector<std::uint16_t>(9, 50000)});
  DibBuffer grid;
  grid.Resize(3, 1);
  FrameRenderRequest req;
  // The point is column first, then row. Around column 2 the three cells show columns 1, 2 and 3,
  // and column 3 is past the edge of a 3 wide image.
  const std::int32_t point[2] = {2, 1};
  ASSERT_EQ(s->SampleNeighbourhood(&grid, point, &req), 0);
  EXPECT_EQ(Cell(grid, 0, 0), 50000.0f);
  EXPECT_EQ(Cell(grid, 0, 2), kNoSampleValue);

  EXPECT_EQ(s->SampleNeighbourhood(&grid, point, nullptr), -2);
  req.frameIndex = 2;
  EXPECT_EQ(s->SampleNeighbourhood(&grid, point, &req), -3);
  // A valid index again, so the -1 below comes from the 8-bit samples and not from the frame
  // check.
  req.frameIndex = 0;
  auto u8 = Series<std::uint8_t>(3, 3, {std::vector<std::uint8_t>(9, 1)});
  EXPECT_EQ(u8->SampleNeighbourhood(&grid, point, &req), -1);
}

// The renderers sharpen the series' working frame in place; a measurement after such a render
// (the viewer's usual order) must still see the stored values, whatever its request's display.
TEST_F(StatsTest, MeasuresStoredValuesAfterASharpenedRender) {
  auto s = Series<std::int16_t>(4, 4, {OneToSixteen()});
  FrameRenderRequest req;
  req.display.convolution = 1;
  req.display.convolutionRate[0] = 3.0f;  // every sample times three
  req.display.convolutionRate[1] = 0.0f;
  req.display.convolutionRate[2] = 0.0f;
  DibBuffer out;
  out.Resize(4, 4);
  ASSERT_EQ(s->RenderFrame(&out, &req), 0);
  std::int16_t sharpened;
  std::memcpy(&sharpened, s->workFrame.data, 2);
  // Without this check the rest could pass on a frame that was never sharpened, and would prove
  // nothing.
  ASSERT_EQ(sharpened, 3) << "the render sharpens the working frame";
  DibBuffer mask;
  ZeroMask(mask, 4, 4);
  float result[3] = {};
  // The same request is passed on with its convolution still set. Values taken from the working
  // frame would be three times larger, with a maximum of 48 and a mean of 25.5.
  EXPECT_EQ(s->RegionStatisticsSigned16(&mask, &req, nullptr, result), 16);
  EXPECT_FLOAT_EQ(result[0], 16);
  EXPECT_FLOAT_EQ(result[1], 1);
  EXPECT_FLOAT_EQ(result[2], 8.5f);
  DibBuffer grid;
  grid.Resize(1, 1);
  const std::int32_t point[2] = {0, 0};
  ASSERT_EQ(s->SampleNeighbourhood(&grid, point, &req), 0);
  EXPECT_EQ(Cell(grid, 0, 0), 1.0f);
}

// ---- the merge's frame copies

TEST_F(StatsTest, CopyFramePixelsCountsFromTheLastRecord) {
  auto s = Series<std::uint8_t>(2, 1, {{1, 2}, {3, 4}});
  ByteBuffer buffer;
  // A non-zero starting size makes it visible that a bad index empties the buffer.
  buffer.Resize(5);
  s->CopyFramePixels(&buffer, -1);
  EXPECT_EQ(buffer.size, 0);
  s->CopyFramePixels(&buffer, 2);
  EXPECT_EQ(buffer.size, 0);
  s->CopyFramePixels(&buffer, 0);
  ASSERT_EQ(buffer.size, 2);
  // Index 0 gives the last record, {3, 4}, and index 1 the one before it, so index i reads record
  // count - 1 - i.
  EXPECT_EQ(buffer.data[0], 3);
  s->CopyFramePixels(&buffer, 1);
  EXPECT_EQ(buffer.data[0], 1);
}

TEST_F(StatsTest, MaxProjectFrameKeepsTheLargerSample) {
  ByteBuffer buffer;
  auto u8 = Series<std::uint8_t>(2, 1, {{20, 100}});
  buffer.Resize(2);
  buffer.data[0] = 10;
  buffer.data[1] = 200;
  u8->MaxProjectFrame(&buffer, 0);
  EXPECT_EQ(buffer.data[0], 20);
  EXPECT_EQ(buffer.data[1], 200);

  // Three bytes do not match the two-byte frame; had the frame been merged, the first byte would
  // have become 20.
  buffer.Resize(3);  // another size: unchanged
  buffer.data[0] = 0;
  u8->MaxProjectFrame(&buffer, 0);
  EXPECT_EQ(buffer.data[0], 0);

  auto u16 = Series<std::uint16_t>(2, 1, {{40000, 5}});
  // Both large values have the top bit set, so a signed comparison would wrongly keep 300 and 5.
  std::uint16_t samples[2] = {300, 60000};
  buffer.Resize(4);
  std::memcpy(buffer.data, samples, 4);
  u16->MaxProjectFrame(&buffer, 0);
  std::memcpy(samples, buffer.data, 4);
  EXPECT_EQ(samples[0], 40000);
  EXPECT_EQ(samples[1], 60000);

  // Signed samples by their values: a negative one is below every positive one.
  auto s16 = Series<std::int16_t>(2, 1, {{-1000, 500}});
  // As unsigned numbers -1000 is 64536 and -7 is 65529, and both would win over the positive
  // samples.
  std::int16_t signedSamples[2] = {3, -7};
  std::memcpy(buffer.data, signedSamples, 4);
  s16->MaxProjectFrame(&buffer, 0);
  std::memcpy(signedSamples, buffer.data, 4);
  EXPECT_EQ(signedSamples[0], 3);
  EXPECT_EQ(signedSamples[1], 500);
}

// ---- the one-byte mask layout

TEST(ResizeMask8, StrideCapacityAndReuse) {
  struct Case {
    std::int32_t w, h;
    bool aligned;
    std::int32_t stride;
  } cases[] = {
      {5, 3, true, 8}, {5, 3, false, 5}, {8, 2, true, 8}, {0, 4, true, 0}, {1, 1, true, 4}};
  // A fresh buffer for each case keeps an earlier capacity from affecting the next. Aligned
  // strides round the width up to a multiple of four: 5 becomes 8, 1 becomes 4, and 8 stays.
  for (const Case& c : cases) {
    DibBuffer m;
    ResizeMask8(m, c.w, c.h, c.aligned);
    EXPECT_EQ(m.stride, c.stride) << c.w;
    EXPECT_EQ(m.size, c.stride * c.h);
    EXPECT_EQ(m.width, c.w);
    EXPECT_EQ(m.height, c.h);
    EXPECT_EQ(m.aligned, c.aligned ? 1 : 0);
  }
  DibBuffer m;
  ResizeMask8(m, 10, 10, false);
  EXPECT_EQ(m.capacity, 100);
  std::uint8_t* block = m.pixels;
  ResizeMask8(m, 5, 5, false);  // fits: same block, smaller size
  EXPECT_EQ(m.pixels, block);
  EXPECT_EQ(m.size, 25);
  EXPECT_EQ(m.capacity, 100);
  ResizeMask8(m, -1, 5, false);
  // A negative width is refused and the 5 x 5 layout stays as it was.
  EXPECT_EQ(m.width, 5);
  // 110 bytes exceed the capacity of 100 kept through the smaller size, so the buffer has to grow,
  // to exactly the size needed.
  ResizeMask8(m, 11, 10, false);
  EXPECT_EQ(m.capacity, 110);
}

}  // namespace
}  // namespace vx
