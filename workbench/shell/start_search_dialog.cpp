/*
 * Collects a patient ID and a patient name and turns them into a search body for the remote
 * archive. OnOK stores both texts and closes the dialog only when one of them is filled.
 * SearchBody works from the stored texts, not from the edits, so it has to be called after OnOK
 * has run.
 */
#include "workbench/shell/start_search_dialog.h"

#include <cstdint>

#include "shared/skinned_button.h"
#include "workbench/series/settings.h"
#include "workbench/shell/dark_colours.h"
#include "workbench/shell/remote_worker.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using S = CStartSearchDialog;

constexpr std::uint32_t kLabel = CtlStyle::Right | CtlStyle::VCenter | CtlStyle::NoPrefix;
constexpr std::uint32_t kEdit = CtlStyle::TabStop | CtlStyle::AutoHScroll;

constexpr platform::ControlSpec kControls[] = {
    {platform::IDC_STATIC, ControlKind::Static, "ID：", 6, 12, 30, 12, kLabel},
    {S::kPatientIdId, ControlKind::Edit, nullptr, 40, 12, 120, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "姓名：", 6, 30, 30, 12, kLabel},
    {S::kPatientNameId, ControlKind::Edit, nullptr, 40, 30, 120, 12, kEdit},
    {platform::IDOK, ControlKind::DefPushButton, "查询", 54, 52, 50, 15, CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "取消", 110, 52, 50, 15, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{
    "远程查询", 168,
    74,         "Microsoft Sans Serif",
    8,          DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

}  // namespace

CStartSearchDialog::CStartSearchDialog(QWidget* parent) : Dialog(kSpec, parent) {}

bool CStartSearchDialog::OnInitDialog() {
  CButtonST::Attach(*this, platform::IDOK);
  CButtonST::Attach(*this, platform::IDCANCEL);
  ApplyDarkColours(*this, DarkScheme::Standard);
  SetFocusItem(kPatientIdId);
  return true;
}

void CStartSearchDialog::OnOK() {
  // Both members are set before the check for emptiness, so a press that leaves the dialog open
  // still replaces the earlier texts. Nothing is trimmed here.
  patientId_ = GetItemText(kPatientIdId);
  patientName_ = GetItemText(kPatientNameId);
  // Nothing to search for: the dialog stays open.
  if (patientId_.empty() && patientName_.empty()) return;
  EndDialog(platform::IDOK);
}

std::string CStartSearchDialog::SearchBody(const RemoteArchiveProfile& profile) const {
  // The last two arguments stay empty, as the dialog asks for nothing beyond the ID and the name.
  return QueryBody(profile, patientId_, patientName_, {}, {});
}

}  // namespace vx
