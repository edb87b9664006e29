/*
 * Tests the caption editor in its two uses: a modeless window that stays hidden under a viewer and
 * is reopened for one label after another, and a modal run that returns a code. In both, OK stores
 * the edited text, then sends WM_LABEL_CAPTION_EDITED with the label's id to the target, while
 * closing leaves the stored text alone and sends nothing. The uses differ in lifetime: a modeless
 * editor goes with its window, a modal one belongs to its caller.
 */
#include "workbench/shell/edit_text_dialog.h"

#include <memory>

#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include "shared/skinned_button.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workbench/shell/dialog_test_util.h"
#include "workbench/messages.h"

namespace vx {
namespace {

// The 2D viewer's way: one hidden editor with the viewer as parent and target.
class ModelessEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    viewer_ = std::make_unique<QWidget>();
    viewer_->resize(400, 300);
    viewer_->show();
    editor_ = new CEditTextDialog(viewer_.get());
    ASSERT_TRUE(editor_->Create());
    editor_->SetTargetWindow(&target_);
  }
  // Destroying the viewer deletes the editor as its child. Doing so here matters because target_
  // is declared last and so is destroyed first, which would leave the editor holding a pointer to
  // a dead target.
  void TearDown() override { viewer_.reset(); }

  // As the viewer opens it over label 7's caption.
  void OpenOver(const char* caption, int labelId) {
    // This fills only the edit control. Text() keeps what was last confirmed, so a cancelled edit
    // can be told from an accepted one.
    editor_->SetItemText(CEditTextDialog::kEditId, caption);
    editor_->SetLabelId(labelId);
    editor_->show();
    test::Pump(20);
  }

  std::unique_ptr<QWidget> viewer_;
  CEditTextDialog* editor_ = nullptr;  // owned by viewer_
  test::Recorder target_;
};

TEST_F(ModelessEditor, StartsHiddenWithSkinnedButtons) {
  EXPECT_FALSE(editor_->isVisible());
  EXPECT_FALSE(editor_->IsModalRun());
  EXPECT_EQ(editor_->GetItemText(CEditTextDialog::kOkId), "OK");
  EXPECT_EQ(editor_->GetItemText(CEditTextDialog::kCloseId), "X");
  EXPECT_NE(dynamic_cast<CButtonST*>(editor_->Item(CEditTextDialog::kOkId)), nullptr);
  EXPECT_NE(dynamic_cast<CButtonST*>(editor_->Item(CEditTextDialog::kCloseId)), nullptr);
  EXPECT_TRUE(editor_->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(ModelessEditor, OkTellsTheTargetTheLabelAndHides) {
  std::string seen;
  // The recorder calls this while the message is being delivered, so it captures what Text()
  // offers at that moment and not what it holds after the click.
  target_.onMessage = [&] { seen = editor_->Text(); };
  OpenOver("[ 右击编辑 ]", 7);
  EXPECT_TRUE(editor_->isVisible());
  editor_->SetItemText(CEditTextDialog::kEditId, "左心室");
  test::ClickItem(*editor_, CEditTextDialog::kOkId);
  ASSERT_EQ(target_.got.size(), 1u);
  EXPECT_EQ(target_.got[0].msg, WM_LABEL_CAPTION_EDITED);
  // Pins the number as well as the name, so that renumbering the message is noticed.
  EXPECT_EQ(target_.got[0].msg, 1131u);
  EXPECT_EQ(target_.got[0].wParam, 7u);
  EXPECT_EQ(target_.got[0].lParam, 0);
  EXPECT_EQ(seen, "左心室") << "the text is taken before the target is told";
  EXPECT_EQ(editor_->Text(), "左心室");
  EXPECT_FALSE(editor_->isVisible());

  // Opened again for another label, Enter confirms as "OK" does.
  OpenOver("测量 2", 12);
  QTest::keyClick(editor_->Item(CEditTextDialog::kEditId), Qt::Key_Return);
  ASSERT_EQ(target_.got.size(), 2u);
  EXPECT_EQ(target_.got[1].wParam, 12u);
  EXPECT_EQ(editor_->Text(), "测量 2");
  EXPECT_FALSE(editor_->isVisible());
}

TEST_F(ModelessEditor, CloseAndEscapeOnlyHide) {
  OpenOver("标注", 3);
  test::ClickItem(*editor_, CEditTextDialog::kCloseId);
  EXPECT_FALSE(editor_->isVisible());
  OpenOver("标注", 3);
  QTest::keyClick(editor_->Item(CEditTextDialog::kEditId), Qt::Key_Escape);
  EXPECT_FALSE(editor_->isVisible());
  EXPECT_TRUE(target_.got.empty());
  // Still empty although the edit control held a caption twice: neither way of closing takes the
  // text over.
  EXPECT_EQ(editor_->Text(), "");
}

TEST_F(ModelessEditor, WithoutTargetOkStillTakesTheTextAndHides) {
  editor_->SetTargetWindow(nullptr);
  OpenOver("无目标", 1);
  test::ClickItem(*editor_, CEditTextDialog::kOkId);
  EXPECT_EQ(editor_->Text(), "无目标");
  EXPECT_FALSE(editor_->isVisible());
  EXPECT_TRUE(target_.got.empty());
}

TEST_F(ModelessEditor, TheEditHasTheKeyboardOnceShown) {
  OpenOver("标注", 3);
  // A widget has keyboard focus only while its window is active, and activation arrives through
  // events, hence the pump before the check.
  editor_->activateWindow();
  test::Pump(20);
  editor_->repaint();
  EXPECT_TRUE(editor_->Item(CEditTextDialog::kEditId)->hasFocus());
  EXPECT_TRUE(test::GrabToPng(editor_, test::ScreenshotDir() + "edit_text_dialog.png"));
}

TEST_F(ModelessEditor, DeletesItselfWhenItsWindowIsDestroyed) {
  QPointer<CEditTextDialog> watch(editor_);
  editor_->DestroyWindow();
  // A deletion posted with deleteLater() waits for an event loop. None runs here, so it is
  // delivered by hand; the QPointer then turns null by itself, while editor_ is left dangling and
  // must not be used.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

// The region-marking panel's way: a modal run that renames a mark value.
TEST(ModalEditor, ShowsTheTextAndGivesBackTheEditedOneOnOk) {
  test::App();
  struct Case {
    const char* what;
    int button;
    int code;
    const char* textAfter;
  };
  // Both cases type the same new text, so only the button decides whether Text() returns it or the
  // old one.
  const Case cases[] = {
      {"OK", CEditTextDialog::kOkId, platform::IDOK, "肝脏"},
      {"X", CEditTextDialog::kCloseId, platform::IDCANCEL, "未命名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Recorder target;
    auto editor = std::make_unique<CEditTextDialog>();
    QPointer<CEditTextDialog> watch(editor.get());
    editor->SetText("未命名");
    editor->SetModal(true);
    editor->SetTargetWindow(&target);
    editor->SetLabelId(4);
    std::string shown;
    // The function runs inside the modal loop, before RunModal returns, so the locals it captures
    // by reference are still alive.
    const int code = test::RunModal(*editor, [&] {
      shown = editor->GetItemText(CEditTextDialog::kEditId);
      editor->SetItemText(CEditTextDialog::kEditId, "肝脏");
      test::ClickItem(*editor, c.button);
    });
    EXPECT_EQ(shown, "未命名");
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(editor->Text(), c.textAfter);
    // A modal run tells its target as well, but only on OK.
    EXPECT_EQ(target.got.size(), c.code == platform::IDOK ? 1u : 0u);
    // A modal editor is its caller's; it never deletes itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch.isNull());
  }
}

TEST(ModalEditor, ARunIsModalEvenWhenTheCallerForgotToSaySo) {
  test::App();
  auto editor = std::make_unique<CEditTextDialog>();
  QPointer<CEditTextDialog> watch(editor.get());
  editor->SetText("组织");
  const int code =
      test::RunModal(*editor, [&] { test::ClickItem(*editor, CEditTextDialog::kCloseId); });
  EXPECT_EQ(code, platform::IDCANCEL);
  // SetModal was not called, so the run itself must have set this, and it stays set afterwards.
  // Otherwise the editor could delete itself on closing and the unique_ptr would delete it a
  // second time.
  EXPECT_TRUE(editor->IsModalRun());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(watch.isNull());
}

}  // namespace
}  // namespace vx
