// Emptying the working folders when the main window goes: which folders, what survives, and
// that nothing but the suite's own folders inside the user data folder is ever touched.
#include "workbench/shell/working_folders.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shared/folder_users.h"
#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_zone.h"
#include "workbench/remote/remote_paths.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/running_copies.h"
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
  // The running copies this test knows of are its own, not those of the user's session.
  setenv("XDG_RUNTIME_DIR", Home().Path().c_str(), 1);
  return true;
}();

std::string UserData() { return platform::UserDataFolder(); }

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

bool Exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Which configured paths may be emptied. Only a real folder strictly inside the user data folder,
// reached without a link, that holds none of the guarded places.
TEST(WorkingFolderRefusal, OnlyTheSuitesOwnFoldersInsideTheUserDataFolder) {
  const test::TempDir outside("vx_folders_outside_");
  const std::string home = Home().Path();
  const std::string data = UserData();
  fs::create_directories(data + "vxTempData");
  fs::create_directories(outside.Path() + "victim");
  fs::create_directories(data + "real/sub");
  fs::create_directory_symlink(home, data + "to-home");
  fs::create_directory_symlink(outside.Path() + "victim", data + "to-victim");
  fs::create_directory_symlink(outside.Path(), data + "linked-parent");
  Touch(data + "a-file");
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"/", false},
      {"/a/", false},  // three characters, as "C:\" on the original
      {"/usr/", false},
      {"/usr", false},
      {"/tmp/", false},
      {"relative/folder/", false},
      {home, false},
      {home + "/", false},
      {home + "data/", false},  // holds the user data folder
      {data, false},            // the user data folder itself
      {data + ".", false},
      {platform::ProgramFolder(), false},
      {outside.Path() + "victim/", false},  // a folder of someone else's outside
      {data + "to-home/", false},           // a link, even one to a harmless place
      {data + "to-victim", false},
      {data + "linked-parent/victim/", false},  // reached through a link
      {data + "a-file", false},                 // not a folder
      {data + "real/sub/../../to-home/", false},
      {data + "../vxsuite/vxTempData/", true},  // the same folder, spelt round about
      {data + "vxTempData/", true},             // the default temporary folder
      {data + "vxTempData", true},
      {data + "real/sub/", true},
      {data + "not-made-yet/", true},  // nothing to do, but nothing wrong with it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WorkingFolderRefusal(c.path).empty(), c.allowed) << WorkingFolderRefusal(c.path);
    EXPECT_EQ(MayEmptyWorkingFolder(c.path), c.allowed);
  }
  EXPECT_TRUE(WorkingFolderRefusal("").empty() == false);
}

class CleanUpTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(outside_.Ok());
    root_ = UserData() + "clean-" + fs::path(outside_.Path()).parent_path().filename().string();
    settings_.AutoDelTempFile = 1;
    settings_.TempSavePath = root_ + "/temp/";
    settings_.AccpetFileSavePath = root_ + "/received/";
    settings_.DownloadPath = root_ + "/download/";
    Touch(settings_.TempSavePath + "a.dcm");
    Touch(settings_.TempSavePath + "sub/b.dcm");
    Touch(settings_.AccpetFileSavePath + "c.dcm");
    Touch(settings_.DownloadPath + "loose.zip");
    for (int day = 0; day < 5; ++day)
      Touch(settings_.DownloadPath + DownloadDateText(day) + "/s.dcm");
    Touch(settings_.DownloadPath + "other/s.dcm");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the clean-up and returns what it wrote to stderr.
  std::string CleanUp() {
    testing::internal::CaptureStderr();
    CleanUpWorkingFolders(settings_);
    return testing::internal::GetCapturedStderr();
  }

  test::TempDir outside_{"vx_folders_clean_"};
  std::string root_;
  WorkbenchSettings settings_;
};

TEST_F(CleanUpTest, KeepsTheDateFoldersOfTheLastDays) {
  settings_.DataKeepDays = 3;
  EXPECT_EQ(CleanUp(), "");
  EXPECT_FALSE(Exists(settings_.TempSavePath));
  EXPECT_FALSE(Exists(settings_.AccpetFileSavePath));
  EXPECT_TRUE(Exists(settings_.DownloadPath));
  EXPECT_FALSE(Exists(settings_.DownloadPath + "loose.zip"));
  EXPECT_FALSE(Exists(settings_.DownloadPath + "other"));
  for (int day = 0; day < 3; ++day)
    EXPECT_TRUE(Exists(settings_.DownloadPath + DownloadDateText(day) + "/s.dcm")) << day;
  for (int day = 3; day < 5; ++day)
    EXPECT_FALSE(Exists(settings_.DownloadPath + DownloadDateText(day))) << day;
}

// The kept days are calendar days, the cache's, whatever the zone and its summer time, whatever
// the number of days, and whether or not DownloadPath ends with its "/": the kept date folders
// stay with all they hold, every other entry goes, and nothing outside DownloadPath is touched.
TEST_F(CleanUpTest, TheKeptDaysAreCalendarDaysWhateverThePathZoneOrNumber) {
  struct Case {
    const char* zone;
    std::time_t now;  // from Python's zoneinfo
    const char* local;
    int keepDays;
    bool slash;
    std::vector<std::string> kept, gone;
  };
  const Case cases[] = {
      {"America/New_York",
       1773030600,
       "2026-03-09 00:30 EDT, after a day of 23 hours",
       2,
       true,
       {"2026.03.09", "2026.03.08"},
       {"2026.03.10", "2026.03.07", "2025.03.09", "1970.01.01", "2026.3.8", "2026.02.30"}},
      {"America/New_York",
       1773030600,
       "the same without the path's \"/\"",
       3,
       false,
       {"2026.03.09", "2026.03.08", "2026.03.07"},
       {"2026.03.10", "2025.03.09", "1970.01.01", "2026.3.8", "2026.02.30"}},
      {"America/New_York",
       1773030600,
       "every day there ever was",
       INT_MAX,
       false,
       {"2026.03.09", "2026.03.08", "2026.03.07", "2025.03.09", "1970.01.01"},
       {"2026.03.10", "2026.3.8", "2026.02.30"}},
      {"America/New_York",
       1773030600,
       "ten million days",
       10000000,
       true,
       {"2026.03.09", "2026.03.08", "2026.03.07", "2025.03.09", "1970.01.01"},
       {"2026.03.10", "2026.3.8", "2026.02.30"}},
      {"Australia/Sydney",
       1791120600,
       "2026-10-05 00:30 AEDT, after a day of 23 hours",
       2,
       true,
       {"2026.10.05", "2026.10.04"},
       {"2026.10.03", "2026.10.06"}},
      {"Australia/Sydney",
       1775395800,
       "2026-04-05 23:30 AEST, on a day of 25 hours",
       2,
       false,
       {"2026.04.05", "2026.04.04"},
       {"2026.04.03", "2026.04.06"}},
  };
  const std::string folder = root_ + "/download";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.local);
    const test::ScopedTimeZone zone(c.zone);
    fs::remove_all(folder);
    for (const std::string& day : c.kept) Touch(folder + "/" + day + "/study/s.dcm");
    for (const std::string& day : c.gone) Touch(folder + "/" + day + "/s.dcm");
    Touch(folder + "/" + c.kept[0] + "/a user's notes.txt");
    Touch(folder + "/loose.zip");
    Touch(folder + c.kept[0] + "/beside.txt");  // outside the folder, whatever its name
    settings_.DownloadPath = c.slash ? folder + "/" : folder;
    settings_.DataKeepDays = c.keepDays;
    testing::internal::CaptureStderr();
    CleanUpWorkingFolders(settings_, c.now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const std::string& day : c.kept)
      EXPECT_TRUE(Exists(folder + "/" + day + "/study/s.dcm")) << day << " was not kept";
    EXPECT_TRUE(Exists(folder + "/" + c.kept[0] + "/a user's notes.txt"));
    for (const std::string& day : c.gone) EXPECT_FALSE(Exists(folder + "/" + day)) << day;
    EXPECT_FALSE(Exists(folder + "/loose.zip"));
    EXPECT_TRUE(Exists(folder + c.kept[0] + "/beside.txt"));
    fs::remove_all(folder + c.kept[0]);
  }
}

// Two copies share the working folders: the closing copy removes its own folder and those of
// copies that no longer run; the other running copy's folder stays, and so does what the copies
// share (received files, downloads) until the last one closes.
TEST_F(CleanUpTest, ARunningCopysFilesStayWhenAnotherCopyCloses) {
  const WorkbenchSettings saved = Settings();
  Settings().TempSavePath = settings_.TempSavePath;
  const std::string own = OwnTempFolder();
  Settings() = saved;
  Touch(own + "0.vol");
  std::optional<CopyFolder> other = CopyFolder::Claim(settings_.TempSavePath);
  ASSERT_FALSE(other->Path().empty());
  Touch(other->Path() + "0.vol");
  Touch(other->Path() + "vq0/0.dcm");
  std::string ended;
  {
    const CopyFolder gone = CopyFolder::Claim(settings_.TempSavePath);
    ended = gone.Path();
    Touch(ended + "0.vol");
  }
  ASSERT_NE(own, settings_.TempSavePath) << "no folder of this copy";

  EXPECT_EQ(CleanUp(), "");
  EXPECT_FALSE(Exists(own));
  EXPECT_FALSE(Exists(ended));
  EXPECT_TRUE(Exists(other->Path() + "0.vol"));
  EXPECT_TRUE(Exists(other->Path() + "vq0/0.dcm"));
  EXPECT_TRUE(Exists(settings_.TempSavePath + "sub/b.dcm"));
  EXPECT_TRUE(Exists(settings_.AccpetFileSavePath + "c.dcm"));
  EXPECT_TRUE(Exists(settings_.DownloadPath + "loose.zip"));

  // Once the other copy has ended, the next close takes everything.
  other.reset();
  EXPECT_EQ(CleanUp(), "");
  EXPECT_FALSE(Exists(settings_.TempSavePath));
  EXPECT_FALSE(Exists(settings_.AccpetFileSavePath));
  EXPECT_FALSE(Exists(settings_.DownloadPath));
}

// A workstation started by a copy still reads its volume: the copy's folder, its own or an ended
// copy's, stays through the clean-up, marked for its last user, who then removes it.
TEST_F(CleanUpTest, ACopysFolderStaysWhileAWorkstationUsesIt) {
  const WorkbenchSettings saved = Settings();
  Settings().TempSavePath = settings_.TempSavePath;
  const std::string own = OwnTempFolder();
  Settings() = saved;
  ASSERT_NE(own, settings_.TempSavePath) << "no folder of this copy";
  Touch(own + "0.vol");
  std::string ended;
  {
    const CopyFolder gone = CopyFolder::Claim(settings_.TempSavePath);
    ended = gone.Path();
    Touch(ended + "0.vol");
  }
  FolderUse ownUser = FolderUse::Enter(own);
  FolderUse endedUser = FolderUse::Enter(ended);
  ASSERT_FALSE(ownUser.Name().empty());
  ASSERT_FALSE(endedUser.Name().empty());

  EXPECT_EQ(CleanUp(), "");
  for (const std::string& folder : {own, ended}) {
    EXPECT_TRUE(Exists(folder + "0.vol")) << folder;
    EXPECT_TRUE(Exists(folder + kRemoveWhenUnused)) << folder;
  }
  // The ended copy's last user takes its folder; this copy still runs, so its own stays.
  EXPECT_TRUE(endedUser.LeaveLast());
  EXPECT_FALSE(Exists(ended));
  EXPECT_FALSE(ownUser.LeaveLast());
  EXPECT_TRUE(Exists(own + "0.vol"));
  // With no user left, the next close takes it.
  EXPECT_EQ(CleanUp(), "");
  EXPECT_FALSE(Exists(own));
}

// Another copy of the user runs with settings of its own, its working folder nowhere near these:
// what the copies share stays all the same until the last copy closes.
TEST_F(CleanUpTest, ACopyRunningWithOtherSettingsKeepsWhatTheCopiesShare) {
  std::optional<RunningCopy> other = RunningCopy::Enter(RunningCopiesFolder());
  ASSERT_FALSE(other->Name().empty());
  EXPECT_EQ(CleanUp(), "");
  EXPECT_TRUE(Exists(settings_.TempSavePath + "sub/b.dcm"));
  EXPECT_TRUE(Exists(settings_.AccpetFileSavePath + "c.dcm"));
  EXPECT_TRUE(Exists(settings_.DownloadPath + "loose.zip"));

  other.reset();
  EXPECT_EQ(CleanUp(), "");
  EXPECT_FALSE(Exists(settings_.TempSavePath));
  EXPECT_FALSE(Exists(settings_.AccpetFileSavePath));
  EXPECT_FALSE(Exists(settings_.DownloadPath));
}

// The settings dialog's emptying, with the temporary folder inside the download folder: the
// folders of running copies (this one's too) stay wherever they lie and are named; the folder of
// a copy that ended goes with the rest.
TEST_F(CleanUpTest, EmptyingTheDownloadFolderLeavesTheRunningCopiesFolders) {
  const std::string temp = settings_.DownloadPath + "nested/temp/";
  const WorkbenchSettings saved = Settings();
  Settings().TempSavePath = temp;
  const std::string own = OwnTempFolder();
  Settings() = saved;
  ASSERT_NE(own, temp) << "no folder of this copy";
  Touch(own + "0.vol");
  std::optional<CopyFolder> other = CopyFolder::Claim(settings_.DownloadPath);
  ASSERT_FALSE(other->Path().empty());
  Touch(other->Path() + "1.vol");
  std::string ended;
  {
    const CopyFolder gone = CopyFolder::Claim(temp);
    ended = gone.Path();
    Touch(ended + "2.vol");
  }

  const EmptiedFolder done = EmptyDownloadFolderAt(settings_.DownloadPath);
  EXPECT_EQ(done.refusal, "");
  EXPECT_TRUE(Exists(own + "0.vol"));
  EXPECT_TRUE(Exists(other->Path() + "1.vol"));
  EXPECT_FALSE(Exists(ended));
  EXPECT_FALSE(Exists(settings_.DownloadPath + "loose.zip"));
  EXPECT_FALSE(Exists(settings_.DownloadPath + DownloadDateText(0)));
  std::vector<std::string> left = done.leftRunning;
  for (std::string& path : left) path = fs::canonical(path).string() + "/";
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {fs::canonical(own).string() + "/",
                                       fs::canonical(other->Path()).string() + "/"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  fs::remove_all(own);
}

TEST_F(CleanUpTest, TheLastCopyToCloseTakesEverything) {
  {
    const CopyFolder ended = CopyFolder::Claim(settings_.TempSavePath);
    Touch(ended.Path() + "0.vol");
  }
  EXPECT_EQ(CleanUp(), "");
  EXPECT_FALSE(Exists(settings_.TempSavePath));
  EXPECT_FALSE(Exists(settings_.AccpetFileSavePath));
  EXPECT_FALSE(Exists(settings_.DownloadPath));
}

TEST_F(CleanUpTest, WithoutKeepDaysTheDownloadFolderGoesWhole) {
  settings_.DataKeepDays = 0;
  CleanUp();
  EXPECT_FALSE(Exists(settings_.DownloadPath));
  EXPECT_FALSE(Exists(settings_.TempSavePath));
}

TEST_F(CleanUpTest, NothingWithoutAutoDelTempFile) {
  settings_.AutoDelTempFile = 0;
  CleanUp();
  EXPECT_TRUE(Exists(settings_.TempSavePath + "sub/b.dcm"));
  EXPECT_TRUE(Exists(settings_.AccpetFileSavePath + "c.dcm"));
  EXPECT_TRUE(Exists(settings_.DownloadPath + "loose.zip"));
}

// Links inside the temporary folder go as links; what they point at stays.
TEST_F(CleanUpTest, LinksInsideAreRemovedNeverFollowed) {
  Touch(outside_.Path() + "victim/keep.dcm");
  Touch(Home().Path() + "home-keep.txt");
  fs::create_directory_symlink(outside_.Path() + "victim", settings_.TempSavePath + "to-victim");
  fs::create_directory_symlink(Home().Path(), settings_.TempSavePath + "sub/to-home");
  fs::create_symlink(outside_.Path() + "victim/keep.dcm", settings_.AccpetFileSavePath + "f.dcm");
  CleanUp();
  EXPECT_FALSE(Exists(settings_.TempSavePath));
  EXPECT_FALSE(Exists(settings_.AccpetFileSavePath));
  EXPECT_TRUE(Exists(outside_.Path() + "victim/keep.dcm"));
  EXPECT_TRUE(Exists(Home().Path() + "home-keep.txt"));
}

// The safety table: each configured place is left alone with one line on stderr naming it, and
// the suite's own folder in the same run is still emptied.
// A TempSavePath the user shares with others (outside the user data folder) is not emptied, but
// the patient volumes of this user's copies there do not pile up: this copy's folder and those of
// its copies that ended go; a running copy's, another user's, and everything else stay.
TEST_F(CleanUpTest, InASharedTemporaryFolderTheFoldersOfEndedCopiesGo) {
  const std::string shared = outside_.Path() + "shared/";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const WorkbenchSettings saved = Settings();
  Settings().TempSavePath = shared;
  const std::string own = OwnTempFolder();
  Settings() = saved;
  ASSERT_NE(own, shared) << "no folder of this copy";
  Touch(own + "0.vol");
  std::optional<CopyFolder> running = CopyFolder::Claim(shared);
  ASSERT_FALSE(running->Path().empty());
  Touch(running->Path() + "0.vol");
  std::string ended;
  {
    const CopyFolder gone = CopyFolder::Claim(shared);
    ended = gone.Path();
    Touch(ended + "0.vol");
  }
  std::string others;
  {
    const CopyFolder gone = CopyFolder::Claim(shared);
    others = gone.Path();
    Touch(others + "0.vol");
  }
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(others.c_str(), test::kGroupMemberB, test::kSharedGroup), 0);
  }
  Touch(shared + "someone-elses.dcm");
  settings_.TempSavePath = shared;
  CleanUp();
  EXPECT_FALSE(Exists(own));
  EXPECT_FALSE(Exists(ended));
  EXPECT_TRUE(Exists(running->Path() + "0.vol"));
  if (root) {
    EXPECT_TRUE(Exists(others + "0.vol")) << "another user's folder went";
  }
  EXPECT_TRUE(Exists(shared + "someone-elses.dcm"));
  EXPECT_TRUE(Exists(shared));
}

TEST_F(CleanUpTest, GuardedPlacesAreLeftAloneWithALineOnStderr) {
  const std::string home = Home().Path();
  Touch(home + "keep.txt");
  Touch(outside_.Path() + "temp/keep.dcm");
  fs::create_directory_symlink(home, root_ + "/to-home");
  struct Case {
    std::string path;
    std::string mustSurvive;  // a file that must still be there ("" for the system folders)
  };
  const Case cases[] = {
      {home, home + "keep.txt"},
      {"/", ""},
      {"/usr/", ""},
      {root_ + "/to-home/", home + "keep.txt"},
      {outside_.Path() + "temp/", outside_.Path() + "temp/keep.dcm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Never let a place through to the deletion that the check does not refuse.
    ASSERT_FALSE(MayEmptyWorkingFolder(c.path));
    Touch(settings_.AccpetFileSavePath + "c.dcm");
    settings_.TempSavePath = c.path;
    settings_.DownloadPath.clear();  // not set: nothing to say about it
    const std::string err = CleanUp();
    EXPECT_NE(err.find("TempSavePath"), std::string::npos) << err;
    EXPECT_NE(err.find(c.path), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (!c.mustSurvive.empty()) {
      EXPECT_TRUE(Exists(c.mustSurvive));
    }
    EXPECT_FALSE(Exists(settings_.AccpetFileSavePath));
  }
  EXPECT_TRUE(Exists("/usr/bin"));
}

TEST_F(CleanUpTest, MissingFoldersAreNoError) {
  settings_.TempSavePath = root_ + "/never-made/";
  settings_.AccpetFileSavePath = root_ + "/never-made/either/";
  EXPECT_EQ(CleanUp(), "");
}

}  // namespace
}  // namespace vx
