// The workstation's small dialogs and its skinned button variant: the question's answers, the
// convolution weights between edits and sliders, the popup list's rows (also past its last
// entry), the label editor's notification, the self-deleting dialogs that their owner must not
// delete again, and the checked and borderless faces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "workstation/messages.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex {
namespace {

// One received message with its two parameters kept as raw numbers, so a test can compare them
// directly.
struct Heard {
  std::uint32_t msg;
  std::uintptr_t w;
  std::intptr_t l;
};

// Stands in for the window that owns a dialog. It keeps messages in order of arrival, so a test
// can check both how many came and which was last, and it must outlive any dialog that still
// points to it.
class Recorder : public platform::MessageTarget {
 public:
  std::vector<Heard> heard;
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    heard.push_back({msg, w, l});
    return 0;
  }
};

class SmallDialogs : public ::testing::Test {
 protected:
  // The application has to exist before a widget is made. The station settings are global and the
  // convolution test writes to them, so they are reset before each test.
  void SetUp() override {
    vx::test::App();
    InitTridexResources();
    ResetStationConfig();
  }
};

TEST_F(SmallDialogs, InquiryAnswersOneForYesAndTwoForNo) {
  struct Case {
    int button;
    int result;
  } cases[] = {{CInquiryDialog::kYes, 1}, {CInquiryDialog::kNo, 2}};
  for (const Case& c : cases) {
    CInquiryDialog ask;
    ask.SetQuestion("退出基础三维？");
    // DoModal blocks until an answer is given, so the click is queued first and runs inside the
    // dialog's own event loop. Capturing by reference is sound because DoModal returns before
    // `ask` and `c` go out of scope.
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(ask.GetItemText(CInquiryDialog::kQuestion), "退出基础三维？");
      if (c.button == CInquiryDialog::kYes) {
        EXPECT_TRUE(vx::test::GrabToPng(&ask, vx::test::ScreenshotDir() + "tridex_inquiry.png"));
      }
      // This click ends the modal loop; without it DoModal below would not return.
      QTest::mouseClick(ask.Item(c.button), Qt::LeftButton);
    });
    EXPECT_EQ(ask.DoModal(), c.result);
  }
}

TEST_F(SmallDialogs, ConvolutionEditsAndSlidersFollowEachOther) {
  Recorder owner;
  // QPointer turns null when the dialog is deleted, which lets the end of the test observe the
  // deletion without touching a dangling pointer.
  QPointer<CConvolutionDlg> dialog = new CConvolutionDlg;
  dialog->SetOwnerWindow(&owner);
  ASSERT_TRUE(dialog->Create());
  // The initial weights 5, -1, 0 on sliders of -400..400.
  EXPECT_EQ(dialog->GetItemText(CConvolutionDlg::kEdits[0]), "5.00");
  EXPECT_EQ(dialog->GetPos(CConvolutionDlg::kSliders[0]), 400);  // 500 clamped by the range
  // A slider position is the weight times 100, so -1 gives -100.
  EXPECT_EQ(dialog->GetPos(CConvolutionDlg::kSliders[1]), -100);
  // Filling in the initial values must not count as an edit: the owner hears nothing from Create.
  EXPECT_TRUE(owner.heard.empty());

  // Setting the edit's text takes the same path as typing: the slider moves to 0.5 * 100 = 50,
  // both copies of the weight change and the owner gets one redraw message.
  dialog->SetItemText(CConvolutionDlg::kEdits[1], "0.5");
  EXPECT_EQ(dialog->GetPos(CConvolutionDlg::kSliders[1]), 50);
  EXPECT_FLOAT_EQ(Station().ConvolutionRate[1], 0.5f);
  EXPECT_FLOAT_EQ(MprConvolutionRate[1], 0.5f);
  ASSERT_EQ(owner.heard.size(), 1u);
  EXPECT_EQ(owner.heard[0].msg, WM_REDRAW_ALL);
  EXPECT_EQ(owner.heard[0].w, 1u);

  dialog->SetPos(CConvolutionDlg::kSliders[2], -123);
  // SetPos only moves the thumb; the scroll notification is what makes the dialog take the
  // position over, here -123 / 100 = -1.23.
  dialog->SendScroll(false, platform::SB_THUMBPOSITION, -123, CConvolutionDlg::kSliders[2]);
  EXPECT_EQ(dialog->GetItemText(CConvolutionDlg::kEdits[2]), "-1.23");
  EXPECT_FLOAT_EQ(Station().ConvolutionRate[2], -1.23f);
  // Exactly one more message: the edit text written in answer to the slider must not come back as
  // a second change.
  EXPECT_EQ(owner.heard.size(), 2u);

  // The close box hides it; a destroy deletes it, once, by itself.
  dialog->show();
  dialog->OnMessage(platform::WM_CLOSE, 0, 0);
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_FALSE(dialog.isNull());
  dialog->DestroyWindow();
  // The deletion is deferred, and no event loop is running here to carry it out, so the pending
  // delete events are delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
}

TEST_F(SmallDialogs, PopMenuRowsAndReleasesPastTheList) {
  Recorder owner;
  QWidget parent;
  QPointer<CPopMenuDialog> menu = new CPopMenuDialog(&parent);
  menu->SetOwnerWindow(&owner);
  menu->Rows() = {"模型一", "模型二"};
  ASSERT_TRUE(menu->Create());
  menu->setFixedSize(120, 80);
  menu->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  // Rows are 20 pixels high, so y = 65 falls in row 65 / 20 = 3. The list has two entries, so rows
  // 2 and 3 exist in the 80 pixel high window but give entry -1.
  struct Case {
    int y;
    int row;
    int entry;
  } cases[] = {{5, 0, 0}, {25, 1, 1}, {65, 3, -1}, {45, 2, -1}};
  for (const Case& c : cases) {
    // Each release hides the menu, so it is shown again for the next case.
    menu->show();
    QTest::mouseMove(menu, QPoint(10, c.y));
    vx::test::Pump(10);
    EXPECT_EQ(menu->HoveredRow(), c.row) << c.y;
    QTest::mouseRelease(menu, Qt::LeftButton, {}, QPoint(10, c.y));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(menu->ChosenRow(), c.row) << c.y;
    EXPECT_EQ(menu->ChosenEntry(), c.entry) << c.y;
    ASSERT_FALSE(owner.heard.empty());
    // The owner is told even when the release lies past the last entry; it has to check
    // ChosenEntry for -1.
    EXPECT_EQ(owner.heard.back().msg, WM_POPUP_MENU_CHOSEN);
  }
  // Row 1 hovered: its frame in the hover colour, the rest of the background 0x32.
  menu->show();
  QTest::mouseMove(menu, QPoint(10, 25));
  vx::test::Pump(10);
  const ImageBuffer& image = menu->Image();
  // Reads a 4-byte pixel from the menu's own image buffer, stepping by stride between lines, and
  // masks off the top byte, which carries no colour.
  auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(image.data + y * image.stride + x * 4) &
           0xFFFFFF;
  };
  // Row 1 starts at y = 20, so this is the top left corner of its frame; (60, 70) below lies in
  // row 3, which is not hovered.
  EXPECT_EQ(pixel(0, 20), 0x22AEADu);  // COLORREF 0xADAE22 as RGB
  EXPECT_EQ(pixel(60, 70), 0x323232u);
  menu->DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(menu.isNull());
}

TEST_F(SmallDialogs, EditorSendsItsLabelIdOnOkAndKeepsTheTextOnClose) {
  Recorder target;
  QWidget parent;
  parent.resize(400, 200);
  QPointer<CEditTextDialog> editor = new CEditTextDialog(&parent);
  ASSERT_TRUE(editor->Create());
  editor->SetTarget(&target, WM_LABEL_TEXT_EDITED);
  editor->SetText("旧文字");
  editor->SetLabelId(42);
  parent.show();
  editor->ShowWindow(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  // Closing discards this text as far as Text() is concerned, but the edit control keeps it: the
  // later OK takes it over without it being entered again.
  editor->SetItemText(CEditTextDialog::kEdit, "新文字");
  QTest::mouseClick(editor->Item(CEditTextDialog::kClose), Qt::LeftButton);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(editor->Text(), "旧文字");
  EXPECT_TRUE(target.heard.empty());
  editor->ShowWindow(true);
  QTest::mouseClick(editor->Item(CEditTextDialog::kOk), Qt::LeftButton);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(editor->Text(), "新文字");
  ASSERT_EQ(target.heard.size(), 1u);
  EXPECT_EQ(target.heard[0].msg, WM_LABEL_TEXT_EDITED);
  // The label id comes back as the first parameter, which tells the receiver which label the new
  // text belongs to.
  EXPECT_EQ(target.heard[0].w, 42u);
  // Destroyed, it deletes itself; the parent's teardown then finds nothing to delete twice.
  editor->DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
}

TEST_F(SmallDialogs, ProgressBarRange) {
  QWidget parent;
  // Declared after its parent so that it is destroyed first and leaves the parent's child list;
  // the parent would otherwise try to delete an object on the stack.
  CProgressDialog progress(&parent);
  ASSERT_TRUE(progress.Create());
  progress.SetRange(0, 1000);
  progress.SetPos(357);
  EXPECT_EQ(progress.Pos(), 357);
}

// A dialog with three plain buttons for the skin tests.
constexpr platform::ControlSpec kButtons[] = {
    {1, platform::ControlKind::PushButton, nullptr, 2, 2, 34, 16, 0},
    {2, platform::ControlKind::PushButton, nullptr, 40, 2, 34, 16, 0},
    {3, platform::ControlKind::PushButton, nullptr, 78, 2, 34, 16, 0},
};
constexpr platform::DialogSpec kButtonSpec{
    nullptr, 120, 20, "MS Shell Dlg", 9, platform::DlgStyle::Popup, kButtons};

TEST_F(SmallDialogs, SkinnedVariantFaces) {
  platform::Dialog dialog(kButtonSpec);
  ASSERT_TRUE(dialog.Create());
  // Attach finds a button by its id, so the dialog's controls must already have been created.
  TridexButton* checked = TridexButton::Attach(dialog, 1);
  TridexButton* flat = TridexButton::Attach(dialog, 2);
  TridexButton* plain = TridexButton::Attach(dialog, 3);
  ASSERT_TRUE(checked && flat && plain);
  // Check mode comes before the state, since a button that is not checkable ignores SetCheckState,
  // as `plain` shows below.
  checked->SetCheckMode(true);
  checked->SetCheckState(1);
  flat->SetBorderless(true);
  // Not checkable: the check state is ignored.
  plain->SetCheckState(1);
  EXPECT_EQ(plain->GetCheck(), 0);
  EXPECT_FALSE(plain->ShowsChecked());
  EXPECT_TRUE(checked->ShowsChecked());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Renders the widget itself instead of reading the screen, and converts to RGB32 so that the
  // pixels compare as plain colour values.
  auto grab = [](QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const QImage c = grab(checked), f = grab(flat), p = grab(plain);
  const int mid = c.height() / 2;
  // Checked: the dark gradient inside, the one-colour frame along the top.
  EXPECT_EQ(c.pixel(c.width() / 2, 0) & 0xFFFFFF, 0x171717u);
  // The middle lies within a gradient, so its red channel is held to a narrow range, 0x1A to 0x1C,
  // and not to one exact value.
  const QRgb inside = c.pixel(c.width() / 2, mid) & 0xFFFFFF;
  EXPECT_LE(qRed(inside), 0x1C);
  EXPECT_GE(qRed(inside), 0x1A);
  // Borderless: the dialog background everywhere, no frame.
  EXPECT_EQ(f.pixel(0, 0) & 0xFFFFFF, 0x242424u);
  EXPECT_EQ(f.pixel(f.width() / 2, mid) & 0xFFFFFF, 0x242424u);
  // Plain: the suite's frame on top.
  EXPECT_EQ(p.pixel(p.width() / 2, 0) & 0xFFFFFF, 0x5E5D5Eu);
}

}  // namespace
}  // namespace vx::tridex
