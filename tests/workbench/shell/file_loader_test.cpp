// The file loader on its own thread, reporting to a window stand-in on this (the UI) thread: the
// folder walk and its per-level reports, the file list, the stop request, the busy flag, and the
// work that arrives on the UI thread while a load runs. Under ThreadSanitizer (scripts/test
// --tsan) it also shows that the queued work never touches the collection beside the loader.
#include "workbench/shell/file_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/text.h"
#include "shared/notices.h"
#include "tests/support/special_files.h"
#include "tests/support/workbench_scratch.h"
#include "tests/workbench/shell/loader_test_files.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "file_loader_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs this thread's events until `done` holds or about ten seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct Report {
  std::uint32_t msg;
  std::uintptr_t w;
  std::intptr_t l;
  bool operator==(const Report&) const = default;
};

// The main window's part: records the reports in order and runs the queued work when a load
// ends, as the window's WM_LOAD_FINISHED handler does.
class Window : public platform::MessageTarget {
 public:
  std::vector<Report> reports;
  FileLoader* loader = nullptr;
  std::function<void(const Report&)> onReport;

  intptr_t OnMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
    EXPECT_EQ(QThread::currentThread(), App().thread());
    reports.push_back({msg, w, l});
    if (onReport) onReport(reports.back());
    if (msg == WM_LOAD_FINISHED && loader != nullptr) loader->RunPending();
    return 0;
  }
  bool Ended() const {
    return std::any_of(reports.begin(), reports.end(), [](const Report& r) {
      return r.msg == WM_LOAD_FINISHED || r.msg == WM_LOAD_STOPPED;
    });
  }
  std::vector<Report> Progress() const {
    std::vector<Report> out;
    for (const Report& r : reports)
      if (r.msg == WM_LOAD_PROGRESS) out.push_back(r);
    return out;
  }
  int Count(std::uint32_t msg) const {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                          [msg](const Report& r) { return r.msg == msg; }));
  }
};

constexpr Report Start(std::intptr_t n) { return {WM_LOAD_PROGRESS, 1, n}; }
constexpr Report Step(std::intptr_t n) { return {WM_LOAD_PROGRESS, 2, n}; }
constexpr Report End() { return {WM_LOAD_PROGRESS, 3, 0}; }

class FileLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.Ok());
    dir_.UseTempFolder();
    window_.loader = &loader_;
  }
  void TearDown() override { loader_.StopAndWait(); }

  // Slice k of series s in `folder`.
  std::string Slice(const std::string& folder, int s, int k) {
    test::LoaderSlice slice;
    slice.seriesUid = "1.2.826.0.1.3680043.77." + std::to_string(s);
    slice.instance = k + 1;
    slice.z = k;
    slice.value = static_cast<std::uint16_t>(100 * s + k);
    return test::WriteLoaderFile(
        folder + "s" + std::to_string(s) + "_" + std::to_string(k) + ".dcm", slice);
  }

  bool WaitForEnd() {
    return PumpUntil([&] { return window_.Ended() && !loader_.Busy(); });
  }

  int ImagesIn(int s) {
    for (int i = 0; i < collection_.GetCount(); ++i) {
      FileEntity* e = collection_.GetAt(i);
      if (e != nullptr &&
          e->GetDicomInfo().SeriesInstanceUID == "1.2.826.0.1.3680043.77." + std::to_string(s))
        return e->GetImageCount();
    }
    return 0;
  }

  test::WorkbenchScratch dir_{"vx_loader_"};
  Window window_;
  SeriesCollection collection_{&window_};
  std::atomic<bool> busy_{false};
  std::atomic<int> stop_{0};
  FileLoader loader_{&window_, &collection_, busy_, stop_};
};

// ---- walks and reports -----------------------------------------------------------------------

// Three files and a sub-folder with two, walked with its sub-folders: the parent starts with 6
// (files and the folder entry at every level), the sub-folder's own start, steps and end run when
// the walk reaches it, and the parent's next step already counts the sub-folder's two.
TEST_F(FileLoaderTest, ARecursiveWalkReportsEveryLevelOnItsOwn) {
  const std::string root = dir_ / "study/";
  for (int k = 0; k < 3; ++k) Slice(root, 1, k);
  for (int k = 0; k < 2; ++k) Slice(root + "sub/", 2, k);

  ASSERT_TRUE(loader_.Start(root, true));
  EXPECT_TRUE(loader_.Busy());
  ASSERT_TRUE(WaitForEnd());

  const std::vector<Report> progress = window_.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), Start(6));
  EXPECT_EQ(progress.back(), End());
  // The sub-folder's block, wherever the folder's own order put it.
  const std::vector<Report> sub = {Start(2), Step(0), Step(1), End()};
  const auto at = std::search(progress.begin(), progress.end(), sub.begin(), sub.end());
  ASSERT_NE(at, progress.end());
  const std::ptrdiff_t before = at - progress.begin() - 1;  // the parent's steps before it
  ASSERT_LT(at + 4, progress.end());
  EXPECT_EQ(at[4], Step(before + 2)) << "the parent's step after the sub-folder counts its files";
  // Four parent steps (three files and the folder entry), two below, two starts and two ends.
  EXPECT_EQ(progress.size(), 4u + 2u + 4u);

  EXPECT_EQ(window_.Count(WM_LOAD_FINISHED), 1);
  EXPECT_EQ(window_.Count(WM_LOAD_STOPPED), 0);
  EXPECT_EQ(ImagesIn(1), 3);
  EXPECT_EQ(ImagesIn(2), 2);
  EXPECT_EQ(collection_.GetCount(), 2);
  EXPECT_EQ(loader_.Folder(), root);
  EXPECT_TRUE(loader_.Recursive());
}

TEST_F(FileLoaderTest, WithoutSubFoldersTheSubFolderIsOneRejectedEntry) {
  const std::string root = dir_ / "study/";
  for (int k = 0; k < 3; ++k) Slice(root, 1, k);
  Slice(root + "sub/", 2, 0);

  ASSERT_TRUE(loader_.Start(root, false));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(window_.Progress().front(), Start(4));
  EXPECT_EQ(window_.Progress().size(), 1u + 4u + 1u);
  EXPECT_EQ(collection_.GetCount(), 1);
  EXPECT_EQ(ImagesIn(2), 0);
}

// Counting and loading stay finite on a link back up the tree, and the FIFO, socket and link to
// a device a folder may hold are offered as entries that the reader refuses without blocking.
TEST_F(FileLoaderTest, LinksAndSpecialFilesNeitherLoopNorBlock) {
  const std::string root = dir_ / "odd/";
  Slice(root, 1, 0);
  test::SpecialFiles special(root);  // fifo, zero, sub, sock
  ASSERT_TRUE(special.Ok());
  ASSERT_EQ(symlink(root.c_str(), (root + "loop").c_str()), 0);

  EXPECT_EQ(loader_.CountFolderEntries(root, true), 6);
  ASSERT_TRUE(loader_.Start(root, true));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(window_.Progress().front(), Start(6));
  EXPECT_EQ(collection_.GetCount(), 1);
}

// With a step interval, each level reports its first step, and the parent its first step after
// a sub-folder, then at most one per interval (here an hour: none more); starts and ends always.
TEST_F(FileLoaderTest, AStepIntervalThinsTheStepsOfEveryLevel) {
  const std::string root = dir_ / "thin/";
  for (int k = 0; k < 3; ++k) Slice(root, 1, k);
  for (int k = 0; k < 2; ++k) Slice(root + "sub/", 2, k);
  // The parent's entries before the sub-folder, in the folder's own order (the walk's too).
  int before = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename() == "sub") break;
    ++before;
  }
  FileLoader thin(&window_, &collection_, busy_, stop_, 3600 * 1000);
  window_.loader = &thin;
  ASSERT_TRUE(thin.Start(root, true));
  ASSERT_TRUE(PumpUntil([&] { return window_.Ended() && !busy_; }));
  window_.loader = &loader_;

  std::vector<Report> expected = {Start(6)};
  if (before > 0) expected.push_back(Step(0));
  for (const Report& r : {Start(2), Step(0), End(), Step(before + 2), End()}) expected.push_back(r);
  EXPECT_EQ(window_.Progress(), expected);
  EXPECT_EQ(ImagesIn(1), 3);
  EXPECT_EQ(ImagesIn(2), 2);
}

TEST_F(FileLoaderTest, EmptyAndUnreadableFoldersReportStartAndEnd) {
  struct Case {
    const char* name;
    std::string folder;
  };
  const std::string empty = dir_ / "empty/";
  fs::create_directories(empty);
  const Case cases[] = {{"empty", empty}, {"missing", dir_ / "missing/"}};
  for (const Case& c : cases) {
    window_.reports.clear();
    ASSERT_TRUE(loader_.Start(c.folder, true)) << c.name;
    ASSERT_TRUE(WaitForEnd()) << c.name;
    const std::vector<Report> expected = {Start(0), End(), {WM_LOAD_FINISHED, 0, 0}};
    EXPECT_EQ(window_.reports, expected) << c.name;
  }
}

// The list is loaded in its order; a folder in it counts in the start report but is skipped
// without a step.
TEST_F(FileLoaderTest, AFileListLoadsExactlyItsFilesAndSkipsFolders) {
  const std::string root = dir_ / "list/";
  const std::string a = Slice(root, 1, 0);
  const std::string b = Slice(root, 1, 1);
  const std::string c = Slice(root, 3, 0);
  Slice(root, 1, 2);  // in the folder but not in the list
  fs::create_directories(root + "folder");

  ASSERT_TRUE(loader_.StartFileList({a, root + "folder", b, c}));
  ASSERT_TRUE(WaitForEnd());
  const std::vector<Report> expected = {Start(4), Step(0), Step(1), Step(2), End()};
  EXPECT_EQ(window_.Progress(), expected);
  EXPECT_EQ(ImagesIn(1), 2);
  EXPECT_EQ(ImagesIn(3), 1);
  EXPECT_TRUE(loader_.Folder().empty());
  EXPECT_EQ(loader_.FileList().size(), 4u);
}

TEST_F(FileLoaderTest, WithoutACollectionTheLoaderEndsAtOnce) {
  FileLoader bare(&window_, nullptr, busy_, stop_);
  const std::string root = dir_ / "bare/";
  Slice(root, 1, 0);
  EXPECT_EQ(bare.LoadFolder(root, true), 0);
  EXPECT_EQ(bare.LoadFileList({root + "s1_0.dcm"}), 0);
  EXPECT_TRUE(window_.reports.empty());
  ASSERT_TRUE(bare.Start(root, true));
  ASSERT_TRUE(PumpUntil([&] { return window_.Ended() && !busy_; }));
  const std::vector<Report> expected = {{WM_LOAD_FINISHED, 0, 0}};
  EXPECT_EQ(window_.reports, expected);
}

// ---- busy and stop -----------------------------------------------------------------------------

TEST_F(FileLoaderTest, ARequestWhileALoadRunsIsDroppedAndChangesNothing) {
  const std::string root = dir_ / "busy/";
  for (int k = 0; k < 4; ++k) Slice(root, 1, k);
  bool tried = false;
  window_.onReport = [&](const Report& r) {
    if (r.msg != WM_IMAGE_ADDED || tried) return;
    tried = true;
    EXPECT_FALSE(loader_.Start(dir_ / "other/", false));
    EXPECT_FALSE(loader_.StartFileList({"/nowhere.dcm"}));
    EXPECT_EQ(loader_.Folder(), root);
    EXPECT_TRUE(loader_.Recursive());
    EXPECT_TRUE(loader_.FileList().empty());
  };
  ASSERT_TRUE(loader_.Start(root, true));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(tried);
  EXPECT_EQ(window_.Count(WM_LOAD_FINISHED), 1);
  // Idle again: the next request runs.
  window_.onReport = nullptr;
  window_.reports.clear();
  EXPECT_TRUE(loader_.Start(root, false));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(window_.Count(WM_LOAD_FINISHED), 1);
}

// The window closing (stop request 2) during a load: the walk ends at its next entry, sends no end
// report, does not finish its series, and tells the window it stopped.
TEST_F(FileLoaderTest, TheCloseRequestStopsTheWalkAtTheNextEntry) {
  const std::string root = dir_ / "stop/";
  for (int k = 0; k < 6; ++k) Slice(root, 1, k);
  Slice(root + "sub/", 2, 0);
  for (bool recursive : {true, false}) {
    window_.reports.clear();
    stop_ = 0;
    int images = 0;
    window_.onReport = [&](const Report& r) {
      if (r.msg == WM_IMAGE_ADDED && ++images == 1) stop_ = FileLoader::kStopClosing;
    };
    ASSERT_TRUE(loader_.Start(root, recursive));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(images, 1) << "the entry after the request is not offered";
    EXPECT_EQ(window_.Count(WM_LOAD_STOPPED), 1);
    EXPECT_EQ(window_.Count(WM_LOAD_FINISHED), 0);
    EXPECT_EQ(window_.Progress().back().w, 2u) << "no end report";
  }
  // A load started while the request stands stops at its first entry.
  window_.reports.clear();
  window_.onReport = nullptr;
  ASSERT_TRUE(loader_.StartFileList({root + "s1_0.dcm"}));
  ASSERT_TRUE(WaitForEnd());
  const std::vector<Report> expected = {Start(1), {WM_LOAD_STOPPED, 0, 0}};
  EXPECT_EQ(window_.reports, expected);
}

// Going away mid-load: the loader stops at its next entry, the reports it already sent are let
// through, and no end report reaches a window that is going.
TEST_F(FileLoaderTest, StopAndWaitEndsARunningLoadWithoutItsEndReport) {
  // Enough files that one pump slice cannot take them all, even on one core.
  constexpr int kFiles = 400;
  const std::string root = dir_ / "going/";
  for (int k = 0; k < kFiles; ++k) Slice(root, 1, k);
  ASSERT_TRUE(loader_.Start(root, false));
  // Mid-load: every further file needs this thread to take its notices.
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_IMAGE_ADDED) >= 1; }));
  loader_.StopAndWait();
  EXPECT_FALSE(loader_.Busy());
  EXPECT_TRUE(loader_.ShuttingDown());
  EXPECT_FALSE(loader_.Start(root, false));
  QCoreApplication::processEvents();
  EXPECT_EQ(window_.Count(WM_LOAD_FINISHED), 0);
  EXPECT_EQ(window_.Count(WM_LOAD_STOPPED), 0);
  EXPECT_LT(ImagesIn(1), kFiles);
}

// ---- work arriving during a load ------------------------------------------------------------

// Files handed over on the UI thread while the loader adds files wait until the load has ended,
// run in arrival order, and none is lost. Each job checks that no load runs beside it; the
// window's notices show that each came after the loader's last report.
TEST_F(FileLoaderTest, FilesArrivingDuringALoadWaitForItsEndAndKeepTheirOrder) {
  const std::string root = dir_ / "load/";
  for (int k = 0; k < 8; ++k) Slice(root, 1, k);
  std::vector<std::string> late;
  for (int k = 0; k < 3; ++k) late.push_back(Slice(dir_ / "late/", 4, k));

  std::vector<int> ran;
  std::size_t queuedAt = 0;
  window_.onReport = [&](const Report& r) {
    if (r.msg != WM_IMAGE_ADDED || queuedAt != 0) return;
    queuedAt = window_.reports.size();
    for (int k = 0; k < 3; ++k) {
      const std::string path = late[static_cast<std::size_t>(k)];
      const bool now = loader_.RunWhenIdle([&, k, path] {
        EXPECT_FALSE(loader_.Busy());
        ran.push_back(k);
        collection_.AddFile(path);
        collection_.FinishAll();
      });
      EXPECT_FALSE(now) << "a load runs";
    }
    EXPECT_EQ(loader_.PendingCount(), 3u);
  };
  ASSERT_TRUE(loader_.Start(root, false));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(loader_.PendingCount(), 0u);
  EXPECT_EQ(ImagesIn(1), 8);
  EXPECT_EQ(ImagesIn(4), 3);
  // The late files' notices follow the load's end report and its finished report.
  const auto end = std::find(window_.reports.begin(), window_.reports.end(), End());
  ASSERT_NE(end, window_.reports.end());
  int lateImages = 0;
  for (auto it = end; it != window_.reports.end(); ++it)
    if (it->msg == WM_IMAGE_ADDED) ++lateImages;
  EXPECT_EQ(lateImages, 3);

  // Idle, with nothing waiting: work runs at once.
  bool ranNow = false;
  EXPECT_TRUE(loader_.RunWhenIdle([&] { ranNow = true; }));
  EXPECT_TRUE(ranNow);
}

// A queued job that starts a load itself leaves the jobs behind it waiting for that load's end.
TEST_F(FileLoaderTest, AQueuedLoadHoldsBackTheWorkBehindIt) {
  const std::string first = dir_ / "first/";
  const std::string second = dir_ / "second/";
  for (int k = 0; k < 3; ++k) Slice(first, 1, k);
  for (int k = 0; k < 3; ++k) Slice(second, 2, k);
  std::vector<std::string> order;
  bool queued = false;
  window_.onReport = [&](const Report& r) {
    if (r.msg != WM_IMAGE_ADDED || queued) return;
    queued = true;
    loader_.RunWhenIdle([&] {
      order.push_back("second load");
      EXPECT_TRUE(loader_.Start(second, false));
    });
    loader_.RunWhenIdle([&] { order.push_back(ImagesIn(2) == 3 ? "after second" : "too early"); });
  };
  ASSERT_TRUE(loader_.Start(first, false));
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_LOAD_FINISHED) == 2 && !loader_.Busy(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"second load", "after second"}));
}

// ---- paint pacing ----------------------------------------------------------------------------

TEST(PaintPacerTest, PaintsAtOnceAfterAQuietSpellAndFoldsTheRest) {
  PaintPacer pacer(40);
  EXPECT_EQ(pacer.Request(1000), 0);
  pacer.Painted(1000);
  EXPECT_EQ(pacer.Request(1010), 30);  // a timer for the end of the interval
  EXPECT_EQ(pacer.Request(1020), -1);  // already arranged
  EXPECT_TRUE(pacer.Scheduled());
  EXPECT_TRUE(pacer.Due(1040));
  pacer.Painted(1040);
  EXPECT_FALSE(pacer.Due(1045)) << "nothing arranged";
  EXPECT_EQ(pacer.Request(1100), 0);
  // A paint from elsewhere makes an arranged one unnecessary.
  pacer.Painted(1100);
  EXPECT_EQ(pacer.Request(1110), 30);
  pacer.Painted(1115);
  EXPECT_FALSE(pacer.Due(1140));
  // After a reset the next request paints at once, and an arranged paint is dropped.
  EXPECT_EQ(pacer.Request(1120), 35);
  pacer.Reset();
  EXPECT_EQ(pacer.Request(1121), 0);
  EXPECT_FALSE(pacer.Due(1155));
}

// ---- files the load leaves out ------------------------------------------------------------

// Files larger than FileLoadMaxSize are not read; the user is told once per load how many DICOM
// files were left out and which setting decides it (not once per folder level), while a larger
// file that is not DICOM (a video beside the images) goes unmentioned. A load without such files
// tells nothing.
TEST_F(FileLoaderTest, FilesOverTheLoadSizeAreCountedOncePerLoad) {
  std::mutex lock;
  std::vector<std::string> notices;
  SetNoticeHook([&](std::string_view text, std::string_view, std::uint32_t) {
    const std::lock_guard hold(lock);
    notices.emplace_back(text);
    return 1;
  });
  struct Unhook {
    ~Unhook() { SetNoticeHook({}); }
  } unhook;
  auto told = [&] {
    const std::lock_guard hold(lock);
    return notices;
  };

  const std::string root = dir_ / "large/";
  Slice(root, 1, 0);
  Slice(root, 1, 1);
  // 64 x 64 frames: larger than the limit below; the small files are well under it.
  auto large = [&](const std::string& path, int instance) {
    test::LoaderSlice slice;
    slice.seriesUid = "1.2.826.0.1.3680043.77.9";
    slice.instance = instance;
    slice.side = 64;
    return test::WriteLoaderFile(path, slice);
  };
  large(root + "big1.dcm", 1);
  large(root + "big2.dcm", 2);
  large(root + "sub/big3.dcm", 3);
  {
    std::ofstream video(root + "clip.avi", std::ios::binary);
    video << std::string(20000, 'v');
  }
  Settings().FileLoadMaxSize = 4096;

  ASSERT_TRUE(loader_.Start(root, true));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ImagesIn(1), 2);
  EXPECT_EQ(ImagesIn(9), 0);
  EXPECT_EQ(told(), std::vector<std::string>{
                        platform::Format(kFilesTooLargeFormat, 3, 4096, kConfigIniName)});

  // A load of the small files alone: nothing to tell.
  window_.reports.clear();
  ASSERT_TRUE(loader_.StartFileList({dir_ / "large/s1_0.dcm", dir_ / "large/s1_1.dcm"}));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(told().size(), 1u);
  // A file list with one of them: told for that load.
  window_.reports.clear();
  ASSERT_TRUE(loader_.StartFileList({root + "big1.dcm", root + "clip.avi"}));
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(told().size(), 2u);
  EXPECT_EQ(told()[1], platform::Format(kFilesTooLargeFormat, 1, 4096, kConfigIniName));
}

// Entries of a file list that load nothing are told once for the load: how many, and the first
// five with their reasons (entries the caller refused first).
TEST_F(FileLoaderTest, EntriesOfAFileListThatLoadNothingAreToldOncePerLoad) {
  std::mutex lock;
  std::vector<std::string> notices;
  SetNoticeHook([&](std::string_view text, std::string_view, std::uint32_t) {
    const std::lock_guard hold(lock);
    notices.emplace_back(text);
    return 1;
  });
  struct Unhook {
    ~Unhook() { SetNoticeHook({}); }
  } unhook;
  auto told = [&] {
    const std::lock_guard hold(lock);
    return notices;
  };
  const std::string root = dir_ / "list/";
  const std::string a = Slice(root, 1, 0);
  const std::string b = Slice(root, 1, 1);
  std::ofstream(root + "notdicom.dcm") << "a text file, not an image";
  fs::create_directories(root + "folder");

  ASSERT_TRUE(
      loader_.StartFileList({a, root + "missing.dcm", root + "folder", root + "notdicom.dcm", b},
                            {{"File_7 /very/long…", kEntryTooLongReason}}));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ImagesIn(1), 2);
  EXPECT_EQ(told(), std::vector<std::string>{
                        "3 个文件未加载：File_7 /very/long…（路径超过 1022 个字符）、"
                        "missing.dcm（文件不存在）、notdicom.dcm（不是可显示的DICOM文件）"});

  // Seven missing: the count, five names and "等".
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) paths.push_back(root + "gone" + std::to_string(i));
  window_.reports.clear();
  ASSERT_TRUE(loader_.StartFileList(paths));
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(told().size(), 2u);
  EXPECT_EQ(told()[1],
            "7 个文件未加载：gone0（文件不存在）、gone1（文件不存在）、gone2（文件不存在）、"
            "gone3（文件不存在）、gone4（文件不存在）等");

  // All loaded: nothing more.
  window_.reports.clear();
  ASSERT_TRUE(loader_.StartFileList({a, b}));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(told().size(), 2u);
}

}  // namespace
}  // namespace vx
