// The remote archive in the real main window (X server): the query bar, searches against the
// tests' remote archive (tests/support/remote_archive_server.py), the study panels, a download
// with its progress, the extraction and the loaded study; the study-type list; and every failure
// leaving the loaded series as they were and saying why.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "platform/gui/results.h"
#include "platform/messages.h"
#include "resources/init.h"
#include "shared/notices.h"
#include "tests/support/archive_profile.h"
#include "tests/support/dicom_files.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/remote/remote_server.h"
#include "tests/workbench/shell/main_window_test_util.h"
#include "tools/demo_study.h"
#include "workbench/messages.h"
#include "workbench/remote/remote_paths.h"
#include "workbench/remote/remote_records.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/progress_dialog.h"
#include "workbench/shell/query_bar.h"
#include "workbench/shell/remote_worker.h"
#include "workbench/shell/start_search_dialog.h"
#include "workbench/shell/study_type_list.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CvxSlicoraDlg;
using Q = QueryBarIds;

const bool kSandboxed = test::UseSandboxHome("vx_remote_window_");

using test::Server;

using test::DicomFilesUnder;

class RemoteWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSandboxed);
    ASSERT_TRUE(Server().Ok());
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    RemoteProfile() = RemoteArchiveProfile();
    SetNoticeHook([this](std::string_view text, std::string_view, std::uint32_t) {
      notices_.emplace_back(text);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    if (dialog_) {
      dialog_->ListShow().ShowPanels();
      dialog_->close();
      dialog_.reset();
    }
    SetNoticeHook({});
  }

  // With `saveName` as the profile's SaveFilenameFormat when given.
  void Open(int keepDays = 0, const std::string& saveName = "") {
    std::ofstream(config_ / "Voxamo配置.ini")
        << "[Voxamo]\nDownloadPath=" << downloads() << "\nDataKeepDays=" << keepDays
        << "\nAutoDelTempFile=0\nStudyTypeList=CT,MR,DX\nTempSavePath=" << (config_ / "temp/")
        << "\n";
    std::string profile = test::TestArchiveProfile(Server().Url(""));
    if (!saveName.empty()) {
      const std::string key = "SaveFilenameFormat=[[StudyUID]].value.zip";
      profile.replace(profile.find(key), key.size(), "SaveFilenameFormat=" + saveName);
    }
    std::ofstream(config_ / "vxSlicora.ini") << profile;
    dialog_ = std::make_unique<D>(config_.Path());
    ASSERT_TRUE(test::ShowMainWindow(*dialog_));
    Silence(kPatientMs);
  }
  // The longest silence of the server the window waits out. A case about what the server says
  // gives it room to answer however busy the machine; a case about the silence itself shortens it
  // against a server that stays silent for ten minutes, so that the end never depends on speed.
  static constexpr int kPatientMs = 5 * 60 * 1000;
  static constexpr int kShortMs = 1500;  // "1.5秒"
  void Silence(int ms) {
    RemoteTransport transport;
    transport.readTimeoutMs = ms;
    dialog_->Remote()->SetTransport(transport);
  }
  std::string downloads() const { return config_ / "downloads/"; }

  // The demo study loaded as local series.
  void LoadLocalStudy() {
    demo::DemoStudyOptions options;
    options.folder = data_ / "local";
    options.slices = 5;
    options.size = 32;
    std::string message;
    ASSERT_NE(demo::WriteDemoStudy(options, message), demo::DemoWriteResult::kFailed);
    for (const std::string& f : DicomFilesUnder(options.folder))
      ASSERT_EQ(dialog_->Collection()->AddFile(f), 0);
    dialog_->Collection()->FinishAll();
    test::Pump(100);
    ASSERT_EQ(dialog_->Collection()->GetCount(), 2);
  }

  void Search(const std::string& id, const std::string& name = "") {
    const int before = dialog_->Remote()->Finished();
    auto* idEdit = dialog_->ItemAs<QLineEdit>(Q::kIdEdit);
    auto* nameEdit = dialog_->ItemAs<QLineEdit>(Q::kNameEdit);
    idEdit->clear();
    nameEdit->clear();
    QTest::keyClicks(idEdit, QString::fromStdString(id));
    QTest::keyClicks(nameEdit, QString::fromStdString(name));
    QTest::mouseClick(dialog_->Item(Q::kQuery), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->Remote()->Finished() > before; }, 20000));
    test::Pump(50);
  }

  ListShowPanel& Panels() { return *dialog_->ListShow().PanelView(); }
  StudyPanel* PanelOf(const std::string& studyId) {
    for (int i = 0; i < Panels().PanelCount(); ++i)
      if (Panels().PanelAt(i)->studyId == studyId) return Panels().PanelAt(i);
    return nullptr;
  }
  QPoint InWindow(platform::Point p) const {
    return dialog_->Item(D::kListArea)->mapTo(dialog_.get(), QPoint(p.x, p.y));
  }
  // Clicks the study's download mark as a user does, and waits for the outcome (a request
  // refused at once starts nothing to wait for).
  void Download(const std::string& studyId, bool starts = true) {
    dialog_->ListShow().Paint();
    StudyPanel* panel = PanelOf(studyId);
    ASSERT_NE(panel, nullptr) << studyId;
    ASSERT_EQ(panel->downloadMark, 1);
    const platform::Rect r = panel->downloadRect;
    const int before = dialog_->Remote()->Finished();
    QTest::mouseClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier,
                      InWindow({(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    if (starts)
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->Remote()->Finished() > before; }, 20000));
    else
      EXPECT_FALSE(dialog_->Remote()->Busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->LoaderBusy(); }, 20000));
    test::Pump(100);
  }
  void Shot(const std::string& name) {
    test::Pump(150);
    EXPECT_TRUE(test::GrabToPng(dialog_.get(), test::ScreenshotDir() + name));
  }
  // Runs command 1029; `act` gets the search dialog once it shows (and must end it).
  void SearchCommand(const std::function<void(CStartSearchDialog&)>& act) {
    bool acted = false;
    auto* poll = new QTimer(dialog_.get());
    QObject::connect(poll, &QTimer::timeout, [&acted, &act, poll] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* search = dynamic_cast<CStartSearchDialog*>(w); search && search->isVisible()) {
          poll->stop();
          acted = true;
          act(*search);
          return;
        }
    });
    poll->start(20);
    dialog_->OnCommand(D::kRemote, platform::BN_CLICKED);
    poll->deleteLater();
    EXPECT_TRUE(acted);
  }
  // Exactly one notice, naming the failure and its cause.
  void ExpectOneNotice(const char* failure, const char* why) {
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_[0].find(failure), std::string::npos) << notices_[0];
    EXPECT_NE(notices_[0].find(why), std::string::npos) << notices_[0];
  }
  bool NoticeHas(const std::string& part) const {
    for (const std::string& n : notices_)
      if (n.find(part) != std::string::npos) return true;
    return false;
  }

  test::TempDir config_{"vx_remote_window_cfg_"};
  test::TempDir data_{"vx_remote_window_data_"};
  std::unique_ptr<D> dialog_;
  std::vector<std::string> notices_;
};

TEST_F(RemoteWindowTest, WithoutAProfileThereIsNoQueryBar) {
  dialog_ = std::make_unique<D>(config_.Path());
  dialog_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  for (const platform::ControlSpec& c : kQueryBarControls)
    EXPECT_FALSE(dialog_->Item(c.id)->isVisible()) << c.id;
  EXPECT_TRUE(dialog_->Item(D::kRemote)->isVisible());
}

TEST_F(RemoteWindowTest, TheQueryBarTakesThePlaceOfTheRemoteButtons) {
  Open();
  EXPECT_FALSE(dialog_->Item(D::kRemote)->isVisible());
  EXPECT_FALSE(dialog_->Item(D::kUpload)->isVisible());
  for (const platform::ControlSpec& c : kQueryBarControls)
    EXPECT_TRUE(dialog_->Item(c.id)->isVisible()) << c.id;
  const platform::Rect frame = dialog_->ItemRect(Q::kFrame);
  const platform::Rect remote = dialog_->ItemRect(D::kRemote);
  EXPECT_EQ(frame.left, remote.left);
  EXPECT_EQ(frame.top, remote.top + 2);
  // The whole bar lies inside its frame, above "高级应用".
  for (const platform::ControlSpec& c : kQueryBarControls) {
    const platform::Rect r = dialog_->ItemRect(c.id);
    EXPECT_GE(r.left, frame.left) << c.id;
    EXPECT_LE(r.right, frame.right) << c.id;
    EXPECT_LE(r.bottom, frame.bottom) << c.id;
  }
  EXPECT_LT(frame.bottom, dialog_->ItemRect(D::kAdvanced).top);
  const std::string today = dialog_->GetItemText(Q::kDateEdit);
  EXPECT_EQ(today.size(), 10u);
  EXPECT_EQ(today[4], '-');
  Shot("remote_query_bar.png");

  // ".." beside the study type opens the list under it; a click on an entry fills the edit.
  QTest::mouseClick(dialog_->Item(Q::kTypeList), Qt::LeftButton);
  CStudyTypeList* list = dialog_->StudyTypes();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
  const platform::Rect shown = list->GetWindowRect();
  const platform::Point buttonRight =
      dialog_->ClientToScreen({dialog_->ItemRect(Q::kTypeList).right, 0});
  EXPECT_EQ(shown.right, buttonRight.x);
  EXPECT_EQ(shown.Height(), 3 * CStudyTypeList::kRowHeight);
  Shot("remote_study_types.png");
  QTest::mouseMove(list, QPoint(10, CStudyTypeList::kRowHeight + 5));
  QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier,
                    QPoint(10, CStudyTypeList::kRowHeight + 5));
  test::Pump(50);
  EXPECT_EQ(dialog_->GetItemText(Q::kTypeEdit), "MR");
  // ".." beside the date puts today back.
  dialog_->SetItemText(Q::kDateEdit, "");
  QTest::mouseClick(dialog_->Item(Q::kToday), Qt::LeftButton);
  EXPECT_EQ(dialog_->GetItemText(Q::kDateEdit), today);
}

TEST_F(RemoteWindowTest, ASearchReplacesTheSeriesAndADownloadLoadsTheStudy) {
  Open();
  LoadLocalStudy();
  Server().ClearLog();
  // Patient ID and name filled: the ID alone is searched, encoded as a form value.
  Search("P1", "Remote&x=1");
  EXPECT_EQ(Server().Log(), "/search\tPatientID=P1\n");
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(dialog_->Collection()->GetCount(), 0);  // the local series went with the reply
  ASSERT_EQ(Panels().PanelCount(), 1);
  StudyPanel* panel = PanelOf("S1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->patientId, "P1");
  EXPECT_EQ(panel->patientName, "Remote^Demo");
  EXPECT_EQ(panel->downloadMark, 1);
  EXPECT_EQ(dialog_->GetItemText(D::kPatientCount), "患者卡数：1");
  Shot("remote_search_result.png");

  Server().ClearLog();
  Download("S1");
  EXPECT_TRUE(notices_.empty()) << notices_.front();
  EXPECT_EQ(Server().Log(), "/download\tStudyUID=S1&PatientID=P1\n");
  const std::string day = DownloadDayFolder(downloads(), DownloadDateText(0));
  EXPECT_TRUE(fs::is_regular_file(day + "S1.zip"));
  EXPECT_TRUE(fs::is_directory(day + "S1.zip_files/CT"));
  // The progress went through download and extraction to its end, and was hidden.
  EXPECT_EQ(dialog_->ProgressWindow()->GetItemText(CProgressDialog::kTextId), "文件完毕...");
  EXPECT_FALSE(dialog_->ProgressWindow()->isVisible());
  // The unpacked study is loaded into the panel it was asked for.
  EXPECT_EQ(dialog_->Collection()->GetCount(), 2);
  panel = PanelOf("S1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->series.count, 2);
  EXPECT_EQ(panel->downloadMark, 0);
  EXPECT_EQ(Panels().PanelCount(), 1);
  panel->folded = 0;
  dialog_->ListShow().Paint();
  Shot("remote_study_loaded.png");
}

// A reply of more studies than a list takes (some 150,000 of the shortest records there are)
// lists the first ones and says how many; a reply of fewer says nothing.
TEST_F(RemoteWindowTest, AReplyOfMoreStudiesThanAListTakesListsTheFirstAndSaysHowMany) {
  Open();
  const int before = dialog_->Remote()->Finished();
  auto* idEdit = dialog_->ItemAs<QLineEdit>(Q::kIdEdit);
  idEdit->clear();
  QTest::keyClicks(idEdit, "tiny3");
  QTest::mouseClick(dialog_->Item(Q::kQuery), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->Remote()->Finished() > before; }, 120000));
  test::Pump(50);
  EXPECT_EQ(Panels().PanelCount(), static_cast<int>(kMaxRemoteStudies));
  EXPECT_EQ(dialog_->GetItemText(D::kPatientCount), "患者卡数：100000");
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("只列出了前100000个"), std::string::npos) << notices_[0];
  EXPECT_NE(PanelOf("0"), nullptr);
  EXPECT_NE(PanelOf("99999"), nullptr);
  EXPECT_EQ(PanelOf("100000"), nullptr);
  EXPECT_EQ(dialog_->Remote()->LastFailure(), "") << "no failure";

  notices_.clear();
  Search("P1");
  EXPECT_EQ(Panels().PanelCount(), 1);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(RemoteWindowTest, FailedSearchesLeaveTheLoadedSeriesAndSayWhy) {
  Open();
  LoadLocalStudy();
  const int panels = Panels().PanelCount();
  const struct {
    const char* id;
    const char* why;
    int silenceMs = kPatientMs;
  } cases[] = {
      {"err404", "HTTP 404"},
      {"err500", "HTTP 500"},
      {"html", "无法识别"},
      {"stall", "服务器1.5秒没有送来数据", kShortMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    notices_.clear();
    Silence(c.silenceMs);
    Search(c.id);
    ASSERT_NO_FATAL_FAILURE(ExpectOneNotice("远程查询失败", c.why));
    EXPECT_EQ(dialog_->Collection()->GetCount(), 2);
    EXPECT_EQ(Panels().PanelCount(), panels);
    EXPECT_EQ(dialog_->Remote()->LastFailure(), notices_[0]);
  }
  // All four fields empty: nothing is asked.
  Server().ClearLog();
  dialog_->SetItemText(Q::kDateEdit, "");
  dialog_->SetItemText(Q::kIdEdit, "");
  QTest::mouseClick(dialog_->Item(Q::kQuery), Qt::LeftButton);
  test::Pump(200);
  EXPECT_EQ(Server().Log(), "");
  EXPECT_FALSE(dialog_->Remote()->Busy());
}

TEST_F(RemoteWindowTest, FailedDownloadsLoadNothingSayWhyAndOfferTheStudyAgain) {
  Open();
  Search("FAULTS");
  ASSERT_EQ(Panels().PanelCount(), 11);
  const struct {
    const char* study;
    const char* why;
    int silenceMs = kPatientMs;
  } cases[] = {
      {"CUT", "服务器的应答中途断开"},
      {"SHORT", "大小与服务器的记录不符"},
      {"BADZIP", "不是完整的ZIP压缩包"},
      {"SLIP", "解压目录之外"},
      {"LINK", "不支持"},
      {"BOMB", "大小与声明不符"},
      {"CRC", "CRC"},
      {"GONE", "HTTP 404"},
      {"OOPS", "HTTP 500"},
      {"SLOW", "服务器1.5秒没有送来数据", kShortMs},
      {"NOLEN", "没有告知长度"},
  };
  const std::string day = DownloadDayFolder(downloads(), DownloadDateText(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.study);
    notices_.clear();
    Silence(c.silenceMs);
    Download(c.study);
    ASSERT_NO_FATAL_FAILURE(ExpectOneNotice("远程下载失败", c.why));
    EXPECT_EQ(notices_[0].find("下载失败"), notices_[0].rfind("下载失败")) << "said twice";
    EXPECT_EQ(dialog_->Collection()->GetCount(), 0);
    EXPECT_EQ(PanelOf(c.study)->downloadMark, 1);
    EXPECT_FALSE(dialog_->ProgressWindow()->isVisible());
    EXPECT_TRUE(!fs::exists(day) || fs::is_empty(day));
  }
  EXPECT_FALSE(fs::exists(downloads() + "escaped.dcm"));
  EXPECT_FALSE(fs::exists(config_ / "escaped.dcm"));
}

// Two studies of one patient under a profile whose save name names the patient alone: both
// archives take one name. The second is another record's, so it never replaces the folder the
// first study's open series read from: it is downloaded into a folder of its own, and the first
// study's series still read their own files.
TEST_F(RemoteWindowTest, ADownloadNeverReplacesTheFolderOpenSeriesReadFrom) {
  Open(0, "[[PatientID]].value.zip");
  Search("DOTS");
  ASSERT_EQ(Panels().PanelCount(), 2);
  Download("1.2.840.1111");
  ASSERT_TRUE(notices_.empty()) << notices_[0];
  const int series = dialog_->Collection()->GetCount();
  ASSERT_GT(series, 0);
  const std::string first = dialog_->Collection()->GetAt(0)->GetImagePath(0);
  Server().ClearLog();
  Download("1.2.840.2222");
  EXPECT_TRUE(notices_.empty()) << notices_[0];
  EXPECT_NE(Server().Log().find("/download"), std::string::npos) << "the second was not asked";
  ASSERT_GT(dialog_->Collection()->GetCount(), series);
  EXPECT_EQ(dialog_->Collection()->GetAt(0)->GetImagePath(0), first);
  std::ifstream in(first, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("王^小明"), std::string::npos) << first << " is no longer the study's";
  // The first study's unpacked folder, and the second study's series read from another.
  const std::string folder = first.substr(0, first.find("_files/") + 7);
  int elsewhere = 0;
  for (int i = 0; i < dialog_->Collection()->GetCount(); ++i)
    elsewhere += dialog_->Collection()->GetAt(i)->GetImagePath(0).rfind(folder, 0) != 0;
  EXPECT_EQ(elsewhere, dialog_->Collection()->GetCount() - series) << folder;
}

// An archive whose item names meet once unpacked: the message names that cause and the name.
TEST_F(RemoteWindowTest, AnArchiveWhoseNamesMeetIsRefusedNamingTheName) {
  Open();
  Search("NAMES");
  const struct {
    const char* study;
    const char* why;
  } cases[] = {
      {"TWICE", "压缩包中有重名的文件：CT/IM0001.dcm"},
      {"FOLDERFILE", "压缩包中的文件与目录重名：x"},
      {"FILEFOLDER", "压缩包中的文件与目录重名：y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.study);
    notices_.clear();
    Download(c.study);
    ASSERT_NO_FATAL_FAILURE(ExpectOneNotice("远程下载失败", c.why));
    EXPECT_EQ(notices_[0].find("解压目录之外"), std::string::npos) << notices_[0];
    EXPECT_EQ(dialog_->Collection()->GetCount(), 0);
  }
}

TEST_F(RemoteWindowTest, ASecondRequestWithinTheKeptDaysLoadsTheUnpackedCopy) {
  Open(3);
  Search("P1");
  Download("S1");
  ASSERT_EQ(dialog_->Collection()->GetCount(), 2);
  Search("P1");  // the panels and series are replaced
  ASSERT_EQ(dialog_->Collection()->GetCount(), 0);
  Server().ClearLog();
  Download("S1");
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(Server().Log(), "");  // nothing downloaded
  EXPECT_EQ(dialog_->Collection()->GetCount(), 2);
  EXPECT_EQ(PanelOf("S1")->series.count, 2);
}

TEST_F(RemoteWindowTest, Command1029AsksForAnIdOrANameAndSearches) {
  Open();
  LoadLocalStudy();
  Server().ClearLog();
  // "查询" with both texts empty keeps the dialog open; with both filled the ID is searched.
  SearchCommand([&](CStartSearchDialog& search) {
    test::Pump(50);
    EXPECT_TRUE(test::GrabToPng(&search, test::ScreenshotDir() + "remote_search_dialog.png"));
    QTest::mouseClick(search.Item(platform::IDOK), Qt::LeftButton);
    test::Pump(50);
    EXPECT_TRUE(search.isVisible());
    QTest::keyClicks(search.ItemAs<QLineEdit>(CStartSearchDialog::kPatientIdId), "P1");
    QTest::keyClicks(search.ItemAs<QLineEdit>(CStartSearchDialog::kPatientNameId), "x");
    QTest::mouseClick(search.Item(platform::IDOK), Qt::LeftButton);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->Remote()->Finished() == 1; }, 20000));
  EXPECT_EQ(Server().Log(), "/search\tPatientID=P1\n");
  EXPECT_EQ(dialog_->Collection()->GetCount(), 0);
  EXPECT_NE(PanelOf("S1"), nullptr);

  // The name alone, its '^' encoded as a form value.
  Server().ClearLog();
  SearchCommand([](CStartSearchDialog& search) {
    QTest::keyClicks(search.ItemAs<QLineEdit>(CStartSearchDialog::kPatientNameId), "Remote^Demo");
    QTest::mouseClick(search.Item(platform::IDOK), Qt::LeftButton);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->Remote()->Finished() == 2; }, 20000));
  EXPECT_EQ(Server().Log(), "/search\tPatientName=Remote%5EDemo\n");

  // "取消": nothing is asked.
  Server().ClearLog();
  SearchCommand([](CStartSearchDialog& search) {
    QTest::keyClicks(search.ItemAs<QLineEdit>(CStartSearchDialog::kPatientIdId), "P1");
    QTest::mouseClick(search.Item(platform::IDCANCEL), Qt::LeftButton);
  });
  test::Pump(200);
  EXPECT_EQ(Server().Log(), "");
  EXPECT_FALSE(dialog_->Remote()->Busy());
}

TEST_F(RemoteWindowTest, RecordValuesAreEncodedInTheBodyAndNeverNameAPathOutside) {
  Open();
  Search("ODD");
  ASSERT_NE(PanelOf("A&B=1"), nullptr);
  ASSERT_NE(PanelOf("../EVIL"), nullptr);
  // A '&' and '=' of a record value stay inside their form value; the study loads.
  Server().ClearLog();
  Download("A&B=1");
  EXPECT_TRUE(notices_.empty()) << notices_.front();
  EXPECT_EQ(Server().Log(), "/download\tStudyUID=A%26B%3D1&PatientID=ODD\n");
  EXPECT_EQ(dialog_->Collection()->GetCount(), 2);
  const std::string day = DownloadDayFolder(downloads(), DownloadDateText(0));
  EXPECT_TRUE(fs::is_regular_file(day + "A&B=1.zip"));
  // A value that would climb out of the download folder is refused before anything is asked.
  Server().ClearLog();
  Download("../EVIL", false);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("下载文件名无效"), std::string::npos) << notices_[0];
  EXPECT_EQ(Server().Log(), "");
  EXPECT_EQ(dialog_->Collection()->GetCount(), 2);
  EXPECT_EQ(PanelOf("../EVIL")->downloadMark, 1);
  EXPECT_FALSE(fs::exists(downloads() + "EVIL.zip"));
  EXPECT_FALSE(fs::exists(config_ / "EVIL.zip"));
}

// The server stays silent for ten minutes: Cancel (the window's close) ends the exchange at once
// rather than waiting for it, and its outcome is dropped.
TEST_F(RemoteWindowTest, CancelEndsAnExchangeWithASilentServerAndDropsItsOutcome) {
  Open();
  RemoteTransport patient;
  patient.readTimeoutMs = 10 * 60 * 1000;
  dialog_->Remote()->SetTransport(patient);
  Search("FAULTS");
  LoadLocalStudy();
  const int panels = Panels().PanelCount();
  const int finished = dialog_->Remote()->Finished();
  auto logHas = [](const std::string& part) {
    return QTest::qWaitFor([&] { return Server().Log().find(part) != std::string::npos; }, 10000);
  };

  Server().ClearLog();
  dialog_->SetItemText(Q::kIdEdit, "stall");
  QTest::mouseClick(dialog_->Item(Q::kQuery), Qt::LeftButton);
  ASSERT_TRUE(logHas("PatientID=stall"));
  ASSERT_TRUE(dialog_->Remote()->Busy());
  dialog_->Remote()->Cancel();
  EXPECT_FALSE(dialog_->Remote()->Busy());

  Server().ClearLog();
  dialog_->ListShow().Paint();
  const platform::Rect r = PanelOf("SLOW")->downloadRect;
  QTest::mouseClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier,
                    InWindow({(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  ASSERT_TRUE(logHas("StudyUID=SLOW"));
  ASSERT_TRUE(dialog_->Remote()->Busy());
  dialog_->Remote()->Cancel();
  EXPECT_FALSE(dialog_->Remote()->Busy());

  // The ends that both threads posted change nothing and say nothing.
  test::Pump(300);
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(dialog_->Remote()->Finished(), finished);
  EXPECT_EQ(dialog_->Collection()->GetCount(), 2);
  EXPECT_EQ(Panels().PanelCount(), panels);
  const std::string day = DownloadDayFolder(downloads(), DownloadDateText(0));
  EXPECT_TRUE(!fs::exists(day) || fs::is_empty(day));
  // The worker takes the next request as usual.
  Search("P1");
  EXPECT_TRUE(notices_.empty());
  EXPECT_NE(PanelOf("S1"), nullptr);
}

// A new download's progress starts from nothing, not from the end of the one before.
TEST_F(RemoteWindowTest, ANewDownloadsProgressStartsAtZero) {
  Open();
  Search("P1");
  Download("S1");
  CProgressDialog* progress = dialog_->ProgressWindow();
  ASSERT_NE(progress, nullptr);
  platform::SendMessage(dialog_.get(), WM_DOWNLOAD_PROGRESS, 2, 0);  // the end of a download
  EXPECT_EQ(progress->GetItemText(CProgressDialog::kTextId), "文件下载完成");
  platform::SendMessage(dialog_.get(), WM_DOWNLOAD_PROGRESS, 0, 0);  // the next one's file made
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->GetItemText(CProgressDialog::kTextId), "文件下载中: 0% ...");
  EXPECT_EQ(progress->Position(), 0);
  test::Pump(150);
  EXPECT_TRUE(test::GrabToPng(progress, test::ScreenshotDir() + "remote_download_starting.png"));
  platform::SendMessage(dialog_.get(), WM_DOWNLOAD_BYTES, 250, 1000);
  EXPECT_EQ(progress->GetItemText(CProgressDialog::kTextId), "文件下载中: 25% ...");
  EXPECT_EQ(progress->Position(), 250);
  progress->ShowWindow(false);
}

// While an operation runs, "查询" reads "查询中..." during a search, a query or a download asked
// for is not taken and the user is told why; a download's progress window offers "取消", which
// stops a trickling download at once, keeps nothing of it, says nothing and offers it again.
TEST_F(RemoteWindowTest, ARunningOperationShowsSaysWhyItTakesNoOtherAndADownloadCanBeCancelled) {
  Open();
  RemoteTransport patient;
  patient.readTimeoutMs = 10 * 60 * 1000;
  dialog_->Remote()->SetTransport(patient);
  Search("TRICKLE");
  ASSERT_NE(PanelOf("TRICKLE"), nullptr);
  notices_.clear();
  Server().ClearLog();
  dialog_->ListShow().Paint();
  const platform::Rect r = PanelOf("TRICKLE")->downloadRect;
  QTest::mouseClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier,
                    InWindow({(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Server().Log().find("StudyUID=TRICKLE") != std::string::npos; }, 10000));
  ASSERT_TRUE(dialog_->Remote()->Busy());
  CProgressDialog* progress = dialog_->ProgressWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 10000));
  EXPECT_TRUE(progress->CancelShown());
  EXPECT_TRUE(progress->Item(CProgressDialog::kCancelId)->isVisible());
  Shot("remote_download_with_cancel.png");
  EXPECT_TRUE(test::GrabToPng(progress, test::ScreenshotDir() + "remote_download_cancel.png"));

  // A query meanwhile: not sent, and told why.
  dialog_->SetItemText(Q::kIdEdit, "P1");
  QTest::mouseClick(dialog_->Item(Q::kQuery), Qt::LeftButton);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "正在下载检查，请等下载结束（或取消下载）后再查询或下载。");
  EXPECT_EQ(Server().Log().find("/search"), std::string::npos);

  // "取消": the trickle ends far sooner than its two minutes, nothing is left, nothing is said.
  QTest::mouseClick(progress->Item(CProgressDialog::kCancelId), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->Remote()->Busy(); }, 10000));
  test::Pump(100);
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_FALSE(progress->isVisible());
  EXPECT_FALSE(progress->CancelShown());
  EXPECT_EQ(PanelOf("TRICKLE")->downloadMark, 1);
  const std::string day = DownloadDayFolder(downloads(), DownloadDateText(0));
  EXPECT_TRUE(!fs::exists(day) || fs::is_empty(day));

  // A trickling search: "查询中...", and a download asked for meanwhile is told why.
  notices_.clear();
  dialog_->SetItemText(Q::kIdEdit, "trickle");
  QTest::mouseClick(dialog_->Item(Q::kQuery), Qt::LeftButton);
  ASSERT_TRUE(dialog_->Remote()->Busy());
  EXPECT_EQ(dialog_->GetItemText(Q::kQuery), "查询中...");
  Shot("remote_searching.png");
  dialog_->ListShow().Paint();
  QTest::mouseClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier,
                    InWindow({(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "正在查询远程服务器，请等这次查询结束后再查询或下载。");
  EXPECT_EQ(PanelOf("TRICKLE")->downloadMark, 1);
  dialog_->Remote()->Cancel();
  EXPECT_EQ(dialog_->GetItemText(Q::kQuery), "查询");
}

// The close of the window during a download from a server gone silent (for ten minutes) is
// refused, stops the download within about a second instead of waiting for the server, drops it
// without a word and then closes the window, as a stopped load does.
TEST_F(RemoteWindowTest, AClosingDuringAStalledDownloadStopsItAndThenCloses) {
  Open();
  RemoteTransport patient;
  patient.readTimeoutMs = 10 * 60 * 1000;
  dialog_->Remote()->SetTransport(patient);
  Search("FAULTS");
  notices_.clear();
  dialog_->ListShow().Paint();
  const platform::Rect r = PanelOf("SLOW")->downloadRect;
  QTest::mouseClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier,
                    InWindow({(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  // The first 1000 bytes arrived; the server says nothing more.
  CProgressDialog* progress = dialog_->ProgressWindow();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return progress->GetItemText(CProgressDialog::kTextId).starts_with("文件下载中") &&
               progress->Position() > 0;
      },
      10000));
  ASSERT_TRUE(dialog_->Remote()->Busy());

  platform::SendMessage(dialog_.get(), platform::WM_CLOSE);
  EXPECT_TRUE(dialog_->isVisible()) << "the close waits for the download to stop";
  // Far sooner than the server's silence or the read time-out would end it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 5000));
  EXPECT_FALSE(dialog_->Remote()->Busy());
  EXPECT_TRUE(notices_.empty()) << notices_.front();
  const std::string day = DownloadDayFolder(downloads(), DownloadDateText(0));
  EXPECT_TRUE(!fs::exists(day) || fs::is_empty(day));
  dialog_.reset();  // closed: nothing of it is to be shown again
}

}  // namespace
}  // namespace vx
