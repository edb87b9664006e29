/*
 * Shows two short texts in a fixed dark dialog and reports which of its two buttons answered.
 * DoModal first lets LinesFit measure the texts: if both fit, the dialog opens and OnInitDialog
 * fills its controls, otherwise a message box asks the same question. The texts are read when
 * DoModal runs, so SetLines has to come before it.
 */
#include "workbench/shell/message_dialog.h"

#include <QFontMetrics>
#include <QString>

#include "platform/draw/drawdc.h"
#include "platform/gui/control_owner_draw.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/resources.h"
#include "shared/skinned_button.h"
#include "workbench/shell/dark_colours.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// With a margin of 6 on either side this fills the dialog's 180 units. LinesFit measures against
// the same constant, so the test follows the controls if the width changes.
constexpr int kLineWidth = 168;  // units, of each of the two lines

constexpr platform::ControlSpec kControls[] = {
    {platform::IDC_STATIC, ControlKind::Picture, nullptr, 0, 0, 180, 13, 0},
    {CMessageDialog::kFirstLineId, ControlKind::Static, "提示信息", 6, 22, kLineWidth, 10,
     CtlStyle::Center | CtlStyle::NoPrefix},
    {CMessageDialog::kSecondLineId, ControlKind::Static, "提示信息", 6, 35, kLineWidth, 10,
     CtlStyle::Center | CtlStyle::NoPrefix},
    {platform::IDOK, ControlKind::DefPushButton, "确认", 38, 56, 46, 15, CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "取消", 96, 56, 46, 15, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{nullptr,         180,      78, "MS Shell Dlg", 9,
                                     DlgStyle::Popup, kControls};

}  // namespace

CMessageDialog::CMessageDialog(QWidget* parent) : Dialog(kSpec, parent) {
  SetCaptionStrip(kStripHeight);
}

bool CMessageDialog::LinesFit() const {
  const QFontMetrics metrics(font());
  const int width = platform::DialogUnitsToPixelsX(kLineWidth, BaseUnits());
  for (const std::string* line : {&firstLine_, &secondLine_}) {
    // A break fails at once, however short the text, since each control is one line high.
    if (line->find_first_of("\r\n") != std::string::npos) return false;
    if (metrics.horizontalAdvance(QString::fromStdString(*line)) > width) return false;
  }
  return true;
}

int CMessageDialog::DoModal() {
  if (LinesFit()) return Dialog::DoModal();
  std::string text = firstLine_;
  // The break goes in only between two filled lines, so an empty first line leaves no blank row on
  // top.
  if (!secondLine_.empty()) text += (text.empty() ? "" : "\n") + secondLine_;
  return platform::MessageBox(parentWidget(), text, "", platform::MB_OKCANCEL) == platform::IDOK
             ? platform::IDOK
             : platform::IDCANCEL;
}

bool CMessageDialog::OnInitDialog() {
  if (auto* title = ItemAs<platform::PictureArea>(platform::IDC_STATIC))
    title->SetImage(platform::LoadBitmap(kTitleBitmap));
  CButtonST::Attach(*this, platform::IDOK);
  CButtonST::Attach(*this, platform::IDCANCEL);
  ApplyDarkColours(*this, DarkScheme::Message);
  // Set even when empty, as the control would otherwise keep the text from kControls.
  SetItemText(kFirstLineId, firstLine_);
  SetItemText(kSecondLineId, secondLine_);
  return true;
}

void CMessageDialog::OnPaint(platform::DrawDC& dc) {
  const platform::Rect client = GetClientRect();
  dc.SelectPen({platform::PenStyle::Solid, 1, 0x000000});  // the DC's default pen
  dc.MoveTo(0, kStripHeight);
  dc.LineTo(client.Width(), kStripHeight);
  DrawDarkFrame(dc, client);
}

}  // namespace vx
