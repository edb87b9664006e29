// Emptying the working folders when the main window goes: which folders, what survives.
#include "workbench/shell/working_folders.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "shared/utility.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// HOME and the user data folder of this test, so the guards are tested against known places.
const test::TempDir& Home() {
  static test::TempDir dir("vx_folders_home_");
  return dir;
}
const bool kHomeSet = [] {
  setenv("HOME", Home().Path().c_str(), 1);
  setenv("XDG_DATA_HOME", (Home().Path() + "data").c_str(), 1);
  return true;
}();

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

TEST(DownloadKeepList, TodayAndTheDaysBefore) {
  EXPECT_TRUE(DownloadKeepList("/d/", 0).empty());
  EXPECT_TRUE(DownloadKeepList("/d/", -2).empty());
  const auto keep = DownloadKeepList("/d/", 3);
  ASSERT_EQ(keep.size(), 3u);
  EXPECT_EQ(keep[0], "/d/" + FormatDateAfterDays(0));
  EXPECT_EQ(keep[1], "/d/" + FormatDateAfterDays(-1));
  EXPECT_EQ(keep[2], "/d/" + FormatDateAfterDays(-2));
  // The path text is used as it is: without its "/" the entries match no date folder.
  EXPECT_EQ(DownloadKeepList("/d", 1)[0], "/d" + FormatDateAfterDays(0));
}

TEST(MayEmptyWorkingFolder, RefusesRootsHomesAndTheProgramsOwnFolders) {
  const test::TempDir work("vx_folders_work_");
  const std::string home = Home().Path();
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"", false},
      {"/", false},
      {"/a/", false},  // three characters, as "C:\" on the original
      {"/usr/", false},
      {"/tmp", false},
      {"relative/folder/", false},
      {home, false},
      {home + "/", false},
      {home + "data/", false},              // holds the user data folder
      {platform::UserDataFolder(), false},  // the user data folder itself
      {platform::ProgramFolder(), false},
      {home + "data/vxsuite/vxTempData/", true},  // the default temporary folder
      {work.Path() + "temp/", true},
      {work.Path() + "temp/../../", false},  // resolves to /tmp, right below the root
      {home + "work/../", false},            // resolves to home
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MayEmptyWorkingFolder(c.path), c.allowed);
  }
}

class CleanUpTest : public testing::Test {
 protected:
  void SetUp() override {
    settings_.AutoDelTempFile = 1;
    settings_.TempSavePath = dir_.Path() + "temp/";
    settings_.AccpetFileSavePath = dir_.Path() + "received/";
    settings_.DownloadPath = dir_.Path() + "download/";
    Touch(settings_.TempSavePath + "a.dcm");
    Touch(settings_.TempSavePath + "sub/b.dcm");
    Touch(settings_.AccpetFileSavePath + "c.dcm");
    Touch(settings_.DownloadPath + "loose.zip");
    for (int day = 0; day < 5; ++day)
      Touch(settings_.DownloadPath + FormatDateAfterDays(-day) + "/s.dcm");
    Touch(settings_.DownloadPath + "other/s.dcm");
  }
  bool Exists(const std::string& p) const { return fs::exists(p); }

  test::TempDir dir_{"vx_folders_clean_"};
  WorkbenchSettings settings_;
};

TEST_F(CleanUpTest, KeepsTheDateFoldersOfTheLastDays) {
  settings_.DataKeepDays = 3;
  CleanUpWorkingFolders(settings_);
  EXPECT_FALSE(Exists(settings_.TempSavePath));
  EXPECT_FALSE(Exists(settings_.AccpetFileSavePath));
  EXPECT_TRUE(Exists(settings_.DownloadPath));
  EXPECT_FALSE(Exists(settings_.DownloadPath + "loose.zip"));
  EXPECT_FALSE(Exists(settings_.DownloadPath + "other"));
  for (int day = 0; day < 3; ++day)
    EXPECT_TRUE(Exists(settings_.DownloadPath + FormatDateAfterDays(-day) + "/s.dcm")) << day;
  for (int day = 3; day < 5; ++day)
    EXPECT_FALSE(Exists(settings_.DownloadPath + FormatDateAfterDays(-day))) << day;
}

TEST_F(CleanUpTest, WithoutKeepDaysTheDownloadFolderGoesWhole) {
  settings_.DataKeepDays = 0;
  CleanUpWorkingFolders(settings_);
  EXPECT_FALSE(Exists(settings_.DownloadPath));
  EXPECT_FALSE(Exists(settings_.TempSavePath));
}

TEST_F(CleanUpTest, NothingWithoutAutoDelTempFile) {
  settings_.AutoDelTempFile = 0;
  CleanUpWorkingFolders(settings_);
  EXPECT_TRUE(Exists(settings_.TempSavePath + "sub/b.dcm"));
  EXPECT_TRUE(Exists(settings_.AccpetFileSavePath + "c.dcm"));
  EXPECT_TRUE(Exists(settings_.DownloadPath + "loose.zip"));
}

TEST_F(CleanUpTest, GuardedPathsAndMissingFoldersAreLeftAlone) {
  Touch(Home().Path() + "keep.txt");
  settings_.TempSavePath = Home().Path();
  settings_.AccpetFileSavePath = "/a/";
  settings_.DownloadPath = dir_.Path() + "never-made/";
  CleanUpWorkingFolders(settings_);
  EXPECT_TRUE(Exists(Home().Path() + "keep.txt"));
}

}  // namespace
}  // namespace vx
