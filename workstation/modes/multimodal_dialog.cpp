/*
 * Runs a mode dialog whose right-hand panel adds a paged list of index values, a threshold bar and
 * index passes to the frame's image and measuring tools. The table of controls and the groups of
 * their ids are handed to ModeFrameDialog, which does the common work; OnCommand answers the
 * panel's own ids and passes the others on. Pointer events come in client coordinates, are matched
 * to the bar or the list by Inside, and a changed range is then shown by ShowThresholdRange. Index
 * commands go through panelHost_, which looks the canvas up at each call. Each layout by the frame
 * must be followed by one PlaceThresholdBar.
 */
#include "workstation/modes/multimodal_dialog.h"

#include <algorithm>
#include <vector>

#include "platform/gui/filedialogs.h"
#include "platform/gui/input.h"
#include "platform/text.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/modes/list_paging.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;
using D = Cvx3DMultiModelDlg;

// The frame's buttons in four columns, the panel's in five (dialog units).
constexpr int kBw = 34;
constexpr int kBh = 15;
// Columns start 35 apart for buttons 34 wide, which leaves one unit between neighbours: 461 + 34 =
// 495, and the next starts at 496. The last one ends at 566 + 34 = 600, inside the group boxes,
// which end at 459 + 142 = 601.
constexpr int kC0 = 461, kC1 = 496, kC2 = 531, kC3 = 566;
constexpr int kPw = 27;
// Five columns in the same width: 28 apart for buttons 27 wide, the last ending at 573 + 27 = 600
// like the four-column rows.
constexpr int kP0 = 461, kP1 = 489, kP2 = 517, kP3 = 545, kP4 = 573;
constexpr int kPh = 13;

// One row per control: id, kind, caption, position, size and style, in dialog units. Rows may
// share a rectangle as long as no two of them are shown at once, as the hidden kLoad does with
// kScreenshot. An id added here also belongs in a group of MultiModalOptions, otherwise
// PlaceThresholdBar does not move it out of the bar's way.
constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 2, 2, 455, 441, 0},
    // 1: image and operation.
    {1005, ControlKind::Static, nullptr, 459, 2, 142, 46, kHidden},
    {1059, ControlKind::Static, "图像", kC0, 3, 24, 9, 0},
    {1061, ControlKind::Picture, nullptr, 487, 7, 114, 2, 0},
    {D::kVrMip, ControlKind::PushButton, "VR/MIP", kC0, 13, kBw, kBh, 0},
    {D::kOverlay, ControlKind::PushButton, "窗元素", kC1, 13, kBw, kBh, 0},
    {D::kCrossHair, ControlKind::PushButton, "十字线", kC2, 13, kBw, kBh, 0},
    {D::kResetOrientation, ControlKind::PushButton, "重置方向", kC3, 13, kBw, kBh, 0},
    {1066, ControlKind::Static, "操作", kC0, 30, 24, 9, kHidden},
    {D::kCutInside, ControlKind::PushButton, "内切", kC0, 30, kBw, kBh, 0},
    {D::kCutOutside, ControlKind::PushButton, "外切", kC1, 30, kBw, kBh, 0},
    {D::kUndoCut, ControlKind::PushButton, "撤销", kC2, 30, kBw, kBh, kOff},
    {D::kRestoreCuts, ControlKind::PushButton, "恢复", kC3, 30, kBw, kBh, kOff},
    {1170, ControlKind::Picture, nullptr, kC0, 47, 140, 1, 0},
    // 2: tools.
    {1046, ControlKind::Static, nullptr, 459, 52, 142, 34, kHidden},
    {D::kWl, ControlKind::PushButton, "WL", kC0, 53, kBw, kBh, 0},
    {D::kPage, ControlKind::PushButton, "换层", kC1, 53, kBw, kBh, 0},
    {D::kMove, ControlKind::PushButton, "移动", kC2, 53, kBw, kBh, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", kC3, 53, kBw, kBh, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", kC0, 70, kBw, kBh, 0},
    {D::kFlip, ControlKind::PushButton, "颠倒", kC1, 70, kBw, kBh, 0},
    // 3: measure.
    {1034, ControlKind::Static, nullptr, 459, 90, 142, 46, kHidden},
    {1060, ControlKind::Static, "测量", kC0, 91, 24, 9, 0},
    {1062, ControlKind::Picture, nullptr, 487, 95, 114, 2, 0},
    {D::kArrow, ControlKind::PushButton, "箭头", kC0, 101, kBw, kBh, 0},
    {D::kAngle, ControlKind::PushButton, "角度", kC1, 101, kBw, kBh, 0},
    {D::kLine, ControlKind::PushButton, "直线长", kC2, 101, kBw, kBh, 0},
    {D::kCurve, ControlKind::PushButton, "曲线长", kC3, 101, kBw, kBh, 0},
    {D::kArea, ControlKind::PushButton, "曲面积", kC0, 118, kBw, kBh, 0},
    {D::kLock, ControlKind::PushButton, "锁定", kC1, 118, kBw, kBh, 0},
    {D::kClear, ControlKind::PushButton, "清除", kC2, 118, kBw, kBh, 0},
    {D::kText, ControlKind::PushButton, "文字", kC3, 118, kBw, kBh, kHidden},
    {D::kCross, ControlKind::PushButton, "十字", kC3, 118, kBw, kBh, kUnused},
    {D::kDeleteLast, ControlKind::PushButton, "删最后", kC3, 118, kBw, kBh, kHidden},
    {1072, ControlKind::Picture, nullptr, kC0, 134, 140, 1, kHidden},
    {1172, ControlKind::Picture, nullptr, kC0, 135, 140, 1, 0},
    // 4: window/level and projection.
    {1048, ControlKind::Static, nullptr, 459, 140, 142, 52, kHidden},
    {1041, ControlKind::Static, "WW:", kC0, 145, 14, 9, 0},
    {D::kWidthEdit, ControlKind::Edit, nullptr, 476, 143, 50, 13, CtlStyle::AutoHScroll},
    {1042, ControlKind::Static, "WL:", kC2, 145, 14, 9, 0},
    {D::kLevelEdit, ControlKind::Edit, nullptr, 546, 143, 54, 13, CtlStyle::AutoHScroll},
    {D::kMaximum, ControlKind::PushButton, "最大", kC0, 159, kBw, 14, 0},
    {D::kMinimum, ControlKind::PushButton, "最小", kC1, 159, kBw, 14, 0},
    {D::kAverage, ControlKind::PushButton, "平均", kC2, 159, kBw, 14, 0},
    {D::kWlList, ControlKind::PushButton, "WLLIST", kC3, 159, kBw, 14, 0},
    {1036, ControlKind::Static, "厚度:", kC0, 178, 22, 9, 0},
    {D::kThicknessEdit, ControlKind::Edit, nullptr, 484, 176, 36, 13, CtlStyle::AutoHScroll},
    {1052, ControlKind::Static, "mm", 522, 178, 12, 9, 0},
    {D::kThicker, ControlKind::PushButton, "上", 566, 175, 16, 14, 0},
    {D::kThinner, ControlKind::PushButton, "下", 584, 175, 16, 14, 0},
    {D::kWlCombo, ControlKind::ComboBox, nullptr, kC3, 159, kBw, 60,
     kUnused | CtlStyle::DropDownList},
    {1055, ControlKind::Static, nullptr, kC0, 143, 1, 1, kHidden},
    {1056, ControlKind::Static, nullptr, kC0, 143, 1, 1, kHidden},
    {1057, ControlKind::Static, nullptr, kC0, 143, 1, 1, kHidden},
    {1063, ControlKind::Picture, nullptr, kC0, 143, 1, 1, kHidden},
    {1171, ControlKind::Picture, nullptr, kC0, 191, 140, 1, 0},
    {1038, ControlKind::Static, nullptr, 459, 191, 1, 1, kHidden},
    {1035, ControlKind::Static, nullptr, 459, 191, 1, 1, kHidden},
    // 5: the index panel.
    {D::kPanelFrame, ControlKind::Static, nullptr, 459, 196, 142, 98, kHidden},
    {1199, ControlKind::Static, "索引", kP0, 197, 24, 9, 0},
    {1180, ControlKind::Static, "1/3", kP2, 197, 20, 9, 0},
    {D::kUndoIndexCut, ControlKind::PushButton, "撤销", kP0, 207, kPw, kPh, 0},
    {1179, ControlKind::PushButton, "重做", kP1, 207, kPw, kPh, kOff},
    {D::kClearIndex, ControlKind::PushButton, "清空", kP2, 207, kPw, kPh, 0},
    {1182, ControlKind::PushButton, "擦除", kP3, 207, kPw, kPh, kOff},
    {1183, ControlKind::PushButton, "涂抹", kP4, 207, kPw, kPh, kOff},
    {D::kGrow, ControlKind::PushButton, "膨胀", kP0, 222, kPw, kPh, 0},
    {D::kShrink, ControlKind::PushButton, "收缩", kP1, 222, kPw, kPh, 0},
    {D::kThresholdShown, ControlKind::PushButton, "阈值", kP2, 222, kPw, kPh, 0},
    {1187, ControlKind::PushButton, "勾画", kP3, 222, kPw, kPh, kOff},
    {1188, ControlKind::PushButton, "原图", kP4, 222, kPw, kPh, kOff},
    {D::kExtract, ControlKind::PushButton, "提取", kP0, 237, kPw, kPh, 0},
    {D::kRemoveRange, ControlKind::PushButton, "去除", kP1, 237, kPw, kPh, 0},
    {1191, ControlKind::PushButton, "取反", kP2, 237, kPw, kPh, kOff},
    {1192, ControlKind::PushButton, "删除", kP3, 237, kPw, kPh, kOff},
    {1193, ControlKind::PushButton, "限制球", kP4, 237, kPw, kPh, kOff},
    {1194, ControlKind::PushButton, "限制盒", kP0, 252, kPw, kPh, kOff},
    {1195, ControlKind::PushButton, "勾画1", kP1, 252, kPw, kPh, 0},
    {1196, ControlKind::PushButton, "勾画2", kP2, 252, kPw, kPh, kOff},
    {D::kIndexCutInside, ControlKind::PushButton, "内切", kP3, 252, kPw, kPh, 0},
    {D::kIndexCutOutside, ControlKind::PushButton, "外切", kP4, 252, kPw, kPh, kOff},
    {D::kPassCount, ControlKind::Edit, nullptr, kP0, 267, kPw, 12, CtlStyle::Center},
    {1202, ControlKind::Static, "像素", kP1 + 1, 269, 18, 9, 0},
    {1203, ControlKind::Static, nullptr, kP0, 267, kPw, 12, kHidden},
    {D::kBrushSize, ControlKind::Edit, nullptr, kP2, 267, kPw, 12, CtlStyle::Center},
    {1205, ControlKind::Static, "像素", kP3 + 1, 269, 18, 9, 0},
    {1206, ControlKind::Static, nullptr, kP2, 267, kPw, 12, kHidden},
    {1209, ControlKind::Static, "阈值", kP0, 283, 18, 9, 0},
    {D::kLowEdit, ControlKind::Edit, nullptr, 480, 281, 52, 12, CtlStyle::Center},
    {1212, ControlKind::Static, "-", 534, 283, 6, 9, 0},
    {D::kHighEdit, ControlKind::Edit, nullptr, 542, 281, 58, 12, CtlStyle::Center},
    {1210, ControlKind::Static, nullptr, 480, 281, 52, 12, kHidden},
    // 6: output and the index list (at the bottom).
    {1047, ControlKind::Static, nullptr, 459, 298, 142, 145, kHidden},
    {D::kIndexList, ControlKind::Picture, nullptr, kC0, 299, 140, 104, CtlStyle::OwnerDraw},
    {D::kPreviousPage, ControlKind::PushButton, "<", kC0, 406, kBw, 13, 0},
    {1177, ControlKind::Static, "1/128", kC1, 408, kBw, 9, CtlStyle::Center},
    {D::kNextPage, ControlKind::PushButton, ">", kC2, 406, kBw, 13, 0},
    {D::kImport, ControlKind::PushButton, "载入", kC3, 406, kBw, 13, 0},
    {D::kVrColor, ControlKind::PushButton, "VR颜色", kC0, 426, kBw, kBh, 0},
    {D::kScreenshot, ControlKind::PushButton, "截图", kC1, 426, kBw, kBh, 0},
    {D::kReset, ControlKind::PushButton, "重置", kC2, 426, kBw, kBh, 0},
    {D::kClearVr, ControlKind::PushButton, "清晰VR", kC3, 426, kBw, kBh, 0},
    {D::kLoad, ControlKind::PushButton, "载入", kC1, 426, kBw, kBh, kHidden},
    // The threshold bar along the right edge.
    {D::kThresholdBar, ControlKind::Picture, nullptr, 603, 3, 9, 442, CtlStyle::OwnerDraw},
    // Kept from the resource, unused.
    {1121, ControlKind::Static, "Voxamo", 0, 0, 10, 10, kHidden},
    {1049, ControlKind::PushButton, "M", 0, 0, 10, 10, kHidden},
    {1050, ControlKind::PushButton, "X", 0, 0, 10, 10, kHidden},
    {D::kTest, ControlKind::PushButton, "测试", 0, 0, 10, 10, kHidden},
};

// The options keep working from this object's address, hence its static lifetime. The width of 613
// takes in the threshold bar, which spans 603 to 612.
const platform::DialogSpec kSpec = ModeDialogSpec("Voxamo[多模三维]", 613, 445, kControls);

// Built at the first call and shared by every later dialog of this class, so what
// ConfiguredFrameOptions returns is taken once per run.
const FrameOptions& MultiModalOptions() {
  static const FrameOptions options = [] {
    FrameOptions o = ConfiguredFrameOptions(&kSpec, "退出多模三维？");
    // The last group must stay the one holding the index list (1173), because OnInitDialog hands
    // groups.back() to listFit_. The bar, 1207, is left out on purpose: PlaceThresholdBar shifts
    // every grouped control to the left, and the bar has to keep the right edge.
    o.groups = {
        {1005, 1059, 1061, 1170, 1025, 1032, 1009, 1054, 1066, 1067, 1068, 1069, 1070},
        {1046, 1014, 1013, 1010, 1011, 1012, 1017},
        {1034, 1060, 1062, 1172, 1015, 1016, 1018, 1019, 1020, 1023, 1021, 1043, 1022, 1024, 1072},
        {1048, 1041, 1044, 1042, 1058, 1045, 1040, 1055, 1056, 1028, 1029,
         1027, 1036, 1037, 1052, 1064, 1065, 1057, 1063, 1171, 1038, 1035},
        {1200, 1178, 1179, 1180, 1181, 1182, 1183, 1184, 1185, 1186, 1187, 1188,
         1189, 1190, 1191, 1192, 1193, 1194, 1195, 1196, 1197, 1198, 1199, 1201,
         1202, 1203, 1204, 1205, 1206, 1208, 1209, 1210, 1211, 1212},
        {1047, 1073, 1030, 1031, 1006, 1004, 1173, 1174, 1175, 1176, 1177},
    };
    // The thin picture controls that are shown. 1063 and 1072 are pictures too, but hidden in the
    // table, so they are not listed. Each id here is also in a group and moves with it.
    o.separators = {1061, 1062, 1170, 1171, 1172};
    o.vrWindowLevelMask = 0x12;
    o.presetPickerOnly = true;
    o.modelShowOnTest = true;
    return o;
  }();
  return options;
}

}  // namespace

// The callbacks capture this and ask for the canvas when they are called, not now, so panelHost_
// gets null while there is no canvas and never holds a stale host. The second asks for a redraw by
// a message to the dialog itself; the third opens the curve editor.
Cvx3DMultiModelDlg::Cvx3DMultiModelDlg()
    : ModeFrameDialog(MultiModalOptions()),
      panelHost_([this] { return Canvas() ? Canvas()->Host() : nullptr; },
                 [this] { platform::SendMessage(this, WM_REDRAW_ALL, 1, 0); },
                 [this] { ShowIndexCurveEditor(); }) {}

// The order counts: FitBottomList returns at once until listFit_ has recorded the list, so Record
// comes before LayoutControls, and PlaceThresholdBar comes after it because it shifts what the
// layout has just placed.
bool Cvx3DMultiModelDlg::OnInitDialog() {
  ModeFrameDialog::OnInitDialog();
  SetItemText(kBrushSize, "5");
  SetItemText(kPassCount, "1");
  // Shows the range as it stands, which need not be a default one.
  UpdateThresholdEdits();
  DarkenEdits({kPassCount, kBrushSize, kLowEdit, kHighEdit});
  if (QAbstractButton* shown = ItemAs<QAbstractButton>(kThresholdShown)) shown->setCheckable(true);
  // The pressed button and the display mode start in step; later clicks pass the button's state to
  // SetThresholdShown.
  CheckButton(kThresholdShown, 1);
  ThresholdDisplayMode = 2;
  const platform::Rect listRect = ItemRect(kIndexList);
  list_.SetClientSize(listRect.Width(), listRect.Height());
  listFit_.Record(*this, kIndexList, list_.RowHeight(), IndexList::kRows, Options().groups.back());
  ExtendedPresetList = 1;
  NameSkinLayerValues();
  LayoutControls();
  PlaceThresholdBar();
  // Again, now that the list may show fewer rows.
  ApplyPanelMinimumSize();
  return true;
}

// A window too low for the whole index list: fewer rows of the same height, under the groups
// above rather than over them.
void Cvx3DMultiModelDlg::FitBottomList(int top) {
  // Called before the list was recorded, there is no full height to shrink from, so nothing is
  // done.
  if (!listFit_.Recorded()) return;
  const int rows = listFit_.FitUnder(*this, top);
  // The height is read after FitUnder, so it is the one the fit has left. The page count depends
  // on the rows shown, which is why the page text is written again as well.
  list_.SetShownRows(rows, ItemRect(kIndexList).Height());
  ShowPageText();
  RedrawList();
}

void Cvx3DMultiModelDlg::ShowPageText() {
  // At least one row, as both divisions below are by this number.
  const int rows = std::max(1, list_.ShownRows());
  // Rounds up, so that a last page only partly filled still counts: 10 values at 4 rows give (10 +
  // 3) / 4 = 3 pages. First row 4 is then page 4 / 4 + 1 = 2, and a first row of 6 still reads as
  // page 2.
  const int pages = (IndexList::kValues + rows - 1) / rows;
  SetItemText(kPageText, platform::Format("%d/%d", list_.FirstRow() / rows + 1, pages));
}

void Cvx3DMultiModelDlg::OnSize(std::uint32_t type, int cx, int cy) {
  // The base lays the groups out afresh first. The shift in PlaceThresholdBar is relative, so it
  // must follow a layout exactly once: without it the bar would lie over the buttons, and a second
  // shift would move them too far.
  ModeFrameDialog::OnSize(type, cx, cy);
  PlaceThresholdBar();
}

// The frame lays the groups out against the client's right edge; the bar keeps its width there
// and everything else moves left by it.
void Cvx3DMultiModelDlg::PlaceThresholdBar() {
  QWidget* bar = Item(kThresholdBar);
  if (!bar) return;
  const platform::Rect client = GetClientRect();
  const int b = bar->width();
  // Four pixels are kept free at the right, top and bottom. With a client of 1000 x 700 and a bar
  // 14 wide, x is 1000 - 14 - 4 = 982 and the height 692. A very low window still gives a height
  // of 1.
  bar->setGeometry(client.right - b - 4, 4, b, std::max(1, client.bottom - 8));
  // The bar object turns pointer heights into thresholds, so it has to know the widget's new
  // height before the next press.
  bar_.SetClientSize(b, bar->height());
  // Relative to the place the frame has just given each control; ids without a widget are passed
  // over.
  for (const std::vector<int>& group : Options().groups)
    for (int id : group)
      if (QWidget* w = Item(id)) w->move(w->x() - b, w->y());
  // The canvas and its frame keep their left edge and lose the bar's width at the right, both
  // alike so that they stay aligned. The cast gives the braced list a single element type.
  for (QWidget* canvas : {Item(kCanvasFrame), static_cast<QWidget*>(Canvas())})
    if (canvas) canvas->resize(std::max(1, canvas->width() - b), canvas->height());
  // The list keeps its size from initialisation; its picture is re-made at each draw.
  RedrawBar();
}

// The two owner-drawn pictures are painted only here. Other code changes list_ or bar_ and then
// asks for a paint through RedrawList or RedrawBar.
void Cvx3DMultiModelDlg::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  if (id == kIndexList) list_.DrawIndexList(dis.dc);
  if (id == kThresholdBar) bar_.DrawThresholdBar(dis.dc);
}

// Schedules a paint instead of drawing now; Qt merges several requests made during one event into
// one.
void Cvx3DMultiModelDlg::RedrawBar() {
  if (QWidget* bar = Item(kThresholdBar)) bar->update();
}

void Cvx3DMultiModelDlg::RedrawList() {
  if (QWidget* list = Item(kIndexList)) list->update();
}

// Works one way, from the range to the texts. Bounds typed by hand are read by the kRemoveRange
// command when it is clicked, and the next gesture on the bar writes over them.
void Cvx3DMultiModelDlg::UpdateThresholdEdits() {
  SetItemText(kLowEdit, FormatBound(ThresholdLow));
  SetItemText(kHighEdit, FormatBound(ThresholdHigh));
}

// Runs at every step of a drag, so each pointer move over the bar with the button held costs a new
// frame.
void Cvx3DMultiModelDlg::ShowThresholdRange() {
  RedrawBar();
  UpdateThresholdEdits();
  Render();
}

// Inside fills local with the point relative to the control, which is of use only when it returns
// true. The bar takes just the height; the press itself already changes what is shown.
void Cvx3DMultiModelDlg::OnLButtonDown(std::uint32_t flags, platform::Point client) {
  ModeFrameDialog::OnLButtonDown(flags, client);
  platform::Point local;
  if (!Inside(kThresholdBar, client, local)) return;
  bar_.Press(local.y);
  ShowThresholdRange();
}

void Cvx3DMultiModelDlg::OnMouseMove(std::uint32_t flags, platform::Point client) {
  platform::Point local;
  if (!Inside(kThresholdBar, client, local)) return;
  // A move over the bar without the button ends the drag, so that the next one does not continue
  // from an old point. Moves outside the bar return earlier and leave the point alone: a drag that
  // slips off and comes back with the button held goes on.
  if ((flags & platform::MK_LBUTTON) == 0) return bar_.ForgetDragPoint();
  bar_.ApplyThresholdDrag(local.y);
  ShowThresholdRange();
}

void Cvx3DMultiModelDlg::OnLButtonUp(std::uint32_t, platform::Point client) {
  platform::Point local;
  // The list acts on release, not on press, and may open windows or change labels through the
  // host, hence the redraw afterwards.
  if (Inside(kIndexList, client, local)) {
    list_.LeftClick(local, this, panelHost_);
    RedrawList();
  } else if (Inside(kThresholdBar, client, local)) {
    // The release counts as a last drag step, so the range ends at the height where the button was
    // let go.
    bar_.ApplyThresholdDrag(local.y);
    ShowThresholdRange();
  }
}

void Cvx3DMultiModelDlg::OnRButtonUp(std::uint32_t, platform::Point client) {
  platform::Point local;
  if (Inside(kIndexList, client, local)) {
    list_.RightClick(local, this, panelHost_);
    RedrawList();
  } else if (Inside(kThresholdBar, client, local)) {
    // A right release changes no bound; it only brings the bar, the edits and the views up to
    // date.
    ShowThresholdRange();
  }
}

// Puts the editor's lower right corner on the button's upper right corner. For a button corner at
// (1500, 900) on the screen and an editor of 400 x 300, it moves to (1100, 600).
void Cvx3DMultiModelDlg::ShowIndexCurveEditor() {
  CVrColorDialog* editor = CurveEditor();
  if (!editor || !Item(kVrColor)) return;
  const platform::Rect button = ItemRect(kVrColor);
  const platform::Point corner = ClientToScreen({button.right, button.top});
  const QSize size = editor->size();
  editor->move(corner.x - size.width(), corner.y - size.height());
  editor->ShowWindow(true);
}

void Cvx3DMultiModelDlg::ImportIndexNifti() {
  const std::vector<std::string> chosen =
      platform::AskOpenFiles(this, "", "Nifti Files(*.nii)|*.nii|All Files(*.*)|*.*||", "", false);
  // The canvas is checked after the file box has closed, so one that went away in the meantime
  // ends the import quietly, as cancelling does.
  if (chosen.empty() || !Canvas() || !Canvas()->Host()) return;
  // The qualified name is needed: the member function of the same name would hide the free one.
  // Any outcome other than kImported sends no change notice.
  if (vx::tridex::ImportIndexNifti(*Canvas()->Host(), chosen.front(), this) ==
      IndexImportOutcome::kImported)
    panelHost_.NotifyIndexChanged();
}

// Each panel command returns from its case; an id without a case breaks out to the frame's handler
// at the end. Notifications other than clicks go straight to the frame.
void Cvx3DMultiModelDlg::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return ModeFrameDialog::OnCommand(id, code);
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  switch (id) {
    case kImport: return ImportIndexNifti();
    case kPreviousPage:
    case kNextPage:
      // TurnPage tells whether the page changed; at either end there is nothing to redraw.
      if (TurnPage(list_, id == kNextPage)) {
        ShowPageText();
        RedrawList();
      }
      return;
    case kUndoIndexCut: return UndoIndexCut(panelHost_);
    case kClearIndex: return ClearIndex(panelHost_);
    case kGrow:
    // Both directions share one call. The number of passes is handed over as the edit's text, "1"
    // at the start.
    case kShrink: RunGrowPasses(panelHost_, GetItemText(kPassCount), id == kGrow); return;
    case kThresholdShown:
      // A checkable Qt button changes its state before it reports the click, so this reads the new
      // state, not the old one.
      SetThresholdShown(panelHost_, IsButtonChecked(kThresholdShown) != 0);
      RedrawBar();
      return;
    case kExtract:
      // Without a host the result of the previous extraction stays in place.
      if (host) lastExtraction_ = ExtractIntoCurrentVolume(*host, this, Progress());
      return;
    case kRemoveRange:
      RemoveRange(panelHost_, GetItemText(kLowEdit), GetItemText(kHighEdit));
      return;
    case kIndexCutInside:
    case kIndexCutOutside:
      if (!host) return;
      // Armed before the outline tool starts, so that the outline drawn next cuts the index and
      // not the volume. The two buttons differ only in the third argument, 1005 for inside and
      // 1006 for outside.
      ArmIndexCut();
      Canvas()->Command(1005, 1, id == kIndexCutInside ? 1005 : 1006, 2);
      return;
    case kCutInside:
    case kCutOutside: {
      // Arming a frame cut makes cuts change the volume again; switching it off keeps the mode.
      // The panel's index cut holds the same outline tool, so a frame cut pressed while it is
      // armed would only switch that tool off: it is armed again, for the volume.
      const bool indexCutArmed = IndexCutMode == 1;
      // With the index cut armed, this first call switches the outline tool off, the button reads
      // unpressed, and the second call switches it on for the volume. With a frame cut armed
      // instead, the first call switches it off and no second one follows.
      ModeFrameDialog::OnCommand(id, code);
      const bool armed = Button(id) && Button(id)->GetCheck() != 0;
      if (!armed && indexCutArmed) ModeFrameDialog::OnCommand(id, code);
      // Cleared only if the button ended up pressed, so switching a cut off leaves the mode
      // untouched.
      if (Button(id) && Button(id)->GetCheck() != 0) IndexCutMode = 0;
      return;
    }
    default: break;
  }
  ModeFrameDialog::OnCommand(id, code);
}

}  // namespace vx::tridex
