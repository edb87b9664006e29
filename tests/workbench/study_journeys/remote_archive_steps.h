// The steps of a journey through the remote archive that the remote journeys share: the test
// archive on loopback with the workbench's profile naming it, a search typed into the query bar,
// a study panel's download, and what a study panel's information box (a click on its patient's
// name) says.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/archive_profile.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/loopback_server.h"
#include "tests/support/screen_reading.h"
#include "tests/workbench/study_journeys/workbench_screen.h"

namespace vx::test::journey {

class RemoteArchiveJourney : public JourneyTest {
 protected:
  // The study panel's information box, as the panel view draws it: "宋体" 12 pixels.
  static constexpr char kInfoFont[] = "宋体";
  static constexpr int kInfoHeight = 12;
  // A folded study panel is its header row alone.
  static constexpr int kFoldedPanel = 26;

  // Copies the series folder `from` to `to` (made) and gives the copies, with new instance UIDs,
  // the attributes of `changes` ("(gggg,eeee)=value") with DCMTK's dcmodify.
  bool CopySeriesAs(const std::string& from, const std::string& to,
                    const std::vector<std::string>& changes) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    std::vector<std::string> args = {"-nb", "-gin"};
    for (const std::string& change : changes) args.insert(args.end(), {"-m", change});
    for (const auto& e : fs::directory_iterator(from)) {
      const std::string copy = (fs::path(to) / e.path().filename()).string();
      fs::copy_file(e.path(), copy);
      args.push_back(copy);
    }
    return suite().Run("/usr/bin/dcmodify", args, std::chrono::seconds(180)) == 0;
  }

  // The test archive with these arguments besides --log, and the workbench's profile naming it
  // (with `saveName` as its SaveFilenameFormat when given), DownloadPath and DataKeepDays=3.
  bool StartArchive(const std::vector<std::string>& args, const std::string& saveName = "") {
    log_ = suite().Home() + "archive.log";
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--log", log_});
    // The server zips every study it serves before it says it listens: thousands of slices take
    // minutes on a busy machine, so its line is waited for that long.
    archive_.emplace(std::string(VX_SOURCE_DIR) + "/tests/support/remote_archive_server.py", all,
                     std::chrono::minutes(4));
    if (archive_->Port() <= 0) return false;
    std::string profile =
        vx::test::TestArchiveProfile("http://127.0.0.1:" + std::to_string(archive_->Port()));
    if (!saveName.empty()) {
      const std::string key = "SaveFilenameFormat=[[StudyUID]].value.zip";
      profile.replace(profile.find(key), key.size(), "SaveFilenameFormat=" + saveName);
    }
    std::ofstream(suite().ProgramFolder() + "vxSlicora.ini", std::ios::binary) << profile;
    downloads_ = suite().Home() + "downloads/";
    return Suite::WriteIni(suite().SharedIni(), "Voxamo", "DownloadPath", downloads_) &&
           Suite::WriteIni(suite().SharedIni(), "Voxamo", "DataKeepDays", "3");
  }

  // Points of the list: `x` pixels into it and `y` pixels below the top of its content.
  std::pair<int, int> ListPoint(int x, int y) const {
    return {w_.x + kListLeft - 2 + x, w_.y + kListTop - 2 + y};
  }
  // A panel's header row whose top lies `top` pixels below the list's: its patient's name starts
  // 140 pixels in (the profile's name column, 120, and 20), its download mark (16 x 17 pixels)
  // 100 pixels left of the panel's right end; the row left of the name is the header itself.
  std::pair<int, int> NameOfPanel(int top) const { return ListPoint(140 + 12, top + 13); }
  std::pair<int, int> DownloadMarkOfPanel(int top) const {
    return {w_.x + kListRight - 6 - 100 + 8, w_.y + kListTop - 2 + top + 18};
  }
  std::pair<int, int> HeaderOfPanel(int top) const { return ListPoint(60, top + 13); }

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
    ASSERT_TRUE(desktop().WaitUntil([&] { return Count(ReadAll(log_), line) > before; },
                                    std::chrono::seconds(20)))
        << "the archive was not asked for " << patientId << ": " << ReadAll(log_);
    ASSERT_TRUE(desktop().WaitUntil([&] { return ListArea(desktop(), w_) != shown; },
                                    std::chrono::seconds(20)))
        << "the reply for " << patientId << " changed nothing in the list";
    desktop().Settle(std::chrono::milliseconds(500), std::chrono::seconds(20));
  }

  // Clicks the download mark of the panel whose header lies `top` pixels below the list's top,
  // and waits until the list shows series (thumbnails) it did not show before.
  void Download(int top = 0) {
    const QImage listed = ListArea(desktop(), w_);
    const auto [x, y] = DownloadMarkOfPanel(top);
    desktop().Click(x, y);
    QImage loaded;
    ASSERT_TRUE(desktop().WaitUntil(
        [&] {
          loaded = ListArea(desktop(), w_);
          return loaded != listed && CountColours(loaded, 128) >= 32;
        },
        std::chrono::seconds(90)))
        << "the study shows no thumbnails";
    // The thumbnails come with the first files; the rest load for a while on a busy machine, as
    // long as the progress bar under the right column (84 x 12 units at (572, 443), kept at the
    // window's bottom right) shows, and what the panel says is judged after.
    const QRect bar(RightColumn(w_, 572, 0).first, w_.y + w_.height - int((458 - 443) * kMainUnitY),
                    int(84 * kMainUnitX), int(12 * kMainUnitY));
    ASSERT_TRUE(desktop().WaitUntil([&] { return CountCyan(desktop().Grab(bar)) < 10; },
                                    std::chrono::seconds(180)))
        << "the study never ended loading";
    desktop().Settle(std::chrono::milliseconds(500), std::chrono::seconds(20));
  }
  // The pixels of `part` in the progress bar's cyan.
  static int CountCyan(const QImage& part) {
    int count = 0;
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) {
        const QRgb c = part.pixel(x, y);
        count += qGreen(c) > qRed(c) + 0x40 && qBlue(c) > qRed(c) + 0x40;
      }
    return count;
  }

  // Folds or unfolds the panel whose header lies `top` pixels below the list's top (a double
  // click on its header) and waits for the list to change.
  void ToggleFold(int top) {
    const QImage before = ListArea(desktop(), w_);
    const auto [x, y] = HeaderOfPanel(top);
    desktop().DoubleClick(x, y);
    ASSERT_TRUE(desktop().WaitUntil([&] { return ListArea(desktop(), w_) != before; },
                                    std::chrono::seconds(10)))
        << "a double click on the panel's header changed nothing";
    desktop().Settle(std::chrono::milliseconds(300), std::chrono::seconds(10));
  }

  // Clicks the patient's name of the panel whose header lies `top` pixels below the list's top
  // and reads its information box: which one of `lines` it shows, the one that matches best where
  // they differ in a character alone ("" none). The box names what the loaded files say, so it
  // shows once they are all in, which on a busy machine is a while after the thumbnails.
  std::string ShownLine(const std::vector<std::string>& lines, const std::string& shot,
                        int top = 0) {
    const auto [x, y] = NameOfPanel(top);
    desktop().Click(x, y);
    const QRect area(w_.x + kListLeft, w_.y + kListTop + top, kListRight - kListLeft, 260);
    std::string found;
    desktop().WaitUntil(
        [&] {
          const QImage screen = desktop().Grab();
          double best = 0.0;
          found.clear();
          for (const std::string& line : lines) {
            double score = 0.0;
            if (FindDrawnText(screen, area, line, kInfoFont, kInfoHeight, 0.8, &score) &&
                score > best) {
              best = score;
              found = line;
            }
          }
          return !found.empty();
        },
        std::chrono::seconds(60));
    desktop().SaveScreenshot(shot);
    return found;
  }

  // The demo study (王^小明, CT and MR) in `study`, and its CT series made another patient's study
  // of one series (Other^Patient) in Home()/other.
  void MakeTwoPatients(std::optional<DemoStudy>* study) {
    *study = MakeDemoStudy(suite(), 8, 64);
    ASSERT_TRUE(*study);
    ASSERT_TRUE(CopySeriesAs((*study)->folder + "/CT", suite().Home() + "other/CT",
                             {"(0010,0010)=Other^Patient", "(0010,0020)=VX-OTHER-0002",
                              "(0020,000D)=2.25.222200000000000000000000000000000001",
                              "(0020,000E)=2.25.222200000000000000000000000000000002"}))
        << suite().Logs();
  }

  std::optional<LoopbackServer> archive_;
  std::string log_;
  std::string downloads_;
  Desktop::Window w_;
};

}  // namespace vx::test::journey
