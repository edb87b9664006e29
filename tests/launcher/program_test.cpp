// vxRenova itself, copied into a temporary program folder beside a stand-in workbench: when
// nothing is outdated it starts the workbench with the launch keyword and ends without a window,
// over HTTPS with the CA its configuration names, or without asking the site at all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <string>
#include <vector>

#include "shared/launch.h"
#include "tests/launcher/launcher_fixture.h"

namespace vx::launcher::test {
namespace {

class ProgramTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    Install("vxRenova", VX_RENOVA);
    Install("vxSlicora64", kOldProgram);
  }

  // Runs the copied launcher; false when it did not end by itself (a window waited).
  bool Run() {
    QProcess process;
    process.start(QString::fromStdString(Program("vxRenova")), {});
    if (!process.waitForStarted(10000)) return false;
    if (process.waitForFinished(60000)) return process.exitCode() == 0;
    process.kill();
    process.waitForFinished(5000);
    return false;
  }
};

TEST_F(ProgramTest, NothingOutdatedStartsTheWorkbench) {
  // The launcher's own version is the one offered, and the workbench's too.
  Site().SetVersionList({{"vxRenova", "20261214"}, {"vxSlicora64", std::to_string(kOldDate)}});
  Config().WriteString("Voxamo", "UpdateSite", Site().Address());
  Config().WriteString("Voxamo", "UpdateCaFile", Site().CaFile());
  ASSERT_TRUE(Run());
  EXPECT_EQ(RecordedArguments(Program("vxSlicora64")), std::vector<std::string>{kLaunchKeyword});
  EXPECT_EQ(Site().Requests(), std::vector<std::string>{"/update/update.html"});
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kOldProgram));
}

TEST_F(ProgramTest, NoCheckStartsTheWorkbenchWithoutAskingTheSite) {
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  Config().WriteString("Voxamo", "UpdateSite", Site().Address());
  ASSERT_TRUE(Run());
  EXPECT_EQ(RecordedArguments(Program("vxSlicora64")), std::vector<std::string>{kLaunchKeyword});
  EXPECT_TRUE(Site().Requests().empty());
}

}  // namespace
}  // namespace vx::launcher::test
