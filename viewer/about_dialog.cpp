/*
 * Lays out the About box as constant tables handed to the base dialog, then loads the program's
 * icon into its picture control when the dialog initialises.
 */
#include "viewer/about_dialog.h"

#include "platform/gui/resources.h"

namespace vx::lite {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

constexpr int kProgramIcon = 128;

// Only the picture has an id of its own, by which OnInitDialog finds it; the three texts share
// IDC_STATIC.
constexpr platform::ControlSpec kControls[] = {
    {CAboutDlg::kIcon, ControlKind::Picture, nullptr, 10, 10, 24, 24, 0},
    {platform::IDC_STATIC, ControlKind::Static, "VoxamoDICOM简易浏览器  vxLitescope", 44, 10, 170,
     9, CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, "版本 1.0  ©2026 Voxamo", 44, 22, 170, 9, 0},
    {platform::IDC_STATIC, ControlKind::Static, "基于 DCMTK 与 OpenJPEG", 44, 34, 170, 9, 0},
    {platform::IDOK, ControlKind::DefPushButton, "确定", 170, 52, 50, 14, CtlStyle::TabStop},
};

// The button ends at 170 + 50 = 220 across and 52 + 14 = 66 down, inside 230 x 74.
constexpr platform::DialogSpec kSpec{
    "关于DICOM浏览器", 230, 74,
    "MS Shell Dlg",    9,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(kSpec, parent) {}

bool CAboutDlg::OnInitDialog() {
  // A null result skips the icon and the box still opens.
  if (auto* icon = ItemAs<platform::PictureArea>(kIcon))
    icon->SetImage(platform::LoadIconImage(kProgramIcon));
  return true;
}

}  // namespace vx::lite
