/*
 * Builds the launcher's about box from a constant control table and finishes it when the dialog
 * initialises. OnInitDialog fills in what the table cannot hold, the icon and the version read at
 * run time, then skins the button and recolours the dialog with ApplyLauncherLook.
 */
#include "launcher/about_dialog.h"

#include <optional>
#include <string>

#include "launcher/dark_look.h"
#include "platform/gui/control_owner_draw.h"
#include "platform/gui/resources.h"
#include "platform/version.h"
#include "shared/skinned_button.h"

namespace vx::launcher {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// Numbers are x, y, width and height in the dialog's own units: the button ends at 154 + 50 = 204
// and 93 + 14 = 107, which leaves a margin of 7 inside 211 x 114.
constexpr platform::ControlSpec kControls[] = {
    {CAboutDlg::kIconPictureId, ControlKind::Picture, nullptr, 14, 14, 21, 20, 0},
    {CAboutDlg::kNameLineId, ControlKind::Static, "Voxamo启动器", 44, 16, 156, 10,
     CtlStyle::NoPrefix},
    {CAboutDlg::kMakerLineId, ControlKind::Static, "Voxamo 医学影像软件  版权所有", 44, 32, 156, 10,
     CtlStyle::NoPrefix},
    {platform::IDOK, ControlKind::DefPushButton, "确定", 154, 93, 50, 14, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{"关于 Voxamo启动器",
                                     211,
                                     114,
                                     "MS Shell Dlg",
                                     9,
                                     DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
                                     kControls};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(kSpec, parent) {}

bool CAboutDlg::OnInitDialog() {
  setWindowIcon(platform::LoadIcon(128));
  if (auto* icon = ItemAs<platform::PictureArea>(kIconPictureId))
    icon->SetImage(platform::LoadIconImage(128));
  // The version the launcher carries, read as the update check reads every program's.
  const std::optional<platform::FileVersion> version = platform::ReadFileVersion("/proc/self/exe");
  // Replaces the table's text in either case; without a readable version the line ends after the
  // name.
  SetItemText(kNameLineId, "Voxamo启动器 vxRenova" +
                               (version ? "  版本 " + version->ToString() : std::string()));
  CButtonST::Attach(*this, platform::IDOK);
  ApplyLauncherLook(*this);
  return true;
}

}  // namespace vx::launcher
