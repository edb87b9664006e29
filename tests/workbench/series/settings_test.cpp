/*
 * Checks how the workbench's settings go from an ini file into a WorkbenchSettings and back. Most
 * tests write some ini text, fill a struct with the built-in values, load the file over them and
 * compare fields, or save and read the file again. What a save writes depends on the file's
 * present keys and on the keys marked as set by the user, so several tests change the file between
 * load and save to play a second running copy. Presets go into one table shared by the whole
 * process, so tests that call Load twice clear it in between. The last two tests act as members of
 * a group under other user ids and need root.
 */
#include "workbench/series/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "shared/presets.h"
#include "tests/support/another_user.h"
#include "tests/support/passwd_entries.h"
#include "tests/support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A program folder and a user data folder of our own for every test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    folder_ = dir_ / "program/";
    fs::create_directories(folder_);
    // A single user's install (root's folder that others may enter is shared).
    fs::permissions(folder_, fs::perms::owner_all);
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may no longer hold it afterwards.
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) oldXdg_ = old;
    hadXdg_ = old != nullptr;
    // The default folders are worked out from this variable, so it has to point into the temporary
    // folder before a test loads settings. Otherwise the tests would use the real user's data
    // folder.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    userData_ = dir_ / "data/vxsuite/";
    // The preset table outlives a test, and tests here check its exact count, so each one has to
    // start with it empty.
    ClearWLPresets();
  }

  // The environment belongs to the whole process, so the variable is put back for the tests that
  // run later. A variable that was not set before is removed, not left as an empty text.
  void TearDown() override {
    ClearWLPresets();
    if (hadXdg_)
      setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the text is in the file before the next call reads it. Binary mode keeps the line ends as
  // given.
  void WriteConfig(const std::string& text) {
    std::ofstream(GetConfigIniPath(folder_), std::ios::binary) << text;
  }

  // Gives the file's raw bytes, for tests that need to see that nothing at all changed. A missing
  // file gives an empty text.
  std::string ReadConfig() {
    std::ifstream in(GetConfigIniPath(folder_), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Settings as the main dialog has them after start-up.
  WorkbenchSettings Load() {
    WorkbenchSettings s;
    // The built-in values go in first, because for some keys loading keeps the struct's current
    // value when the file has none (see AEPort in FileWithoutKeysGivesMissingKeyDefaults).
    InitDefaultSettings(s);
    LoadSettings(s, folder_);
    return s;
  }

  // Makes a new Profile on the settings file at each call. Tests read the saved result through it,
  // and also write through it to play another copy of the program changing the file behind a
  // loaded struct.
  platform::Profile Config() { return platform::Profile(GetConfigIniPath(folder_)); }

  test::TempDir dir_{"vx_settings_"};
  // Ends in a slash, since file names are appended to it directly.
  std::string folder_;
  std::string userData_;
  std::string oldXdg_;
  // Tells a variable that was not set from one set to an empty text, which oldXdg_ alone cannot
  // show.
  bool hadXdg_ = false;
};

TEST_F(SettingsTest, WithoutFileEverySettingKeepsItsBuiltInValue) {
  WorkbenchSettings s = Load();
  // Loading with no file must not create one; that is left to the first save.
  EXPECT_FALSE(fs::exists(GetConfigIniPath(folder_)));
  EXPECT_EQ(s.TempSavePath, userData_ + "vxTempData/");
  EXPECT_EQ(s.UploadPath, userData_ + "vxUpload/");
  EXPECT_TRUE(fs::is_directory(s.TempSavePath));
  // This folder and DownloadPath stay empty when there is no file at all. A file that merely lacks
  // the keys gives them folders under the user data folder instead, as the test after next shows.
  EXPECT_EQ(s.AccpetFileSavePath, "");
  EXPECT_EQ(s.DownloadPath, "");
  EXPECT_EQ(s.Program3D32, "vxTridex");
  EXPECT_EQ(s.Program3D64, "vxTridex64");
  EXPECT_EQ(s.AutoDelTempFile, 1);
  EXPECT_EQ(s.ListOneLineCount, 4);
  EXPECT_EQ(s.CurveLineWidth, 1);
  EXPECT_EQ(s.DialogTitle1, "DICOM工作台[绿色版]");
  EXPECT_EQ(s.FileLoadMaxSize, 33554433);
  EXPECT_EQ(s.AETitle, "Voxamo");
  EXPECT_EQ(s.AEPort, 11121);
  EXPECT_TRUE(s.StudyTypes.empty());
  EXPECT_FLOAT_EQ(s.ConvolutionRate[0], 0.1478f);
  EXPECT_FLOAT_EQ(s.ConvolutionRate[2], 0.0947f);
  EXPECT_EQ(s.DumpFlags, 0x7FFF);
  EXPECT_EQ(s.QRServerIP, "127.0.0.1");
  EXPECT_EQ(s.QRServerPort, 109);
  EXPECT_EQ(s.VersionFileName, "Voxamo版本.ini");
  EXPECT_EQ(s.LocalIpAddress, "");
  // The built-in presets are put in the table only when the file exists, so the count is 0 here
  // and 12 once there is one.
  EXPECT_EQ(WLPresetTable().count, 0);
  EXPECT_EQ(GetVersionIniPath(s, folder_), folder_ + "Voxamo版本.ini");
  EXPECT_EQ(GetLauncherPath(s, folder_), folder_ + "启动器");
  EXPECT_EQ(GetReceiveServicePath(folder_), folder_ + "duVizivuzi/duVizivuzi");
}

// The file does not exist, so the save writes every key it keeps, with no key marked as set by the
// user. Whole lists of names are compared, so an extra key, a missing one or a different order
// fails the test.
TEST_F(SettingsTest, FirstSaveCreatesOnlyTheKeptKeys) {
  WorkbenchSettings s = Load();
  ASSERT_TRUE(SaveSettings(s, folder_));
  platform::Profile ini = Config();
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Voxamo", "Voxamo_QR"}));
  EXPECT_EQ(
      ini.Keys("Voxamo"),
      (std::vector<std::string>{"TempSavePath", "DownloadPath", "AccpetFileSavePath", "Program3D32",
                                "Program3D64", "SaveScreenshotPath", "SaveScreenshotMode",
                                "SaveScreenType", "EnableConvolutionSettingBtn"}));
  EXPECT_EQ(ini.Keys("Voxamo_QR"),
            (std::vector<std::string>{"QRServerIP", "QRServerAET", "QRServerPort", "QRCallingPort",
                                      "QRCallingAET"}));
  EXPECT_EQ(ini.GetString("Voxamo", "TempSavePath", "?"), userData_ + "vxTempData/");
  EXPECT_EQ(ini.GetString("Voxamo_QR", "QRServerPort", "?"), "109");
}

TEST_F(SettingsTest, FileWithoutKeysGivesMissingKeyDefaults) {
  // The file holds a single key with an empty value and Windows line ends. An empty value counts
  // as present, so the title becomes an empty text, without a stray carriage return.
  WriteConfig("[Voxamo]\r\nDialogTitle2=\r\n");
  WorkbenchSettings s;
  InitDefaultSettings(s);
  s.AEPort = 555;  // read with the current value as default
  s.FileLoadMaxSize = 1000;
  s.EnableConvolution = 2;
  LoadSettings(s, folder_);
  EXPECT_EQ(s.TempSavePath, userData_ + "vxTempData/");
  EXPECT_EQ(s.AccpetFileSavePath, userData_ + "vxTempData/");
  // Differs from the case without a file, where DownloadPath stays empty.
  EXPECT_EQ(s.DownloadPath, userData_ + "vxDownloadData/");
  EXPECT_EQ(s.UploadPath, userData_ + "vxUpload/");
  EXPECT_EQ(s.DialogTitle1, "DICOM工作台[绿色版]");
  EXPECT_EQ(s.DialogTitle2, "");
  EXPECT_EQ(s.SaveScreenshotPath, "");
  EXPECT_EQ(s.AEPort, 555);
  EXPECT_EQ(s.FileLoadMaxSize, 1000);
  EXPECT_EQ(s.EnableConvolution, 2);
  EXPECT_EQ(s.QRCallingAET, "QRSCU");
  EXPECT_EQ(s.QRCallingPort, 104);
  EXPECT_TRUE(s.StudyTypes.empty());
  // With the file the presets are built and written back.
  EXPECT_EQ(WLPresetTable().count, 12);
  // Read from the file, not from the table, to show that loading itself wrote the presets back.
  EXPECT_EQ(Config().GetString("Preset", "WL5", ""), "肺,1500,-700");
}

TEST_F(SettingsTest, ValuesAreReadAndLimitsApply) {
  struct Case {
    const char* line;
    int listCount;
    int curveWidth;
  };
  // ListOneLineCount is held between 2 and 10: 1 becomes 2 and 11 becomes 10. CurveLineWidth is
  // raised to at least 1, and 5 passes unchanged. A text that is no number reads as 0 and then
  // meets the lower limit, so "abc" gives 2 and not the built-in 4.
  const Case cases[] = {
      {"ListOneLineCount=1\nCurveLineWidth=0", 2, 1},
      {"ListOneLineCount=0\nCurveLineWidth=-3", 2, 1},
      {"ListOneLineCount=11\nCurveLineWidth=5", 10, 5},
      {"ListOneLineCount=7\nCurveLineWidth=1", 7, 1},
      {"ListOneLineCount=abc\nCurveLineWidth=x", 2, 1},
  };
  for (const Case& c : cases) {
    WriteConfig(std::string("[Voxamo]\n") + c.line + "\n");
    WorkbenchSettings s = Load();
    EXPECT_EQ(s.ListOneLineCount, c.listCount) << c.line;
    EXPECT_EQ(s.CurveLineWidth, c.curveWidth) << c.line;
    // Each case has to start with an empty preset table, as a newly started program would.
    ClearWLPresets();
  }
}

TEST_F(SettingsTest, ListsAcceptEverySeparator) {
  struct Case {
    const char* value;
    std::vector<std::string> parts;
  };
  // A comma, slash, backslash, bar or full-width comma ends a part, and they may be mixed in one
  // value. The full-width comma is several bytes long, so it has to be matched as a whole. An
  // empty part between two separators is kept: "CT,,MR" gives three parts. A value with no
  // separator is one part.
  const Case cases[] = {
      {"CT,MR/DX\\CR|US", {"CT", "MR", "DX", "CR", "US"}},
      {"CT,,MR", {"CT", "", "MR"}},
      {"胸部，头部", {"胸部", "头部"}},
      {"单项", {"单项"}},
  };
  for (const Case& c : cases) {
    WriteConfig(std::string("[Voxamo]\nStudyTypeList=") + c.value + "\n");
    WorkbenchSettings s = Load();
    EXPECT_EQ(s.StudyTypes, c.parts) << c.value;
    ClearWLPresets();
  }
}

TEST_F(SettingsTest, ConvolutionRateNeedsThreeNumbers) {
  struct Case {
    const char* value;
    float w0, w1, w2;
  };
  // With fewer than three parts all three built-in weights stay, even though two numbers were
  // given. A fourth part is ignored. Each part is read as far as it is a number: " 1.5e-1abc"
  // gives 0.15, ".25" gives 0.25, and "x" or "+-1" gives 0.
  const Case cases[] = {
      {"0.5,0.25", 0.1478f, 0.1183f, 0.0947f},
      {"0.5|0.25|0.125|9", 0.5f, 0.25f, 0.125f},
      {" 1.5e-1abc，-2/x", 0.15f, -2.0f, 0.0f},
      {"+0.5\\+-1\\.25", 0.5f, 0.0f, 0.25f},
  };
  for (const Case& c : cases) {
    WriteConfig(std::string("[Voxamo]\nConvolutionRate=") + c.value + "\n");
    WorkbenchSettings s = Load();
    EXPECT_FLOAT_EQ(s.ConvolutionRate[0], c.w0) << c.value;
    EXPECT_FLOAT_EQ(s.ConvolutionRate[1], c.w1) << c.value;
    EXPECT_FLOAT_EQ(s.ConvolutionRate[2], c.w2) << c.value;
    ClearWLPresets();
  }
}

TEST_F(SettingsTest, DumpSwitchesClearTheirBits) {
  // Only a 0 clears a switch's bit. ShowTagIndex=2 leaves its bit set, as do the switches the file
  // does not name, so two bits of 0x7FFF go.
  WriteConfig("[DumpFile]\nShowTagVR=0\nShowTagValue=0\nShowTagIndex=2\n");
  WorkbenchSettings s = Load();
  EXPECT_EQ(s.DumpFlags, 0x7FFF & ~(kDumpTagVR | kDumpTagValue));
}

TEST_F(SettingsTest, WrittenKeysRoundTrip) {
  // There is no file yet, so the save below writes these values although none is marked with
  // MarkUserSet. With the keys already in the file, the marks would be needed.
  WorkbenchSettings s = Load();
  s.TempSavePath = "/data/临时/";
  s.DownloadPath = "/data/下载/";
  s.AccpetFileSavePath = "/data/接收/";
  s.Program3D32 = "other3d";
  s.Program3D64 = "other3d64";
  s.SaveScreenshotPath = "/shots/";
  s.SaveScreenshotMode = 3;
  // A negative number, to show that the sign survives the file and that no lower limit is applied.
  s.SaveScreenType = -2;
  s.EnableConvolutionSettingBtn = 1;
  s.QRServerIP = "10.0.0.9";
  s.QRServerAET = "PACS";
  s.QRServerPort = 4242;
  s.QRCallingPort = 4343;
  s.QRCallingAET = "ME";
  s.ListOneLineCount = 9;  // not written: lost at the end of the run
  ASSERT_TRUE(SaveSettings(s, folder_));
  // Empties the table before the second load, which stands for the next run of the program.
  ClearWLPresets();

  WorkbenchSettings r = Load();
  EXPECT_EQ(r.TempSavePath, s.TempSavePath);
  EXPECT_EQ(r.DownloadPath, s.DownloadPath);
  EXPECT_EQ(r.AccpetFileSavePath, s.AccpetFileSavePath);
  EXPECT_EQ(r.Program3D32, s.Program3D32);
  EXPECT_EQ(r.Program3D64, s.Program3D64);
  EXPECT_EQ(r.SaveScreenshotPath, s.SaveScreenshotPath);
  EXPECT_EQ(r.SaveScreenshotMode, 3);
  EXPECT_EQ(r.SaveScreenType, -2);
  EXPECT_EQ(r.EnableConvolutionSettingBtn, 1);
  EXPECT_EQ(r.QRServerIP, s.QRServerIP);
  EXPECT_EQ(r.QRServerAET, s.QRServerAET);
  EXPECT_EQ(r.QRServerPort, 4242);
  EXPECT_EQ(r.QRCallingPort, 4343);
  EXPECT_EQ(r.QRCallingAET, s.QRCallingAET);
  EXPECT_EQ(r.ListOneLineCount, 4);
}

// Another copy saves settings while this one runs: this copy's save (at its close) keeps them,
// writes what this copy's user set, and puts back a kept key the file lost.
TEST_F(SettingsTest, ASaveKeepsWhatAnotherCopySavedMeanwhile) {
  WriteConfig(
      "[Voxamo]\nSaveScreenshotPath=\nSaveScreenType=0\n[Voxamo_QR]\nQRServerIP=127.0.0.1\n"
      "QRServerPort=109\nQRServerAET=QRSCP\n");
  WorkbenchSettings s = Load();
  ASSERT_EQ(s.QRServerIP, "127.0.0.1");
  // These three writes come after the load, so the struct still holds the old values when it is
  // saved. Writing std::nullopt removes the key from the file.
  Config().WriteString("Voxamo_QR", "QRServerIP", "10.9.8.7");
  Config().WriteString("Voxamo", "SaveScreenshotPath", "/home/user/shots/");
  Config().WriteString("Voxamo_QR", "QRServerAET", std::nullopt);
  // Changing the field is not enough: the mark is what lets the save overwrite a key that the file
  // already has.
  s.QRServerPort = 4242;
  MarkUserSet(s, "QRServerPort");
  s.SaveScreenType = 2;
  MarkUserSet(s, "SaveScreenType");
  ASSERT_TRUE(SaveSettings(s, folder_));
  platform::Profile ini = Config();
  EXPECT_EQ(ini.GetString("Voxamo_QR", "QRServerIP", "?"), "10.9.8.7");
  EXPECT_EQ(ini.GetString("Voxamo", "SaveScreenshotPath", "?"), "/home/user/shots/");
  EXPECT_EQ(ini.GetString("Voxamo_QR", "QRServerPort", "?"), "4242");
  EXPECT_EQ(ini.GetString("Voxamo", "SaveScreenType", "?"), "2");
  // The key was gone from the file, so the save put back the value this copy had loaded, though it
  // was never marked.
  EXPECT_EQ(ini.GetString("Voxamo_QR", "QRServerAET", "?"), "QRSCP");

  // A later save writes the user's next choice, and leaves alone what the user did not set since.
  Config().WriteString("Voxamo_QR", "QRServerPort", "5000");
  // The struct still holds 4242 for the port, but the successful save above used up that mark.
  // Only the address is marked now, so the 5000 written by the other copy stays.
  s.QRServerIP = "192.168.1.2";
  MarkUserSet(s, "QRServerIP");
  ASSERT_TRUE(SaveSettings(s, folder_));
  EXPECT_EQ(Config().GetString("Voxamo_QR", "QRServerIP", "?"), "192.168.1.2");
  EXPECT_EQ(Config().GetString("Voxamo_QR", "QRServerPort", "?"), "5000");
}

// A value this copy's program changed on its own (a proposal, a fallback) is no choice of the
// user's: the value the file holds stays, whoever wrote it, and a key the file lacks is filled in.
TEST_F(SettingsTest, AValueTheUserDidNotSetIsWrittenOnlyWhereTheFileLacksIt) {
  WriteConfig("[Voxamo]\nSaveScreenshotPath=\nSaveScreenshotMode=1\n");
  WorkbenchSettings s = Load();
  Config().WriteString("Voxamo", "SaveScreenshotPath", "/shots/of/b/");
  // None of these three changes is marked. The two screenshot keys are in the file, so the file's
  // values win. The file has no QRServerPort, so 4242 is filled in.
  s.SaveScreenshotPath = "/program/folder/";
  s.SaveScreenshotMode = 0;
  s.QRServerPort = 4242;
  ASSERT_TRUE(SaveSettings(s, folder_));
  platform::Profile ini = Config();
  EXPECT_EQ(ini.GetString("Voxamo", "SaveScreenshotPath", "?"), "/shots/of/b/");
  // The file's 1 stays although the struct holds 0.
  EXPECT_EQ(ini.GetString("Voxamo", "SaveScreenshotMode", "?"), "1");
  EXPECT_EQ(ini.GetString("Voxamo_QR", "QRServerPort", "?"), "4242");
}

// A save that fails keeps the user's choices to be written by the next one.
TEST_F(SettingsTest, AFailedSaveKeepsTheUsersChoicesForTheNext) {
  WriteConfig("[Voxamo]\nTempSavePath=/t0/\n");
  WorkbenchSettings s = Load();
  s.TempSavePath = "/t1/";
  MarkUserSet(s, "TempSavePath");
  // A folder at the file's name refuses the save, also to root.
  const std::filesystem::path ini = GetConfigIniPath(folder_);
  // The settings are already loaded, so taking the file away does not change what the struct
  // holds.
  std::filesystem::remove(ini);
  std::filesystem::create_directory(ini);
  EXPECT_FALSE(SaveSettings(s, folder_));
  // The folder is empty, so remove can delete it. The next save then finds no file and creates
  // one.
  std::filesystem::remove(ini);
  ASSERT_TRUE(SaveSettings(s, folder_));
  EXPECT_EQ(Config().GetString("Voxamo", "TempSavePath", "?"), "/t1/");
}

// Another copy saved its choice meanwhile; then the user set this copy's value away and back to
// the one it started with: the user's last choice is written, and only what the user set.
TEST_F(SettingsTest, AKeyTheUserSetIsWrittenEvenBackToTheStartingValue) {
  WriteConfig("[Voxamo]\nTempSavePath=/t0/\nDownloadPath=/d0/\n");
  WorkbenchSettings s = Load();
  Config().WriteString("Voxamo", "TempSavePath", "/t1/");
  Config().WriteString("Voxamo", "DownloadPath", "/d1/");
  // Set to another value and then back to the one loaded. Comparing with the loaded value would
  // show no change and leave the other copy's /t1/ in the file; the mark is what gets /t0/
  // written.
  s.TempSavePath = "/t2/";
  MarkUserSet(s, "TempSavePath");
  s.TempSavePath = "/t0/";
  MarkUserSet(s, "TempSavePath");
  ASSERT_TRUE(SaveSettings(s, folder_));
  EXPECT_EQ(Config().GetString("Voxamo", "TempSavePath", "?"), "/t0/");
  // Never marked, so the other copy's folder stays although the struct still holds /d0/.
  EXPECT_EQ(Config().GetString("Voxamo", "DownloadPath", "?"), "/d1/");

  // Written once: a later save keeps what another copy saved after it.
  Config().WriteString("Voxamo", "TempSavePath", "/t3/");
  ASSERT_TRUE(SaveSettings(s, folder_));
  EXPECT_EQ(Config().GetString("Voxamo", "TempSavePath", "?"), "/t3/");
}

// The ending is dropped in either letter case, so a settings file brought over from Windows names
// the programs as they are called here.
TEST_F(SettingsTest, WindowsProgramNamesStartTheLinuxPrograms) {
  WriteConfig("[Voxamo]\nProgram3D32=vxTridex.exe\nProgram3D64=vxTridex64.EXE\n");
  WorkbenchSettings s = Load();
  EXPECT_EQ(s.Program3D32, "vxTridex");
  EXPECT_EQ(s.Program3D64, "vxTridex64");
}

TEST_F(SettingsTest, TextsKeepAtMost1023Characters) {
  std::string longTitle;
  for (int i = 0; i < 1100; ++i) longTitle += "图";
  WriteConfig("[Voxamo]\nDialogTitle1=" + longTitle + "\n");
  WorkbenchSettings s = Load();
  // The limit counts characters, not bytes. Each of these characters takes 3 bytes in UTF-8, so
  // 1100 of them are 3300 bytes and the kept 1023 are 3069. A limit of 1023 bytes would leave just
  // 341 characters.
  EXPECT_EQ(s.DialogTitle1, longTitle.substr(0, 1023 * 3));
}

TEST_F(SettingsTest, PresetsStopAtTheFirstEmptyEntryAndAreWrittenBack) {
  // WL1 is taken, the empty WL2 ends the reading, and WL3 is not reached. WL20 lies beyond the
  // entries written back.
  WriteConfig("[Preset]\nWL1=牙齿,2000,800\nWL2=\nWL3=软组织,400,60\nWL20=keep,1,1\n");
  WorkbenchSettings s = Load();
  ASSERT_EQ(WLPresetTable().count, 13);
  // The 12 built-in presets come first in the table, so the file's own entry lands at index 12.
  EXPECT_EQ(WLPresetTable()[12]->name, "牙齿");
  platform::Profile ini = Config();
  // Writing back numbers the table from WL1, so the built-in presets replace what stood at WL1 and
  // WL3, and the file's entry moves from WL1 to WL13.
  EXPECT_EQ(ini.GetString("Preset", "WL1", ""), "脑,85,40");
  EXPECT_EQ(ini.GetString("Preset", "WL3", ""), "鼻窦,300,35");
  EXPECT_EQ(ini.GetString("Preset", "WL13", ""), "牙齿,2000,800");
  // Just 13 entries are written, so a key with a higher number is left as it was.
  EXPECT_EQ(ini.GetString("Preset", "WL20", ""), "keep,1,1");
}

// The entry with two zeros is refused and ends the reading as an empty one does. The valid WL2
// after it is not taken, which leaves the 12 built-in presets.
TEST_F(SettingsTest, PresetsStopAtARejectedEntry) {
  WriteConfig("[Preset]\nWL1=a,0,0\nWL2=b,100,10\n");
  Load();
  EXPECT_EQ(WLPresetTable().count, 12);
}

TEST_F(SettingsTest, RemoteProfileNeedsItsVersion) {
  const std::string path = folder_ + "vxSlicora.ini";
  struct Case {
    const char* text;
    int valid;
  };
  // The version has to stand in the right section and match exactly; otherwise the other keys are
  // ignored. The last case shows that the key's letter case and spaces around the value do not
  // matter.
  const Case cases[] = {
      {"", 0},
      {"[Other]\nversion=20210201\n", 0},
      {"[vxNorvale]\nversion=20210202\nSearchRequest=x\nStudyIDPosX=99\n", 0},
      {"[vxNorvale]\nVERSION= 20210201 \nSearchRequest=/search?q=%s\nUploadTimeKey=时间\n"
       "StudyIDPosX=99\nTempReadBufferSize=8192\n",
       1},
  };
  for (const Case& c : cases) {
    // For the empty text no file is written, so that case tests a missing file. It has to stay
    // first, before another case leaves a file behind.
    if (*c.text) std::ofstream(path, std::ios::binary) << c.text;
    RemoteArchiveProfile p;
    // Starts at 1, so that a 0 afterwards shows that the load itself cleared it.
    p.Valid = 1;
    p.PatientIDPosX = 61;  // missing position keys keep their current values
    LoadRemoteArchiveProfile(p, folder_);
    EXPECT_EQ(p.Valid, c.valid) << c.text;
    EXPECT_EQ(p.PatientIDPosX, 61);
    if (c.valid) {
      EXPECT_EQ(p.SearchRequest, "/search?q=%s");
      EXPECT_EQ(p.UploadTimeKey, "时间");
      // A text key missing from an accepted profile gives an empty text, while a missing position,
      // such as UploadTimePosX below, keeps its value.
      EXPECT_EQ(p.DownloadRequest, "");
      EXPECT_EQ(p.StudyIDPosX, 99);
      EXPECT_EQ(p.UploadTimePosX, 540);
      EXPECT_EQ(p.TempReadBufferSize, 8192);
    } else {
      EXPECT_EQ(p.SearchRequest, "");
      // The file in the third case says 99, but its version does not match, so the built-in value
      // stays.
      EXPECT_EQ(p.StudyIDPosX, 10);
      EXPECT_EQ(p.TempReadBufferSize, 40960);
    }
  }
}

// The file does not set EnableSignDialog, so loading ignores the whole section and saving writes
// nothing, yet the save still returns true.
TEST_F(SettingsTest, SignSettingsNeedTheSwitch) {
  WriteConfig("[vxSign]\nTransparency=50\nShowColor_0=0,1,2,3,x\n");
  WorkbenchSettings s = Load();
  LoadSignSettings(s, folder_);
  EXPECT_EQ(s.Transparency, 20);
  EXPECT_EQ(s.SignColors.entries[0].enabled, 1);
  // Taken after Load, because Load writes the presets back into the file and the bytes would
  // differ from the text given above.
  const std::string before = ReadConfig();
  ASSERT_TRUE(SaveSignSettings(s, folder_));
  EXPECT_EQ(ReadConfig(), before);
}

TEST_F(SettingsTest, SignColorEntriesReadByFieldCount) {
  // An entry is the enabled value, three colour numbers and a name, and what is taken depends on
  // how many fields there are. With one or two fields the colour stays built in. Four fields set
  // the colour, five also the name, and further ones are ignored.
  WriteConfig(
      "[Voxamo]\nEnableSignDialog=1\n"
      "[vxSign]\nTransparency=100\nSignFileDefaultExt=\nPixelSize=4\n"
      "ShowColor_0=0\n"
      "ShowColor_1=0,9\n"
      "ShowColor_2=1,10,20,30\n"
      "ShowColor_3=1,0x10,-1,300,肝脏,extra\n"
      "ShowColor_4=7,,,,\n"
      "ShowColor_6=0,1,1,1,never\n");
  WorkbenchSettings s = Load();
  LoadSignSettings(s, folder_);
  const SignColorEntry* e = s.SignColors.entries;
  EXPECT_EQ(s.PixelSize, 4);
  // An empty value falls back to the built-in ending here, unlike DialogTitle2, where empty stays
  // empty.
  EXPECT_EQ(s.SignFileDefaultExt, ".nii");
  EXPECT_EQ(e[0].enabled, 0);
  EXPECT_EQ(e[0].color, 0x000000u);
  EXPECT_EQ(e[1].enabled, 0);
  EXPECT_EQ(e[1].color, 0x0000FFu);  // two fields: enabled only
  // The first number goes into the lowest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E, which gives
  // 0x1E140A.
  EXPECT_EQ(e[2].color, 0x1E140Au);
  EXPECT_EQ(e[2].name, "未命名");    // four fields: no name
  // In detail, -1 becomes 0xFF, and 300 is 0x12C, of which 0x2C stays.
  EXPECT_EQ(e[3].color, 0x2CFF00u);  // "0x10" reads 0, -1 and 300 keep 8 bits
  EXPECT_EQ(e[3].name, "肝脏");
  EXPECT_EQ(e[4].enabled, 7);
  // The fields are there but empty, so the three numbers read as 0 and the name becomes an empty
  // text instead of keeping the default one.
  EXPECT_EQ(e[4].color, 0u);
  EXPECT_EQ(e[4].name, "");
  // ShowColor_5 is missing: it and every later entry keep their values.
  EXPECT_EQ(e[6].enabled, 1);
  EXPECT_EQ(e[6].color, 0xFF80FFu);
  EXPECT_EQ(e[6].name, "未命名");
  // At transparency 100 the tables hold the colour bytes unscaled. The blue table takes the lowest
  // byte, the first number of the entry, and the red table the highest.
  EXPECT_EQ(s.SignColors.blue[2], 10);
  EXPECT_EQ(s.SignColors.red[3], 0x2C);
}

TEST_F(SettingsTest, SignSettingsRoundTrip) {
  WriteConfig("[Voxamo]\nEnableSignDialog=1\n");
  WorkbenchSettings s = Load();
  LoadSignSettings(s, folder_);
  // 255 * 20 / 100 is 51. The colour of entry 1 is 0x0000FF, so the other two tables hold 0 for
  // it.
  EXPECT_EQ(s.SignColors.blue[1], 51);  // built-in transparency 20
  EXPECT_EQ(s.SignColors.green[1], 0);
  EXPECT_EQ(s.SignColors.red[1], 0);

  ASSERT_TRUE(SaveSignSettings(s, folder_));
  platform::Profile ini = Config();
  EXPECT_EQ(ini.GetString("vxSign", "ShowColor_1", ""), "1,255,0,0,未命名");
  EXPECT_EQ(ini.GetString("vxSign", "ShowColor_9", ""), "1,200,200,200,未命名");
  // Ten single keys, the ones changed below, and one key for each of the 256 colour entries.
  EXPECT_EQ(ini.Keys("vxSign").size(), 10u + 256u);

  s.ShowDicom = 0;
  s.ShowDraw = 0;
  s.ShowRangeValue = 0xFF;
  s.Transparency = 60;
  s.PixelSize = 3;
  s.SwellSize = 2;
  s.SignValueRange = 80;
  s.SignShowLimitLine = 1;
  s.SignUseConvexHull = 1;
  s.SignFileDefaultExt = ".vxflag";
  // The last entry, to cover the end of the table. Its last field, locked, is set to 1 so that the
  // 0 after loading shows that the file does not carry it.
  s.SignColors.entries[255] = SignColorEntry{0, 0x123456, "末尾", 1};
  s.SignColors.entries[7].name = "血管";
  ASSERT_TRUE(SaveSignSettings(s, folder_));

  WorkbenchSettings r;
  InitDefaultSettings(r);
  // This struct does not go through LoadSettings, so the switch is set by hand; without it
  // LoadSignSettings would leave the built-in values.
  r.EnableSignDialog = 1;
  LoadSignSettings(r, folder_);
  EXPECT_EQ(r.ShowDicom, 0);
  EXPECT_EQ(r.ShowDraw, 0);
  EXPECT_EQ(r.ShowRangeValue, 0xFF);
  EXPECT_EQ(r.Transparency, 60);
  EXPECT_EQ(r.PixelSize, 3);
  EXPECT_EQ(r.SwellSize, 2);
  EXPECT_EQ(r.SignValueRange, 80);
  EXPECT_EQ(r.SignShowLimitLine, 1);
  EXPECT_EQ(r.SignUseConvexHull, 1);
  EXPECT_EQ(r.SignFileDefaultExt, ".vxflag");
  EXPECT_EQ(r.SignColors.entries[255].enabled, 0);
  EXPECT_EQ(r.SignColors.entries[255].color, 0x123456u);
  EXPECT_EQ(r.SignColors.entries[255].name, "末尾");
  EXPECT_EQ(r.SignColors.entries[255].locked, 0);  // never stored
  EXPECT_EQ(r.SignColors.entries[7].name, "血管");
  // 0x56 is 86, and 86 * 0.6 is 51.6, cut to 51. The value also shows that loading rebuilds the
  // tables from the stored colour and transparency.
  EXPECT_EQ(r.SignColors.blue[255], 0x33);  // 0x56 * 0.6
}

TEST_F(SettingsTest, DerivedTablesScaleByTransparency) {
  WorkbenchSettings s;
  struct Case {
    int transparency;
    std::uint8_t blueOf255;
  };
  // The result is 255 * transparency / 100 cut to 8 bits, with no limit on the transparency: 200
  // gives 510, which keeps 254, and -20 gives -51, which wraps to 205.
  for (Case c : {Case{0, 0}, Case{20, 51}, Case{100, 255}, Case{200, 254}, Case{-20, 205}}) {
    s.Transparency = c.transparency;
    s.SignColors.entries[1].color = 0x0000FF;
    // Changing a colour or the transparency does not touch the tables by itself; they follow only
    // after this call.
    RebuildSignColorTables(s);
    EXPECT_EQ(s.SignColors.blue[1], c.blueOf255) << c.transparency;
    EXPECT_EQ(s.SignColors.red[1], 0) << c.transparency;
  }
}

// These functions take just the program folder and work on the file directly, without a settings
// struct. A missing file or key reads as 0, and RunMore comes back as the number stored, not as a
// yes or no.
TEST_F(SettingsTest, SingleKeys) {
  EXPECT_EQ(ReadRunMore(folder_), 0);
  WriteConfig("[Voxamo]\nSlicoraDirectStart=1\nRunMore=2\nLaunchUpdate=1\n");
  EXPECT_EQ(ReadSlicoraDirectStart(folder_), 1);
  EXPECT_EQ(ReadRunMore(folder_), 2);
  EXPECT_EQ(ReadLaunchUpdate(folder_), 1);
  ASSERT_TRUE(ResetLaunchUpdate(folder_));
  EXPECT_EQ(ReadLaunchUpdate(folder_), 0);
  EXPECT_EQ(ReadLicenceNotShow(folder_), 0);
  ASSERT_TRUE(WriteLicenceAccepted(folder_));
  EXPECT_EQ(ReadLicenceNotShow(folder_), 1);
  ASSERT_TRUE(WriteAutoStartRemoteServer(1, folder_));
  EXPECT_EQ(Config().GetString("Voxamo", "AutoStartRemoteServer", ""), "1");
}

// One program folder a group shares (the first member's, 2775, its settings file 0644 as that
// member's umask made it), used by two members, each with a home of their own. Each member's
// folders and choices are their own, the terms of use are asked of each once, and the folder's
// file keeps the shared defaults untouched.
TEST(SharedProgramFolder, EachMembersFoldersAndChoicesAreTheirOwn) {
  using test::kGroupMemberA;
  using test::kGroupMemberB;
  using test::kSharedGroup;
  // Changing owners and taking on another user's id are open to root alone, so for other users the
  // test is skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two members of a group";
  const test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  // Members have to pass through this folder to reach the program folder and their homes.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string folder = dir.Path() + "program/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), kGroupMemberA, kSharedGroup), 0);
  // The mode is set with chmod because the umask would take bits from the one given to mkdir. The
  // leading 2 makes files created in the folder take its group.
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  const std::string ini = GetConfigIniPath(folder);
  const std::string shared = "[Voxamo]\nProductMode=2\nDialogTitle2=课题组\n";
  std::ofstream(ini, std::ios::binary) << shared;
  ASSERT_EQ(::chown(ini.c_str(), kGroupMemberA, kSharedGroup), 0);
  // Member B can read this file but not write it, while member A, its owner, could do both. The
  // test expects neither to change it.
  ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
  auto home = [&](uid_t uid) { return dir.Path() + "home" + std::to_string(uid) + "/"; };
  for (const uid_t uid : {kGroupMemberA, kGroupMemberB}) {
    // Each home is closed to the other member, so settings or folders put in the wrong home could
    // not be reached.
    ASSERT_EQ(::mkdir(home(uid).c_str(), 0700), 0);
    ASSERT_EQ(::chown(home(uid).c_str(), uid, kSharedGroup), 0);
  }

  // What each step of a member returns when it fails, so the failure says which.
  auto asMember = [&](uid_t uid, const std::function<int()>& act) {
    std::string problem;
    // The variables are set inside the callback and before act, because the settings code finds
    // the member's data and config folders through them.
    const int code = test::RunAsGroupMember(
        uid, 022,
        [&] {
          ::setenv("HOME", home(uid).c_str(), 1);
          ::setenv("XDG_DATA_HOME", (home(uid) + "data").c_str(), 1);
          ::setenv("XDG_CONFIG_HOME", (home(uid) + "config").c_str(), 1);
          return act();
        },
        &problem);
    // A code of -1 means the step could not be run as that member, with the reason in problem.
    // Other codes come from act and go back to the caller.
    EXPECT_NE(code, -1) << problem;
    return code;
  };
  // Opens and closes as the main dialog does; the terms asked when not accepted yet, and
  // accepted with "下次不显示".
  auto openAndClose = [&](uid_t uid, bool termsExpected, const std::string& shots) {
    return asMember(uid, [&, uid, termsExpected, shots] {
      // The terms count as accepted once this key is no longer 0. Each failing check returns a
      // number of its own, so the code seen by the caller names the step.
      if ((ReadLicenceNotShow(folder) == 0) != termsExpected) return 10;
      if (termsExpected && !WriteLicenceAccepted(folder)) return 11;
      WorkbenchSettings s;
      InitDefaultSettings(s);
      LoadSettings(s, folder);
      const std::string data = home(uid) + "data/vxsuite/";
      if (s.TempSavePath != data + "vxTempData/") return 12;
      if (s.DownloadPath != data + "vxDownloadData/") return 13;
      if (s.AccpetFileSavePath != data + "vxTempData/") return 14;
      if (s.DialogTitle2 != "课题组") return 15;  // the shared default
      // A member's first visit passes a folder and marks it as chosen. The second passes an empty
      // text and expects that folder to come back from the member's own file.
      if (!shots.empty()) {
        s.SaveScreenshotPath = shots;
        MarkUserSet(s, "SaveScreenshotPath");
      } else if (s.SaveScreenshotPath != home(uid) + "shots/") {
        return 16;  // the member's own choice of before
      }
      return SaveSettings(s, folder) ? 0 : 17;
    });
  };
  // Both first visits come before the second ones, so member A returns after B has saved. A choice
  // kept in a common place would show up here as code 16.
  EXPECT_EQ(openAndClose(kGroupMemberA, true, home(kGroupMemberA) + "shots/"), 0);
  EXPECT_EQ(openAndClose(kGroupMemberB, true, home(kGroupMemberB) + "shots/"), 0);
  EXPECT_EQ(openAndClose(kGroupMemberA, false, ""), 0);
  EXPECT_EQ(openAndClose(kGroupMemberB, false, ""), 0);

  std::ifstream in(ini, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), shared);
  for (const uid_t uid : {kGroupMemberA, kGroupMemberB}) {
    const platform::Profile own(home(uid) + "config/vxsuite/" + kConfigIniName);
    // Stored although the member did not choose it, because the member's own file lacked the key.
    EXPECT_EQ(own.GetString("Voxamo", "TempSavePath", ""), home(uid) + "data/vxsuite/vxTempData/");
    EXPECT_EQ(own.GetString("Voxamo", "SaveScreenshotPath", ""), home(uid) + "shots/");
    EXPECT_EQ(own.GetString("DataInfo", "LicenceNotShow", ""), "1");
    // The title came from the shared file, and saving must not copy it into the member's own.
    EXPECT_FALSE(own.HasKey("Voxamo", "DialogTitle2"));
  }
}

// A system-wide install (root's, 0755) whose file an older version filled with member A's
// folders: member B's folders are B's own, not A's; the other shared defaults still hold, and
// B's close keeps A's folders out of B's file.
TEST(SharedProgramFolder, AnotherMembersFoldersInTheSharedFileAreNoOnesDefault) {
  using test::kGroupMemberA;
  using test::kGroupMemberB;
  using test::kSharedGroup;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as members with homes";
  const test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string folder = dir.Path() + "program/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto home = [&](uid_t uid) { return dir.Path() + "home" + std::to_string(uid) + "/"; };
  for (const uid_t uid : {kGroupMemberA, kGroupMemberB}) {
    ASSERT_EQ(::mkdir(home(uid).c_str(), 0700), 0);
    ASSERT_EQ(::chown(home(uid).c_str(), uid, kSharedGroup), 0);
  }
  const std::string a = home(kGroupMemberA);
  // Five folder keys point into member A's home. The title and the accepted terms name no folder.
  const std::string shared =
      "[Voxamo]\nTempSavePath=" + a + "data/vxsuite/vxTempData/\n" + "UploadPath=" + a +
      "data/vxsuite/vxUpload/\n" + "AccpetFileSavePath=" + a + "data/vxsuite/vxTempData/\n" +
      "DownloadPath=" + a + "data/vxsuite/vxDownloadData/\n" + "SaveScreenshotPath=" + a +
      "Pictures/\n" + "DialogTitle2=课题组\n[DataInfo]\nLicenceNotShow=1\n";
  const std::string ini = GetConfigIniPath(folder);
  std::ofstream(ini, std::ios::binary) << shared;
  ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);

  const std::string b = home(kGroupMemberB);
  // Both users get a password entry naming their home while the callback runs, in addition to the
  // variables set for member B inside it.
  const int code = test::RunWithPasswdEntries(
      {test::PasswdLine(kGroupMemberA, a), test::PasswdLine(kGroupMemberB, b)},
      dir.Path() + "passwd", [&] {
        std::string problem;
        return test::RunAsGroupMember(
            kGroupMemberB, 022,
            [&] {
              ::setenv("HOME", b.c_str(), 1);
              ::setenv("XDG_DATA_HOME", (b + "data").c_str(), 1);
              ::setenv("XDG_CONFIG_HOME", (b + "config").c_str(), 1);
              WorkbenchSettings s;
              InitDefaultSettings(s);
              LoadSettings(s, folder);
              const std::string data = b + "data/vxsuite/";
              if (s.TempSavePath != data + "vxTempData/") return 10;
              if (s.UploadPath != data + "vxUpload/") return 11;
              if (s.AccpetFileSavePath != data + "vxTempData/") return 12;
              if (s.DownloadPath != data + "vxDownloadData/") return 13;
              // The other four folders are replaced by B's own, but this one has no default folder
              // and so ends up empty.
              if (!s.SaveScreenshotPath.empty()) return 14;
              if (s.DialogTitle2 != "课题组") return 15;  // a shared default still
              return SaveSettings(s, folder) ? 0 : 16;
            },
            &problem);
      });
  // 77 means that the password entries could not be provided on this machine, which says nothing
  // about the settings, so the test is skipped.
  if (code == 77) GTEST_SKIP() << "cannot give the test's users a password entry here";
  EXPECT_EQ(code, 0) << "10-14 a folder of A's taken (temporary, upload, receive, download, "
                        "screenshot), 15 the shared default lost, 16 not saved, 3 not B";
  std::ifstream in(ini, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), shared);
  std::ifstream own(b + "config/vxsuite/" + kConfigIniName, std::ios::binary);
  // Searches the whole text for A's home, so a folder of A's under any key of B's file would be
  // found.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(own), {}).find(a), std::string::npos);
}

}  // namespace
}  // namespace vx
