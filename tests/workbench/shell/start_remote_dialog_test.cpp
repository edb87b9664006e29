/*
 * Drives the dialog that starts the receive service: each test builds it around a settings object,
 * edits or clicks its items by id, then reads the exit code and that same object. The dialog works
 * on the caller's settings in place, so the object is both input and result. Whether the service
 * can start comes from two callables passed to the constructor; left out, the system answers. The
 * running check looks for a published window, so the fixture redirects the runtime folder before
 * each test and puts it back afterwards.
 */
#include "workbench/shell/start_remote_dialog.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/gui/filedialogs.h"
#include "platform/messages.h"
#include "shared/messages_exchanged.h"
#include "shared/skinned_button.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/dialog_test_util.h"

namespace vx {
namespace {

class StartRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    // Published windows live in the runtime folder: a folder of this test's own keeps a real
    // service of the user's out of the picture.
    ASSERT_TRUE(runtime_.Ok());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (old) savedRuntime_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    settings_.LocalIpAddress = "192.168.10.23";
    settings_.AETitle = "Voxamo";
    settings_.AEPort = 11121;
    settings_.AccpetFileSavePath = "/data/接收/";
  }
  void TearDown() override {
    // A test's responder may capture locals of its body by reference, and those are gone by now,
    // so it must not stay installed for the next test.
    platform::SetFolderResponder({});
    if (savedRuntime_)
      ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  // The answers are captured by value, so the callables stay valid after this function returns.
  static ReceiveServiceProbe Probe(bool runtime, bool running) {
    return {[runtime] { return runtime; }, [running] { return running; }};
  }

  test::TempDir runtime_{"vx_runtime_"};
  // Empty means the variable was not set at all, so TearDown removes it instead of leaving an
  // empty value behind.
  std::optional<std::string> savedRuntime_;
  WorkbenchSettings settings_;
};

TEST_F(StartRemoteTest, ShowsTheSettingsTheServiceWouldStartWith) {
  CStartRemoteDialog dialog(nullptr, settings_);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.GetItemText(CStartRemoteDialog::kAddressId), "192.168.10.23");
  EXPECT_EQ(dialog.GetItemText(CStartRemoteDialog::kAeTitleId), "Voxamo");
  EXPECT_EQ(dialog.GetItemText(CStartRemoteDialog::kPortId), "11121");
  EXPECT_EQ(dialog.GetItemText(CStartRemoteDialog::kFolderId), "/data/接收/");
  // A missing item and an item of another class both give null here; the printed id tells which
  // button it was.
  for (int id :
       {CStartRemoteDialog::kStartId, CStartRemoteDialog::kCancelId, CStartRemoteDialog::kBrowseId})
    EXPECT_NE(dynamic_cast<CButtonST*>(dialog.Item(id)), nullptr) << id;
}

// Without the .NET runtime (always, here) the service cannot be started, whether or not its
// window exists.
TEST_F(StartRemoteTest, StartButtonSaysWhyItCannotStart) {
  struct Case {
    const char* what;
    std::optional<ReceiveServiceProbe> probe;  // none: the system's own answers
    const char* caption;
    bool enabled;
  };
  const Case cases[] = {
      {"this system", std::nullopt, "无法启动", false},
      {"no runtime", Probe(false, false), "无法启动", false},
      {"no runtime, service up", Probe(false, true), "无法启动", false},
      {"service up", Probe(true, true), "已启动", false},
      {"ready", Probe(true, false), "启动", true},
  };
  // The runtime answer outranks the service answer: (false, true) gives "无法启动", not "已启动". Only
  // (true, false) leaves the button enabled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CStartRemoteDialog dialog(nullptr, settings_, c.probe ? *c.probe : ReceiveServiceProbe{});
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetItemText(CStartRemoteDialog::kStartId), c.caption);
    EXPECT_EQ(dialog.Item(CStartRemoteDialog::kStartId)->isEnabled(), c.enabled);
    // Only the case with the system's own answers is shown and grabbed; caption and enabled state
    // can be read without showing the dialog.
    if (!c.probe) {
      dialog.show();
      test::Pump(20);
      EXPECT_TRUE(test::GrabToPng(&dialog, test::ScreenshotDir() + "start_remote_dialog.png"));
    }
  }
}

TEST_F(StartRemoteTest, TheServiceRunsWhileItsWindowIsPublished) {
  EXPECT_FALSE(IsReceiveServiceRunning());
  // Declared before the published window that points to it, so it outlives that window.
  test::Recorder service;
  {
    platform::PublishedWindow window(kReceiveServiceWindowTitle, &service);
    ASSERT_TRUE(window.Ok());
    EXPECT_TRUE(IsReceiveServiceRunning());
    // The default probe sees it too, yet without the runtime the button stays "无法启动".
    ReceiveServiceProbe probe;
    EXPECT_TRUE(probe.serviceRunning());
    EXPECT_FALSE(probe.runtimeInstalled());
  }
  EXPECT_FALSE(IsReceiveServiceRunning());
}

TEST_F(StartRemoteTest, StartTakesTheEditsIntoTheSettings) {
  struct Case {
    const char* port;
    int expected;
  };
  // The whole text must be a number: "12ab" gives 0, not 12. A port that does not parse still
  // closes the dialog with IDOK and stores 0.
  for (const Case c : {Case{"104", 104}, Case{"abc", 0}, Case{"", 0}, Case{"12ab", 0}}) {
    SCOPED_TRACE(c.port);
    // A fresh copy for each pass, since the dialog writes into the object it is given and would
    // carry one case's edits into the next.
    WorkbenchSettings s = settings_;
    CStartRemoteDialog dialog(nullptr, s, Probe(true, false));
    const int code = test::RunModal(dialog, [&] {
      dialog.SetItemText(CStartRemoteDialog::kAddressId, "10.0.0.5");
      dialog.SetItemText(CStartRemoteDialog::kAeTitleId, "STORESCP");
      dialog.SetItemText(CStartRemoteDialog::kPortId, c.port);
      dialog.SetItemText(CStartRemoteDialog::kFolderId, "/srv/dicom/");
      test::ClickItem(dialog, CStartRemoteDialog::kStartId);
    });
    EXPECT_EQ(code, platform::IDOK);
    EXPECT_EQ(s.LocalIpAddress, "10.0.0.5");
    EXPECT_EQ(s.AETitle, "STORESCP");
    EXPECT_EQ(s.AEPort, c.expected);
    EXPECT_EQ(s.AccpetFileSavePath, "/srv/dicom/");
  }
}

TEST_F(StartRemoteTest, CancelKeepsTheSettingsButNotAChosenFolder) {
  std::string askedTitle;
  std::string askedFrom;
  platform::SetFolderResponder(
      [&](std::string_view title, std::string_view initial) -> std::optional<std::string> {
        askedTitle = title;
        askedFrom = initial;
        // Returned without a trailing slash; the dialog adds it, so the folder item and the
        // settings end in "/接收数据/".
        return std::string("/home/user/接收数据");
      });
  CStartRemoteDialog dialog(nullptr, settings_);
  const int code = test::RunModal(dialog, [&] {
    dialog.SetItemText(CStartRemoteDialog::kPortId, "999");
    test::ClickItem(dialog, CStartRemoteDialog::kBrowseId);
    EXPECT_EQ(dialog.GetItemText(CStartRemoteDialog::kFolderId), "/home/user/接收数据/");
    test::ClickItem(dialog, CStartRemoteDialog::kCancelId);
  });
  EXPECT_EQ(code, platform::IDCANCEL);
  EXPECT_EQ(askedTitle, "请选择数据文件存储目录：");
  EXPECT_EQ(askedFrom, "/data/接收/");
  // The typed 999 is dropped on Cancel, because edits reach the settings only through the start
  // button.
  EXPECT_EQ(settings_.AEPort, 11121);
  // The folder is taken the moment it is chosen.
  EXPECT_EQ(settings_.AccpetFileSavePath, "/home/user/接收数据/");

  // A browser closed without a choice changes nothing.
  platform::SetFolderResponder(
      [](std::string_view, std::string_view) -> std::optional<std::string> {
        // No value stands for a browser closed without a choice, so the folder from the first
        // dialog has to survive.
        return std::nullopt;
      });
  CStartRemoteDialog again(nullptr, settings_);
  test::RunModal(again, [&] {
    test::ClickItem(again, CStartRemoteDialog::kBrowseId);
    QTest::keyClick(&again, Qt::Key_Escape);
  });
  EXPECT_EQ(settings_.AccpetFileSavePath, "/home/user/接收数据/");
}

}  // namespace
}  // namespace vx
