// The main window's launches on a real X server: the exchange file of the command line and of
// WM_IMPORT_EXCHANGE_FILE, commands 1004, 1232, 1029 and 1020, the receive service at start and
// the launcher update at close. Programs are started through a recorder, questions answered by
// the test; the update site is a loopback server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "platform/gui/results.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "resources/init.h"
#include "shared/launch.h"
#include "shared/messages_exchanged.h"
#include "shared/notices.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/update_server.h"
#include "tools/demo_study.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/advanced_dialog.h"
#include "workbench/shell/close_actions.h"
#include "workbench/shell/exchange_file.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/start_remote_dialog.h"
#include "workbench/shell/update_check.h"
#include "workbench/shell/value_reversal_dialog.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CvxSlicoraDlg;

// Home, user data and runtime folders of this test.
const bool kSandboxed = test::UseSandboxHome("vx_main_launches_");

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The demo study's CT files, in name order.
const std::vector<std::string>& DemoCt() {
  static test::TempDir dir("vx_main_launches_demo_");
  static const std::vector<std::string> files = [] {
    std::string message;
    demo::DemoStudyOptions options;
    options.folder = dir.Path() + "demo";
    options.slices = 6;
    options.size = 32;
    demo::WriteDemoStudy(options, message);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(options.folder + "/CT"))
      names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }();
  return files;
}

std::string ExchangeText(const std::string& version, const std::vector<std::string>& names) {
  std::string text = "[Voxamo]\nVersion=" + version +
                     "\nPath=" + fs::path(DemoCt()[0]).parent_path().string() + "/\n";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += "File_" + std::to_string(i) + "=" + names[i] + "\n";
  return text;
}

std::string NameOf(std::size_t i) { return fs::path(DemoCt()[i]).filename().string(); }

// Runs `act` once the application's active modal window is of type T.
template <class T>
void WhenModal(std::function<void(T&)> act) {
  QTimer::singleShot(20, [act] {
    for (int i = 0; i < 200; ++i) {
      if (auto* w = dynamic_cast<T*>(QApplication::activeModalWidget())) {
        test::Pump(30);
        act(*w);
        return;
      }
      test::Pump(10);
    }
    ADD_FAILURE() << "no modal window of the expected kind appeared";
  });
}

class TestDialog : public CvxSlicoraDlg {
 public:
  using CvxSlicoraDlg::CvxSlicoraDlg;
  using CvxSlicoraDlg::updateCheckRunning_;
};

class MainLaunchesTest : public testing::Test {
 protected:
  struct Start {
    std::string program;
    std::vector<std::string> args;
    bool hidden;
  };

  void SetUp() override {
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    RemoteProfile() = RemoteArchiveProfile();
    ASSERT_FALSE(DemoCt().empty());
    folder_ = dir_.Path();
    exchange_ = folder_ + "交换 文件.ini";
  }

  void WriteConfig(const std::string& text) { WriteText(GetConfigIniPath(folder_), text); }

  // A dialog whose programs start through the recorder and whose questions the test answers.
  std::unique_ptr<TestDialog> Make() {
    auto d = std::make_unique<TestDialog>(folder_);
    LaunchContext context;
    context.programFolder = folder_;
    context.start = [this](const std::string& program, const std::vector<std::string>& args,
                           bool hidden) {
      starts_.push_back({program, args, hidden});
      return 33;
    };
    context.ask = [this](const std::string& first, const std::string& second) {
      asked_.push_back(first + "|" + second);
      return answers_.empty() ? platform::IDCANCEL : answers_[asked_.size() - 1];
    };
    context.windowExists = [](const std::string&) { return false; };
    d->SetLaunchContext(context);
    return d;
  }

  static void Show(TestDialog& d) {
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
    test::Pump(50);
  }

  static void WaitForLoad(TestDialog& d) {
    test::Pump(30);
    for (int i = 0; i < 1000 && d.LoaderBusy(); ++i) test::Pump(10);
    test::Pump(30);
  }

  static int ImageCount(TestDialog& d) {
    SeriesCollection* c = d.Collection();
    return c != nullptr && c->GetCount() > 0 ? c->GetAt(0)->GetImageCount() : 0;
  }

  // Presses on the first thumbnail of the first study panel: that series is selected.
  static bool SelectFirstSeries(TestDialog& d) {
    d.ListShow().Paint();
    ListShowPanel* panels = d.ListShow().PanelView();
    StudyPanel* panel = panels != nullptr ? panels->PanelAt(0) : nullptr;
    if (panel == nullptr || panel->series.count == 0) return false;
    const platform::Rect r = panel->series[0]->thumbRect;
    panels->OnLButtonDown(platform::MK_LBUTTON, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    return panels->SelectedSeriesId() >= 0;
  }

  test::TempDir dir_{"vx_main_launches_cfg_"};
  std::string folder_;
  std::string exchange_;
  std::vector<Start> starts_;
  std::vector<std::string> asked_;
  std::vector<int> answers_;
};

// ---- exchange file ---------------------------------------------------------------------------

TEST_F(MainLaunchesTest, TheExchangeFileOfTheCommandLineIsLoadedAtStartAndAgainOnRequest) {
  WriteText(exchange_, ExchangeText(kExchangeVersion, {NameOf(0), NameOf(1), ""}));
  auto d = Make();
  d->SetExchangeFilePath(exchange_);
  Show(*d);
  WaitForLoad(*d);
  ASSERT_EQ(d->Collection()->GetCount(), 1);
  EXPECT_EQ(ImageCount(*d), 2);  // exactly the two files named
  EXPECT_EQ(d->ListShow().PanelView()->PanelCount(), 1);
  EXPECT_TRUE(test::GrabToPng(d.get(), test::ScreenshotDir() + "main_window_exchange_file.png"));

  // Every request reads the file again.
  WriteText(exchange_, ExchangeText(kExchangeVersion, {NameOf(0), NameOf(1), NameOf(2)}));
  platform::SendMessage(d.get(), WM_IMPORT_EXCHANGE_FILE);
  WaitForLoad(*d);
  EXPECT_EQ(ImageCount(*d), 3);
  EXPECT_TRUE(asked_.empty());
  d->DestroyWindow();
}

TEST_F(MainLaunchesTest, AWrongVersionIsToldAndAMissingFileIgnored) {
  auto d = Make();
  d->SetExchangeFilePath(exchange_);  // not written yet: nothing happens
  Show(*d);
  WaitForLoad(*d);
  EXPECT_TRUE(asked_.empty());
  WriteText(exchange_, ExchangeText("20210607", {NameOf(0)}));
  platform::SendMessage(d.get(), WM_IMPORT_EXCHANGE_FILE);
  WaitForLoad(*d);
  EXPECT_EQ(asked_, std::vector<std::string>{std::string(kExchangeVersionError) + "|"});
  EXPECT_EQ(d->Collection()->GetCount(), 0);
  d->DestroyWindow();
}

// A Path too long refuses the whole list: the notice counts and names every file it lists, each
// with that reason, and nothing is loaded.
TEST_F(MainLaunchesTest, AnExchangePathTooLongIsToldAsTheWholeListRefused) {
  std::vector<std::string> told;
  vx::SetNoticeHook([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  std::string text = "[Voxamo]\nVersion=20210606\nPath=/" + std::string(1100, 'p') + "/\n";
  for (int i = 0; i < 6; ++i)
    text += "File_" + std::to_string(i) + "=IM" + std::to_string(i) + ".dcm\n";
  WriteText(exchange_, text);
  auto d = Make();
  d->SetExchangeFilePath(exchange_);
  Show(*d);
  WaitForLoad(*d);
  for (int i = 0; i < 200 && told.empty(); ++i) test::Pump(10);
  vx::SetNoticeHook({});
  EXPECT_EQ(d->Collection()->GetCount(), 0);
  ASSERT_EQ(told.size(), 1u);
  const std::string reason = std::string("（") + kExchangePathTooLongReason + "）";
  std::string expected = "6 个文件未加载：";
  for (int i = 0; i < 5; ++i)
    expected += (i ? "、" : "") + ("File_" + std::to_string(i)) + " IM" + std::to_string(i) +
                ".dcm" + reason;
  EXPECT_EQ(told[0], expected + "等");
  d->DestroyWindow();
}

// The slice order the files' own geometry gives, read with DCMTK: the position along
// row x column, largest first (equal ones in name order).
std::vector<std::string> SliceOrderOfFiles(std::vector<std::string> files) {
  std::vector<std::pair<double, std::string>> keyed;
  for (const std::string& path : files) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(path.c_str()).good()) << path;
    DcmDataset* d = file.getDataset();
    double p[3] = {0, 0, 0}, o[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) d->findAndGetFloat64(DCM_ImagePositionPatient, p[i], i);
    for (int i = 0; i < 6; ++i) d->findAndGetFloat64(DCM_ImageOrientationPatient, o[i], i);
    const double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                         o[0] * o[4] - o[1] * o[3]};
    keyed.emplace_back(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], path);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> order;
  for (const auto& k : keyed) order.push_back(k.second);
  return order;
}

// The image paths of the CT series in its order.
std::vector<std::string> SeriesOrder(TestDialog& d) {
  std::vector<std::string> order;
  SeriesCollection* c = d.Collection();
  const fs::path ct = fs::path(DemoCt()[0]).parent_path().lexically_normal();
  for (int s = 0; c != nullptr && s < c->GetCount(); ++s) {
    FileEntity* series = c->GetAt(s);
    if (fs::path(series->GetImagePath(0)).lexically_normal().parent_path() != ct) continue;
    for (int i = 0; i < series->GetImageCount(); ++i)
      order.push_back(fs::path(series->GetImagePath(i)).lexically_normal().string());
  }
  return order;
}

// The same series loaded from its folder and from an exchange file takes one slice order, the
// one of its files' positions, and so opens on the same first frame.
TEST_F(MainLaunchesTest, TheFolderAndTheExchangeFileGiveTheSameSliceOrder) {
  std::vector<std::string> expected = SliceOrderOfFiles(DemoCt());
  for (std::string& path : expected) path = fs::path(path).lexically_normal().string();
  ASSERT_EQ(expected.size(), DemoCt().size());
  ASSERT_NE(expected.front(), expected.back());

  auto byFolder = Make();
  Show(*byFolder);
  // The study's folder, with its CT and MR folders inside, as the open-folder command loads it.
  ASSERT_TRUE(byFolder->StartLoader(fs::path(DemoCt()[0]).parent_path().parent_path().string(), 1));
  WaitForLoad(*byFolder);
  EXPECT_EQ(SeriesOrder(*byFolder), expected) << "folder load";
  byFolder->DestroyWindow();

  std::vector<std::string> names;
  for (std::size_t i = 0; i < DemoCt().size(); ++i) names.push_back(NameOf(i));
  WriteText(exchange_, ExchangeText(kExchangeVersion, names));
  auto byExchange = Make();
  byExchange->SetExchangeFilePath(exchange_);
  Show(*byExchange);
  WaitForLoad(*byExchange);
  EXPECT_EQ(SeriesOrder(*byExchange), expected) << "exchange-file load";
  byExchange->DestroyWindow();
}

// ---- commands --------------------------------------------------------------------------------

TEST_F(MainLaunchesTest, Command1004StartsTheWorkstationForTheSelectedSeries) {
  WriteText(folder_ + "vxTridex64", "#!/bin/sh\n");
  WriteText(exchange_, ExchangeText(kExchangeVersion, {NameOf(0), NameOf(1), NameOf(2)}));
  auto d = Make();
  d->SetExchangeFilePath(exchange_);
  Show(*d);
  WaitForLoad(*d);
  // Commands of one burst run once; the next comes after the double-click interval.
  const auto afterBurst = [] { QTest::qWait(QApplication::doubleClickInterval() + 100); };
  // Nothing selected: the user is asked to choose a series, nothing starts.
  d->SendCommand(D::kAdvanced, platform::BN_CLICKED);
  EXPECT_TRUE(starts_.empty());
  EXPECT_EQ(asked_, std::vector<std::string>{"请先选择一个序列|"});
  ASSERT_TRUE(SelectFirstSeries(*d));
  afterBurst();
  d->SendCommand(D::kAdvanced, platform::BN_CLICKED);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, folder_ + "vxTridex64");
  FileEntity* series = d->SelectedSeries();
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(starts_[0].args,
            (std::vector<std::string>{kLaunchKeyword, series->GetDescriptionPath()}));

  // A double click's two commands, and a third that comes before the interval has passed since
  // the last of them, start one workstation; one after the interval starts the next.
  starts_.clear();
  afterBurst();
  for (int i = 0; i < 3; ++i) {
    d->SendCommand(D::kAdvanced, platform::BN_CLICKED);
    QTest::qWait(QApplication::doubleClickInterval() / 2);
  }
  EXPECT_EQ(starts_.size(), 1u);
  afterBurst();
  d->SendCommand(D::kAdvanced, platform::BN_CLICKED);
  EXPECT_EQ(starts_.size(), 2u);
  d->DestroyWindow();
}

TEST_F(MainLaunchesTest, Commands1003And1073OpenTheReversalAndTestWindowsOfTheSelectedSeries) {
  WriteText(exchange_, ExchangeText(kExchangeVersion, {NameOf(0), NameOf(1), NameOf(2)}));
  auto d = Make();
  d->SetExchangeFilePath(exchange_);
  Show(*d);
  WaitForLoad(*d);
  ASSERT_TRUE(SelectFirstSeries(*d));
  FileEntity* series = d->SelectedSeries();
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->GetImageCount(), 3);

  // The value reversal works on the selected series: its statistics give that series' range.
  std::string first, last;
  bool reversalSeen = false;
  WhenModal<CReversalValueDialog>([&](CReversalValueDialog& w) {
    reversalSeen = true;
    w.SendCommand(CReversalValueDialog::kStatistics, platform::BN_CLICKED);
    first = w.GetItemText(CReversalValueDialog::kFirstIndex);
    last = w.GetItemText(CReversalValueDialog::kLastIndex);
    w.EndDialog(platform::IDCANCEL);
  });
  d->SendCommand(D::kReverseValues, platform::BN_CLICKED);
  EXPECT_TRUE(reversalSeen);
  EXPECT_EQ(first, "0");
  EXPECT_EQ(last, "2");

  // The test window draws frame 0 of the selected series in the series' own window.
  FrameRenderRequest shown;
  QImage picture;
  WhenModal<CAdvancedDialog>([&](CAdvancedDialog& w) {
    shown = w.Request();
    picture = w.Item(CAdvancedDialog::kPictureId)->grab().toImage();
    w.EndDialog(platform::IDCANCEL);
  });
  d->SendCommand(D::kAdvancedTest, platform::BN_CLICKED);
  EXPECT_EQ(shown.seriesId, series->GetId());
  EXPECT_EQ(shown.frameIndex, 0);
  EXPECT_EQ(shown.frameCount, 3);
  EXPECT_EQ(shown.windowWidth, series->GetWindowWidth());
  EXPECT_EQ(shown.windowLevel, series->GetWindowLevel());
  ASSERT_FALSE(picture.isNull());
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 4)
    for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 8u) << "the frame is drawn, not an empty picture";
  EXPECT_TRUE(starts_.empty());
  d->DestroyWindow();
}

TEST_F(MainLaunchesTest, Command1232StartsTheUploaderAndUploadsTheSelectedSeries) {
  WriteText(folder_ + "vxUpload/Dispatchly", "#!/bin/sh\n");
  WriteText(exchange_, ExchangeText(kExchangeVersion, {NameOf(0), NameOf(1)}));
  auto d = Make();
  d->SetExchangeFilePath(exchange_);
  Show(*d);
  WaitForLoad(*d);
  Settings().UploadPath = folder_ + "upload/";
  ASSERT_TRUE(SelectFirstSeries(*d));
  d->SendCommand(D::kUpload, platform::BN_CLICKED);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, folder_ + "vxUpload/Dispatchly");
  EXPECT_TRUE(starts_[0].hidden);
  EXPECT_TRUE(fs::exists(folder_ + "upload/" + NameOf(0) + "_f.dcm"));
  EXPECT_TRUE(fs::exists(folder_ + "upload/" + NameOf(1) + "_f.dcm"));
  EXPECT_EQ(d->ProgressBarCounter(), 0);
  EXPECT_FALSE(d->Item(D::kProgressBar)->isVisible());
  d->DestroyWindow();
}

// The upload takes what the user checked (of the card clicked last), or the chosen series where
// nothing is checked, and says so when there is nothing to send.
TEST_F(MainLaunchesTest, Command1232UploadsTheCheckedSeriesAndSaysWhenNoneIsChosen) {
  WriteText(folder_ + "vxUpload/Dispatchly", "#!/bin/sh\n");
  const fs::path mr = fs::path(DemoCt()[0]).parent_path().parent_path() / "MR";
  std::vector<std::string> mrNames;
  for (const auto& e : fs::directory_iterator(mr)) mrNames.push_back(e.path().filename().string());
  ASSERT_FALSE(mrNames.empty());
  WriteText(exchange_,
            ExchangeText(kExchangeVersion, {NameOf(0), NameOf(1), "../MR/" + mrNames[0]}));
  auto d = Make();
  d->SetExchangeFilePath(exchange_);
  Show(*d);
  WaitForLoad(*d);
  ASSERT_EQ(d->Collection()->GetCount(), 2);
  Settings().UploadPath = folder_ + "upload/";
  auto uploaded = [&] {
    std::set<std::string> names;
    if (fs::exists(folder_ + "upload"))
      for (const auto& e : fs::directory_iterator(folder_ + "upload"))
        names.insert(e.path().filename().string());
    return names;
  };

  // Nothing chosen: told, and neither the uploader nor a copy.
  d->SendCommand(D::kUpload, platform::BN_CLICKED);
  EXPECT_EQ(asked_, std::vector<std::string>{std::string(kNoSeriesChosenText) + "|"});
  EXPECT_TRUE(starts_.empty());
  EXPECT_TRUE(uploaded().empty());

  // The MR card's check box clicked: its one file goes, the CT's two stay.
  d->ListShow().Paint();
  ListShowPanel* panels = d->ListShow().PanelView();
  ASSERT_NE(panels, nullptr);
  SeriesThumb* mrThumb = nullptr;
  for (int p = 0; p < panels->PanelCount(); ++p)
    for (SeriesThumb* t : panels->PanelAt(p)->series)
      if (d->Collection()->FindById(t->request.seriesId)->GetImageCount() == 1) mrThumb = t;
  ASSERT_NE(mrThumb, nullptr);
  const platform::Rect r = mrThumb->checkRect;
  const platform::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  panels->OnLButtonDown(platform::MK_LBUTTON, at);
  panels->OnLButtonUp(0, at);
  ASSERT_EQ(mrThumb->checked, 1);
  asked_.clear();
  d->SendCommand(D::kUpload, platform::BN_CLICKED);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(starts_.size(), 1u);
  EXPECT_EQ(uploaded(), std::set<std::string>{mrNames[0] + "_f.dcm"});
  d->DestroyWindow();
}

// There is no .NET runtime here: the dialog cannot start the service, and Cancel starts nothing.
TEST_F(MainLaunchesTest, Command1029OpensTheReceiveServiceDialog) {
  auto d = Make();
  Show(*d);
  bool startEnabled = true;
  WhenModal<CStartRemoteDialog>([&](CStartRemoteDialog& dialog) {
    EXPECT_TRUE(test::GrabToPng(&dialog, test::ScreenshotDir() + "start_remote_dialog_1029.png"));
    startEnabled = dialog.Item(CStartRemoteDialog::kStartId)->isEnabled();
    dialog.ItemAs<QAbstractButton>(CStartRemoteDialog::kCancelId)->click();
  });
  d->SendCommand(D::kRemote, platform::BN_CLICKED);
  EXPECT_FALSE(startEnabled);
  EXPECT_TRUE(starts_.empty());
  d->DestroyWindow();
}

TEST_F(MainLaunchesTest, AutoStartRemoteServerStartsTheServiceAtInitialisation) {
  WriteConfig("[Voxamo]\nAutoStartRemoteServer=1\nAccpetFileSavePath=" + folder_ +
              "received/\nAETitle=AE1\nAEPort=104\n");
  auto d = Make();
  Show(*d);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, GetReceiveServicePath(folder_));
  EXPECT_EQ(starts_[0].args, std::vector<std::string>{"voxamo|" + folder_ + "received/|AE1|104|" +
                                                      std::to_string(d->WindowNumber())});
  EXPECT_TRUE(starts_[0].hidden);
  EXPECT_TRUE(fs::is_directory(folder_ + "received"));
  d->DestroyWindow();
}

// ---- update check ----------------------------------------------------------------------------

class UpdateCommandTest : public MainLaunchesTest {
 protected:
  // Command 1020 against the loopback site, until its report has been handled.
  void Check(TestDialog& d, const char* kind) {
    ASSERT_GT(test::TheUpdateServer().Port(), 0);
    d.SetUpdateSite(test::TheUpdateServer().Site(kind), 2000);
    d.SendCommand(D::kUpdateCheck, platform::BN_CLICKED);
    for (int i = 0; i < 500 && d.updateCheckRunning_; ++i) test::Pump(10);
    EXPECT_FALSE(d.updateCheckRunning_);
  }
};

TEST_F(UpdateCommandTest, TheSameVersionIsUpToDate) {
  WriteConfig("[Voxamo]\nVersion=20240101\n");
  auto d = Make();
  Show(*d);
  Check(*d, "same");
  EXPECT_EQ(asked_, std::vector<std::string>{std::string(kUpToDateText) + "|"});
  EXPECT_TRUE(starts_.empty());
  d->DestroyWindow();
}

TEST_F(UpdateCommandTest, AnErrorPageTellsTheUserNothing) {
  WriteConfig("[Voxamo]\nVersion=20240101\n");
  auto d = Make();
  Show(*d);
  test::TheUpdateServer().TakeRequests();
  Check(*d, "missing");
  // The site was asked, and its error page neither asked the user anything nor started anything.
  EXPECT_EQ(test::TheUpdateServer().TakeRequests(),
            std::vector<std::string>{"/missing/update/update.html"});
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(starts_.empty());
  d->DestroyWindow();
}

// A newer version with no launcher in the program folder: the user is asked twice, and after
// two OKs the launcher is started and the window closes.
TEST_F(UpdateCommandTest, ANewerVersionOffersTheLauncherAndClosesTheWindow) {
  WriteConfig("[Voxamo]\nVersion=20240101\n");
  TestDialog* dialog = nullptr;
  auto d = Make();
  dialog = d.get();
  answers_ = {platform::IDOK, platform::IDOK};
  QTimer::singleShot(50, [&] { Check(*dialog, "ok"); });
  EXPECT_EQ(d->DoModal(), platform::IDCANCEL);
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0], std::string(kNoLauncherText) + "|" + kNoLauncherQuestion);
  EXPECT_EQ(asked_[1], std::string(kUpdateQuestion) + "|");
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, GetLauncherPath(Settings(), folder_));
  EXPECT_FALSE(starts_[0].hidden);
}

TEST_F(UpdateCommandTest, CancelLeavesEverythingAsItWas) {
  WriteConfig("[Voxamo]\nVersion=20240101\n");
  auto d = Make();
  InitDefaultSettings(Settings());  // the launcher's file name
  WriteText(GetLauncherPath(Settings(), folder_), "#!/bin/sh\n");
  Show(*d);
  answers_ = {platform::IDCANCEL};
  Check(*d, "ok");
  EXPECT_EQ(asked_, std::vector<std::string>{std::string(kUpdateQuestion) + "|"});
  EXPECT_TRUE(starts_.empty());
  EXPECT_TRUE(d->isVisible());
  d->DestroyWindow();
}

// ---- close -----------------------------------------------------------------------------------

TEST_F(MainLaunchesTest, TheCloseInstallsAStagedLauncher) {
  WriteConfig("[Voxamo]\nLaunchUpdate=1\n");
  std::ifstream in("/bin/true", std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), {});
  WriteText(folder_ + kLauncherProgram, "old");
  WriteText(folder_ + kLauncherStagingFolder + kLauncherProgram,
            program + "VXFILEVERSION:3.1.0.7" + std::string(1, '\0'));
  auto d = Make();
  QTimer::singleShot(50, [&] { platform::SendMessage(d.get(), platform::WM_CLOSE); });
  d->DoModal();
  EXPECT_EQ(fs::file_size(folder_ + kLauncherProgram), program.size() + 22);
  EXPECT_FALSE(fs::exists(folder_ + kLauncherStagingFolder + kLauncherProgram));
  EXPECT_EQ(ReadLaunchUpdate(folder_), 0);
}

}  // namespace
}  // namespace vx
