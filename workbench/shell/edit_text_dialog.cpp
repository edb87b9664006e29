#include "workbench/shell/edit_text_dialog.h"

#include <QWidget>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "shared/skinned_button.h"
#include "workbench/messages.h"
#include "workbench/shell/dark_colours.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

constexpr platform::ControlSpec kControls[] = {
    {CEditTextDialog::kEditId, ControlKind::Edit, nullptr, 2, 2, 86, 11,
     CtlStyle::TabStop | CtlStyle::AutoHScroll},
    // Enter confirms, as "OK" does: the default OK would end without taking the text.
    {CEditTextDialog::kOkId, ControlKind::DefPushButton, "OK", 90, 2, 16, 11, CtlStyle::TabStop},
    {CEditTextDialog::kCloseId, ControlKind::PushButton, "X", 107, 2, 11, 11, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{
    nullptr, 120, 15, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::ToolWindow, kControls};

}  // namespace

CEditTextDialog::CEditTextDialog(QWidget* parent) : Dialog(kSpec, parent) {}

bool CEditTextDialog::OnInitDialog() {
  CButtonST::Attach(*this, kOkId);
  CButtonST::Attach(*this, kCloseId);
  ApplyDarkColours(*this, DarkScheme::Standard);
  if (modal_) SetItemText(kEditId, text_);
  return true;
}

void CEditTextDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kOkId:
    case platform::IDOK: Confirm(); break;
    case kCloseId:
    case platform::IDCANCEL: Close(); break;
    default: break;
  }
}

void CEditTextDialog::Confirm() {
  text_ = GetItemText(kEditId);
  if (target_)
    platform::SendMessage(target_, WM_LABEL_CAPTION_EDITED, static_cast<std::uintptr_t>(labelId_),
                          0);
  if (modal_)
    EndDialog(platform::IDOK);
  else
    ShowWindow(false);
}

void CEditTextDialog::Close() {
  if (modal_)
    EndDialog(platform::IDCANCEL);
  else
    ShowWindow(false);
}

// The caption is typed at once wherever the editor was shown. The focus moves when the editor
// shows, not at every paint: a dialog repaints behind a button while it is pressed, and taking the
// focus from a pressed button would cancel its click.
void CEditTextDialog::OnShowWindow(bool show, std::uint32_t /*status*/) {
  if (!show) return;
  activateWindow();
  SetFocusItem(kEditId);
}

void CEditTextDialog::OnPaint(platform::DrawDC& dc) { DrawDarkFrame(dc, GetClientRect()); }

void CEditTextDialog::OnDestroy() {
  if (!modal_) deleteLater();
}

}  // namespace vx
