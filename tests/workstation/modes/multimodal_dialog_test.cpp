// The multi-modal dialog under X with Mesa on the CT head phantom: the panel's start state, the
// layout with the threshold bar at the right edge, list clicks and bar drags through real mouse
// input on the dialog, the extraction into the loaded volume and the cut buttons' index switch.
#include "workstation/modes/multimodal_dialog.h"

#include <cmath>

#include "shared/matrix4.h"
#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/curve_editor_dialog.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/vr_presets.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DMultiModelDlg;

struct ViewPixels {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  int x = 0, y = 0, vw = 0, vh = 0;  // the view's rectangle
  const std::uint8_t* At(int i, int j) const { return &rgba[(std::size_t(j) * w + i) * 4]; }
};

// Over the grey pixels of a box inside the head (clear of the cross mark and the texts): how many
// of `tinted` equal the plain pixel mixed with `colour` by `alpha`, within 2 of each channel.
struct TintCount {
  int grey = 0, match = 0, same = 0;
};
TintCount CompareTint(const ViewPixels& plain, const ViewPixels& tinted, const int colour[3],
                      float alpha) {
  TintCount c;
  const int cx = plain.x + plain.vw / 2, cy = plain.y + plain.vh / 2 + plain.vh / 8;
  // (Rows below it reach an overlay mark, drawn over either picture alike.)
  for (int j = cy - 20; j <= cy + 5; ++j)
    for (int i = cx - 30; i <= cx + 30; ++i) {
      const std::uint8_t* a = plain.At(i, j);
      const std::uint8_t* b = tinted.At(i, j);
      if (a[0] != a[1] || a[1] != a[2]) continue;
      ++c.grey;
      bool match = true, same = true;
      for (int k = 0; k < 3; ++k) {
        const float want = float(a[k]) + (float(colour[k]) - float(a[k])) * alpha;
        match = match && std::fabs(float(b[k]) - want) <= 2.0f;
        same = same && b[k] == a[k];
      }
      c.match += match;
      c.same += same;
    }
  return c;
}

// Pixels of the view whose red (or green) channel dominates.
std::pair<int, int> RedAndGreen(const ViewPixels& p) {
  int red = 0, green = 0;
  for (int j = p.y; j < p.y + p.vh; ++j)
    for (int i = p.x; i < p.x + p.vw; ++i) {
      const std::uint8_t* c = p.At(i, j);
      red += c[0] > 40 && c[1] * 4 < c[0] && c[2] * 4 < c[0];
      green += c[1] > 40 && c[0] * 4 < c[1] && c[2] * 4 < c[1];
    }
  return {red, green};
}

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
  // Every voxel of the current slot takes `label` (clear, then relabel 0).
  static void LabelWholeVolume(int label) {
    ShowWork& host = *dialog_->Canvas()->Host();
    host.RunIndexPass(host.CurrentVolumeIndex(), 20, nullptr, nullptr);
    if (label != 0) {
      IndexFromValue = 0;
      IndexToValue = label;
      host.RunIndexPass(host.CurrentVolumeIndex(), 25, nullptr, nullptr);
      IndexFromValue = IndexToValue = 0;
    }
  }

  static ViewPixels RenderView(int index) {
    ShowWork& host = *dialog_->Canvas()->Host();
    host.Windows().InvalidateAll();
    host.RenderFrame();
    ViewPixels p;
    p.rgba = dialog_->Canvas()->ReadCanvasPixels(p.w, p.h);
    WindowInterface* view = host.GetWindow(index);
    view->GetPixelOrigin(p.x, p.y);
    view->GetPixelSize(p.vw, p.vh);
    return p;
  }

  // One colour over the whole axis and an opacity ramp that shows the head's tissue.
  static void SetSlotCurves(int slot, float r, float g, float b) {
    IndexTransferFunctionSet& set = *dialog_->Canvas()->Host()->IndexFunctions();
    ColorTransferFunction& colour = *set.color[slot];
    OpacityTransferFunction& opacity = *set.opacity[slot];
    colour.count = 0;
    colour.AddPoint(-3000.0f, r, g, b, 0.5f, 0.0f);
    colour.AddPoint(5000.0f, r, g, b, 0.5f, 0.0f);
    opacity.count = 0;
    opacity.AddPoint(-3000.0f, 0.0f, 0.5f, 0.0f);
    opacity.AddPoint(-300.0f, 0.0f, 0.5f, 0.0f);
    opacity.AddPoint(0.0f, 0.6f, 0.5f, 0.0f);
    opacity.AddPoint(5000.0f, 0.6f, 0.5f, 0.0f);
    set.RebuildSlot(slot);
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

// The text between "<" and ">" names the page shown and the pages of 128 values at the rows the
// list shows: twelve in a window of the template's height, fewer in a low one.
TEST_F(MultiModalDialogTest, B_ThePageTextNamesThePageShown) {
  const QSize start = dialog_->size();
  for (const int height : {start.height(), 560}) {
    SCOPED_TRACE("height " + std::to_string(height));
    dialog_->resize(1272, height);
    vx::test::Pump(100);
    const int rows = dialog_->ItemRect(D::kIndexList).Height() / dialog_->List().RowHeight();
    ASSERT_GE(rows, 1);
    const int pages = (128 + rows - 1) / rows;
    if (height == start.height()) {
      EXPECT_EQ(pages, 11);
    }
    auto text = [&](int page) { return std::to_string(page) + "/" + std::to_string(pages); };
    EXPECT_EQ(dialog_->GetItemText(D::kPageText), text(1));
    Click(D::kNextPage);
    Click(D::kNextPage);
    EXPECT_EQ(dialog_->GetItemText(D::kPageText), text(3));
    for (int i = 0; i < pages + 2; ++i) Click(D::kNextPage);
    EXPECT_EQ(dialog_->GetItemText(D::kPageText), text(pages));
    Click(D::kPreviousPage);
    EXPECT_EQ(dialog_->GetItemText(D::kPageText), text(pages - 1));
    while (dialog_->List().FirstRow() > 0) Click(D::kPreviousPage);
    EXPECT_EQ(dialog_->GetItemText(D::kPageText), text(1));
  }
  dialog_->resize(start);
  vx::test::Pump(100);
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
  EXPECT_EQ(IndexFromValue, 4);
  EXPECT_EQ(IndexToValue, 7);
  Click(D::kCutInside);
  EXPECT_TRUE(Checked(D::kCutInside));
  EXPECT_EQ(IndexCutMode, 0);
  // A second press switches the frame's cut off; the mode stays 0.
  Click(D::kCutInside);
  EXPECT_FALSE(Checked(D::kCutInside));
  EXPECT_EQ(IndexCutMode, 0);
  EXPECT_NE(Host().GetWindow(0)->GetTool(), 6);
  Click(D::kUndoIndexCut);
  EXPECT_EQ(IndexFromValue, 0);
  EXPECT_EQ(IndexToValue, 0);
}

// ---- mode 5: the views and the curve editor on the index ---------------------------------------

TEST_F(MultiModalDialogTest, F_SliceViewsDrawTheIndexColoursAndTheBand) {
  const int mpr = ViewOf(1);
  ASSERT_GE(mpr, 0);
  IndexCutMode = 0;
  ThresholdDisplayMode = 0;
  IndexOverlayOpacity = 0.5f;
  ThresholdOverlayAlpha = 0.75f;
  IndexSlotAuxFlag.fill(1);
  LabelWholeVolume(0);
  const ViewPixels plain = RenderView(mpr);
  // Value 0 (the whole data) has no colour: nothing is tinted.
  const int none[3] = {0, 0, 0};
  TintCount c = CompareTint(plain, RenderView(mpr), none, 0.0f);
  ASSERT_GT(c.grey, 500);
  EXPECT_EQ(c.same, c.grey);

  // Every voxel 3 (0xFF0000): each pixel half way to red.
  LabelWholeVolume(3);
  const int red[3] = {255, 0, 0};
  c = CompareTint(plain, RenderView(mpr), red, 0.5f);
  EXPECT_GE(c.match, c.grey * 98 / 100) << c.match << " of " << c.grey;
  IndexOverlayOpacity = 0.9f;
  c = CompareTint(plain, RenderView(mpr), red, 0.9f);
  EXPECT_GE(c.match, c.grey * 98 / 100) << c.match << " of " << c.grey;
  // Off in 2D: the plain image.
  IndexSlotAuxFlag[3] = 0;
  EXPECT_EQ(CompareTint(plain, RenderView(mpr), none, 0.0f).same, c.grey);
  IndexSlotAuxFlag[3] = 1;
  // Another colour from the table.
  IndexColorTable[3] = 0x00FF00;
  const int green[3] = {0, 255, 0};
  c = CompareTint(plain, RenderView(mpr), green, 0.9f);
  EXPECT_GE(c.match, c.grey * 98 / 100);
  IndexColorTable[3] = 0xFF0000;
  IndexOverlayOpacity = 0.5f;

  // The band: a range over every value tints every pixel with (30, 138, 137) by the alpha; a
  // range above every value or the band switched off: nothing.
  LabelWholeVolume(0);
  const int teal[3] = {30, 138, 137};
  ThresholdDisplayMode = 2;
  ThresholdLow = -5000.0f;
  ThresholdHigh = 30000.0f;
  c = CompareTint(plain, RenderView(mpr), teal, 0.75f);
  EXPECT_GE(c.match, c.grey * 98 / 100) << c.match << " of " << c.grey;
  ThresholdOverlayAlpha = 0.25f;
  c = CompareTint(plain, RenderView(mpr), teal, 0.25f);
  EXPECT_GE(c.match, c.grey * 98 / 100);
  ThresholdLow = 20000.0f;
  EXPECT_EQ(CompareTint(plain, RenderView(mpr), none, 0.0f).same, c.grey);
  ThresholdLow = -5000.0f;
  ThresholdDisplayMode = 0;
  EXPECT_EQ(CompareTint(plain, RenderView(mpr), none, 0.0f).same, c.grey);

  // The panel's 阈值 switches the band.
  ThresholdOverlayAlpha = 0.75f;
  ThresholdDisplayMode = 2;
  Click(D::kThresholdShown);
  EXPECT_EQ(ThresholdDisplayMode, 0);
  EXPECT_EQ(CompareTint(plain, RenderView(mpr), none, 0.0f).same, c.grey);
  Click(D::kThresholdShown);
  EXPECT_EQ(ThresholdDisplayMode, 2);
  c = CompareTint(plain, RenderView(mpr), teal, 0.75f);
  EXPECT_GE(c.match, c.grey * 98 / 100);
  ThresholdLow = -300.0f;
  ThresholdHigh = 4000.0f;
  Shot("multimodal_dialog_index_overlay.png");
}

TEST_F(MultiModalDialogTest, G_VolumeViewsRenderEachValueWithItsSlotCurves) {
  const int vr = ViewOf(2);
  ASSERT_GE(vr, 0);
  ThresholdDisplayMode = 0;
  ShowWork& host = *dialog_->Canvas()->Host();
  SetSlotCurves(3, 1.0f, 0.0f, 0.0f);
  SetSlotCurves(4, 0.0f, 1.0f, 0.0f);
  std::fill(std::begin(IndexSlotEnabled), std::end(IndexSlotEnabled), 1);
  LabelWholeVolume(3);
  auto [red, green] = RedAndGreen(RenderView(vr));
  EXPECT_GT(red, 2000);
  EXPECT_LT(green, red / 100);
  LabelWholeVolume(4);
  std::tie(red, green) = RedAndGreen(RenderView(vr));
  EXPECT_GT(green, 2000);
  EXPECT_LT(red, green / 100);
  // A slot switched off in 3D is not drawn.
  IndexSlotEnabled[4] = 0;
  std::tie(red, green) = RedAndGreen(RenderView(vr));
  EXPECT_LT(green, 50);
  IndexSlotEnabled[4] = 1;

  // A transfer-function drag shifts the curves of CurrentIndexSlot only (by half the offset)
  // and reports the new start of its opacity curve.
  CurrentIndexSlot = 4;
  const float before4 = host.IndexFunctions()->opacity[4]->points[0].x;
  const float before3 = host.IndexFunctions()->opacity[3]->points[0].x;
  dialog_->heard.clear();
  host.GetWindow(vr)->ShiftTransferFunctions(40.0f);
  EXPECT_FLOAT_EQ(host.IndexFunctions()->opacity[4]->points[0].x, before4 + 20.0f);
  EXPECT_FLOAT_EQ(host.IndexFunctions()->color[4]->points[0].x, -3000.0f + 20.0f);
  EXPECT_FLOAT_EQ(host.IndexFunctions()->opacity[3]->points[0].x, before3);
  const auto shifted = dialog_->Of(WM_TRANSFER_SHIFTED);
  ASSERT_FALSE(shifted.empty());
  EXPECT_EQ(shifted.back().w, std::int64_t(before4 + 20.0f));
  LabelWholeVolume(0);
}

TEST_F(MultiModalDialogTest, H_CurveEditorAndPresetsWorkOnTheCurrentSlot) {
  ShowWork& host = *dialog_->Canvas()->Host();
  IndexTransferFunctionSet& set = *host.IndexFunctions();
  CVrColorDialog* editor = dialog_->CurveEditor();
  ASSERT_NE(editor, nullptr);
  // A right click in the 3D column of row 4: slot 4 current, the editor on its curves.
  const int rowH = dialog_->List().RowHeight();
  QTest::mouseClick(dialog_, Qt::RightButton, {}, CentreOf(D::kIndexList, 50, 4 * rowH + 5));
  vx::test::Pump(40);
  EXPECT_EQ(CurrentIndexSlot, 4);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->CurrentColorCurve(), set.color[4].get());
  EXPECT_EQ(editor->CurrentOpacityCurve(), set.opacity[4].get());
  editor->Redraw();
  EXPECT_EQ(editor->Canvas().indexLine, "当前索引号: 4");
  EXPECT_TRUE(vx::test::GrabToPng(editor, vx::test::ScreenshotDir() + "index_curve_editor.png"));
  // The list given by a dialog (mode 6's way) wins over CurrentIndexSlot; mode 6 names the list.
  editor->IndexSlots() = {9, 11};
  EXPECT_EQ(editor->CurrentColorCurve(), set.color[9].get());
  host.SetProductMode(6);
  editor->Redraw();
  EXPECT_EQ(editor->Canvas().indexLine, "当前索引号: 9 11");
  // Other modes: the bound view's curves (or the defaults), no index line.
  host.SetProductMode(0);
  editor->Redraw();
  EXPECT_TRUE(editor->Canvas().indexLine.empty());
  EXPECT_NE(editor->CurrentColorCurve(), set.color[9].get());
  host.SetProductMode(5);
  editor->IndexSlots().clear();

  // 重置 puts the default curves into slot 4 and resamples it: its tables then equal those of
  // slot 5, which kept the defaults.
  SetSlotCurves(4, 0.0f, 1.0f, 0.0f);
  const float* colours = set.colorTable.data;
  const std::size_t cf = IndexTransferFunctionSet::kColorSlotFloats;
  ASSERT_FALSE(std::equal(colours + 4 * cf, colours + 5 * cf, colours + 5 * cf));
  dialog_->heard.clear();
  editor->ResetCurves();
  EXPECT_TRUE(std::equal(colours + 4 * cf, colours + 5 * cf, colours + 5 * cf));
  EXPECT_FALSE(dialog_->Of(WM_REDRAW_ALL).empty());
  editor->ShowWindow(false);

  // The colour-preset picker replaces the curves of CurrentIndexSlot with the preset's, the
  // other slots keep theirs; the extended list is offered.
  EXPECT_EQ(ExtendedPresetList, 1);
  CVRColorListDialog* picker = dialog_->VrColorList();
  ASSERT_NE(picker, nullptr);
  CurrentIndexSlot = 6;
  const int presetIndex = picker->VisibleList().front();
  const VrColorPreset* preset = nullptr;
  for (const VrColorPreset& p : BuiltinVrPresets())
    if (p.index == presetIndex) preset = &p;
  ASSERT_NE(preset, nullptr);
  ColorTransferFunction wantColour;
  OpacityTransferFunction wantOpacity;
  for (const std::string& row : preset->colourRows) wantColour.AddPointFromText(row);
  for (const std::string& row : preset->opacityRows) wantOpacity.AddPointFromText(row);
  const float slot5 = set.opacity[5]->points[0].x;
  const int slot5Count = set.opacity[5]->count;
  while (picker->Page() > 0) picker->PreviousPage();
  picker->ApplyPreset(1);
  ASSERT_EQ(set.color[6]->count, wantColour.count);
  ASSERT_EQ(set.opacity[6]->count, wantOpacity.count);
  for (int i = 0; i < wantColour.count; ++i) {
    EXPECT_FLOAT_EQ(set.color[6]->points[i].x, wantColour.points[i].x);
    EXPECT_FLOAT_EQ(set.color[6]->points[i].red, wantColour.points[i].red);
  }
  for (int i = 0; i < wantOpacity.count; ++i)
    EXPECT_FLOAT_EQ(set.opacity[6]->points[i].y, wantOpacity.points[i].y);
  EXPECT_EQ(set.opacity[5]->count, slot5Count);
  EXPECT_FLOAT_EQ(set.opacity[5]->points[0].x, slot5);
  EXPECT_FALSE(picker->isVisible());
  CurrentIndexSlot = 0;
}

// With the index cut armed a finished outline cut goes to the index (a new edit step, the
// index pass) instead of the volume; after the frame's 内切 it cuts the volume again (no step).
TEST_F(MultiModalDialogTest, I_IndexCutGoesToTheIndexUntilTheFrameCut) {
  ShowWork& host = *dialog_->Canvas()->Host();
  Click(D::kIndexCutInside);
  ASSERT_EQ(IndexCutMode, 1);
  float identity[16];
  SetIdentity4x4(identity);
  int step = host.GetEditStep();
  host.CommitCut(host.CurrentVolumeIndex(), identity, false);
  EXPECT_EQ(host.GetEditStep(), step + 1);
  Click(D::kUndoIndexCut);
  Click(D::kCutInside);
  ASSERT_EQ(IndexCutMode, 0);
  step = host.GetEditStep();
  host.CommitCut(host.CurrentVolumeIndex(), identity, false);
  EXPECT_EQ(host.GetEditStep(), step);
  host.UndoCut(1, 0, 0);
  Click(D::kCutInside);
}

}  // namespace
}  // namespace vx::tridex::test
