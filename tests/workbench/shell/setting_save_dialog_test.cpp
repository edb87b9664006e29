// The settings dialog and the save and export dialog: their controls and texts, what they change
// in the settings and when, the download folder's emptying under the close-time rule, and the
// save choices carried out through the viewer's capture interface; screenshots of both.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "resources/init.h"
#include "shared/notices.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/dialog_test_util.h"
#include "tests/workbench/shell/list_show_fixtures.h"
#include "workbench/messages.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/series_file_export.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/save_image_dialog.h"
#include "workbench/shell/setting_dialog.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using S = CSettingDialog;
using V = CSaveImageDialog;

const bool kSandboxed = test::UseSandboxHome("vx_setting_dialogs_");

class DialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSandboxed);
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    InitDefaultSettings(Settings());
  }
  test::TempDir config_{"vx_setting_cfg_"};
};

TEST(FreeSpaceText, Thresholds) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {2147483648LL, "临时下载目录的剩余空间为：2 GB"},
      {1073741824LL, "临时下载目录的剩余空间为：1024 MB"},
      {1048576LL, "临时下载目录的剩余空间为：1024 KB"},
      {1025, "临时下载目录的剩余空间为：1 KB"},
      {1024, "临时下载目录的剩余空间为：1024 B"},
      {1, "临时下载目录的剩余空间为：1 B"},
      {0, "临时下载目录的剩余空间为：未知"},
      {-1, "临时下载目录的剩余空间为：未知"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(S::FreeSpaceText(bytes), text) << bytes;
}

TEST_F(DialogsTest, SettingsShowEditAndHandBackTheirValues) {
  Settings().DownloadPath = platform::UserDataSubfolder("vxDownloadData");
  Settings().AutoStartRemoteServer = 0;
  S dialog(config_.Path());
  dialog.tempFolder = "/tmp/t/";
  dialog.program3D32 = "p32";
  dialog.program3D64 = "p64";
  const int code = test::RunModal(dialog, [&] {
    EXPECT_EQ(dialog.GetItemText(S::kTempFolderId), "/tmp/t/");
    EXPECT_EQ(dialog.GetItemText(S::kProgram64Id), "p64");
    EXPECT_EQ(dialog.GetItemText(S::kDownloadFolderId), Settings().DownloadPath);
    EXPECT_EQ(dialog.GetItemText(S::kTitleId).rfind("系统设置  发布日期: ", 0), 0u);
    EXPECT_EQ(dialog.GetItemText(S::kFreeSpaceId).rfind("临时下载目录的剩余空间为：", 0), 0u);
    EXPECT_NE(dialog.GetItemText(S::kFreeSpaceId), S::FreeSpaceText(-1));  // a real folder
    EXPECT_TRUE(test::GrabToPng(&dialog, test::ScreenshotDir() + "setting_dialog.png"));
    dialog.SetItemText(S::kProgram32Id, "other32");
    dialog.SetItemText(S::kDownloadFolderId, "/tmp/dl/");
    test::ClickItem(dialog, platform::IDOK);
  });
  EXPECT_EQ(code, platform::IDOK);
  EXPECT_EQ(dialog.program3D32, "other32");
  EXPECT_EQ(dialog.tempFolder, "/tmp/t/");
  EXPECT_EQ(Settings().DownloadPath, "/tmp/dl/");
}

TEST_F(DialogsTest, DefaultsTakeDownloadPathAtOnceTheAutoStartIsWrittenAtOnce) {
  Settings().DownloadPath = "/elsewhere/";
  S dialog(config_.Path());
  dialog.tempFolder = "/tmp/t/";
  dialog.program3D32 = "p32";
  dialog.program3D64 = "p64";
  const int code = test::RunModal(dialog, [&] {
    test::ClickItem(dialog, S::kDefaultsId);
    EXPECT_EQ(dialog.GetItemText(S::kProgram64Id), "vxTridex64");
    test::ClickItem(dialog, S::kAutoStartId);
    test::ClickItem(dialog, platform::IDCANCEL);
  });
  EXPECT_EQ(code, platform::IDCANCEL);
  EXPECT_EQ(Settings().DownloadPath, platform::UserDataSubfolder("vxDownloadData"));
  EXPECT_EQ(Settings().AutoStartRemoteServer, 1);
  EXPECT_EQ(platform::GetPrivateProfileInt("Voxamo", "AutoStartRemoteServer", 0,
                                           GetConfigIniPath(config_.Path())),
            1);
}

TEST_F(DialogsTest, EmptyingTheDownloadFolderOnlyDeletesWhatTheSuiteKeeps) {
  // A download folder of the suite (inside the user data folder) is emptied.
  const std::string ours = platform::UserDataSubfolder("vxDownloadData");
  fs::create_directories(ours + "2024.01.05/S1");
  std::ofstream(ours + "2024.01.05/S1.zip") << "zip";
  // A folder the user named elsewhere is not, whatever it holds.
  test::TempDir elsewhere("vx_setting_user_folder_");
  std::ofstream(elsewhere / "precious.txt") << "keep";

  std::vector<std::string> told;
  for (const std::string& folder : {ours, elsewhere.Path(), std::string("/")}) {
    S dialog(config_.Path());
    dialog.SetAsker([&](const std::string& first, const std::string&) {
      told.push_back(first);
      return platform::IDOK;
    });
    Settings().DownloadPath = folder;
    test::RunModal(dialog, [&] {
      test::ClickItem(dialog, S::kEmptyDownloadsId);
      test::ClickItem(dialog, platform::IDCANCEL);
    });
  }
  EXPECT_FALSE(fs::exists(ours + "2024.01.05"));
  EXPECT_EQ(std::ifstream(elsewhere / "precious.txt").good(), true);
  ASSERT_EQ(told.size(), 3u);
  // The folder in use is emptied, not one typed into the edit and not confirmed.
  const std::string typed = platform::UserDataSubfolder("vxDownloadDataTyped");
  fs::create_directories(ours + "2024.01.06");
  fs::create_directories(typed + "2024.01.06");
  {
    S dialog(config_.Path());
    dialog.SetAsker([](const std::string&, const std::string&) { return platform::IDOK; });
    Settings().DownloadPath = ours;
    test::RunModal(dialog, [&] {
      dialog.SetItemText(S::kDownloadFolderId, typed);
      test::ClickItem(dialog, S::kEmptyDownloadsId);
      test::ClickItem(dialog, platform::IDCANCEL);
    });
  }
  EXPECT_FALSE(fs::exists(ours + "2024.01.06"));
  EXPECT_TRUE(fs::exists(typed + "2024.01.06"));
  fs::remove_all(typed);
  EXPECT_EQ(told[0], S::kEmptiedText);
  EXPECT_EQ(told[1], S::kRefusedText);
  EXPECT_EQ(told[2], S::kRefusedText);
}

// ---- save and export ---------------------------------------------------------------------------

V::Environment TestEnvironment(const std::string& folder, bool converter) {
  V::Environment e;
  e.programFolder = folder;
  e.outputFolder = folder;
  e.converterPresent = [converter] { return converter; };
  e.now = [] { return std::string("20240105_103000"); };
  return e;
}

TEST_F(DialogsTest, SaveDialogSuggestsNamesAndKeepsScopeAndFormApart) {
  Settings().SaveScreenshotPath = config_ / "shots";  // without its final "/"
  Settings().SaveScreenshotMode = 0;
  Settings().SaveScreenType = 0;
  ExportSplitCount = 3;
  V dialog;
  dialog.SetEnvironment(TestEnvironment(config_.Path(), false));
  test::RunModal(dialog, [&] {
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), config_ / "shots/Voxamo_20240105_103000.bmp");
    EXPECT_EQ(Settings().SaveScreenshotPath, config_ / "shots/");
    EXPECT_EQ(dialog.GetItemText(V::kImagesLabel), "图像另存( BMP )");
    EXPECT_EQ(dialog.GetItemText(V::kSplitGroupsEdit), "3");
    EXPECT_TRUE(test::GrabToPng(&dialog, test::ScreenshotDir() + "save_image_dialog.png"));

    // "当前患者" with a screenshot chosen switches the form to DICOM files.
    test::ClickItem(dialog, V::kScopePatient);
    EXPECT_EQ(dialog.IsButtonChecked(V::kFormDicom), platform::BST_CHECKED);
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), config_ / "shots/");
    // "屏幕截图" with the patient chosen switches the scope to the current image.
    test::ClickItem(dialog, V::kFormScreenshot);
    EXPECT_EQ(dialog.IsButtonChecked(V::kScopeImage), platform::BST_CHECKED);
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit).rfind(config_ / "shots/Voxamo_", 0), 0u);
    // Split controls only for DICOM files of the current series.
    for (int id : V::kSplitControls) EXPECT_FALSE(dialog.Item(id)->isVisible()) << id;
    test::ClickItem(dialog, V::kScopeSeries);
    test::ClickItem(dialog, V::kFormDicom);
    for (int id : V::kSplitControls) EXPECT_TRUE(dialog.Item(id)->isVisible()) << id;
    EXPECT_TRUE(test::GrabToPng(&dialog, test::ScreenshotDir() + "save_image_dialog_split.png"));
    // Split into groups of a number of files.
    test::ClickItem(dialog, V::kSplitFiles);
    EXPECT_FALSE(dialog.Item(V::kSplitGroupsEdit)->isEnabled());
    dialog.SetItemText(V::kSplitFilesEdit, "5");
    dialog.SetItemText(V::kPathEdit, config_ / "export/a/b");
    test::ClickItem(dialog, V::kConfirm);
  });
  EXPECT_EQ(ExportSplitCount, 5);
  EXPECT_EQ(ExportSplitByFileCount, 1);
  EXPECT_EQ(Settings().SaveScreenshotMode, 1);
  EXPECT_EQ(Settings().SaveScreenType, 2);
  EXPECT_TRUE(fs::is_directory(config_ / "export/a/b"));
  EXPECT_EQ(Settings().SaveScreenshotPath, config_ / "export/a/b");
  EXPECT_EQ(platform::GetPrivateProfileInt("Voxamo", "SaveScreenType", -1,
                                           GetConfigIniPath(config_.Path())),
            2);
}

// The split rows come and go whole, from the moment the dialog opens: never a radio without its
// caption and edit.
TEST_F(DialogsTest, TheSplitRowsShowWholeOnlyForDicomFilesOfTheSeries) {
  struct Case {
    int scope, form;
    bool split;
  } cases[] = {{0, 2, false}, {1, 2, true},  {2, 2, false}, {0, 0, false},
               {1, 1, false}, {0, 1, false}, {1, 0, false}};
  const int scopes[] = {V::kScopeImage, V::kScopeSeries, V::kScopePatient};
  const int forms[] = {V::kFormScreenshot, V::kFormImages, V::kFormDicom};
  for (const Case& c : cases) {
    // As the dialog opens on the saved choice ...
    Settings().SaveScreenshotMode = c.scope;
    Settings().SaveScreenType = c.form;
    V opened;
    opened.SetEnvironment(TestEnvironment(config_.Path(), false));
    test::RunModal(opened, [&] {
      for (int id : V::kSplitControls)
        EXPECT_EQ(opened.Item(id)->isVisible(), c.split) << c.scope << c.form << " " << id;
      test::ClickItem(opened, platform::IDCANCEL);
    });
    // ... and after the radios were clicked there from another choice.
    Settings().SaveScreenshotMode = c.scope == 1 ? 0 : 1;
    Settings().SaveScreenType = c.form == 2 ? 1 : 2;
    V clicked;
    clicked.SetEnvironment(TestEnvironment(config_.Path(), false));
    test::RunModal(clicked, [&] {
      test::ClickItem(clicked, scopes[c.scope]);
      test::ClickItem(clicked, forms[c.form]);
      test::ClickItem(clicked, scopes[c.scope]);
      for (int id : V::kSplitControls)
        EXPECT_EQ(clicked.Item(id)->isVisible(), c.split) << c.scope << c.form << " " << id;
      if (c.scope == 0 && c.form == 2) {
        EXPECT_TRUE(test::GrabToPng(&clicked, test::ScreenshotDir() + "save_image_dialog_dcm.png"));
      }
      test::ClickItem(clicked, platform::IDCANCEL);
    });
  }
}

// What the user typed into "保存于：" survives a change of scope or form: as typed while the
// choice still takes the same kind of path, as its folder (and its file name) otherwise.
TEST_F(DialogsTest, ATypedPathOutlivesAChangeOfScopeOrForm) {
  Settings().SaveScreenshotPath = config_ / "shots/";
  Settings().SaveScreenshotMode = 0;
  Settings().SaveScreenType = 0;
  V dialog;
  dialog.SetEnvironment(TestEnvironment(config_.Path(), false));
  test::RunModal(dialog, [&] {
    const std::string typed = config_ / "mine/cap2.jpg";
    dialog.SetItemText(V::kPathEdit, typed);
    // A click on the chosen form's own radio changes nothing.
    test::ClickItem(dialog, V::kFormScreenshot);
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), typed);
    // A folder is asked for: the typed file's folder.
    test::ClickItem(dialog, V::kScopeSeries);
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), config_ / "mine/");
    // Back to a screenshot: the typed name in that folder.
    test::ClickItem(dialog, V::kScopeImage);
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), typed);
    // A typed folder stays as typed from folder to folder, and carries over to the file.
    test::ClickItem(dialog, V::kFormDicom);
    dialog.SetItemText(V::kPathEdit, config_ / "dicom/out");
    test::ClickItem(dialog, V::kScopeSeries);
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), config_ / "dicom/out");
    test::ClickItem(dialog, V::kScopePatient);
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), config_ / "dicom/out");
    test::ClickItem(dialog, V::kFormScreenshot);  // the scope becomes the current image
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), config_ / "dicom/out/cap2.jpg");
    test::ClickItem(dialog, V::kConfirm);
  });
  EXPECT_EQ(dialog.ChosenPath(), config_ / "dicom/out/cap2.jpg");
  EXPECT_EQ(Settings().SaveScreenshotPath, config_ / "dicom/out/");

  // Untouched, the proposals follow the choice as before.
  Settings().SaveScreenshotPath = config_ / "shots/";
  V fresh;
  fresh.SetEnvironment(TestEnvironment(config_.Path(), false));
  test::RunModal(fresh, [&] {
    test::ClickItem(fresh, V::kScopeSeries);
    EXPECT_EQ(fresh.GetItemText(V::kPathEdit), config_ / "shots/");
    test::ClickItem(fresh, V::kScopeImage);
    EXPECT_EQ(fresh.GetItemText(V::kPathEdit), config_ / "shots/Voxamo_20240105_103000.bmp");
    test::ClickItem(fresh, platform::IDCANCEL);
  });
}

// While no folder was chosen, a screenshot and an export of images or DICOM copies are proposed
// in the user's own pictures folder (here the data folder's, no desktop naming one), never in
// the program folder, which other users may read and may not be writable at all.
TEST_F(DialogsTest, WithNoFolderChosenTheProposalIsTheUsersOwnPicturesFolder) {
  const std::string pictures = platform::UserDataFolder() + "Pictures/";
  for (const int form : {0, 1, 2}) {
    SCOPED_TRACE(form);
    Settings().SaveScreenshotPath = "";
    Settings().SaveScreenshotMode = 0;
    Settings().SaveScreenType = form;
    V dialog;
    test::RunModal(dialog, [&] {
      const std::string proposed = dialog.GetItemText(V::kPathEdit);
      EXPECT_EQ(proposed.rfind(pictures, 0), 0u) << proposed;
      EXPECT_EQ(proposed.rfind(platform::ProgramFolder(), 0), std::string::npos) << proposed;
      test::ClickItem(dialog, platform::IDCANCEL);
    });
  }
  struct stat st {};
  ASSERT_EQ(::stat(pictures.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(DialogsTest, ConfirmingAScreenshotFileTakesItsFolder) {
  Settings().SaveScreenshotPath = "";
  Settings().SaveScreenshotMode = 0;
  Settings().SaveScreenType = 0;
  V dialog;
  dialog.SetEnvironment(TestEnvironment(config_.Path(), true));
  test::RunModal(dialog, [&] {
    EXPECT_EQ(dialog.GetItemText(V::kPathEdit), config_ / "Voxamo_20240105_103000.jpg");
    EXPECT_EQ(dialog.GetItemText(V::kImagesLabel), "图像另存( JPG )");
    dialog.SetItemText(V::kPathEdit, config_ / "e/a/b/c.bmp");
    test::ClickItem(dialog, V::kConfirm);
  });
  EXPECT_EQ(dialog.ChosenPath(), config_ / "e/a/b/c.bmp");
  EXPECT_FALSE(dialog.ChosenPathIsProposed()) << "the user's own path";
  EXPECT_EQ(Settings().SaveScreenshotPath, config_ / "e/a/b/");
  EXPECT_TRUE(fs::is_directory(config_ / "e/a/b"));
  EXPECT_EQ(ExportSplitByFileCount, 0);  // back to 0 whenever the dialog opens
}

// The name the dialog proposed, confirmed as it stands, is said to be the program's: the capture
// takes it only where it is free. A name the user typed, or typed earlier and sees proposed
// again, is the user's.
TEST_F(DialogsTest, AProposedNameConfirmedAsItStandsIsTheProgramsOwn) {
  Settings().SaveScreenshotPath = config_ / "shots/";
  Settings().SaveScreenshotMode = 0;
  Settings().SaveScreenType = 0;
  V proposed;
  proposed.SetEnvironment(TestEnvironment(config_.Path(), false));
  test::RunModal(proposed, [&] { test::ClickItem(proposed, V::kConfirm); });
  EXPECT_EQ(proposed.ChosenPath(), config_ / "shots/Voxamo_20240105_103000.bmp");
  EXPECT_TRUE(proposed.ChosenPathIsProposed());

  V typed;
  typed.SetEnvironment(TestEnvironment(config_.Path(), false));
  test::RunModal(typed, [&] {
    typed.SetItemText(V::kPathEdit, config_ / "shots/mine.bmp");
    test::ClickItem(typed, V::kScopeSeries);  // the typed name is proposed again after this
    test::ClickItem(typed, V::kScopeImage);
    EXPECT_EQ(typed.GetItemText(V::kPathEdit), config_ / "shots/mine.bmp");
    test::ClickItem(typed, V::kConfirm);
  });
  EXPECT_EQ(typed.ChosenPath(), config_ / "shots/mine.bmp");
  EXPECT_FALSE(typed.ChosenPathIsProposed());
}

// Settings that cannot be kept (the settings file's name is taken by a folder) are said, with
// the file; the dialog still closes with the choice.
TEST_F(DialogsTest, ConfirmingSaysSettingsThatCouldNotBeKept) {
  Settings().SaveScreenshotPath = "";
  Settings().SaveScreenshotMode = 0;
  const std::string folder = config_ / "blocked/";
  fs::create_directories(GetConfigIniPath(folder) + "/inside");
  // A single user's install, whose file the settings are written to.
  fs::permissions(folder, fs::perms::owner_all);
  std::vector<std::string> told;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  V dialog;
  dialog.SetEnvironment(TestEnvironment(folder, true));
  test::RunModal(dialog, [&] {
    dialog.SetItemText(V::kPathEdit, config_ / "shots/c.bmp");
    test::ClickItem(dialog, V::kConfirm);
  });
  platform::SetMessageBoxResponder({});
  EXPECT_EQ(dialog.ChosenPath(), config_ / "shots/c.bmp");
  ASSERT_EQ(told.size(), 1u);
  const std::string said = "无法保存 " + GetConfigIniPath(folder) + "：";
  EXPECT_EQ(told[0].substr(0, said.size()), said) << told[0];
}

// The viewer's side of saving, as the viewer will provide it.
struct FakeViewer : ViewerCapture {
  std::int32_t series = 7, frame = 3, panel = 2;
  std::vector<std::string> captured;
  std::int32_t ShownSeriesId() const override { return series; }
  std::int32_t ShownFrameIndex() const override { return frame; }
  std::int32_t ShownPanelId() const override { return panel; }
  bool CaptureToFile(const std::string& path) override {
    captured.push_back(path);
    return true;
  }
};

TEST_F(DialogsTest, SavingCapturesOrAsksTheMainWindowToExport) {
  FakeViewer viewer;
  test::Recorder window;
  const struct {
    int scope, form;
    std::uintptr_t code;
    std::intptr_t id;
  } cases[] = {{0, 1, 1, 7},  {0, 2, 2, 7},  {1, 1, 11, 7},
               {1, 2, 12, 7}, {2, 1, 21, 2}, {2, 2, 22, 2}};
  for (const auto& c : cases) {
    Settings().SaveScreenshotMode = c.scope;
    Settings().SaveScreenType = c.form;
    window.got.clear();
    EXPECT_EQ(SaveViewerImage(viewer, &window, ""), 1);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0].msg, WM_EXPORT_SERIES);
    EXPECT_EQ(window.got[0].wParam, c.code);
    EXPECT_EQ(window.got[0].lParam, c.id);
  }
  EXPECT_EQ(PublishedExportFrameIndex(), 3);
  Settings().SaveScreenshotMode = 0;
  Settings().SaveScreenType = 0;
  window.got.clear();
  EXPECT_EQ(SaveViewerImage(viewer, &window, "/tmp/shot.bmp"), 1);
  EXPECT_EQ(viewer.captured, std::vector<std::string>{"/tmp/shot.bmp"});
  EXPECT_TRUE(window.got.empty());
  viewer.series = -1;
  Settings().SaveScreenshotMode = 1;
  Settings().SaveScreenType = 2;
  EXPECT_EQ(SaveViewerImage(viewer, &window, ""), 0);
  EXPECT_TRUE(window.got.empty());
}

// The main window's side of WM_EXPORT_SERIES: a frame, a series or a whole study panel, as DICOM
// copies or BMP renderings, into SaveScreenshotPath.
TEST_F(DialogsTest, TheMainWindowExportsAFrameASeriesOrAPanel) {
  std::vector<std::string> notices;
  SetNoticeHook([&](std::string_view text, std::string_view, std::uint32_t) {
    notices.emplace_back(text);
    return platform::IDCANCEL;  // do not open the folder
  });
  CvxSlicoraDlg window(config_.Path());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  listtest::TestImage t;
  t.size = 16;
  for (const char* uid : {"1.2.5.1", "1.2.5.2"}) {
    t.seriesUid = uid;
    for (int i = 0; i < 3; ++i) {
      t.instance = i + 1;
      t.z = static_cast<float>(i);
      ASSERT_EQ(window.Collection()->AddFile(listtest::WriteImage(
                    config_ / "in", std::string(uid) + "_" + std::to_string(i) + ".dcm", t)),
                0);
    }
  }
  window.Collection()->FinishAll();
  test::Pump(100);
  ListShowPanel& panels = *window.ListShow().PanelView();
  ASSERT_EQ(panels.PanelCount(), 1);
  const int panelId = panels.PanelAt(0)->panelId;
  const int seriesId = panels.PanelAt(0)->series[0]->request.seriesId;

  auto filesIn = [](const std::string& folder, const std::string& extension) {
    int n = 0;
    if (fs::exists(folder))
      for (const auto& e : fs::recursive_directory_iterator(folder))
        n += e.is_regular_file() && e.path().extension() == extension;
    return n;
  };
  const struct {
    const char* folder;
    std::uintptr_t code;
    int id;
    std::int32_t frame;
    const char* extension;
    int files;
  } cases[] = {
      {"frame_dcm", 2, seriesId, 1, ".dcm", 1},  // the published frame of the series
      {"frame_bmp", 1, seriesId, 2, ".bmp", 1},
      {"series_dcm", 12, seriesId, -1, ".dcm", 3},  // every frame of the series
      {"panel_dcm", 22, panelId, -1, ".dcm", 6},    // every series of the panel
      {"panel_bmp", 21, panelId, -1, ".bmp", 6},
      {"no_series", 12, seriesId + 1000, -1, ".dcm", 0},
      {"no_panel", 22, panelId + 1000, -1, ".dcm", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = config_ / c.folder;
    Settings().SaveScreenshotPath = folder + "/";
    fs::create_directories(folder);
    PublishExportFrameIndex(c.frame);
    platform::SendMessage(&window, WM_EXPORT_SERIES, c.code, c.id);
    EXPECT_EQ(filesIn(folder, c.extension), c.files);
  }
  // The panel exports end with the question whether to open the folder.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("panel_dcm"), std::string::npos) << notices[0];
  SetNoticeHook({});
  window.close();
}

// A damaged single-frame JPEG 2000 file makes a series of no image: its card opens no viewer and
// the user is told which file; an export of it, which writes nothing, says so too.
TEST_F(DialogsTest, ASeriesWithoutAnImageOpensNoViewerAndItsExportSaysItWroteNothing) {
  std::vector<std::string> notices;
  SetNoticeHook([&](std::string_view text, std::string_view, std::uint32_t) {
    notices.emplace_back(text);
    return platform::IDCANCEL;
  });
  CvxSlicoraDlg window(config_.Path());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  listtest::TestImage t;
  t.encapsulated = true;
  t.encapsulatedSyntax = "1.2.840.10008.1.2.4.90";  // JPEG 2000 lossless
  const std::string file = listtest::WriteImage(config_ / "in", "broken.dcm", t);
  window.Collection()->AddFile(file);
  window.Collection()->FinishAll();
  test::Pump(100);
  ListShowPanel& panels = *window.ListShow().PanelView();
  ASSERT_EQ(panels.PanelCount(), 1);
  const int seriesId = panels.PanelAt(0)->series[0]->request.seriesId;
  ASSERT_EQ(window.Collection()->FindById(seriesId)->GetImageCount(), 0);
  notices.clear();

  platform::SendMessage(&window, WM_OPEN_SERIES, 1, seriesId);
  test::Pump(50);
  EXPECT_FALSE(window.ViewerShown()) << "a viewer of no image was opened";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find(file), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("没有可以显示的图像"), std::string::npos) << notices[0];

  const std::string folder = config_ / "export";
  fs::create_directories(folder);
  Settings().SaveScreenshotPath = folder + "/";
  for (const std::uintptr_t code : {std::uintptr_t{2}, std::uintptr_t{1}, std::uintptr_t{12}}) {
    SCOPED_TRACE(code);
    notices.clear();
    PublishExportFrameIndex(code == 12 ? -1 : 0);
    platform::SendMessage(&window, WM_EXPORT_SERIES, code, seriesId);
    EXPECT_TRUE(fs::is_empty(folder));
    ASSERT_EQ(notices.size(), 1u) << "an export that wrote nothing said nothing";
    EXPECT_NE(notices[0].find("没有写入任何文件"), std::string::npos) << notices[0];
  }
  SetNoticeHook({});
  window.close();
}

}  // namespace
}  // namespace vx
