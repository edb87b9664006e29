// The loader thread adding files to a collection while other threads paint, measure, read and
// export the same series. The assertions hold whatever the interleaving; the test earns its keep
// under ThreadSanitizer (scripts/test --tsan), which reports any field or record a thread touches
// without the series' lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "shared/buffers.h"
#include "tests/support/dicom_files.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace {

using vx::FileEntity;
using vx::SeriesCollection;

constexpr int kSide = 16;
constexpr int kSeries = 3;
constexpr int kFilesPerSeries = 24;

using vx::test::El;
using vx::test::U16;

// Slice k of series s: 16 x 16 signed 16-bit pixels of value 100 s + k.
std::string Slice(int s, int k) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0060, "CS", "CT") + El(0x0010, 0x0010, "PN", "Thread^Tests");
  b += El(0x0020, 0x000E, "UI", "1.2.826.0.1.99." + std::to_string(s));
  b += El(0x0020, 0x0013, "IS", std::to_string(k + 1));
  b += El(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(k * 2));
  b += El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += El(0x0028, 0x0002, "US", U16(1)) + El(0x0028, 0x0010, "US", U16(kSide)) +
       El(0x0028, 0x0011, "US", U16(kSide));
  b += El(0x0028, 0x0030, "DS", "0.5\\0.75") + El(0x0028, 0x0100, "US", U16(16)) +
       El(0x0028, 0x0103, "US", U16(1));
  b += El(0x0028, 0x1050, "DS", "40") + El(0x0028, 0x1051, "DS", "400");
  std::string pixels;
  for (int i = 0; i < kSide * kSide; ++i) pixels += U16(static_cast<std::uint16_t>(100 * s + k));
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

class SeriesThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    saved_ = vx::Settings();
    vx::Settings().TempSavePath = dir_ / "temp/";
    vx::Settings().DumpFilenameToIni = 1;
    vx::Settings().EnableSignDialog = 1;
    // Interleaved, as a folder listing of several series comes.
    for (int k = 0; k < kFilesPerSeries; ++k) {
      for (int s = 0; s < kSeries; ++s) {
        const std::string path = dir_ / platform::Format("in/%d_%02d.dcm", s, k);
        if (k == 0 && s == 0) std::filesystem::create_directories(dir_ / "in");
        const std::string bytes = Slice(s, k);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        paths_.push_back(path);
      }
    }
    std::filesystem::create_directories(dir_ / "out");
  }
  void TearDown() override { vx::Settings() = saved_; }

  vx::test::TempDir dir_{"vx_series_threads_"};
  vx::WorkbenchSettings saved_;
  std::vector<std::string> paths_;
};

// What a view does with a series while it loads: every value it reads must be one the loader
// has finished writing.
void PaintAndMeasure(FileEntity& e, vx::DibBuffer& out) {
  const std::int32_t count = e.GetImageCount();
  const std::array<std::int32_t, 3> size = e.GetSize();
  const std::array<float, 3> spacing = e.GetSpacing();
  const std::array<float, 9> orientation = e.GetOrientation();
  if (count > 0) {
    EXPECT_EQ(size[0], kSide);
    EXPECT_EQ(size[1], kSide);
    EXPECT_FLOAT_EQ(spacing[0], 0.75f);
    EXPECT_FLOAT_EQ(orientation[0], 1.0f);
    EXPECT_FLOAT_EQ(e.GetWindowWidth(), 400.0f);
    EXPECT_EQ(e.GetDicomInfo().Modality, "CT");
    EXPECT_EQ(e.GetModalityCode(), 0);
    EXPECT_EQ(e.GetTransferSyntaxCode(), 1);
    EXPECT_FALSE(e.GetSeriesUid().empty());
  }
  e.IsEmpty();
  e.CanBuildVolume();
  e.LengthInMm(3.0f, 4.0f);
  e.GetDescriptionPath();
  if (count == 0) return;

  vx::FrameRenderRequest request;
  request.frameIndex = count - 1;
  request.windowWidth = e.GetWindowWidth();
  request.windowLevel = e.GetWindowLevel();
  EXPECT_EQ(e.RenderFrame(&out, &request), 0);
  EXPECT_EQ(e.RenderThumbnail(&out, 8, &request), 0);
  EXPECT_FALSE(e.GetImagePath(count - 1).empty());
  e.GetSliceLocation(0);

  vx::DibBuffer mask;
  mask.Resize(4, 4);
  std::memset(mask.pixels, 0xFF, static_cast<std::size_t>(mask.size));
  const float origin[2] = {0.0f, 0.0f};
  float stats[3] = {0, 0, 0};
  e.ComputeRegionStatistics(&mask, &request, origin, stats);

  vx::ByteBuffer frame;
  e.CopyFramePixels(&frame, count - 1);
  EXPECT_EQ(frame.size, kSide * kSide * 2);
  e.MaxProjectFrame(&frame, 0);

  // A caller walking the records holds the series' lock for the whole walk.
  const vx::SeriesLock hold = e.Lock();
  for (std::int32_t i = 0; i < e.GetImageCount(); ++i) {
    const vx::SeriesImageRecord* r = e.GetImage(i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pixels.size, kSide * kSide * 2);
    EXPECT_EQ(r->markMask.size, kSide * kSide);
  }
}

// What the exports do meanwhile: they read the records and write files of their own.
void Export(FileEntity& e, const std::string& folder) {
  float range[2] = {0, 0};
  e.GetValueRange(range);
  e.WriteDescription(folder + platform::Format("%d.ini", e.GetId()));
  e.CopyFilesToFolder(folder, e.GetImageCount() - 1, 0);
  e.WriteVolumeFile();
  e.WriteSignVolume();
}

TEST_F(SeriesThreadsTest, LoaderAddsWhileOtherThreadsPaintReadAndExport) {
  SeriesCollection c;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (const std::string& p : paths_) EXPECT_EQ(c.AddFile(p), 0) << p;
    c.FinishAll();
    done = true;
  });

  // The user-interface thread: paints, measures and exports.
  std::thread ui([&] {
    vx::DibBuffer out;
    out.Resize(kSide, kSide);
    const std::string folder = dir_ / "out/";
    for (bool last = false; !last;) {
      last = done;
      for (std::int32_t i = 0; i < c.GetCount(); ++i) {
        FileEntity* e = c.GetAt(i);
        ASSERT_NE(e, nullptr);
        PaintAndMeasure(*e, out);
        Export(*e, folder);
      }
    }
  });

  // A second reader, as a thumbnail strip on a worker would be: only copies and renders.
  vx::DibBuffer thumb;
  thumb.Resize(8, 8);
  for (bool last = false; !last;) {
    last = done;
    for (std::int32_t i = 0; i < c.GetCount(); ++i) {
      FileEntity* e = c.GetAt(i);
      vx::FrameRenderRequest request;
      request.frameIndex = std::max(e->GetImageCount() - 1, 0);
      e->RenderThumbnail(&thumb, 8, &request);
      e->GetSize();
      e->GetDicomInfo();
    }
  }
  loader.join();
  ui.join();

  ASSERT_EQ(c.GetCount(), kSeries);
  for (std::int32_t i = 0; i < kSeries; ++i) {
    FileEntity* e = c.GetAt(i);
    EXPECT_EQ(e->GetImageCount(), kFilesPerSeries);
    EXPECT_EQ(e->GetSize()[2], kFilesPerSeries);
    EXPECT_FLOAT_EQ(e->GetSpacing()[2], 2.0f);
    const vx::SeriesLock hold = e->Lock();
    // Slice order: highest position first, each frame still holding its own file's pixels.
    for (std::int32_t k = 0; k < kFilesPerSeries; ++k) {
      const vx::SeriesImageRecord* r = e->GetImage(k);
      std::int16_t v = 0;
      std::memcpy(&v, r->pixels.data, 2);
      EXPECT_EQ(v, 100 * i + (kFilesPerSeries - 1 - k)) << i << " " << k;
    }
  }
}

// The loader's later writes (the slice order, the geometry FinishLoading fills in, the first
// file's attributes) made over and over while a reader calls every getter in turn. The reader
// pauses between calls so that the writer gets the lock between them; a getter that reads
// without the lock then meets a write it is not ordered with, which TSan reports.
TEST_F(SeriesThreadsTest, GettersTakeTheLockWhileTheSeriesChanges) {
  SeriesCollection c;
  for (int k = 0; k < 6; ++k)
    ASSERT_EQ(c.AddFile(paths_[static_cast<std::size_t>(k * kSeries)]), 0);
  ASSERT_EQ(c.GetCount(), 1);
  FileEntity* e = c.GetAt(0);
  vx::DicomFileAnalyzer first;
  first.Analyze(paths_[0]);
  ASSERT_EQ(first.resultCode, vx::kDicomDisplayable);

  vx::DibBuffer out;
  out.Resize(kSide, kSide);
  const std::vector<std::function<void()>> getters = {
      [&] { EXPECT_EQ(e->GetSize()[0], kSide); },
      [&] { EXPECT_EQ(e->GetSize2()[2], 6); },
      [&] { EXPECT_FLOAT_EQ(e->GetSpacing()[2], 2.0f); },
      [&] { EXPECT_FLOAT_EQ(e->GetOrientation()[8], 1.0f); },
      [&] { EXPECT_FLOAT_EQ(e->GetWindowLevel(), 40.0f); },
      [&] { EXPECT_FLOAT_EQ(e->GetWindowWidth(), 400.0f); },
      [&] { EXPECT_EQ(e->GetTransferSyntaxCode(), 1); },
      [&] { EXPECT_EQ(e->GetModalityCode(), 0); },
      [&] { EXPECT_EQ(e->GetDicomInfo().PatientName, "Thread^Tests"); },
      [&] { e->IsExternallyDecoded(); },
      [&] { EXPECT_EQ(e->GetImageCount(), 6); },
      [&] { EXPECT_FALSE(e->GetImagePath(5).empty()); },
      [&] { e->GetSliceLocation(5); },
      [&] { e->GetFileFrameIndex(5); },
      [&] { e->CanBuildVolume(); },
      [&] { e->LengthInMm(1.0f, 1.0f); },
      [&] { e->AreaInMm2(2.0); },
      [&] { EXPECT_FALSE(e->GetSeriesUid().empty()); },
      [&] { EXPECT_FALSE(e->GetDescriptionPath().empty()); },
      [&] { e->GetSignDescriptionPath(); },
      [&] {
        vx::FrameRenderRequest request;
        request.frameIndex = 5;
        e->RenderFrame(&out, &request);
      },
  };
  e->FinishLoading();  // the values the reader expects, from the start
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 150; ++i) {
      e->ReadAttributes(&first);
      e->FinishLoading();
      e->MarkExternallyDecoded();
      e->SetPixelsUsable(true);
    }
    stop = true;
  });
  do {
    for (const auto& get : getters) {
      get();
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  } while (!stop);
  writer.join();
}

// Several loaders at once (a folder scan split across workers): a file goes into exactly one
// series, and no series is made twice for one series UID.
TEST_F(SeriesThreadsTest, TwoLoadersJoinEachFileOnce) {
  SeriesCollection c;
  std::vector<std::thread> loaders;
  for (int t = 0; t < 2; ++t) {
    loaders.emplace_back([&, t] {
      for (std::size_t k = static_cast<std::size_t>(t); k < paths_.size(); k += 2)
        EXPECT_EQ(c.AddFile(paths_[k]), 0);
    });
  }
  for (std::thread& t : loaders) t.join();
  c.FinishAll();
  ASSERT_EQ(c.GetCount(), kSeries);
  for (std::int32_t i = 0; i < kSeries; ++i)
    EXPECT_EQ(c.GetAt(i)->GetImageCount(), kFilesPerSeries);
}

}  // namespace
