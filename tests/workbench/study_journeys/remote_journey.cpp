// The remote archive as users reach it: the workbench, whose profile names the loopback test
// archive, shows its query bar; a patient ID typed and "查询" clicked lists the archive's study;
// its download mark fetches the study, which loads and shows its series.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/archive_profile.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/loopback_server.h"
#include "tests/workbench/study_journeys/workbench_screen.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using RemoteJourney = JourneyTest;

TEST_F(RemoteJourney, ASearchListsTheStudyAndItsDownloadLoadsIt) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 128);
  ASSERT_TRUE(study);
  const std::string log = suite().Home() + "archive.log";
  LoopbackServer archive(std::string(VX_SOURCE_DIR) + "/tests/support/remote_archive_server.py",
                         {"--study", study->folder, "--log", log});
  ASSERT_GT(archive.Port(), 0) << "the test archive did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(archive.Port());
  // The archive's profile beside the programs, in the archive's own key names.
  {
    std::ofstream profile(suite().ProgramFolder() + "vxSlicora.ini", std::ios::binary);
    profile << vx::test::TestArchiveProfile(base);
  }
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "DownloadPath",
                              suite().Home() + "downloads/"));
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  const Desktop::Window& w = wb->window;
  desktop().SaveScreenshot("remote-query-bar");

  // The patient ID into the bar's ID box (56 x 10 units at (594, 91)), then "查询" (76 x 24 at
  // (576, 165)).
  const QImage empty = ListArea(desktop(), w);
  const auto [idX, idY] = RightColumn(w, 594 + 28, 91 + 5);
  desktop().Click(idX, idY);
  desktop().Type("P1");
  const auto [queryX, queryY] = RightColumn(w, 576 + 38, 165 + 12);
  desktop().Click(queryX, queryY);
  ASSERT_TRUE(desktop().WaitUntil(
      [&] { return ReadAll(log).find("/search\tPatientID=P1") != std::string::npos; }, seconds(20)))
      << "the archive was not asked for P1: " << ReadAll(log);
  EXPECT_TRUE(desktop().WaitUntil([&] { return ListArea(desktop(), w) != empty; }, seconds(20)))
      << "the reply listed nothing";
  desktop().Settle();
  desktop().SaveScreenshot("remote-search-result");
  const QImage listed = ListArea(desktop(), w);

  // The study's panel spans the list; its download mark (16 x 17 pixels) sits 100 pixels left
  // of the panel's right end in its header.
  const int panelRight = kListRight - 6;
  desktop().Click(w.x + panelRight - 100 + 8, w.y + kListTop + 16);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ReadAll(log).find("/download\tStudyUID=S1&PatientID=P1") != std::string::npos; },
      seconds(20)))
      << "the download mark fetched nothing: " << ReadAll(log);
  // The study arrives, is unpacked and loads: its series' thumbnails show.
  QImage loaded;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        loaded = ListArea(desktop(), w);
        return loaded != listed && CountColours(loaded, 128) >= 32;
      },
      seconds(60)))
      << "the downloaded study shows no thumbnails";
  desktop().Settle(milliseconds(500), seconds(20));
  desktop().SaveScreenshot("remote-downloaded");
}

}  // namespace
}  // namespace vx::test::journey
