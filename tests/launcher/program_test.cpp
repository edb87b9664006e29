// vxRenova itself, copied into a temporary program folder beside a stand-in workbench: when
// nothing is outdated it starts the workbench with the launch keyword and ends without a window,
// over HTTPS with the CA its configuration names, or without asking the site at all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "launcher/install.h"
#include "launcher/update_items.h"
#include "shared/date_version.h"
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

// Every program the version list can name carries the build's version marker, and the
// launcher's own reader finds it: offered at the build's date, nothing is outdated, and each
// program would be accepted as the file offered.
TEST_F(ProgramTest, EveryProgramCarriesTheBuildsVersion) {
  // The build's version a.b.c.d is dated by its last two parts: year c + 2020, MMDD d - 2000.
  unsigned a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(std::sscanf(VX_BUILD_VERSION, "%u.%u.%u.%u", &a, &b, &c, &d), 4);
  const std::int32_t date = static_cast<std::int32_t>((c + 2020) * 10000 + (d - 2000));
  const std::pair<std::string, std::string> programs[] = {
      {"vxRenova", VX_RENOVA},
      {"vxSlicora64", VX_SLICORA},
      {"vxTridex64", VX_TRIDEX},
      {"vxLitescope", VX_LITESCOPE},
  };
  std::vector<std::pair<std::string, std::string>> offered;
  for (const auto& [name, built] : programs) {
    fs::remove(Program(name));
    fs::create_symlink(built, Program(name));  // the built programs are large: not copied
    offered.emplace_back(name, std::to_string(date));
  }
  Site().SetVersionList(offered);
  UpdateItemList list;
  EXPECT_EQ(list.CheckForUpdates(settings_, {}), 0);
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.At(i).needUpdate, 0) << list.At(i).name;
  for (const auto& [name, built] : programs) {
    SCOPED_TRACE(name);
    DateVersion version;
    EXPECT_EQ(ReadFileDateVersion(Program(name), &version), 0);
    EXPECT_EQ(version.DateValue(), date);
    Expectation expected;
    expected.size = static_cast<std::int64_t>(fs::file_size(built));
    expected.program = true;
    expected.offeredDate = date;
    EXPECT_EQ(CheckCandidate(built, expected), "");
  }
}

}  // namespace
}  // namespace vx::launcher::test
