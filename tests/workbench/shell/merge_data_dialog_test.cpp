/*
 * Checks how chosen series become the merge dialog's four rows of text, start and end, and how
 * limits typed by the user come back. FillRows runs before the dialog is created or run modally,
 * and the controls then show what it stored. In the modal tests the callback given to RunModal
 * edits the fields and ends the dialog itself. Accepting with the start button carries the edited
 * texts back into Rows(); closing or Escape leaves the filled values in place.
 */
#include "workbench/shell/merge_data_dialog.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include "shared/skinned_button.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workbench/shell/dialog_test_util.h"

namespace vx {
namespace {

using Ids = CMergeDataDialog::RowIds;

class MergeDialogTest : public ::testing::Test {
 protected:
  // Qt allows no widget to be constructed before its QApplication, so the application is fetched
  // ahead of the test body.
  void SetUp() override { test::App(); }
  static const Ids& Row(int i) { return CMergeDataDialog::kRowIds[i]; }
};

TEST_F(MergeDialogTest, TwoChosenSeriesFillTwoRowsAndLeaveTwoEmpty) {
  CMergeDataDialog merge;
  merge.FillRows({{"CT 头部 1.0mm", 160}, {"MR T1 增强", 24}});
  ASSERT_TRUE(merge.Create());
  struct Expected {
    const char* text;
    const char* start;
    const char* end;
  };
  const Expected rows[] = {{"1: CT 头部 1.0mm", "1", "160"},
                           {"2: MR T1 增强", "1", "24"},
                           {"", "0", "0"},
                           {"", "0", "0"}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(merge.Rows()[i].number, i + 1);
    EXPECT_EQ(merge.GetItemText(Row(i).label), rows[i].text);
    EXPECT_EQ(merge.GetItemText(Row(i).start), rows[i].start);
    EXPECT_EQ(merge.GetItemText(Row(i).end), rows[i].end);
  }
  EXPECT_EQ(merge.GetItemText(CMergeDataDialog::kStartId), "启动");
  EXPECT_EQ(merge.GetItemText(CMergeDataDialog::kCloseId), "X");
  EXPECT_NE(dynamic_cast<CButtonST*>(merge.Item(CMergeDataDialog::kStartId)), nullptr);
  EXPECT_NE(dynamic_cast<CButtonST*>(merge.Item(CMergeDataDialog::kCloseId)), nullptr);

  merge.show();
  merge.activateWindow();
  test::Pump(30);
  // focusWidget() is null while no window of the application is active, hence the activateWindow()
  // and Pump() before this check.
  EXPECT_EQ(QApplication::focusWidget(), merge.Item(CMergeDataDialog::kStartId));
  EXPECT_TRUE(test::GrabToPng(&merge, test::ScreenshotDir() + "merge_data_dialog.png"));
}

TEST_F(MergeDialogTest, FillRowsNumbersEveryRowAndDropsSeriesBeyondTheFourth) {
  CMergeDataDialog merge;
  merge.FillRows({{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}});
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(merge.Rows()[i].number, i + 1);
    EXPECT_EQ(merge.Rows()[i].end, i + 1);
  }
  EXPECT_EQ(merge.Rows()[3].text, "4: D");
  // A second fill with no series must also clear what the first one left: texts become empty and
  // both limits go back to 0.
  merge.FillRows({});
  for (const MergeRow& row : merge.Rows()) {
    EXPECT_EQ(row.text, "");
    EXPECT_EQ(row.start, 0);
    EXPECT_EQ(row.end, 0);
  }
}

TEST_F(MergeDialogTest, StartReadsTheLimitsAsDecimalNumbers) {
  CMergeDataDialog merge;
  merge.FillRows({{"CT", 160}, {"MR", 24}});
  const int code = test::RunModal(merge, [&] {
    merge.SetItemText(Row(0).start, "5");
    merge.SetItemText(Row(0).end, "120");
    merge.SetItemText(Row(1).start, "abc");  // not a number: 0
    // A negative limit is kept as typed, not clamped to 0. Row 2 below holds no series, yet its
    // end is read back as 7 all the same.
    merge.SetItemText(Row(1).end, "-3");
    merge.SetItemText(Row(2).end, "7");
    test::ClickItem(merge, CMergeDataDialog::kStartId);
  });
  EXPECT_EQ(code, platform::IDOK);
  const int expected[4][2] = {{5, 120}, {0, -3}, {0, 7}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(merge.Rows()[i].start, expected[i][0]) << i;
    EXPECT_EQ(merge.Rows()[i].end, expected[i][1]) << i;
  }
  EXPECT_EQ(merge.Rows()[0].text, "1: CT");
}

TEST_F(MergeDialogTest, CloseAndEscapeLeaveTheRowsAsFilled) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape);
    CMergeDataDialog merge;
    merge.FillRows({{"CT", 160}});
    const int code = test::RunModal(merge, [&] {
      // The edit to 3 must be lost: the row still has to say 160 after either way of cancelling.
      merge.SetItemText(Row(0).end, "3");
      if (escape)
        QTest::keyClick(&merge, Qt::Key_Escape);
      else
        test::ClickItem(merge, CMergeDataDialog::kCloseId);
    });
    EXPECT_EQ(code, platform::IDCANCEL);
    EXPECT_EQ(merge.Rows()[0].end, 160);
  }
}

}  // namespace
}  // namespace vx
