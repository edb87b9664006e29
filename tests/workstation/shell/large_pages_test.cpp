// The workstation's restart on large pages, seen from outside: a probe program started with
// several environments tells how often it entered main, what GLIBC_TUNABLES it ran with and the
// process name it ends with (the name ps, top and pgrep go by).
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// The process name of a program file: its file name, cut to the kernel's 15 characters.
std::string ProcessName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1).substr(0, 15);
}

// The probe's line: entries, tunables, process name, its first argument.
std::string RunProbe(const std::string& environment,
                     const std::string& program = VX_LARGE_PAGES_PROBE) {
  const std::string command = "env -u GLIBC_TUNABLES -u PROBE_ENTRIES -u PROBE_REMOVE " +
                              environment + " '" + program + "' 'a b'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char line[512] = {};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string out = read ? line : "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(LargePages, TheProgramRestartsOnceWithTheTunableItsArgumentsAndItsName) {
  const std::string name = ProcessName(VX_LARGE_PAGES_PROBE);
  struct Case {
    const char* environment;
    const char* tunables;
    const char* entries;
  } cases[] = {
      // Started plainly: a second entry, huge pages asked for, the argument whole.
      {"", "glibc.malloc.hugetlb=1", "2"},
      // Other tunables are kept in front.
      {"GLIBC_TUNABLES=glibc.malloc.check=0", "glibc.malloc.check=0:glibc.malloc.hugetlb=1", "2"},
      // The user's own choice of huge pages stands, without a restart.
      {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunProbe(c.environment),
              std::string(c.entries) + " " + c.tunables + " " + name + " a b")
        << c.environment;
}

// A program file removed while it runs (an update replaced it) is started again as it is, under
// its name still.
TEST(LargePages, AProgramFileRemovedWhileItRunsRestartsUnderItsName) {
  vx::test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string copy = dir / "vxProbe64";
  std::filesystem::copy_file(VX_LARGE_PAGES_PROBE, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  EXPECT_EQ(RunProbe("PROBE_REMOVE=1", copy), "2 glibc.malloc.hugetlb=1 vxProbe64 a b");
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the probe did not remove itself";
}

}  // namespace
