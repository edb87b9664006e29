/*
 * Exercises the platform layer against the real system: the folders it chooses and their modes,
 * how it starts programs and opens documents, and how its named mutexes keep holders apart. Each
 * test plants files, links or environment variables, calls the platform function and then looks at
 * what came of it on disk or in another process. Started programs are watched through small shell
 * scripts that leave their arguments in a record file, which the test polls for. Environment
 * variables are shared by the whole process, so changes to them go through ScopedEnv, which puts
 * the old values back at the end of its scope.
 */
#include "platform/process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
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

#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using platform::NamedMutex;

namespace {

using vx::test::TempDir;

// Sets (or with nullopt unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv runs, since the text getenv points to may change or
    // vanish once the variable is set again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // A variable that was not set before is unset again, not left empty. Two objects for one name
  // must end in reverse order of their making, as nested scopes do, or the older value is lost.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object; callers here pass string
  // literals.
  const char* name_;
  // nullopt means the variable was not set at all, which is not the same as set to an empty text.
  std::optional<std::string> old_;
};

// The permission bits together with setuid, setgid and sticky. A failed stat gives all ones, which
// no value masked with 07777 can equal, so a missing path fails a comparison with any expected
// mode.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFFu;
}

void WriteFile(const std::string& path, const std::string& text, unsigned mode) {
  // The stream is a temporary that closes at the end of this statement, so the text is written out
  // before the mode changes and before a script can be run.
  std::ofstream(path, std::ios::binary) << text;
  // The mode is set by chmod because the umask cuts the mode a new file is created with, but not
  // this one.
  chmod(path.c_str(), mode);
}

// A script that records its arguments, one per line, into `record` (written whole at the end so
// a reader never sees half of it).
void WriteRecorder(const std::string& path, const std::string& record) {
  // The mv is a rename within one folder, so the record appears in one step and complete. The
  // record's path stands between single quotes in the script and must hold none itself. An
  // argument with a line break in it would read back as two.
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

// Tries every 10 ms for up to five seconds. An empty list means the program ran without arguments;
// nullopt means that no record appeared in time.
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
    // A process can end between the listing and this read, and many entries of /proc are not
    // processes; both are passed over.
    if (!in || !std::getline(in, stat)) continue;
    // The program's name stands in parentheses and may hold blanks and parentheses of its own, so
    // the fields are read from after the last one. From "12 (a) b) S 7" this takes state S and
    // parent 7.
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
  // program_invocation_short_name is the last part of argv[0], so the check holds when the test is
  // started under its file's own name.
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
    // Lives for one turn of the loop, so a case without XDG_DATA_HOME does not see the value of
    // the case before it.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(platform::UserDataFolder(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(ModeOf(c.expected), 0700u);
  }
  // A relative path would resolve against the working folder, so "rel" would turn up there.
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
  // A plain file blocks the way both as the last part and as a parent, and an empty path names
  // nothing to make; each must be reported as a failure.
  EXPECT_FALSE(platform::MakeFolders(tmp / "file"));
  EXPECT_FALSE(platform::MakeFolders(tmp / "file/sub"));
  EXPECT_FALSE(platform::MakeFolders(""));
}

// The folders the desktop names (xdg-user-dirs), read as its shell-like file says, and the folder
// the suite proposes for a patient's output: a private "vxsuite/" there, else in the data folder.
TEST(ProcessFolders, PatientOutputsGoToTheUsersOwnFolders) {
  TempDir tmp;
  const std::string home = tmp / "home";
  ScopedEnv homeEnv("HOME", home);
  // With these two unset, the data and configuration folders fall under the HOME set above, so the
  // user's real settings play no part.
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  fs::create_directories(home + "/.config");
  // These two folders must exist for the suite's folder to be proposed inside them; the case that
  // names "$HOME/Missing" shows what happens otherwise.
  fs::create_directories(home + "/图片");
  fs::create_directories(tmp / "abs docs");
  const std::string dataFolder = home + "/.local/share/vxsuite/";
  struct Case {
    const char* what;
    std::string dirs;                 // user-dirs.dirs, nullopt-like "" for none
    std::string pictures, documents;  // XdgUserFolder
    std::string proposedPictures, proposedDocuments;
  } cases[] = {
      {"no file", "", "", "", dataFolder + "Pictures/", dataFolder + "Documents/"},
      {"as the desktop writes it",
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/图片\"\n"
       "XDG_DOCUMENTS_DIR=\"" +
           tmp / "abs\\ docs" + "\"\n",
       home + "/图片/", tmp / "abs docs/", home + "/图片/vxsuite/", tmp / "abs docs/vxsuite/"},
      {"turned off by naming the home, or a folder that is missing",
       "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", "", home + "/Missing/",
       dataFolder + "Pictures/", dataFolder + "Documents/"},
      {"values a shell would not take as paths",
       "XDG_PICTURES_DIR=Pictures\nXDG_DOCUMENTS_DIR=\"relative/docs\"\n", "", "",
       dataFolder + "Pictures/", dataFolder + "Documents/"},
      {"the last line wins", "XDG_PICTURES_DIR=\"/nowhere\"\nXDG_PICTURES_DIR=\"$HOME/图片\"\n",
       home + "/图片/", "", home + "/图片/vxsuite/", dataFolder + "Documents/"},
  };
  using platform::UserFolder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the file, so the first one really has none and no text is carried
    // over from the case before.
    fs::remove(home + "/.config/user-dirs.dirs");
    if (!c.dirs.empty()) std::ofstream(home + "/.config/user-dirs.dirs") << c.dirs;
    // XdgUserFolder tells what the file names, even when that folder does not exist:
    // "$HOME/Missing" gives home + "/Missing/". PatientOutputFolder then passes it over and
    // proposes "Documents/" in the data folder.
    EXPECT_EQ(platform::XdgUserFolder(UserFolder::kPictures), c.pictures);
    EXPECT_EQ(platform::XdgUserFolder(UserFolder::kDocuments), c.documents);
    for (const auto& [which, expected] : {std::pair{UserFolder::kPictures, c.proposedPictures},
                                          std::pair{UserFolder::kDocuments, c.proposedDocuments}}) {
      EXPECT_EQ(platform::PatientOutputFolder(which), expected);
      EXPECT_EQ(ModeOf(expected), 0700u) << expected;
      // rfind from position 0 can match only at the very start, so npos means the proposed folder
      // does not lie under the program's own folder.
      EXPECT_EQ(platform::PatientOutputFolder(which).rfind(platform::ProgramFolder(), 0),
                std::string::npos);
    }
  }
}

std::string Host() {
  // The buffer starts as zeros and its last byte is held back, so the text ends properly even if a
  // long host name is cut off.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  return host;
}

// The runtime folder's name in a runtime folder, and in the cache folder it falls back to.
std::string RuntimeName() { return "vxsuite-" + std::to_string(geteuid()); }
// The host name keeps two machines apart when they share one home folder. For user 1000 on host
// "pc" this gives "vxsuite-1000-pc".
std::string CacheRuntimeName() { return RuntimeName() + "-" + Host(); }

TEST(ProcessFolders, RuntimeFolderIsOursAlone) {
  struct Case {
    const char* what;
    // Prepares the runtime folder before it is named in XDG_RUNTIME_DIR, so RuntimeFolder finds
    // the planted state in place.
    std::function<void(const TempDir&)> plant;
    bool accepted;  // else the cache folder's
    bool rootOnly;
  } cases[] = {
      {"fresh", [](const TempDir&) {}, true, false},
      {"ours but too open is tightened",
       [](const TempDir& t) {
         mkdir((t / RuntimeName()).c_str(), 0700);
         // A separate chmod, because the umask would take bits away from a mode given to mkdir.
         chmod((t / RuntimeName()).c_str(), 0777);
       },
       true, false},
      {"a folder of another name is no one's concern",
       [](const TempDir& t) { WriteFile(t / "vxsuite", "", 0600); }, true, false},
      {"a runtime folder everyone may write, sticky",
       [](const TempDir& t) { chmod(t.Path().c_str(), 01777); }, true, false},
      {"a runtime folder everyone may write, not sticky",
       [](const TempDir& t) { chmod(t.Path().c_str(), 0777); }, false, false},
      {"a runtime folder its group may write, not sticky",
       [](const TempDir& t) { chmod(t.Path().c_str(), 0770); }, false, false},
      {"a link to another folder",
       [](const TempDir& t) {
         // The link's target is our own folder with mode 0700, so the link itself is the one thing
         // left to refuse.
         mkdir((t / "elsewhere").c_str(), 0700);
         symlink((t / "elsewhere").c_str(), (t / RuntimeName()).c_str());
       },
       false, false},
      {"a plain file", [](const TempDir& t) { WriteFile(t / RuntimeName(), "", 0600); }, false,
       false},
      {"someone else's folder",
       [](const TempDir& t) {
         mkdir((t / RuntimeName()).c_str(), 0700);
         EXPECT_EQ(chown((t / RuntimeName()).c_str(), 65534, 65534), 0);
       },
       false, true},
      {"a runtime folder of someone else's",
       [](const TempDir& t) { EXPECT_EQ(chown(t.Path().c_str(), 65534, 65534), 0); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && geteuid() != 0) continue;  // only root can hand a folder to someone else
    // A fresh pair for each case, so what one case planted cannot decide the next.
    TempDir tmp, cache;
    c.plant(tmp);
    ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.Path());
    ScopedEnv xdgCache("XDG_CACHE_HOME", cache / "c");
    const std::string folder = platform::RuntimeFolder();
    // For user 1000 on host "pc", an accepted case expects "vxsuite-1000/" in the runtime folder,
    // and a refused one expects "c/vxsuite-1000-pc/" in the cache folder.
    const std::string expected =
        c.accepted ? tmp / (RuntimeName() + "/") : cache / ("c/" + CacheRuntimeName() + "/");
    EXPECT_EQ(folder, expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
    struct stat st {};
    EXPECT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    chmod(tmp.Path().c_str(), 0700);
  }
}

TEST(ProcessFolders, RuntimeFolderFallsBackToTheCacheFolder) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp / "home");
  mkdir((tmp / "home").c_str(), 0700);
  struct Case {
    const char* what;
    std::optional<std::string> runtime;
    std::optional<std::string> cache;
    std::string expected;
  } cases[] = {
      {"no runtime folder, no cache folder named", std::nullopt, std::nullopt,
       tmp / ("home/.cache/" + CacheRuntimeName() + "/")},
      {"a runtime folder that is missing", tmp / "missing", std::nullopt,
       tmp / ("home/.cache/" + CacheRuntimeName() + "/")},
      {"a relative runtime folder", std::string("run"), tmp / "cache",
       tmp / ("cache/" + CacheRuntimeName() + "/")},
      {"a relative cache folder is ignored", std::nullopt, std::string("cache"),
       tmp / ("home/.cache/" + CacheRuntimeName() + "/")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(platform::RuntimeFolder(), c.expected);
    EXPECT_EQ(ModeOf(c.expected), 0700u);
  }
  // A cache folder that cannot be had: the shared temporary folder, where a sticky bit keeps
  // the name of whoever made it.
  WriteFile(tmp / "file", "", 0600);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  // The parent here is a plain file, so no cache folder can be made below it, whoever runs the
  // test.
  ScopedEnv cache("XDG_CACHE_HOME", tmp / "file/cache");
  // In /tmp the name comes without the host, unlike in the cache folder.
  EXPECT_EQ(platform::RuntimeFolder(), "/tmp/" + RuntimeName() + "/");
}

// Runs `act` as the group member `uid` with the environment as it stands; its exit code, or the
// test is skipped where no such user can be had.
int AsMember(uid_t uid, const std::function<int()>& act) {
  std::string problem;
  const int code = vx::test::RunAsGroupMember(uid, 077, act, &problem);
  // A negative code means `act` could not be run as that user. It is recorded as a failure with
  // its reason and still returned, so the caller's comparison with 0 fails as well.
  if (code < 0) ADD_FAILURE() << problem;
  return code;
}

// The folder the user's programs meet in, for the group member whose home `home` is: a real
// folder of theirs, 0700. 0 when so, else a code saying what is wrong.
int MeetingFolderIsMine(const std::string& expected) {
  // The answer travels as an exit code because a failed expectation in another process would not
  // reach this test: 10 for no folder, 11 for another path, 12 for something that is not a folder,
  // 13 for a wrong owner or mode.
  const std::string folder = platform::RuntimeFolder();
  if (folder.empty()) return 10;
  if (folder != expected) return 11;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 12;
  if (st.st_uid != getuid() || (st.st_mode & 07777) != 0700) return 13;
  return 0;
}

// Sets up two users with private homes below one temporary folder and clears their fixed names out
// of /tmp afterwards. It needs root, both to give the homes away and to act as those users.
class RuntimeFolderTwoUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as two chosen users";
    // Lets other users pass through to their homes without being able to list the folder; with
    // 0700 neither could reach a home.
    chmod(root_.Path().c_str(), 0711);
    for (uid_t uid : {vx::test::kGroupMemberA, vx::test::kGroupMemberB}) {
      const std::string home = Home(uid);
      mkdir(home.c_str(), 0700);
      ASSERT_EQ(chown(home.c_str(), uid, vx::test::kSharedGroup), 0);
    }
  }
  void TearDown() override {
    // A test may have left a link to /tmp under one of these names. remove_all deletes such a link
    // itself and does not follow it.
    for (uid_t uid : {vx::test::kGroupMemberA, vx::test::kGroupMemberB})
      fs::remove_all("/tmp/vxsuite-" + std::to_string(uid));
  }
  std::string Home(uid_t uid) const { return root_ / ("home" + std::to_string(uid)); }
  // Builds the name from the given user id. CacheRuntimeName would use that of the running test,
  // which is root here.
  std::string CacheFolderOf(uid_t uid) const {
    return Home(uid) + "/.cache/vxsuite-" + std::to_string(uid) + "-" + Host() + "/";
  }

  TempDir root_;
};

TEST_F(RuntimeFolderTwoUsers, AnotherUserCannotTakeTheNameFirst) {
  const uid_t a = vx::test::kGroupMemberA, b = vx::test::kGroupMemberB;
  const std::string fixed = "/tmp/vxsuite-" + std::to_string(a);
  struct Case {
    const char* what;
    std::function<int()> plant;  // run as B
  } cases[] = {
      {"B made A's folder in /tmp", [fixed] { return mkdir(fixed.c_str(), 0777) == 0 ? 0 : 1; }},
      {"B planted a link at A's name in /tmp",
       [fixed] { return symlink("/tmp", fixed.c_str()) == 0 ? 0 : 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left, or B's mkdir or symlink would fail because the name is
    // taken.
    fs::remove_all(fixed);
    // B goes first, so the name in /tmp is already occupied when A asks for a folder.
    ASSERT_EQ(AsMember(b, c.plant), 0);
    // With neither variable set, A's folder has to come from HOME. The expected path is in A's own
    // .cache, where B's plant in /tmp has no effect.
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv home("HOME", Home(a));
    const std::string expected = CacheFolderOf(a);
    EXPECT_EQ(AsMember(a, [&] { return MeetingFolderIsMine(expected); }), 0);
  }
}

TEST_F(RuntimeFolderTwoUsers, ARuntimeFolderTwoUsersShareDeniesNeither) {
  const uid_t a = vx::test::kGroupMemberA, b = vx::test::kGroupMemberB;
  const std::string shared = root_ / "shared";
  mkdir(shared.c_str(), 0700);
  // mkdir's mode is subject to the umask, so chmod gives everyone write access and the sticky bit
  // in full.
  chmod(shared.c_str(), 01777);
  ScopedEnv runtime("XDG_RUNTIME_DIR", shared);
  // B asks before A. Each name carries its user's id, so the folder B leaves behind does not stand
  // in A's way.
  for (uid_t uid : {b, a}) {
    ScopedEnv home("HOME", Home(uid));
    const std::string expected = shared + "/vxsuite-" + std::to_string(uid) + "/";
    EXPECT_EQ(AsMember(uid, [&] { return MeetingFolderIsMine(expected); }), 0) << uid;
  }
}

TEST_F(RuntimeFolderTwoUsers, AUserWithoutAHomeGetsAPrivateDataFolder) {
  // The case needs a user with no entry in the user database, since a home could otherwise be
  // found there even with HOME unset.
  ASSERT_EQ(getpwuid(vx::test::kGroupMemberA), nullptr) << "the user has an entry: pick another";
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  // B first makes the folder a fixed fall-back name would give A.
  const std::string fixed = "/tmp/.local";
  // An existing /tmp/.local is left alone: it is neither planted here nor removed at the end.
  const bool planted = !fs::exists(fixed);
  if (planted) {
    ASSERT_EQ(AsMember(vx::test::kGroupMemberB, [&] { return mkdir(fixed.c_str(), 0777); }), 0);
  }
  const int code = AsMember(vx::test::kGroupMemberA, [] {
    const std::string folder = platform::UserDataFolder();
    if (folder.empty() || folder.rfind("/tmp/.local/", 0) == 0) return 10;
    // Every folder from the one made for it down is A's alone.
    const std::string base = folder.substr(0, folder.size() - std::string("vxsuite/").size());
    // `base` is the folder without its last part: "/tmp/x/vxsuite/" becomes "/tmp/x/". Both levels
    // must be A's, since whoever owns the upper one could replace the lower.
    for (const std::string& f : {base, folder}) {
      struct stat st {};
      if (lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 11;
      if (st.st_uid != getuid() || (st.st_mode & 07777) != 0700) return 12;
    }
    return 0;
  });
  // The cleaning comes before the final check, so it is done whatever code A returned.
  if (planted) fs::remove_all(fixed);
  // The name made for such a user goes on after the id with a part the test does not know, so /tmp
  // is searched for this beginning.
  const std::string made = "vxsuite-nohome-" + std::to_string(vx::test::kGroupMemberA) + "-";
  for (const auto& entry : fs::directory_iterator("/tmp"))
    if (entry.path().filename().string().rfind(made, 0) == 0) fs::remove_all(entry.path());
  EXPECT_EQ(code, 0);
}

TEST_F(RuntimeFolderTwoUsers, RootWithTheUsersEnvironmentLeavesTheUsersFolderFree) {
  const uid_t a = vx::test::kGroupMemberA;
  // A's own runtime folder, where root once ran a program with A's environment (sudo -E).
  const std::string runtime = Home(a) + "/run";
  // A makes the folder, so it belongs to A and not to root, which runs the test.
  ASSERT_TRUE(AsMember(a, [&] { return mkdir(runtime.c_str(), 0700) == 0 ? 0 : 1; }) == 0);
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
  ScopedEnv home("HOME", Home(a));
  const std::string roots = platform::RuntimeFolder();
  EXPECT_FALSE(roots.empty());
  // rfind gives 0 only when root's folder begins with A's path, so any other value means root went
  // elsewhere.
  EXPECT_NE(roots.rfind(runtime, 0), 0u) << "root wrote into A's runtime folder: " << roots;
  const std::string expected = runtime + "/vxsuite-" + std::to_string(a) + "/";
  // A asks after root has been there, so anything root had left under A's name would show up as a
  // wrong owner, mode or path.
  EXPECT_EQ(AsMember(a, [&] { return MeetingFolderIsMine(expected); }), 0);
}

TEST(StartProgram, PassesArgumentsAsTheyAreWithoutAShell) {
  TempDir tmp;
  WriteRecorder(tmp / "recorder", tmp / "record");
  // Each text is one a shell would split, expand or run. In the pieces with `touch`, the slash
  // operator binds before the plus, so the result reads "$(touch <folder>/pwned)" and would leave
  // that file behind if a shell ever ran it.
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
  // The process id keeps the name clear of real programs and of another run of this test at the
  // same time.
  const std::string name = "vx-recorder-" + std::to_string(getpid());
  // Entries that are not runnable files are passed over.
  mkdir((first / name).c_str(), 0755);
  TempDir third;
  // This script lacks only the right to be executed; were it run all the same, the file "ran"
  // would show it.
  WriteFile(third / name, "#!/bin/sh\ntouch '" + third / "ran" + "'\n", 0644);
  WriteRecorder(second / name, second / "record");
  // The search meets a folder of that name, then a file that cannot be executed, then an empty
  // entry, and only then the recorder. None of the first three may end it.
  ScopedEnv path(
      "PATH", first.Path() + ":" + third.Path() + "::" + second.Path() + ":" + std::getenv("PATH"));
  EXPECT_EQ(platform::StartProgram(name, {"via PATH"}), 33);
  auto record = WaitForRecord(second / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{"via PATH"});
  EXPECT_FALSE(fs::exists(third / "ran"));

  // The suite's own folder wins over PATH.
  const std::string own = platform::ProgramFolder() + name;
  // The recorder in `second` is still on PATH, so both candidates exist, and the separate record
  // file tells which of them ran.
  WriteRecorder(own, first / "own-record");
  EXPECT_EQ(platform::StartProgram(name, {"from program folder"}), 33);
  record = WaitForRecord(first / "own-record");
  // Removed before the assertion, which would leave the function on failure and the script in the
  // program folder.
  unlink(own.c_str());
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{"from program folder"});
}

TEST(StartProgram, MissingOrUnrunnableProgramGivesTwo) {
  TempDir tmp;
  WriteFile(tmp / "not-executable", "#!/bin/sh\n", 0644);
  // In order: no name, a bare name found nowhere, a path to nothing, a file without the right to
  // execute, and a folder.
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
  // A child that has ended stays in /proc as a zombie until its parent collects it, so an empty
  // list proves that all were collected. Children left by earlier tests count as well and must
  // also be gone in time.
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
  // $$ is the shell's own process id, so the script ends by the signal and has no exit code.
  WriteFile(tmp / "killed", "#!/bin/sh\nkill -KILL $$\n", 0755);
  const struct {
    std::string program;
    std::vector<std::string> args;
    // The exit code, then the signal. A killed program has code 0 too, so Clean has to look at
    // both: {0, 0} is clean, {0, SIGKILL} is not.
    platform::ProgramEnd end;
    bool clean;
  } cases[] = {
      {tmp / "exits", {"0"}, {0, 0}, true},
      {tmp / "exits", {"3"}, {3, 0}, false},
      {tmp / "killed", {}, {0, SIGKILL}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args[0]));
    // The program's end may be reported after StartProgram has returned, so the promise carries
    // the result and lets the test wait for it.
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
                                     // Set before the throw, so the test learns that the callback
                                     // ran. An exception that left a thread's function would end
                                     // the whole test program.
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
    // OpenDocument has to refuse by itself, without the caller asking first. It is not called for
    // the targets that pass, as that would start the desktop's real handler.
    if (!c.openable) {
      EXPECT_FALSE(platform::OpenDocument(c.target)) << c.target;
    }
  }
}

TEST(OpenDocument, HandsTheTargetToXdgOpenAsOneArgument) {
  TempDir tmp;
  WriteRecorder(tmp / "xdg-open", tmp / "record");
  // The recorder's folder comes first, so it is found ahead of the system's xdg-open.
  ScopedEnv path("PATH", tmp.Path() + ":" + std::getenv("PATH"));
  const std::string address = "https://example.com/a b?x=1;y=$(id)";
  ASSERT_TRUE(platform::OpenDocument(address));
  auto record = WaitForRecord(tmp / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::vector<std::string>{address});

  // A relative path goes out absolute, so the handler cannot take it for an address.
  fs::remove(tmp / "record");
  // A file whose name reads like a mail address when it is given without its folder.
  WriteFile(tmp / "mailto:x", "", 0644);
  // The working folder belongs to the whole process. It is put back before `opened` is checked, so
  // a failure there does not leave later tests in a temporary folder.
  std::string oldCwd = fs::current_path();
  ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
  bool opened = platform::OpenDocument("mailto:x");
  ASSERT_EQ(chdir(oldCwd.c_str()), 0);
  ASSERT_TRUE(opened);
  record = WaitForRecord(tmp / "record");
  ASSERT_TRUE(record);
  // canonical resolves links, because the working folder is reported with links resolved and could
  // differ from the path TempDir gives.
  EXPECT_EQ(*record, std::vector<std::string>{fs::canonical(tmp.Path()).string() + "/mailto:x"});
}

class NamedMutexTest : public ::testing::Test {
 protected:
  // Declared before runtime_, which takes its path from it. Members are destroyed in reverse, so
  // the variable is put back before this object goes.
  TempDir tmp_;
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.Path()};
};

TEST_F(NamedMutexTest, SecondHolderInTheSameProcessSeesItTaken) {
  // Held by pointer so that it can be let go in the middle of the test, before `third` tries the
  // same name.
  auto first = std::make_unique<NamedMutex>("vxSlicora/single");
  EXPECT_TRUE(first->Owned());
  EXPECT_FALSE(first->AlreadyExists());
  // The slash in the mutex's name becomes an underscore, so the lock is one file in the runtime
  // folder and not one in a subfolder.
  EXPECT_EQ(ModeOf(tmp_ / (RuntimeName() + "/vxSlicora_single.lock")), 0600u);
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
      // _exit runs no destructors and no exit handlers, so the child does not clean up its copies
      // of the objects that belong to the test.
      _exit(m.AlreadyExists() ? 0 : m.Owned() ? 1 : 2);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply begun again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that did not exit by itself gives -1, which matches neither expected answer.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto held = std::make_unique<NamedMutex>("single");
  ASSERT_TRUE(held->Owned());
  EXPECT_EQ(childSees(), 0);
  held.reset();
  EXPECT_EQ(childSees(), 1);
}

TEST_F(NamedMutexTest, ALinkAtTheRuntimeNameLeavesTheLockInTheCacheFolder) {
  TempDir other, cache;
  ScopedEnv xdgCache("XDG_CACHE_HOME", cache.Path());
  // The name has to be free, or the symlink call would fail and the test would plant nothing.
  fs::remove_all(tmp_ / RuntimeName());
  symlink(other.Path().c_str(), (tmp_ / RuntimeName()).c_str());
  NamedMutex m("single");
  EXPECT_TRUE(m.Owned());
  // The link leads to a real folder, so a lock made through it would appear there.
  EXPECT_FALSE(fs::exists(other / "single.lock"));
  EXPECT_TRUE(fs::exists(cache / (CacheRuntimeName() + "/single.lock")));
}

}  // namespace
