// What the launcher's tests share: a temporary program folder with real built programs (two
// stand-ins that differ only in their version markers), the update site of tests/support, and
// settings that point the launcher at both.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/settings.h"
#include "platform/profile.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_site.h"

namespace vx::launcher::test {

namespace fs = std::filesystem;

// The stand-ins' versions (1.0.5.2101 and 1.0.6.2301) as date values.
inline constexpr std::int32_t kOldDate = 20250101;
inline constexpr std::int32_t kNewDate = 20260301;
inline const std::string kOldProgram = VX_STAND_IN_OLD;
inline const std::string kNewProgram = VX_STAND_IN_NEW;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool SameBytes(const std::string& a, const std::string& b) {
  return fs::exists(a) && fs::exists(b) && ReadAll(a) == ReadAll(b);
}

// Runs the event loop until `done` holds or about `ms` have passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    vx::test::Pump(10);
  }
  return true;
}

// The arguments a stand-in recorded when it was started, one a line; waits for the record.
inline std::vector<std::string> RecordedArguments(const std::string& program, int ms = 10000) {
  const std::string record = program + ".args";
  if (!WaitFor([&] { return fs::exists(record); }, ms)) return {"(never started)"};
  std::vector<std::string> args;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

// The one update site of a test program, started on first use.
inline vx::test::UpdateSite& Site() {
  static vx::test::UpdateSite site;
  return site;
}

class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    ASSERT_TRUE(Site().Ok()) << "the update site did not start";
    Site().SetBehaviours({});
    Site().ClearRequests();
    for (const char* name : {"update.html", "vxSlicora64", "vxTridex64", "vxLitescope", "vxRenova",
                             "duVizivuzi", "Dicom.Core.dll"})
      fs::remove(Site().Root() + name);
    settings_.programFolder = folder_.Path();
    settings_.site = Site().Address();
    settings_.configuredSite = settings_.site;
    settings_.caFile = Site().CaFile();
    settings_.ownFileName = "vxRenova";
    settings_.connectTimeoutMs = 5000;
    settings_.readTimeoutMs = 500;
  }

  std::string Program(const std::string& path) const { return folder_.Path() + path; }
  std::string Staged(const std::string& path) const { return settings_.StagingFolder() + path; }

  // Installs a copy of `source` as program folder + path.
  void Install(const std::string& path, const std::string& source) const {
    fs::create_directories(fs::path(Program(path)).parent_path());
    fs::copy_file(source, Program(path), fs::copy_options::overwrite_existing);
  }
  // The four programs of the suite, all at the old version.
  void InstallOldSuite() const {
    for (const char* name : {"vxRenova", "vxSlicora64", "vxTridex64", "vxLitescope"})
      Install(name, kOldProgram);
  }

  platform::Profile Config() const { return platform::Profile(settings_.ConfigPath()); }
  std::string ConfigValue(const char* section, const char* key) const {
    return Config().GetString(section, key, "(none)");
  }

  vx::test::TempDir folder_{"vx_launcher_program_"};
  LauncherSettings settings_;
};

}  // namespace vx::launcher::test
