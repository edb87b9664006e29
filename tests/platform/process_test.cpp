#include "platform/process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using platform::NamedMutex;

namespace {

using vx::test::TempDir;

// Sets (or with nullopt unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFFu;
}

void WriteFile(const std::string& path, const std::string& text, unsigned mode) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// A script that records its arguments, one per line, into `record` (written whole at the end so
// a reader never sees half of it).
void WriteRecorder(const std::string& path, const std::string& record) {
  WriteFile(path,
            "#!/bin/sh\n"
            "out='" +
                record +
                "'\n"
                ": > \"$out.part\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                "mv \"$out.part\" \"$out\"\n",
            0755);
}

std::optional<std::vector<std::string>> WaitForRecord(const std::string& record) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(record);
    if (in) {
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Our child processes, running or zombie.
std::vector<std::string> ChildStates() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) continue;
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid()) found.push_back(entry.path().filename().string() + ":" + state);
  }
  return found;
}

TEST(ProcessFolders, ProgramFolderHoldsTheRunningBinary) {
  std::string folder = platform::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder[0], '/');
  EXPECT_TRUE(fs::is_regular_file(folder + program_invocation_short_name)) << folder;
}

TEST(ProcessFolders, UserDataFolderFollowsXdgThenHome) {
  TempDir tmp;
  struct Case {
    const char* what;
    std::optional<std::string> xdg;
    std::string expected;
  } cases[] = {
      {"XDG_DATA_HOME, not existing yet", tmp / "deep/data", tmp / "deep/data/vxsuite/"},
      {"XDG_DATA_HOME with trailing slash", tmp / "x/", tmp / "x/vxsuite/"},
      {"no XDG_DATA_HOME", std::nullopt, tmp / "home/.local/share/vxsuite/"},
      {"relative XDG_DATA_HOME is ignored", std::string("rel/data"),
       tmp / "home/.local/share/vxsuite/"},
  };
  ScopedEnv home("HOME", tmp / "home");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(platform::UserDataFolder(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(ModeOf(c.expected), 0700u);
  }
  EXPECT_FALSE(fs::exists("rel")) << "a relative XDG_DATA_HOME created a folder in the cwd";
}

TEST(ProcessFolders, UserDataSubfolderIsCreatedPrivate) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp / "data");
  std::string sub = platform::UserDataSubfolder("vxTempData");
  EXPECT_EQ(sub, tmp / "data/vxsuite/vxTempData/");
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(ModeOf(sub), 0700u);
  EXPECT_EQ(ModeOf(tmp / "data/vxsuite"), 0700u);
  // A second call finds it in place.
  EXPECT_EQ(platform::UserDataSubfolder("vxTempData"), sub);
}

TEST(ProcessFolders, MakeFoldersCreatesParentsAndReportsFailure) {
  TempDir tmp;
  EXPECT_TRUE(platform::MakeFolders(tmp / "a/b/c", 0750));
  EXPECT_EQ(ModeOf(tmp / "a/b/c"), 0750u);
  EXPECT_TRUE(platform::MakeFolders(tmp / "a/b/c/", 0750)) << "existing folder, trailing slash";
  WriteFile(tmp / "file", "x", 0644);
  EXPECT_FALSE(platform::MakeFolders(tmp / "file"));
  EXPECT_FALSE(platform::MakeFolders(tmp / "file/sub"));
  EXPECT_FALSE(platform::MakeFolders(""));
}

TEST(ProcessFolders, RuntimeFolderIsOursAlone) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> plant;
    bool accepted;
    bool rootOnly;
  } cases[] = {
      {"fresh", [](const TempDir&) {}, true, false},
      {"ours but too open is tightened",
       [](const TempDir& t) {
         mkdir((t / "vxsuite").c_str(), 0700);
         chmod((t / "vxsuite").c_str(), 0777);
       },
       true, false},
      {"a link to another folder",
       [](const TempDir& t) {
         mkdir((t / "elsewhere").c_str(), 0700);
         symlink((t / "elsewhere").c_str(), (t / "vxsuite").c_str());
       },
       false, false},
      {"a plain file", [](const TempDir& t) { WriteFile(t / "vxsuite", "", 0600); }, false, false},
      {"someone else's folder",
       [](const TempDir& t) {
         mkdir((t / "vxsuite").c_str(), 0700);
         EXPECT_EQ(chown((t / "vxsuite").c_str(), 65534, 65534), 0);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && geteuid() != 0) continue;  // only root can hand a folder to someone else
    TempDir tmp;
    c.plant(tmp);
    ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.Path());
    std::string folder = platform::RuntimeFolder();
    if (c.accepted) {
      EXPECT_EQ(folder, tmp / "vxsuite/");
      EXPECT_EQ(ModeOf(folder), 0700u);
    } else {
      EXPECT_EQ(folder, "");
    }
  }
}

TEST(ProcessFolders, RuntimeFolderFallsBackToTmp) {
  TempDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", tmp / "missing");
  std::string expected = "/tmp/vxsuite-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(platform::RuntimeFolder(), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);
}

TEST(StartProgram, PassesArgumentsAsTheyAreWithoutAShell) {
  TempDir tmp;
  WriteRecorder(tmp / "recorder", tmp / "record");
  const std::vector<std::string> args = {"two words",
                                         "it's \"quoted\"",
                                         "a;b && c | d",
                                         "$(touch " + tmp / "pwned)",
                                         "`touch " + tmp / "pwned`",
                                         "病历 影像.dcm",
                                         "",
                                         "*",
                                         "  leading and trailing  ",
                                         "c:\\vxTempData\\"};
  EXPECT_GT(platform::StartProgram(tmp / "recorder", args), 31);
  auto record = WaitForRecord(tmp / "record");
  ASSERT_TRUE(record) << "the program did not run";
  EXPECT_EQ(*record, args);
  EXPECT_FALSE(fs::exists(tmp / "pwned"));
}

TEST(StartProgram, BareNameIsFoundInProgramFolderThenPath) {
  TempDir first, second;
  const std::string name = "vx-recorder-" + std::to_string(getpid());
  // Entries that are not runnable files are passed over.
  mkdir((first / name).c_str(), 0755);
  TempDir third;
  WriteFile(third / name, "#!/bin/sh\ntouch '" + third / "ran" + "'\n", 0644);
  WriteRecorder(second / name, second / "record");
  ScopedEnv path(
      "PATH", first.Path() + ":" + third.Path() + "::" + second.Path() + ":" + std::getenv("PATH"));
  EXPECT_EQ(platform::StartProgram(name, {"via PATH"}), 33);
  auto record = WaitForRecord(second / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{"via PATH"});
  EXPECT_FALSE(fs::exists(third / "ran"));

  // The suite's own folder wins over PATH.
  const std::string own = platform::ProgramFolder() + name;
  WriteRecorder(own, first / "own-record");
  EXPECT_EQ(platform::StartProgram(name, {"from program folder"}), 33);
  record = WaitForRecord(first / "own-record");
  unlink(own.c_str());
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{"from program folder"});
}

TEST(StartProgram, MissingOrUnrunnableProgramGivesTwo) {
  TempDir tmp;
  WriteFile(tmp / "not-executable", "#!/bin/sh\n", 0644);
  const std::string cases[] = {
      "", "vx-no-such-program-anywhere", tmp / "missing", tmp / "not-executable", tmp.Path(),
  };
  for (const std::string& program : cases)
    EXPECT_EQ(platform::StartProgram(program, {"x"}), 2) << program;
}

TEST(StartProgram, ChildrenAreReaped) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(platform::StartProgram("true", {}), 33);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::string> children = ChildStates();
  while (!children.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    children = ChildStates();
  }
  EXPECT_TRUE(children.empty()) << "left over (pid:state): " << ::testing::PrintToString(children);
}

// The caller hears how each program ended, after it ended: by itself with its code, or by a
// signal (killed, as the system does to a program that takes too much memory).
TEST(StartProgram, TheEndOfAProgramIsReportedWithItsCodeOrSignal) {
  TempDir tmp;
  WriteFile(tmp / "exits", "#!/bin/sh\nexit \"$1\"\n", 0755);
  WriteFile(tmp / "killed", "#!/bin/sh\nkill -KILL $$\n", 0755);
  const struct {
    std::string program;
    std::vector<std::string> args;
    platform::ProgramEnd end;
    bool clean;
  } cases[] = {
      {tmp / "exits", {"0"}, {0, 0}, true},
      {tmp / "exits", {"3"}, {3, 0}, false},
      {tmp / "killed", {}, {0, SIGKILL}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args[0]));
    std::promise<platform::ProgramEnd> ended;
    std::future<platform::ProgramEnd> end = ended.get_future();
    ASSERT_EQ(platform::StartProgram(c.program, c.args, false,
                                     [&](const platform::ProgramEnd& e) { ended.set_value(e); }),
              33);
    ASSERT_EQ(end.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const platform::ProgramEnd got = end.get();
    EXPECT_EQ(got, c.end);
    EXPECT_EQ(got.Clean(), c.clean);
  }
  // Not started: nothing is reported.
  bool called = false;
  EXPECT_EQ(platform::StartProgram(tmp / "missing", {}, false,
                                   [&](const platform::ProgramEnd&) { called = true; }),
            2);
  EXPECT_FALSE(called);
  // A callback that throws ends only itself.
  std::promise<void> thrown;
  ASSERT_EQ(platform::StartProgram("true", {}, false,
                                   [&](const platform::ProgramEnd&) {
                                     thrown.set_value();
                                     throw std::runtime_error("a callback that throws");
                                   }),
            33);
  EXPECT_EQ(thrown.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(OpenDocument, OnlyWebAddressesAndLocalPathsAreOpenable) {
  TempDir tmp;
  WriteFile(tmp / "报告 1.pdf", "%PDF", 0644);
  struct Case {
    std::string target;
    bool openable;
  } cases[] = {
      {"http://example.com/", true},
      {"https://example.com/a?b=c&d=e", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"hTTp://host:8080/path with blanks", true},
      {tmp.Path(), true},
      {tmp / "报告 1.pdf", true},
      {"", false},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"http:example.com", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {" http://example.com/", false},
      {"-h", false},
      {"--help", false},
      {"http://example.com/\nsecond line", false},
      {tmp / "missing.pdf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::IsOpenableDocument(c.target), c.openable) << '"' << c.target << '"';
    if (!c.openable) {
      EXPECT_FALSE(platform::OpenDocument(c.target)) << c.target;
    }
  }
}

TEST(OpenDocument, HandsTheTargetToXdgOpenAsOneArgument) {
  TempDir tmp;
  WriteRecorder(tmp / "xdg-open", tmp / "record");
  ScopedEnv path("PATH", tmp.Path() + ":" + std::getenv("PATH"));
  const std::string address = "https://example.com/a b?x=1;y=$(id)";
  ASSERT_TRUE(platform::OpenDocument(address));
  auto record = WaitForRecord(tmp / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{address});

  // A relative path goes out absolute, so the handler cannot take it for an address.
  fs::remove(tmp / "record");
  WriteFile(tmp / "mailto:x", "", 0644);
  std::string oldCwd = fs::current_path();
  ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
  bool opened = platform::OpenDocument("mailto:x");
  ASSERT_EQ(chdir(oldCwd.c_str()), 0);
  ASSERT_TRUE(opened);
  record = WaitForRecord(tmp / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{fs::canonical(tmp.Path()).string() + "/mailto:x"});
}

class NamedMutexTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.Path()};
};

TEST_F(NamedMutexTest, SecondHolderInTheSameProcessSeesItTaken) {
  auto first = std::make_unique<NamedMutex>("vxSlicora/single");
  EXPECT_TRUE(first->Owned());
  EXPECT_FALSE(first->AlreadyExists());
  EXPECT_EQ(ModeOf(tmp_ / "vxsuite/vxSlicora_single.lock"), 0600u);
  {
    NamedMutex second("vxSlicora/single");
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Owned());
    NamedMutex other("vxTridex");
    EXPECT_TRUE(other.Owned()) << "different names do not conflict";
  }
  first.reset();
  NamedMutex third("vxSlicora/single");
  EXPECT_TRUE(third.Owned());
}

TEST_F(NamedMutexTest, AnotherProcessSeesItTakenUntilReleased) {
  // 0: taken by someone else, 1: we got it, 2: neither.
  auto childSees = [] {
    pid_t pid = fork();
    if (pid == 0) {
      NamedMutex m("single");
      _exit(m.AlreadyExists() ? 0 : m.Owned() ? 1 : 2);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto held = std::make_unique<NamedMutex>("single");
  ASSERT_TRUE(held->Owned());
  EXPECT_EQ(childSees(), 0);
  held.reset();
  EXPECT_EQ(childSees(), 1);
}

TEST_F(NamedMutexTest, UnsafeRuntimeFolderGivesNoLock) {
  TempDir other;
  fs::remove_all(tmp_ / "vxsuite");
  symlink(other.Path().c_str(), (tmp_ / "vxsuite").c_str());
  NamedMutex m("single");
  EXPECT_FALSE(m.Owned());
  EXPECT_FALSE(m.AlreadyExists());
  EXPECT_FALSE(fs::exists(other / "single.lock"));
}

}  // namespace
