// The launcher's lock and its transfers as users meet them: vxRenova started from a copy of bin/
// against the loopback update site, by the test's own user and by another one (an ordinary user
// of the same writable program folder). A lock file made under a narrow umask serves every user,
// one they may not open or a pipe at its name is named at once and nothing is done, and a file
// the site sends in a content coding is refused, never installed as the coded bytes. Every file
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

#include "tests/support/another_user.h"
#include "tests/support/journey.h"
#include "tests/support/loopback_server.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kMarker[] = "VXFILEVERSION:";
constexpr char kLockName[] = ".vxRenova.lock";
// The programs the update offers besides the launcher itself.
const char* const kOffered[] = {"vxSlicora64", "vxTridex64", "vxLitescope"};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return bool(out);
}

// The build's version "a.b.c.d" as the program's marker carries it.
std::string MarkedVersion(const std::string& bytes) {
  const size_t at = bytes.find(kMarker);
  if (at == std::string::npos) return {};
  size_t end = at + sizeof kMarker - 1;
  while (end < bytes.size() &&
         (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '.'))
    ++end;
  return bytes.substr(at + sizeof kMarker - 1, end - at - (sizeof kMarker - 1));
}

// The date value YYYYMMDD of a version a.b.c.d: year c + 2020, month and day d - 2000.
std::string DateOf(const std::string& version) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return {};
  return std::to_string((c + 2020) * 10000 + (d - 2000));
}

// The version one day later, with as many characters (the marker is patched in place).
std::string NextDay(const std::string& version) {
  const size_t dot = version.rfind('.');
  const int d = std::atoi(version.c_str() + dot + 1);
  const std::string next =
      version.substr(0, dot + 1) + std::to_string(d % 100 < 28 ? d + 1 : d - 1);
  return next.size() == version.size() ? next : std::string();
}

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

class LauncherLockJourney : public JourneyTest {
 protected:
  void SetUp() override {
    JourneyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string script = std::string(VX_SOURCE_DIR) + "/tests/support/update_site.py";
    siteRoot_ = suite().Home() + "site/";
    fs::create_directories(siteRoot_);
    site_ = std::make_unique<LoopbackServer>(
        script, std::vector<std::string>{siteRoot_, suite().Home() + "tls"});
    ASSERT_GT(site_->Port(), 0) << "the update site did not start";
    ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "UpdateSite",
                                "http://127.0.0.1:" + std::to_string(site_->Port())));
    version_ = MarkedVersion(ReadAll(Program("vxSlicora64")));
    ASSERT_FALSE(DateOf(version_).empty()) << "no version marker in the workbench: " << version_;
    // A file of the user's own beside the suite, which no launcher may touch.
    fs::create_directories(suite().Home() + "documents");
    ASSERT_TRUE(WriteAll(suite().Home() + "documents/notes.txt", "the user's notes"));
  }

  std::string Program(const std::string& name) { return suite().ProgramFolder() + name; }

  // The program folder as an ordinary user's installation: that user may write it.
  void OpenFolderToAnotherUser() {
    std::string problem;
    if (!CanActAsAnotherUser(&problem)) GTEST_SKIP() << "no other user here: " << problem;
    ASSERT_EQ(chmod(suite().ProgramFolder().c_str(), 0777), 0);
  }

  // Offers each of kOffered with its marker one day newer, and `extra` files as given; the
  // version list offers them all.
  void OfferNewerPrograms(const std::map<std::string, std::string>& extra = {}) {
    const std::string newer = NextDay(version_);
    ASSERT_FALSE(newer.empty()) << version_;
    const std::string newDate = DateOf(newer);
    std::string list = "[Voxamo]\r\nvxRenova=" + DateOf(version_) + "\r\n";
    for (const char* name : kOffered) {
      std::string bytes = ReadAll(Program(name));
      const std::string from = kMarker + version_, to = kMarker + newer;
      int patched = 0;
      for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
        bytes.replace(at, to.size(), to);
        ++patched;
      }
      ASSERT_GT(patched, 0) << name;
      ASSERT_TRUE(WriteAll(siteRoot_ + name, bytes));
      list += std::string(name) + "=" + newDate + "\r\n";
    }
    for (const auto& [name, bytes] : extra) {
      ASSERT_TRUE(WriteAll(siteRoot_ + name, bytes));
      list += name + "=" + newDate + "\r\n";
    }
    ASSERT_TRUE(WriteAll(siteRoot_ + "update.html", list));
  }

  // Makes the site misbehave for the files named (see tests/support/update_site.py).
  void SetBehaviours(const std::map<std::string, std::string>& behaviours) {
    std::string json = "{";
    for (const auto& [name, behaviour] : behaviours)
      json += std::string(json.size() > 1 ? ", " : "") + "\"" + name + "\": \"" + behaviour + "\"";
    ASSERT_TRUE(WriteAll(siteRoot_ + "behaviours.json", json + "}"));
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(siteRoot_ + "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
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

  // A viewable window of the process `pid` whose title starts with `prefix`.
  std::optional<Desktop::Window> WaitForWindow(const std::string& prefix, int pid,
                                               milliseconds timeout) {
    std::optional<Desktop::Window> found;
    desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows())
            if (w.viewable && w.title.rfind(prefix, 0) == 0 && w.pid == pid && w.width > 0) {
              found = w;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }

  // The update dialog of `launcher`, shown and painted.
  std::optional<Desktop::Window> WaitForDialog(int launcher) {
    std::optional<Desktop::Window> dialog = WaitForWindow("vxRenova", launcher, seconds(30));
    if (!dialog) return dialog;
    desktop().WaitUntil([&] { return CountColours(desktop().Grab(*dialog), 16) >= 8; },
                        seconds(15));
    desktop().Settle();
    return desktop().Refresh(dialog->id);
  }

  // The update dialog is 307 x 217 dialog units: a point of it on screen by its place in units.
  void ClickDialog(const Desktop::Window& dialog, double x, double y) {
    desktop().Click(dialog.x + int(x * dialog.width / 307.0),
                    dialog.y + int(y * dialog.height / 217.0));
  }
  void ClickCheck(const Desktop::Window& dialog) { ClickDialog(dialog, 251 + 27, 20 + 13); }
  void ClickExit(const Desktop::Window& dialog) { ClickDialog(dialog, 251 + 27, 199 + 7); }
  // The dialog's log on screen: 246 x 193 units at (2, 21).
  static QRect DialogLog(const Desktop::Window& dialog) {
    const double unitX = dialog.width / 307.0, unitY = dialog.height / 217.0;
    return QRect(dialog.x + int(2 * unitX), dialog.y + int(21 * unitY), int(246 * unitX),
                 int(193 * unitY));
  }
  bool LogShows(const Desktop::Window& dialog, const std::string& text, seconds timeout) {
    return desktop().WaitUntil(
        [&] { return bool(FindDialogText(desktop().Grab(), DialogLog(dialog), text)); }, timeout);
  }

  // The message box a launcher shows instead of its dialog, with `text` in it; it is answered with
  // Return and the launcher must end.
  void ExpectNotice(int launcher, const std::string& text, const std::string& screenshot) {
    std::optional<Desktop::Window> notice = WaitForWindow("vxRenova", launcher, seconds(30));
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

  std::string siteRoot_;
  std::unique_ptr<LoopbackServer> site_;
  std::string version_;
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

  // About ten seconds for the workbench, at a steady pace.
  SetBehaviours({{"vxSlicora64", "steady:262144"}});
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
