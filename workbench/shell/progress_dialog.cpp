/*
 * Shows a small dark popup with a line of text, a progress bar and an optional cancel button.
 * Initialisation attaches the skinned controls, colours them and sets the bar's range; callers
 * then pass in a fraction and a text. The stored cancel action decides the layout: while one is
 * set, the bar is shorter and the button shows, and a click runs the action.
 */
#include "workbench/shell/progress_dialog.h"

#include "platform/draw/drawdc.h"
#include "shared/skinned_button.h"
#include "shared/skinned_progress.h"
#include "workbench/shell/dark_colours.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// The bar's width in dialog units, alone and beside "取消".
constexpr int kBarWidth = 184;
// The bar then ends at 8 + 138 = 146, four units before the button at 150; at 184 it would reach
// 192 and overlap it.
constexpr int kBarWidthWithCancel = 138;

constexpr platform::ControlSpec kControls[] = {
    {CProgressDialog::kTextId, ControlKind::Static, nullptr, 8, 6, 184, 10,
     CtlStyle::NoPrefix | CtlStyle::VCenter},
    {CProgressDialog::kBarId, ControlKind::Progress, nullptr, 8, 19, kBarWidth, 8, 0},
    {CProgressDialog::kCancelId, ControlKind::PushButton, "取消", 150, 16, 42, 13,
     CtlStyle::Hidden},
};

constexpr platform::DialogSpec kSpec{
    nullptr, 200, 33, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::ToolWindow, kControls};

}  // namespace

CProgressDialog::CProgressDialog(QWidget* parent) : Dialog(kSpec, parent) {}

bool CProgressDialog::OnInitDialog() {
  bar_ = CProgressCtrlST::Attach(*this, kBarId);
  CButtonST::Attach(*this, kCancelId);
  ApplyDarkColours(*this, DarkScheme::Progress);
  LayOutBar();
  SetRange(kBarId, 0, kRange);
  SetPos(kBarId, 0);
  return true;
}

void CProgressDialog::SetProgress(float fraction, const std::string& text) {
  SetItemText(kTextId, text);
  // The bar keeps positions within its range anyway; limiting the fraction first keeps a
  // fraction that is not a number or enormous from an undefined conversion.
  if (!(fraction >= 0.0f)) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  // The cast truncates, so adding 0.5 rounds to the nearest position.
  SetPos(kBarId, static_cast<int>(fraction * kRange + 0.5f));
}

void CProgressDialog::ShowCentredOver(const platform::Rect& area) {
  // A dialog already on screen keeps its place, even if the area differs.
  if (IsWindowVisible()) return;
  if (!IsCreated()) Create();
  const platform::Rect own = GetWindowRect();
  const int left = area.left + (area.Width() - own.Width()) / 2;
  const int top = area.top + (area.Height() - own.Height()) / 2;
  MoveWindow({left, top, left + own.Width(), top + own.Height()});
  ShowWindow(true);
}

void CProgressDialog::SetCancelAction(std::function<void()> action) {
  cancel_ = std::move(action);
  // Before creation the action is only stored; OnInitDialog lays out the bar from it.
  if (IsCreated()) LayOutBar();
}

void CProgressDialog::LayOutBar() {
  const bool cancel = static_cast<bool>(cancel_);
  if (QWidget* bar = Item(kBarId)) {
    const platform::Rect r =
        MapDialogRect({8, 19, 8 + (cancel ? kBarWidthWithCancel : kBarWidth), 19 + 8});
    bar->setGeometry(r.left, r.top, r.Width(), r.Height());
  }
  ShowItem(kCancelId, cancel);
}

void CProgressDialog::OnCommand(int id, int code) {
  if (id == kCancelId && code == platform::BN_CLICKED) {
    // The action may set another one, or none: it runs from a copy.
    if (const std::function<void()> action = cancel_) action();
    return;
  }
  Dialog::OnCommand(id, code);
}

void CProgressDialog::OnPaint(platform::DrawDC& dc) { DrawDarkFrame(dc, GetClientRect()); }

// Qt's event loop deletes the object later, so it must be on the heap and pointers to it then go
// stale.
void CProgressDialog::OnDestroy() { deleteLater(); }

}  // namespace vx
