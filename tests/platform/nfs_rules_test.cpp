// Writers of one settings file where NFS's rules hold (the preloaded nfs_rules library: an
// exclusive flock only on a descriptor open for writing): they take turns and no key is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "tests/platform/preloaded_child.h"
#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `args` with the library preloaded and NFS's rules under `folder`; its process id.
pid_t StartUnderNfsRules(std::vector<std::string> args, const std::string& folder) {
  return vx::test::StartPreloaded(std::move(args), VX_NFS_RULES_LIBRARY,
                                  {"VX_TEST_NFS_UNDER=" + folder});
}

// Four writers, fifty keys each, into a file that is there and into one that is not yet.
TEST(NfsRules, FourWritersOfOneSettingsFileLoseNoKey) {
  constexpr int kWriters = 4, kKeys = 50;
  vx::test::TempDir dir("vx_nfs_");
  ASSERT_TRUE(dir.Ok());
  const std::string folder = fs::canonical(dir.Path()).string() + "/";
  for (const bool there : {true, false}) {
    const std::string path = folder + (there ? "there.ini" : "new.ini");
    if (there) {
      ASSERT_TRUE(platform::Profile(path).WriteString("Other", "x", "1"));
    }
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.push_back(StartUnderNfsRules(
          {VX_SETTINGS_WRITER, path, std::to_string(w), std::to_string(kKeys)}, folder));
      ASSERT_GT(writers.back(), 0);
    }
    for (const pid_t pid : writers)
      EXPECT_EQ(vx::test::WaitForChild(pid, 120s), 0) << "a write said it failed";
    const platform::ProfileSnapshot ini(path);
    int lost = 0;
    for (int w = 0; w < kWriters; ++w)
      for (int k = 0; k < kKeys; ++k)
        if (ini.GetString("S", "w" + std::to_string(w) + "k" + std::to_string(k), "?") !=
            std::to_string(k * 7 + w))
          ++lost;
    EXPECT_EQ(lost, 0) << "of " << kWriters * kKeys << " keys, " << (there ? "file there" : "new");
    if (there) {
      EXPECT_EQ(ini.GetString("Other", "x", "?"), "1");
    }
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.ini", "there.ini"})) << "left beside them";
}

}  // namespace
