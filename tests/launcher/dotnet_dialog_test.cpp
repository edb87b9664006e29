// The .NET prompt: it shows the version list's address and hint, opens only web addresses, and
// only "忽略", Escape or closing end it (IDCANCEL): Enter never ends it with another code, which
// would stop the launcher without a word.
#include "launcher/dotnet_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "platform/gui/results.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"

namespace vx::launcher {
namespace {

// RecordOpen is a plain function with no state of its own, so the addresses it receives are kept
// here. A test that reads the list must clear it first.
std::vector<std::string> g_opened;

bool RecordOpen(const std::string& address) {
  g_opened.push_back(address);
  return true;
}

TEST(DotNetPrompt, ShowsTheAddressAndOpensOnlyWebAddresses) {
  vx::test::App();
  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"https://dotnet.example.org/download/4.0", true},
      {"HTTP://dotnet.example.org/", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"https://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    g_opened.clear();
    CSetDotNetDialog prompt(c.address, "请下载并安装 .NET Framework 4");
    prompt.SetOpener(&RecordOpen);
    prompt.Create();
    prompt.show();
    EXPECT_EQ(prompt.GetItemText(CSetDotNetDialog::kAddressId), c.address);
    EXPECT_EQ(prompt.GetItemText(CSetDotNetDialog::kHintId), "请下载并安装 .NET Framework 4");
    QTest::mouseClick(prompt.ItemAs<QPushButton>(CSetDotNetDialog::kOpenLinkId), Qt::LeftButton);
    // An accepted address must arrive exactly once and unchanged; a refused one must never reach
    // the opener.
    EXPECT_EQ(g_opened,
              c.opened ? std::vector<std::string>{c.address} : std::vector<std::string>{});
    EXPECT_TRUE(prompt.isVisible());  // the prompt stays open
    // The comparison is case-sensitive, so of the two accepted addresses only the lower-case one
    // is captured, and the PNG is written once.
    if (c.opened && std::string(c.address).starts_with("https://dotnet")) {
      EXPECT_TRUE(
          vx::test::GrabToPng(&prompt, vx::test::ScreenshotDir() + "launcher_dotnet_prompt.png"));
    }
  }
}

TEST(DotNetPrompt, EnterEndsNothingEscapeAndIgnoreEndWithCancel) {
  vx::test::App();
  for (const bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "忽略" : "Escape");
    CSetDotNetDialog prompt("https://dotnet.example.org/", "提示");
    prompt.SetOpener(&RecordOpen);
    bool stillOpenAfterEnter = false;
    // DoModal blocks until the prompt ends, so the keys are queued beforehand and sent from its
    // event loop. The captured locals outlive the callback because DoModal returns within the same
    // scope.
    QTimer::singleShot(0, [&] {
      // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are
      // tried.
      QTest::keyClick(&prompt, Qt::Key_Return);
      QTest::keyClick(&prompt, Qt::Key_Enter);
      // Events are processed for a moment so that a delayed close would show before visibility is
      // read.
      vx::test::Pump(50);
      // This is stored now because the prompt has ended by the time DoModal returns.
      stillOpenAfterEnter = prompt.isVisible();
      if (byButton)
        QTest::mouseClick(prompt.ItemAs<QPushButton>(platform::IDCANCEL), Qt::LeftButton);
      else
        QTest::keyClick(&prompt, Qt::Key_Escape);
    });
    EXPECT_EQ(prompt.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(stillOpenAfterEnter);
  }
}

}  // namespace
}  // namespace vx::launcher
