// The launcher's lock and its transfers as users meet them: vxRenova started from a copy of bin/
// against the loopback update site, by the test's own user and by another one (an ordinary user
// of the same writable program folder). A lock file made under a narrow umask serves every user,
// one they may not open or a pipe at its name is named at once and nothing is done, a staging
// folder the user may not write is named before the workbench starts, two users of one group
// each update a folder the group shares, and a file the site sends in a content coding is
// refused, never installed as the coded bytes. Every file
// outside the program folder stays as it was, and every installed file is the old one or the one
// offered.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/launcher/journeys/update_site_steps.h"
#include "tests/support/another_user.h"
#include "tests/support/journey.h"
#include "tests/support/loopback_server.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kLockName[] = ".vxRenova.lock";

// Every regular file below `folder` (links not followed) with its size and a hash of its bytes, to
// compare without printing them.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string bytes = ReadAll(it->path().string());
    files[it->path().string()] = std::to_string(bytes.size()) + " bytes, hash " +
                                 std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

class LauncherLockJourney : public UpdateSiteJourney {
 protected:
  void SetUp() override {
    UpdateSiteJourney::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A file of the user's own beside the suite, which no launcher may touch.
    fs::create_directories(suite().Home() + "documents");
    ASSERT_TRUE(WriteAll(suite().Home() + "documents/notes.txt", "the user's notes"));
  }

  // The program folder as an ordinary user's installation: that user may write it.
  void OpenFolderToAnotherUser() {
    std::string problem;
    if (!CanActAsAnotherUser(&problem)) GTEST_SKIP() << "no other user here: " << problem;
    ASSERT_EQ(chmod(suite().ProgramFolder().c_str(), 0777), 0);
  }

  // What lies outside the program folder and the site's own records, as the test left it.
  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> files = FilesBelow(suite().Home() + "documents");
    // The site's own records and the misbehaviours the test sets are not files of the user's.
    for (auto& [path, bytes] : FilesBelow(siteRoot_))
      if (fs::path(path).filename() != "requests.log" &&
          fs::path(path).filename() != "behaviours.json")
        files[path] = bytes;
    return files;
  }

  void ClickCheck(const Desktop::Window& dialog) { ClickDialog(dialog, 251 + 27, 20 + 13); }
  void ClickExit(const Desktop::Window& dialog) { ClickDialog(dialog, 251 + 27, 199 + 7); }
  bool LogShows(const Desktop::Window& dialog, const std::string& text, seconds timeout) {
    return desktop().WaitUntil(
        [&] { return bool(FindDialogText(desktop().Grab(), DialogLog(dialog), text)); }, timeout);
  }

  // The message box a launcher shows instead of its dialog, with `text` in it; it is answered with
  // Return and the launcher must end.
  void ExpectNotice(int launcher, const std::string& text, const std::string& screenshot) {
    std::optional<Desktop::Window> notice = WindowOf("vxRenova", launcher, seconds(30));
    ASSERT_TRUE(notice) << "the launcher showed nothing; the site was asked for "
                        << ::testing::PrintToString(Requests());
    const QRect area(notice->x, notice->y, notice->width, notice->height);
    EXPECT_TRUE(desktop().WaitUntil(
        [&] { return bool(FindDialogText(desktop().Grab(), area, text, 0.7)); }, seconds(15)))
        << "the launcher's window does not say \"" << text << "\"";
    desktop().Settle();
    desktop().SaveScreenshot(screenshot);
    desktop().Key("Return");
    EXPECT_EQ(suite().WaitExit(launcher, seconds(20)), 0) << "the launcher did not end";
  }

  // Closes the workbench of a folder it may not write: its close says first that the settings
  // could not be kept, with the reason, and ends once that is read.
  void CloseSayingTheSettingsWereNotKept(const Desktop::Window& workbench,
                                         const std::string& reason) {
    desktop().Key("alt+F4");
    std::optional<Desktop::Window> told;
    ASSERT_TRUE(desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows())
            if (w.pid == workbench.pid && w.id != workbench.id && w.viewable && w.width > 0)
              told = w;
          return told.has_value();
        },
        seconds(60)))
        << "the close did not say that the settings could not be kept";
    const QRect area(told->x, told->y, told->width, told->height);
    for (const std::string& text : {std::string("无法保存"), reason})
      EXPECT_TRUE(desktop().WaitUntil(
          [&] { return bool(FindDialogText(desktop().Grab(), area, text, 0.7)); }, seconds(15)))
          << "the close's message does not say \"" << text << "\"";
    desktop().Key("Return");
    EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(workbench.id); }, seconds(60)))
        << "the workbench did not close";
  }

  // Each offered program is the old one or the one offered, never anything else.
  void ExpectOldOrOffered(const std::map<std::string, std::string>& old) {
    for (const auto& [name, bytes] : old) {
      const std::string installed = ReadAll(Program(name));
      EXPECT_TRUE(installed == bytes ||
                  installed == ReadAll(siteRoot_ + fs::path(name).filename().string()))
          << name << " is neither the old nor the offered file";
    }
  }

  std::map<std::string, std::string> InstalledPrograms() {
    std::map<std::string, std::string> files;
    for (const char* name : kOffered) files[name] = ReadAll(Program(name));
    return files;
  }
};

// Root runs the launcher once under umask 077; then an ordinary user of the (writable) folder
// updates it, and a second launcher of that user started meanwhile finds the folder busy: the
// lock file root's launcher made is one every user can take.
TEST_F(LauncherLockJourney, ALockMadeUnderANarrowUmaskKeepsTwoUsersLaunchersApart) {
  OpenFolderToAnotherUser();
  if (IsSkipped() || HasFatalFailure()) return;
  OfferNewerPrograms();
  const std::map<std::string, std::string> outside = Outside();
  const std::map<std::string, std::string> old = InstalledPrograms();

  // The user's installation has its staging folder already, which root's run then uses too.
  fs::create_directories(Program("vxTemp"));
  ASSERT_EQ(chmod(Program("vxTemp").c_str(), 0777), 0);
  const int rootLauncher = suite().StartWithUmask("vxRenova", 077);
  ASSERT_GT(rootLauncher, 0);
  std::optional<Desktop::Window> rootDialog = WaitForDialog(rootLauncher);
  ASSERT_TRUE(rootDialog) << "root's update dialog did not show";
  ClickExit(*rootDialog);
  ASSERT_EQ(suite().WaitExit(rootLauncher, seconds(20)), 0);
  struct stat st {};
  ASSERT_EQ(lstat(Program(kLockName).c_str(), &st), 0) << "no lock file after root's launcher";
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // About twenty seconds for the workbench, however large the build made it.
  SetBehaviours({{"vxSlicora64", PacedToLast("vxSlicora64", seconds(20))}});
  const int first = suite().StartAsAnotherUser("vxRenova");
  ASSERT_GT(first, 0) << "the launcher could not be started as another user";
  std::optional<Desktop::Window> dialog = WaitForDialog(first);
  ASSERT_TRUE(dialog) << "the user's update dialog did not show";
  ClickCheck(*dialog);
  EXPECT_TRUE(LogShows(*dialog, "正在下载vxSlicora64", seconds(30)))
      << "the first launcher shows no download; the site was asked for "
      << ::testing::PrintToString(Requests());

  const int second = suite().StartAsAnotherUser("vxRenova");
  ASSERT_GT(second, 0);
  ExpectNotice(second, "另一个启动器正在更新此程序文件夹", "launcher-lock-other-user-busy");

  EXPECT_TRUE(LogShows(*dialog, "所有操作已完成！", seconds(120)))
      << "the first launcher did not finish; the site was asked for "
      << ::testing::PrintToString(Requests());
  desktop().Settle();
  desktop().SaveScreenshot("launcher-lock-other-user-finished");
  for (const char* name : kOffered)
    EXPECT_TRUE(ReadAll(Program(name)) == ReadAll(siteRoot_ + name)) << name << " not installed";
  ExpectOldOrOffered(old);
  EXPECT_EQ(Outside(), outside);
  ClickExit(*dialog);
  EXPECT_EQ(suite().WaitExit(first, seconds(20)), 0) << "the first launcher did not end on 退出";
}

// A lock file root left that an ordinary user may not open (an earlier launcher's, mode 0600):
// the user's launcher names it and does nothing, not even the clean-up that would remove another
// launcher's download.
TEST_F(LauncherLockJourney, ALockFileTheUserMayNotOpenIsNamedAndNothingIsDone) {
  OpenFolderToAnotherUser();
  if (IsSkipped() || HasFatalFailure()) return;
  OfferNewerPrograms();
  ASSERT_TRUE(WriteAll(Program(kLockName), ""));
  ASSERT_EQ(chmod(Program(kLockName).c_str(), 0600), 0);
  fs::create_directories(Program("vxTemp"));
  ASSERT_EQ(chmod(Program("vxTemp").c_str(), 0777), 0);
  ASSERT_TRUE(WriteAll(Program("vxTemp/vxLitescope.download.part"), "root's download"));
  const std::map<std::string, std::string> outside = Outside();
  const std::map<std::string, std::string> old = InstalledPrograms();

  const int launcher = suite().StartAsAnotherUser("vxRenova");
  ASSERT_GT(launcher, 0);
  ExpectNotice(launcher, "启动器的锁文件无法使用", "launcher-lock-not-readable");
  EXPECT_EQ(ReadAll(Program("vxTemp/vxLitescope.download.part")), "root's download");
  EXPECT_TRUE(Requests().empty()) << ::testing::PrintToString(Requests());
  EXPECT_EQ(InstalledPrograms(), old);
  EXPECT_EQ(Outside(), outside);
}

// A program folder on a full disk, where no lock file was made before: no lock file can be made
// now, yet nothing stands in the way. The launcher says why in one line, updates nothing and
// starts the workbench, which the user then closes. The folder lives on a small file system of
// its own (a tmpfs with every inode taken) in a mount namespace of the launcher's, which the
// workbench it starts shares.
TEST_F(LauncherLockJourney, AFullDiskStillStartsTheWorkbench) {
  if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "no unshare (util-linux) here";
  OfferNewerPrograms();
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "NeedNotCheckUpdate", "1"));
  const std::string full = suite().Home() + "full";
  fs::create_directories(full);
  std::uintmax_t bytes = 0;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(suite().ProgramFolder())) {
    ++files;
    if (e.is_regular_file()) bytes += e.file_size();
  }
  // Room for the copy's bytes; its inodes and a few more, which the fill then takes.
  const std::string options = "size=" + std::to_string(bytes + (8u << 20)) +
                              ",nr_inodes=" + std::to_string(files + 32) + ",mode=0755";
  const std::string script =
      "mount -t tmpfs -o \"$3\" vxfull \"$1\" || exit 77\n"
      "cp -a \"$2\". \"$1\"/ || exit 78\n"
      "n=0; while (: > \"$1/.fill$n\") 2>/dev/null; do n=$((n+1)); done\n"
      "[ ! -e \"$1/.vxRenova.lock\" ] && (: > \"$1/.try\") 2>/dev/null && exit 79\n"
      "exec \"$1/vxRenova\"\n";
  const int ended = suite().Run("/usr/bin/unshare",
                                {geteuid() == 0 ? "-m" : "-rm", "sh", "-c", script, "sh", full,
                                 suite().ProgramFolder(), options},
                                seconds(60));
  if (ended == 77) GTEST_SKIP() << "no file system of its own can be mounted here";
  ASSERT_EQ(ended, 0) << "78: not copied, 79: the disk is not full; the launcher's log:\n"
                      << suite().Logs();
  EXPECT_NE(suite().Logs().find("启动器的锁文件无法建立：" + full + "/" + kLockName +
                                " 原因：磁盘空间不足"),
            std::string::npos)
      << "the launcher did not say why it runs without a lock";

  std::optional<Desktop::Window> workbench = desktop().FindWindow("vxSlicora", seconds(40));
  ASSERT_TRUE(workbench) << "no workbench showed";
  EXPECT_TRUE(desktop().WaitUntil([&] { return CountColours(desktop().Grab(*workbench), 16) >= 8; },
                                  seconds(15)))
      << "the workbench's main window stayed blank";
  desktop().Settle();
  desktop().SaveScreenshot("launcher-lock-full-disk-workbench");
  // No notice of the launcher's stands in front of it.
  for (const Desktop::Window& w : desktop().Windows())
    EXPECT_FALSE(w.viewable && w.title.rfind("vxRenova", 0) == 0) << w.title;
  EXPECT_TRUE(Requests().empty()) << ::testing::PrintToString(Requests());

  CloseSayingTheSettingsWereNotKept(*workbench, "磁盘空间不足");
}

// A pipe at the lock's name that the user may only read: the launcher says at once that the lock
// file is no file, instead of waiting for a writer before any window.
TEST_F(LauncherLockJourney, APipeAtTheLocksNameIsNamedAtOnce) {
  OpenFolderToAnotherUser();
  if (IsSkipped() || HasFatalFailure()) return;
  OfferNewerPrograms();
  ASSERT_EQ(mkfifo(Program(kLockName).c_str(), 0444), 0);
  ASSERT_EQ(chmod(Program(kLockName).c_str(), 0444), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Program(kLockName).c_str(), *AnotherUserUid(), static_cast<gid_t>(-1)), 0);
  }
  const std::map<std::string, std::string> outside = Outside();
  const std::map<std::string, std::string> old = InstalledPrograms();

  const int launcher = suite().StartAsAnotherUser("vxRenova");
  ASSERT_GT(launcher, 0);
  ExpectNotice(launcher, "不是普通文件", "launcher-lock-pipe");
  struct stat st {};
  EXPECT_EQ(lstat(Program(kLockName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(Requests().empty()) << ::testing::PrintToString(Requests());
  EXPECT_EQ(InstalledPrograms(), old);
  EXPECT_EQ(Outside(), outside);
}

// A staging folder an earlier launcher of root's left that an ordinary user of the (writable)
// program folder may not write: the user's launcher says so in a notice naming the folder and the
// reason, asks the site nothing, and starts the workbench once the notice is read. The user's
// settings go to a file of their own, the folder being root's.
TEST_F(LauncherLockJourney, AStagingFolderTheUserMayNotWriteIsNamedBeforeTheWorkbench) {
  OpenFolderToAnotherUser();
  if (IsSkipped() || HasFatalFailure()) return;
  OfferNewerPrograms();
  fs::create_directories(Program("vxTemp"));
  ASSERT_EQ(chmod(Program("vxTemp").c_str(), 0755), 0);
  const std::map<std::string, std::string> old = InstalledPrograms();

  const int launcher = suite().StartAsAnotherUser("vxRenova");
  ASSERT_GT(launcher, 0);
  std::optional<Desktop::Window> notice = WindowOf("vxRenova", launcher, seconds(30));
  ASSERT_TRUE(notice) << "the launcher showed nothing; the site was asked for "
                      << ::testing::PrintToString(Requests());
  const QRect area(notice->x, notice->y, notice->width, notice->height);
  for (const std::string text : {"启动器无法写入它的文件夹", "vxTemp", "没有权限"})
    EXPECT_TRUE(desktop().WaitUntil(
        [&] { return bool(FindDialogText(desktop().Grab(), area, text, 0.7)); }, seconds(15)))
        << "the notice does not say \"" << text << "\"";
  desktop().Settle();
  desktop().SaveScreenshot("launcher-staging-folder-not-writable");
  // Read first, then the workbench: none of it shows while the notice stands.
  EXPECT_FALSE(desktop().FindWindow("vxSlicora", milliseconds(0)));
  desktop().Key("Return");
  EXPECT_EQ(suite().WaitExit(launcher, seconds(20)), 0) << "the launcher did not end";
  std::optional<Desktop::Window> workbench = desktop().FindWindow("vxSlicora", seconds(40));
  ASSERT_TRUE(workbench) << "no workbench showed";
  EXPECT_TRUE(Requests().empty()) << ::testing::PrintToString(Requests());
  EXPECT_EQ(InstalledPrograms(), old);
  // The folder is not this user's: the close keeps the user's settings in a file of their own
  // and says nothing; the folder's file (root's, 0644) is left as it was.
  const std::string shared = ReadAll(suite().SharedIni());
  desktop().Key("alt+F4");
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(workbench->id); }, seconds(60)))
      << "the workbench did not close";
  EXPECT_EQ(ReadAll(suite().SharedIni()), shared);
  const std::string own = suite().OtherHome() + "config/vxsuite/Voxamo配置.ini";
  EXPECT_EQ(Suite::ReadIni(own, "Voxamo", "TempSavePath"),
            suite().OtherHome() + "data/vxsuite/vxTempData/");
}

// A program folder a group of users shares (root:group 2775, every file the group's to write):
// one member's launcher updates the workbench, then another member's launcher, started when the
// site offers one more program, stores its version list in the staging folder the first one
// made and installs that program.
TEST_F(LauncherLockJourney, TwoUsersOfOneGroupEachUpdateTheSharedFolder) {
  std::string problem;
  if (RunAsGroupMember(
          kGroupMemberA, 022, [] { return 0; }, &problem) != 0)
    GTEST_SKIP() << "no two users of one group here: " << problem;
  const std::string newer = OfferNewerPrograms();
  if (HasFatalFailure()) return;
  for (const auto& e : fs::recursive_directory_iterator(suite().ProgramFolder())) {
    const std::string path = e.path().string();
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    ASSERT_EQ(lchown(path.c_str(), 0, kSharedGroup), 0) << path;
    if (S_ISLNK(st.st_mode)) continue;
    ASSERT_EQ(chmod(path.c_str(), S_ISDIR(st.st_mode) ? 02775 : (st.st_mode & 07777) | 0060), 0)
        << path;
  }
  ASSERT_EQ(chown(suite().ProgramFolder().c_str(), 0, kSharedGroup), 0);
  ASSERT_EQ(chmod(suite().ProgramFolder().c_str(), 02775), 0);
  const std::map<std::string, std::string> outside = Outside();
  SetVersionList({{"vxRenova", DateOf(version_)}, {"vxSlicora64", DateOf(newer)}});

  const int first = suite().StartAsGroupMember("vxRenova", kGroupMemberA);
  ASSERT_GT(first, 0);
  std::optional<Desktop::Window> dialog = WaitForDialog(first);
  ASSERT_TRUE(dialog) << "the first user's update dialog did not show";
  ClickCheck(*dialog);
  EXPECT_TRUE(LogShows(*dialog, "所有操作已完成！", seconds(120)))
      << "the first user's launcher did not finish; the site was asked for "
      << ::testing::PrintToString(Requests());
  ClickExit(*dialog);
  ASSERT_EQ(suite().WaitExit(first, seconds(20)), 0) << "the first launcher did not end on 退出";
  EXPECT_EQ(ReadAll(Program("vxSlicora64")), ReadAll(siteRoot_ + "vxSlicora64"));
  struct stat st {};
  ASSERT_EQ(stat(Program("vxTemp").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kGroupMemberA);

  SetVersionList({{"vxRenova", DateOf(version_)},
                  {"vxSlicora64", DateOf(newer)},
                  {"vxTridex64", DateOf(newer)}});
  const int second = suite().StartAsGroupMember("vxRenova", kGroupMemberB);
  ASSERT_GT(second, 0);
  dialog = WaitForDialog(second);
  ASSERT_TRUE(dialog) << "the second user's launcher showed no update dialog; the site was asked "
                      << ::testing::PrintToString(Requests());
  ClickCheck(*dialog);
  EXPECT_TRUE(LogShows(*dialog, "所有操作已完成！", seconds(120)))
      << "the second user's launcher did not finish; the site was asked for "
      << ::testing::PrintToString(Requests());
  desktop().Settle();
  desktop().SaveScreenshot("launcher-group-second-user-updated");
  EXPECT_EQ(ReadAll(Program("vxTridex64")), ReadAll(siteRoot_ + "vxTridex64"))
      << "the second user's launcher did not install vxTridex64";
  // The version list is the test's to change.
  auto unchanged = [](std::map<std::string, std::string> files) {
    std::erase_if(files,
                  [](const auto& kv) { return fs::path(kv.first).filename() == "update.html"; });
    return files;
  };
  EXPECT_EQ(unchanged(Outside()), unchanged(outside));
  ClickExit(*dialog);
  EXPECT_EQ(suite().WaitExit(second, seconds(20)), 0) << "the second launcher did not end on 退出";
}

// The site sends a support file and a program in a content coding (gzip, which nobody asked for):
// both are refused with words that say so, nothing coded is installed, the rest of the update
// goes through, and the dialog does not say that all went well.
TEST_F(LauncherLockJourney, AFileSentInAContentCodingIsRefused) {
  std::string library(336000, '\0');
  for (size_t i = 0; i < library.size(); ++i) library[i] = static_cast<char>("vxsuite"[i % 7]);
  OfferNewerPrograms({{"Dicom.Core.dll", library}});
  if (HasFatalFailure()) return;
  SetBehaviours({{"Dicom.Core.dll", "gzip"}, {"vxLitescope", "gzip"}});
  const std::map<std::string, std::string> outside = Outside();
  const std::map<std::string, std::string> old = InstalledPrograms();

  const int launcher = suite().Start("vxRenova");
  ASSERT_GT(launcher, 0);
  std::optional<Desktop::Window> dialog = WaitForDialog(launcher);
  ASSERT_TRUE(dialog) << "the update dialog did not show";
  ClickCheck(*dialog);
  EXPECT_TRUE(LogShows(*dialog, "有2个文件未能更新", seconds(90)))
      << "the update did not end with two files refused; the site was asked for "
      << ::testing::PrintToString(Requests());
  EXPECT_TRUE(LogShows(*dialog, "网站以gzip编码", seconds(5)));
  EXPECT_FALSE(FindDialogText(desktop().Grab(), DialogLog(*dialog), "所有操作已完成！"));
  desktop().Settle();
  desktop().SaveScreenshot("launcher-coded-files-refused");

  // Not there before, not there now: nothing coded took the library's place.
  EXPECT_FALSE(fs::exists(Program("duVizivuzi/Dicom.Core.dll")));
  EXPECT_EQ(ReadAll(Program("vxLitescope")), old.at("vxLitescope"));
  for (const char* name : {"vxSlicora64", "vxTridex64"})
    EXPECT_TRUE(ReadAll(Program(name)) == ReadAll(siteRoot_ + name)) << name << " not installed";
  ExpectOldOrOffered(old);
  EXPECT_EQ(Outside(), outside);
  ClickExit(*dialog);
  EXPECT_EQ(suite().WaitExit(launcher, seconds(20)), 0) << "the launcher did not end on 退出";
}

}  // namespace
}  // namespace vx::test::journey
