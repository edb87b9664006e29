// The workbench's start-up decisions: the command line, the display questions, the single copy
// and the terms of use, with the configuration keys read from real files in a folder of the
// test's own.
#include "workbench/shell/startup.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "resources/init.h"
#include "shared/launch.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/settings.h"
#include "workbench/shell/desktop_startup.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/welcome_dialog.h"

namespace vx {
namespace {

using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

// The single-instance lock lives in the runtime folder, and the main window empties its working
// folders under the user data folder when it goes: both are folders of the test's own, so a
// workbench the user runs does not count and the user's data stay untouched.
const bool kSandboxed = test::UseSandboxHome("vx_startup_");

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the text
// is on disk before the caller reads it.
void WriteConfig(const std::string& folder, const std::string& text) {
  std::ofstream(GetConfigIniPath(folder)) << text;
}

// ---- the command line ------------------------------------------------------------------------

TEST(LaunchRequest, CommandLinesAreAcceptedOnlyWithTheExactKeyword) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool configExists;
    int directStart;
    bool accepted;
    std::string exchange;
  };
  const std::string keyword = kLaunchKeyword;
  // The rows with a wrong first argument pass an existing file and direct start 1, so nothing but
  // the argument can cause the refusal. A first argument that is present but wrong, even an empty
  // one, does not fall back to direct start. With no arguments at all, both the file and a
  // non-zero value are needed, and -3 counts as non-zero.
  const Case cases[] = {
      {"keyword alone", {keyword}, false, 0, true, ""},
      {"keyword and exchange file", {keyword, "/tmp/a.ini"}, false, 0, true, "/tmp/a.ini"},
      {"a path with blanks stays whole",
       {keyword, "/tmp/我的 数据/交换 文件.ini"},
       false,
       0,
       true,
       "/tmp/我的 数据/交换 文件.ini"},
      {"an empty second argument names no file", {keyword, ""}, false, 0, true, ""},
      {"further arguments are ignored", {keyword, "/a.ini", "/b.ini"}, false, 0, true, "/a.ini"},
      {"other letter case", {"vxgate"}, true, 1, false, ""},
      {"upper case", {"VXGATE"}, true, 1, false, ""},
      {"one letter more", {keyword + "x"}, true, 1, false, ""},
      {"one letter less", {keyword.substr(0, 5)}, true, 1, false, ""},
      {"keyword with a blank", {keyword + " "}, true, 1, false, ""},
      {"keyword not first", {"/tmp/a.ini", keyword}, true, 1, false, ""},
      {"empty first argument", {""}, true, 1, false, ""},
      {"empty command line, direct start allowed", {}, true, 1, true, ""},
      {"empty command line, any non-zero value", {}, true, -3, true, ""},
      {"empty command line, direct start 0", {}, true, 0, false, ""},
      {"empty command line, no configuration file", {}, false, 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LaunchRequest r = ParseLaunchRequest(c.args, c.configExists, c.directStart);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.exchangeFilePath, c.exchange);
  }
}

// ---- the whole sequence ----------------------------------------------------------------------

// The real environment for the configuration file (a folder of the test's), everything else
// answered by the case.
class ScriptedStartup : public DesktopStartup {
 public:
  using DesktopStartup::DesktopStartup;

  // The defaults describe a machine that raises no question: 32 bits, version 17, 96 dpi and no
  // other copy. A case changes only the values it is about.
  int bitsPerPixel = 32;
  bool switchWorks = false;
  int versionCode = 17;
  int dpi = 96;
  int colourAnswer = IDYES;
  int resolutionAnswer = IDYES;
  bool otherCopy = false;
  // The terms dialog's answer: nullopt declines; otherwise it agrees, with "下次不显示" as given
  // (written the way the dialog writes it).
  std::optional<bool> terms = false;

  // From here on the fields record what the sequence did; they are read after RunStartup returns.
  std::vector<std::string> questions;
  int termsShown = 0;
  // Empty until the main window is asked for. An empty string inside means it ran without an
  // exchange file, which is not the same as not running.
  std::optional<std::string> mainRanWith;
  bool lockAsked = false;

  int BitsPerPixel() override { return bitsPerPixel; }
  bool SwitchDisplayTo32Bits() override { return switchWorks; }
  int OsVersionCode() override { return versionCode; }
  int LogicalDpi() override { return dpi; }
  // Told apart by the text, which is recorded before answering, so the list keeps the order of
  // asking. Anything that is not one of the two display questions, such as the notice about
  // another copy, gets IDOK.
  int Ask(const std::string& text, std::uint32_t) override {
    questions.push_back(text);
    if (text == kColourDepthQuestion) return colourAnswer;
    if (text == kResolutionQuestion) return resolutionAnswer;
    return IDOK;
  }
  bool AnotherCopyRuns() override {
    // Set whatever the answer is, so a test can tell "asked and free" from "never asked".
    lockAsked = true;
    return otherCopy;
  }
  bool RunTermsDialog() override {
    // Counted before the answer, so declined terms count as shown too.
    ++termsShown;
    if (!terms) return false;
    // Only agreement for good writes the key. Plain agreement leaves the folder as it was, and the
    // next start asks again.
    if (*terms) WriteLicenceAccepted(ConfigFolder());
    return true;
  }
  void RunMainDialog(const std::string& exchange) override { mainRanWith = exchange; }
};

TEST(Startup, DecisionsFollowTheConfigurationTheDisplayAndTheAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* config;  // null: no configuration file
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*setUp)(ScriptedStartup&);
    // How far a start gets shows in the columns after this one: a declined display question ends
    // it before the lock is asked for, and another copy ends it before the terms appear.
    StartupEnd end;
    std::vector<std::string> questions;
    int termsShown;
    // False in the RunMore row although otherCopy is set there: with RunMore=1 the lock is not
    // asked about, so another copy cannot end the start.
    bool lockAsked;
  };
  const std::string k = kLaunchKeyword;
  auto none = [](ScriptedStartup&) {};
  const Case cases[] = {
      {"keyword, no configuration file: terms, then the main window",
       {k},
       nullptr,
       none,
       StartupEnd::kMainWindowClosed,
       {},
       1,
       true},
      {"wrong keyword ends silently",
       {"VxGatf"},
       nullptr,
       none,
       StartupEnd::kRefusedCommandLine,
       {},
       0,
       false},
      {"empty command line without configuration file",
       {},
       nullptr,
       none,
       StartupEnd::kRefusedCommandLine,
       {},
       0,
       false},
      {"empty command line, direct start key missing",
       {},
       "[Voxamo]\nRunMore=0\n",
       none,
       StartupEnd::kRefusedCommandLine,
       {},
       0,
       false},
      {"empty command line, direct start 0",
       {},
       "[Voxamo]\nSlicoraDirectStart=0\n",
       none,
       StartupEnd::kRefusedCommandLine,
       {},
       0,
       false},
      {"empty command line, direct start 1",
       {},
       "[Voxamo]\nSlicoraDirectStart=1\n",
       none,
       StartupEnd::kMainWindowClosed,
       {},
       1,
       true},
      {"terms accepted for good are not shown",
       {k},
       "[DataInfo]\nLicenceNotShow=1\n",
       none,
       StartupEnd::kMainWindowClosed,
       {},
       0,
       true},
      {"declined terms end the program",
       {k},
       nullptr,
       [](ScriptedStartup& e) { e.terms = std::nullopt; },
       StartupEnd::kDeclinedTerms,
       {},
       1,
       true},
      {"another copy: notice, end",
       {k},
       nullptr,
       [](ScriptedStartup& e) { e.otherCopy = true; },
       StartupEnd::kAlreadyRunning,
       {kAlreadyRunningNotice},
       0,
       true},
      {"RunMore: no lock taken",
       {k},
       "[Voxamo]\nRunMore=1\n",
       [](ScriptedStartup& e) { e.otherCopy = true; },
       StartupEnd::kMainWindowClosed,
       {},
       1,
       false},
      {"16-bit display, No",
       {k},
       nullptr,
       [](ScriptedStartup& e) {
         // Anything the user answers here comes before the lock and the terms, so No leaves both
         // untouched.
         e.bitsPerPixel = 16;
         e.colourAnswer = IDNO;
       },
       StartupEnd::kDeclinedColourDepth,
       {kColourDepthQuestion},
       0,
       false},
      {"16-bit display, Yes, the switch fails here",
       {k},
       nullptr,
       [](ScriptedStartup& e) { e.bitsPerPixel = 16; },
       StartupEnd::kColourSwitchFailed,
       {kColourDepthQuestion},
       0,
       false},
      {"16-bit display, Yes, switched",
       {k},
       nullptr,
       [](ScriptedStartup& e) {
         // The depth still reads 16 after the switch, yet the start goes on with a single
         // question: success is taken from what the switch returns.
         e.bitsPerPixel = 16;
         e.switchWorks = true;
       },
       StartupEnd::kMainWindowClosed,
       {kColourDepthQuestion},
       1,
       true},
      {"120 dpi on an old version asks; No ends",
       {k},
       nullptr,
       [](ScriptedStartup& e) {
         // 16 is the last version below 17, where the question stops, so 120 dpi still asks.
         e.versionCode = 16;
         e.dpi = 120;
         e.resolutionAnswer = IDNO;
       },
       StartupEnd::kDeclinedResolution,
       {kResolutionQuestion},
       0,
       false},
      {"120 dpi on an old version asks; Yes goes on",
       {k},
       nullptr,
       [](ScriptedStartup& e) {
         // A negative code also counts as older than 17. The answer stays at its default, Yes.
         e.versionCode = -1;
         e.dpi = 120;
       },
       StartupEnd::kMainWindowClosed,
       {kResolutionQuestion},
       1,
       true},
      {"120 dpi from version 17 on is not asked",
       {k},
       nullptr,
       [](ScriptedStartup& e) { e.dpi = 120; },
       StartupEnd::kMainWindowClosed,
       {},
       1,
       true},
      {"96 dpi on an old version is not asked",
       {k},
       nullptr,
       [](ScriptedStartup& e) { e.versionCode = 11; },
       StartupEnd::kMainWindowClosed,
       {},
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, because a case may leave a configuration file that would change the
    // next one.
    test::TempDir folder;
    if (c.config) WriteConfig(folder.Path(), c.config);
    ScriptedStartup env(folder.Path());
    // Runs after construction and before RunStartup, so it overrides the defaults in time.
    c.setUp(env);
    EXPECT_EQ(RunStartup(c.args, env), c.end);
    EXPECT_EQ(env.questions, c.questions);
    EXPECT_EQ(env.termsShown, c.termsShown);
    EXPECT_EQ(env.lockAsked, c.lockAsked);
    // Checks both directions at once: the main window runs when the start ends with
    // kMainWindowClosed, and for no other end.
    EXPECT_EQ(env.mainRanWith.has_value(), c.end == StartupEnd::kMainWindowClosed);
  }
}

TEST(Startup, TheExchangeFileReachesTheMainWindow) {
  test::TempDir folder;
  ScriptedStartup env(folder.Path());
  // Blanks and non-ASCII characters have to arrive unchanged, as one argument.
  const std::string path = "/tmp/交换 文件/病例 1.ini";
  ASSERT_EQ(RunStartup({kLaunchKeyword, path}, env), StartupEnd::kMainWindowClosed);
  EXPECT_EQ(env.mainRanWith, path);
}

TEST(Startup, TermsComeBackUntilAcceptedWithDontShowAgain) {
  // The three starts share this folder, which is all that carries over between them; each block
  // builds a new environment.
  test::TempDir folder;
  const std::vector<std::string> args = {kLaunchKeyword};
  {
    ScriptedStartup env(folder.Path());
    env.terms = false;  // agreed, box unchecked
    ASSERT_EQ(RunStartup(args, env), StartupEnd::kMainWindowClosed);
    EXPECT_EQ(env.termsShown, 1);
  }
  {
    ScriptedStartup env(folder.Path());
    env.terms = true;  // shown again; agreed for good this time
    ASSERT_EQ(RunStartup(args, env), StartupEnd::kMainWindowClosed);
    EXPECT_EQ(env.termsShown, 1);
  }
  {
    // The scripted answer is back at its default here, so the terms stay away only because of the
    // key written by the second start.
    ScriptedStartup env(folder.Path());
    ASSERT_EQ(RunStartup(args, env), StartupEnd::kMainWindowClosed);
    EXPECT_EQ(env.termsShown, 0);
  }
  // Agreeing created the file with that one key.
  EXPECT_EQ(platform::Profile(GetConfigIniPath(folder.Path()))
                .GetString("DataInfo", "LicenceNotShow", "", 16),
            "1");
}

// ---- the real environment --------------------------------------------------------------------

TEST(DesktopStartup, ASecondCopyFindsTheLockTaken) {
  test::TempDir folder;
  // Plays the first copy. It must own the lock before the second one asks, and as a local it holds
  // the lock until the test ends.
  platform::NamedMutex first(kWorkbenchMutexName);
  ASSERT_TRUE(first.Owned());
  DesktopStartup second(folder.Path());
  EXPECT_TRUE(second.AnotherCopyRuns());
}

TEST(DesktopStartup, TheOnlyCopyTakesTheLockAndKeepsIt) {
  test::TempDir folder;
  DesktopStartup only(folder.Path());
  EXPECT_FALSE(only.AnotherCopyRuns());
  // Created after AnotherCopyRuns has returned, so it can find the lock only if the environment
  // object keeps it for as long as it lives.
  platform::NamedMutex later(kWorkbenchMutexName);
  EXPECT_TRUE(later.AlreadyExists());
}

TEST(DesktopStartup, ReadsTheKeysOfItsConfigurationFile) {
  test::TempDir folder;
  // The same object is asked before and after the file is written, so the keys have to be read at
  // each call and not once at construction. Without a file every key reads 0.
  DesktopStartup env(folder.Path());
  EXPECT_FALSE(env.ConfigFileExists());
  EXPECT_EQ(env.SlicoraDirectStart(), 0);
  EXPECT_EQ(env.RunMore(), 0);
  EXPECT_EQ(env.LicenceNotShow(), 0);
  WriteConfig(folder.Path(),
              "[Voxamo]\nSlicoraDirectStart=1\nRunMore=2\n[DataInfo]\nLicenceNotShow=1\n");
  EXPECT_TRUE(env.ConfigFileExists());
  EXPECT_EQ(env.SlicoraDirectStart(), 1);
  // The number comes through as written; it is not reduced to 0 or 1.
  EXPECT_EQ(env.RunMore(), 2);
  EXPECT_EQ(env.LicenceNotShow(), 1);
  EXPECT_EQ(env.OsVersionCode(), 17);  // so the resolution question is never asked here
}

// The real terms dialog inside the real sequence: agreeing with the box checked (as it opens)
// writes the key, so the next start goes straight to the main window.
class DialogStartup : public DesktopStartup {
 public:
  using DesktopStartup::DesktopStartup;
  // The box opens checked, so false means agreeing for good and true means agreeing for this start
  // only.
  bool uncheck = false;
  int termsShown = 0;
  bool mainRan = false;
  // Always free, so these tests do not depend on the lock.
  bool AnotherCopyRuns() override { return false; }
  bool RunTermsDialog() override {
    ++termsShown;
    // Must be set before the base call below, which blocks until the dialog closes. The timer then
    // fires inside the dialog's own event loop, where the dialog is the active modal widget.
    QTimer::singleShot(50, [this] {
      auto* dialog = dynamic_cast<CWelcomeDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // Has to come before the click on the agree button, since that click closes the dialog and
      // the state of the box is taken with it.
      if (uncheck) dialog->ItemAs<QCheckBox>(CWelcomeDialog::kDontShowAgain)->click();
      dialog->ItemAs<QAbstractButton>(CWelcomeDialog::kAgree)->click();
    });
    return DesktopStartup::RunTermsDialog();
  }
  // Only notes the call, so the start ends without a main window to close.
  void RunMainDialog(const std::string&) override { mainRan = true; }
};

// The real sequence as the program runs it: the terms dialog closes, and then the main window
// still opens and runs until it is closed.
TEST(DesktopStartup, TheMainWindowRunsAfterTheTermsDialogCloses) {
  test::App();
  InitResources();
  test::TempDir folder;
  // Replaces nothing but the lock: the terms dialog and the main window are the real ones, and
  // both block in RunStartup until something closes them.
  class RealStartup : public DesktopStartup {
   public:
    using DesktopStartup::DesktopStartup;
    bool AnotherCopyRuns() override { return false; }
  } env(folder.Path());
  // Stays false if no main window has come up when the second timer fires.
  bool mainShown = false;
  std::string title;
  // The callbacks capture locals by reference. That holds because RunStartup runs both event loops
  // while this frame is still alive.
  QTimer::singleShot(50, [&] {
    auto* terms = dynamic_cast<CWelcomeDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(terms, nullptr);
    terms->ItemAs<QAbstractButton>(CWelcomeDialog::kAgree)->click();
    // Started only after the terms are agreed to, so it fires in the loop of the main window that
    // follows. It belongs to no widget and so does not die with the terms dialog.
    QTimer::singleShot(100, [&] {
      auto* main = dynamic_cast<CvxSlicoraDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(main, nullptr);
      // Visibility and title are read while the window is open, since it is closed before
      // RunStartup returns.
      mainShown = main->isVisible();
      title = main->GetWindowText();
      // Ends the main window's loop; without it RunStartup would not come back.
      platform::SendMessage(main, platform::WM_CLOSE);
    });
  });
  EXPECT_EQ(RunStartup({kLaunchKeyword}, env), StartupEnd::kMainWindowClosed);
  EXPECT_TRUE(mainShown);
  // A starts-with check: rfind from position 0 gives 0 only if the title begins with this text,
  // and more may follow it.
  EXPECT_EQ(title.rfind("vxSlicora", 0), 0u);
}

TEST(DesktopStartup, TheTermsDialogRecordsAcceptanceForTheNextStart) {
  test::App();
  InitResources();
  test::TempDir folder;
  const std::vector<std::string> args = {kLaunchKeyword};
  {
    DialogStartup env(folder.Path());
    // Agreeing with the box cleared writes no key, which is why the second start shows the terms
    // again.
    env.uncheck = true;
    EXPECT_EQ(RunStartup(args, env), StartupEnd::kMainWindowClosed);
    EXPECT_EQ(env.termsShown, 1);
    EXPECT_TRUE(env.mainRan);
  }
  {
    DialogStartup env(folder.Path());
    EXPECT_EQ(RunStartup(args, env), StartupEnd::kMainWindowClosed);
    EXPECT_EQ(env.termsShown, 1);  // unchecked last time: shown again
  }
  {
    // The second start left the box checked and so wrote the key. RunTermsDialog is not called
    // here, so no timer is left waiting for a dialog.
    DialogStartup env(folder.Path());
    EXPECT_EQ(RunStartup(args, env), StartupEnd::kMainWindowClosed);
    EXPECT_EQ(env.termsShown, 0);
    EXPECT_TRUE(env.mainRan);
  }
}

}  // namespace
}  // namespace vx
