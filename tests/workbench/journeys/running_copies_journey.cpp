// Copies of the workbench of one user that know each other whatever their settings: closing one
// copy leaves the received files another shows, "清空临时目录" leaves another copy's working
// folder, the last temporary folder the user chose in "系统设置" is the one kept, and where the
// temporary folder takes no locks the copy still works in one folder of its own, says so once and
// leaves nothing behind.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The settings dialog in its dialog units (262 x 160) and its controls' rectangles in them.
constexpr double kSettingsUnitsX = 262.0, kSettingsUnitsY = 160.0;
struct UnitRect {
  double x, y, w, h;
};
constexpr UnitRect kTempFolderEdit{76, 26, 156, 12};
constexpr UnitRect kEmptyButton{198, 97, 58, 14};
constexpr UnitRect kOkButton{146, 138, 52, 15};
constexpr UnitRect kCancelButton{204, 138, 52, 15};
// "系统设置" of the main window: 85 x 34 units anchored 85 units from the right and 50 from the
// bottom of the 657 x 458 unit window; its centre on screen.
std::pair<int, int> SettingsButton(const Desktop::Window& w) {
  return {w.x + w.width - int(42.5 * kMainUnitX), w.y + w.height - int(33 * kMainUnitY)};
}

std::pair<int, int> Centre(const Desktop::Window& dialog, const UnitRect& r) {
  const double ux = dialog.width / kSettingsUnitsX, uy = dialog.height / kSettingsUnitsY;
  return {dialog.x + int((r.x + r.w / 2) * ux), dialog.y + int((r.y + r.h / 2) * uy)};
}

// The folders named "run-..." in `folder` (a copy's working folder), by name.
std::vector<std::string> CopyFolders(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("run-") && it->is_directory())
      out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every file below `folder`, by its path inside it.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

class RunningCopiesJourney : public JourneyTest {
 protected:
  // The user data folder of the suite, where working folders may be emptied.
  std::string UserData() { return suite().DataFolder() + "vxsuite/"; }

  bool SetKey(const std::string& key, const std::string& value) {
    return Suite::WriteIni(suite().SharedIni(), "Voxamo", key, value);
  }

  // The windows of the copy other than its main window, viewable.
  std::vector<Desktop::Window> OtherWindowsOf(const Workbench& wb) {
    std::vector<Desktop::Window> out;
    for (const Desktop::Window& w : desktop().Windows())
      if (w.pid == wb.pid && w.viewable && w.id != wb.window.id) out.push_back(w);
    return out;
  }

  // A new viewable window of the copy, waited for after something was clicked.
  std::optional<Desktop::Window> NewWindowOf(const Workbench& wb,
                                             const std::vector<Desktop::Window>& before) {
    std::optional<Desktop::Window> found;
    desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows()) {
            const bool old = std::any_of(before.begin(), before.end(),
                                         [&](const Desktop::Window& b) { return b.id == w.id; });
            if (!old && w.viewable && w.width > 0 && w.pid == wb.pid) found = w;
          }
          return found.has_value();
        },
        seconds(30));
    if (!found) return std::nullopt;
    desktop().Settle();
    return desktop().Refresh(found->id);
  }

  // Brings the copy's main window forward by a click on its caption strip.
  bool Raise(Workbench& wb) {
    desktop().WaitForWindowManager();
    std::optional<Desktop::Window> now = desktop().Refresh(wb.window.id);
    if (!now) return false;
    wb.window = *now;
    desktop().Click(now->x + 300, now->y + 8);
    desktop().Settle();
    const bool onTop = desktop().WaitUntil(
        [&] { return desktop().WindowAt(now->x + 300, now->y + 8) == now->id; }, seconds(20));
    if (!onTop) ADD_FAILURE() << "the workbench's window did not come forward";
    return onTop;
  }

  // Opens "系统设置" of the copy; the dialog.
  std::optional<Desktop::Window> OpenSettings(Workbench& wb) {
    if (!Raise(wb)) return std::nullopt;
    const std::vector<Desktop::Window> before = desktop().Windows();
    const auto [x, y] = SettingsButton(wb.window);
    desktop().Click(x, y);
    std::optional<Desktop::Window> dialog = NewWindowOf(wb, before);
    if (!dialog) ADD_FAILURE() << "\"系统设置\" showed no dialog";
    return dialog;
  }

  // Clicks a button of the dialog that ends it and waits until it is gone.
  bool EndDialog(const Desktop::Window& dialog, const UnitRect& button) {
    const auto [x, y] = Centre(dialog, button);
    desktop().Click(x, y);
    const bool gone =
        desktop().WaitUntil([&] { return !desktop().Refresh(dialog.id); }, seconds(20));
    if (!gone) ADD_FAILURE() << "the settings dialog stayed after its button was pressed";
    desktop().Settle();
    return gone;
  }

  // In "系统设置": the temporary folder typed over the one shown, and 确定.
  bool ChooseTempFolder(Workbench& wb, const std::string& folder) {
    std::optional<Desktop::Window> dialog = OpenSettings(wb);
    if (!dialog) return false;
    const auto [x, y] = Centre(*dialog, kTempFolderEdit);
    desktop().Click(x, y);
    desktop().Key("ctrl+a");
    desktop().Type(folder);
    desktop().Settle();
    return EndDialog(*dialog, kOkButton);
  }

  // Closes the copy as users close it; its exit code (-1 when it did not end).
  int Close(Workbench& wb) {
    if (!Raise(wb)) return -1;
    desktop().Key("alt+F4");
    return suite().WaitExit(wb.pid, seconds(60));
  }

  // Copy B shows six received files; copy A, started with the runtime folder `runtimeOfA`
  // (nullopt: B's; "": none, as under su, ssh or cron), closes: the files stay while B runs, and
  // B's close, the last, empties what the copies shared.
  void ReceivedFilesStayWhileAnotherCopyShowsThem(const std::optional<std::string>& runtimeOfA) {
    const std::string received = UserData() + "received/";
    ASSERT_TRUE(SetKey("RunMore", "1"));
    ASSERT_TRUE(SetKey("AutoDelTempFile", "1"));
    ASSERT_TRUE(SetKey("AccpetFileSavePath", received));
    ASSERT_TRUE(SetKey("TempSavePath", UserData() + "tempB/"));
    std::optional<DemoStudy> study = MakeDemoStudy(suite(), 6, 64);
    ASSERT_TRUE(study);
    // Six received files, as the receive service leaves them.
    fs::create_directories(received);
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(study->folder + "CT/"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 6u);
    names.resize(6);
    for (const std::string& name : names)
      fs::copy_file(study->folder + "CT/" + name, received + name);
    const std::string exchange = suite().Home() + "received.ini";
    ASSERT_TRUE(WriteExchangeFile(exchange, received, names));

    std::optional<Workbench> b = StartWorkbench(desktop(), suite(), exchange);
    ASSERT_TRUE(b);
    ASSERT_TRUE(ChooseFirstSeries(desktop(), *b));
    // The other copy has a temporary folder of its own.
    ASSERT_TRUE(SetKey("TempSavePath", UserData() + "tempA/"));
    if (runtimeOfA) suite().SetEnvironment("XDG_RUNTIME_DIR", *runtimeOfA);
    std::optional<Workbench> a = StartWorkbench(desktop(), suite());
    suite().ResetEnvironment("XDG_RUNTIME_DIR");
    ASSERT_TRUE(a);
    ASSERT_EQ(Close(*a), 0) << "the copy without a study did not close";

    EXPECT_EQ(FilesBelow(received), names) << "the received files went while a copy shows them";
    EXPECT_TRUE(suite().Running(b->pid));
    // The last copy to close empties what the copies shared.
    ASSERT_EQ(Close(*b), 0);
    EXPECT_FALSE(fs::exists(received)) << "the last copy left the received files";
  }
};

TEST_F(RunningCopiesJourney, ClosingOneCopyLeavesTheReceivedFilesAnotherShows) {
  ReceivedFilesStayWhileAnotherCopyShowsThem(std::nullopt);
}

// Copies that share a data folder meet whatever their runtime folders: another machine's (each
// has its own /run/user/<uid>) or none.
TEST_F(RunningCopiesJourney, ClosingOneCopyLeavesTheReceivedFilesWhateverItsRuntimeFolder) {
  const std::string other = suite().Home() + "other-run";
  fs::create_directories(other);
  fs::permissions(other, fs::perms::owner_all);
  for (const std::string& runtime : {other, std::string()}) {
    SCOPED_TRACE("runtime folder of the copy that closes: '" + runtime + "'");
    ReceivedFilesStayWhileAnotherCopyShowsThem(runtime);
    if (HasFatalFailure()) return;
  }
}

TEST_F(RunningCopiesJourney, EmptyingTheDownloadFolderLeavesAnotherCopysWorkingFolder) {
  const std::string shared = UserData() + "shared/";
  ASSERT_TRUE(SetKey("RunMore", "1"));
  ASSERT_TRUE(SetKey("TempSavePath", shared));
  ASSERT_TRUE(SetKey("DownloadPath", shared));
  ASSERT_TRUE(SetProductMode(suite(), 0));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 64);
  ASSERT_TRUE(study);
  std::optional<Workbench> a = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(a);
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *a));
  // The hand-off writes the volume into the copy's own working folder.
  ASSERT_TRUE(OpenWorkstation(desktop(), *a));
  const std::vector<std::string> copies = CopyFolders(shared);
  ASSERT_EQ(copies.size(), 1u) << "the copy's working folder is not in " << shared;
  const std::string own = shared + copies[0] + "/";
  const std::vector<std::string> files = FilesBelow(own);
  ASSERT_TRUE(std::any_of(files.begin(), files.end(),
                          [](const std::string& f) { return f.ends_with(".vol"); }))
      << "no volume in " << own;
  fs::create_directories(shared + "20260101");
  std::ofstream(shared + "20260101/old.dcm") << "x";

  std::optional<Workbench> b = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(b);
  std::optional<Desktop::Window> dialog = OpenSettings(*b);
  ASSERT_TRUE(dialog);
  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [x, y] = Centre(*dialog, kEmptyButton);
  desktop().Click(x, y);
  std::optional<Desktop::Window> told = NewWindowOf(*b, before);
  ASSERT_TRUE(told) << "\"清空临时目录\" said nothing";
  desktop().SaveScreenshot("running-copies-emptied");
  const QImage shot = desktop().Grab(*told);
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "临时下载目录已经清空", 0.7));
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "正在运行的工作台的 1 个工作目录未删除", 0.7))
      << "the message does not say what it left";

  EXPECT_EQ(FilesBelow(own), files) << "the running copy's working folder was emptied";
  EXPECT_FALSE(fs::exists(shared + "20260101")) << "the download folder was not emptied";
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));
  EndDialog(*dialog, kCancelButton);
  EXPECT_TRUE(suite().Running(a->pid));
}

TEST_F(RunningCopiesJourney, TheLastTempFolderTheUserChoseIsKept) {
  const std::string t0 = UserData() + "t0/", t1 = UserData() + "t1/", t2 = UserData() + "t2/";
  ASSERT_TRUE(SetKey("RunMore", "1"));
  ASSERT_TRUE(SetKey("TempSavePath", t0));
  std::optional<Workbench> b = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(b);
  std::optional<Workbench> a = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(a);

  ASSERT_TRUE(ChooseTempFolder(*a, t1));
  ASSERT_EQ(Close(*a), 0);
  ASSERT_EQ(Suite::ReadIni(suite().SharedIni(), "Voxamo", "TempSavePath"), std::optional(t1));

  ASSERT_TRUE(ChooseTempFolder(*b, t2));
  ASSERT_TRUE(ChooseTempFolder(*b, t0));
  ASSERT_EQ(Close(*b), 0);
  EXPECT_EQ(Suite::ReadIni(suite().SharedIni(), "Voxamo", "TempSavePath"), std::optional(t0))
      << "the folder the user chose last in the copy closed last is not kept";
}

TEST_F(RunningCopiesJourney, WithoutLocksTheCopyWorksInOneFolderSaysSoOnceAndLeavesNothing) {
  const std::string temp = UserData() + "nolock/";
  fs::create_directories(temp);
  ASSERT_TRUE(SetKey("TempSavePath", temp));
  ASSERT_TRUE(SetKey("AutoDelTempFile", "1"));
  ASSERT_TRUE(SetProductMode(suite(), 0));
  suite().SetEnvironment("LD_PRELOAD", VX_FLOCK_REFUSED_LIBRARY);
  suite().SetEnvironment("VX_TEST_FLOCK_REFUSED_UNDER", fs::canonical(temp).string() + "/");
  // A build with the address sanitizer lets the preloaded library come first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  suite().SetEnvironment("ASAN_OPTIONS",
                         std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 64);
  ASSERT_TRUE(study);

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> told;
  desktop().WaitUntil(
      [&] {
        const std::vector<Desktop::Window> others = OtherWindowsOf(*wb);
        if (!others.empty()) told = others.front();
        return told.has_value();
      },
      seconds(60));
  ASSERT_TRUE(told) << "the copy did not say that the temporary folder cannot be locked";
  desktop().Settle();
  desktop().SaveScreenshot("running-copies-no-locks");
  const QImage shot = desktop().Grab(*told);
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "不支持文件锁", 0.7))
      << "the message does not say that the folder cannot be locked";
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));

  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));
  // "高级应用": the volume goes into the copy's one folder and the workstation starts on it; the
  // lock's message is not said again.
  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [x, y] = AdvancedButton(*wb);
  desktop().Click(x, y);
  std::optional<Desktop::Window> answer;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows()) {
          const bool old = std::any_of(before.begin(), before.end(),
                                       [&](const Desktop::Window& b) { return b.id == w.id; });
          if (!old && w.viewable && w.width > 0) answer = w;
        }
        return answer.has_value();
      },
      seconds(60)))
      << "\"高级应用\" was not answered";
  desktop().Settle();
  const std::vector<std::string> copies = CopyFolders(temp);
  ASSERT_EQ(copies.size(), 1u) << "the copy made more than one working folder";
  const std::vector<std::string> files = FilesBelow(temp + copies[0]);
  EXPECT_NE(std::find(files.begin(), files.end(), "lock"), files.end());
  EXPECT_EQ(FilesBelow(temp), [&] {
    std::vector<std::string> all;
    for (const std::string& f : files) all.push_back(copies[0] + "/" + f);
    return all;
  }()) << "the copy wrote outside its own folder";
  if (answer->pid == wb->pid) desktop().SaveScreenshot("running-copies-no-locks-handoff");
  ASSERT_NE(answer->pid, wb->pid)
      << "the copy answered \"高级应用\" with a message, not a workstation";
  EXPECT_NE(std::find_if(files.begin(), files.end(),
                         [](const std::string& f) { return f.ends_with(".vol"); }),
            files.end())
      << "no volume in the copy's folder";
  ::kill(answer->pid, SIGTERM);
  ASSERT_TRUE(desktop().WaitUntil([&] { return ProcessEnded(answer->pid); }, seconds(30)));

  ASSERT_EQ(Close(*wb), 0);
  EXPECT_TRUE(CopyFolders(temp).empty()) << "the copy's working folder stayed after its close";
  EXPECT_FALSE(fs::exists(temp)) << "the temporary folder stayed after the last copy closed";
}

}  // namespace
}  // namespace vx::test::journey
