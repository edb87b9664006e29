// The value reversal dialog on a byte-built unsigned CT series: the statistics it shows, the
// reversed volume's bytes, the run counter, and that an empty range, a missing program or a
// failed write never starts the 3D workstation.
#include "workbench/shell/value_reversal_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/viewer_test_files.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

using D = CReversalValueDialog;

class ReversalTest : public testing::Test {
 protected:
  ReversalTest() : owned_((test::App(), std::make_unique<D>())) {}
  void SetUp() override {
    Settings() = WorkbenchSettings();
    Settings().TempSavePath = dir_ / "temp/";
    std::filesystem::create_directories(dir_ / "temp");
    std::filesystem::create_directories(dir_ / "bin");
    std::ofstream(dir_ / "bin/vxTridex64") << "#!/bin/sh\n";
    LaunchContext launch;
    launch.programFolder = dir_ / "bin/";
    launch.start = [this](const std::string& program, const std::vector<std::string>& args, bool) {
      starts_.push_back(program + " " + args.at(0) + " " + args.at(1));
      return 42;
    };
    launch.ask = [this](const std::string& first, const std::string&) {
      told_.push_back(first);
      return 1;
    };
    dialog_.SetLaunchContext(launch);
    dialog_.Create();
  }
  FileEntity* Load(int frames) {
    for (int f = 0; f < frames; ++f) {
      viewertest::ViewerImage image;
      image.isSigned = false;
      image.instance = f + 1;
      image.z = 5.0f * static_cast<float>(f);
      image.columns = image.rows = 4;
      image.value = [f](int c, int r) {
        if (f == 0 && c == 0 && r == 0) return 4095;
        return f == 0 && c == 3 && r == 3 ? 0 : 10 * f + c + r;
      };
      EXPECT_EQ(collection_.AddFile(
                    viewertest::WriteImage(dir_ / "series", std::to_string(f) + ".dcm", image)),
                0);
    }
    collection_.FinishAll();
    FileEntity* series = collection_.GetAt(0);
    dialog_.SetSeries(series);
    return series;
  }
  std::vector<std::uint16_t> Volume(const std::string& base) {
    std::ifstream in(base + ".vol", std::ios::binary);
    std::vector<std::uint16_t> v;
    std::uint16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) v.push_back(s);
    return v;
  }

  test::TempDir dir_{"vx_reversal_"};
  SeriesCollection collection_;
  std::unique_ptr<D> owned_;
  D& dialog_ = *owned_;
  std::vector<std::string> starts_;
  std::vector<std::string> told_;
};

TEST_F(ReversalTest, StatisticsFillTheEditsAndCreateWritesTheReversedVolume) {
  Load(3);
  dialog_.OnStatistics();
  EXPECT_EQ(dialog_.GetItemText(D::kLowerBound), "-1024");
  EXPECT_EQ(dialog_.GetItemText(D::kReversalValue), "3071");
  EXPECT_EQ(dialog_.GetItemText(D::kFirstIndex), "0");
  EXPECT_EQ(dialog_.GetItemText(D::kLastIndex), "2");
  // Changing the lower bound has no effect on the volume.
  dialog_.SetItemText(D::kLowerBound, "500");
  const int k = D::NextVolumeNumber();
  ASSERT_EQ(dialog_.OnCreate3D(), 1);
  const std::string base = OwnTempFolder() + "revValue" + std::to_string(k);
  EXPECT_EQ(dialog_.LastBasePath(), base);
  const std::vector<std::uint16_t> v = Volume(base);
  ASSERT_EQ(v.size(), 3u * 16u);
  // Every stored value s becomes 4095 - s (3071 around the intercept -1024).
  EXPECT_EQ(std::count(v.begin(), v.end(), 0), 1);     // the 4095 of frame 0
  EXPECT_EQ(std::count(v.begin(), v.end(), 4095), 1);  // its 0
  EXPECT_EQ(v[16 + 5], 4095 - 12);                     // frame 1, column 1, row 1
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0], dir_ / "bin/vxTridex64 VxGate " + base + ".ini");
  EXPECT_EQ(platform::Profile(base + ".ini").GetString("DataInfo", "ImageCount", ""), "3");
  // The next create takes the next number.
  ASSERT_EQ(dialog_.OnCreate3D(), 1);
  EXPECT_EQ(dialog_.LastBasePath(), OwnTempFolder() + "revValue" + std::to_string(k + 1));
}

TEST_F(ReversalTest, EmptyOrWrappedRangesAndMissingProgramsStartNothing) {
  Load(2);
  struct Case {
    const char* first;
    const char* last;
    int result;
  } cases[] = {
      {"1", "0", -2},          // inverted
      {"5", "9", -2},          // outside the series
      {"-1", "-1", -2},        // never a huge unsigned index
      {"0", "4294967295", 1},  // clamped, not wrapped to -1
  };
  for (const Case& c : cases) {
    starts_.clear();
    dialog_.SetItemText(D::kFirstIndex, c.first);
    dialog_.SetItemText(D::kLastIndex, c.last);
    EXPECT_EQ(dialog_.OnCreate3D(), c.result) << c.first << "-" << c.last;
    EXPECT_EQ(starts_.size(), c.result == 1 ? 1u : 0u);
  }
  // Empty edits write image 0 reversed around 0.
  dialog_.SetItemText(D::kFirstIndex, "");
  dialog_.SetItemText(D::kLastIndex, "");
  EXPECT_EQ(dialog_.OnCreate3D(), 1);

  // A temporary folder that cannot be written: told, not started.
  starts_.clear();
  std::ofstream(dir_ / "a-file") << "x";
  Settings().TempSavePath = dir_ / "a-file/folder/";
  EXPECT_EQ(dialog_.OnCreate3D(), -3);
  EXPECT_TRUE(starts_.empty());

  std::filesystem::remove(dir_ / "bin/vxTridex64");
  told_.clear();
  EXPECT_EQ(dialog_.OnCreate3D(), -1);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], "vxTridex64 未找到!");
}

TEST(ReversalWithoutSeries, NothingHappens) {
  test::App();
  D dialog;
  dialog.Create();
  dialog.OnStatistics();
  EXPECT_EQ(dialog.GetItemText(D::kFirstIndex), "");
  EXPECT_EQ(dialog.OnCreate3D(), 0);
}

}  // namespace
}  // namespace vx
