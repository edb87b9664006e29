// What reaches the workbench from outside and what it sends out, as users meet it: the upload of
// a chosen series ("上传文件"), the exchange file a calling program hands over, and files the
// receive service announces through the workbench's own socket. Whatever cannot be taken is
// refused by name, in one notice, and never stands in for another file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/receive_sender.h"
#include "tests/support/screen_reading.h"
#include "tests/workbench/study_journeys/workbench_screen.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A small grey CT slice of the patient's one study; the two patients differ in name, ID and
// study.
std::string GreyFile(const std::string& patient, int series, int instance) {
  const std::string uid =
      std::string("1.2.826.0.1.3680043.9.7.80.") + (patient == "PAT^ALPHA" ? "1" : "2");
  std::string pixels;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) pixels += U16(static_cast<std::uint16_t>(40 * x + 60 * y + 200));
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0060, "CS", "CT") + El(0x0010, 0x0010, "PN", patient) +
       El(0x0010, 0x0020, "LO", patient == "PAT^ALPHA" ? "A1" : "B2");
  b += El(0x0020, 0x000D, "UI", uid) + El(0x0020, 0x000E, "UI", uid + "." + std::to_string(series));
  b += El(0x0020, 0x0013, "IS", std::to_string(instance)) +
       El(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(instance));
  b += Us(0x0028, 0x0002, 1) + El(0x0028, 0x0004, "CS", "MONOCHROME2") + Us(0x0028, 0x0010, 32) +
       Us(0x0028, 0x0011, 32) + Us(0x0028, 0x0100, 16) + Us(0x0028, 0x0101, 12) +
       Us(0x0028, 0x0102, 11) + Us(0x0028, 0x0103, 0);
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

class IntakeJourney : public JourneyTest {
 protected:
  std::string Folder() { return suite().DataFolder() + "intake/"; }

  std::string Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // An exchange file of the files as given, with an empty Path.
  std::string Exchange(const std::vector<std::string>& files) {
    std::string text = "[Voxamo]\nVersion=20210606\nPath=\n";
    for (std::size_t i = 0; i < files.size(); ++i)
      text += "File_" + std::to_string(i) + "=" + files[i] + "\n";
    return Write(Folder() + "exchange.ini", text);
  }

  // The workbench's windows other than its main window: its notices and questions.
  std::vector<Desktop::Window> Notices(const Workbench& wb) {
    std::vector<Desktop::Window> out;
    for (const Desktop::Window& w : desktop().Windows())
      if (w.viewable && w.pid == wb.pid && w.id != wb.window.id) out.push_back(w);
    return out;
  }
  bool Says(const Desktop::Window& w, const std::string& text, double least = 0.7) {
    return bool(FindDialogText(desktop().Grab(), QRect(w.x, w.y, w.width, w.height), text, least));
  }
  // Waits for a notice of the workbench that says `text`.
  std::optional<Desktop::Window> WaitForNotice(const Workbench& wb, const std::string& text,
                                               milliseconds timeout = seconds(30)) {
    std::optional<Desktop::Window> found;
    desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : Notices(wb))
            if (Says(w, text)) found = w;
          return found.has_value();
        },
        timeout);
    return found;
  }
  void Close(const Desktop::Window& notice) {
    desktop().Click(notice.x + notice.width / 2, notice.y + 10);
    desktop().Key("Return");
    EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(notice.id); }, seconds(10)))
        << "the notice stayed open";
  }
  // Waits until the list shows `cards` thumbnails in its first column and stays so.
  bool ListShows(const Workbench& wb, int cards) {
    const bool shown = desktop().WaitUntil(
        [&] { return ThumbnailsInFirstColumn(ListArea(desktop(), wb.window)) == cards; },
        seconds(30));
    desktop().Settle(milliseconds(500), seconds(20));
    return shown && ThumbnailsInFirstColumn(ListArea(desktop(), wb.window)) == cards;
  }
  void SetReceiveFolder(const std::string& folder) {
    ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "AccpetFileSavePath", folder));
  }
  // Announces each name through the workbench's socket; each is answered with 1.
  void AnnounceAll(const platform::RemoteWindow& workbench,
                   std::initializer_list<const char*> names) {
    for (const char* name : names)
      EXPECT_EQ(AnnounceReceived(workbench, name), std::optional<std::intptr_t>(1)) << name;
  }
};

// BRAVO's card chosen, one of its files deleted, "上传文件": nothing goes, and the user is told
// which file and why.
TEST_F(IntakeJourney, AnUploadWithAFileGoneIsNotStartedAndNamesTheFile) {
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i)
    files.push_back(
        Write(Folder() + "B/IM" + std::to_string(i) + ".dcm", GreyFile("PAT^BRAVO", 1, i)));
  Write(suite().ProgramFolder() + "vxUpload/Dispatchly", "#!/bin/sh\nexit 0\n");
  fs::permissions(suite().ProgramFolder() + "vxUpload/Dispatchly", fs::perms::owner_all);
  const std::string upload = suite().DataFolder() + "upload/";
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "UploadPath", upload));

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), Exchange(files));
  ASSERT_TRUE(wb);
  ASSERT_TRUE(ListShows(*wb, 1)) << "BRAVO's card did not show";
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));
  ASSERT_TRUE(fs::remove(files[1]));

  const auto [x, y] = RightColumn(wb->window, 572 + 42.5, 117 + 17);
  desktop().Click(x, y);
  std::optional<Desktop::Window> notice = WaitForNotice(*wb, "上传未开始");
  ASSERT_TRUE(notice) << "no word that the upload did not start";
  desktop().Settle();
  desktop().SaveScreenshot("intake-upload-file-gone");
  EXPECT_TRUE(Says(*notice, "文件不存在")) << "the notice does not say why";
  EXPECT_TRUE(Says(*notice, "IM2.dcm")) << "the notice does not name the file";
  Close(*notice);
  std::vector<std::string> sent;
  if (fs::exists(upload))
    for (const auto& e : fs::directory_iterator(upload)) sent.push_back(e.path().filename());
  EXPECT_TRUE(sent.empty()) << sent.size() << " files of the series were left for the uploader";
}

// An entry longer than 1022 characters whose first 1022 name BRAVO's file, a missing entry and a
// text file: ALPHA's card alone, and one notice naming the three.
TEST_F(IntakeJourney, AnExchangeEntryTooLongIsRefusedNeverCut) {
  std::string folder = Folder() + "long/";
  for (int i = 0; i < 4; ++i) folder += std::string(200, 'd') + "/";
  std::string bravo = folder + "bravo";
  bravo += std::string(1022 - 4 - bravo.size(), 'x') + ".dcm";
  ASSERT_EQ(bravo.size(), 1022u);
  const std::string alpha = bravo + "_ALPHA.dcm";
  ASSERT_EQ(alpha.size(), 1032u);
  Write(bravo, GreyFile("PAT^BRAVO", 1, 1));
  Write(alpha, GreyFile("PAT^ALPHA", 2, 2));
  const std::string first = Write(Folder() + "A/IM1.dcm", GreyFile("PAT^ALPHA", 2, 1));
  const std::string text = Write(Folder() + "notdicom.dcm", "not an image, a text file\n");

  std::optional<Workbench> wb =
      StartWorkbench(desktop(), suite(), Exchange({first, alpha, Folder() + "missing.dcm", text}));
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> notice = WaitForNotice(*wb, "3 个文件未加载");
  EXPECT_TRUE(notice) << "no notice of the three entries not loaded";
  if (notice) {
    desktop().Settle();
    desktop().SaveScreenshot("intake-exchange-not-loaded");
    EXPECT_TRUE(Says(*notice, "File_1")) << "the long entry is not named by its key";
    EXPECT_TRUE(Says(*notice, "missing.dcm"));
    Close(*notice);
  }
  EXPECT_TRUE(ListShows(*wb, 1)) << "not ALPHA's card alone";
  EXPECT_TRUE(Notices(*wb).empty()) << "a second notice";
}

// Names announced by the receive service that lead out of the receive folder, by "../" or by a
// link: refused by name, and only the file inside shows.
TEST_F(IntakeJourney, ReceivedNamesLeadingOutOfTheFolderAreRefusedByName) {
  const std::string recv = Folder() + "recv/";
  Write(recv + "IM1.dcm", GreyFile("PAT^BRAVO", 1, 1));
  Write(Folder() + "outside/SECRET.dcm", GreyFile("PAT^ALPHA", 2, 1));
  Write(Folder() + "outside/LINKED.dcm", GreyFile("PAT^ALPHA", 2, 2));
  fs::create_symlink(Folder() + "outside/LINKED.dcm", recv + "lnk.dcm");
  SetReceiveFolder(recv);

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  const platform::RemoteWindow workbench = ReachWorkbench(suite(), wb->window.title);
  ASSERT_TRUE(workbench.Valid()) << "the workbench's window " << wb->window.title
                                 << " cannot be reached";
  AnnounceAll(workbench, {"IM1.dcm", "../outside/SECRET.dcm", "lnk.dcm"});

  std::optional<Desktop::Window> notice = WaitForNotice(*wb, "2 个文件未加载");
  EXPECT_TRUE(notice) << "no notice of the two names refused";
  if (notice) {
    desktop().Settle();
    desktop().SaveScreenshot("intake-received-outside");
    EXPECT_TRUE(Says(*notice, "lnk.dcm")) << "the link is not named";
    Close(*notice);
  }
  EXPECT_TRUE(ListShows(*wb, 1)) << "not BRAVO's card alone";
}

// How many thumbnails (bright pictures, as these files' are) the list's first card holds side by
// side: in a band of rows inside its first thumbnail (below the card's header, which spans the
// card), runs of at least 150 columns that are bright in most of the band; -1 when the list
// shows no thumbnail.
int ThumbnailsInFirstRow(const QImage& list) {
  int top = -1, length = 0;
  for (int y = 0; y < list.height() && top < 0; ++y) {
    int busy = 0;
    for (int x = 0; x < std::min(240, list.width()); ++x) busy += qGray(list.pixel(x, y)) > 30;
    length = busy >= 2 ? length + 1 : 0;
    if (length == 150) top = y - 149;
  }
  if (top < 0) return -1;
  int runs = 0;
  length = 0;
  for (int x = 0; x < list.width(); ++x) {
    int busy = 0;
    for (int y = top + 60; y < top + 200 && y < list.height(); ++y)
      busy += qGray(list.pixel(x, y)) > 30;
    length = busy >= 100 ? length + 1 : 0;
    if (length == 150) ++runs;
  }
  return runs;
}

// The same received file announced again under other spellings ("s1/./IM1", "s1//IM2") is the
// file already in the series: one card of one series of three images, no second thumbnail.
TEST_F(IntakeJourney, AReceivedFileSpeltOtherwiseJoinsNoSecondSeries) {
  const std::string recv = Folder() + "recv/";
  for (int i = 1; i <= 3; ++i)
    Write(recv + "s1/IM" + std::to_string(i), GreyFile("PAT^BRAVO", 1, i));
  SetReceiveFolder(recv);

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  const platform::RemoteWindow workbench = ReachWorkbench(suite(), wb->window.title);
  ASSERT_TRUE(workbench.Valid()) << "the workbench's window " << wb->window.title
                                 << " cannot be reached";
  AnnounceAll(workbench, {"s1/IM1", "s1/IM2", "s1/IM3"});
  ASSERT_TRUE(ListShows(*wb, 1)) << "BRAVO's card did not show";
  AnnounceAll(workbench, {"s1/./IM1", "s1//IM2", "./s1/IM3"});
  // Once the workbench has answered all of them, a series the spellings made would show.
  desktop().Settle(milliseconds(800), seconds(20));
  desktop().SaveScreenshot("intake-received-spellings");
  EXPECT_EQ(ThumbnailsInFirstRow(ListArea(desktop(), wb->window)), 1)
      << "another spelling of a file made a series of its own";
  EXPECT_TRUE(ListShows(*wb, 1));
}

// 300 announcements of files over FileLoadMaxSize from 150 senders at once: every sender is
// answered, and the user gets one notice at a time, a few at most, that count them all.
TEST_F(IntakeJourney, ABurstOfRefusedFilesIsAnsweredAtOnceAndToldInOneNotice) {
  const std::string recv = Folder() + "recv/";
  constexpr int kFiles = 300, kSenders = 150;
  for (int i = 0; i < kFiles; ++i) {
    std::string bytes = std::string(128, '\0') + "DICM";
    bytes += std::string(9100 - bytes.size(), 'z');
    Write(recv + "big" + std::to_string(i) + ".dcm", bytes);
  }
  SetReceiveFolder(recv);
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "FileLoadMaxSize", "5000"));

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  ASSERT_TRUE(ReachWorkbench(suite(), wb->window.title).Valid());
  std::atomic<int> answered{0}, unanswered{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      const platform::RemoteWindow workbench = platform::FindWindowByTitle(wb->window.title);
      for (int i = s; i < kFiles; i += kSenders) {
        const auto reply = workbench.Valid()
                               ? AnnounceReceived(workbench, "big" + std::to_string(i) + ".dcm")
                               : std::nullopt;
        (reply == std::optional<std::intptr_t>(1) ? answered : unanswered)++;
      }
    });
  }
  // Meanwhile, never a notice inside another.
  int mostAtOnce = 0;
  while (answered + unanswered < kFiles) {
    mostAtOnce = std::max(mostAtOnce, static_cast<int>(Notices(*wb).size()));
    std::this_thread::sleep_for(milliseconds(50));
  }
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(answered, kFiles) << unanswered << " announcements got no reply in "
                              << kReceiveReplyTimeoutMs << " ms";

  // The notices, closed one by one as they come: they count every file.
  int notices = 0, counted = 0;
  for (;;) {
    std::optional<Desktop::Window> notice =
        WaitForNotice(*wb, "个文件大于 5000 字节", notices == 0 ? seconds(30) : seconds(5));
    if (!notice) break;
    if (++notices > 3) break;  // one for every few files: no need to read on
    mostAtOnce = std::max(mostAtOnce, static_cast<int>(Notices(*wb).size()));
    desktop().Settle();
    if (notices == 1) desktop().SaveScreenshot("intake-received-burst");
    for (int n = kFiles - counted; n >= 1; --n)
      if (Says(*notice, std::to_string(n) + " 个文件大于 5000 字节", 0.9)) {
        counted += n;
        break;
      }
    Close(*notice);
  }
  EXPECT_GE(notices, 1) << "no notice of the files over the limit";
  EXPECT_LE(notices, 3) << "a notice for every few files";
  EXPECT_LE(mostAtOnce, 1) << "notices opened one inside another";
  EXPECT_EQ(counted, kFiles) << "the notices do not count every file";
}

}  // namespace
}  // namespace vx::test::journey
