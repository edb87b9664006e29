/*
 * Runs the nerve mode dialog: the frame plus a paged list of the nerve CPR tools, which can be
 * selected, activated, renamed, resumed and deleted. The list keeps no copy of the tools;
 * NerveTool counts them off the label manager at each use, so handlers that change labels redraw
 * the list afterwards. CurrentNerveToolId and NerveToolActive hold the selection and the switch,
 * and both decide which row is highlighted. A right release stores a list number and opens menu_;
 * the choice returns as WM_POPUP_MENU_CHOSEN and is run on that number. The Ctrl key reaches its
 * toggle through eventFilter.
 */
#include "workstation/modes/nerve_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "platform/draw/color.h"
#include "platform/draw/drawdc.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;
using D = Cvx3DNerveDlg;

// The panel: four columns of buttons of 40 x 18 dialog units (60 x 34 pixels in this font, the
// size of the skins' pictures), rows 20 apart.
constexpr int kBw = 40;
constexpr int kBh = 18;
// Columns are 42 apart for buttons 40 wide, leaving 2 between them. The last ends at 663 + 40 =
// 703, which is also the right edge of the group boxes, 535 + 168.
constexpr int kC0 = 537, kC1 = 579, kC2 = 621, kC3 = 663;
constexpr int kGroupX = 535;
constexpr int kGroupW = 168;
constexpr int kLineX = 560;
// The line beside a group's title runs from 560 to 560 + 143 = 703, the same right edge.
constexpr int kLineW = 143;

// Half-width buttons share the last column: 663 + 19 = 682 and 684 + 19 = 703, for the thickness
// arrows and the page buttons alike. Hidden rows may lie on shown ones, as kText and kDeleteLast
// do on kCross. An id added here should also join a group in NerveOptions, where the frame's
// layout takes its ids from.
constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 2, 2, 529, 516, 0},
    // Image.
    {1005, ControlKind::Static, nullptr, kGroupX, 0, kGroupW, 30, kHidden},
    {1059, ControlKind::Static, "图像", kC0, 1, 22, 9, 0},
    {1061, ControlKind::Picture, nullptr, kLineX, 5, kLineW, 2, 0},
    {D::kVrMip, ControlKind::PushButton, "VR/MIP", kC0, 11, kBw, kBh, 0},
    {D::kOverlay, ControlKind::PushButton, "窗元素", kC1, 11, kBw, kBh, 0},
    {D::kCrossHair, ControlKind::PushButton, "十字线", kC2, 11, kBw, kBh, 0},
    {D::kResetOrientation, ControlKind::PushButton, "重置方向", kC3, 11, kBw, kBh, 0},
    // Tools, with the sharpening switch.
    {1046, ControlKind::Static, nullptr, kGroupX, 32, kGroupW, 40, kHidden},
    {D::kWl, ControlKind::PushButton, "WL", kC0, 33, kBw, kBh, 0},
    {D::kPage, ControlKind::PushButton, "换层", kC1, 33, kBw, kBh, 0},
    {D::kMove, ControlKind::PushButton, "移动", kC2, 33, kBw, kBh, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", kC3, 33, kBw, kBh, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", kC0, 53, kBw, kBh, 0},
    {D::kFlip, ControlKind::PushButton, "颠倒", kC1, 53, kBw, kBh, 0},
    {D::kSharpen, ControlKind::PushButton, "增强", kC2, 53, kBw, kBh, 0},
    // Window/level.
    {1048, ControlKind::Static, nullptr, kGroupX, 74, kGroupW, 19, kHidden},
    {1041, ControlKind::Static, "WW:", kC0, 79, 14, 9, 0},
    {D::kWidthEdit, ControlKind::Edit, nullptr, 552, 77, 42, 13,
     CtlStyle::AutoHScroll | CtlStyle::Center},
    {1042, ControlKind::Static, "WL:", 600, 79, 14, 9, 0},
    {D::kLevelEdit, ControlKind::Edit, nullptr, 615, 77, 42, 13,
     CtlStyle::AutoHScroll | CtlStyle::Center},
    {D::kWlList, ControlKind::PushButton, "WLLIST", kC3, 75, kBw, kBh, 0},
    {1055, ControlKind::Static, nullptr, kC0, 77, 1, 1, kHidden},
    {1056, ControlKind::Static, nullptr, kC0, 77, 1, 1, kHidden},
    // Measurement.
    {1034, ControlKind::Static, nullptr, kGroupX, 95, kGroupW, 50, kHidden},
    {1060, ControlKind::Static, "测量", kC0, 96, 22, 9, 0},
    {1062, ControlKind::Picture, nullptr, kLineX, 100, kLineW, 2, 0},
    {D::kArrow, ControlKind::PushButton, "箭头", kC0, 106, kBw, kBh, 0},
    {D::kAngle, ControlKind::PushButton, "角度", kC1, 106, kBw, kBh, 0},
    {D::kLine, ControlKind::PushButton, "直线长", kC2, 106, kBw, kBh, 0},
    {D::kCurve, ControlKind::PushButton, "曲线长", kC3, 106, kBw, kBh, 0},
    {D::kArea, ControlKind::PushButton, "曲面积", kC0, 126, kBw, kBh, 0},
    {D::kLock, ControlKind::PushButton, "锁定", kC1, 126, kBw, kBh, 0},
    {D::kClear, ControlKind::PushButton, "清除", kC2, 126, kBw, kBh, 0},
    {D::kCross, ControlKind::PushButton, "十字", kC3, 126, kBw, kBh, 0},
    {D::kText, ControlKind::PushButton, "文字", kC3, 126, kBw, kBh, kHidden},
    {D::kDeleteLast, ControlKind::PushButton, "删最后", kC3, 126, kBw, kBh, kHidden},
    {1072, ControlKind::Picture, nullptr, kC0, 145, kLineW, 1, kHidden},
    // Operations.
    {1038, ControlKind::Static, nullptr, kGroupX, 148, kGroupW, 30, kHidden},
    {1066, ControlKind::Static, "操作", kC0, 149, 22, 9, 0},
    {1071, ControlKind::Picture, nullptr, kLineX, 153, kLineW, 2, 0},
    {D::kCutInside, ControlKind::PushButton, "内切", kC0, 159, kBw, kBh, 0},
    {D::kCutOutside, ControlKind::PushButton, "外切", kC1, 159, kBw, kBh, 0},
    {D::kUndoCut, ControlKind::PushButton, "撤销", kC2, 159, kBw, kBh, kOff},
    {D::kRestoreCuts, ControlKind::PushButton, "恢复", kC3, 159, kBw, kBh, kOff},
    // Projection and slab thickness.
    {1035, ControlKind::Static, nullptr, kGroupX, 180, kGroupW, 38, kHidden},
    {1063, ControlKind::Picture, nullptr, kC0, 181, 166, 2, 0},
    {D::kMaximum, ControlKind::PushButton, "最大", kC0, 185, kBw, 16, 0},
    {D::kMinimum, ControlKind::PushButton, "最小", kC1, 185, kBw, 16, 0},
    {D::kAverage, ControlKind::PushButton, "平均", kC2, 185, kBw, 16, 0},
    {1036, ControlKind::Static, "厚度:", kC0, 205, 20, 9, 0},
    {D::kThicknessEdit, ControlKind::Edit, nullptr, 559, 203, 36, 13,
     CtlStyle::AutoHScroll | CtlStyle::Center},
    {1052, ControlKind::Static, "mm", 598, 205, 16, 9, 0},
    {D::kThicker, ControlKind::PushButton, nullptr, kC3, 202, 19, 16, 0},
    {D::kThinner, ControlKind::PushButton, nullptr, 684, 202, 19, 16, 0},
    {1057, ControlKind::Static, nullptr, kC0, 181, 1, 1, kHidden},
    // The nerve tools.
    {D::kToolGroup, ControlKind::Static, nullptr, kGroupX, 221, kGroupW, 86, kHidden},
    {D::kToolTitle, ControlKind::Static, "工具 ", kC0, 222, 20, 9, 0},
    {D::kToolHint, ControlKind::Static, "[ 可按 ctrl 激活 ]", 560, 222, 80, 9, 0},
    {D::kNewCprTool, ControlKind::PushButton, "CPR", kC0, 233, kBw, kBh, 0},
    {D::kActivate, ControlKind::PushButton, "激活", kC1, 233, kBw, kBh, 0},
    {D::kPreviousToolPage, ControlKind::PushButton, "<", kC3, 236, 19, 13, 0},
    {D::kNextToolPage, ControlKind::PushButton, ">", 684, 236, 19, 13, 0},
    {D::kToolList, ControlKind::Picture, nullptr, kC0, 255, 166, 50, CtlStyle::OwnerDraw},
    // Output, at the bottom.
    {1047, ControlKind::Static, nullptr, kGroupX, 489, kGroupW, 30, kHidden},
    {kCornerTitle, ControlKind::Static, "Voxamo 神经三维", kC0, 490, 166, 9, CtlStyle::Center},
    {D::kVrColor, ControlKind::PushButton, "VR颜色", kC0, 500, kBw, kBh, 0},
    {D::kScreenshot, ControlKind::PushButton, "截图", kC1, 500, kBw, kBh, 0},
    {D::kReset, ControlKind::PushButton, "重置", kC2, 500, kBw, kBh, 0},
    {D::kClearVr, ControlKind::PushButton, "清晰VR", kC3, 500, kBw, kBh, 0},
    {D::kLoad, ControlKind::PushButton, "载入", kC1, 500, kBw, kBh, kHidden},
    // Kept from the resource, unused.
    {1049, ControlKind::PushButton, "M", 0, 0, 10, 10, kHidden},
    {1050, ControlKind::PushButton, "X", 0, 0, 10, 10, kHidden},
};

// Static, because NerveOptions passes its address on. The width of 705 leaves 2 units beside the
// groups' right edge at 703.
const platform::DialogSpec kSpec =
    ModeDialogSpec("Voxamo 神经三维", 705, 520, kControls, 8, kModeDialogStyleNoMinimise);

// Made once, at the first dialog, and returned by reference from then on. The groups are listed
// from top to bottom as in the table, with the output row last.
const FrameOptions& NerveOptions() {
  static const FrameOptions options = [] {
    FrameOptions o = ConfiguredFrameOptions(&kSpec, "退出神经三维？");
    o.groups = {
        {1005, 1059, 1061, 1025, 1032, 1009, 1054},
        {1046, 1014, 1013, 1010, 1011, 1012, 1017, D::kSharpen},
        {1048, 1041, 1044, 1042, 1058, 1045, 1055, 1056},
        {1034, 1060, 1062, 1015, 1016, 1018, 1019, 1020, 1023, 1021, 1043, 1022, 1024, 1072},
        {1038, 1066, 1067, 1068, 1069, 1070, 1071},
        {1035, 1028, 1029, 1027, 1036, 1037, 1052, 1064, 1065, 1057, 1063},
        {D::kToolGroup, D::kToolTitle, D::kToolHint, D::kNewCprTool, D::kActivate, D::kToolList,
         D::kPreviousToolPage, D::kNextToolPage},
        {1047, 1073, 1030, 1031, 1006, 1004, kCornerTitle},
    };
    // The picture lines that are shown; 1072 is hidden in the table and therefore absent.
    o.separators = {1061, 1062, 1063, 1071};
    // Pictures and tips for the two switches this dialog adds. The CPR and page buttons have no
    // entry, which is why OnInitDialog attaches them itself.
    o.skins = {
        {D::kActivate, 478, 479, 477, 479, "激活工具[ctrl]", true},
        {D::kSharpen, 466, 467, 465, 467, "设置/取消 图像锐化", true},
    };
    o.convolution = true;
    return o;
  }();
  return options;
}

// The order is a contract with RunNerveToolMenuChoice, which compares the chosen row's number with
// kRename, kResume, kDropLastPoint and kDelete. The last row, 关闭菜单, has no case there and so does
// nothing. A row inserted in the middle would shift the actions.
constexpr const char* kMenuRows[] = {"重命名", "继续编辑", "删末尾点", "删除", "关闭菜单"};
constexpr int kMenuWidth = 60;

// The list's fixed colours (the views draw the tools in the configured ones).
constexpr platform::COLORREF kListBack = platform::Rgb(20, 20, 20);
// The three channels are equal, so the byte order of a COLORREF makes no difference here.
constexpr platform::COLORREF kListGrid = 0x3C3C3C;
constexpr platform::COLORREF kSelectedName = platform::Rgb(255, 175, 0);
constexpr platform::COLORREF kName = platform::Rgb(33, 133, 133);

// One runner for the whole process, made at first use so that it is ready whatever the order of
// static initialisation. While it is empty, RenameTool runs the editor with DoModal.
D::RenameRunner& RenameRunnerSlot() {
  static D::RenameRunner runner;
  return runner;
}

// The label editor run modally for a new name: OK keeps the typed text, X and Esc cancel. It
// lives on the caller's stack, so its window going does not delete it.
class RenameEditor : public CEditTextDialog {
 public:
  explicit RenameEditor(QWidget* parent) : CEditTextDialog(parent) {}
  const std::string& Entered() const { return entered_; }

 protected:
  void OnCommand(int id, int code) override {
    if (code == platform::BN_CLICKED && id == kOk) {
      // The text is copied out before the dialog ends, so the caller can read Entered() once the
      // window is gone.
      entered_ = GetItemText(kEdit);
      return EndDialog(platform::IDOK);
    }
    if (code == platform::BN_CLICKED && id == kClose) return EndDialog(platform::IDCANCEL);
    CEditTextDialog::OnCommand(id, code);
  }
  // Sent through the button's path, so that confirming by key keeps the text just as a click does.
  void OnOK() override { OnCommand(kOk, platform::BN_CLICKED); }
  void OnCancel() override { EndDialog(platform::IDCANCEL); }
  void OnDestroy() override {}

 private:
  std::string entered_;
};

}  // namespace

void Cvx3DNerveDlg::SetRenameRunner(RenameRunner runner) { RenameRunnerSlot() = std::move(runner); }

// The program's own folder unless SetProgramFolder names another. OnInitDialog reads the tool
// colours from it, so a change made later does not reach them.
Cvx3DNerveDlg::Cvx3DNerveDlg() : ModeFrameDialog(NerveOptions()), programFolder_(GetExeFolder()) {}

void Cvx3DNerveDlg::SetProgramFolder(std::string folder) {
  // Copied here first and moved into the base afterwards; the other way round this member would
  // get a moved-from string.
  programFolder_ = folder;
  ModeFrameDialog::SetProgramFolder(std::move(folder));
}

Cvx3DNerveDlg::~Cvx3DNerveDlg() {
  // Null when OnClose has already destroyed the menu, so its window is destroyed once.
  if (menu_) menu_->DestroyWindow();
}

bool Cvx3DNerveDlg::OnInitDialog() {
  // This product reads no site profile: the labels' keep-shown switch and the CPR window width
  // stay as they are.
  const int keepShown = KeepLabelsShown;
  const float cprWidth = Station().CprWindowWidth;
  // The frame's initialisation may write both values, so they are saved before it and put back
  // right after, before anything below uses them.
  ModeFrameDialog::OnInitDialog();
  KeepLabelsShown = keepShown;
  Station().CprWindowWidth = cprWidth;
  RefreshLockButton();
  ReadNerveToolColors(programFolder_);
  // Three bytes, one per colour channel. The copies take what the station settings hold at this
  // moment, so the colours have to be read first, and later changes to the settings do not follow
  // by themselves.
  std::memcpy(NerveToolColorNormal, Station().NerveToolColorNormal, 3);
  std::memcpy(NerveToolColorSelect, Station().NerveToolColorSelect, 3);

  // One menu serves the dialog's whole life: it is filled here, kept hidden, and shown again for
  // each right release. As its owner the dialog receives the choice as a message.
  menu_ = new CPopMenuDialog(this);
  menu_->Create();
  menu_->SetOwnerWindow(this);
  for (const char* row : kMenuRows) menu_->Rows().push_back(row);
  menu_->ShowWindow(false);

  if (Canvas() && Canvas()->Params()) Canvas()->Params()->SetNerveLayout();
  // Both buttons are set from the flags, which may already be on when the dialog opens.
  SetButtonChecked(kActivate, NerveToolActive == 1);
  SetButtonChecked(kSharpen, Station().EnableConvolution != 0);
  // Caption-only buttons: with the curve picture, "CPR" would look the same as the curve measure
  // of the same panel.
  for (int id : {kNewCprTool, kPreviousToolPage, kNextToolPage})
    if (!Button(id)) TridexButton::Attach(*this, id);
  if (TridexButton* b = Button(kNewCprTool)) b->SetTipText("CPR曲线");
  if (TridexButton* b = Button(kPreviousToolPage)) b->SetTipText("上一页");
  if (TridexButton* b = Button(kNextToolPage)) b->SetTipText("下一页");
  return true;
}

// ---- the list -----------------------------------------------------------------------------------

LabelInterface* Cvx3DNerveDlg::NerveTool(int k) const {
  // Returns null without a host, for a negative number and past the last tool, so callers can pass
  // any row. The pointer holds only as long as the label does: look the tool up again after
  // anything that may delete labels.
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!host || k < 0) return nullptr;
  const LabelManager& labels = host->Labels();
  // The listed positions, then the one after the last, which stands for the label being drawn.
  int found = 0;
  // k counts nerve tools only, while position counts all labels. With a line, tool A, an angle and
  // tool B in the manager, k = 1 skips position 0, counts A at 1, skips 2 and returns B at 3. The
  // bound is inclusive for the label still being drawn.
  for (int position = 0; position <= labels.LabelCount(); ++position) {
    LabelInterface* tool = labels.GetNerveCprTool(position);
    if (!tool) continue;
    if (found == k) return tool;
    ++found;
  }
  return nullptr;
}

// Draws into listImage_ and not on the screen; OnDrawItem copies the image out. ListRowAt measures
// against the same image, so what is clickable is what was painted.
void Cvx3DNerveDlg::PaintList() {
  QWidget* list = Item(kToolList);
  if (!list) return;
  const int w = std::max(1, list->width()), h = std::max(1, list->height());
  // A new image only when the size changed. The minimum of 1 above keeps the image from being
  // null, which other methods read as never painted.
  if (listImage_.width() != w || listImage_.height() != h)
    listImage_ = QImage(w, h, QImage::Format_RGB32);
  listImage_.fill(QColor(platform::GetRValue(kListBack), platform::GetGValue(kListBack),
                         platform::GetBValue(kListBack)));
  ++listDraws_;
  platform::DrawDC dc(listImage_);
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, kListGrid});
  // One line more than there are rows, for the lower edge of the last one: five rows take six
  // lines.
  for (int r = 0; r <= kRowsPerPage; ++r) {
    dc.MoveTo(0, r * kRowHeight);
    dc.LineTo(w - 1, r * kRowHeight);
  }
  // Without a host the empty grid remains as the picture.
  if (!Canvas() || !Canvas()->Host()) return;
  dc.SelectFont(platform::Font("宋体", 12, 400));
  for (int r = 0; r < kRowsPerPage; ++r) {
    // On page 1, row 2 is number 5 * 1 + 2 = 7, the eighth tool. Rows past the last tool stay
    // blank.
    const LabelInterface* tool = NerveTool(kRowsPerPage * page_ + r);
    if (!tool) continue;
    // Both conditions are needed: switching the tools off takes the highlight away but keeps the
    // selection, which shows again when they are switched on.
    const bool selected = tool->GetId() == CurrentNerveToolId && NerveToolActive == 1;
    dc.SetTextColor(selected ? kSelectedName : kName);
    dc.TextOut(4, 3 + kRowHeight * r, tool->GetName());
  }
}

void Cvx3DNerveDlg::DrawNerveToolList() {
  QWidget* list = Item(kToolList);
  if (!list) return;
  // The image is finished before the paint is requested, so the paint that follows has only to
  // copy it.
  PaintList();
  list->update();
}

void Cvx3DNerveDlg::RedrawList() { DrawNerveToolList(); }

void Cvx3DNerveDlg::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  if (id != kToolList) return;
  QWidget* list = Item(kToolList);
  // Catches a list that was never painted or has been resized since; otherwise the last image is
  // reused.
  if (listImage_.isNull() || (list && listImage_.size() != list->size())) PaintList();
  dis.dc.BitBlt(0, 0, listImage_.width(), listImage_.height(), listImage_, 0, 0);
}

void Cvx3DNerveDlg::paintEvent(QPaintEvent* event) {
  // The frame paints (and queues the first load); the list is drawn again on every paint.
  ModeFrameDialog::paintEvent(event);
  DrawNerveToolList();
}

bool Cvx3DNerveDlg::ListRowAt(platform::Point client, int& row) const {
  // No image means nothing has been painted yet, or the dialog was torn down, so there is no row
  // to hit.
  if (!Item(kToolList) || !Canvas() || listImage_.isNull()) return false;
  const platform::Rect r = ItemRect(kToolList);
  // From client to list coordinates. With rows of height h, a dy from 2h to 3h - 1 gives row 2.
  // The row is written even where the result is false, so callers may use it only after true.
  const int dx = client.x - r.left, dy = client.y - r.top;
  if (dx < 0 || dy < 0 || dx >= listImage_.width() || dy >= listImage_.height()) return false;
  row = dy / kRowHeight;
  // The strip under the fifth row would address the next page's first tool, which is not shown.
  return row < kRowsPerPage;
}

void Cvx3DNerveDlg::HitNerveToolList(platform::Point client) {
  int row = 0;
  if (!ListRowAt(client, row)) return;
  SelectNerveTool(kRowsPerPage * page_ + row);
}

void Cvx3DNerveDlg::SelectNerveTool(int k) {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  LabelInterface* tool = NerveTool(k);
  // A press and the release after it both arrive here; the second finds the id already current and
  // stops, which spares a second render. Blank rows give no tool and end here as well.
  if (!host || !tool || tool->GetId() == CurrentNerveToolId) return;
  // Set before the redraw at the end, since PaintList compares each tool with it.
  CurrentNerveToolId = tool->GetId();
  host->Windows().SetCprToolIdAll(CurrentNerveToolId);
  host->OnCprToolChanged(CurrentNerveToolId);
  Render();
  RedrawList();
}

void Cvx3DNerveDlg::OnLButtonDown(std::uint32_t flags, platform::Point client) {
  ModeFrameDialog::OnLButtonDown(flags, client);
  // Any left press in the dialog closes an open menu, whether or not it hits a row.
  HideMenu();
  HitNerveToolList(client);
}

// The release selects too, so dragging along the list ends on the row where the button is let go.
void Cvx3DNerveDlg::OnLButtonUp(std::uint32_t, platform::Point client) { HitNerveToolList(client); }

void Cvx3DNerveDlg::OnRButtonUp(std::uint32_t, platform::Point client) {
  OpenNerveToolMenu(client);
}

// ---- the context menu ---------------------------------------------------------------------------

void Cvx3DNerveDlg::HideMenu() {
  // The menu is null before initialisation and after closing, and this is called from size and
  // move events that can come at either time.
  if (menu_ && menu_->isVisible()) menu_->ShowWindow(false);
}

void Cvx3DNerveDlg::OpenNerveToolMenu(platform::Point client) {
  int row = 0;
  if (!menu_ || !Canvas() || !Canvas()->Host() || !ListRowAt(client, row)) return;
  // The number is stored and not the pointer: the label may be gone by the time a row is chosen,
  // and RunNerveToolMenuChoice looks it up afresh.
  menuListNumber_ = kRowsPerPage * page_ + row;
  if (!NerveTool(menuListNumber_)) return;
  // Kept in screen coordinates, both for placing the menu and for placing the rename editor later.
  menuPoint_ = ClientToScreen(client);
  const int rows = int(menu_->Rows().size());
  // The height follows the number of rows, so a longer kMenuRows needs no change here. The size is
  // fixed before Draw, which comes last.
  menu_->setFixedSize(kMenuWidth, CPopMenuDialog::kRowHeight * rows);
  menu_->move(menuPoint_.x, menuPoint_.y);
  menu_->ShowWindow(true);
  menu_->raise();
  menu_->Draw();
}

void Cvx3DNerveDlg::RunNerveToolMenuChoice() {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!menu_ || !host) return;
  // Looked up by the stored list number; if no tool stands there any more, the choice is dropped.
  LabelInterface* tool = NerveTool(menuListNumber_);
  if (!tool) return;
  switch (menu_->ChosenRow()) {
    case kRename: return RenameTool(tool);
    case kResume:
      // The manager frees the label drawn so far once no handler of it runs any more.
      tool->ResumeEditing();
      Render();
      return RedrawList();
    case kDropLastPoint:
      tool->RemoveLastPointAndResume();
      // The path has lost a point although the id is the same, so the host is told before the new
      // frame is rendered.
      host->OnCprToolChanged(tool->GetId());
      Render();
      return RedrawList();
    case kDelete: return DeleteTool(tool);
    default: return;
  }
}

void Cvx3DNerveDlg::RenameTool(LabelInterface* tool) {
  // Taken before the editor runs, because the pointer may not outlive the editor's event loop.
  const int id = tool->GetId();
  RenameEditor editor(this);
  editor.Create();
  // The edit starts empty, not with the old name, so OK without typing passes an empty name on.
  editor.SetItemText(CEditTextDialog::kEdit, "");
  // At the menu's point, kept inside the dialog so that the editor is never cut off.
  const platform::Point at = ScreenToClient(menuPoint_);
  const QSize size = editor.size();
  // In a dialog 1200 wide with an editor 300 wide, a menu point at x = 1100 is pulled back to 900.
  // The inner max keeps the upper limit from falling below 0 when the editor is larger than the
  // dialog, as std::clamp requires ordered limits.
  editor.move(mapToGlobal(QPoint(std::clamp(at.x, 0, std::max(0, width() - size.width())),
                                 std::clamp(at.y, 0, std::max(0, height() - size.height())))));
  // An installed runner takes the place of the modal loop and must answer as DoModal does, with
  // IDOK to accept.
  const int answer = RenameRunnerSlot() ? RenameRunnerSlot()(editor) : editor.DoModal();
  if (answer != platform::IDOK) return;
  // The editor ran a loop of its own: the tool is taken again by its id.
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  LabelInterface* renamed = host ? host->Labels().FindLabel(id) : nullptr;
  if (!renamed) return;
  renamed->SetName(editor.Entered());
  RedrawList();
}

void Cvx3DNerveDlg::DeleteTool(LabelInterface* tool) {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!host) return;
  // Read while the label still exists: tool must not be used after DeleteLabel.
  const int id = tool->GetId();
  // The views bound to it lose their path now: a later label could be given the same id.
  WindowManager& windows = host->Windows();
  // Unbinding comes before the deletion, and the shared selection is cleared with it, so neither a
  // view nor the list refers to the id when the label goes. The -1 then sent to the host stands
  // for no tool.
  for (int i = 0; i < windows.WindowCount(); ++i) {
    WindowInterface* view = windows.GetWindow(i);
    if (view && view->GetCprToolId() == id) view->SetCprToolId(-1);
  }
  if (CurrentNerveToolId == id) CurrentNerveToolId = -1;
  host->Labels().DeleteLabel(tool);
  host->OnCprToolChanged(-1);
  Render();
  RedrawList();
}

// ---- switches -----------------------------------------------------------------------------------

void Cvx3DNerveDlg::ToggleNerveToolActive() {
  // Any value other than 1 counts as off and turns into 1.
  NerveToolActive = NerveToolActive == 1 ? 0 : 1;
  SetButtonChecked(kActivate, NerveToolActive == 1);
  Render();
  RedrawList();
}

void Cvx3DNerveDlg::OnNewCprTool() {
  CprProfileTicksShown = 0;
  // Set to 0 so that the toggle at the end always arrives at 1: a new tool leaves the tools active
  // whatever the state before, and the button, the frame and the list are refreshed by the same
  // call.
  NerveToolActive = 0;
  if (ShowWork* host = Canvas() ? Canvas()->Host() : nullptr) {
    // The command is sent only if the label in hand is not already a nerve tool, so a second press
    // does not start another one over it.
    const LabelInterface* drawing = host->Labels().CurrentLabel();
    if (!drawing || drawing->GetType() != kLabelTypeCprToolForNerve)
      host->LabelCommand(103, -1, 0, "");
  }
  ToggleNerveToolActive();
}

// The keyboard's version of the switch. Unlike the button it changes the flag only with a host
// present, and it also sets the cursor.
void Cvx3DNerveDlg::OnCtrlKey() {
  if (!Canvas()) return;
  if (ShowWork* host = Canvas()->Host()) {
    NerveToolActive = NerveToolActive == 1 ? 0 : 1;
    Render();
    // With a nerve tool in hand the cursor is chosen right away, without waiting for the pointer
    // to move.
    LabelInterface* inHand = host->Labels().GetActiveLabel();
    if (inHand && inHand->GetType() == kLabelTypeCprToolForNerve && host->GetCursorSet())
      host->GetCursorSet()->Select(20, 0);
  }
  SetButtonChecked(kActivate, NerveToolActive == 1);
  RedrawList();
}

void Cvx3DNerveDlg::OnSharpen() {
  StationConfig& config = Station();
  config.EnableConvolution = config.EnableConvolution ? 0 : 1;
  // The setting and the flag of the MPR views are two variables that must agree; this handler
  // changes both together.
  MprConvolutionEnabled = config.EnableConvolution != 0;
  SetButtonChecked(kSharpen, config.EnableConvolution != 0);
  // All views are invalidated before the render, as the switch concerns pictures already made.
  if (ShowWork* host = Canvas() ? Canvas()->Host() : nullptr) host->Windows().InvalidateAll();
  Render();
}

// The frame's rule for 移动, 缩放 and 旋转, given to the CPR and MIP views too.
void Cvx3DNerveDlg::OnViewToolButton(int id) {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!host) return;
  struct Spec {
    int id, tool, code;
  };
  static constexpr Spec kSpecs[] = {{kRotate, 4, 2001}, {kMove, 2, 2002}, {kZoom, 3, 2003}};
  // The result is used without a test for the end, so id must be kRotate, kMove or kZoom.
  // OnCommand sends no others here.
  const Spec* spec =
      std::find_if(std::begin(kSpecs), std::end(kSpecs), [&](const Spec& s) { return s.id == id; });
  // Pressing the button of the tool in use puts it down: the call goes out with every mask bit
  // set, and just this button is released.
  if (Canvas()->GetActiveTool() == spec->tool) {
    host->GiveViewTool(~0, 0, 0);
    SetButtonChecked(id, false);
  } else {
    host->GiveViewTool(0x817, spec->tool, spec->code);
    // The seven buttons exclude one another. For kMove, tool 2 with code 2002 is given out, kMove
    // is pressed and the other six are released.
    for (int other : {kRotate, kMove, kZoom, kPage, kWl, kCutInside, kCutOutside})
      SetButtonChecked(other, other == id);
  }
  Render();
}

void Cvx3DNerveDlg::ShowVrColourPopup() {
  const StationConfig& config = Station();
  CConvolutionDlg* weights = Convolution();
  // The weights window comes up only if the colour dialog is off, the convolution dialog is on and
  // the window exists; in every other case the frame answers. The base is called by name, since
  // this class's own OnCommand would lead straight back here.
  if (config.EnableVRColorDialog != 0 || config.EnableConvolutionDialog == 0 || !weights)
    return ModeFrameDialog::OnCommand(kVrColor, platform::BN_CLICKED);
  // Its lower right corner on the button's upper right corner, its size kept.
  const platform::Rect button = ItemRect(kVrColor);
  const platform::Point corner = ClientToScreen({button.right, button.top});
  // Measured with the window's frame, because move() places the frame's corner and not that of the
  // client area.
  const QSize size = weights->frameSize();
  weights->move(corner.x - size.width(), corner.y - size.height());
  weights->ShowWindow(true);
  weights->raise();
}

void Cvx3DNerveDlg::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return ModeFrameDialog::OnCommand(id, code);
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  switch (id) {
    case kMove:
    case kZoom:
    case kRotate: return OnViewToolButton(id);
    case kClear:
      if (!host) return;
      // Answered here and not by the frame, so that the nerve tool type goes along in the call.
      // The list is redrawn since its tools may have changed.
      host->LabelCommand(0, 7, kLabelTypeCprToolForNerve, "");
      Render();
      return RedrawList();
    case kCross:
      if (host) host->LabelCommand(10007, -1, 0, "");
      return;
    case kVrColor: return ShowVrColourPopup();
    case kSharpen: return OnSharpen();
    case kNewCprTool: return OnNewCprTool();
    case kActivate: return ToggleNerveToolActive();
    case kPreviousToolPage:
      // Page 0 is the lowest; there the button does nothing.
      if (page_ > 0) {
        --page_;
        RedrawList();
      }
      return;
    case kNextToolPage:
      // Turns only if the next page has at least one tool: from page 0 with five rows the test is
      // 5 < count, so a sixth tool is needed.
      if (host && kRowsPerPage * page_ + kRowsPerPage < host->Labels().CountNerveCprTools()) {
        ++page_;
        RedrawList();
      }
      return;
    default: return ModeFrameDialog::OnCommand(id, code);
  }
}

// ---- messages and window events -----------------------------------------------------------------

std::intptr_t Cvx3DNerveDlg::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  switch (msg) {
    case WM_CPR_TOOL_CHANGED:
      // The tool that took a point is the selected one now: the CPR views follow it, and the
      // list shows the new selection at once.
      if (host) host->Windows().SetCprToolIdAll(int(wParam));
      RedrawList();
      break;
    // Runs before the frame sees the message. Both cases break and do not return, so the base
    // handles every message as well.
    case WM_POPUP_MENU_CHOSEN: RunNerveToolMenuChoice(); break;
    default: break;
  }
  return ModeFrameDialog::OnMessage(msg, wParam, lParam);
}

void Cvx3DNerveDlg::OnSize(std::uint32_t type, int cx, int cy) {
  ModeFrameDialog::OnSize(type, cx, cy);
  HideMenu();
}

void Cvx3DNerveDlg::OnMove(int x, int y) {
  ModeFrameDialog::OnMove(x, y);
  // The menu was placed in screen coordinates and would stay behind when the dialog moves.
  HideMenu();
}

void Cvx3DNerveDlg::OnClose() {
  // The frame asks and tears down; the menu goes with it when the answer is 是.
  ModeFrameDialog::OnClose();
  // A canvas still there means the answer was no, and the dialog carries on with its menu and
  // list.
  if (Canvas()) return;
  if (menu_) menu_->DestroyWindow();
  // Cleared so that HideMenu, the menu handlers and the destructor pass over it. The null image in
  // turn makes ListRowAt refuse any point.
  menu_ = nullptr;
  listImage_ = QImage();
}

bool Cvx3DNerveDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  // Only widgets inside this window count; keys and clicks in other top-level windows are none of
  // this filter's business.
  const bool mine = w && w->window() == this;
  if (mine && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // One toggle per press. A held key repeats the press, and one press is seen again at each
    // parent it travels up to (and twice at the dialog's own controls, which this filter also
    // watches): none of these is a new press.
    auto* previous = qobject_cast<QWidget*>(ctrlTarget_.data());
    // If Ctrl goes down in an edit, the edit is recorded as target. The same event then reaches
    // the dialog, with equal address and timestamp, and the dialog is an ancestor of the edit, so
    // it counts as seen and the switch is not flipped back.
    const bool seen = event == ctrlEvent_ && key->timestamp() == ctrlStamp_ && previous &&
                      (previous == w || w->isAncestorOf(previous));
    if (key->key() == Qt::Key_Control && !key->isAutoRepeat() && !seen) {
      ctrlEvent_ = event;
      ctrlStamp_ = key->timestamp();
      ctrlTarget_ = w;
      // Forgotten once control is back in the event loop: a later event may be given the same
      // address and must not be taken for this one.
      QTimer::singleShot(0, this, [this] { ctrlEvent_ = nullptr; });
      OnCtrlKey();
    }
  }
  if (mine && event->type() == QEvent::MouseButtonPress && menu_ && menu_->isVisible()) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* wl = Item(kWlList);
    // The press may be seen at any child, with positions relative to it, so the global position is
    // mapped into the button. A press on the WL list button leaves the menu open.
    const bool overWl = wl && wl->isVisible() &&
                        wl->rect().contains(wl->mapFromGlobal(mouse->globalPosition().toPoint()));
    if (!overWl && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton))
      HideMenu();
  }
  // Nothing is swallowed here: the frame's filter sees every event and decides the result.
  return ModeFrameDialog::eventFilter(watched, event);
}

}  // namespace vx::tridex
