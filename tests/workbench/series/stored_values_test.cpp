// The workbench's series as DICOM defines its pictures and values, judged by an independent
// reader (DCMTK's dcm2pnm) and the standard's formulas: MONOCHROME1 shows its lowest value white
// in every rendering (the 2D view, its cached window steps, nearest sampling, thumbnails) while
// the samples stay as stored; only the Bits Stored bits ending at High Bit are a sample's value.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "shared/utility.h"
#include "tests/support/dcmtk_reference.h"
#include "tests/support/dicom_files.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

using test::El;
using test::Us;

constexpr int kSide = 64;

// One CR image of kSide x kSide; `sample(x, y)` gives each stored sample.
template <class Sample>
std::string Image(const std::string& photometric, int bitsAllocated, int bitsStored, int highBit,
                  int representation, Sample&& sample, const std::string& centre = "500",
                  const std::string& width = "1000") {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1");
  b += El(0x0008, 0x0018, "UI", "1.2.826.0.1.42.1");
  b += El(0x0008, 0x0060, "CS", "CR");
  b += El(0x0020, 0x000D, "UI", "1.2.826.0.1.42.2");
  b += El(0x0020, 0x000E, "UI", "1.2.826.0.1.42.3");
  b += Us(0x0028, 0x0002, 1) + El(0x0028, 0x0004, "CS", photometric);
  b += Us(0x0028, 0x0010, kSide) + Us(0x0028, 0x0011, kSide);
  b += Us(0x0028, 0x0100, bitsAllocated) + Us(0x0028, 0x0101, bitsStored) +
       Us(0x0028, 0x0102, highBit) + Us(0x0028, 0x0103, representation);
  b += El(0x0028, 0x1050, "DS", centre) + El(0x0028, 0x1051, "DS", width);
  std::string pixels;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const unsigned v = sample(x, y);
      pixels += static_cast<char>(v & 0xFF);
      if (bitsAllocated == 16) pixels += static_cast<char>(v >> 8);
    }
  return b + El(0x7FE0, 0x0010, bitsAllocated == 16 ? "OW" : "OB", pixels);
}

std::uint32_t Px(const DibBuffer& out, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, out.pixels + static_cast<std::size_t>(y) * out.stride + 4 * x, 4);
  return v;
}

class StoredValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    dir_.UseDataHome();
    dir_.UseTempFolder();
    Settings().DumpFilenameToIni = 0;
  }

  // The file written under `name` and loaded as the workbench loads it; its path in `path`.
  FileEntity* Load(SeriesCollection& c, const std::string& name, const std::string& bytes,
                   std::string& path) {
    path = test::WriteDicomFile(root_ + name, "image.dcm", bytes);
    EXPECT_EQ(c.AddFile(path), 0) << path;
    c.FinishAll();
    return c.GetCount() == 1 ? c.GetAt(0) : nullptr;
  }

  test::WorkbenchScratch dir_{"vx_stored_values_"};
  const std::string root_ = dir_.Path();
};

// Three bands, 0, 500 and 1000 (8-bit: 0, 128 and 255 at window 128/256), shown at the file's
// window by each renderer a view or a thumbnail uses, against dcm2pnm's picture of the file.
TEST_F(StoredValuesTest, EveryRenderingShowsWhatDcmtkShows) {
  struct Case {
    const char* name;
    const char* photometric;
    int bits;
  };
  const Case cases[] = {
      {"MONOCHROME1 16-bit", "MONOCHROME1", 16},
      {"MONOCHROME2 16-bit", "MONOCHROME2", 16},
      {"MONOCHROME1 8-bit", "MONOCHROME1", 8},
      {"MONOCHROME2 8-bit", "MONOCHROME2", 8},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool wide = c.bits == 16;
    const unsigned band[3] = {0, wide ? 500u : 128u, wide ? 1000u : 255u};
    auto sample = [&](int x, int) { return band[x < 21 ? 0 : x < 43 ? 1 : 2]; };
    const std::string centre = wide ? "500" : "128", width = wide ? "1000" : "256";
    SeriesCollection collection;
    std::string path;
    FileEntity* series =
        Load(collection, platform::Format("case%d/", n++),
             Image(c.photometric, c.bits, c.bits, c.bits - 1, 0, sample, centre, width), path);
    ASSERT_NE(series, nullptr);
    const test::GreyPicture reference = test::DcmtkPicture(
        path, std::stod(centre), std::stod(width), root_ + platform::Format("ref%d.pgm", n));
    ASSERT_EQ(reference.width, kSide);
    // The samples themselves are not turned over.
    {
      const SeriesLock hold = series->Lock();
      const SeriesImageRecord* record = series->GetImage(0);
      ASSERT_NE(record, nullptr);
      const int last = wide ? record->pixels.data[2 * (kSide - 1)] |
                                  record->pixels.data[2 * (kSide - 1) + 1] << 8
                            : record->pixels.data[kSide - 1];
      EXPECT_EQ(record->pixels.data[0], 0);
      EXPECT_EQ(last, static_cast<int>(band[2]));
    }
    for (const std::int32_t sampling : {kBilinearSampling, kNearestSampling}) {
      for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "sampling " << sampling << " way " << way);
        FrameRenderRequest request;
        request.windowWidth = std::stof(width);
        request.windowLevel = std::stof(centre);
        request.display.interpolation = sampling;
        DibBuffer out;
        out.Resize(kSide, kSide);
        std::memset(out.pixels, 0, static_cast<std::size_t>(out.size));
        ResampledFrame cache;
        std::int32_t rc = 0;
        if (way == 0) rc = series->RenderFrame(&out, &request);
        if (way == 1) rc = RenderFrameResampled(*series, &out, &request, cache);
        if (way == 2) rc = series->RenderThumbnail(&out, kSide, &request);
        ASSERT_EQ(rc, 0);
        for (const int x : {10, 32, 53}) {
          const std::uint32_t p = Px(out, x, 32) & 0xFFFFFF;
          EXPECT_EQ(p, (p & 0xFF) * 0x010101u) << "column " << x;
          EXPECT_NEAR(static_cast<int>(p & 0xFF), reference.At(x, 32), 2) << "column " << x;
        }
      }
    }
  }
}

// The value of a sample is its Bits Stored bits ending at High Bit, sign-extended when signed:
// as the series keeps it, so that every measurement, export and hand-off reads it.
TEST_F(StoredValuesTest, RecordsHoldTheStoredBitsEndingAtHighBit) {
  int n = 0;
  for (const test::StoredBitsCase& c : test::kStoredBitsCases) {
    SCOPED_TRACE(c.name);
    SeriesCollection collection;
    std::string path;
    FileEntity* series = Load(collection, platform::Format("bits%d/", n++),
                              Image("MONOCHROME2", c.bitsAllocated, c.bitsStored, c.highBit,
                                    c.representation, [&](int, int) { return c.raw; }),
                              path);
    ASSERT_NE(series, nullptr);
    const int expected = test::StoredValue(c.raw, c.bitsStored, c.highBit, c.representation != 0);
    const SeriesLock hold = series->Lock();
    const SeriesImageRecord* record = series->GetImage(0);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(record->pixels.size, c.bitsAllocated / 8 * kSide * kSide);
    for (const int i : {0, kSide * kSide - 1}) {
      int value = 0;
      if (c.bitsAllocated == 16) {
        const unsigned word = record->pixels.data[2 * i] | record->pixels.data[2 * i + 1] << 8;
        value = c.representation != 0 ? static_cast<std::int16_t>(word) : static_cast<int>(word);
      } else {
        value = c.representation != 0 ? static_cast<std::int8_t>(record->pixels.data[i])
                                      : record->pixels.data[i];
      }
      EXPECT_EQ(value, expected) << "sample " << i;
    }
  }
}

}  // namespace
}  // namespace vx
