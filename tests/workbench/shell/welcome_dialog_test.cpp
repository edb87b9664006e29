// The terms dialog: agreeing, declining, "下次不显示" and what it writes, the terms text.
#include "workbench/shell/welcome_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "platform/profile.h"
#include "resources/init.h"
#include "shared/skinned_button.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

// Drives the terms dialog through real modal runs and checks its end code together with what it
// leaves in the configuration file. The tests hand Run an action; a timer fires it inside the
// modal loop, and DoModal returns once the action has closed the dialog. LicenceKey then reads the
// file in the same temporary folder that the dialog was given. Agreeing with the box checked must
// store the key, while the other ways out must leave it empty.
class WelcomeDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
  }

  // Runs the dialog modally and lets `act` work on it once it is up; the end code.
  int Run(const std::function<void(CWelcomeDialog&)>& act) {
    CWelcomeDialog dialog(folder_.Path());
    // The timer is set before DoModal because that call blocks until the dialog ends, and its
    // event loop is what fires the timer. The captured references stay valid, since dialog and act
    // outlive that loop.
    QTimer::singleShot(30, [&] {
      test::Pump(30);
      act(dialog);
    });
    return dialog.DoModal();
  }

  // Opens the profile anew on each call; a missing key or file reads as the empty default, so ""
  // means that nothing was stored.
  std::string LicenceKey() const {
    return platform::Profile(GetConfigIniPath(folder_.Path()))
        .GetString("DataInfo", "LicenceNotShow", "", 16);
  }

  static void Click(CWelcomeDialog& d, int id) { d.ItemAs<QAbstractButton>(id)->click(); }

  // Googletest builds a new fixture for each test, so a key written by one test cannot be seen by
  // another.
  test::TempDir folder_;
};

TEST_F(WelcomeDialogTest, OpensWithTheTermsAndTheBoxChecked) {
  Run([](CWelcomeDialog& d) {
    EXPECT_EQ(d.IsButtonChecked(CWelcomeDialog::kDontShowAgain), platform::BST_CHECKED);
    const std::string terms = d.GetItemText(CWelcomeDialog::kTerms);
    // The terms state what the program is for: study and exchange, never diagnosis.
    EXPECT_NE(terms.find("学习"), std::string::npos) << terms;
    EXPECT_NE(terms.find("交流"), std::string::npos);
    EXPECT_NE(terms.find("不能用于临床诊断"), std::string::npos);
    EXPECT_TRUE(d.ItemAs<QPlainTextEdit>(CWelcomeDialog::kTerms)->isReadOnly());
    EXPECT_EQ(d.GetItemText(CWelcomeDialog::kHeading), "欢迎使用");
    // The two buttons are skinned.
    EXPECT_NE(d.ItemAs<CButtonST>(CWelcomeDialog::kAgree), nullptr);
    EXPECT_NE(d.ItemAs<CButtonST>(CWelcomeDialog::kDecline), nullptr);
    EXPECT_TRUE(test::GrabToPng(&d, test::ScreenshotDir() + "welcome_dialog.png"));
    Click(d, CWelcomeDialog::kDecline);
  });
}

TEST_F(WelcomeDialogTest, AgreeingWithTheBoxCheckedWritesTheKey) {
  EXPECT_EQ(Run([](CWelcomeDialog& d) { Click(d, CWelcomeDialog::kAgree); }), platform::IDOK);
  EXPECT_EQ(LicenceKey(), "1");
}

TEST_F(WelcomeDialogTest, AgreeingWithTheBoxUncheckedWritesNothing) {
  EXPECT_EQ(Run([](CWelcomeDialog& d) {
              d.ItemAs<QCheckBox>(CWelcomeDialog::kDontShowAgain)->click();
              Click(d, CWelcomeDialog::kAgree);
            }),
            platform::IDOK);
  EXPECT_EQ(LicenceKey(), "");
  // An empty key could also come from a file without it; this demands that no file was made at
  // all.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(GetConfigIniPath(folder_.Path()))));
}

TEST_F(WelcomeDialogTest, DeclineEscapeAndCloseCancelWithoutWriting) {
  const std::function<void(CWelcomeDialog&)> ways[] = {
      [](CWelcomeDialog& d) { Click(d, CWelcomeDialog::kDecline); },
      [](CWelcomeDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
      [](CWelcomeDialog& d) { d.close(); },
  };
  // The three ways share one folder, so the key is checked after each to tell which one wrote it.
  for (const auto& way : ways) {
    EXPECT_EQ(Run(way), platform::IDCANCEL);
    EXPECT_EQ(LicenceKey(), "");
  }
}

TEST_F(WelcomeDialogTest, EnterAgreesOnlyThroughTheFocusedButton) {
  // With the focus on the terms text, Enter agrees to nothing.
  int code = Run([](CWelcomeDialog& d) {
    d.SetFocusItem(CWelcomeDialog::kTerms);
    QTest::keyClick(d.Item(CWelcomeDialog::kTerms), Qt::Key_Return);
    // Handles events still queued by the key press, so that a late close would show in the
    // visibility check.
    test::Pump(20);
    EXPECT_TRUE(d.isVisible());
    Click(d, CWelcomeDialog::kDecline);
  });
  EXPECT_EQ(code, platform::IDCANCEL);
  EXPECT_EQ(LicenceKey(), "");
}

TEST_F(WelcomeDialogTest, TheLabelTogglesTheBox) {
  Run([](CWelcomeDialog& d) {
    QLabel* label = nullptr;
    for (QLabel* l : d.findChildren<QLabel*>())
      if (l->text() == QStringLiteral("下次不显示")) label = l;
    ASSERT_NE(label, nullptr);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(d.IsButtonChecked(CWelcomeDialog::kDontShowAgain), platform::BST_UNCHECKED);
    // The second click shows that the label toggles the box rather than only clearing it.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(d.IsButtonChecked(CWelcomeDialog::kDontShowAgain), platform::BST_CHECKED);
    Click(d, CWelcomeDialog::kDecline);
  });
}

}  // namespace
}  // namespace vx
