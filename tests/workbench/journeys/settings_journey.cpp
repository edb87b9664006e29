// The workbench's settings as another program changes them while it runs: another copy's
// settings dialog or screenshot dialog saves into the shared "Voxamo配置.ini", and closing this
// copy keeps what that one saved.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

using SettingsJourney = JourneyTest;

TEST_F(SettingsJourney, ClosingKeepsWhatAnotherProgramSavedMeanwhile) {
  const std::string ini = suite().SharedIni();
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo_QR", "QRServerIP", "127.0.0.1"));
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenshotPath", ""));
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb) << "the workbench did not show";

  // Another writer, while the workbench runs.
  const std::string shots = suite().Home() + "shots/";
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo_QR", "QRServerIP", "10.9.8.7"));
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenshotPath", shots));

  desktop().Key("alt+F4");
  ASSERT_EQ(suite().WaitExit(wb->pid, seconds(60)), 0) << "the workbench did not close";
  std::map<std::string, std::string> after = Suite::IniKeys(ini);
  EXPECT_EQ(after["Voxamo_QR/QRServerIP"], "10.9.8.7");
  EXPECT_EQ(after["Voxamo/SaveScreenshotPath"], shots);
  // The kept keys the file lacked are written at the close as ever.
  EXPECT_EQ(after["Voxamo_QR/QRServerPort"], "109");
  EXPECT_EQ(after["Voxamo_QR/QRCallingAET"], "QRSCU");
}

// The shared settings file of a group's folder, another member's (its group's, 0660) and known
// by a second name: what the close writes keeps it theirs, as readable, and one file under both
// names, with nothing left beside it.
TEST_F(SettingsJourney, ClosingKeepsTheSharedFilesOwnerGroupModeAndLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the settings file another owner";
  constexpr uid_t kOwner = 2001;
  constexpr gid_t kGroup = 3000;
  const std::string ini = suite().SharedIni();
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo_QR", "QRServerIP", "127.0.0.1"));
  const std::string other = ini + ".other-name";
  ASSERT_EQ(::link(ini.c_str(), other.c_str()), 0);
  ASSERT_EQ(::chown(ini.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(ini.c_str(), 0660), 0);
  const std::filesystem::path folder = std::filesystem::path(ini).parent_path();
  auto besides = [&] {
    std::vector<std::string> names;
    const std::string base = std::filesystem::path(ini).filename();
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename();
      if (name.find(base) != std::string::npos && name != base) names.push_back(name);
    }
    return names;
  };
  const std::vector<std::string> before = besides();

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb) << "the workbench did not show";
  desktop().Key("alt+F4");
  ASSERT_EQ(suite().WaitExit(wb->pid, seconds(60)), 0) << "the workbench did not close";

  std::map<std::string, std::string> after = Suite::IniKeys(ini);
  EXPECT_EQ(after["Voxamo_QR/QRServerIP"], "127.0.0.1");
  EXPECT_EQ(after["Voxamo_QR/QRServerPort"], "109") << "the close wrote nothing";
  EXPECT_EQ(Suite::IniKeys(other), after) << "the second name kept the old file";
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOwner);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(besides(), before);
}

}  // namespace
}  // namespace vx::test::journey
