// "高级应用" when the temporary folder cannot be made: the workbench says that the volume was not
// written, in which folder and why, and starts no workstation.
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

}  // namespace
}  // namespace vx::test::journey
