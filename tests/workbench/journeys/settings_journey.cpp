// The workbench's settings as another program changes them while it runs: another copy's
// settings dialog or screenshot dialog saves into the shared "Voxamo配置.ini", and closing this
// copy keeps what that one saved.
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

// The file's keys as "section/key" -> value, read line by line as a person reads the file: the
// first line of a key counts.
std::map<std::string, std::string> IniKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path, std::ios::binary);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[") && line.ends_with("]")) {
      section = line.substr(1, line.size() - 2);
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      keys.emplace(section + "/" + line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return keys;
}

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
  std::map<std::string, std::string> after = IniKeys(ini);
  EXPECT_EQ(after["Voxamo_QR/QRServerIP"], "10.9.8.7");
  EXPECT_EQ(after["Voxamo/SaveScreenshotPath"], shots);
  // The kept keys the file lacked are written at the close as ever.
  EXPECT_EQ(after["Voxamo_QR/QRServerPort"], "109");
  EXPECT_EQ(after["Voxamo_QR/QRCallingAET"], "QRSCU");
}

}  // namespace
}  // namespace vx::test::journey
