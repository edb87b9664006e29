/*
 * Checks the two-line question dialog: the answer each way of leaving it gives, the text it shows
 * and its dark look. The tests build a CMessageDialog, set its lines, and then either run it
 * modally and act on it from a callback, or create and show it so that its items and a grabbed
 * picture can be examined. Lines have to be set before the dialog is created or run, because their
 * length decides whether the dialog or a message box asks the question. Two tests also save a
 * screenshot.
 */
#include "workbench/shell/message_dialog.h"

#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include "platform/gui/control_owner_draw.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/resources.h"
#include "shared/skinned_button.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workbench/shell/dialog_test_util.h"

namespace vx {
namespace {

class MessageDialogTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is built, so this runs ahead of each
  // test body.
  void SetUp() override { test::App(); }
};

TEST_F(MessageDialogTest, EveryWayOutAnswersOkOrCancel) {
  // act is run from inside the modal loop, and code is what that loop must then return.
  struct Case {
    const char* what;
    std::function<void(CMessageDialog&)> act;
    int code;
  };
  const Case cases[] = {
      {"确认", [](CMessageDialog& d) { test::ClickItem(d, platform::IDOK); }, platform::IDOK},
      {"取消", [](CMessageDialog& d) { test::ClickItem(d, platform::IDCANCEL); },
       platform::IDCANCEL},
      {"Escape", [](CMessageDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
       platform::IDCANCEL},
      {"Enter", [](CMessageDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, platform::IDOK},
      {"close box", [](CMessageDialog& d) { d.close(); }, platform::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMessageDialog ask;
    ask.SetLines("退出系统？", "");
    // Set only from the callback, so it stays false both when the modal loop never ran it and when
    // the dialog was still hidden at that moment.
    bool shown = false;
    const int code = test::RunModal(ask, [&] {
      shown = ask.isVisible();
      c.act(ask);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(code, c.code);
    // The dialog must be hidden again by the time its answer is returned, whichever way it was
    // left.
    EXPECT_FALSE(ask.isVisible());
  }
}

TEST_F(MessageDialogTest, ShowsBothLinesOrOnlyTheFirst) {
  struct Case {
    const char* first;
    const char* second;
  };
  for (const Case c : {Case{"退出系统？", ""}, Case{"序列已存在", "是否覆盖？"}, Case{"", ""}}) {
    SCOPED_TRACE(c.first);
    CMessageDialog ask;
    ask.SetLines(c.first, c.second);
    ASSERT_TRUE(ask.Create());
    EXPECT_EQ(ask.GetItemText(CMessageDialog::kFirstLineId), c.first);
    EXPECT_EQ(ask.GetItemText(CMessageDialog::kSecondLineId), c.second);

    ask.show();
    // Lets the pending show and paint events run, so that the grab below sees a painted dialog.
    test::Pump(20);
    const QImage shot = test::Grab(&ask);
    const platform::Rect second = ask.ItemRect(CMessageDialog::kSecondLineId);
    // Counts the pixels inside the second line's rectangle that differ from the background
    // 0x242424. Drawn text leaves some, a blank line must leave none.
    const int ink = test::CountOther(shot, test::PixelOf(0x242424), second.left, second.top,
                                     second.right, second.bottom);
    if (*c.second)
      EXPECT_GT(ink, 0);
    else
      EXPECT_EQ(ink, 0) << "an empty second line shows nothing, not the template's text";
  }
}

TEST_F(MessageDialogTest, DarkBorderlessWithTitleStripLineAndSkinnedButtons) {
  CMessageDialog ask;
  ask.SetLines("退出系统？", "");
  ASSERT_TRUE(ask.Create());
  EXPECT_TRUE(ask.windowFlags() & Qt::FramelessWindowHint);
  // dynamic_cast gives null for an item of another class, so a plain button in either place fails
  // here.
  EXPECT_NE(dynamic_cast<CButtonST*>(ask.Item(platform::IDOK)), nullptr);
  EXPECT_NE(dynamic_cast<CButtonST*>(ask.Item(platform::IDCANCEL)), nullptr);
  EXPECT_EQ(ask.GetItemText(platform::IDOK), "确认");
  EXPECT_EQ(ask.GetItemText(platform::IDCANCEL), "取消");
  // The lines are drawn over the dialog (transparent) in the statics' grey.
  auto* first = ask.ItemAs<QLabel>(CMessageDialog::kFirstLineId);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->autoFillBackground());
  EXPECT_EQ(first->palette().color(QPalette::WindowText), QColor(0xB1, 0xB1, 0xB1));
  EXPECT_TRUE(first->alignment() & Qt::AlignHCenter);

  auto* strip = ask.ItemAs<platform::PictureArea>(platform::IDC_STATIC);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->y(), 0);
  EXPECT_EQ(strip->width(), ask.width());
  // Checked ahead of the strip's image, so that a missing title bitmap is told apart from a strip
  // that was not given its picture.
  ASSERT_TRUE(platform::HasBitmap(CMessageDialog::kTitleBitmap));
  EXPECT_FALSE(strip->Image().isNull());

  ask.show();
  test::Pump(20);
  // The line is sampled two pixels in from each side and in the middle: a 300 pixel wide picture
  // would be read at x 2, 150 and 297.
  const QImage shot = test::Grab(&ask);
  // A black line at y 28 across the window, just under the strip.
  for (int x : {2, shot.width() / 2, shot.width() - 3})
    EXPECT_EQ(test::Rgb(shot, x, CMessageDialog::kStripHeight), 0x000000u) << x;
  // Two rows further down the background is back, so the black line covers at most the rows
  // kStripHeight and kStripHeight + 1.
  EXPECT_EQ(test::Rgb(shot, shot.width() / 2, CMessageDialog::kStripHeight + 2),
            test::PixelOf(0x242424));
  EXPECT_TRUE(test::GrabToPng(&ask, test::ScreenshotDir() + "message_dialog.png"));
}

// A line longer than the dialog's, or one of several lines, is shown whole in a message box with
// the same two answers; lines that fit are shown in the dialog itself.
TEST_F(MessageDialogTest, ATextLongerThanTheLinesIsShownWholeInAMessageBox) {
  const std::string failed =
      "无法保存 /home/user/患者资料/只读文件夹/1.2.840.113619.2.55.3.604688119.969.1268071029."
      "320.sign.nii：权限不够";
  struct Case {
    const char* what;
    std::string first, second;
    bool boxed;
    std::string shownWhole;  // what the box shows
  };
  const Case cases[] = {
      {"short", "退出系统？", "", false, ""},
      {"two short lines", "当前有数据正在加载", "是否停止加载并退出系统？", false, ""},
      {"a failed save", failed, "", true, failed},
      {"long second line", "标记", failed, true, "标记\n" + failed},
      {"line break", "第一行\n第二行", "", true, "第一行\n第二行"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> boxes;
    // The responder answers in place of a real box. It holds a reference to boxes, which ends with
    // this round of the loop, so it is taken out again right after the modal run.
    platform::SetMessageBoxResponder(
        [&](std::string_view text, std::string_view, std::uint32_t flags) {
          boxes.emplace_back(text);
          // As in Win32, the low four bits of the flags hold the button set. The mask leaves the
          // icon and other bits free.
          EXPECT_EQ(flags & 0xF, platform::MB_OKCANCEL);
          // The box answers Cancel while the callback below clicks OK, so the returned code tells
          // which of the two was used.
          return platform::IDCANCEL;
        });
    CMessageDialog ask;
    ask.SetLines(c.first, c.second);
    EXPECT_EQ(ask.LinesFit(), !c.boxed);
    bool dialogShown = false;
    const int code = test::RunModal(ask, [&] {
      dialogShown = ask.isVisible();
      test::ClickItem(ask, platform::IDOK);
    });
    platform::SetMessageBoxResponder({});
    if (c.boxed) {
      EXPECT_EQ(boxes, std::vector<std::string>{c.shownWhole});
      EXPECT_EQ(code, platform::IDCANCEL);  // the box's answer
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(dialogShown);
      EXPECT_EQ(code, platform::IDOK);
    }
  }
}

TEST_F(MessageDialogTest, ScreenshotWithTwoLines) {
  CMessageDialog ask;
  ask.SetLines("当前有数据正在加载", "是否停止加载并退出系统？");
  ask.show();
  test::Pump(30);
  EXPECT_TRUE(test::GrabToPng(&ask, test::ScreenshotDir() + "message_dialog_two_lines.png"));
}

}  // namespace
}  // namespace vx
