// Start-up and settings of the 3D workstation: what the command line opens, the settings read
// with and without the shared ini, the window/level presets merged and written back only when
// they changed, the site profile's version check, the index tables and the segment list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "shared/launch.h"
#include "shared/presets.h"
#include "tests/support/passwd_entries.h"
#include "tests/support/temp_dir.h"
#include "workstation/labels/label_measure.h"
#include "workstation/render/global_defaults.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex {
namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TridexStartup, CommandLineTable) {
  const std::string key = kLaunchKeyword;
  struct Case {
    std::vector<std::string> args;
    bool open;
    std::string path;
  } cases[] = {
      {{}, false, ""},
      {{key}, false, ""},                             // keyword alone
      {{key + "x", "/tmp/a.ini"}, false, ""},         // a longer keyword
      {{key.substr(0, 5), "/tmp/a.ini"}, false, ""},  // a shorter one
      {{"vxgate", "/tmp/a.ini"}, false, ""},          // case counts
      {{key, "/tmp/a.ini"}, true, "/tmp/a.ini"},
      {{key, "/tmp/with blank/a b.ini"}, true, "/tmp/with blank/a b.ini"},  // whole
      {{key, ""}, true, ""},  // an empty path opens the dialog; its load then fails
      {{key, "/tmp/a.ini", "extra"}, true, "/tmp/a.ini"},
  };
  for (const Case& c : cases) {
    ProductMode = 7;
    const StartupRequest r = ParseStartup(c.args);
    EXPECT_EQ(r.open, c.open) << c.args.size();
    EXPECT_EQ(r.descriptionPath, c.path);
    EXPECT_EQ(ProductMode, c.args.empty() ? 7 : 0);
  }
}

TEST(TridexConfig, ValueListsSplitAtEverySeparator) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"1,0,0", {"1", "0", "0"}},
      {"-2/2", {"-2", "2"}},
      {"-2，2", {"-2", "2"}},
      {"a\\b,,c", {"a", "b", "", "c"}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitValueList(c.text), c.pieces) << c.text;
}

class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStationConfig();
    ClearWLPresets();
    folder_ = dir_.Path();
    AutoSavePath.Set(folder_ + "default-auto/");
  }
  void TearDown() override {
    ClearWLPresets();
    ResetStationConfig();
  }
  std::string Ini() const { return GetSharedIniPath(folder_); }

  vx::test::TempDir dir_{"vx_tridex_cfg_"};
  std::string folder_;
};

TEST_F(ConfigFolder, WithoutTheSharedIniEverythingKeepsItsInitialValue) {
  ReadStationConfig(folder_);
  const StationConfig& c = Station();
  EXPECT_EQ(c.ConvolutionRate[0], 5.0f);
  EXPECT_EQ(c.ConvolutionRate[1], -1.0f);
  EXPECT_EQ(c.ConvolutionRate[2], 0.0f);
  EXPECT_EQ(c.SampleRateRange[0], -4.0f);
  EXPECT_EQ(c.EnableAutoRecordScreen, 0);
  EXPECT_EQ(c.ShowProgressDialog, 1);
  EXPECT_EQ(c.DialogTitle3, "Voxamo dorirerov v1.0版");
  EXPECT_EQ(MprConvolutionRate[0], 5.0f);
  // Only the built-in presets, and nothing written.
  EXPECT_EQ(WLPresetTable().count, 12);
  EXPECT_FALSE(platform::Profile(Ini()).HasKey("Preset", "WL1"));
  struct stat st;
  EXPECT_NE(::stat(Ini().c_str(), &st), 0);
}

TEST_F(ConfigFolder, KeysOfTheSharedIniTable) {
  struct Case {
    const char* body;
    float rate[3];
    float range[2];
    int record;
    int zbar;
  } cases[] = {
      // An ini without the keys: the "file exists" defaults.
      {"[Voxamo]\nOther=1\n", {1, 0, 0}, {-4, 4}, 0, 1},
      {"[Voxamo]\nSampleRateRange=-2/2\n", {1, 0, 0}, {-2, 2}, 0, 1},
      {"[Voxamo]\nSampleRateRange=-2，2\n", {1, 0, 0}, {-2, 2}, 0, 1},
      {"[Voxamo]\nConvolutionRate=3,1\n", {5, -1, 0}, {-4, 4}, 0, 1},  // too few: kept
      {"[Voxamo]\nConvolutionRate=0.5\\x\\2,9\n", {0.5f, 0, 2}, {-4, 4}, 0, 1},
      {"[Voxamo]\nEnableAutoRecordScreen=-1\nEnableDrawZBarVr=-1\n", {1, 0, 0}, {-4, 4}, 0, 1},
      {"[Voxamo]\nEnableAutoRecordScreen=2\nEnableDrawZBarVr=0\n", {1, 0, 0}, {-4, 4}, 2, 0},
  };
  for (const Case& c : cases) {
    ResetStationConfig();
    ClearWLPresets();
    WriteText(Ini(), c.body);
    ReadStationConfig(folder_);
    const StationConfig& s = Station();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(s.ConvolutionRate[i], c.rate[i]) << c.body;
    for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(s.SampleRateRange[i], c.range[i]) << c.body;
    EXPECT_EQ(s.EnableAutoRecordScreen, c.record) << c.body;
    EXPECT_EQ(s.EnableDrawZBarVr, c.zbar) << c.body;
  }
}

TEST_F(ConfigFolder, FoldersAndConverterNames) {
  struct Case {
    const char* autoSave;
    const char* converter;
    std::string wantFolder;
    std::string wantConverter;
  } cases[] = {
      {"", "", folder_ + "default-auto/", "daZoduDed"},
      {"c:\\AutoSavePath\\", "daZoduDed.exe", folder_ + "default-auto/", "daZoduDed.exe"},
      {"/srv/shots", "../../bin/sh", "/srv/shots/", "sh"},
      {"/srv/shots/", "tool;rm -rf x", "/srv/shots/", "tool;rm -rf x"},
  };
  for (const Case& c : cases) {
    ResetStationConfig();
    AutoSavePath.Set(folder_ + "default-auto/");
    ClearWLPresets();
    WriteText(Ini(), std::string("[Voxamo]\nAutoSavePath=") + c.autoSave +
                         "\nProgramBmpToJpg=" + c.converter + "\n");
    ReadStationConfig(folder_);
    EXPECT_EQ(AutoSavePath.Path(), c.wantFolder) << c.autoSave;
    // Always a bare name: it is looked up in the program folder and started without a shell.
    EXPECT_EQ(ProgramBmpToJpg, c.wantConverter) << c.converter;
  }
}

TEST_F(ConfigFolder, PresetsStopAtTheFirstGapAndAreWrittenBackOnlyWhenChanged) {
  WriteText(Ini(), "[Preset]\nWL1=Lung2,1600,-600\nWL3=Skip,100,10\n[Voxamo]\nKeep=1\n");
  EXPECT_TRUE(ReadWlPresets(folder_));
  // WL1 was added, WL3 was not (WL2 is missing).
  ASSERT_EQ(WLPresetTable().count, 13);
  EXPECT_NE(FindWLPreset("lung2"), nullptr);  // names are case-blind
  EXPECT_EQ(FindWLPreset("Skip"), nullptr);
  const std::string written = ReadText(Ini());
  const platform::Profile ini(Ini());
  EXPECT_EQ(ini.GetString("Preset", "WL13", ""), "Lung2,1600,-600");
  EXPECT_EQ(ini.GetString("Voxamo", "Keep", ""), "1");
  // A second start finds the same table in the file and writes nothing.
  struct stat before;
  ASSERT_EQ(::stat(Ini().c_str(), &before), 0);
  ClearWLPresets();
  EXPECT_FALSE(ReadWlPresets(folder_));
  EXPECT_EQ(ReadText(Ini()), written);
  EXPECT_EQ(WLPresetTable().count, 13);
}

TEST_F(ConfigFolder, SiteVersionDecides) {
  struct Case {
    const char* body;
    float width;
    int keep;
  } cases[] = {
      {"[vxNorvale]\nversion=20210201\nCprWindowWidth=40\n", 40, 1},
      {"[vxNorvale]\nversion=20210202\nCprWindowWidth=40\n", 25, 0},
      {"[vxNorvale]\nCprWindowWidth=40\n", 25, 0},
      {"[vxNorvale]\nversion=20210201\n", 25, 1},
  };
  for (const Case& c : cases) {
    ResetStationConfig();
    WriteText(folder_ + "vxSlicora.ini", c.body);
    ReadSiteConfig(folder_);
    EXPECT_FLOAT_EQ(Station().CprWindowWidth, c.width) << c.body;
    EXPECT_EQ(KeepLabelsShown, c.keep) << c.body;
  }
}

TEST_F(ConfigFolder, NerveColoursAndMaxWorkWindow) {
  WriteText(Ini(), "[Voxamo]\nNerveToolColorNormal=1/2/3\nNerveToolColorSelect=9,9\n");
  ReadNerveToolColors(folder_);
  EXPECT_EQ(Station().NerveToolColorNormal[2], 3);
  EXPECT_EQ(Station().NerveToolColorSelect[0], 0);  // too few pieces: kept
  Station().IsMaxWorkWindow = 1;
  EXPECT_TRUE(SaveMaxWorkWindow(folder_));
  EXPECT_EQ(platform::Profile(Ini()).GetString("Voxamo", "3DIsMaxWorkWindow", ""), "1");
  // A configuration whose contents cannot be kept (a pipe at its name) is refused, and the
  // refusal reported.
  const std::string kept = Ini() + ".kept";
  ASSERT_EQ(::rename(Ini().c_str(), kept.c_str()), 0);
  ASSERT_EQ(::mkfifo(Ini().c_str(), 0600), 0);
  Station().IsMaxWorkWindow = 0;
  errno = 0;
  EXPECT_FALSE(SaveMaxWorkWindow(folder_));
  EXPECT_NE(errno, 0);
  ::unlink(Ini().c_str());
  ASSERT_EQ(::rename(kept.c_str(), Ini().c_str()), 0);
}

// In a program folder shared with others the window state goes to the user's own file: that is
// the file a failed save names, not the shared one, which was never written.
TEST_F(ConfigFolder, AFailedSaveInASharedFolderNamesTheUsersOwnFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the program folder to another user";
  const std::string program = folder_ + "program/", config = folder_ + "config/";
  ASSERT_EQ(::mkdir(program.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((config + "vxsuite").c_str(), 0700), 0);
  WriteText(GetSharedIniPath(program), "[Voxamo]\n3DIsMaxWorkWindow=0\n");
  ASSERT_EQ(::chown(program.c_str(), 2001, 2001), 0);
  const char* was = std::getenv("XDG_CONFIG_HOME");
  const std::string before = was != nullptr ? was : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string own = config + "vxsuite/Voxamo配置.ini";
  EXPECT_EQ(GetIniWritePath(program), own);
  // The user's file cannot be written (a pipe at its name): the save fails on that file.
  ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0);
  Station().IsMaxWorkWindow = 1;
  EXPECT_FALSE(SaveMaxWorkWindow(program));
  EXPECT_NE(GetIniWritePath(program), GetSharedIniPath(program));
  EXPECT_EQ(
      platform::Profile(GetSharedIniPath(program)).GetString("Voxamo", "3DIsMaxWorkWindow", ""),
      "0");
  if (was != nullptr)
    ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

// Another user's program folder whose file an older version filled with that user's folders:
// they are no defaults of this user's, who keeps their own; a folder in no one's home still is.
TEST_F(ConfigFolder, FoldersInAnotherUsersHomeAreNoDefaultsOfASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  const std::string program = folder_ + "program/", home = folder_ + "home2001/";
  ASSERT_EQ(::mkdir(program.c_str(), 0755), 0);
  ASSERT_EQ(::chown(program.c_str(), 2001, 3000), 0);
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), 2001, 3000), 0);
  const std::string upload = Station().UploadPath;
  const int code =
      vx::test::RunWithPasswdEntries({vx::test::PasswdLine(2001, home)}, folder_ + "passwd", [&] {
        ::setenv("XDG_CONFIG_HOME", (folder_ + "config").c_str(), 1);
        WriteText(GetSharedIniPath(program),
                  "[Voxamo]\nAutoSavePath=" + home + "shots/\nUploadPath=" + home + "up/\n");
        ReadStationConfig(program);
        if (AutoSavePath.Path() != folder_ + "default-auto/") return 10;
        if (Station().UploadPath != upload) return 11;
        ResetStationConfig();
        WriteText(GetSharedIniPath(program),
                  "[Voxamo]\nAutoSavePath=" + folder_ + "srv/\nUploadPath=" + folder_ + "up/\n");
        ReadStationConfig(program);
        if (AutoSavePath.Path() != folder_ + "srv/") return 12;
        if (Station().UploadPath != folder_ + "up/") return 13;
        return 0;
      });
  if (code == 77) GTEST_SKIP() << "cannot give the test's user a password entry here";
  EXPECT_EQ(code, 0) << "10 the other user's screenshot folder taken, 11 their upload folder "
                        "taken, 12-13 a folder in no one's home not taken";
}

TEST(TridexConfig, IndexTablesAndTextureUnits) {
  InitIndexTables();
  EXPECT_EQ(IndexNameTable[0], "整体数据");
  EXPECT_EQ(IndexNameTable[255], "no name");
  EXPECT_EQ(IndexColorTable[1], 0x0000FFu);
  EXPECT_EQ(IndexColorTable[7], 0xFF0080u);
  EXPECT_EQ(IndexColorTable[8], 0x323232u);
  EXPECT_EQ(IndexSlotAuxFlag[127], 1);
  EXPECT_EQ(IndexColorLockTable[0], 0);
  EXPECT_EQ(TextureUnitsMessage(7), "本机支持的纹理数目(7)太少，无法正常显示");
  EXPECT_EQ(TextureUnitsMessage(8), "");
}

}  // namespace
}  // namespace vx::tridex
