// "高级应用" as users press it: with no series chosen the workbench asks for one, and a double
// click on it with a series chosen starts one 3D workstation, not two on the same volume.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The processes running the program folder's vxTridex64.
std::set<int> Workstations(const std::string& programFolder) {
  return RunningProcessesOf(programFolder + "vxTridex64");
}

// The viewable windows that appeared since `before`.
std::vector<Desktop::Window> NewWindows(Desktop& desktop,
                                        const std::vector<Desktop::Window>& before) {
  std::vector<Desktop::Window> found;
  for (const Desktop::Window& w : desktop.Windows()) {
    const bool old = std::any_of(before.begin(), before.end(),
                                 [&](const Desktop::Window& b) { return b.id == w.id; });
    if (!old && w.viewable && w.width > 0) found.push_back(w);
  }
  return found;
}

using AdvancedJourney = JourneyTest;

TEST_F(AdvancedJourney, WithNoSeriesChosenTheUserIsAskedToChooseOne) {
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [x, y] = AdvancedButton(*wb);
  desktop().Click(x, y);
  std::optional<Desktop::Window> told;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : NewWindows(desktop(), before))
          if (w.pid == wb->pid) told = w;
        return told.has_value();
      },
      seconds(15)))
      << "\"高级应用\" with no series chosen showed nothing";
  desktop().Settle();
  told = desktop().Refresh(told->id);
  ASSERT_TRUE(told);
  desktop().SaveScreenshot("workbench-advanced-no-series");
  const QImage shot = desktop().Grab(*told);
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "请先选择一个序列", 0.7))
      << "the message does not ask for a series";
  EXPECT_TRUE(Workstations(suite().ProgramFolder()).empty());
  // Its OK closes it and the workbench carries on.
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));
  EXPECT_TRUE(suite().Running(wb->pid));
}

TEST_F(AdvancedJourney, ADoubleClickStartsOneWorkstation) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 128);
  ASSERT_TRUE(study);
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(wb);
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));
  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [x, y] = AdvancedButton(*wb);
  desktop().DoubleClick(x, y);
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : NewWindows(desktop(), before))
          if (w.pid != wb->pid) return true;
        return false;
      },
      seconds(40)))
      << "no workstation window after the double click";
  // A second workstation of the same burst would be on its way by now: its volume is written
  // and its process started within moments of the first.
  desktop().WaitUntil([&] { return Workstations(suite().ProgramFolder()).size() > 1; }, seconds(8));
  desktop().Settle();
  desktop().SaveScreenshot("workbench-advanced-double-click");
  EXPECT_EQ(Workstations(suite().ProgramFolder()).size(), 1u);
  std::set<int> windowPids;
  for (const Desktop::Window& w : NewWindows(desktop(), before))
    if (w.pid != wb->pid) windowPids.insert(w.pid);
  EXPECT_EQ(windowPids.size(), 1u) << "workstation windows of several processes";
}

}  // namespace
}  // namespace vx::test::journey
