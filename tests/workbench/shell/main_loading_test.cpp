// The main window bringing files in, on a real X server: the open-folder and open-files commands,
// drops, the loader's progress on the bar, a close during a load, files handed over by another
// program (WM_COPYDATA through the per-user socket, from a child process), files arriving while
// a load runs, and the messages of other senders with their packed 16-bit values.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "resources/init.h"
#include "shared/messages_exchanged.h"
#include "shared/skinned_progress.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/loader_test_files.h"
#include "workbench/messages.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/progress_dialog.h"

extern char** environ;

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CvxSlicoraDlg;

constexpr char kRoleVar[] = "VX_LOADING_TEST_ROLE";
constexpr char kTitleVar[] = "VX_LOADING_TEST_TITLE";
constexpr char kPathVar[] = "VX_LOADING_TEST_PATH";

// The user data, home and runtime folders of this test: the clean-up at close and the published
// title must not touch the user's own.
// A child keeps the parent's folders.
const bool kSandboxed = std::getenv(kRoleVar) != nullptr || test::UseSandboxHome("vx_loading_");

struct Message {
  std::uint32_t msg;
  std::uintptr_t w;
  std::intptr_t l;
};

// Records what reaches the window and whether the progress bar shows after each load report.
class LoadingDialog : public CvxSlicoraDlg {
 public:
  using CvxSlicoraDlg::CvxSlicoraDlg;
  using CvxSlicoraDlg::loaderRunning_;
  using CvxSlicoraDlg::stopRequest_;

  std::vector<Message> messages;
  std::vector<bool> barShownAfterProgress;
  std::function<void(const Message&)> after;

  intptr_t OnMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
    const intptr_t result = CvxSlicoraDlg::OnMessage(msg, w, l);
    messages.push_back({msg, w, l});
    if (msg == WM_LOAD_PROGRESS) barShownAfterProgress.push_back(Item(kProgressBar)->isVisible());
    if (after) after(messages.back());
    return result;
  }
  int Count(std::uint32_t msg) const {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [msg](const Message& m) { return m.msg == msg; }));
  }
  bool BarShown() const { return Item(kProgressBar)->isVisible(); }
};

bool PumpUntil(const std::function<bool()>& done, int limitMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs this test binary again as a child playing one role.
pid_t SpawnRole(const std::string& role, const std::string& title, const std::string& path) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kRoleVar) + "=" + role);
  env.push_back(std::string(kTitleVar) + "=" + title);
  env.push_back(std::string(kPathVar) + "=" + path);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  // The roles are disabled tests, so that a plain run of the program never counts them.
  std::string filter = "--gtest_filter=LoadingChild.DISABLED_" + role;
  std::string also = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), also.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// Exit status of the child, handling our own messages meanwhile (it waits on us).
int WaitChild(pid_t pid) {
  int status = 0;
  if (!PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MainLoadingTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    RemoteProfile() = RemoteArchiveProfile();
    ASSERT_TRUE(data_.Ok());
    // No box may wait for an answer in a test.
    platform::SetMessageBoxResponder(
        [](std::string_view, std::string_view, std::uint32_t) { return platform::IDOK; });
  }
  void TearDown() override {
    platform::SetOpenFilesResponder({});
    platform::SetFolderResponder({});
    platform::SetMessageBoxResponder({});
  }

  std::unique_ptr<LoadingDialog> Show() {
    auto d = std::make_unique<LoadingDialog>(config_.Path());
    d->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    test::Pump(50);
    Settings().TempSavePath = data_ / "temp/";
    Settings().AutoDelTempFile = 0;  // the test's folders are its own to remove
    return d;
  }

  // Slice k of series s (its pixel value 100 s + k ... the same for all of a series' slices).
  std::string Slice(const std::string& path, int s, int k, const std::string& patient = "张三") {
    test::LoaderSlice slice;
    slice.patient = patient;
    slice.seriesUid = "1.2.826.0.1.3680043.78." + std::to_string(s);
    slice.instance = k + 1;
    slice.z = k;
    slice.side = 32;
    slice.value = static_cast<std::uint16_t>(50 * s);
    return test::WriteLoaderFile(path, slice);
  }

  // Waits for the running load to end (and its queued work to run).
  static bool WaitForLoad(LoadingDialog& d) {
    return PumpUntil([&] { return !d.LoaderBusy() && d.Loader()->PendingCount() == 0; }) &&
           (test::Pump(20), true);
  }

  static int ImagesOf(LoadingDialog& d, int s) {
    SeriesCollection* c = d.Collection();
    for (int i = 0; i < c->GetCount(); ++i)
      if (c->GetAt(i)->GetDicomInfo().SeriesInstanceUID ==
          "1.2.826.0.1.3680043.78." + std::to_string(s))
        return c->GetAt(i)->GetImageCount();
    return 0;
  }

  test::TempDir config_{"vx_loading_cfg_"};
  test::TempDir data_{"vx_loading_data_"};
};

// ---- a folder with two interleaved series and a multi-frame file --------------------------------

TEST_F(MainLoadingTest, OpeningAFolderShowsItsSeriesGroupedByStudyWhileTheBarRuns) {
  const std::string folder = data_ / "study/";
  // Two series of one study, their files interleaved; a multi-frame file of another patient.
  for (int k = 0; k < 3; ++k) {
    Slice(folder + "a" + std::to_string(2 * k) + ".dcm", 2, k);
    Slice(folder + "a" + std::to_string(2 * k + 1) + ".dcm", 4, k);
  }
  test::LoaderSlice multi;
  multi.patient = "李四";
  multi.studyDate = "20230505";
  multi.seriesUid = "1.2.826.0.1.3680043.78.1";
  multi.frames = 5;
  multi.side = 32;
  multi.value = 50;
  test::WriteLoaderFile(folder + "deep/multi.dcm", multi);

  auto d = Show();
  std::string askedTitle;
  platform::SetFolderResponder([&](std::string_view title, std::string_view) {
    askedTitle = std::string(title);
    return std::optional<std::string>(folder);
  });
  // The window mid-load: the loader waits in its first image's report meanwhile.
  bool grabbed = false;
  d->after = [&](const Message& m) {
    if (m.msg != WM_IMAGE_ADDED || grabbed) return;
    grabbed = true;
    EXPECT_TRUE(d->BarShown());
    test::GrabToPng(d.get(), test::ScreenshotDir() + "main_window_loading.png");
  };
  d->SendCommand(D::kOpenFolder, platform::BN_CLICKED);
  EXPECT_EQ(askedTitle, "选择打开路径");
  EXPECT_EQ(d->GetItemText(D::kOpenFiles), "加载中...");
  ASSERT_TRUE(WaitForLoad(*d));
  d->after = nullptr;
  EXPECT_TRUE(grabbed);

  EXPECT_EQ(d->GetItemText(D::kOpenFiles), "本地DICOM");
  EXPECT_EQ(d->Collection()->GetCount(), 3);
  EXPECT_EQ(ImagesOf(*d, 2), 3);
  EXPECT_EQ(ImagesOf(*d, 4), 3);
  EXPECT_EQ(ImagesOf(*d, 1), 5) << "one image per frame";
  // The bar showed from the first start report and hid after the last end.
  ASSERT_FALSE(d->barShownAfterProgress.empty());
  EXPECT_TRUE(d->barShownAfterProgress.front());
  EXPECT_FALSE(d->BarShown());
  EXPECT_EQ(d->ProgressBarCounter(), 0);
  EXPECT_EQ(d->Count(WM_SERIES_ADDED), 3);
  EXPECT_EQ(d->Count(WM_LOAD_FINISHED), 1);

  // One panel per study, the thumbnails drawn from the pixels (grey 50 s through a 256 window
  // at 128: about 50 s).
  ListShowPanel* panels = d->ListShow().PanelView();
  ASSERT_EQ(panels->PanelCount(), 2);
  EXPECT_EQ(d->GetItemText(D::kPatientCount), "患者卡数：2");
  const QImage& frame = d->ListShow().Frame();
  int thumbs = 0;
  for (int p = 0; p < panels->PanelCount(); ++p) {
    StudyPanel* panel = panels->PanelAt(p);
    for (const SeriesThumb* thumb : panel->series) {
      ++thumbs;
      FileEntity* series = d->Collection()->FindById(thumb->request.seriesId);
      ASSERT_NE(series, nullptr);
      const int s = std::stoi(series->GetDicomInfo().SeriesInstanceUID.substr(23));
      const platform::Point c = thumb->thumbRect.Center();
      ASSERT_TRUE(frame.rect().contains(c.x, c.y));
      const QRgb px = frame.pixel(c.x, c.y);
      EXPECT_NEAR(qGreen(px), 50 * s * 255 / 256, 3) << "series " << s;
      EXPECT_EQ(qRed(px), qGreen(px));
    }
  }
  EXPECT_EQ(thumbs, 3);
  test::GrabToPng(d.get(), test::ScreenshotDir() + "main_window_loaded_folder.png");
  d->DestroyWindow();
}

// ---- open files ---------------------------------------------------------------------------------

TEST_F(MainLoadingTest, OneChosenFileLoadsItsFolderAndThreeLoadExactlyThose) {
  const std::string folder = data_ / "files/";
  const std::string a = Slice(folder + "1.dcm", 2, 0);
  const std::string b = Slice(folder + "2.dcm", 2, 1);
  Slice(folder + "3.dcm", 2, 2);
  const std::string other = Slice(folder + "4.dcm", 4, 0);
  Slice(folder + "sub/5.dcm", 6, 0);

  auto d = Show();
  std::vector<std::string> answer = {b};
  std::vector<std::string> initialFolders;
  platform::SetOpenFilesResponder(
      [&](std::string_view, std::string_view filter, std::string_view initial, bool multiple) {
        EXPECT_EQ(filter, "All Files(*.*)|*.*||");
        EXPECT_TRUE(multiple);
        initialFolders.emplace_back(initial);
        return answer;
      });
  d->SendCommand(D::kOpenFiles, platform::BN_CLICKED);
  ASSERT_TRUE(WaitForLoad(*d));
  EXPECT_EQ(ImagesOf(*d, 2), 3) << "the whole folder";
  EXPECT_EQ(ImagesOf(*d, 4), 1);
  EXPECT_EQ(ImagesOf(*d, 6), 0) << "without its sub-folders";
  EXPECT_EQ(d->Loader()->Folder(), folder);

  d->Collection()->Clear();
  answer = {other, a, folder + "sub/5.dcm"};
  d->SendCommand(D::kOpenFiles, platform::BN_CLICKED);
  ASSERT_TRUE(WaitForLoad(*d));
  EXPECT_EQ(ImagesOf(*d, 2), 1);
  EXPECT_EQ(ImagesOf(*d, 4), 1);
  EXPECT_EQ(ImagesOf(*d, 6), 1);
  EXPECT_EQ(d->Loader()->FileList(), answer);
  // The folder of the one file chosen first is where the dialog starts next.
  ASSERT_EQ(initialFolders.size(), 2u);
  EXPECT_EQ(initialFolders[1], folder);

  // Cancel does nothing.
  answer.clear();
  d->messages.clear();
  d->SendCommand(D::kOpenFiles, platform::BN_CLICKED);
  EXPECT_FALSE(d->LoaderBusy());
  EXPECT_TRUE(d->messages.empty());
  d->DestroyWindow();
}

// ---- drops --------------------------------------------------------------------------------------

TEST_F(MainLoadingTest, DroppedItemsLoadAsTheirKindAndCountSay) {
  const std::string folder = data_ / "drop/";
  const std::string a = Slice(folder + "1.dcm", 2, 0);
  const std::string b = Slice(folder + "2.dcm", 2, 1);
  Slice(folder + "sub/3.dcm", 4, 0);

  struct Case {
    const char* what;
    std::vector<std::string> paths;
    int dragOneFile;
    int images2, images4;
  };
  const Case cases[] = {
      {"one folder: with its sub-folders", {folder}, 0, 2, 1},
      {"one file: its folder without sub-folders", {a}, 0, 2, 0},
      {"one file with DragOneFile: that file alone", {a}, 1, 1, 0},
      {"two files and a folder: the two files", {a, folder + "sub/", b}, 1, 2, 0},
  };
  auto d = Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d->Collection()->Clear();
    Settings().DragOneFile = c.dragOneFile;
    d->OnDropFiles(c.paths);
    ASSERT_TRUE(WaitForLoad(*d));
    EXPECT_EQ(ImagesOf(*d, 2), c.images2);
    EXPECT_EQ(ImagesOf(*d, 4), c.images4);
  }
  d->DestroyWindow();
}

// A drop or an open request while a load runs starts nothing and changes the job in no way.
TEST_F(MainLoadingTest, RequestsDuringALoadAreDropped) {
  const std::string folder = data_ / "busy/";
  for (int k = 0; k < 4; ++k) Slice(folder + std::to_string(k) + ".dcm", 2, k);
  Slice(data_ / "elsewhere/1.dcm", 4, 0);
  auto d = Show();
  platform::SetFolderResponder([&](std::string_view, std::string_view) {
    return std::optional<std::string>(data_ / "elsewhere/");
  });
  bool tried = false;
  d->after = [&](const Message& m) {
    if (m.msg != WM_IMAGE_ADDED || tried) return;
    tried = true;
    d->OnDropFiles({data_ / "elsewhere/"});
    d->OnDropFiles({data_ / "elsewhere/1.dcm", data_ / "elsewhere/1.dcm"});
    d->SendCommand(D::kOpenFolder, platform::BN_CLICKED);
    EXPECT_EQ(d->Loader()->Folder(), folder);
  };
  ASSERT_TRUE(d->StartLoader(folder, 0));
  ASSERT_TRUE(WaitForLoad(*d));
  EXPECT_TRUE(tried);
  EXPECT_EQ(ImagesOf(*d, 4), 0);
  EXPECT_EQ(d->Count(WM_LOAD_FINISHED), 1);
  d->DestroyWindow();
}

// ---- closing during a load ----------------------------------------------------------------------

TEST_F(MainLoadingTest, ClosingDuringALoadStopsItAtTheNextEntryAndThenCloses) {
  const std::string folder = data_ / "long/";
  for (int k = 0; k < 30; ++k) Slice(folder + std::to_string(k) + ".dcm", 2, k);
  LoadingDialog d(config_.Path());
  int imagesAtClose = -1;
  bool openAfterClose = false;
  d.after = [&](const Message& m) {
    if (m.msg != WM_IMAGE_ADDED || imagesAtClose >= 0) return;
    imagesAtClose = static_cast<int>(m.l);
    platform::SendMessage(&d, platform::WM_CLOSE);  // the loader waits in this very report
    openAfterClose = d.isVisible();
  };
  QTimer::singleShot(50, [&] {
    Settings().TempSavePath = data_ / "temp/";
    EXPECT_TRUE(d.StartLoader(folder, 0));
  });
  d.DoModal();  // returns once the window has closed
  EXPECT_TRUE(openAfterClose) << "the first close only asks the loader to stop";
  EXPECT_EQ(d.stopRequest_, 2);
  EXPECT_EQ(imagesAtClose, 1);
  EXPECT_EQ(d.Count(WM_IMAGE_ADDED), 1) << "no entry after the request was offered";
  EXPECT_EQ(d.Count(WM_LOAD_STOPPED), 1);
  EXPECT_EQ(d.Count(WM_LOAD_FINISHED), 0);
  EXPECT_FALSE(d.LoaderBusy());
}

// ---- files handed over by another program
// ---------------------------------------------------------

// The child finds the window by its published title and hands it files: an open-file record
// (full path), a received file (name in the received-files folder), and three records that must
// change nothing: another tag, an open-file path of 1024 bytes, a received name that is no DICOM.
TEST(LoadingChild, DISABLED_Sender) {
  const char* role = std::getenv(kRoleVar);
  if (role == nullptr || std::string(role) != "Sender") GTEST_SKIP() << "a child process only";
  platform::RemoteWindow w;
  for (int i = 0; i < 500 && !w.Valid(); ++i) {
    w = platform::FindWindowByTitle(std::getenv(kTitleVar));
    if (!w.Valid()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(w.Valid());
  const std::string path = std::getenv(kPathVar);
  EXPECT_EQ(w.SendCopyData(getpid(), COPYDATA_OPEN_FILE, path + std::string(1, '\0') + "junk"), 1);
  EXPECT_EQ(w.SendCopyData(getpid(), COPYDATA_RECEIVED_FILE, std::string("接收 1.dcm\0tail", 17)),
            1);
  EXPECT_EQ(w.SendCopyData(getpid(), 2, path), 0);
  EXPECT_EQ(w.SendCopyData(getpid(), COPYDATA_OPEN_FILE, std::string(1024, 'x')), 0);
  EXPECT_EQ(w.SendCopyData(getpid(), COPYDATA_RECEIVED_FILE, "not-dicom.txt"), 1);
  // The simple viewer's progress with a series id that its 16 bits cannot hold.
  EXPECT_TRUE(w.Post(WM_BATCH_PROGRESS, (std::uintptr_t{0x12345} << 16) + kBatchProgressStep,
                     (5 << 16) + 3));
}

TEST_F(MainLoadingTest, AnotherProgramHandsOverFilesThroughThePublishedWindow) {
  auto d = Show();
  ASSERT_TRUE(d->TitlePublished());
  Settings().AccpetFileSavePath = data_ / "received/";
  const std::string opened = Slice(data_ / "open/1.dcm", 2, 0);
  Slice(data_ / "received/接收 1.dcm", 4, 0);
  std::ofstream(data_ / "received/not-dicom.txt") << "hello";
  const int rangeBefore = d->ProgressBar()->maximum();

  const pid_t child = SpawnRole("Sender", d->GetWindowText(), opened);
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitChild(child), 0);
  test::Pump(50);
  EXPECT_EQ(ImagesOf(*d, 2), 1);
  EXPECT_EQ(ImagesOf(*d, 4), 1);
  EXPECT_EQ(d->Collection()->GetCount(), 2);
  EXPECT_EQ(d->ProgressBar()->maximum(), rangeBefore) << "the refused report changed the bar";
  d->DestroyWindow();
}

// ---- files arriving while a load runs -----------------------------------------------------------

// A file handed over, a received file, a single dropped file, the cached remote folder and an
// exchange file arrive while the loader adds files: none is added beside it, none is lost, and
// they follow the load in the order they came.
TEST_F(MainLoadingTest, FilesArrivingDuringALoadWaitForItAndAreNotLost) {
  const std::string folder = data_ / "big/";
  for (int k = 0; k < 10; ++k) Slice(folder + std::to_string(k) + ".dcm", 2, k);
  const std::string opened = Slice(data_ / "open/1.dcm", 4, 0);
  Slice(data_ / "received/r.dcm", 6, 0);
  const std::string dropped = Slice(data_ / "drop/d.dcm", 8, 0);
  Slice(data_ / "cache/study/c.dcm", 10, 0);
  Slice(data_ / "exchange/e.dcm", 12, 0);
  std::ofstream(data_ / "exchange.ini")
      << "[Voxamo]\nVersion=20210606\nPath=" << data_.Path() << "exchange/\nFile_0=e.dcm\n";

  auto d = Show();
  Settings().AccpetFileSavePath = data_ / "received/";
  Settings().DragOneFile = 1;
  d->SetCachedRemoteFolder(data_ / "cache/");
  d->SetExchangeFilePath(data_ / "exchange.ini");
  bool handedOver = false;
  std::vector<int> addedAfterLoadEnd;  // series of the images added after the load's end report
  bool loadEnded = false;
  d->after = [&](const Message& m) {
    if (m.msg == WM_LOAD_PROGRESS && m.w == 3 && d->LoaderBusy()) loadEnded = true;
    if (m.msg == WM_IMAGE_ADDED && loadEnded) {
      FileEntity* s = d->Collection()->FindById(static_cast<int>(m.w));
      addedAfterLoadEnd.push_back(std::stoi(s->GetDicomInfo().SeriesInstanceUID.substr(23)));
    }
    if (m.msg != WM_IMAGE_ADDED || handedOver) return;
    handedOver = true;
    platform::CopyDataStruct open{COPYDATA_OPEN_FILE, static_cast<uint32_t>(opened.size()),
                                  opened.data()};
    EXPECT_EQ(d->OnMessage(platform::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&open)), 1);
    const std::string name = "r.dcm";
    platform::CopyDataStruct received{COPYDATA_RECEIVED_FILE, static_cast<uint32_t>(name.size()),
                                      name.data()};
    EXPECT_EQ(d->OnMessage(platform::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&received)), 1);
    d->OnDropFiles({dropped});
    d->OnMessage(WM_REMOTE_CACHED_FOLDER_READY, 0, 0);
    d->OnMessage(WM_IMPORT_EXCHANGE_FILE, 0, 0);
    EXPECT_EQ(d->Loader()->PendingCount(), 5u);
    EXPECT_EQ(d->Collection()->GetCount(), 1) << "nothing added beside the loader";
  };
  ASSERT_TRUE(d->StartLoader(folder, 0));
  ASSERT_TRUE(WaitForLoad(*d));
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(ImagesOf(*d, 2), 10);
  EXPECT_EQ(addedAfterLoadEnd, (std::vector<int>{4, 6, 8, 10, 12}));
  EXPECT_FALSE(d->ListShow().RemoteLoadActive());
  d->DestroyWindow();
}

// ---- other senders' messages
// ----------------------------------------------------------------------

TEST_F(MainLoadingTest, BatchReportsDriveTheBarAndRefuseValuesBeyondTheirHalves) {
  auto d = Show();
  const auto w = [](std::uintptr_t id, std::uintptr_t kind) { return (id << 16) + kind; };
  struct Case {
    const char* what;
    std::uintptr_t w;
    std::intptr_t l;
    intptr_t result;
  };
  const Case refused[] = {
      {"series id of 17 bits", w(0x10000, kBatchProgressState), kBatchStateStart, -1},
      {"file count of 17 bits", w(1, kBatchProgressStep), std::intptr_t{0x10000} << 16, -1},
      {"negative l", w(1, kBatchProgressStep), -1, -1},
      {"failure with a file index of 17 bits", w(1, kBatchProgressFailed),
       (std::intptr_t{0x10000} << 16) + kBatchFailUnreadable, -1},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d->OnMessage(WM_BATCH_PROGRESS, c.w, c.l), c.result);
    EXPECT_FALSE(d->BarShown());
    EXPECT_EQ(d->ProgressBarCounter(), 0);
  }

  // Two series start: the bar shows once and goes only after both ended; an end for a series
  // that is not there only hides.
  EXPECT_EQ(d->OnMessage(WM_BATCH_PROGRESS, w(7, kBatchProgressState), kBatchStateStart), 0);
  EXPECT_EQ(d->OnMessage(WM_BATCH_PROGRESS, w(8, kBatchProgressState), kBatchStateStart), 0);
  EXPECT_TRUE(d->BarShown());
  EXPECT_EQ(d->ProgressBarCounter(), 2);
  EXPECT_EQ(d->OnMessage(WM_BATCH_PROGRESS, w(0xFFFF, kBatchProgressStep), (5 << 16) + 3), 0);
  EXPECT_EQ(d->ProgressBar()->maximum(), 4);
  EXPECT_EQ(d->ProgressBar()->value(), 3);
  // A count below 2 leaves the range.
  d->OnMessage(WM_BATCH_PROGRESS, w(7, kBatchProgressStep), (1 << 16) + 0);
  EXPECT_EQ(d->ProgressBar()->maximum(), 4);
  d->OnMessage(WM_BATCH_PROGRESS, w(7, kBatchProgressState), kBatchStateEnd);
  EXPECT_TRUE(d->BarShown());
  d->OnMessage(WM_BATCH_PROGRESS, w(8, kBatchProgressState), kBatchStateEnd);
  EXPECT_FALSE(d->BarShown());
  // Other kinds and states change nothing.
  d->OnMessage(WM_BATCH_PROGRESS, w(7, 9), 1);
  d->OnMessage(WM_BATCH_PROGRESS, w(7, kBatchProgressState), 5);
  EXPECT_EQ(d->ProgressBarCounter(), 0);
  d->DestroyWindow();
}

// A simple viewer that ends without its end or failure report (killed for its memory, crashed)
// ends the bar its start showed, and the user is told that the series was not decoded; one whose
// reports came is gone quietly, and so is one that never started but ended cleanly.
TEST_F(MainLoadingTest, ADecoderEndingWithoutAReportEndsTheBarAndIsTold) {
  test::LoaderSlice slice;
  slice.encapsulated = true;
  slice.side = 32;
  auto d = Show();
  d->AddFileNow(test::WriteLoaderFile(data_ / "jpeg/1.dcm", slice));
  slice.seriesUid = "1.2.826.0.1.3680043.9.7.77";
  d->AddFileNow(test::WriteLoaderFile(data_ / "jpeg/2.dcm", slice));
  test::Pump(50);
  ASSERT_EQ(d->Collection()->GetCount(), 2);
  const auto id = static_cast<std::uintptr_t>(d->Collection()->GetAt(0)->GetId());
  const auto other = static_cast<std::uintptr_t>(d->Collection()->GetAt(1)->GetId());
  std::vector<std::string> told;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  const auto w = [](std::uintptr_t series, std::uintptr_t kind) { return (series << 16) + kind; };
  const std::string gone = "序列 " + std::to_string(id) + " 的压缩图像未能解码：解码程序意外结束。";

  // Killed after its start, while another job runs on: only its own bar goes.
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressState), kBatchStateStart);
  d->OnMessage(WM_BATCH_PROGRESS, w(other, kBatchProgressState), kBatchStateStart);
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressStep), (3 << 16) + 1);
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressDecoderEnded), 1);
  EXPECT_EQ(told, std::vector<std::string>{gone});
  EXPECT_EQ(d->ProgressBarCounter(), 1);
  EXPECT_TRUE(d->BarShown());
  // The other job's volume, as its decoder leaves it before its end report.
  {
    FileEntity* series = d->Collection()->GetAt(1);
    const SeriesLock hold = series->Lock();
    const fs::path decoded = fs::path(series->volumePath).parent_path() / "decoded";
    fs::create_directories(decoded);
    std::ofstream(decoded / (std::to_string(other) + ".vol"), std::ios::binary)
        << std::string(32 * 32 * 2, '\x10');
  }
  d->OnMessage(WM_BATCH_PROGRESS, w(other, kBatchProgressState), kBatchStateEnd);
  d->OnMessage(WM_BATCH_PROGRESS, w(other, kBatchProgressDecoderEnded), 0);
  EXPECT_EQ(told.size(), 1u) << "a job that reported its end is over";
  EXPECT_FALSE(d->BarShown());

  // Its reports came, and then it crashed on its way out: nothing more to say.
  told.clear();
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressState), kBatchStateStart);
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressFailed),
               (std::intptr_t{kBatchNoFileIndex} << 16) + kBatchFailNoMemory);
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressDecoderEnded), 1);
  EXPECT_EQ(told, std::vector<std::string>{"序列 " + std::to_string(id) +
                                           " 的压缩图像未能解码：内存不足。"});
  EXPECT_FALSE(d->BarShown());

  // Ended before its start: told when it did not end cleanly; the bar was never shown.
  told.clear();
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressDecoderEnded), 0);
  EXPECT_TRUE(told.empty());
  d->OnMessage(WM_BATCH_PROGRESS, w(id, kBatchProgressDecoderEnded), 1);
  EXPECT_EQ(told, std::vector<std::string>{gone});
  EXPECT_EQ(d->ProgressBarCounter(), 0);
  d->DestroyWindow();
}

// Where no channel between the programs can be made (here a runtime folder too deep for a
// socket's name), the user is told once at the start; a decoder that then cannot report (it
// finds no window, and ends with an error) still ends as a failed decode the user is told of,
// and the series is no longer "still decoding".
TEST_F(MainLoadingTest, ADecoderThatCannotReportEndsAsAFailedDecodeAndTheMissingChannelIsTold) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string deep = data_ / (std::string(60, 'r') + "/" + std::string(60, 'u'));
  fs::create_directories(deep);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  std::vector<std::string> told;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  test::LoaderSlice slice;
  slice.encapsulated = true;
  slice.side = 32;
  auto d = Show();
  const std::string channel = "无法在 " + deep + "/vxsuite-" + std::to_string(geteuid()) +
                              "/ 中建立程序之间的通信通道：JPEG 压缩的序列将无法解码，也无法发现"
                              "本程序的其他副本";
  EXPECT_EQ(told, std::vector<std::string>{channel});
  d->AddFileNow(test::WriteLoaderFile(data_ / "jpeg/1.dcm", slice));
  test::Pump(50);
  ASSERT_EQ(d->Collection()->GetCount(), 1);
  FileEntity* series = d->Collection()->GetAt(0);
  // The simple viewer as it ends when it finds no window to report to.
  const test::TempDir programs("vx_loading_programs_");
  { std::ofstream(programs / kSimpleViewerProgram) << "#!/bin/sh\nexit 249\n"; }
  ::chmod((programs / kSimpleViewerProgram).c_str(), 0755);
  told.clear();
  EXPECT_EQ(StartBatchDecode(*series, programs.Path()), kBatchStarted);
  const std::string failed =
      "序列 " + std::to_string(series->GetId()) + " 的压缩图像未能解码：解码程序意外结束。";
  EXPECT_TRUE(PumpUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told, std::vector<std::string>{failed});
  EXPECT_EQ(BatchDecodeFailure(*series), "解码程序意外结束");
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  platform::SetMessageBoxResponder({});
  d->DestroyWindow();
}

// A series whose pixels are still JPEG lossless shows the placeholder until the simple viewer's
// end report: then its frames are read back from the decoded volume and its thumbnail drawn.
TEST_F(MainLoadingTest, TheBatchEndReloadsTheDecodedSeriesAndRedrawsItsThumbnail) {
  test::LoaderSlice slice;
  slice.encapsulated = true;
  slice.side = 32;
  const std::string path = test::WriteLoaderFile(data_ / "jpeg/1.dcm", slice);
  auto d = Show();
  d->AddFileNow(path);
  test::Pump(50);
  ASSERT_EQ(d->Collection()->GetCount(), 1);
  FileEntity* series = d->Collection()->GetAt(0);
  EXPECT_FALSE(series->PixelsUsable());
  const SeriesThumb* thumb = d->ListShow().PanelView()->PanelAt(0)->series[0];
  const platform::Point c = thumb->thumbRect.Center();
  const QRgb placeholder = d->ListShow().Frame().pixel(c.x, c.y);

  // The simple viewer's volume: one frame of grey 200 (16-bit).
  std::string volume;
  for (int i = 0; i < 32 * 32; ++i) volume += std::string{'\xC8', '\0'};
  std::string volumePath;
  {
    const SeriesLock hold = series->Lock();
    // Its own file in "decoded/" beside the volume the workstation is handed.
    volumePath = fs::path(series->volumePath).parent_path().string() + "/decoded/" +
                 std::to_string(series->GetId()) + ".vol";
  }
  fs::create_directories(fs::path(volumePath).parent_path());
  std::ofstream(volumePath, std::ios::binary) << volume;
  d->OnMessage(WM_BATCH_PROGRESS, (static_cast<std::uintptr_t>(series->GetId()) << 16) + 1, 1);
  EXPECT_TRUE(d->BarShown());
  d->OnMessage(WM_BATCH_PROGRESS, (static_cast<std::uintptr_t>(series->GetId()) << 16) + 1, 2);
  EXPECT_FALSE(d->BarShown());
  EXPECT_TRUE(series->PixelsUsable());
  const QRgb drawn = d->ListShow().Frame().pixel(c.x, c.y);
  EXPECT_NE(drawn, placeholder);
  EXPECT_NEAR(qGreen(drawn), 200 * 255 / 256, 3);
  d->DestroyWindow();
}

// An end report whose volume cannot be taken is a decode that failed, told as one and naming
// the series; the series stays undecoded and "高级应用" says the same, never "still decoding".
TEST_F(MainLoadingTest, AnEndReportWhoseVolumeIsRefusedIsToldAsAFailedDecode) {
  test::LoaderSlice slice;
  slice.encapsulated = true;
  slice.side = 32;
  auto d = Show();
  d->AddFileNow(test::WriteLoaderFile(data_ / "jpeg/1.dcm", slice));
  test::Pump(50);
  ASSERT_EQ(d->Collection()->GetCount(), 1);
  FileEntity* series = d->Collection()->GetAt(0);
  std::vector<std::string> told;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  const auto id = static_cast<std::uintptr_t>(series->GetId());
  std::string decoded;
  {
    const SeriesLock hold = series->Lock();
    decoded = fs::path(series->volumePath).parent_path().string() + "/decoded/" +
              std::to_string(id) + ".vol";
  }
  fs::create_directories(fs::path(decoded).parent_path());
  std::ofstream(decoded, std::ios::binary) << std::string(32 * 32 * 2 - 1, '\x10');  // one short
  d->OnMessage(WM_BATCH_PROGRESS, (id << 16) + kBatchProgressState, kBatchStateStart);
  d->OnMessage(WM_BATCH_PROGRESS, (id << 16) + kBatchProgressState, kBatchStateEnd);
  EXPECT_EQ(told, std::vector<std::string>{"序列 " + std::to_string(id) +
                                           " 的压缩图像未能解码：解码结果与序列不符。"});
  EXPECT_FALSE(series->PixelsUsable());
  platform::SetMessageBoxResponder({});
  d->DestroyWindow();
}

TEST_F(MainLoadingTest, TheOtherMessagesOfTheTable) {
  auto d = Show();
  // Load start with 0 or 1 entries: the range stays, the bar shows.
  d->SetRange(D::kProgressBar, 0, 41);
  for (intptr_t entries : {0, 1}) {
    d->OnMessage(WM_LOAD_PROGRESS, 1, entries);
    EXPECT_TRUE(d->BarShown());
    EXPECT_EQ(d->ProgressBar()->maximum(), 41);
    d->OnMessage(WM_LOAD_PROGRESS, 3, 0);
    EXPECT_FALSE(d->BarShown());
  }
  d->OnMessage(WM_LOAD_PROGRESS, 1, 70000);
  EXPECT_EQ(d->ProgressBar()->maximum(), 69999) << "the whole range, not its low 16 bits";
  // Steps are drawn at a pace: the latest one shows.
  d->OnMessage(WM_LOAD_PROGRESS, 2, 5000);
  d->OnMessage(WM_LOAD_PROGRESS, 2, 6000);
  EXPECT_TRUE(PumpUntil([&] { return d->ProgressBar()->value() == 6000; }));
  d->OnMessage(WM_LOAD_PROGRESS, 7, 1);  // no such kind
  EXPECT_TRUE(d->BarShown());
  d->OnMessage(WM_LOAD_PROGRESS, 3, 0);

  // The scroll report changes nothing.
  const std::string count = d->GetItemText(D::kPatientCount);
  EXPECT_EQ(d->OnMessage(WM_LIST_SCROLLED, 0, 12345), 0);
  EXPECT_EQ(d->GetItemText(D::kPatientCount), count);

  // Progress dialog: shown, set with the sender's text, downloads and unzipping.
  CProgressDialog* dialog = d->ProgressWindow();
  d->OnMessage(WM_VIEWER_PROGRESS_SHOW, 0, 0);
  EXPECT_TRUE(dialog->isVisible());
  d->SetProgressText("截图中");
  d->OnMessage(WM_VIEWER_PROGRESS_SET, 1, 4);
  EXPECT_EQ(dialog->GetItemText(CProgressDialog::kTextId), "截图中");
  EXPECT_EQ(dialog->Position(), 250);
  d->OnMessage(WM_VIEWER_PROGRESS_SET, 1, 0);  // no steps in all: no division by zero
  EXPECT_EQ(dialog->Position(), 0);
  d->OnMessage(WM_VIEWER_PROGRESS_HIDE, 0, 0);
  EXPECT_FALSE(dialog->isVisible());

  d->OnMessage(WM_DOWNLOAD_PROGRESS, 0, 0);
  EXPECT_TRUE(dialog->isVisible());
  d->OnMessage(WM_DOWNLOAD_BYTES, 300, 1200);
  EXPECT_EQ(dialog->GetItemText(CProgressDialog::kTextId), "文件下载中: 25% ...");
  EXPECT_EQ(dialog->Position(), 250);
  d->OnMessage(WM_DOWNLOAD_BYTES, 300, 0);  // size unknown: unchanged
  EXPECT_EQ(dialog->Position(), 250);
  d->OnMessage(WM_DOWNLOAD_PROGRESS, 2, 0);
  EXPECT_EQ(dialog->GetItemText(CProgressDialog::kTextId), "文件下载完成");
  EXPECT_FALSE(dialog->isVisible());

  d->OnMessage(WM_UNZIP_PROGRESS, 0, 8);
  EXPECT_EQ(dialog->GetItemText(CProgressDialog::kTextId), "开始解压文件...");
  EXPECT_TRUE(dialog->isVisible());
  d->OnMessage(WM_UNZIP_PROGRESS, 2, 8);
  EXPECT_EQ(dialog->GetItemText(CProgressDialog::kTextId), "文件解压中: 25%...");
  d->OnMessage(WM_UNZIP_PROGRESS, 0, 0);  // an empty archive
  EXPECT_EQ(dialog->GetItemText(CProgressDialog::kTextId), "文件完毕...");
  EXPECT_FALSE(dialog->isVisible());

  // The slider's own report limits thumbnails per row to 2..10.
  d->SetPos(D::kPerRowSlider, 110);
  d->OnMessage(WM_SLIDER_MOVED, 0, 0);
  EXPECT_EQ(Settings().ListOneLineCount, 10);

  // A received name that is no DICOM file adds nothing; an empty open-file record neither.
  Settings().AccpetFileSavePath = data_ / "received/";
  fs::create_directories(data_ / "received");
  std::ofstream(data_ / "received/x.txt") << "text";
  const std::string name = "x.txt";
  platform::CopyDataStruct received{COPYDATA_RECEIVED_FILE, static_cast<uint32_t>(name.size()),
                                    name.data()};
  d->OnMessage(platform::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&received));
  platform::CopyDataStruct empty{COPYDATA_OPEN_FILE, 0, nullptr};
  EXPECT_EQ(d->OnMessage(platform::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&empty)), 0);
  EXPECT_EQ(d->Collection()->GetCount(), 0);

  // The viewer's export of a whole series as DICOM copies goes to SaveScreenshotPath; the
  // captured frame's export waits for the viewer, and an unknown series exports nothing.
  d->AddFileNow(Slice(data_ / "export/in.dcm", 2, 0));
  ASSERT_EQ(d->Collection()->GetCount(), 1);
  const int id = d->Collection()->GetAt(0)->GetId();
  const std::string out = data_ / "shots/";
  fs::create_directories(out);
  Settings().SaveScreenshotPath = out;
  d->OnMessage(WM_EXPORT_SERIES, 2, id);
  d->OnMessage(WM_EXPORT_SERIES, 12, id + 100);
  EXPECT_TRUE(fs::is_empty(out));
  d->OnMessage(WM_EXPORT_SERIES, 12, id);
  EXPECT_FALSE(fs::is_empty(out));
  d->DestroyWindow();
}

}  // namespace
}  // namespace vx
