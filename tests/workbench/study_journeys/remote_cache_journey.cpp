// The remote archive's download cache as users reach it: two studies whose IDs are dotted UIDs,
// of two patients, downloaded one after the other with DataKeepDays=3, then the first asked for
// again. Each time the panel of the study asked for shows that study's own patient: the panel's
// information (a click on its name) reads the patient's name from the files it loaded.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/archive_profile.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/loopback_server.h"
#include "tests/support/screen_reading.h"
#include "tests/workbench/study_journeys/workbench_screen.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The study panel's information box, as the panel view draws it: "宋体" 12 pixels.
constexpr char kInfoFont[] = "宋体";
constexpr int kInfoHeight = 12;

class RemoteCacheJourney : public JourneyTest {
 protected:
  // The first study panel of the list: its header row (26 pixels) at the top of the list; the
  // patient's name starts 140 pixels in (the profile's name column, 120, and 20), its download
  // mark (16 x 17 pixels) 100 pixels left of the panel's right end.
  std::pair<int, int> NameOfFirstPanel() const {
    return {w_.x + kListLeft - 2 + 140 + 12, w_.y + kListTop - 2 + 13};
  }
  std::pair<int, int> DownloadMarkOfFirstPanel() const {
    return {w_.x + kListRight - 6 - 100 + 8, w_.y + kListTop + 16};
  }

  // The patient ID into the query bar's ID box (56 x 10 units at (594, 91)), replacing what it
  // held, then "查询" (76 x 24 at (576, 165)); waits for the archive to be asked and the list to
  // show the reply.
  void Search(const std::string& patientId) {
    const std::string line = "/search\tPatientID=" + patientId + "\n";
    const std::size_t before = Count(ReadAll(log_), line);
    const QImage shown = ListArea(desktop(), w_);
    const auto [idX, idY] = RightColumn(w_, 594 + 28, 91 + 5);
    desktop().Click(idX, idY);
    desktop().Key("End");
    for (int i = 0; i < 8; ++i) desktop().Key("BackSpace");
    desktop().Type(patientId);
    const auto [queryX, queryY] = RightColumn(w_, 576 + 38, 165 + 12);
    desktop().Click(queryX, queryY);
    ASSERT_TRUE(
        desktop().WaitUntil([&] { return Count(ReadAll(log_), line) > before; }, seconds(20)))
        << "the archive was not asked for " << patientId << ": " << ReadAll(log_);
    ASSERT_TRUE(desktop().WaitUntil([&] { return ListArea(desktop(), w_) != shown; }, seconds(20)))
        << "the reply for " << patientId << " changed nothing in the list";
    desktop().Settle(milliseconds(500), seconds(20));
  }

  // Clicks the first panel's download mark and waits until its series show.
  void Download() {
    const QImage listed = ListArea(desktop(), w_);
    const auto [x, y] = DownloadMarkOfFirstPanel();
    desktop().Click(x, y);
    QImage loaded;
    ASSERT_TRUE(desktop().WaitUntil(
        [&] {
          loaded = ListArea(desktop(), w_);
          return loaded != listed && CountColours(loaded, 128) >= 32;
        },
        seconds(60)))
        << "the study shows no thumbnails";
    desktop().Settle(milliseconds(500), seconds(20));
  }

  // Clicks the first panel's name and reads the patient's name off its information box: which
  // of the two patients it names. The box names what the loaded files say, so it shows once they
  // are all in, which on a busy machine is a while after the thumbnails.
  std::string ShownPatient(const std::string& shot) {
    const auto [x, y] = NameOfFirstPanel();
    desktop().Click(x, y);
    const QRect area(w_.x + kListLeft, w_.y + kListTop, kListRight - kListLeft, 260);
    std::string found;
    desktop().WaitUntil(
        [&] {
          const QImage screen = desktop().Grab();
          std::vector<std::string> named;
          for (const char* patient : {"王^小明", "Other^Patient"})
            if (FindDrawnText(screen, area, std::string("患者姓名：") + patient, kInfoFont,
                              kInfoHeight))
              named.push_back(patient);
          found = named.size() == 1 ? named[0] : named.empty() ? "" : "both";
          return !named.empty();
        },
        seconds(60));
    desktop().SaveScreenshot(shot);
    return found;
  }

  std::string log_;
  Desktop::Window w_;
};

TEST_F(RemoteCacheJourney, StudiesWithDottedUidsShowTheirOwnPatientWhenAskedAgain) {
  // The first study is the demo study (王^小明); the second its CT series made another patient's.
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 8, 64);
  ASSERT_TRUE(study);
  const std::string other = suite().Home() + "other/CT/";
  fs::create_directories(other);
  // One study of one series, as the demo's CT, under identities of its own.
  std::vector<std::string> args = {"-nb", "-gin",
                                   "-m",  "(0010,0010)=Other^Patient",
                                   "-m",  "(0010,0020)=VX-OTHER-0002",
                                   "-m",  "(0020,000D)=2.25.222200000000000000000000000000000001",
                                   "-m",  "(0020,000E)=2.25.222200000000000000000000000000000002"};
  for (const auto& e : fs::directory_iterator(study->folder + "/CT")) {
    fs::copy_file(e.path(), other + e.path().filename().string());
    args.push_back(other + e.path().filename().string());
  }
  ASSERT_EQ(suite().Run("/usr/bin/dcmodify", args, seconds(60)), 0) << suite().Logs();

  log_ = suite().Home() + "archive.log";
  LoopbackServer archive(
      std::string(VX_SOURCE_DIR) + "/tests/support/remote_archive_server.py",
      {"--study", study->folder, "--other-study", suite().Home() + "other", "--log", log_});
  ASSERT_GT(archive.Port(), 0) << "the test archive did not start";
  {
    std::ofstream profile(suite().ProgramFolder() + "vxSlicora.ini", std::ios::binary);
    profile << vx::test::TestArchiveProfile("http://127.0.0.1:" + std::to_string(archive.Port()));
  }
  const std::string downloads = suite().Home() + "downloads/";
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "DownloadPath", downloads));
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "DataKeepDays", "3"));
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;

  const std::string first = "/download\tStudyUID=1.2.840.1111&PatientID=DOT1";
  const std::string second = "/download\tStudyUID=1.2.840.2222&PatientID=DOT2";
  ASSERT_NO_FATAL_FAILURE(Search("DOT1"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), first), 1u) << ReadAll(log_);
  EXPECT_EQ(ShownPatient("remote-cache-first"), "王^小明");

  ASSERT_NO_FATAL_FAILURE(Search("DOT2"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), second), 1u) << ReadAll(log_);
  EXPECT_EQ(ShownPatient("remote-cache-second"), "Other^Patient");

  // Asked again within the kept days: loaded from the cache, without a request.
  ASSERT_NO_FATAL_FAILURE(Search("DOT1"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), first), 1u) << "not taken from the cache: " << ReadAll(log_);
  EXPECT_EQ(ShownPatient("remote-cache-again"), "王^小明");

  // Each study in a folder of its own, beside its archive.
  std::vector<fs::path> days;
  for (const auto& e : fs::directory_iterator(downloads)) days.push_back(e.path());
  ASSERT_EQ(days.size(), 1u);
  for (const char* id : {"1.2.840.1111", "1.2.840.2222"}) {
    EXPECT_TRUE(fs::is_directory(days[0] / id / "CT")) << id;
    EXPECT_TRUE(fs::is_regular_file(days[0] / (std::string(id) + ".zip"))) << id;
  }
  EXPECT_TRUE(fs::is_directory(days[0] / "1.2.840.1111" / "MR"));
  EXPECT_FALSE(fs::exists(days[0] / "1.2.840.2222" / "MR"));
}

}  // namespace
}  // namespace vx::test::journey
