// The multi-modal dialog under X with Mesa on the CT head phantom: the panel's start state, the
// layout with the threshold bar at the right edge, list clicks and bar drags through real mouse
// input on the dialog, the extraction into the loaded volume and the cut buttons' index switch.
#include "workstation/modes/multimodal_dialog.h"

#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/render/transfer_function.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DMultiModelDlg;

class MultiModalDialogTest : public ModeDialogSuite<Cvx3DMultiModelDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 5;
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
    MakeDialog();
  }
  static QPoint CentreOf(int id, int dx, int dy) {
    const platform::Rect r = dialog_->ItemRect(id);
    return QPoint(r.left + dx, r.top + dy);
  }
  static void CheckLayout() {
    const platform::Rect client = dialog_->GetClientRect();
    const platform::Rect bar = dialog_->ItemRect(D::kThresholdBar);
    EXPECT_EQ(bar.right, client.right - 4);
    EXPECT_EQ(bar.top, 4);
    EXPECT_EQ(bar.bottom, client.bottom - 4);
    const platform::Rect panel = dialog_->ItemRect(D::kPanelFrame);
    const platform::Rect bottom = dialog_->ItemRect(1047);
    const platform::Rect list = dialog_->ItemRect(D::kIndexList);
    const platform::Rect top = dialog_->ItemRect(1005);
    EXPECT_EQ(top.right, bar.left);  // 4 inside the edge left of the bar
    EXPECT_EQ(bottom.left, panel.left);
    EXPECT_EQ(bottom.bottom, client.bottom - 4);
    EXPECT_LE(panel.bottom, list.top);  // the panel above the list, no overlap
    const QRect canvas = dialog_->Canvas()->geometry();
    EXPECT_EQ(canvas.right() + 1, top.left - 4);
    EXPECT_EQ(canvas.left(), 4);
  }
};

TEST_F(MultiModalDialogTest, A_StartStateAndLayout) {
  EXPECT_EQ(dialog_->GetItemText(D::kPassCount), "1");
  EXPECT_EQ(dialog_->GetItemText(D::kBrushSize), "5");
  EXPECT_EQ(dialog_->GetItemText(D::kLowEdit), "-300");
  EXPECT_EQ(dialog_->GetItemText(D::kHighEdit), "4000");
  EXPECT_EQ(dialog_->IsButtonChecked(D::kThresholdShown), 1);
  EXPECT_EQ(IndexNameTable[1], "表皮");
  EXPECT_EQ(IndexNameTable[7], "皮内切除");
  EXPECT_EQ(dialog_->List().FirstRow(), 0);
  CheckLayout();
  Shot("multimodal_dialog_default.png");
  dialog_->resize(1600, 1000);
  vx::test::Pump(100);
  CheckLayout();
  Shot("multimodal_dialog_large.png");
}

TEST_F(MultiModalDialogTest, B_ListClicksThroughTheDialog) {
  const int rowH = dialog_->List().RowHeight();
  IndexColorLockTable[1] = 0;
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, CentreOf(D::kIndexList, 25, rowH + 5));
  vx::test::Pump(20);
  EXPECT_EQ(IndexColorLockTable[1], 1);
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, CentreOf(D::kIndexList, 120, 4 * rowH + 5));
  vx::test::Pump(20);
  EXPECT_EQ(CurrentIndexSlot, 4);
  EXPECT_FALSE(dialog_->Of(WM_REDRAW_ALL).empty());
  // Pages by the buttons.
  Click(D::kNextPage);
  EXPECT_EQ(dialog_->List().FirstRow(), 12);
  Click(D::kPreviousPage);
  Click(D::kPreviousPage);
  EXPECT_EQ(dialog_->List().FirstRow(), 0);
  IndexColorLockTable[1] = 0;
}

TEST_F(MultiModalDialogTest, C_BarDragMovesTheHighBound) {
  ThresholdLow = 0.0f;
  ThresholdHigh = 1000.0f;
  ThresholdBar& bar = dialog_->Bar();
  const int high = bar.RowOf(1000.0f);
  QTest::mousePress(dialog_, Qt::LeftButton, {}, CentreOf(D::kThresholdBar, 4, high + 1));
  EXPECT_EQ(bar.DragMode(), ThresholdBar::kHigh);
  QMouseEvent move(QEvent::MouseMove, QPointF(CentreOf(D::kThresholdBar, 4, high - 40)),
                   dialog_->mapToGlobal(QPointF(CentreOf(D::kThresholdBar, 4, high - 40))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dialog_, &move);
  QTest::mouseRelease(dialog_, Qt::LeftButton, {}, CentreOf(D::kThresholdBar, 4, high - 40));
  vx::test::Pump(20);
  EXPECT_FLOAT_EQ(ThresholdHigh, bar.ValueOf(high - 40));
  EXPECT_FLOAT_EQ(ThresholdLow, 0.0f);
  EXPECT_EQ(dialog_->GetItemText(D::kHighEdit), FormatBound(ThresholdHigh));
  // A right click on the bar redraws the edits from the range.
  ThresholdLow = -300.0f;
  ThresholdHigh = 4000.0f;
  QTest::mouseClick(dialog_, Qt::RightButton, {}, CentreOf(D::kThresholdBar, 4, 10));
  vx::test::Pump(20);
  EXPECT_EQ(dialog_->GetItemText(D::kHighEdit), "4000");
  EXPECT_EQ(dialog_->GetItemText(D::kLowEdit), "-300");
}

TEST_F(MultiModalDialogTest, D_ExtractionFillsTheIndex) {
  ThresholdLow = -300.0f;
  ThresholdHigh = 4000.0f;
  IndexSlotAuxFlag.fill(1);
  Click(D::kExtract);
  EXPECT_EQ(dialog_->LastExtraction().result, ExtractResult::kDone);
  EXPECT_GT(dialog_->LastExtraction().slicesLabelled, 0);
  Shot("multimodal_dialog_extracted.png");
}

TEST_F(MultiModalDialogTest, E_FrameCutsSwitchTheIndexCutOff) {
  Click(D::kIndexCutInside);
  EXPECT_EQ(IndexCutMode, 1);
  EXPECT_EQ(DoIndexValue, 4);
  EXPECT_EQ(ToIndexValue, 7);
  Click(D::kCutInside);
  EXPECT_TRUE(Checked(D::kCutInside));
  EXPECT_EQ(IndexCutMode, 0);
  // A second press switches the frame's cut off; the mode stays 0.
  Click(D::kCutInside);
  EXPECT_FALSE(Checked(D::kCutInside));
  EXPECT_EQ(IndexCutMode, 0);
  EXPECT_NE(Host().GetWindow(0)->GetTool(), 6);
  Click(D::kUndoIndexCut);
  EXPECT_EQ(DoIndexValue, 0);
  EXPECT_EQ(ToIndexValue, 0);
}

}  // namespace
}  // namespace vx::tridex::test
