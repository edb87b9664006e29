// Start-up's decisions with the launcher's windows stood in for: when the workbench starts (with
// the launch keyword as its one argument), when the update dialog opens, when the launcher ends.
#include "launcher/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/results.h"
#include "shared/launch.h"
#include "tests/launcher/launcher_fixture.h"

namespace vx::launcher::test {
namespace {

class FakeUi : public LauncherUi {
 public:
  int AskForDotNet(const std::string&, const std::string&) override {
    ++prompts;
    return promptAnswer;
  }
  void RunUpdateDialog(UpdateItemList& list) override {
    ++dialogs;
    flagged = list.CountPending();
  }

  int promptAnswer = platform::IDCANCEL;
  int prompts = 0;
  int dialogs = 0;
  int flagged = -1;
};

class StartupTest : public LauncherTest {
 protected:
  std::string Workbench() const { return Program("vxSlicora64"); }
  bool WorkbenchStarted() const { return fs::exists(Workbench() + ".args"); }
};

TEST_F(StartupTest, NothingOutdatedStartsTheWorkbenchWithTheLaunchKeyword) {
  InstallOldSuite();
  Site().SetVersionList({{"vxSlicora64", std::to_string(kOldDate)}});
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
  EXPECT_EQ(ui.dialogs, 0);
}

TEST_F(StartupTest, OutdatedFilesOpenTheDialogInstead) {
  InstallOldSuite();
  Site().SetVersionList(
      {{"vxSlicora64", std::to_string(kNewDate)}, {"vxTridex64", std::to_string(kNewDate)}});
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kDialogShown);
  EXPECT_EQ(ui.dialogs, 1);
  EXPECT_EQ(ui.flagged, 2);
  vx::test::Pump(200);
  EXPECT_FALSE(WorkbenchStarted());
}

TEST_F(StartupTest, AMissingWorkbenchOpensTheDialogEvenWithoutAnyCheck) {
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kDialogShown);
  EXPECT_EQ(ui.flagged, 0);
  EXPECT_TRUE(Site().Requests().empty());
}

TEST_F(StartupTest, NoCheckStillStartsTheWorkbenchWithoutAskingTheSite) {
  InstallOldSuite();
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
  EXPECT_TRUE(Site().Requests().empty());
}

TEST_F(StartupTest, OnlyAPromptThatIsNotIgnoredEndsTheLauncher) {
  InstallOldSuite();
  Site().SetVersionList({{"OpenURL1", "https://dotnet.example.org/"}, {"OpenInfo1", "请安装"}});
  for (const int answer : {platform::IDCANCEL, platform::IDOK}) {
    SCOPED_TRACE(answer);
    fs::remove(Workbench() + ".args");
    FakeUi ui;
    ui.promptAnswer = answer;
    const LauncherEnd end = RunLauncher(settings_, ui);
    EXPECT_EQ(ui.prompts, 1);
    if (answer == platform::IDCANCEL) {
      EXPECT_EQ(end, LauncherEnd::kWorkbenchStarted);
      EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
    } else {
      EXPECT_EQ(end, LauncherEnd::kEnded);
      EXPECT_EQ(ui.dialogs, 0);
      vx::test::Pump(200);
      EXPECT_FALSE(WorkbenchStarted());
    }
  }
}

TEST_F(StartupTest, LaunchWorkbenchTellsMissingFromUnstartable) {
  EXPECT_EQ(LaunchWorkbench(folder_.Path()), 1);
  std::ofstream(Workbench()) << "not a program";
  ::chmod(Workbench().c_str(), 0644);
  EXPECT_EQ(LaunchWorkbench(folder_.Path()), 2);
  // A workbench that cannot be started opens the dialog, so the user can fetch it again.
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kDialogShown);
}

}  // namespace
}  // namespace vx::launcher::test
