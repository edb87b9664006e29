// The remote archive's bounds as users meet them, against the loopback test archive: a search
// whose reply holds 10 MiB of studies lists them while the window keeps answering; a search the
// archive trickles shows that it runs, says why a second "查询" is not taken, and ends with a
// message; a download the archive trickles is cancelled from the progress window's "取消" and
// leaves nothing behind; a search or a download answered 500 with a body that never ends is told
// as the error it is at once; a study whose fields run to megabytes is listed while the window
// keeps answering; a reply of more of the shortest studies than a list holds lists the first ones
// and says how many.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/archive_profile.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/loopback_server.h"
#include "tests/support/ping_probe.h"
#include "tests/support/screen_reading.h"
#include "tests/workbench/study_journeys/workbench_screen.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The longest the window may leave the user without an answer.
constexpr milliseconds kLongestUnanswered(500);

class RemoteBoundsJourney : public JourneyTest {
 protected:
  // The archive on loopback, its profile beside the programs, and the workbench started.
  bool Start() {
    study_ = MakeDemoStudy(suite(), 4, 32);
    if (!study_) return false;
    log_ = suite().Home() + "archive.log";
    archive_ = std::make_unique<LoopbackServer>(
        std::string(VX_SOURCE_DIR) + "/tests/support/remote_archive_server.py",
        std::vector<std::string>{"--study", study_->folder, "--log", log_});
    if (archive_->Port() <= 0) return false;
    {
      std::ofstream profile(suite().ProgramFolder() + "vxSlicora.ini", std::ios::binary);
      profile << TestArchiveProfile("http://127.0.0.1:" + std::to_string(archive_->Port()));
    }
    if (!Suite::WriteIni(suite().SharedIni(), "Voxamo", "DownloadPath", Downloads())) return false;
    wb_ = StartWorkbench(desktop(), suite());
    return wb_.has_value();
  }
  const Desktop::Window& Main() const { return wb_->window; }
  std::string Downloads() { return suite().Home() + "downloads/"; }

  // The patient ID typed into the query bar's ID box (56 x 10 units at (594, 91)), then "查询"
  // (76 x 24 at (576, 165)) clicked.
  void Query(const std::string& patientId) {
    const auto [idX, idY] = RightColumn(Main(), 594 + 28, 91 + 5);
    desktop().Click(idX, idY);
    desktop().Key("ctrl+a");
    desktop().Type(patientId);
    ClickQuery();
  }
  void ClickQuery() {
    const auto [x, y] = QueryButton();
    desktop().Click(x, y);
  }
  std::pair<int, int> QueryButton() const { return RightColumn(Main(), 576 + 38, 165 + 12); }
  QImage QueryButtonImage() {
    const auto [x, y] = QueryButton();
    return desktop().Grab(Main()).copy(x - Main().x - int(36 * kMainUnitX),
                                       y - Main().y - int(10 * kMainUnitY), int(72 * kMainUnitX),
                                       int(20 * kMainUnitY));
  }
  QImage ListArea() {
    return desktop().Grab(Main()).copy(kListLeft, kListTop, kListRight - kListLeft,
                                       kListBottom - kListTop);
  }
  bool Asked(const std::string& line) {
    return desktop().WaitUntil([&] { return ReadAll(log_).find(line) != std::string::npos; },
                               seconds(30));
  }
  // A message box (a new window of the workbench's title) within `timeout`.
  std::optional<Desktop::Window> MessageBox(const std::vector<Desktop::Window>& before,
                                            milliseconds timeout) {
    std::optional<Desktop::Window> box = desktop().WaitForNewWindow(before, timeout);
    if (box && box->title.find("vxSlicora") == std::string::npos) return std::nullopt;
    return box;
  }
  void Dismiss(const Desktop::Window& box) {
    desktop().Click(box.x + box.width / 2, box.y + box.height / 2);  // focus, off the button
    desktop().Key("Return");
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          const auto now = desktop().Refresh(box.id);
          return !now || !now->viewable;
        },
        seconds(20)))
        << "the message box stayed";
  }
  // Every file under the download folder.
  // Clicks the progress window's "取消" and waits for the window to go.
  bool Cancel(const Desktop::Window& progress) {
    desktop().Click(progress.x + progress.width * 171 / 200,
                    progress.y + progress.height * 45 / 66);
    return desktop().WaitUntil(
        [&] {
          const auto now = desktop().Refresh(progress.id);
          return !now || !now->viewable;
        },
        seconds(20));
  }
  // Whether the box shows `text` (in the dialogs' font).
  bool Shows(const Desktop::Window& box, const std::string& text) {
    return desktop().WaitUntil(
        [&] {
          return bool(FindDialogText(desktop().Grab(), QRect(box.x, box.y, box.width, box.height),
                                     text, 0.7));
        },
        seconds(10));
  }
  // The workbench's peak memory so far (VmHWM), in MiB; -1 when it cannot be read.
  long PeakMiB() {
    std::ifstream status("/proc/" + std::to_string(wb_->pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
  }
  // Pings answered from now until `more` more have been, the window kept answering meanwhile.
  bool AnswersAgain(const PingProbe& probe, int more = 5) {
    const int now = probe.Answered();
    return desktop().WaitUntil([&] { return probe.Answered() >= now + more; }, seconds(60));
  }
  void Report(const char* what, const PingProbe& probe) {
    RecordProperty(std::string(what) + "_longest_unanswered_ms",
                   static_cast<int>(probe.Longest().count()));
    RecordProperty(std::string(what) + "_peak_mib", static_cast<int>(PeakMiB()));
    std::printf("%s: longest unanswered ping %lld ms of %d answered, peak memory %ld MiB\n", what,
                static_cast<long long>(probe.Longest().count()), probe.Answered(), PeakMiB());
  }
  std::vector<std::string> DownloadedFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::exists(Downloads(), ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(Downloads(), ec))
      if (!e.is_directory()) files.push_back(e.path().string());
    return files;
  }

  std::optional<DemoStudy> study_;
  std::string log_;
  std::unique_ptr<LoopbackServer> archive_;
  std::optional<Workbench> wb_;
};

TEST_F(RemoteBoundsJourney, ATenMiBReplyIsListedWhileTheWindowKeepsAnswering) {
  ASSERT_TRUE(Start()) << "the archive or the workbench did not start";
  PingProbe probe(desktop().display(), Main().id);
  ASSERT_TRUE(probe.ok()) << "the workbench's window takes no _NET_WM_PING";
  ASSERT_TRUE(desktop().WaitUntil([&] { return probe.Answered() >= 3; }, seconds(20)));
  const QImage empty = ListArea();
  Query("bulk10");
  ASSERT_TRUE(Asked("/search\tPatientID=bulk10")) << ReadAll(log_);
  EXPECT_TRUE(desktop().WaitUntil([&] { return ListArea() != empty; }, seconds(180)))
      << "the reply listed nothing";
  // The studies are listed: the window keeps answering some pings more.
  const int listed = probe.Answered();
  EXPECT_TRUE(desktop().WaitUntil([&] { return probe.Answered() >= listed + 5; }, seconds(30)));
  EXPECT_LT(probe.Longest(), kLongestUnanswered)
      << "the window left a ping unanswered for " << probe.Longest().count() << " ms";
  RecordProperty("longest_unanswered_ms", static_cast<int>(probe.Longest().count()));
  RecordProperty("pings_answered", probe.Answered());
  std::printf("longest unanswered ping: %lld ms of %d answered\n",
              static_cast<long long>(probe.Longest().count()), probe.Answered());
  desktop().Settle(milliseconds(300), seconds(20));
  desktop().SaveScreenshot("remote-ten-mib-reply");
}

TEST_F(RemoteBoundsJourney, ATricklingSearchShowsItRunsSaysWhyAQueryWaitsAndEnds) {
  ASSERT_TRUE(Start()) << "the archive or the workbench did not start";
  const QImage idle = QueryButtonImage();
  Query("trickle");
  ASSERT_TRUE(Asked("/search\tPatientID=trickle")) << ReadAll(log_);
  // "查询" says that the search runs.
  EXPECT_TRUE(desktop().WaitUntil([&] { return QueryButtonImage() != idle; }, seconds(20)))
      << "nothing shows that the search runs";
  desktop().SaveScreenshot("remote-search-running");

  // Another "查询" meanwhile is not taken, and a message says why.
  std::vector<Desktop::Window> before = desktop().Windows();
  ClickQuery();
  std::optional<Desktop::Window> why = MessageBox(before, seconds(20));
  ASSERT_TRUE(why) << "a query during a search was dropped without a word";
  desktop().Settle(milliseconds(300), seconds(20));
  desktop().SaveScreenshot("remote-search-busy-told");
  Dismiss(*why);
  const std::string asked = ReadAll(log_);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1)
      << "a second search was sent: " << asked;

  // The search's deadline (60 s) ends it with a message, and "查询" is itself again.
  before = desktop().Windows();
  std::optional<Desktop::Window> ended = MessageBox(before, seconds(150));
  ASSERT_TRUE(ended) << "the trickling search never ended";
  desktop().Settle(milliseconds(300), seconds(20));
  desktop().SaveScreenshot("remote-search-deadline");
  Dismiss(*ended);
  EXPECT_TRUE(desktop().WaitUntil([&] { return QueryButtonImage() == idle; }, seconds(20)))
      << "the search still shows as running";
}

TEST_F(RemoteBoundsJourney, ATricklingDownloadIsCancelledAndLeavesNothing) {
  ASSERT_TRUE(Start()) << "the archive or the workbench did not start";
  const QImage empty = ListArea();
  Query("TRICKLE");
  ASSERT_TRUE(Asked("/search\tPatientID=TRICKLE")) << ReadAll(log_);
  ASSERT_TRUE(desktop().WaitUntil([&] { return ListArea() != empty; }, seconds(20)))
      << "the reply listed nothing";
  desktop().Settle(milliseconds(300), seconds(20));
  // The study's download mark (16 x 17 pixels, 100 pixels left of the panel's right end).
  const int markLeft = kListRight - 6 - 100;

  std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(Main().x + markLeft + 8, Main().y + kListTop + 16);
  ASSERT_TRUE(Asked("/download\tStudyUID=TRICKLE")) << ReadAll(log_);
  // The progress window (200 x 33 units) with "取消" (42 x 13 at (150, 16)).
  std::optional<Desktop::Window> progress = desktop().WaitForNewWindow(before, seconds(20));
  ASSERT_TRUE(progress) << "no progress window";
  desktop().Settle(milliseconds(300), seconds(20));
  desktop().SaveScreenshot("remote-download-cancel");
  EXPECT_TRUE(Cancel(*progress)) << "the download went on";
  // Nothing of it is kept, and the study is offered again, without a message.
  EXPECT_TRUE(desktop().WaitUntil([&] { return DownloadedFiles().empty(); }, seconds(20)))
      << DownloadedFiles().front();
  desktop().Settle(milliseconds(300), seconds(20));
  for (const Desktop::Window& now : desktop().Windows()) {
    const bool known = now.id == progress->id ||
                       std::any_of(before.begin(), before.end(),
                                   [&](const Desktop::Window& b) { return b.id == now.id; });
    EXPECT_TRUE(known || !now.viewable) << "a message after the cancel: " << now.title;
  }
  desktop().SaveScreenshot("remote-download-cancelled");

  // The study is offered again: its mark downloads it once more.
  before = desktop().Windows();
  desktop().Click(Main().x + markLeft + 8, Main().y + kListTop + 16);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return Count(ReadAll(log_), "/download\tStudyUID=TRICKLE") == 2; }, seconds(30)))
      << "the study's download is not offered again: " << ReadAll(log_);
  progress = desktop().WaitForNewWindow(before, seconds(20));
  ASSERT_TRUE(progress) << "no progress window the second time";
  desktop().Settle(milliseconds(300), seconds(20));
  EXPECT_TRUE(Cancel(*progress)) << "the second download went on";
  EXPECT_TRUE(desktop().WaitUntil([&] { return DownloadedFiles().empty(); }, seconds(20)));
}

// An error reply is told by its status at once, however its body would go on: a search answered
// 500 with a body announced as 1 GiB that never ends, and a download answered 500 with a body
// that trickles on above the minimum rate.
TEST_F(RemoteBoundsJourney, AnErrorReplyIsToldAtOnceWhateverItsBody) {
  ASSERT_TRUE(Start()) << "the archive or the workbench did not start";
  std::vector<Desktop::Window> before = desktop().Windows();
  Query("err500endless");
  ASSERT_TRUE(Asked("/search\tPatientID=err500endless")) << ReadAll(log_);
  // Well before the search's own deadline (60 s), which a body waited for would reach first.
  std::optional<Desktop::Window> told = MessageBox(before, seconds(40));
  ASSERT_TRUE(told) << "the error search was not told";
  desktop().Settle(milliseconds(300), seconds(20));
  desktop().SaveScreenshot("remote-search-error-endless");
  EXPECT_TRUE(Shows(*told, "服务器返回错误 (HTTP 500)")) << "the box does not name the error";
  RecordProperty("error_search_peak_mib", static_cast<int>(PeakMiB()));
  std::printf("error search: peak memory %ld MiB\n", PeakMiB());
  Dismiss(*told);

  const QImage empty = ListArea();
  Query("ERRTRICKLE");
  ASSERT_TRUE(Asked("/search\tPatientID=ERRTRICKLE")) << ReadAll(log_);
  ASSERT_TRUE(desktop().WaitUntil([&] { return ListArea() != empty; }, seconds(20)))
      << "the reply listed nothing";
  desktop().Settle(milliseconds(300), seconds(20));
  // The study's download mark (16 x 17 pixels, 100 pixels left of the panel's right end).
  const int markLeft = kListRight - 6 - 100;
  before = desktop().Windows();
  desktop().Click(Main().x + markLeft + 8, Main().y + kListTop + 16);
  ASSERT_TRUE(Asked("/download\tStudyUID=OOPSTRICKLE")) << ReadAll(log_);
  // The progress window may come and go; the box saying why is what stays.
  std::optional<Desktop::Window> failed;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows())
          if (w.viewable && w.title.find("vxSlicora") != std::string::npos &&
              std::none_of(before.begin(), before.end(),
                           [&](const Desktop::Window& b) { return b.id == w.id; }) &&
              FindDialogText(desktop().Grab(), QRect(w.x, w.y, w.width, w.height), "HTTP 500",
                             0.7)) {
            failed = w;
            return true;
          }
        return false;
      },
      seconds(40)))
      << "the failed download was not told";
  desktop().Settle(milliseconds(300), seconds(20));
  desktop().SaveScreenshot("remote-download-error-trickle");
  EXPECT_TRUE(Shows(*failed, "服务器返回错误 (HTTP 500)"));
  Dismiss(*failed);
  EXPECT_TRUE(desktop().WaitUntil([&] { return DownloadedFiles().empty(); }, seconds(20)))
      << DownloadedFiles().front();
}

// A study whose patient name or study ID runs to thousands of characters, or to megabytes, is
// listed, and the window keeps answering meanwhile (how long it ever left a ping unanswered is a
// measured figure).
TEST_F(RemoteBoundsJourney, AStudyWithOverlongFieldsIsListedWhileTheWindowKeepsAnswering) {
  ASSERT_TRUE(Start()) << "the archive or the workbench did not start";
  for (const char* query : {"longname10000", "longuid10000", "longname16000000"}) {
    SCOPED_TRACE(query);
    PingProbe probe(desktop().display(), Main().id);
    ASSERT_TRUE(probe.ok()) << "the workbench's window takes no _NET_WM_PING";
    ASSERT_TRUE(desktop().WaitUntil([&] { return probe.Answered() >= 3; }, seconds(20)));
    const QImage shown = ListArea();
    Query(query);
    ASSERT_TRUE(Asked(std::string("/search\tPatientID=") + query)) << ReadAll(log_);
    const bool listed = desktop().WaitUntil([&] { return ListArea() != shown; }, seconds(180));
    const bool answers = listed && AnswersAgain(probe);
    Report(query, probe);
    ASSERT_TRUE(listed) << "the study was not listed";
    EXPECT_TRUE(answers) << "the window stopped answering";
    desktop().Settle(milliseconds(300), seconds(20));
    desktop().SaveScreenshot(std::string("remote-") + query);
  }
}

// A reply of more of the shortest studies than the list holds (16 MiB of study IDs alone, some
// 770,000) lists the first ones, says how many, and the window keeps answering meanwhile.
TEST_F(RemoteBoundsJourney, TheShortestStudiesAreListedUpToABoundThatIsTold) {
  ASSERT_TRUE(Start()) << "the archive or the workbench did not start";
  PingProbe probe(desktop().display(), Main().id);
  ASSERT_TRUE(probe.ok()) << "the workbench's window takes no _NET_WM_PING";
  ASSERT_TRUE(desktop().WaitUntil([&] { return probe.Answered() >= 3; }, seconds(20)));
  const std::vector<Desktop::Window> before = desktop().Windows();
  Query("tiny16");
  ASSERT_TRUE(Asked("/search\tPatientID=tiny16")) << ReadAll(log_);
  std::optional<Desktop::Window> told = MessageBox(before, seconds(240));
  Report("tiny16", probe);
  ASSERT_TRUE(told) << "nothing said that not every study was listed";
  desktop().Settle(milliseconds(300), seconds(20));
  desktop().SaveScreenshot("remote-tiny-studies");
  EXPECT_TRUE(Shows(*told, "只列出了前100000个")) << "the box does not say how many were listed";
  Dismiss(*told);
  const QImage window = desktop().Grab(Main());
  EXPECT_TRUE(FindDialogText(window, window.rect(), "患者卡数：100000", 0.7))
      << "the card count is not the bound";
  EXPECT_TRUE(AnswersAgain(probe));
}

}  // namespace
}  // namespace vx::test::journey
