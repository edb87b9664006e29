// The launcher as users start it: vxRenova in a program folder holding the real built programs,
// asking the loopback update site. With nothing outdated the workbench's main window shows;
// with newer programs offered the update dialog shows, "检查更新" fetches and installs them, and
// "启动程序" starts the installed workbench.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/launcher/journeys/update_site_steps.h"
#include "tests/support/journey.h"
#include "tests/support/loopback_server.h"
#include "tests/support/screen_reading.h"
#include "tests/support/throwing_key_hook.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

class LauncherJourney : public UpdateSiteJourney {
 protected:
  // A viewable window whose title starts with `prefix`, of a process other than `notPid`.
  std::optional<Desktop::Window> WaitForWindow(const std::string& prefix, int notPid,
                                               milliseconds timeout) {
    std::optional<Desktop::Window> found;
    desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows())
            if (w.viewable && w.title.rfind(prefix, 0) == 0 && w.pid != notPid && w.width > 0) {
              found = w;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }

  // The workbench's main window is shown and painted.
  void ExpectWorkbenchShown(int launcherPid, const std::string& screenshot) {
    std::optional<Desktop::Window> mainWindow =
        WaitForWindow("vxSlicora", launcherPid, seconds(40));
    ASSERT_TRUE(mainWindow) << "no main window of the workbench showed";
    EXPECT_TRUE(desktop().WaitUntil(
        [&] { return CountColours(desktop().Grab(*mainWindow), 16) >= 8; }, seconds(15)))
        << "the workbench's main window stayed blank";
    desktop().Settle();
    desktop().SaveScreenshot(screenshot);
  }
};

TEST_F(LauncherJourney, NothingOutdatedStartsTheWorkbench) {
  const std::string date = DateOf(version_);
  SetVersionList(
      {{"vxRenova", date}, {"vxSlicora64", date}, {"vxTridex64", date}, {"vxLitescope", date}});
  const std::string before = ReadAll(suite().ProgramFolder() + "vxSlicora64");
  const int launcher = suite().Start("vxRenova");
  ASSERT_GT(launcher, 0);
  ExpectWorkbenchShown(launcher, "launcher-nothing-outdated");
  // The launcher asked for the version list only, opened no window of its own and ended.
  EXPECT_EQ(suite().WaitExit(launcher, seconds(20)), 0);
  EXPECT_FALSE(WaitForWindow("vxRenova", 0, milliseconds(0)));
  EXPECT_EQ(Requests(), std::vector<std::string>{"/update/update.html"});
  EXPECT_TRUE(ReadAll(suite().ProgramFolder() + "vxSlicora64") == before);
}

// A site that sends its version list one byte every 5 s never falls silent for the 15 s time-out;
// the start-up check still gives up at its deadline (25 s) and the workbench shows.
TEST_F(LauncherJourney, ATricklingSiteDelaysTheWorkbenchOnlyToTheCheckDeadline) {
  const std::string date = DateOf(version_);
  SetVersionList(
      {{"vxRenova", date}, {"vxSlicora64", date}, {"vxTridex64", date}, {"vxLitescope", date}});
  SetBehaviours({{"update.html", "trickle"}});
  const auto start = std::chrono::steady_clock::now();
  const int launcher = suite().Start("vxRenova");
  ASSERT_GT(launcher, 0);
  // The whole list would take minutes; the deadline and the workbench's own start take far less.
  std::optional<Desktop::Window> mainWindow = WaitForWindow("vxSlicora", launcher, seconds(80));
  ASSERT_TRUE(mainWindow) << "no workbench within 80 s of the start; the site was asked for "
                          << ::testing::PrintToString(Requests());
  const auto waited = std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(waited.count(), 20) << "the check gave up before its deadline";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return CountColours(desktop().Grab(*mainWindow), 16) >= 8; }, seconds(15)));
  desktop().Settle();
  desktop().SaveScreenshot("launcher-trickling-site-workbench");
  EXPECT_EQ(suite().WaitExit(launcher, seconds(20)), 0);
  EXPECT_EQ(Requests(), std::vector<std::string>{"/update/update.html"});
}

// A file the site sends slowly: the log's last line shows how much has arrived and moves on, and
// "退出" ends the launcher at once, the transfer with it.
TEST_F(LauncherJourney, ASlowDownloadShowsItsProgressAndExitStillEndsAtOnce) {
  OfferNewerPrograms();
  const std::string before = ReadAll(suite().ProgramFolder() + "vxSlicora64");
  SetBehaviours({{"vxSlicora64", "trickle:0.2"}});
  const int launcher = suite().Start("vxRenova");
  ASSERT_GT(launcher, 0);
  std::optional<Desktop::Window> dialog = WaitForDialog(launcher);
  ASSERT_TRUE(dialog) << "the update dialog did not show";
  const QRect log = DialogLog(*dialog);
  ClickDialog(*dialog, 251 + 27, 20 + 13);
  std::optional<QRect> line;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return bool(line = FindDialogText(desktop().Grab(), log, "正在下载vxSlicora64")); },
      seconds(30)))
      << "no progress line in the log; the site was asked for "
      << ::testing::PrintToString(Requests());
  desktop().SaveScreenshot("launcher-slow-download-progress");
  if (line) {
    // The figures after the name move as bytes arrive.
    const QRect figures(line->right(), line->top(), log.right() - line->right(), line->height());
    const QImage first = desktop().Grab().copy(figures);
    EXPECT_TRUE(
        desktop().WaitUntil([&] { return desktop().Grab().copy(figures) != first; }, seconds(20)))
        << "the progress line stood still";
  }
  ClickDialog(*dialog, 251 + 27, 199 + 7);
  EXPECT_EQ(suite().WaitExit(launcher, seconds(10)), 0) << "the launcher did not end on 退出";
  EXPECT_TRUE(ReadAll(suite().ProgramFolder() + "vxSlicora64") == before);
}

// A second launcher started on the folder while the first downloads: it says that another
// launcher is updating the folder and ends, asking the site nothing; the first goes on to the end,
// and every program is then exactly the file offered.
TEST_F(LauncherJourney, ASecondLauncherLeavesTheFolderToTheFirst) {
  OfferNewerPrograms();
  std::map<std::string, std::string> old, offered;
  for (const char* name : kOffered) {
    old[name] = ReadAll(suite().ProgramFolder() + name);
    offered[name] = ReadAll(siteRoot_ + name);
  }
  // The workbench comes at a steady pace set by its size, so that its transfer lasts about
  // kTransfer however large the build made it: long enough for a second launcher to start and
  // end meanwhile.
  constexpr seconds kTransfer(20);
  SetBehaviours({{"vxSlicora64", PacedToLast("vxSlicora64", kTransfer)}});
  const int first = suite().Start("vxRenova");
  ASSERT_GT(first, 0);
  std::optional<Desktop::Window> dialog = WaitForDialog(first);
  ASSERT_TRUE(dialog) << "the first launcher's update dialog did not show";
  const QRect log = DialogLog(*dialog);
  ClickDialog(*dialog, 251 + 27, 20 + 13);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return bool(FindDialogText(desktop().Grab(), log, "正在下载vxSlicora64")); },
      seconds(30)))
      << "the first launcher shows no download; the site was asked for "
      << ::testing::PrintToString(Requests());

  const int second = suite().Start("vxRenova");
  ASSERT_GT(second, 0);
  std::optional<Desktop::Window> notice = WaitForWindow("vxRenova", first, seconds(30));
  ASSERT_TRUE(notice) << "the second launcher showed nothing";
  EXPECT_EQ(notice->pid, second);
  const QRect noticeArea(notice->x, notice->y, notice->width, notice->height);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        return bool(
            FindDialogText(desktop().Grab(), noticeArea, "另一个启动器正在更新此程序文件夹", 0.7));
      },
      seconds(15)))
      << "the second launcher does not say that another one updates the folder";
  desktop().Settle();
  desktop().SaveScreenshot("launcher-second-start-busy");
  desktop().Key("Return");
  EXPECT_EQ(suite().WaitExit(second, seconds(20)), 0) << "the second launcher did not end";

  // The first one runs to its end: the rest of the workbench, the other programs at full speed.
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return bool(FindDialogText(desktop().Grab(), log, "所有操作已完成！")); },
      kTransfer * 3 + seconds(60)))
      << "the first launcher did not finish; the site was asked for "
      << ::testing::PrintToString(Requests());
  desktop().Settle();
  desktop().SaveScreenshot("launcher-first-start-finished");
  for (const char* name : kOffered) {
    const std::string installed = ReadAll(suite().ProgramFolder() + name);
    EXPECT_TRUE(installed == old[name] || installed == offered[name])
        << name << " is neither the old nor the offered file";
    EXPECT_TRUE(installed == offered[name]) << name << " reported installed, but is not";
  }
  // The second launcher asked the site nothing: the version list once at the first's start and
  // once for its update, each program once.
  const std::vector<std::string> asked = Requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/update/update.html"), 2)
      << ::testing::PrintToString(asked);
  for (const char* name : kOffered)
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::string("/update/") + name), 1) << name;
  ClickDialog(*dialog, 251 + 27, 199 + 7);
  EXPECT_EQ(suite().WaitExit(first, seconds(20)), 0) << "the first launcher did not end on 退出";
}

TEST_F(LauncherJourney, NewerProgramsAreFetchedInstalledAndStarted) {
  // The site offers each program as a copy of the built one with its marker one day newer.
  const std::string newer = NextDay(version_);
  ASSERT_FALSE(newer.empty()) << version_;
  const std::string newDate = DateOf(newer);
  for (const char* name : kOffered) {
    const auto [bytes, patched] = WithMarker(name, newer);
    ASSERT_GT(patched, 0) << name;
    ASSERT_TRUE(WriteAll(siteRoot_ + name, bytes));
  }
  SetVersionList({{"vxRenova", DateOf(version_)},
                  {"vxSlicora64", newDate},
                  {"vxTridex64", newDate},
                  {"vxLitescope", newDate}});

  const int launcher = suite().Start("vxRenova");
  ASSERT_GT(launcher, 0);
  std::optional<Desktop::Window> dialog = WaitForWindow("vxRenova", 0, seconds(30));
  ASSERT_TRUE(dialog) << "the update dialog did not show";
  EXPECT_EQ(dialog->pid, launcher);
  ASSERT_TRUE(desktop().WaitUntil([&] { return CountColours(desktop().Grab(*dialog), 16) >= 8; },
                                  seconds(15)));
  desktop().Settle();
  dialog = desktop().Refresh(dialog->id);
  ASSERT_TRUE(dialog);
  desktop().SaveScreenshot("launcher-update-dialog");
  // The dialog inside the screen, wider than tall, as laid out: 307 x 217 dialog units.
  EXPECT_GE(dialog->x, 0);
  EXPECT_GE(dialog->y, 0);
  EXPECT_LE(dialog->x + dialog->width, desktop().Width());
  EXPECT_LE(dialog->y + dialog->height, desktop().Height());
  // Its buttons by their places in dialog units: "检查更新" at (251, 20) and "启动程序" at
  // (251, 48), each 54 x 26.
  auto button = [&](int top) { return DialogPoint(*dialog, 251 + 27, top + 13); };
  // Nothing was fetched but the version list before the user asks.
  for (const char* name : kOffered)
    EXPECT_FALSE(ReadAll(suite().ProgramFolder() + name) == ReadAll(siteRoot_ + name)) << name;

  const auto [checkX, checkY] = button(20);
  desktop().Click(checkX, checkY);
  auto installed = [&] {
    for (const char* name : kOffered) {
      std::error_code ec;
      if (fs::file_size(suite().ProgramFolder() + name, ec) != fs::file_size(siteRoot_ + name, ec))
        return false;
      if (ReadAll(suite().ProgramFolder() + name) != ReadAll(siteRoot_ + name)) return false;
    }
    return true;
  };
  EXPECT_TRUE(desktop().WaitUntil(installed, seconds(90)))
      << "the offered programs were not installed; the site was asked for "
      << ::testing::PrintToString(Requests());
  // The installed programs stay programs.
  for (const char* name : kOffered) {
    const fs::perms p = fs::status(suite().ProgramFolder() + name).permissions();
    EXPECT_NE(p & fs::perms::owner_exec, fs::perms::none) << name;
  }
  desktop().Settle(milliseconds(500), seconds(20));
  desktop().SaveScreenshot("launcher-update-installed");

  // "启动程序" starts the (new) workbench and closes the dialog; a click while the run still
  // ends is not taken, so the user clicks again.
  const auto [startX, startY] = button(48);
  for (int attempt = 0; attempt < 3 && desktop().Refresh(dialog->id); ++attempt) {
    desktop().Click(startX, startY);
    desktop().WaitUntil([&] { return !desktop().Refresh(dialog->id); }, seconds(10));
  }
  EXPECT_FALSE(desktop().Refresh(dialog->id)) << "the update dialog stayed open";
  // After a web update the workbench asks for the terms of use again; "同意" (50 x 14 units at
  // (108, 381) of its 352 x 407) goes on to the main window.
  std::optional<Desktop::Window> terms = WaitForWindow("欢迎使用", launcher, seconds(40));
  ASSERT_TRUE(terms) << "the updated workbench showed no terms of use";
  desktop().Settle();
  desktop().SaveScreenshot("launcher-updated-terms");
  desktop().Click(terms->x + int((108 + 25) * terms->width / 352.0),
                  terms->y + int((381 + 7) * terms->height / 407.0));
  std::optional<Desktop::Window> mainWindow = WaitForWindow("vxSlicora", launcher, seconds(40));
  ASSERT_TRUE(mainWindow) << "no main window of the workbench after the terms were accepted";
  EXPECT_EQ(suite().WaitExit(launcher, seconds(20)), 0);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return CountColours(desktop().Grab(*mainWindow), 16) >= 8; }, seconds(15)));
  desktop().Settle();
  desktop().SaveScreenshot("launcher-updated-workbench");
  // The running workbench is the installed file, which carries the newer marker.
  char exe[4096] = {};
  const ssize_t n =
      readlink(("/proc/" + std::to_string(mainWindow->pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n > 0) {
    EXPECT_EQ(fs::path(std::string(exe, size_t(n))).lexically_normal(),
              fs::path(suite().ProgramFolder() + "vxSlicora64").lexically_normal());
  }
  EXPECT_EQ(MarkedVersion(ReadAll(suite().ProgramFolder() + "vxSlicora64")), newer);
}

// An exception out of one of the update dialog's handlers ends that handler: the launcher says
// so, and its dialog stays for the user to go on.
TEST_F(LauncherJourney, AnExceptionOutOfAHandlerLeavesTheLauncherRunning) {
  OfferNewerPrograms();
  for (const auto& [name, value] : ThrowingKeyEnvironment()) suite().SetEnvironment(name, value);
  const int launcher = suite().Start("vxRenova");
  ASSERT_GT(launcher, 0);
  std::optional<Desktop::Window> dialog = WaitForDialog(launcher);
  ASSERT_TRUE(dialog) << "the update dialog did not show";
  ExpectAThrowingHandlerIsOutlived(desktop(), suite(), *dialog, kThrowingKey, kThrownText,
                                   "launcher-handler-failed");
  EXPECT_TRUE(suite().Running(launcher));
  // The dialog still answers: "退出" ends the launcher as ever.
  ClickDialog(*dialog, 251 + 27, 199 + 7);
  EXPECT_EQ(suite().WaitExit(launcher, seconds(20)), 0) << "the launcher did not end on 退出";
}

}  // namespace
}  // namespace vx::test::journey
