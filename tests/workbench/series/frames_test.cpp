// The frames a series makes of its files, as writers split them: JPEG 2000 code streams over
// several fragments (with and without an offset table), code streams cut short, and several
// multi-frame files of one series, each of its own number of frames, paged file by file. Every
// picture is the test's own, encoded losslessly by OpenJPEG's encoder, so each frame must come
// back sample for sample, and a frame that cannot be decoded must give no picture at all and a
// notice.
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "shared/notices.h"
#include "tests/support/dicom_files.h"
#include "tests/support/qt_app.h"
#include "tests/support/workbench_scratch.h"
#include "tests/workbench/series/j2k_test_encoder.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"

namespace vx {
namespace {

using test::El;
using test::Encapsulated;
using test::Fragments;
using test::Item;
using test::U16;
using test::U32;
using test::Us;

constexpr int kColumns = 11, kRows = 7;

// The 16-bit sample of frame `f` at (x, y): unique over the frame and the frames, and unlike its
// mirror images, so a lost, swapped or flipped frame shows.
std::uint16_t Sample(int f, int x, int y) {
  return static_cast<std::uint16_t>(1000 * f + 37 * y + x);
}

// Frame f's samples as a series keeps them: little-endian, rows top to bottom.
std::string FrameBytes(int f) {
  std::string out;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) out += U16(Sample(f, x, y));
  return out;
}

// Frame f as a lossless JPEG 2000 code stream of OpenJPEG's encoder.
std::string CodeStream(int f) {
  test::Picture p;
  p.width = kColumns;
  p.height = kRows;
  p.precision = 16;
  p.colourSpace = OPJ_CLRSPC_GRAY;
  p.planes.assign(1, {});
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) p.planes[0].push_back(Sample(f, x, y));
  const test::Bytes bytes = test::Encode(p);
  return std::string(bytes.begin(), bytes.end());
}

struct Attributes {
  std::string syntax = "1.2.840.10008.1.2.4.90";
  std::string instance;     // none when empty
  int frames = 1;           // Number of Frames, written when above 1
  std::string position;     // none when empty
  std::string orientation;  // none when empty
};

// A 16-bit grey file of ours around the pixel data element.
std::string File(const Attributes& s, const std::string& pixelData) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", s.syntax);
  b += El(0x0008, 0x0060, "CS", "US") + El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7.69");
  if (!s.instance.empty()) b += El(0x0020, 0x0013, "IS", s.instance);
  if (!s.position.empty()) b += El(0x0020, 0x0032, "DS", s.position);
  if (!s.orientation.empty()) b += El(0x0020, 0x0037, "DS", s.orientation);
  b += Us(0x0028, 0x0002, 1) + El(0x0028, 0x0004, "CS", "MONOCHROME2");
  if (s.frames > 1) b += El(0x0028, 0x0008, "IS", std::to_string(s.frames));
  b += Us(0x0028, 0x0010, kRows) + Us(0x0028, 0x0011, kColumns) + Us(0x0028, 0x0100, 16) +
       Us(0x0028, 0x0101, 16) + Us(0x0028, 0x0102, 15) + Us(0x0028, 0x0103, 0);
  return b + pixelData;
}

std::string Pixels(const SeriesImageRecord* r) {
  return r == nullptr ? "(none)"
                      : std::string(reinterpret_cast<const char*>(r->pixels.data),
                                    static_cast<std::size_t>(std::max(r->pixels.size, 0)));
}

// Which of the test's frames a record holds (-1: none of them).
int FrameOf(const SeriesImageRecord* r) {
  for (int f = 0; f < 12; ++f)
    if (Pixels(r) == FrameBytes(f)) return f;
  return -1;
}

class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    ASSERT_TRUE(dir_.Ok());
    dir_.UseTempFolder();
    Settings().DumpFilenameToIni = 0;
    Settings().EnableSignDialog = 0;
    SetNoticeHook([this](std::string_view text, std::string_view, std::uint32_t) {
      notices_.emplace_back(text);
      return 1;
    });
  }
  void TearDown() override { SetNoticeHook({}); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  // The frames of the series' images, in the order it pages them.
  static std::vector<int> Paged(FileEntity& series) {
    std::vector<int> out;
    const SeriesLock hold = series.Lock();
    for (int i = 0; i < series.GetImageCount(); ++i) out.push_back(FrameOf(series.GetImage(i)));
    return out;
  }

  test::WorkbenchScratch dir_{"vx_frames_"};
  std::vector<std::string> notices_;
};

// Code streams split over fragments come back whole, whichever way the file tells where a frame
// starts: one frame in several fragments, frames of several fragments with an empty offset
// table (each code stream's start marker opens its frame) or with a filled one.
TEST_F(FramesTest, AFrameSplitOverFragmentsIsJoined) {
  struct Case {
    const char* name;
    std::vector<int> fragmentsPerFrame;  // one entry per frame
    bool table;
  } cases[] = {
      {"one frame in two fragments", {2}, false},
      {"one frame in three fragments, with its table", {3}, true},
      {"three frames of three fragments", {3, 3, 3}, false},
      {"three frames of three fragments, with their table", {3, 3, 3}, true},
      {"frames of one, four and two fragments", {1, 4, 2}, false},
      {"frames of one, four and two fragments, with their table", {1, 4, 2}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> frames;
    std::vector<int> expected;
    for (std::size_t f = 0; f < c.fragmentsPerFrame.size(); ++f) {
      frames.push_back(Fragments(CodeStream(static_cast<int>(f)), c.fragmentsPerFrame[f]));
      expected.push_back(static_cast<int>(f));
    }
    Attributes attributes;
    attributes.frames = static_cast<int>(frames.size());
    SeriesCollection collection;
    const std::string folder = "split" + std::to_string(++n) + "/";
    ASSERT_EQ(collection.AddFile(
                  Write(folder + "1.dcm", File(attributes, Encapsulated(frames, c.table)))),
              0);
    collection.FinishAll();
    collection.ReportLoadProblems();
    FileEntity* series = collection.GetAt(0);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(Paged(*series), expected);
    EXPECT_TRUE(notices_.empty()) << notices_.front();
  }
}

// The raw volume written for the 3D workstation holds the decoded frames and nothing else:
// two single-frame files, each code stream in two fragments, at two positions.
TEST_F(FramesTest, TheVolumeOfSplitFramesHoldsTheirSamples) {
  SeriesCollection collection;
  for (int f = 0; f < 2; ++f) {
    Attributes attributes;
    attributes.instance = std::to_string(f + 1);
    attributes.position = "0\\0\\" + std::to_string(f);
    attributes.orientation = "1\\0\\0\\0\\1\\0";
    ASSERT_EQ(collection.AddFile(
                  Write("volume/" + std::to_string(f) + ".dcm",
                        File(attributes, Encapsulated({Fragments(CodeStream(f), 2)}, false)))),
              0);
  }
  collection.FinishAll();
  FileEntity* series = collection.GetAt(0);
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->CanBuildVolume(), 1);
  ASSERT_EQ(series->WriteVolumeFile(), kVolumeOk);
  std::ifstream in(series->volumePath, std::ios::binary);
  const std::string volume((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Slices from the lowest position up.
  EXPECT_EQ(volume, FrameBytes(0) + FrameBytes(1));
}

// A code stream cut short gives no picture and a notice; the frames around it still show. One
// notice for the load, naming every series concerned.
TEST_F(FramesTest, ACutCodeStreamGivesNoPictureAndANotice) {
  struct Case {
    const char* name;
    int frames;
    int cut;  // the frame cut to 60 %
    int fragments;
    std::vector<int> shown;
  } cases[] = {
      {"a single frame", 1, 0, 1, {}},
      {"the first of three", 3, 0, 1, {1, 2}},
      {"the middle one of three, in three fragments each", 3, 1, 3, {0, 2}},
      {"the last of three", 3, 2, 1, {0, 1}},
  };
  SeriesCollection collection;
  int n = 0;
  std::string ids;
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> frames;
    for (int f = 0; f < c.frames; ++f) {
      std::string stream = CodeStream(f);
      if (f == c.cut) stream.resize(stream.size() * 6 / 10 / 2 * 2);
      frames.push_back(Fragments(stream, c.fragments));
    }
    Attributes attributes;
    attributes.frames = c.frames;
    // Each in a folder of its own: a series of its own.
    const std::string name = "cut" + std::to_string(n++) + "/1.dcm";
    ASSERT_EQ(collection.AddFile(Write(name, File(attributes, Encapsulated(frames, false)))), 0);
    ids += (ids.empty() ? "" : "、") + std::to_string(n - 1);
  }
  collection.FinishAll();
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].name);
    FileEntity* series = collection.GetAt(i);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(Paged(*series), cases[i].shown);
  }
  collection.ReportLoadProblems();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "序列 " + ids + " 的压缩图像未能解码：文件无法读取或无法解码。");
  // Told once: the next load's report has nothing to say of them.
  collection.ReportLoadProblems();
  EXPECT_EQ(notices_.size(), 1u);
}

// Several multi-frame files of one series are paged file by file in the order of their instance
// numbers (in the order they came when they have none), each file's frames in their order, and
// every file gives all of its own frames, whatever the first one holds.
TEST_F(FramesTest, MultiFrameFilesArePagedFileByFile) {
  struct Case {
    const char* name;
    std::string syntax;
    std::vector<int> frames;            // of each file, in the order the files are added
    std::vector<std::string> instance;  // of each file
    std::string position;               // of every file
  } cases[] = {
      {"JPEG 2000, 3 and 3", "1.2.840.10008.1.2.4.90", {3, 3}, {"2", "1"}, ""},
      {"JPEG 2000, 2 and 4", "1.2.840.10008.1.2.4.91", {2, 4}, {"2", "1"}, "1\\2\\3"},
      {"JPEG 2000, 2 and 4, no instance numbers", "1.2.840.10008.1.2.4.90", {2, 4}, {"", ""}, ""},
      {"native, 3 and 3", "1.2.840.10008.1.2.1", {3, 3}, {"2", "1"}, ""},
      {"native, 2 and 4", "1.2.840.10008.1.2.1", {2, 4}, {"2", "1"}, "1\\2\\3"},
      {"JPEG lossless, 3 and 3", "1.2.840.10008.1.2.4.70", {3, 3}, {"2", "1"}, ""},
      {"JPEG lossless, 2 and 4", "1.2.840.10008.1.2.4.70", {2, 4}, {"2", "1"}, "1\\2\\3"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeriesCollection collection;
    const std::string folder = "paged" + std::to_string(++n) + "/";
    // File k's frames are the test's frames 4k ... 4k + frames - 1.
    std::vector<std::pair<std::string, std::vector<int>>> files;
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      Attributes attributes;
      attributes.syntax = c.syntax;
      attributes.frames = c.frames[k];
      attributes.instance = c.instance[k];
      attributes.position = c.position;
      std::vector<int> own;
      std::string pixelData;
      std::vector<std::vector<std::string>> streams;
      for (int f = 0; f < c.frames[k]; ++f) {
        const int frame = 4 * static_cast<int>(k) + f;
        own.push_back(frame);
        if (c.syntax == "1.2.840.10008.1.2.1")
          pixelData += FrameBytes(frame);
        else if (c.syntax == "1.2.840.10008.1.2.4.70")
          streams.push_back({std::string("\xFF\xD8 frame ", 8) + std::to_string(frame) +
                             std::string("\xFF\xD9\0", 3)});
        else
          streams.push_back(Fragments(CodeStream(frame), 1));
      }
      if (!pixelData.empty())
        pixelData = El(0x7FE0, 0x0010, "OW", pixelData);
      else
        pixelData = Encapsulated(streams, false);
      const std::string path =
          Write(folder + std::to_string(k) + ".dcm", File(attributes, pixelData));
      ASSERT_EQ(collection.AddFile(path), 0);
      files.emplace_back(path, own);
    }
    collection.FinishAll();
    ASSERT_EQ(collection.GetCount(), 1);
    FileEntity* series = collection.GetAt(0);
    // The expected pages: the files by instance number (as added when they have none).
    std::vector<std::size_t> order(files.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::atoi(c.instance[a].c_str()) < std::atoi(c.instance[b].c_str());
    });
    std::vector<std::string> expected, paged;
    for (std::size_t k : order)
      for (std::size_t f = 0; f < files[k].second.size(); ++f)
        expected.push_back(files[k].first + " frame " + std::to_string(f) + " = " +
                           std::to_string(files[k].second[f]));
    {
      const SeriesLock hold = series->Lock();
      for (int i = 0; i < series->GetImageCount(); ++i) {
        const SeriesImageRecord* r = series->GetImage(i);
        // Frames the simple viewer decodes hold no samples yet: the frame number stands in.
        const std::vector<int>& own = files[r->path == files[0].first ? 0 : 1].second;
        const int frame = c.syntax != "1.2.840.10008.1.2.4.70" ? FrameOf(r)
                          : r->frame >= 0 && r->frame < static_cast<int>(own.size())
                              ? own[static_cast<std::size_t>(r->frame)]
                              : -1;
        paged.push_back(r->path + " frame " + std::to_string(r->frame) + " = " +
                        std::to_string(frame));
      }
    }
    EXPECT_EQ(paged, expected);
  }
}

}  // namespace
}  // namespace vx
