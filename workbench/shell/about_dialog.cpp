/*
 * Builds the about box from a constant table of controls and dresses it when it is created. The
 * constructor only hands the table to the Dialog base; OnInitDialog then sets the icon, attaches
 * the skinned buttons and colours the result, in that order.
 */
#include "workbench/shell/about_dialog.h"

#include "platform/gui/resources.h"
#include "shared/skinned_button.h"
#include "workbench/shell/dark_colours.h"
#include "workbench/shell/main_dialog.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

constexpr int kProgramIcon = 128;

// The lowest row ends at 66 + 14 = 80 and the OK button at 170 + 50 = 220, inside the 230 by 88 of
// kSpec; a longer table needs a taller box there.
constexpr platform::ControlSpec kControls[] = {
    {CAboutDlg::kIcon, ControlKind::Picture, nullptr, 10, 10, 24, 24, 0},
    {platform::IDC_STATIC, ControlKind::Static, "Voxamo DICOM工作台  vxSlicora", 44, 10, 170, 9,
     CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, "版本 1.0  ©2024 Voxamo", 44, 22, 170, 9, 0},
    {platform::IDC_STATIC, ControlKind::Static, "邮箱：support@voxamo.example.org", 44, 34, 170, 9,
     0},
    {platform::IDC_STATIC, ControlKind::Static, CvxSlicoraDlg::kDisclaimer, 10, 50, 210, 9, 0},
    {CAboutDlg::kWebAddress, ControlKind::PushButton, CvxSlicoraDlg::kHomePageAddress, 10, 66, 150,
     14, 0},
    {platform::IDOK, ControlKind::DefPushButton, "确定", 170, 66, 50, 14, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{"VoxamoDICOM工作台",
                                     230,
                                     88,
                                     "MS Shell Dlg",
                                     9,
                                     DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
                                     kControls};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(kSpec, parent) {}

bool CAboutDlg::OnInitDialog() {
  if (auto* icon = ItemAs<platform::PictureArea>(kIcon))
    icon->SetImage(platform::LoadIconImage(kProgramIcon));
  // The address is shown on a button, as the maker's box does; it has no action.
  CButtonST::Attach(*this, kWebAddress);
  CButtonST::Attach(*this, platform::IDOK);
  // Comes after both Attach calls, because only the controls present at this moment are coloured.
  ApplyDarkColours(*this, DarkScheme::Standard);
  return true;
}

}  // namespace vx
