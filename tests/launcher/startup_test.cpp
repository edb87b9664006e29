// Start-up's decisions with the launcher's windows stood in for: when the workbench starts (with
// the launch keyword as its one argument), when the update dialog opens, when the launcher ends.
#include "launcher/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/folder_lock.h"
#include "launcher/install.h"
#include "launcher/own_folder.h"
#include "launcher/settings.h"
#include "launcher/update_check.h"
#include "platform/gui/results.h"
#include "platform/machine.h"
#include "shared/launch.h"
#include "shared/system_error_text.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/another_user.h"

namespace vx::launcher::test {
namespace {

class FakeUi : public LauncherUi {
 public:
  int AskForDotNet(const std::string&, const std::string&) override {
    ++prompts;
    return promptAnswer;
  }
  void RunUpdateDialog(UpdateItemList& list) override {
    ++dialogs;
    flagged = list.CountPending();
  }
  void SayFolderBusy(const std::string& folder) override { busyFolders.push_back(folder); }
  void SayLockInTheWay(const std::string& path, const std::string& why) override {
    inTheWay.push_back(path + ": " + why);
  }
  void SayFolderUnwritable(const std::string& why) override {
    if (onUnwritable) onUnwritable();
    unwritable.push_back(why);
  }

  int promptAnswer = platform::IDCANCEL;
  int prompts = 0;
  int dialogs = 0;
  int flagged = -1;
  std::vector<std::string> busyFolders;
  std::vector<std::string> inTheWay;
  std::vector<std::string> unwritable;
  std::function<void()> onUnwritable;
};

class StartupTest : public LauncherTest {
 protected:
  std::string Workbench() const { return Program("vxSlicora64"); }
  bool WorkbenchStarted() const { return fs::exists(Workbench() + ".args"); }
};

TEST_F(StartupTest, NothingOutdatedStartsTheWorkbenchWithTheLaunchKeyword) {
  InstallOldSuite();
  Site().SetVersionList({{"vxSlicora64", std::to_string(kOldDate)}});
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
  EXPECT_EQ(ui.dialogs, 0);
}

TEST_F(StartupTest, OutdatedFilesOpenTheDialogInstead) {
  InstallOldSuite();
  Site().SetVersionList(
      {{"vxSlicora64", std::to_string(kNewDate)}, {"vxTridex64", std::to_string(kNewDate)}});
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kDialogShown);
  EXPECT_EQ(ui.dialogs, 1);
  EXPECT_EQ(ui.flagged, 2);
  vx::test::Pump(200);
  EXPECT_FALSE(WorkbenchStarted());
}

TEST_F(StartupTest, AMissingWorkbenchOpensTheDialogEvenWithoutAnyCheck) {
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kDialogShown);
  EXPECT_EQ(ui.flagged, 0);
  EXPECT_TRUE(Site().Requests().empty());
}

TEST_F(StartupTest, NoCheckStillStartsTheWorkbenchWithoutAskingTheSite) {
  InstallOldSuite();
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
  EXPECT_TRUE(Site().Requests().empty());
}

TEST_F(StartupTest, OnlyAPromptThatIsNotIgnoredEndsTheLauncher) {
  InstallOldSuite();
  Site().SetVersionList({{"OpenURL1", "https://dotnet.example.org/"}, {"OpenInfo1", "请安装"}});
  for (const int answer : {platform::IDCANCEL, platform::IDOK}) {
    SCOPED_TRACE(answer);
    fs::remove(Workbench() + ".args");
    FakeUi ui;
    ui.promptAnswer = answer;
    const LauncherEnd end = RunLauncher(settings_, ui);
    EXPECT_EQ(ui.prompts, 1);
    if (answer == platform::IDCANCEL) {
      EXPECT_EQ(end, LauncherEnd::kWorkbenchStarted);
      EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
    } else {
      EXPECT_EQ(end, LauncherEnd::kEnded);
      EXPECT_EQ(ui.dialogs, 0);
      vx::test::Pump(200);
      EXPECT_FALSE(WorkbenchStarted());
    }
  }
}

TEST_F(StartupTest, LaunchWorkbenchTellsMissingFromUnstartable) {
  EXPECT_EQ(LaunchWorkbench(folder_.Path()), 1);
  std::ofstream(Workbench()) << "not a program";
  ::chmod(Workbench().c_str(), 0644);
  EXPECT_EQ(LaunchWorkbench(folder_.Path()), 2);
  // A workbench that cannot be started opens the dialog, so the user can fetch it again.
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kDialogShown);
}

TEST_F(StartupTest, ASiteTricklingItsVersionListDelaysTheStartOnlyToTheDeadline) {
  InstallOldSuite();
  // A list that would take about 40 s at one byte every 0.2 s; the time-outs never fire on it.
  Site().SetVersionList(
      {{"vxSlicora64", std::to_string(kNewDate)}, {"Padding", std::string(160, 'x')}});
  Site().SetBehaviours({{"update.html", "trickle:0.2"}});
  settings_.readTimeoutMs = 5000;
  settings_.rateWindowMs = 600000;
  settings_.startupDeadlineMs = 2000;
  FakeUi ui;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  // Generous against the 2 s deadline, far short of the whole list.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
  EXPECT_EQ(ui.dialogs, 0);
  EXPECT_FALSE(fs::exists(settings_.VersionListPath()));
  EXPECT_FALSE(fs::exists(settings_.VersionListPath() + ".part"));
}

TEST_F(StartupTest, TheNextStartRemovesWhatAnInterruptedInstallLeft) {
  InstallOldSuite();
  Config().WriteString("Voxamo", "NeedNotCheckUpdate", "1");
  vx::test::TempDir outside("vx_launcher_outside_");
  auto put = [](const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "left";
  };
  const std::string backup = settings_.BackupFolder();
  // A configuration write of a process that is gone, and one of a process that still writes.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string deadWrite = Program(".vxprofile-" + std::to_string(gone) + "-0.tmp");
  const std::string liveWrite = Program(".vxprofile-" + std::to_string(getpid()) + "-7.tmp");
  // Writes of the one writer, naming their machine: this one's ended writer's file goes, another
  // machine's (a home on NFS) stays, whatever this machine's process numbers say.
  platform::Machine elsewhere = platform::ThisMachine();
  elsewhere.host += "-another";
  const std::string thisMachineDead =
      Program(".Voxamo.ini.~vx" + std::to_string(gone) + "@" +
              platform::MachineMark(platform::ThisMachine()) + "-abcdEF12.tmp");
  const std::string otherMachine = Program(".Voxamo.ini.~vx" + std::to_string(gone) + "@" +
                                           platform::MachineMark(elsewhere) + "-abcdEF12.tmp");
  const std::vector<std::string> leftovers = {
      deadWrite,
      thisMachineDead,
      Staged("vxSlicora64.download.part"),
      Staged("duVizivuzi/duVizivuzi.download.part"),
      Staged("vxTridex64.download"),
      Staged("vxLitescope.lancopy"),
      Staged("Voxamo版本.ini.part"),
      Staged("lan.ini.vxnew"),
      backup + "vxSlicora64_20250101.vxnew",
      backup + "duVizivuzi/Dicom.Core.dll_00000.vxnew",
      Program("vxTridex64.vxnew"),
  };
  const std::vector<std::string> kept = {
      liveWrite,
      otherMachine,
      Staged("vxRenova"),  // the launcher's own update, waiting for the workbench
      Staged("Voxamo版本.ini"),
      backup + "vxSlicora64_20250101",
      Program("notes.part"),
      outside / "vxSlicora64.download.part",
      outside / "old.vxnew",
  };
  for (const auto& path : leftovers) put(path);
  for (const auto& path : kept) put(path);
  // Links out of the program folder are never followed: not a folder link, not a file link.
  fs::create_directory_symlink(outside.Path(), Staged("elsewhere"));
  fs::create_directory_symlink(outside.Path(), backup + "elsewhere");
  fs::create_symlink(outside / "old.vxnew", Staged("linked.download.part"));
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  // The workbench has run: a program on its way in shares the launcher's open files for a moment
  // (the folder's lock among them), which on a busy machine outlasts the launcher's own end.
  EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(Staged("linked.download.part")));
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kOldProgram));

  // A staging folder that is itself a link to elsewhere is not entered either.
  fs::remove_all(settings_.StagingFolder());
  fs::create_directory_symlink(outside.Path(), Program("vxTemp"));
  fs::remove(Workbench() + ".args");
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  EXPECT_TRUE(fs::exists(outside / "vxSlicora64.download.part"));
  EXPECT_TRUE(fs::exists(outside / "old.vxnew"));
}

// While one launcher holds the program folder, a second says so and leaves everything as it is:
// the first one's temporary files, the site, the workbench. Once the first has ended, the folder
// is free again.
TEST_F(StartupTest, ASecondLauncherOnTheFolderSaysSoAndLeavesItAlone) {
  InstallOldSuite();
  Site().SetVersionList({{"vxSlicora64", std::to_string(kOldDate)}});
  const std::string part = Staged("vxSlicora64.download.part");
  fs::create_directories(settings_.StagingFolder());
  std::ofstream(part) << "the first launcher's download";
  {
    const FolderLock first(settings_.programFolder);
    ASSERT_EQ(first.GetState(), FolderLock::State::kHeld);
    FakeUi ui;
    EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kFolderBusy);
    EXPECT_EQ(ui.busyFolders, std::vector<std::string>{settings_.programFolder});
    EXPECT_EQ(ui.dialogs, 0);
    EXPECT_EQ(ui.prompts, 0);
    EXPECT_EQ(ReadAll(part), "the first launcher's download");
    EXPECT_TRUE(Site().Requests().empty());
    vx::test::Pump(200);
    EXPECT_FALSE(WorkbenchStarted());
  }
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
  EXPECT_TRUE(ui.busyFolders.empty());
  EXPECT_FALSE(fs::exists(part));
}

// The lock is one holder's at a time, is never taken through a link planted at its name, and is
// not handed on to the programs the launcher starts.
TEST_F(StartupTest, TheFolderLockHasOneHolder) {
  vx::test::TempDir outside("vx_launcher_outside_");
  std::ofstream(outside / "victim") << "keep";
  fs::create_symlink(outside / "victim", Program(kFolderLockName));
  {
    // Another launcher may have just made whatever is at the name: it is left where it is.
    const FolderLock planted(settings_.programFolder);
    EXPECT_EQ(planted.GetState(), FolderLock::State::kInTheWay);
    EXPECT_EQ(planted.Path(), Program(kFolderLockName));
    EXPECT_EQ(planted.Why(), "是符号链接");
    EXPECT_EQ(fs::read_symlink(Program(kFolderLockName)), fs::path(outside / "victim"));
  }
  fs::remove(Program(kFolderLockName));
  {
    const FolderLock first(settings_.programFolder);
    EXPECT_EQ(first.GetState(), FolderLock::State::kHeld);
    EXPECT_EQ(FolderLock(settings_.programFolder).GetState(), FolderLock::State::kBusy);
    // A child that outlives its parent's lock would hold the folder for as long as it runs.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(entry.path(), ec) != fs::path(Program(kFolderLockName))) continue;
      const int fd = std::stoi(entry.path().filename().string());
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
  }
  EXPECT_EQ(ReadAll(outside / "victim"), "keep");
  EXPECT_EQ(FolderLock(settings_.programFolder).GetState(), FolderLock::State::kHeld);
}

// Anything but a regular file at the lock's name is refused by name, at once, and left as it is:
// a launcher never blocks on it, never removes it, never runs without a lock because of it.
TEST_F(StartupTest, WhatIsNoFileAtTheLocksNameIsInTheWay) {
  vx::test::TempDir outside("vx_launcher_outside_");
  std::ofstream(outside / "victim") << "keep";
  const std::string lock = Program(kFolderLockName);
  int listener = -1;
  struct Case {
    const char* what;
    std::function<void()> plant;
    fs::file_type type;
  };
  const Case cases[] = {
      {"a link to a file", [&] { fs::create_symlink(outside / "victim", lock); },
       fs::file_type::symlink},
      {"a link to nothing", [&] { fs::create_symlink(outside / "none", lock); },
       fs::file_type::symlink},
      {"a link to a folder", [&] { fs::create_directory_symlink(outside.Path(), lock); },
       fs::file_type::symlink},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0444), 0); }, fs::file_type::fifo},
      {"a folder", [&] { fs::create_directory(lock); }, fs::file_type::directory},
      {"a socket",
       [&] {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(lock.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, lock.c_str(), lock.size() + 1);
         listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       },
       fs::file_type::socket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(lock);
    c.plant();
    const FolderLock planted(settings_.programFolder);
    EXPECT_EQ(planted.GetState(), FolderLock::State::kInTheWay);
    EXPECT_FALSE(planted.Why().empty());
    EXPECT_EQ(fs::symlink_status(lock).type(), c.type);
  }
  if (listener >= 0) ::close(listener);
  EXPECT_EQ(ReadAll(outside / "victim"), "keep");
}

// With the lock's name in the way the launcher says which file it is and leaves everything as it
// is: not the leftovers of another launcher's run, not the site, not the workbench.
TEST_F(StartupTest, ALockInTheWayIsNamedAndNothingIsDone) {
  InstallOldSuite();
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  const std::string part = Staged("vxSlicora64.download.part");
  fs::create_directories(settings_.StagingFolder());
  std::ofstream(part) << "another launcher's download";
  fs::create_directory(Program(kFolderLockName));
  FakeUi ui;
  EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kLockInTheWay);
  EXPECT_EQ(ui.inTheWay, std::vector<std::string>{Program(kFolderLockName) + ": 是文件夹"});
  EXPECT_EQ(ui.dialogs, 0);
  EXPECT_EQ(ReadAll(part), "another launcher's download");
  EXPECT_TRUE(Site().Requests().empty());
  vx::test::Pump(200);
  EXPECT_FALSE(WorkbenchStarted());
}

// Runs `act` in a child on a folder of a tmpfs of its own (a mount namespace of the child's) with
// every inode taken, as on a full disk: the child's exit code is what `act` returns, 77 when no
// such file system can be mounted here. `act` gets the full file system's folder with a "/".
int OnAFullDisk(const std::function<int(const std::string&)>& act) {
  const std::string root = (fs::temp_directory_path() / "vx_full_disk_XXXXXX").string();
  std::string made = root;
  if (::mkdtemp(made.data()) == nullptr) return 77;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t child = ::fork();
  if (child == 0) {
    auto put = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (uid != 0) {
      // An ordinary user may mount in a user namespace of its own.
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
          !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        ::_exit(77);
    } else if (::unshare(CLONE_NEWNS) != 0) {
      ::_exit(77);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("vxfull", made.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64,mode=0755") != 0)
      ::_exit(77);
    const std::string folder = made + "/";
    ::mkdir((folder + "made").c_str(), 0755);
    ::mkdir((folder + "fresh").c_str(), 0755);
    ::close(
        ::open((folder + "made/" + kFolderLockName).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    for (int n = 0;; ++n) {
      const int fd = ::open((folder + "fill" + std::to_string(n)).c_str(),
                            O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) {
        if (errno != ENOSPC) ::_exit(77);
        break;
      }
      ::close(fd);
    }
    ::_exit(act(folder));
  }
  int status = -1;
  if (child > 0) status = vx::test::WaitForChild(child, std::chrono::seconds(20));
  ::rmdir(made.c_str());
  return status;
}

// On a full disk no lock file can be made, and nothing stands at its name: the launcher is told
// why (not that a file is in the way); a lock file made beforehand serves as ever.
TEST_F(StartupTest, AFullDiskMakesNoLockButPutsNothingInTheWay) {
  const int found = OnAFullDisk([](const std::string& folder) {
    const FolderLock fresh(folder + "fresh/");
    if (fresh.GetState() != FolderLock::State::kNoRoom) return 10 + int(fresh.GetState());
    if (fresh.Why() != "磁盘空间不足") return 20;
    if (fresh.Path() != folder + "fresh/" + kFolderLockName) return 21;
    const FolderLock made(folder + "made/");
    if (made.GetState() != FolderLock::State::kHeld) return 30 + int(made.GetState());
    return 0;
  });
  if (found == 77) GTEST_SKIP() << "no file system of its own can be mounted here";
  EXPECT_EQ(found, 0) << "1x: the state of a lock on a full disk (x), 20: the reason, "
                         "21: the path, 3x: the state of a lock made beforehand";
}

// The lock as the folder's other users meet it. Each case runs a FolderLock as another user in a
// child, whose exit code is the state it found (or 9: the folder could not be reached).
class FolderLockUsersTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    if (HasFatalFailure()) return;
    std::string problem;
    if (!vx::test::CanActAsAnotherUser(&problem)) GTEST_SKIP() << "no other user here: " << problem;
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  }
  // The state another user's launcher finds, -1 when it did not come back within 20 s.
  int StateForAnotherUser() {
    const std::string folder = settings_.programFolder;
    std::string problem;
    const pid_t child = vx::test::ForkAsAnotherUser(
        [&folder] {
          if (::access(folder.c_str(), X_OK) != 0) return 9;
          return static_cast<int>(FolderLock(folder).GetState());
        },
        &problem);
    if (child < 0) {
      ADD_FAILURE() << "cannot act as another user: " << problem;
      return -1;
    }
    return vx::test::WaitForChild(child, std::chrono::seconds(20));
  }
  static int As(FolderLock::State state) { return static_cast<int>(state); }
};

// A launcher run once with a narrow umask (root's 077, say) leaves a lock file every user of the
// folder can take; while one holds it, the others find it busy.
TEST_F(FolderLockUsersTest, ALockMadeUnderANarrowUmaskServesEveryUser) {
  const mode_t before = ::umask(077);
  {
    const FolderLock mine(settings_.programFolder);
    ::umask(before);
    ASSERT_EQ(mine.GetState(), FolderLock::State::kHeld);
    struct stat st {};
    ASSERT_EQ(::stat(Program(kFolderLockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0444, 0444u) << std::oct << st.st_mode;
    EXPECT_EQ(StateForAnotherUser(), As(FolderLock::State::kBusy));
  }
  EXPECT_EQ(StateForAnotherUser(), As(FolderLock::State::kHeld));
}

// A lock file of another user that this one may not open, in a folder this one may write: the
// launcher says it is in the way instead of working unlocked; in a folder nobody but its owner
// may write, the launcher works without a lock as ever (or with the lock, when it may read it).
TEST_F(FolderLockUsersTest, ALockTheUserMayNotOpenIsInTheWayWhereTheUserMayWrite) {
  std::ofstream(Program(kFolderLockName)) << "";
  ASSERT_EQ(::chmod(Program(kFolderLockName).c_str(), 0600), 0);
  EXPECT_EQ(StateForAnotherUser(), As(FolderLock::State::kInTheWay));

  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
  EXPECT_EQ(StateForAnotherUser(), As(FolderLock::State::kUnavailable));
  ASSERT_EQ(::chmod(Program(kFolderLockName).c_str(), 0644), 0);
  EXPECT_EQ(StateForAnotherUser(), As(FolderLock::State::kHeld));
  fs::remove(Program(kFolderLockName));
  EXPECT_EQ(StateForAnotherUser(), As(FolderLock::State::kUnavailable));
}

// A pipe at the lock's name that this user may only read: an open that waited for a writer would
// hold the launcher before any window for ever.
TEST_F(FolderLockUsersTest, APipeAtTheLocksNameNeverHoldsTheLauncher) {
  const std::string lock = Program(kFolderLockName);
  ASSERT_EQ(::mkfifo(lock.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(lock.c_str(), 0444), 0);  // whatever the umask
  if (geteuid() == 0) {
    ASSERT_EQ(::chown(lock.c_str(), *vx::test::AnotherUserUid(), -1), 0);
  }
  EXPECT_EQ(StateForAnotherUser(), As(FolderLock::State::kInTheWay));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(lock)));
}

// A program folder a group of users shares, as an administrator sets one up: root:group 2775,
// every file of the suite the group's to write. Two users of that group (uid 2001 and 2002) run
// their launchers in turn under umask 022, each in a child whose exit code says what it found
// (3: it could not become the user). The site is reached over plain http: the test CA's file is
// root's.
class GroupFolderTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    if (HasFatalFailure()) return;
    std::string problem;
    if (vx::test::RunAsGroupMember(
            vx::test::kGroupMemberA, 022, [] { return 0; }, &problem) != 0)
      GTEST_SKIP() << "no two users of one group here: " << problem;
    InstallOldSuite();
    settings_.site = ResolveUpdateSite(Site().Address(vx::test::UpdateSite::Scheme::kHttp)).value();
    settings_.caFile.clear();
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path()))
      ASSERT_EQ(::chown(entry.path().c_str(), 0, vx::test::kSharedGroup), 0);
    ASSERT_EQ(::chown(folder_.Path().c_str(), 0, vx::test::kSharedGroup), 0);
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 02775), 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path()))
      fs::permissions(entry.path(), fs::perms::group_write, fs::perm_options::add);
  }
  int As(uid_t uid, const std::function<int()>& act) {
    std::string problem;
    const int code = vx::test::RunAsGroupMember(uid, 022, act, &problem);
    EXPECT_GE(code, 0) << problem;
    return code;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

// A's launcher makes the staging and backup folders and leaves a download cut off; B's launcher
// may then store the version list there and clean up what A's left, as A's own would.
TEST_F(GroupFolderTest, WhatOneUsersLauncherMadeServesTheOthers) {
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  const LauncherSettings settings = settings_;
  const std::string cutOff = Staged("vxSlicora64.download.part");
  ASSERT_EQ(As(vx::test::kGroupMemberA,
               [&] {
                 if (DownloadVersionFile(settings) != 0) return 1;
                 if (!OwnFolder(settings.programFolder, kBackupFolder).Ok()) return 2;
                 if (!OwnFolder(settings.programFolder, "vxTemp/duVizivuzi/").Ok()) return 4;
                 const int fd = ::open(cutOff.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                 return fd >= 0 && ::close(fd) == 0 ? 0 : 5;
               }),
            0)
      << "1: A could not store the version list, 2/4: make its folders, 5: leave a download";
  // The rule, written out: what the owner may do, the group may; setgid as the program folder.
  for (const std::string& folder :
       {settings_.StagingFolder(), settings_.BackupFolder(), Staged("duVizivuzi/")}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_uid, vx::test::kGroupMemberA) << folder;
    EXPECT_EQ(st.st_gid, vx::test::kSharedGroup) << folder;
    EXPECT_EQ(st.st_mode & 07777, 02775u) << folder << " " << std::oct << st.st_mode;
  }

  const std::size_t asked = Site().Requests().size();
  EXPECT_EQ(As(vx::test::kGroupMemberB,
               [&] {
                 std::string why;
                 if (const int got = DownloadVersionFile(settings, &why); got != 0) return 10 - got;
                 if (RemoveInstallLeftovers(settings) < 0) return 20;
                 return ::access(cutOff.c_str(), F_OK) == 0 ? 21 : 0;
               }),
            0)
      << "1x: B's launcher could not store the version list (DownloadVersionFile gave -x), "
         "20/21: it could not remove A's cut-off download";
  EXPECT_GT(Site().Requests().size(), asked);
  UpdateItemList list;
  EXPECT_EQ(list.CheckWeb(settings_, {}), 1);
}

// A staging folder B's launcher may not write (made by a launcher of A's that gave it no group
// write): B's launcher says so, naming the folder and the reason, before it starts the workbench
// on the programs it has, whether it checks the site (which is not asked for a list it could not
// keep) or a LAN configuration (which is not copied).
TEST_F(GroupFolderTest, ALauncherThatCannotWriteItsFolderSaysSoBeforeTheWorkbenchStarts) {
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  for (const char* folder : {"vxTemp", "vxBackup"}) {
    ASSERT_EQ(::mkdir(Program(folder).c_str(), 0755), 0);
    ASSERT_EQ(::chown(Program(folder).c_str(), vx::test::kGroupMemberA, vx::test::kSharedGroup), 0);
    ASSERT_EQ(::chmod(Program(folder).c_str(), 0755), 0);
  }
  // A LAN share every user may read.
  vx::test::TempDir share("vx_launcher_share_");
  ASSERT_EQ(::chmod(share.Path().c_str(), 0755), 0);
  const std::string lanConfig = share / "lan.ini";
  std::ofstream(lanConfig) << "[Voxamo]\nVersion=20210624\nFile1=vxSlicora64," << kNewDate << "\n";
  ASSERT_EQ(::chmod(lanConfig.c_str(), 0644), 0);
  const std::string expected =
      "无法写入文件夹" + settings_.StagingFolder() + "：" + SystemErrorText(EACCES);
  const std::string args = Workbench() + ".args";
  for (const bool lan : {false, true}) {
    SCOPED_TRACE(lan ? "LAN" : "web");
    LauncherSettings settings = settings_;
    if (lan) settings.lanConfigPath = lanConfig;
    fs::remove(args);
    Site().ClearRequests();
    EXPECT_EQ(As(vx::test::kGroupMemberB,
                 [&] {
                   FakeUi ui;
                   bool startedFirst = false;
                   ui.onUnwritable = [&] { startedFirst = ::access(args.c_str(), F_OK) == 0; };
                   if (RunLauncher(settings, ui) != LauncherEnd::kWorkbenchStarted) return 1;
                   if (ui.unwritable.size() != 1) return 2;
                   if (ui.unwritable[0] != expected) return 4;
                   if (startedFirst) return 5;
                   // The dialog's own check says the same, and no word of a connection.
                   std::string why;
                   bool answered = false;
                   if (DownloadVersionFile(settings, &why, nullptr, 0, &answered) != -4) return 6;
                   return why == expected && answered ? 0 : 7;
                 }),
              0)
        << "1: the workbench did not start, 2: the launcher said nothing (or more than once), "
           "4: not in these words: "
        << expected
        << ", 5: only after the workbench started, 6/7: the dialog's check said otherwise";
    EXPECT_EQ(RecordedArguments(Workbench()), std::vector<std::string>{kLaunchKeyword});
    EXPECT_TRUE(Site().Requests().empty()) << ::testing::PrintToString(Site().Requests());
    EXPECT_TRUE(fs::is_empty(settings_.StagingFolder()));
  }
}

}  // namespace
}  // namespace vx::launcher::test
