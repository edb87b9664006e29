// What the journey harness makes of a desktop it cannot have: a missing program skips the journey
// and names it; a desktop that does not start fails it, with the server's log. Each case runs a
// journey in a child process, with a PATH that hides or fakes the desktop's programs, and reads
// its exit code (77: skipped, see test_main.cpp) and its output.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/journey.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kSkipped = 77;

struct ChildRun {
  int exitCode = -1;
  std::string output;
};

// This program again, running only the journey below with PATH set to `path`.
ChildRun RunJourney(const vx::test::TempDir& dir, const std::string& path) {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
  const std::string log = dir / "journey.log";
  const std::string command = "PATH='" + path + "' '" + self +
                              "' --gtest_filter=HarnessChild.DISABLED_StartsADesktop"
                              " --gtest_also_run_disabled_tests > '" +
                              log + "' 2>&1";
  const int status = std::system(command.c_str());
  ChildRun run;
  if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
}

}  // namespace

// Run only by the tests below (disabled, so that a plain run never counts it).
class HarnessChild : public vx::test::journey::JourneyTest {};
TEST_F(HarnessChild, DISABLED_StartsADesktop) { SUCCEED(); }

TEST(JourneyHarness, AMissingServerSkipsAndSaysWhichProgram) {
  const vx::test::TempDir dir("vx_harness_");
  ASSERT_TRUE(dir.Ok());
  const ChildRun run = RunJourney(dir, dir.Path());  // a PATH with nothing on it
  EXPECT_EQ(run.exitCode, kSkipped) << run.output;
  EXPECT_NE(run.output.find("Xvfb is not installed"), std::string::npos) << run.output;
}

TEST(JourneyHarness, AServerThatDoesNotStartFailsWithItsLog) {
  const vx::test::TempDir dir("vx_harness_");
  ASSERT_TRUE(dir.Ok());
  // An X server that gives up at once, and a window manager that is never reached.
  WriteScript(dir / "Xvfb", "echo 'fake server: no screens found' >&2; exit 1");
  WriteScript(dir / "openbox", "exit 1");
  const ChildRun run = RunJourney(dir, dir.Path() + ":/usr/bin:/bin");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("did not start, twice"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("fake server: no screens found"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

// The window manager answers a question asked after input only once it has handled that input,
// and an empty screen has no window at any point.
class HarnessDesktop : public vx::test::journey::JourneyTest {};
TEST_F(HarnessDesktop, TheWindowManagerAnswersAfterTheInputBefore) {
  desktop().Drag(100, 100, 400, 300, 10);
  EXPECT_TRUE(desktop().WaitForWindowManager());
  EXPECT_TRUE(desktop().WaitForWindowManager());
  EXPECT_EQ(desktop().WindowAt(200, 200), 0u);
  EXPECT_EQ(desktop().Pointer(), std::make_pair(400, 300));
}
