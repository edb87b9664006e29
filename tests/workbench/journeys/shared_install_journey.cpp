// One program folder serving two users of one group, as a group shares it (the first member's
// folder, 2775, the settings file theirs and 0644 as their umask made it) and as a system-wide
// install (root's, 0755, the file 0644): user A opens the workbench and closes it, then user B
// opens the demo study and presses "高级应用". B's 3D workstation opens with B's folders, the
// folder's settings file is as it was, each user's choices stay in their own configuration
// folder, and a close that changed nothing writes nothing and says nothing. The administrator's
// own trial run of a system-wide install keeps root's choices and folders to root.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/another_user.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Install { kGroupShared, kRootOwned };

std::string InstallName(const ::testing::TestParamInfo<Install>& info) {
  return info.param == Install::kGroupShared ? "GroupShared" : "RootOwned";
}

// Two users of one group beside the test's own user.
class MembersJourney : public JourneyTest {
 protected:
  void SetUp() override {
    JourneyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string problem;
    if (RunAsGroupMember(
            kGroupMemberA, 022, [] { return 0; }, &problem) != 0)
      GTEST_SKIP() << "no two users of one group here: " << problem;
  }

  // The program folder as the install leaves it.
  void ShareProgramFolder(Install install) {
    const bool group = install == Install::kGroupShared;
    const uid_t owner = group ? kGroupMemberA : 0;
    const gid_t gid = group ? kSharedGroup : 0;
    const std::string folder = suite().ProgramFolder();
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string path = e.path().string();
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
      ASSERT_EQ(::lchown(path.c_str(), owner, gid), 0) << path;
      if (S_ISLNK(st.st_mode)) continue;
      const mode_t mode = S_ISDIR(st.st_mode) ? (group ? 02775 : 0755)
                                              : (st.st_mode & 0755) | 0444 | (group ? 0060 : 0);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
    ASSERT_EQ(::chown(folder.c_str(), owner, gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), group ? 02775 : 0755), 0);
    // The settings file as its first writer's umask (022) made it.
    ASSERT_EQ(::chmod(suite().SharedIni().c_str(), 0644), 0);
  }

  std::string OwnIni(unsigned uid) {
    return suite().MemberHome(uid) + "config/vxsuite/Voxamo配置.ini";
  }

  // The demo study, readable by the members.
  std::optional<DemoStudy> OpenDemoStudy() {
    std::optional<DemoStudy> study = MakeDemoStudy(suite());
    if (!study) return study;
    for (const std::string& open : {suite().Home(), suite().DataFolder()})
      EXPECT_EQ(::chmod(open.c_str(), 0755), 0);
    for (const auto& e : fs::recursive_directory_iterator(suite().DataFolder()))
      ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    return study;
  }

  // The window of `pid` whose title holds `title`, once shown; nothing when the program ended or
  // none showed in time.
  std::optional<Desktop::Window> WindowOf(int pid, const std::string& title) {
    std::optional<Desktop::Window> found;
    desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows())
            if (w.pid == pid && w.viewable && w.width > 0 &&
                w.title.find(title) != std::string::npos)
              found = w;
          return found.has_value() || !suite().Running(pid);
        },
        seconds(40));
    return found;
  }

  // Accepts the terms of use the workbench `pid` asks with "同意" ("下次不显示" is checked as the
  // dialog opens) and waits for its main window, drawn.
  std::optional<Workbench> AcceptTerms(int pid, const std::string& shot) {
    std::optional<Desktop::Window> terms = WindowOf(pid, "欢迎使用");
    if (!terms) {
      ADD_FAILURE() << "the terms of use were not asked";
      return std::nullopt;
    }
    desktop().Settle();
    if (!shot.empty()) desktop().SaveScreenshot(shot);
    // "同意", 50 x 14 units at (108, 381) of the dialog's 352 x 407.
    desktop().Click(terms->x + int((108 + 25) * terms->width / 352.0),
                    terms->y + int((381 + 7) * terms->height / 407.0));
    std::optional<Desktop::Window> main = WindowOf(pid, "vxSlicora");
    if (!main) {
      ADD_FAILURE() << "no main window after the terms were accepted";
      return std::nullopt;
    }
    if (!desktop().WaitUntil([&] { return CountColours(desktop().Grab(*main), 8) >= 8; },
                             seconds(15))) {
      ADD_FAILURE() << "the workbench's main window stayed blank";
      return std::nullopt;
    }
    desktop().Settle();
    return Workbench{pid, *desktop().Refresh(main->id)};
  }

  // Closes the workbench with its own close button, at the right end of the caption strip it
  // draws, and "确认" of the question whether to leave; the close must end it, saying nothing.
  void CloseWithItsButton(const Workbench& wb, const std::string& who) {
    const Desktop::Window& w = wb.window;
    const std::vector<Desktop::Window> shown = desktop().Windows();
    desktop().Click(w.x + w.width - 12, w.y + 15);
    std::optional<Desktop::Window> question = desktop().WaitForNewWindow(shown, seconds(20));
    ASSERT_TRUE(question) << "the close button asked nothing";
    desktop().Key("Return");
    EXPECT_EQ(suite().WaitExit(wb.pid, seconds(60)), 0)
        << who << "'s close did not end the workbench (a message stood)";
  }
};

class SharedInstallJourney : public MembersJourney, public ::testing::WithParamInterface<Install> {
 protected:
  void ShareProgramFolder() { MembersJourney::ShareProgramFolder(GetParam()); }

  // Opens the workbench as `uid` and closes it at once; its close must end it, saying nothing.
  void OpenAndClose(unsigned uid) {
    std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), "", uid);
    ASSERT_TRUE(wb) << "the workbench of user " << uid << " did not show";
    desktop().Key("alt+F4");
    EXPECT_EQ(suite().WaitExit(wb->pid, seconds(60)), 0)
        << "the close of user " << uid << " did not end the workbench (a message stood)";
  }
};

TEST_P(SharedInstallJourney, TheSecondUsersWorkstationOpensWithTheirOwnFolders) {
  ShareProgramFolder();
  if (HasFatalFailure()) return;
  const std::string shared = suite().SharedIni();
  const std::string sharedBefore = ReadAll(shared);
  const std::string homeA = suite().MemberHome(kGroupMemberA);
  const std::string homeB = suite().MemberHome(kGroupMemberB);
  ASSERT_FALSE(homeA.empty());
  ASSERT_FALSE(homeB.empty());

  OpenAndClose(kGroupMemberA);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadAll(shared), sharedBefore) << "A's close wrote into the shared settings file";
  std::map<std::string, std::string> keysA = Suite::IniKeys(OwnIni(kGroupMemberA));
  EXPECT_EQ(keysA["Voxamo/TempSavePath"], homeA + "data/vxsuite/vxTempData/");
  EXPECT_EQ(keysA["Voxamo/DownloadPath"], homeA + "data/vxsuite/vxDownloadData/");
  const std::string ownA = ReadAll(OwnIni(kGroupMemberA));

  // B opens the demo study (readable by everyone) and presses "高级应用".
  std::optional<DemoStudy> study = OpenDemoStudy();
  ASSERT_TRUE(study);
  std::optional<Workbench> wb =
      StartWorkbench(desktop(), suite(), study->exchangeFile, kGroupMemberB);
  ASSERT_TRUE(wb) << "B's workbench did not show";
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));
  std::optional<Desktop::Window> station = OpenWorkstation(desktop(), *wb);
  if (station) station = WaitForDemoPatient(desktop(), *station);
  desktop().SaveScreenshot(std::string("shared-install-") +
                           (GetParam() == Install::kGroupShared ? "group" : "root") +
                           "-second-user-3d");
  ASSERT_TRUE(station) << "B's 3D workstation did not open";
  struct stat proc {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(station->pid)).c_str(), &proc), 0);
  EXPECT_EQ(proc.st_uid, kGroupMemberB);
  // The volume went into B's temporary folder, nothing of B's into A's home.
  EXPECT_TRUE(fs::exists(homeB + "data/vxsuite/vxTempData/"));
  for (const auto& e : fs::recursive_directory_iterator(homeA)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0) {
      EXPECT_NE(st.st_uid, kGroupMemberB) << e.path();
    }
  }
  ::kill(station->pid, SIGTERM);
  ASSERT_TRUE(desktop().WaitUntil([&] { return ProcessEnded(station->pid); }, seconds(30)));
  CloseWithItsButton(*wb, "B");
  if (HasFatalFailure()) return;

  EXPECT_EQ(ReadAll(shared), sharedBefore) << "B's close wrote into the shared settings file";
  EXPECT_EQ(ReadAll(OwnIni(kGroupMemberA)), ownA) << "B's close changed A's settings";
  std::map<std::string, std::string> keysB = Suite::IniKeys(OwnIni(kGroupMemberB));
  EXPECT_EQ(keysB["Voxamo/TempSavePath"], homeB + "data/vxsuite/vxTempData/");
  EXPECT_EQ(keysB["Voxamo/AccpetFileSavePath"], homeB + "data/vxsuite/vxTempData/");

  // A's next close changes nothing, so it writes nothing.
  struct stat before {};
  ASSERT_EQ(::stat(OwnIni(kGroupMemberA).c_str(), &before), 0);
  OpenAndClose(kGroupMemberA);
  struct stat after {};
  ASSERT_EQ(::stat(OwnIni(kGroupMemberA).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "A's unchanged close replaced A's file";
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(ReadAll(shared), sharedBefore);
}

// The terms of use, which the folder's file leaves unaccepted: each user is asked once, accepts
// with "下次不显示" (checked as the dialog opens), and is not asked again; the other user's
// acceptance is not theirs.
TEST_P(SharedInstallJourney, TheTermsOfUseAreAskedOfEachUserOnce) {
  std::ofstream(suite().SharedIni(), std::ios::binary | std::ios::trunc)
      << "[DataInfo]\nLicenceNotShow=0\n";
  ShareProgramFolder();
  if (HasFatalFailure()) return;
  const std::string sharedBefore = ReadAll(suite().SharedIni());
  for (const unsigned uid : {kGroupMemberA, kGroupMemberB}) {
    SCOPED_TRACE("user " + std::to_string(uid));
    const int pid = suite().StartAsGroupMember("vxSlicora64", uid, {LaunchKeyword()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(AcceptTerms(pid, uid == kGroupMemberB ? "shared-install-second-user-terms" : ""));
    desktop().Key("alt+F4");
    EXPECT_EQ(suite().WaitExit(pid, seconds(60)), 0) << "the close did not end the workbench";
  }
  // Asked once: the next start goes straight to the main window.
  std::optional<Workbench> again = StartWorkbench(desktop(), suite(), "", kGroupMemberA);
  ASSERT_TRUE(again) << "A was asked again, or no main window showed";
  desktop().Key("alt+F4");
  EXPECT_EQ(suite().WaitExit(again->pid, seconds(60)), 0);
  EXPECT_EQ(ReadAll(suite().SharedIni()), sharedBefore);
}

// The administrator tries a system-wide install (root's, 0755) first: root opens the workbench,
// accepts the terms of use with "下次不显示" and closes it. Root's choices and folders go to
// root's own file; the folder's file stays as it was. Then user B opens the demo study and
// presses "高级应用": B is asked the terms, B's workstation opens with B's folders, and nothing B
// is shown or keeps names root's home.
using AdministratorsTrialJourney = MembersJourney;

TEST_F(AdministratorsTrialJourney, RootsTrialRunLeavesEveryOtherUserTheirOwn) {
  std::ofstream(suite().SharedIni(), std::ios::binary | std::ios::trunc)
      << "[DataInfo]\nLicenceNotShow=0\n";
  ShareProgramFolder(Install::kRootOwned);
  if (HasFatalFailure()) return;
  const std::string shared = suite().SharedIni();
  const std::string sharedBefore = ReadAll(shared);
  const std::string homeB = suite().MemberHome(kGroupMemberB);
  ASSERT_FALSE(homeB.empty());

  // Root's trial run.
  {
    const int pid = suite().Start("vxSlicora64", {LaunchKeyword()});
    ASSERT_GT(pid, 0);
    std::optional<Workbench> wb = AcceptTerms(pid, "");
    ASSERT_TRUE(wb) << "root's workbench did not show";
    CloseWithItsButton(*wb, "root");
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(ReadAll(shared), sharedBefore) << "root's trial run wrote into the shared file";
  const std::string rootIni = suite().Home() + "config/vxsuite/Voxamo配置.ini";
  std::map<std::string, std::string> keysRoot = Suite::IniKeys(rootIni);
  EXPECT_EQ(keysRoot["DataInfo/LicenceNotShow"], "1") << "root's acceptance was not kept";
  EXPECT_EQ(keysRoot["Voxamo/TempSavePath"], suite().Home() + "data/vxsuite/vxTempData/");

  // B, on the demo study.
  std::optional<DemoStudy> study = OpenDemoStudy();
  ASSERT_TRUE(study);
  const int pid = suite().StartAsGroupMember("vxSlicora64", kGroupMemberB,
                                             {LaunchKeyword(), study->exchangeFile});
  ASSERT_GT(pid, 0);
  std::optional<Workbench> wb =
      AcceptTerms(pid, "shared-install-after-roots-trial-second-user-terms");
  ASSERT_TRUE(wb) << "B was not asked the terms of use, or B's workbench did not show";
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));
  std::optional<Desktop::Window> station = OpenWorkstation(desktop(), *wb);
  if (station) station = WaitForDemoPatient(desktop(), *station);
  desktop().SaveScreenshot("shared-install-after-roots-trial-second-user-3d");
  ASSERT_TRUE(station) << "B's 3D workstation did not open";
  struct stat proc {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(station->pid)).c_str(), &proc), 0);
  EXPECT_EQ(proc.st_uid, kGroupMemberB);
  EXPECT_TRUE(fs::exists(homeB + "data/vxsuite/vxTempData/"));
  // Only the main window and the workstation's show: no message stood for B.
  for (const Desktop::Window& w : desktop().Windows())
    if (w.pid == pid || w.pid == station->pid) {
      EXPECT_TRUE(w.id == wb->window.id || w.id == station->id) << "B was shown " << w.title;
    }
  ::kill(station->pid, SIGTERM);
  ASSERT_TRUE(desktop().WaitUntil([&] { return ProcessEnded(station->pid); }, seconds(30)));
  CloseWithItsButton(*wb, "B");
  if (HasFatalFailure()) return;

  EXPECT_EQ(ReadAll(shared), sharedBefore) << "B's close wrote into the shared file";
  std::map<std::string, std::string> keysB = Suite::IniKeys(OwnIni(kGroupMemberB));
  EXPECT_EQ(keysB["DataInfo/LicenceNotShow"], "1");
  EXPECT_EQ(keysB["Voxamo/TempSavePath"], homeB + "data/vxsuite/vxTempData/");
  EXPECT_EQ(keysB["Voxamo/DownloadPath"], homeB + "data/vxsuite/vxDownloadData/");
  // No one's home in what everyone reads, nor root's in what B keeps or was told.
  for (const std::string& home : {std::string("/root"), suite().Home(), homeB})
    EXPECT_EQ(ReadAll(shared).find(home), std::string::npos) << home;
  for (const std::string& root : {std::string("/root"), suite().Home()}) {
    EXPECT_EQ(ReadAll(OwnIni(kGroupMemberB)).find(root), std::string::npos) << root;
    EXPECT_EQ(suite().Log(pid).find(root), std::string::npos) << suite().Log(pid);
  }
}

INSTANTIATE_TEST_SUITE_P(Installs, SharedInstallJourney,
                         ::testing::Values(Install::kGroupShared, Install::kRootOwned),
                         InstallName);

}  // namespace
}  // namespace vx::test::journey
