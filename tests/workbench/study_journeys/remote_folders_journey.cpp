// The folders the remote archive's downloads unpack into, as users reach them:
//  - two studies of one search whose archive names differ only after their last '.' (the profile's
//    SaveFilenameFormat without an extension, the study UIDs dotted), downloaded one after the
//    other: the series of each, opened in the 2D viewer, dump ("解析") a file of that study's own
//    patient;
//  - a study downloaded, then announced by the archive in a newer version, whose download is
//    killed while it unpacks: after a restart its download fetches and loads the newer version
//    (three series), never the older folder left beside the newer archive;
//  - two patients' anonymised studies of one study UID whose archives have one size, with
//    SaveFilenameFormat=[[StudyUID]].value.zip and DataKeepDays=3: the first downloaded, the
//    workbench started again, the second asked for: it is downloaded, not taken from the cache,
//    and its panel shows the second patient's name and pictures, its series dump ("解析") a file of
//    the second patient.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/workbench/study_journeys/remote_archive_steps.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

class RemoteFoldersJourney : public RemoteArchiveJourney {
 protected:
  // Opens the series of the thumbnail at (x, y) of the main window in the 2D viewer, clicks
  // "解析" and returns the dump window's title ("解析 <the file shown>"); closes both again.
  std::string DumpOfSeriesAt(int x, int y, const std::string& shot) {
    const QImage list = desktop().Grab(w_);
    desktop().DoubleClick(w_.x + x, w_.y + y);
    if (!desktop().WaitUntil([&] { return desktop().Grab(w_) != list; }, seconds(20))) {
      ADD_FAILURE() << "a double click on the thumbnail opened no viewer";
      return {};
    }
    desktop().Settle(milliseconds(400), seconds(20));
    // The viewer's tool bar in its own units of 1.5 pixels from its left edge (1 pixel into the
    // main window), 12 units from a button's left to its centre: "解析" at 440, "返回" at 639;
    // its row's centre 51 pixels below the main window's top.
    const auto button = [&](int units) {
      return std::make_pair(w_.x + 1 + int((units + 12) * 1.5), w_.y + 51);
    };
    const std::vector<Desktop::Window> before = desktop().Windows();
    const auto [dumpX, dumpY] = button(440);
    desktop().Click(dumpX, dumpY);
    std::optional<Desktop::Window> dump = desktop().WaitForNewWindow(before, seconds(20));
    std::string title;
    if (dump) {
      desktop().Settle(milliseconds(300), seconds(10));
      desktop().SaveScreenshot(shot);
      title = desktop().Refresh(dump->id).value_or(*dump).title;
      desktop().Key("Escape");
      desktop().WaitUntil(
          [&] {
            std::optional<Desktop::Window> still = desktop().Refresh(dump->id);
            return !still || !still->viewable;
          },
          seconds(10));
    } else {
      ADD_FAILURE() << "\"解析\" opened no window";
    }
    const QImage viewer = desktop().Grab(w_);
    const auto [backX, backY] = button(639);
    desktop().Click(backX, backY);
    desktop().WaitUntil([&] { return desktop().Grab(w_) != viewer; }, seconds(10));
    desktop().Settle(milliseconds(400), seconds(10));
    return title;
  }

  // Whether the file a dump title names lies in `folder` and holds `patient`'s name.
  static ::testing::AssertionResult DumpsPatient(const std::string& title,
                                                 const std::string& folder,
                                                 const std::string& patient) {
    const std::string prefix = "解析 ";
    if (title.rfind(prefix, 0) != 0)
      return ::testing::AssertionFailure() << "no dump window: \"" << title << "\"";
    const std::string path = title.substr(prefix.size());
    if (ReadAll(path).find(patient) == std::string::npos)
      return ::testing::AssertionFailure() << path << " is not " << patient << "'s";
    if (path.rfind(folder, 0) != 0)
      return ::testing::AssertionFailure() << path << " lies outside " << folder;
    return ::testing::AssertionSuccess();
  }

  // The one date folder of the downloads.
  std::string DayFolder() const {
    std::vector<std::string> days;
    if (fs::is_directory(downloads_))
      for (const auto& e : fs::directory_iterator(downloads_)) days.push_back(e.path().string());
    return days.size() == 1 ? days[0] + "/" : std::string();
  }
};

TEST_F(RemoteFoldersJourney, TwoStudiesWhoseArchiveNamesDifferAfterTheLastDotDumpTheirOwnFiles) {
  std::optional<DemoStudy> study;
  ASSERT_NO_FATAL_FAILURE(MakeTwoPatients(&study));
  ASSERT_TRUE(StartArchive({"--study", study->folder, "--other-study", suite().Home() + "other"},
                           "[[StudyUID]].value"))
      << "the test archive did not start";
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;

  // One search lists both: 1.2.840.1111 (王^小明) first, 1.2.840.2222 (Other^Patient) below.
  ASSERT_NO_FATAL_FAILURE(Search("DOTS"));
  desktop().SaveScreenshot("remote-folders-listed");
  ASSERT_NO_FATAL_FAILURE(Download(0));
  EXPECT_EQ(Count(ReadAll(log_), "/download\tStudyUID=1.2.840.1111&"), 1u) << ReadAll(log_);
  // The first panel folded, the second's header follows right below its header row.
  ASSERT_NO_FATAL_FAILURE(ToggleFold(0));
  ASSERT_NO_FATAL_FAILURE(Download(kFoldedPanel));
  EXPECT_EQ(Count(ReadAll(log_), "/download\tStudyUID=1.2.840.2222&"), 1u) << ReadAll(log_);
  desktop().SaveScreenshot("remote-folders-both");
  const std::string day = DayFolder();
  ASSERT_FALSE(day.empty());

  // The second study's first series, its first thumbnail one header row further down.
  const std::string second =
      DumpOfSeriesAt(kFirstThumbX, kFirstThumbY + kFoldedPanel, "remote-folders-dump-second");
  EXPECT_TRUE(DumpsPatient(second, day + "1.2.840.2222", "Other^Patient"));
  // The first study's, unfolded again at the top of the list.
  ASSERT_NO_FATAL_FAILURE(ToggleFold(0));
  const std::string first = DumpOfSeriesAt(kFirstThumbX, kFirstThumbY, "remote-folders-dump-first");
  EXPECT_TRUE(DumpsPatient(first, day + "1.2.840.1111", "王^小明"));
  EXPECT_EQ(ShownLine({"患者姓名：王^小明", "患者姓名：Other^Patient"}, "remote-folders-info"),
            "患者姓名：王^小明");
}

TEST_F(RemoteFoldersJourney, ANewerVersionKilledWhileItUnpacksIsFetchedAgainAfterARestart) {
  // The first version: the demo study, CT and MR, of enough slices that unpacking takes a while.
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 1000, 32, seconds(180));
  ASSERT_TRUE(study);
  // The newer one: the same two series and a third, the CT under a series UID of its own.
  const std::string newer = suite().Home() + "newer/";
  fs::create_directories(newer);
  fs::copy(study->folder, newer, fs::copy_options::recursive);
  ASSERT_TRUE(
      CopySeriesAs(study->folder + "/CT", newer + "CT2",
                   {"(0020,000E)=2.25.333300000000000000000000000000000003", "(0020,0011)=3"}))
      << suite().Logs();
  ASSERT_TRUE(StartArchive({"--study", study->folder, "--newer-study", newer}))
      << "the test archive did not start";
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;
  const std::string request = "/download\tStudyUID=2.25.3333&";

  ASSERT_NO_FATAL_FAILURE(Search("VER"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), request), 1u) << ReadAll(log_);
  EXPECT_EQ(ShownLine({"序列总数：2", "序列总数：3"}, "remote-version-first"), "序列总数：2");

  // The archive now announces the newer version; its download is killed once it unpacks.
  ASSERT_NO_FATAL_FAILURE(Search("VER"));
  const std::string day = DayFolder();
  ASSERT_FALSE(day.empty());
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, day.c_str(), IN_CREATE | IN_ONLYDIR), 0);
  const auto [x, y] = DownloadMarkOfPanel(0);
  desktop().Click(x, y);
  std::string unpacking;
  const auto end = std::chrono::steady_clock::now() + seconds(90);
  while (unpacking.empty() && std::chrono::steady_clock::now() < end) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      const std::string name = e->len > 0 ? e->name : "";
      // The extraction's hidden folder: the unpacking has begun.
      if (name.size() > 10 && name.front() == '.' &&
          name.compare(name.size() - 10, 10, ".unzipping") == 0) {
        ::kill(wb->pid, SIGKILL);
        unpacking = name;
        break;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(watch);
  ASSERT_FALSE(unpacking.empty()) << "the newer version never began to unpack: " << ReadAll(log_);
  EXPECT_EQ(suite().WaitExit(wb->pid, seconds(20)), 128 + SIGKILL);
  ASSERT_EQ(Count(ReadAll(log_), request), 2u) << ReadAll(log_);
  ASSERT_TRUE(fs::exists(day + unpacking)) << "the unpacking had ended before the kill";

  // After a restart the study is asked for again: the newer version is fetched and loads.
  wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;
  ASSERT_NO_FATAL_FAILURE(Search("VER"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), request), 3u)
      << "the older folder was taken for the newer version";
  EXPECT_EQ(ShownLine({"序列总数：2", "序列总数：3"}, "remote-version-again"), "序列总数：3");
}

TEST_F(RemoteFoldersJourney, AnotherPatientsStudyOfTheSameUidAndSizeIsDownloadedForItself) {
  std::optional<DemoStudy> study;
  ASSERT_NO_FATAL_FAILURE(MakeTwoPatients(&study));
  ASSERT_TRUE(StartArchive(
      {"--study", study->folder, "--other-study", suite().Home() + "other", "--twin-studies"}))
      << "the test archive did not start";
  const std::vector<std::string> names = {"患者姓名：王^小明", "患者姓名：Other^Patient"};
  // The first thumbnail of the first panel, as the list shows it.
  const auto thumbnail = [this] {
    return desktop().Grab(w_).copy(kFirstThumbX - 40, kFirstThumbY - 40, 80, 80);
  };
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;
  ASSERT_NO_FATAL_FAILURE(Search("TWIN1"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), "/download\tStudyUID=2.25.5555&PatientID=TWIN1"), 1u)
      << ReadAll(log_);
  const QImage first = thumbnail();
  EXPECT_EQ(ShownLine(names, "remote-twins-first"), names[0]);

  desktop().Key("alt+F4");
  ASSERT_EQ(suite().WaitExit(wb->pid, seconds(60)), 0) << "the workbench did not close";
  wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;
  ASSERT_NO_FATAL_FAILURE(Search("TWIN2"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), "/download\tStudyUID=2.25.5555&PatientID=TWIN2"), 1u)
      << "the first patient's study was taken from the cache: " << ReadAll(log_);
  const QImage second = thumbnail();
  desktop().SaveScreenshot("remote-twins-second-list");
  // The first patient's series is MR, the second's CT: one picture for both is the first's.
  EXPECT_GT(DifferingPixels(first, second), 100)
      << "the second patient's panel shows the first one's picture";
  EXPECT_GT(CountColours(second, 128), 8) << "no picture where the thumbnail lies";
  const std::string day = DayFolder();
  ASSERT_FALSE(day.empty());
  const std::string dump = DumpOfSeriesAt(kFirstThumbX, kFirstThumbY, "remote-twins-dump");
  EXPECT_TRUE(DumpsPatient(dump, day, "Other^Patient"));
  EXPECT_EQ(ShownLine(names, "remote-twins-second"), names[1]);
  // The first patient's folder is still the first patient's.
  EXPECT_TRUE(fs::is_directory(day + "2.25.5555.zip_files/MR"));
  EXPECT_FALSE(fs::exists(day + "2.25.5555.zip_files/CT"));
}

}  // namespace
}  // namespace vx::test::journey
