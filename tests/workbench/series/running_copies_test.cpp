// The running copies of one user: each copy's entry is known to the others while its process
// runs, whatever folder it works in, and goes when the process ends.
#include "workbench/series/running_copies.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

int CountEntries(const std::string& folder) {
  int n = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

TEST(RunningCopiesTest, AnotherProcessIsKnownWhileItRunsAndItsEntryGoesAfter) {
  test::TempDir dir("vx_copies_");
  ASSERT_TRUE(dir.Ok());
  const std::string folder = dir.Path() + "copies/";
  RunningCopy self = RunningCopy::Enter(folder);
  ASSERT_FALSE(self.Name().empty());
  EXPECT_TRUE(self.Locked());
  EXPECT_FALSE(OtherCopiesRunIn(folder, self.Name())) << "a copy alone is not another";
  EXPECT_TRUE(OtherCopiesRunIn(folder, "")) << "a process that did not enter sees this one";

  // Another process enters and waits until told to end, holding its entry.
  int go[2], entered[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(entered), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const RunningCopy other = RunningCopy::Enter(folder);
    const char ok = other.Name().empty() ? 'n' : 'y';
    (void)!::write(entered[1], &ok, 1);
    char c;
    (void)!::read(go[0], &c, 1);
    ::_exit(0);  // no destructors: the entry stays, as after a crash
  }
  char ok = 0;
  ASSERT_EQ(::read(entered[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_TRUE(OtherCopiesRunIn(folder, self.Name()));
  EXPECT_EQ(CountEntries(folder), 2);

  (void)!::write(go[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(OtherCopiesRunIn(folder, self.Name())) << "an ended process still counts";
  EXPECT_EQ(CountEntries(folder), 1) << "the ended copy's entry stayed";

  // An entry that goes removes its file.
  self = RunningCopy();
  EXPECT_EQ(CountEntries(folder), 0);
  for (int fd : {go[0], go[1], entered[0], entered[1]}) ::close(fd);
}

// A folder that takes no locks (the preloaded flock_refused library refuses them under the folder
// named in VX_TEST_FLOCK_REFUSED_UNDER): entries are judged by their process and its start time.
TEST(RunningCopiesTest, WithoutLocksAnEntryIsJudgedByItsProcess) {
  test::TempDir dir("vx_copies_nolock_");
  ASSERT_TRUE(dir.Ok());
  const std::string folder = dir.Path() + "copies/";
  fs::create_directories(folder);
  ::setenv("VX_TEST_FLOCK_REFUSED_UNDER", fs::canonical(folder).c_str(), 1);
  RunningCopy self = RunningCopy::Enter(folder);
  ASSERT_FALSE(self.Name().empty());
  if (self.Locked()) {
    ::unsetenv("VX_TEST_FLOCK_REFUSED_UNDER");
    GTEST_SKIP() << "run without the preloaded library that refuses locks";
  }
  int go[2], entered[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(entered), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const RunningCopy other = RunningCopy::Enter(folder);
    const char ok = other.Name().empty() || other.Locked() ? 'n' : 'y';
    (void)!::write(entered[1], &ok, 1);
    char c;
    (void)!::read(go[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(entered[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_TRUE(OtherCopiesRunIn(folder, self.Name()));
  (void)!::write(go[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(OtherCopiesRunIn(folder, self.Name())) << "an ended process still counts";
  EXPECT_EQ(CountEntries(folder), 1) << "the ended copy's entry stayed";
  self = RunningCopy();
  EXPECT_EQ(CountEntries(folder), 0);
  for (int fd : {go[0], go[1], entered[0], entered[1]}) ::close(fd);
  ::unsetenv("VX_TEST_FLOCK_REFUSED_UNDER");
}

}  // namespace
}  // namespace vx
