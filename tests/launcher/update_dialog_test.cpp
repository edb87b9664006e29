// The update dialog driven as the user drives it: "检查更新" fetches, backs up and installs the
// flagged files (or copies them from the LAN share), reports every failure and returns to idle,
// "启动程序" starts the workbench; Enter and Escape do nothing; closing during a stalled transfer
// ends at once. Screenshots of the dialog and the about box.
#include "launcher/update_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "launcher/about_dialog.h"
#include "launcher/desktop_ui.h"
#include "launcher/dotnet_dialog.h"
#include "launcher/startup.h"
#include "launcher/update_items.h"
#include "shared/launch.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/screenshot.h"
#include "workbench/shell/close_actions.h"

namespace vx::launcher::test {
namespace {

// Most tests run in the same order: TwoOutdated fills the list as the start-up check would, Open
// shows a dialog over it, and RunUpdate presses the button and waits. Settings and site behaviours
// for the run are changed between the first two steps, so that the first check still succeeds.
class UpdateDialogTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // Qt needs its application object before the first widget is constructed.
    vx::test::App();
  }

  // A dialog over `list`, shown as start-up shows it.
  std::unique_ptr<CvxRenovaDlg> Open(UpdateItemList& list) {
    // The dialog gets a pointer to the list and works on it directly, so the list must outlive the
    // dialog. The tests declare the list first, which destroys it last.
    auto dialog = std::make_unique<CvxRenovaDlg>(settings_, &list);
    dialog->SetOpenedByStartup(true);
    dialog->Create();
    dialog->show();
    // Lets Qt handle the events of showing the window before a test clicks in it.
    vx::test::Pump(50);
    return dialog;
  }
  static QPushButton* Button(CvxRenovaDlg& dialog, int id) {
    return dialog.ItemAs<QPushButton>(id);
  }
  static void Click(CvxRenovaDlg& dialog, int id) {
    QTest::mouseClick(Button(dialog, id), Qt::LeftButton);
  }
  // Clicks "检查更新" and waits for the run to end.
  static bool RunUpdate(CvxRenovaDlg& dialog) {
    Click(dialog, CvxRenovaDlg::kCheckId);
    // The run goes on after the click returns, so the end is awaited through Busy(). A false
    // result means the dialog was still busy when the waiting ended, which the tests treat as
    // fatal.
    return WaitFor([&] { return !dialog.Busy(); });
  }
  static bool Idle(CvxRenovaDlg& dialog) {
    // Both buttons have to be enabled again. "退出" is left out because it stays enabled during a
    // run and would say nothing.
    return Button(dialog, CvxRenovaDlg::kCheckId)->isEnabled() &&
           Button(dialog, CvxRenovaDlg::kStartId)->isEnabled();
  }
  static bool Contains(const std::string& log, const std::string& part) {
    return log.find(part) != std::string::npos;
  }
  // The list of the start-up check: two of the four programs are outdated.
  void TwoOutdated(UpdateItemList& list) {
    // The site needs both parts: Offer sets the file it sends, and the version list names the date
    // it announces. They have to agree, or the fetched file is turned down for its version.
    InstallOldSuite();
    Site().Offer("vxSlicora64", kNewProgram);
    Site().Offer("vxTridex64", kNewProgram);
    Site().SetVersionList({{"vxRenova", std::to_string(kOldDate)},
                           {"vxSlicora64", std::to_string(kNewDate)},
                           {"vxTridex64", std::to_string(kNewDate)},
                           {"vxLitescope", std::to_string(kOldDate)}});
    ASSERT_EQ(list.CheckForUpdates(settings_, {}), 2);
  }
};

TEST_F(UpdateDialogTest, TwoOutdatedFilesAreFetchedBackedUpAndInstalled) {
  UpdateItemList list;
  TwoOutdated(list);
  auto dialog = Open(list);
  EXPECT_EQ(dialog->LogText(), "发现新版本，请更新！");
  EXPECT_TRUE(vx::test::GrabToPng(dialog.get(),
                                  vx::test::ScreenshotDir() + "launcher_update_dialog_start.png"));

  ASSERT_TRUE(RunUpdate(*dialog));
  // The whole log is compared, so the order counts: each file is backed up before it is updated,
  // and one file is finished before the next begins. Equality also means that no progress line is
  // left at the end.
  const std::string expected =
      "开始检查是否有新版本...\r\n\r\n连接到Voxamo网站 " + SiteHost(settings_.site) +
      " \r\n\r\n共2个文件待更新...\r\n"
      "正在备份" +
      Program("vxSlicora64") + "文件\r\n正在更新" + Program("vxSlicora64") +
      "文件\r\n\r\n"
      "正在备份" +
      Program("vxTridex64") + "文件\r\n正在更新" + Program("vxTridex64") +
      "文件\r\n\r\n所有操作已完成！\r\n";
  EXPECT_EQ(dialog->LogText(), expected);
  EXPECT_TRUE(Idle(*dialog));
  for (const char* name : {"vxSlicora64", "vxTridex64"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(SameBytes(Program(name), kNewProgram));
    // The backup is named after the program and the date of the replaced version, here
    // "vxSlicora64_20250101", and holds the old bytes.
    EXPECT_TRUE(SameBytes(settings_.BackupFolder() + name + "_20250101", kOldProgram));
  }
  EXPECT_TRUE(SameBytes(Program("vxLitescope"), kOldProgram));
  // The dialog clears the flags in the caller's list as the files are installed.
  EXPECT_EQ(list.CountPending(), 0);
  // NeedUpdate is set to 0 after a run in which everything succeeded; the runs that fail or are
  // closed leave it unwritten.
  EXPECT_EQ(ConfigValue("Voxamo", "NeedUpdate"), "0");
  EXPECT_EQ(ConfigValue("DataInfo", "LicenceNotShow"), "0");
  EXPECT_TRUE(
      vx::test::GrabToPng(dialog.get(), vx::test::ScreenshotDir() + "launcher_update_dialog.png"));

  // Pressed again: the list is fetched again and nothing is left to do.
  ASSERT_TRUE(RunUpdate(*dialog));
  // The installed files now carry the offered date, so the fresh check flags none of them.
  EXPECT_TRUE(Contains(dialog->LogText(), "所有软件无需更新...\r\n"));
}

TEST_F(UpdateDialogTest, FailedItemsAreReportedAndTheDialogReturnsToIdle) {
  UpdateItemList list;
  TwoOutdated(list);
  // The version list still announces kNewDate while the site now sends the old program, so the
  // transfer succeeds and the version comparison fails. The other file fails earlier, with a 404.
  // Both kinds of failure have to be counted in the same run.
  Site().Offer("vxTridex64", kOldProgram);  // the wrong version
  Site().SetBehaviours({{"vxSlicora64", "missing"}});
  auto dialog = Open(list);
  ASSERT_TRUE(RunUpdate(*dialog));
  const std::string log = dialog->LogText();
  EXPECT_TRUE(
      Contains(log, "vxSlicora64下载失败：网站上没有这个文件（错误码404）\r\n已安装的文件保持不变"))
      << log;
  EXPECT_TRUE(Contains(log, "vxTridex64未被采用：版本不符")) << log;
  EXPECT_TRUE(Contains(log, "有2个文件未能更新")) << log;
  // The closing line must not claim success when an item failed.
  EXPECT_FALSE(Contains(log, "所有操作已完成")) << log;
  EXPECT_TRUE(Idle(*dialog));
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kOldProgram));
  EXPECT_TRUE(SameBytes(Program("vxTridex64"), kOldProgram));
  // Failed items stay flagged, and the installed programs are unchanged, so a second press can try
  // both again.
  EXPECT_EQ(list.CountPending(), 2);
  EXPECT_EQ(ConfigValue("Voxamo", "NeedUpdate"), "(none)");
  EXPECT_TRUE(vx::test::GrabToPng(dialog.get(),
                                  vx::test::ScreenshotDir() + "launcher_update_dialog_failed.png"));

  // The site mended: a second press installs both.
  Site().SetBehaviours({});
  Site().Offer("vxTridex64", kNewProgram);
  ASSERT_TRUE(RunUpdate(*dialog));
  EXPECT_TRUE(Contains(dialog->LogText(), "所有操作已完成！")) << dialog->LogText();
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kNewProgram));
  EXPECT_TRUE(SameBytes(Program("vxTridex64"), kNewProgram));
}

// A file sent without a length and cut short is reported and never installed; the run does not
// claim that everything was done.
TEST_F(UpdateDialogTest, AFileCutShortWithoutALengthIsNotInstalled) {
  UpdateItemList list;
  TwoOutdated(list);
  Site().SetBehaviours({{"vxTridex64", "no-length-cut"}});
  // Changed after the first check and before Open, which passes the settings on to the dialog.
  settings_.site = Site().Address(vx::test::UpdateSite::Scheme::kHttp);
  auto dialog = Open(list);
  ASSERT_TRUE(RunUpdate(*dialog));
  const std::string log = dialog->LogText();
  // Without an announced length, the number of bytes received cannot show that the file is cut
  // short, yet the run still has to find out and say so.
  EXPECT_TRUE(Contains(log, "vxTridex64下载失败：文件不完整")) << log;
  EXPECT_TRUE(Contains(log, "有1个文件未能更新")) << log;
  EXPECT_FALSE(Contains(log, "所有操作已完成")) << log;
  EXPECT_TRUE(SameBytes(Program("vxTridex64"), kOldProgram));
  // One failed file does not stop the run: the other is installed, and one item stays pending.
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kNewProgram));
  EXPECT_EQ(list.CountPending(), 1);
}

TEST_F(UpdateDialogTest, AVersionListThatStallsEndsWithAMessageNotAHangingDialog) {
  UpdateItemList list;
  TwoOutdated(list);
  // Set after TwoOutdated, whose own check needs the list to arrive.
  Site().SetBehaviours({{"update.html", "stall"}});
  auto dialog = Open(list);
  ASSERT_TRUE(RunUpdate(*dialog));
  const std::string log = dialog->LogText();
  // The message gives the read timeout in seconds: 500 ms is shown as 0.5.
  EXPECT_TRUE(Contains(log, "无法取得版本列表：网站0.5秒内没有回应")) << log;
  EXPECT_TRUE(Contains(log, "请从浏览器打开" + SiteHost(settings_.site) + "进行手动更新")) << log;
  EXPECT_TRUE(Idle(*dialog));
  // The list of the start-up check still has two flagged items, but a press begins by fetching the
  // version list again, and without it no file is touched.
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kOldProgram));
}

TEST_F(UpdateDialogTest, ClosingEndsTheStalledTransferAndNothingReachesTheClosedDialog) {
  const struct {
    const char* what;
    const char* stalled;  // the file the site stops sending
    const char* request;  // the request the transfer hangs on
  } cases[] = {
      {"the version list", "update.html", "/update/update.html"},
      {"an item", "vxSlicora64", "/update/vxSlicora64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the stall of the round before, so that the check in TwoOutdated gets its list. The
    // short timeout set next serves that check as well.
    Site().SetBehaviours({});
    settings_.readTimeoutMs = 500;
    UpdateItemList list;
    TwoOutdated(list);
    Site().SetBehaviours({{c.stalled, "stall"}});
    // Forgets the requests of that check. Otherwise the wait below could take its "update.html"
    // for the one made by the click.
    Site().ClearRequests();
    // Ten minutes, far longer than the test waits, so a transfer that ends was ended by closing.
    settings_.readTimeoutMs = 600000;  // only closing can end the transfer
    auto dialog = Open(list);
    Click(*dialog, CvxRenovaDlg::kCheckId);
    // Waits until the site has received the request that will hang. For the item, the version list
    // is asked for first, so the last request is compared and not the first.
    ASSERT_TRUE(WaitFor([&] {
      const auto requests = Site().Requests();
      return !requests.empty() && requests.back() == c.request;
    }));
    EXPECT_TRUE(dialog->Busy());
    // Kept from before the close, to show below that nothing is added to the log afterwards.
    const std::string log = dialog->LogText();
    Click(*dialog, platform::IDCANCEL);  // "退出" stays enabled
    EXPECT_FALSE(dialog->isVisible());
    // The transfer ended with the window, and no report of it comes back later.
    EXPECT_FALSE(dialog->Busy());
    // Gives a late reply or a queued report time to arrive; without it the comparison would pass
    // before one could show up.
    vx::test::Pump(300);
    EXPECT_EQ(dialog->LogText(), log);
    // Closing must not let the run move on to the next file either.
    EXPECT_EQ(Site().Requests().back(), c.request);
    EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kOldProgram));
    EXPECT_FALSE(fs::exists(Staged("vxSlicora64")));
    EXPECT_FALSE(fs::exists(settings_.VersionListPath() + ".part"));
    EXPECT_EQ(ConfigValue("Voxamo", "NeedUpdate"), "(none)");
  }
}

// Every text the log showed, in order.
std::shared_ptr<std::vector<std::string>> RecordLog(CvxRenovaDlg& dialog) {
  // Shared by the caller and the connected function, so the texts stay valid for as long as either
  // needs them.
  auto texts = std::make_shared<std::vector<std::string>>();
  auto* log = dialog.ItemAs<QPlainTextEdit>(CvxRenovaDlg::kLogId);
  // textChanged comes with every change of the log, so texts that are replaced a moment later are
  // kept too. Looking at the log after the run would miss them.
  QObject::connect(log, &QPlainTextEdit::textChanged,
                   [log, texts] { texts->push_back(log->toPlainText().toStdString()); });
  return texts;
}

// Searches the whole recorded history. Progress lines are gone from the final log, so this is the
// way to show that they appeared at all.
bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST_F(UpdateDialogTest, AWebUpdateShowsEachFilesProgressUntilItIsDone) {
  UpdateItemList list;
  TwoOutdated(list);
  auto dialog = Open(list);
  const auto texts = RecordLog(*dialog);
  ASSERT_TRUE(RunUpdate(*dialog));
  // The progress starts at 0 bytes, before anything has arrived, and has to reach 100%.
  EXPECT_TRUE(AnyContains(*texts, "正在下载vxSlicora64：0字节"));
  EXPECT_TRUE(AnyContains(*texts, "正在下载vxTridex64："));
  EXPECT_TRUE(AnyContains(*texts, "（100%）"));
  // Once a file is done its line gives way to the file's report.
  const std::string log = dialog->LogText();
  EXPECT_FALSE(Contains(log, "正在下载")) << log;
  EXPECT_TRUE(Contains(log, "所有操作已完成！")) << log;
}

TEST_F(UpdateDialogTest, TheLanCopyRunsBesideTheDialogWithItsProgressShown) {
  vx::test::TempDir share("vx_launcher_share_");
  settings_.lanConfigPath = share / "lan.ini";
  InstallOldSuite();
  fs::copy_file(kNewProgram, share / "vxSlicora64");
  std::ofstream(settings_.lanConfigPath)
      << "[Voxamo]\nVersion=20210624\nFile1=vxSlicora64," << kNewDate << "\n";
  UpdateItemList list;
  ASSERT_EQ(list.CheckForUpdates(settings_, {}), 1);
  auto dialog = Open(list);
  const auto texts = RecordLog(*dialog);
  // Click is used instead of RunUpdate because the test has to look at the dialog between the
  // click and the end of the run.
  Click(*dialog, CvxRenovaDlg::kCheckId);
  // The click came back before the copy was done: the dialog goes on answering meanwhile.
  EXPECT_TRUE(dialog->Busy());
  EXPECT_FALSE(Idle(*dialog));
  ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
  EXPECT_TRUE(AnyContains(*texts, "正在复制vxSlicora64："));
  EXPECT_TRUE(AnyContains(*texts, "（100%）"));
  const std::string log = dialog->LogText();
  EXPECT_TRUE(Contains(log, "正在更新: vxSlicora64文件\r\n\r\n")) << log;
  EXPECT_TRUE(Contains(log, "所有操作已完成！")) << log;
  // As with the web update, the progress line is replaced by the report of the file.
  EXPECT_FALSE(Contains(log, "正在复制")) << log;
  EXPECT_TRUE(Idle(*dialog));
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kNewProgram));
}

// A Qt dialog would by default close on Escape and press its default button on Enter. The keys are
// sent to the dialog and to both buttons, since the widget that gets the key decides what happens.
TEST_F(UpdateDialogTest, EnterAndEscapeDoNothing) {
  UpdateItemList list;
  InstallOldSuite();
  auto dialog = Open(list);
  const std::string before = dialog->LogText();
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(dialog.get(), key);
    // Gives the button the focus first, the state in which Enter would be most likely to press it.
    Button(*dialog, CvxRenovaDlg::kCheckId)->setFocus();
    QTest::keyClick(Button(*dialog, CvxRenovaDlg::kCheckId), key);
    QTest::keyClick(Button(*dialog, platform::IDCANCEL), key);
  }
  vx::test::Pump(100);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->Busy());
  EXPECT_EQ(dialog->LogText(), before);
  // An update would begin by asking for the version list, so no request means that none was
  // started.
  EXPECT_TRUE(Site().Requests().empty());
}

TEST_F(UpdateDialogTest, StartProgramStartsTheWorkbenchWithTheKeywordAndCloses) {
  UpdateItemList list;
  InstallOldSuite();
  auto dialog = Open(list);
  Click(*dialog, CvxRenovaDlg::kStartId);
  EXPECT_FALSE(dialog->isVisible());
  // The started program records its arguments. The launch keyword must be there and be the sole
  // argument.
  EXPECT_EQ(RecordedArguments(Program("vxSlicora64")), std::vector<std::string>{kLaunchKeyword});
}

TEST_F(UpdateDialogTest, WithoutAnyCheckTheWebUpdateFindsNothingToDo) {
  UpdateItemList list;  // NeedNotCheckUpdate=1: no check ran
  // Nothing is installed and nothing is offered. Missing programs count as outdated only when the
  // site offers them, so the run has nothing to fetch.
  Site().SetVersionList({});
  auto dialog = Open(list);
  ASSERT_TRUE(RunUpdate(*dialog));
  EXPECT_TRUE(Contains(dialog->LogText(), "所有软件无需更新...\r\n"));
}

TEST_F(UpdateDialogTest, TheLanUpdateCopiesFromTheShareAndStagesTheLauncher) {
  vx::test::TempDir share("vx_launcher_share_");
  settings_.lanConfigPath = share / "lan.ini";
  InstallOldSuite();
  fs::copy_file(kNewProgram, share / "vxSlicora64");
  fs::copy_file(kNewProgram, share / "vxRenova");
  fs::copy_file(kOldProgram, share / "vxTridex64");  // not the version the entry offers
  // The four entries use a comma, a slash and the full-width comma. Three carry kNewDate and are
  // flagged; vxLitescope has the installed date and is not. The flag rests on the entry alone, so
  // vxTridex64 is flagged although the share holds its old version, and is turned down during the
  // update.
  std::ofstream(settings_.lanConfigPath)
      << "[Voxamo]\nVersion=20210624\nFile1=vxSlicora64," << kNewDate << "\nFile2=vxRenova/"
      << kNewDate << "\nFile3=vxTridex64，" << kNewDate << "\nFile4=vxLitescope," << kOldDate
      << "\n";
  UpdateItemList list;
  ASSERT_EQ(list.CheckForUpdates(settings_, {}), 3);
  auto dialog = Open(list);
  ASSERT_TRUE(RunUpdate(*dialog));
  const std::string log = dialog->LogText();
  EXPECT_TRUE(Contains(log, "连接到共享文件夹:\r\n" + share.Path() + " \r\n\r\n")) << log;
  EXPECT_TRUE(Contains(log, "正在更新: vxSlicora64文件\r\n\r\n")) << log;
  // The launcher is not replaced during the run. Its new version goes to the staging folder and
  // LaunchUpdate is set to 1, while the installed file stays old until ApplyPendingLauncherUpdate
  // puts the staged one in place.
  EXPECT_TRUE(Contains(log, "vxRenova将在点击[启动程序]按钮后更新\r\n\r\n")) << log;
  EXPECT_TRUE(Contains(log, "vxTridex64未更新：版本不符")) << log;
  // Only vxTridex64 counts as failed; the staged launcher does not.
  EXPECT_TRUE(Contains(log, "有1个文件未能更新")) << log;
  EXPECT_TRUE(Idle(*dialog));
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kNewProgram));
  EXPECT_TRUE(SameBytes(Program("vxTridex64"), kOldProgram));
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kOldProgram));
  EXPECT_TRUE(SameBytes(Staged("vxRenova"), kNewProgram));
  // Unlike the web update, the LAN update makes no backup and leaves LicenceNotShow alone.
  EXPECT_FALSE(fs::exists(settings_.BackupFolder()));
  EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "1");
  EXPECT_EQ(ConfigValue("DataInfo", "LicenceNotShow"), "(none)");
  EXPECT_TRUE(Site().Requests().empty());
  EXPECT_TRUE(vx::test::GrabToPng(dialog.get(),
                                  vx::test::ScreenshotDir() + "launcher_update_dialog_lan.png"));

  // The workbench's close completes the launcher's update.
  EXPECT_EQ(vx::ApplyPendingLauncherUpdate(folder_.Path()), vx::LauncherUpdate::kReplaced);
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kNewProgram));
}

TEST_F(UpdateDialogTest, WithoutDotNetThePromptOnlyGoesOnWhenIgnoredAndEnterEndsNothing) {
  InstallOldSuite();
  // The offered date is the installed one, so no update follows the prompt and the launcher goes
  // straight on to the workbench.
  Site().SetVersionList({{"OpenURL1", "https://dotnet.example.org/"},
                         {"OpenInfo1", "请安装 .NET Framework 4"},
                         {"vxSlicora64", std::to_string(kOldDate)}});
  // Both ways of ignoring the prompt are tried. Here Escape counts as "ignore", while in the
  // update dialog it does nothing.
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "忽略" : "Escape");
    // Removes the arguments recorded in the round before, so that the second round cannot pass on
    // them.
    fs::remove(Program("vxSlicora64.args"));
    bool prompted = false;
    bool stillOpenAfterEnter = false;
    // The check runs first; the prompt is the launcher's first window.
    QTimer answer;
    // RunLauncher does not return while the prompt is open, so the answer has to come from a timer
    // that runs inside the prompt's own event loop. It looks every 20 ms until the prompt is the
    // active modal window.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* prompt = dynamic_cast<CSetDotNetDialog*>(QApplication::activeModalWidget());
      if (prompt == nullptr || prompted) return;
      // Set before Pump, which can let the timer fire again while this function is still running;
      // the prompt would otherwise be answered twice.
      prompted = true;
      QTest::keyClick(prompt, Qt::Key_Return);
      vx::test::Pump(50);
      // Enter was pressed just before, and the prompt has to be open still. It is read here
      // because the next step closes the window.
      stillOpenAfterEnter = prompt->isVisible();
      if (byButton)
        QTest::mouseClick(prompt->ItemAs<QPushButton>(platform::IDCANCEL), Qt::LeftButton);
      else
        QTest::keyClick(prompt, Qt::Key_Escape);
    });
    answer.start(20);
    DesktopLauncherUi ui(settings_);
    EXPECT_EQ(RunLauncher(settings_, ui), LauncherEnd::kWorkbenchStarted);
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(stillOpenAfterEnter);
    EXPECT_EQ(RecordedArguments(Program("vxSlicora64")), std::vector<std::string>{kLaunchKeyword});
  }
}

TEST_F(UpdateDialogTest, TheAboutBox) {
  CAboutDlg about;
  about.Create();
  about.show();
  vx::test::Pump(50);
  // Only the beginning of the line is compared; what follows the name is left open.
  EXPECT_TRUE(about.GetItemText(CAboutDlg::kNameLineId).starts_with("Voxamo启动器"));
  EXPECT_TRUE(vx::test::GrabToPng(&about, vx::test::ScreenshotDir() + "launcher_about_box.png"));
}

}  // namespace
}  // namespace vx::launcher::test
