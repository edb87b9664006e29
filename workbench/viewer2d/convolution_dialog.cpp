/*
 * Edits a symmetric 3 x 3 convolution kernel held as three weights in Settings().ConvolutionRate:
 * the centre, the four edge neighbours and the four corners. The selected group (group_) decides
 * which weight the edit, the add and subtract buttons and a right-button drag change. Typed text
 * goes straight to TakeEditedWeight; steps and selections first write the weight into the edit
 * through ShowSelectedWeight, which then reads it back the same way. That path stores the value,
 * rescales all three weights if normalising is on, and asks the viewer to redraw. The weights and
 * the convolution mode live in the shared settings, so changes take effect without an OK step.
 */
#include "workbench/viewer2d/convolution_dialog.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/gui/number_edit.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "workbench/messages.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CConvolutionDialog;

// Positions and sizes are dialog units, so the pixel size of the kernel picture is known only once
// the dialog exists. The Group style on the first radio button starts the set in which the three
// modes exclude each other.
constexpr platform::ControlSpec kControls[] = {
    {D::kKernel, ControlKind::Picture, nullptr, 7, 7, 130, 130, CtlStyle::Border},
    {platform::IDC_STATIC, ControlKind::Static, "当前值：", 145, 10, 36, 9, 0},
    {D::kValue, ControlKind::Edit, nullptr, 183, 8, 50, 12, CtlStyle::AutoHScroll},
    {platform::IDC_STATIC, ControlKind::Static, "变化率：", 145, 27, 36, 9, 0},
    {D::kStep, ControlKind::Edit, nullptr, 183, 25, 50, 12, CtlStyle::AutoHScroll},
    {D::kAdd, ControlKind::PushButton, "加", 145, 43, 42, 14, 0},
    {D::kSubtract, ControlKind::PushButton, "减", 191, 43, 42, 14, 0},
    {D::kKeepNormalised, ControlKind::CheckBox, "卷积核保持归一", 145, 64, 88, 10,
     CtlStyle::AutoCheck},
    {D::kShowDifference, ControlKind::CheckBox, "显示差值图", 145, 78, 88, 10,
     CtlStyle::AutoCheck | CtlStyle::Hidden},
    {D::kModeNone, ControlKind::RadioButton, "不用卷积", 145, 92, 88, 10,
     CtlStyle::AutoCheck | CtlStyle::Group},
    {D::kModeNormal, ControlKind::RadioButton, "普通卷积", 145, 106, 88, 10, CtlStyle::AutoCheck},
    {D::kModeUnsharp, ControlKind::RadioButton, "USM卷积", 145, 120, 88, 10, CtlStyle::AutoCheck},
};

constexpr platform::DialogSpec kSpec{
    "卷积核的设置",
    240,
    144,
    "MS Shell Dlg",
    8,
    DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu | DlgStyle::ToolWindow,
    kControls};

// Side of a cell in pixels; the full grid needs 180 x 180.
constexpr int kCell = 60;
constexpr platform::COLORREF kGridPen = 0x646464;      // red 100, green 100, blue 100
constexpr platform::COLORREF kSelectedPen = 0x7643FF;  // red 255, green 67, blue 118

// The check box 1208's state is the process's.
int g_showDifference = 0;

// Weights and steps as typed: beyond a thousand any 16-bit frame is all black or all white.
constexpr double kWeightLimit = 1000.0;

float ParseNumber(const std::string& text) {
  return static_cast<float>(platform::ReadTypedNumber(text, -kWeightLimit, kWeightLimit));
}

// Relies on the order in which OnInitDialog fills cells_: 0 is the centre, 1 to 4 share a side
// with it, 5 to 8 are the corners. Reordering the cells there would attach them to the wrong
// weights.
int GroupOfCell(int cell) { return cell == 0 ? 0 : (cell <= 4 ? 1 : 2); }

}  // namespace

CConvolutionDialog::CConvolutionDialog(QWidget* parent) : Dialog(kSpec, parent) {}

bool CConvolutionDialog::OnInitDialog() {
  auto* surface = Subclass(kKernel, std::make_unique<SurfaceWidget>());
  SetTarget(surface);
  if (surface != nullptr) {
    surface->onRelease = [this](int button, platform::Point p) {
      if (button == 1) SelectAt(p);
    };
    surface->onMove = [this](std::uint32_t held, platform::Point p) { MoveOver(held, p); };
    surface->onPaintNeeded = [this] { Redraw(); };
  }
  // The grid is centred in the control and built from half cells. In a 200 x 200 area the centre
  // is 100 and h is 30, so the middle cell spans 70 to 130 and the outer ones reach from 10 to
  // 190.
  const platform::Rect area = ItemRect(kKernel);
  const int cx = area.Width() / 2, cy = area.Height() / 2;
  const int h = kCell / 2;
  cells_[0] = {cx - h, cy - h, cx + h, cy + h};
  cells_[1] = {cx - h, cy - 3 * h, cx + h, cy - h};
  cells_[2] = {cx - 3 * h, cy - h, cx - h, cy + h};
  cells_[3] = {cx + h, cy - h, cx + 3 * h, cy + h};
  cells_[4] = {cx - h, cy + h, cx + h, cy + 3 * h};
  cells_[5] = {cx - 3 * h, cy - 3 * h, cx - h, cy - h};
  cells_[6] = {cx + h, cy - 3 * h, cx + 3 * h, cy - h};
  cells_[7] = {cx - 3 * h, cy + h, cx - h, cy + 3 * h};
  cells_[8] = {cx + h, cy + h, cx + 3 * h, cy + 3 * h};

  group_ = 0;
  SetItemText(kStep, platform::Format("%0.3f", 0.1));
  CheckButton(kShowDifference, g_showDifference ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  CheckButton(kKeepNormalised, keepNormalised_ ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  platform::ShowValueInEffectWhenEditEnds(Item(kValue), [this] {
    return group_ >= 0 && group_ <= 2
               ? platform::Format("%0.3f", Settings().ConvolutionRate[group_])
               : GetItemText(kValue);
  });
  // The step is read when a button uses it: the edit shows what that will be.
  platform::ShowValueInEffectWhenEditEnds(
      Item(kStep), [this] { return platform::Format("%0.3f", ParseNumber(GetItemText(kStep))); });
  // A stored mode other than 1 or 2 is shown as no convolution.
  const int mode = Settings().EnableConvolution;
  CheckRadioButton(kModeNone, kModeUnsharp,
                   mode == 1 ? kModeNormal : (mode == 2 ? kModeUnsharp : kModeNone));
  ShowSelectedWeight();
  return true;
}

// Shows the weight with three decimals and stores what the text says: 0.11111 becomes 0.111. While
// showing_ is set, OnCommand ignores the change this write causes, so the weight is taken once, by
// the explicit call.
void CConvolutionDialog::ShowSelectedWeight() {
  if (group_ < 0 || group_ > 2) return;
  // The edit's change handler takes the text back as the weight, which rounds it.
  showing_ = 1;
  SetItemText(kValue, platform::Format("%0.3f", Settings().ConvolutionRate[group_]));
  showing_ = 0;
  TakeEditedWeight();
}

void CConvolutionDialog::TakeEditedWeight() {
  if (group_ < 0 || group_ > 2) return;
  float* rates = Settings().ConvolutionRate;
  rates[group_] = ParseNumber(GetItemText(kValue));
  Redraw();
  if (keepNormalised_) Normalise(rates);
  NotifyViewer();
}

// Scales the weights so that the nine cells add up to 1; edges and corners count four times each.
// Weights 2, 0.5 and 0 give s = 4 and become 0.5, 0.125 and 0.
void CConvolutionDialog::Normalise(float* rates) {
  const float s = rates[0] + 4.0f * rates[1] + 4.0f * rates[2];
  // A kernel such as 8, -1, -1 sums to zero and can't be scaled, so it stays as it is.
  if (std::fabs(s) < 0.0001f) return;
  for (int i = 0; i < 3; ++i) rates[i] /= s;
}

void CConvolutionDialog::NotifyViewer() {
  if (viewer_ != nullptr) platform::SendMessage(viewer_, WM_VIEWER_REDRAW, 0, 0);
}

// With normalising on, a step moves the other weights too: 0.6, 0.1, 0 with the centre raised by
// 0.1 sums to 1.1 and ends near 0.636, 0.091, 0.
void CConvolutionDialog::StepSelected(int direction) {
  if (group_ < 0 || group_ > 2) return;
  const float step = ParseNumber(GetItemText(kStep));
  Settings().ConvolutionRate[group_] += direction > 0 ? step : -step;
  ShowSelectedWeight();
  if (keepNormalised_) Normalise(Settings().ConvolutionRate);
  Redraw();
  NotifyViewer();
}

// A point inside the control but outside the cells keeps the current group.
void CConvolutionDialog::SelectAt(platform::Point point) {
  const platform::Rect area = ItemRect(kKernel);
  if (point.x < 0 || point.y < 0 || point.x >= area.Width() || point.y >= area.Height()) return;
  for (int i = 0; i < kCellCount; ++i) {
    if (cells_[i].Contains(point)) {
      group_ = GroupOfCell(i);
      break;
    }
  }
  ShowSelectedWeight();
  Redraw();
}

void CConvolutionDialog::MoveOver(std::uint32_t held, platform::Point point) {
  const platform::Point before = previous_;
  // Updated on moves without the button too, so a drag's first move is compared with the latest
  // position. Each move gives at most one step, whatever its distance; upwards raises the weight.
  previous_ = point;
  if (!(held & platform::MK_RBUTTON)) return;
  if (point.y < before.y)
    StepSelected(+1);
  else if (point.y > before.y)
    StepSelected(-1);
}

void CConvolutionDialog::OnCommand(int id, int code) {
  switch (id) {
    case kValue:
      // Only the user's typing: the dialog takes its own writes back itself.
      if (code == platform::EN_CHANGE && IsCreated() && showing_ == 0) TakeEditedWeight();
      return;
    case kAdd:
      if (code == platform::BN_CLICKED) StepSelected(+1);
      return;
    case kSubtract:
      if (code == platform::BN_CLICKED) StepSelected(-1);
      return;
    case kKeepNormalised:
      if (code != platform::BN_CLICKED) return;
      keepNormalised_ = IsButtonChecked(kKeepNormalised) == platform::BST_CHECKED ? 1 : 0;
      if (keepNormalised_) Normalise(Settings().ConvolutionRate);
      return;
    case kShowDifference:
      if (code != platform::BN_CLICKED) return;
      g_showDifference = IsButtonChecked(kShowDifference) == platform::BST_CHECKED ? 1 : 0;
      // Switching the difference image on or off also selects the unsharp mode, so the radio
      // buttons are set to match.
      Settings().EnableConvolution = 2;
      CheckRadioButton(kModeNone, kModeUnsharp, kModeUnsharp);
      NotifyViewer();
      return;
    case kModeNone:
    case kModeNormal:
    case kModeUnsharp:
      if (code != platform::BN_CLICKED) return;
      // Needs the three ids to be consecutive in this order, giving the modes 0, 1 and 2 that
      // OnInitDialog reads back.
      Settings().EnableConvolution = id - kModeNone;
      NotifyViewer();
      return;
    default: Dialog::OnCommand(id, code);
  }
}

// Hides the window instead of destroying it, so the selection and the normalising choice survive.
void CConvolutionDialog::OnClose() { ShowWindow(false); }

void CConvolutionDialog::Draw(platform::DrawDC& dc) {
  const platform::Font previousFont = dc.SelectFont(platform::Font("宋体", 12, 400));
  const platform::Pen previousPen = dc.SelectPen({platform::PenStyle::Solid, 1, kGridPen});
  // The hollow brush keeps the second pass of rectangles from painting over the numbers.
  const platform::Brush previousBrush = dc.SelectBrush(platform::Brush::Hollow());
  dc.SetTextColor(0x000000);
  const float* rates = Settings().ConvolutionRate;
  for (int i = 0; i < kCellCount; ++i) {
    const platform::Rect& c = cells_[i];
    dc.Rectangle(c.left, c.top, c.right, c.bottom);
    const std::string text = platform::Format("%0.3f", rates[GroupOfCell(i)]);
    const platform::Size extent = dc.GetTextExtent(text);
    dc.TextOut(c.left + (c.Width() - extent.cx) / 2, c.top + (c.Height() - extent.cy) / 2, text);
  }
  // Every cell of the selected group is framed, four for edges or corners, 2 pixels inside the
  // grid lines so that both stay visible.
  dc.SelectPen({platform::PenStyle::Dot, 1, kSelectedPen});
  for (int i = 0; i < kCellCount; ++i) {
    if (GroupOfCell(i) != group_) continue;
    const platform::Rect& c = cells_[i];
    dc.Rectangle(c.left + 2, c.top + 2, c.right - 2, c.bottom - 2);
  }
  dc.SelectBrush(previousBrush);
  dc.SelectPen(previousPen);
  dc.SelectFont(previousFont);
}

}  // namespace vx
