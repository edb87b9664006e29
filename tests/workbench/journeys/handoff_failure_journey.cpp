// "高级应用" when the temporary folder cannot be made: the workbench says that the volume was not
// written, in which folder and why, and starts no workstation.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

using HandOffFailureJourney = JourneyTest;

TEST_F(HandOffFailureJourney, TheMessageNamesTheFolderAndTheReason) {
  // A file where the temporary folder should be.
  const std::string blocked = suite().DataFolder() + "vxsuite/blocked";
  std::filesystem::create_directories(suite().DataFolder() + "vxsuite");
  std::ofstream(blocked) << "x";
  ASSERT_TRUE(std::filesystem::is_regular_file(blocked));
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "TempSavePath", blocked + "/"));
  ASSERT_TRUE(SetProductMode(suite(), 0));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 64);
  ASSERT_TRUE(study);
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(wb);
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));

  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [x, y] = AdvancedButton(*wb);
  desktop().Click(x, y);
  std::optional<Desktop::Window> told;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows()) {
          const bool old = std::any_of(before.begin(), before.end(),
                                       [&](const Desktop::Window& b) { return b.id == w.id; });
          if (!old && w.viewable && w.width > 0) told = w;
        }
        return told.has_value();
      },
      seconds(60)))
      << "\"高级应用\" was not answered";
  ASSERT_EQ(told->pid, wb->pid) << "a workstation started on a volume that was not written";
  desktop().Settle();
  told = desktop().Refresh(told->id);
  ASSERT_TRUE(told);
  desktop().SaveScreenshot("handoff-failure-message");
  const QImage shot = desktop().Grab(*told);
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "三维数据写入失败，未启动 vxTridex64", 0.7));
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "临时目录：", 0.7) &&
              FindDialogText(shot, shot.rect(), "/home/data/vxsuite/blocked/", 0.7))
      << "the folder is not named";
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "原因：路径中有一项不是文件夹", 0.7))
      << "no reason is given";
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));
}

// A temporary folder every user may write, without the sticky bit (another user could rename the
// copy's folder away and put one of theirs in its place): the workbench says once that it does
// not use it, naming the folder, writes nothing there, and "高级应用" says why the volume was not
// written.
TEST_F(HandOffFailureJourney, ATemporaryFolderOthersMayWriteIsRefusedNamingIt) {
  const std::string open = suite().DataFolder() + "open";
  std::filesystem::create_directories(open);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "TempSavePath", open + "/"));
  ASSERT_TRUE(SetProductMode(suite(), 0));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 64);
  ASSERT_TRUE(study);
  const int pid = suite().Start("vxSlicora64", {LaunchKeyword(), study->exchangeFile});
  ASSERT_GT(pid, 0);
  // Told once, naming the folder.
  std::optional<Desktop::Window> notice;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows())
          // A message box: small beside the main window.
          if (w.pid == pid && w.viewable && w.width > 0 && w.width < 900 && w.height < 400)
            notice = w;
        return notice.has_value();
      },
      seconds(60)))
      << "the refused folder was not told\n"
      << suite().Logs();
  desktop().Settle();
  notice = desktop().Refresh(notice->id);
  ASSERT_TRUE(notice);
  desktop().SaveScreenshot("handoff-refused-temp-folder");
  const QImage shot = desktop().Grab(*notice);
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "无法使用", 0.7));
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "/home/data/open", 0.7))
      << "the folder is not named";
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(notice->id); }, seconds(10)));
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(open, ec)) << "the workbench wrote into the refused folder";
}

}  // namespace
}  // namespace vx::test::journey
