#include "workbench/shell/welcome_dialog.h"

#include <utility>

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>

#include "platform/draw/qtcolor.h"
#include "shared/skinned_button.h"
#include "shared/utility.h"
#include "workbench/series/settings.h"
#include "workbench/shell/dark_colours.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// The label beside the check box has no id of its own in the template; this one lets a click on
// it toggle the box, as a person expects of a label.
constexpr int kDontShowAgainLabel = 1084;
// Top of the frame around the terms (dialog units).
constexpr int kTermsTop = 23;

constexpr platform::ControlSpec kControls[] = {
    {CWelcomeDialog::kHeading, ControlKind::Static, "欢迎使用", 9, 9, 33, 8, 0},
    {platform::IDC_STATIC, ControlKind::Picture, nullptr, 4, kTermsTop, 341, 348, CtlStyle::Border},
    {CWelcomeDialog::kTerms, ControlKind::Edit, nullptr, 5, 24, 338, 346,
     CtlStyle::Multiline | CtlStyle::ReadOnly | CtlStyle::VScroll | CtlStyle::TabStop},
    {CWelcomeDialog::kDontShowAgain, ControlKind::CheckBox, nullptr, 9, 383, 10, 10,
     CtlStyle::AutoCheck | CtlStyle::TabStop},
    {kDontShowAgainLabel, ControlKind::Static, "下次不显示", 20, 383, 41, 8, CtlStyle::Notify},
    {CWelcomeDialog::kAgree, ControlKind::PushButton, "同意", 108, 381, 50, 14, CtlStyle::TabStop},
    // One line with "同意" (the template has it a unit higher, which shows as a step).
    {CWelcomeDialog::kDecline, ControlKind::PushButton, "不同意", 213, 381, 50, 14,
     CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{"欢迎使用",      352,      407, "MS Shell Dlg", 8,
                                     DlgStyle::Popup, kControls};

constexpr platform::COLORREF kText = 0xB1B1B1;

void SetColours(QWidget* w, platform::COLORREF background, platform::COLORREF text) {
  if (w == nullptr) return;
  QPalette pal = w->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Window, platform::ToQColor(background));
    pal.setColor(group, QPalette::Base, platform::ToQColor(background));
    pal.setColor(group, QPalette::WindowText, platform::ToQColor(text));
    pal.setColor(group, QPalette::Text, platform::ToQColor(text));
  }
  w->setPalette(pal);
}

}  // namespace

CWelcomeDialog::CWelcomeDialog(std::string configFolder, QWidget* parent)
    : Dialog(kSpec, parent), configFolder_(std::move(configFolder)) {}

bool CWelcomeDialog::OnInitDialog() {
  SetBackgroundColor(kBackground);
  SetColours(this, kBackground, 0xFFFFFF);
  SetColours(Item(kHeading), kBackground, kHeadingText);
  SetColours(Item(kDontShowAgainLabel), kBackground, kText);
  if (auto* terms = ItemAs<QPlainTextEdit>(kTerms)) {
    SetColours(terms, kBackground, kText);
    terms->setFrameShape(QFrame::NoFrame);  // the black frame around it is the border
  }

  std::string text;
  LoadAgreementText(text);
  SetItemText(kTerms, text);
  CheckButton(kDontShowAgain, platform::BST_CHECKED);

  // Borderless: the strip above the terms moves the window.
  SetCaptionStrip(MapDialogRect({0, 0, 0, kTermsTop}).bottom);

  agree_ = CButtonST::Attach(*this, kAgree);
  decline_ = CButtonST::Attach(*this, kDecline);
  SetFocusItem(kAgree);
  return true;
}

void CWelcomeDialog::OnPaint(platform::DrawDC& dc) { DrawDarkFrame(dc, GetClientRect()); }

void CWelcomeDialog::OnCommand(int id, int code) {
  switch (id) {
    case kAgree:
      if (code != platform::BN_CLICKED) return;
      // The key is written only when the box is checked, so the terms come again next time
      // otherwise.
      if (IsButtonChecked(kDontShowAgain) == platform::BST_CHECKED)
        WriteLicenceAccepted(configFolder_);
      EndDialog(platform::IDOK);
      return;
    case kDecline:
      if (code == platform::BN_CLICKED) EndDialog(platform::IDCANCEL);
      return;
    case kDontShowAgainLabel:
      if (code == platform::STN_CLICKED)
        CheckButton(kDontShowAgain, IsButtonChecked(kDontShowAgain) == platform::BST_CHECKED
                                        ? platform::BST_UNCHECKED
                                        : platform::BST_CHECKED);
      return;
    default: Dialog::OnCommand(id, code);
  }
}

}  // namespace vx
