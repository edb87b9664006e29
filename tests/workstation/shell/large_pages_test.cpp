// The workstation's restart on large pages, seen from outside: a probe program started with
// several environments tells how often it entered main and what GLIBC_TUNABLES it ran with.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

namespace {

// The probe's line: entries, tunables, its first argument.
std::string RunProbe(const std::string& environment) {
  const std::string command = "env -u GLIBC_TUNABLES -u PROBE_ENTRIES " + environment + " '" +
                              VX_LARGE_PAGES_PROBE + "' 'a b'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char line[512] = {};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string out = read ? line : "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(LargePages, TheProgramRestartsOnceWithTheTunableAndItsArguments) {
  struct Case {
    const char* environment;
    const char* expected;
  } cases[] = {
      // Started plainly: a second entry, huge pages asked for, the argument whole.
      {"", "2 glibc.malloc.hugetlb=1 a b"},
      // Other tunables are kept in front.
      {"GLIBC_TUNABLES=glibc.malloc.check=0", "2 glibc.malloc.check=0:glibc.malloc.hugetlb=1 a b"},
      // The user's own choice of huge pages stands, without a restart.
      {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "1 glibc.malloc.hugetlb=0 a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunProbe(c.environment), c.expected) << c.environment;
}

}  // namespace
