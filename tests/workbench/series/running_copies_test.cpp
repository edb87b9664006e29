// The running copies of one user: each copy's entry is known to the others while its process
// runs, whatever folder it works in, and goes when the process ends.
#include "workbench/series/running_copies.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/temp_dir.h"

// Runs a step just before the next flock(LOCK_NB) of this process, then locks as ever: the moment
// between a registry entry's making and its lock, made certain.
namespace {
std::function<void()>* beforeNextLock = nullptr;
}  // namespace

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const auto next = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  if (beforeNextLock != nullptr && (operation & LOCK_NB) != 0) {
    std::function<void()>* step = beforeNextLock;
    beforeNextLock = nullptr;
    (*step)();
  }
  return next(fd, operation);
}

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

// A scan that comes between a copy's making of its entry and its lock judges the entry ended and
// removes it: the copy still ends up with an entry that has a name and is seen by others.
TEST(RunningCopiesTest, AScanBetweenTheEntrysMakingAndItsLockLeavesTheCopyAnEntry) {
  test::TempDir dir("vx_copies_race_");
  ASSERT_TRUE(dir.Ok());
  const std::string folder = dir.Path() + "copies/";
  fs::create_directories(folder);
  bool scanned = false;
  std::function<void()> scan = [&] {
    // A close elsewhere, looking for other copies, finds the new entry unlocked.
    EXPECT_FALSE(OtherCopiesRunIn(folder, ""));
    scanned = true;
  };
  beforeNextLock = &scan;
  RunningCopy self = RunningCopy::Enter(folder);
  beforeNextLock = nullptr;
  ASSERT_TRUE(scanned);
  ASSERT_FALSE(self.Name().empty());
  EXPECT_TRUE(fs::exists(folder + self.Name())) << "the copy holds an entry without a name";
  EXPECT_EQ(CountEntries(folder), 1);
  // Another process sees it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(OtherCopiesRunIn(folder, "") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy is invisible to others";
}

// A program started with `args` and `env` added, its output and input piped; stopped by Stop.
struct Holder {
  pid_t pid = -1;
  int in = -1, out = -1;
};

Holder Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int in[2], out[2];
  Holder h;
  if (::pipe(in) != 0 || ::pipe(out) != 0) return h;
  h.pid = ::fork();
  if (h.pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  h.in = in[1];
  h.out = out[0];
  return h;
}

// What the holder said ("y" entered, "n" not), waiting at most a minute; empty when nothing.
std::string Said(const Holder& h) {
  pollfd p{h.out, POLLIN, 0};
  char c = 0;
  if (::poll(&p, 1, 60000) != 1 || ::read(h.out, &c, 1) != 1) return {};
  return std::string(1, c);
}

void Stop(Holder& h) {
  ::close(h.in);
  ::close(h.out);
  for (int i = 0; i < 600 && ::waitpid(h.pid, nullptr, WNOHANG) == 0; ++i) ::usleep(100000);
  ::kill(h.pid, SIGKILL);
  ::waitpid(h.pid, nullptr, 0);
}

// Copies that share a data folder meet, whatever runtime folder each has (another machine's, or
// none: su, ssh, cron), and meet in that data folder.
TEST(RunningCopiesTest, CopiesSharingADataFolderMeetWhateverTheirRuntimeFolders) {
  test::TempDir dir("vx_copies_runtime_");
  ASSERT_TRUE(dir.Ok());
  fs::create_directories(dir.Path() + "run-a");
  fs::create_directories(dir.Path() + "run-b");
  const std::string data = dir.Path() + "data";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string keptData = oldData ? oldData : "", keptRuntime = oldRuntime ? oldRuntime : "";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string runtimes[] = {dir.Path() + "run-a", dir.Path() + "run-b", ""};
  for (const std::string& mine : runtimes) {
    for (const std::string& theirs : runtimes) {
      if (mine.empty()) {
        ::unsetenv("XDG_RUNTIME_DIR");
      } else {
        ::setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
      }
      EXPECT_EQ(RunningCopiesFolder(), data + "/vxsuite/copies/") << "runtime " << mine;
      std::vector<std::string> env = {"XDG_DATA_HOME=" + data};
      std::vector<std::string> args = {VX_COPY_ENTRY_HOLDER};
      if (theirs.empty()) {
        args.insert(args.begin(), {"env", "-u", "XDG_RUNTIME_DIR"});
      } else {
        env.push_back("XDG_RUNTIME_DIR=" + theirs);
      }
      Holder other = Start(args, env);
      ASSERT_GT(other.pid, 0);
      ASSERT_EQ(Said(other), "y");
      EXPECT_TRUE(OtherCopiesRun()) << "runtime here '" << mine << "', there '" << theirs << "'";
      Stop(other);
      EXPECT_FALSE(OtherCopiesRun()) << "an ended copy still counts";
    }
  }
  if (oldData) {
    ::setenv("XDG_DATA_HOME", keptData.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  if (oldRuntime) {
    ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// This machine as an entry names it: host name, boot id, process-number space.
struct ThisMachine {
  std::string host, boot, pids;
  ThisMachine() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    host = name;
    std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
    struct stat st {};
    ::stat("/proc/self/ns/pid", &st);
    pids = std::to_string(st.st_ino);
  }
};

// The start time of a process, field 22 of /proc/<pid>/stat, counted after the name's ')'.
unsigned long long StartOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 22; ++i) fields >> field;
  unsigned long long start = 0;
  fields >> start;
  return start;
}

// A process that ended but that its parent has not reaped yet (a workstation the workbench
// started, killed a moment ago) runs no more, judged by its start time or by its number alone.
TEST(RunningCopiesTest, AnEndedProcessNotYetReapedHasEnded) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[1]);
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  const unsigned long long start = platform::ProcessStartTime(child);
  EXPECT_NE(start, 0u);
  const platform::Machine machine = platform::ThisMachine();
  EXPECT_EQ(platform::JudgeProcess(machine, child, start), platform::ProcessJudged::kRuns);
  ::close(ready[1]);
  // Wait, bounded, for the child to become a zombie, never reaping it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(platform::ProcessStartTime(child), 0u);
  EXPECT_EQ(platform::JudgeProcess(machine, child, start), platform::ProcessJudged::kEnded);
  EXPECT_EQ(platform::JudgeProcess(machine, child, 0), platform::ProcessJudged::kEnded);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
}

// Where no lock tells, an entry is judged only on the machine it names: an entry of another
// machine (or of another process-number space here) stays and counts as running, one of this
// machine's earlier boot goes; with locks, an entry whose copy said it held none is judged alike.
TEST(RunningCopiesTest, OnlyTheMachineAnEntryNamesJudgesItsProcess) {
  test::TempDir dir("vx_copies_machine_");
  ASSERT_TRUE(dir.Ok());
  const std::string folder = dir.Path() + "copies/";
  fs::create_directories(folder);
  const ThisMachine here;
  ASSERT_FALSE(here.boot.empty());
  // A process number that runs nothing here: a child that ended.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string deadHere = std::to_string(ended) + " 12345";
  const std::string self = std::to_string(::getpid()) + " " + std::to_string(StartOf(::getpid()));
  const std::string otherBoot = "00000000-1111-2222-3333-444444444444";
  const struct {
    std::string text;
    bool locks;  // the folder takes locks
    bool runs;
  } cases[] = {
      {deadHere + " 0 " + here.boot + " " + here.pids + " another-host.example", false, true},
      {deadHere + " 1 " + here.boot + " " + here.pids + " another-host.example", false, true},
      {deadHere + " 0 " + here.boot + " 1 " + here.host, false, true},
      {deadHere + " 0 " + otherBoot + " " + here.pids + " " + here.host, false, false},
      {deadHere + " 0 " + here.boot + " " + here.pids + " " + here.host, false, false},
      {self + " 0 " + here.boot + " " + here.pids + " " + here.host, false, true},
      {deadHere, false, false},
      {self, false, true},
      {deadHere + " 0 " + here.boot + " " + here.pids + " another-host.example", true, true},
      {deadHere + " 1 " + here.boot + " " + here.pids + " another-host.example", true, false},
      {deadHere + " 0 " + here.boot + " " + here.pids + " " + here.host, true, false},
  };
  for (const auto& c : cases) {
    if (!c.locks) ::setenv("VX_TEST_FLOCK_REFUSED_UNDER", fs::canonical(folder).c_str(), 1);
    { std::ofstream(folder + "slicora-1-0123456789abcdef") << c.text << "\n"; }
    // Without the preloaded library no lock is refused: nothing to tell.
    const int probe = ::open((folder + "slicora-1-0123456789abcdef").c_str(), O_RDWR);
    const bool refused = ::flock(probe, LOCK_SH | LOCK_NB) != 0;
    ::close(probe);
    if (!c.locks && !refused) {
      ::unsetenv("VX_TEST_FLOCK_REFUSED_UNDER");
      GTEST_SKIP() << "run without the preloaded library that refuses locks";
    }
    EXPECT_EQ(OtherCopiesRunIn(folder, ""), c.runs) << c.text << (c.locks ? ", locks" : "");
    EXPECT_EQ(CountEntries(folder), c.runs ? 1 : 0) << c.text << (c.locks ? ", locks" : "");
    fs::remove(folder + "slicora-1-0123456789abcdef");
    ::unsetenv("VX_TEST_FLOCK_REFUSED_UNDER");
  }
}

// A copy in another process-number space (a container on this machine stands for another machine
// here) whose folder takes no locks: its entry is not judged by this space's process numbers.
TEST(RunningCopiesTest, ACopyInAnotherProcessSpaceIsNotJudgedByThisOnesNumbers) {
  test::TempDir dir("vx_copies_pidns_");
  ASSERT_TRUE(dir.Ok());
  const std::string folder = dir.Path() + "copies/";
  fs::create_directories(folder);
  if (std::system(
          "unshare --user --pid --fork --mount-proc --map-root-user true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no process-number space of its own can be made here (unshare)";
  const std::string refused = "VX_TEST_FLOCK_REFUSED_UNDER=" + fs::canonical(folder).string();
  Holder other = Start({"unshare", "--user", "--pid", "--fork", "--mount-proc", "--map-root-user",
                        VX_COPY_ENTRY_HOLDER, folder},
                       {refused});
  ASSERT_GT(other.pid, 0);
  ASSERT_EQ(Said(other), "y");
  ::setenv("VX_TEST_FLOCK_REFUSED_UNDER", fs::canonical(folder).c_str(), 1);
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  std::ifstream entry(folder + names[0]);
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(OtherCopiesRunIn(folder, "")) << "entry " << text;
  EXPECT_EQ(CountEntries(folder), 1) << "the other space's entry was removed: " << text;
  ::unsetenv("VX_TEST_FLOCK_REFUSED_UNDER");
  Stop(other);
}

}  // namespace
}  // namespace vx
