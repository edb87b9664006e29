/*
 * Prompts for a missing .NET Framework 4.0 with a dialog built from a constant control table. The
 * constructor keeps the address and the hint until OnInitDialog, when the controls exist and can
 * be skinned, coloured and filled. A click on the link button reaches OnCommand, which passes the
 * address on if IsWebAddress accepts it; other commands go to the base dialog.
 */
#include "launcher/dotnet_dialog.h"

#include "launcher/dark_look.h"
#include "platform/draw/drawdc.h"
#include "platform/gui/control_owner_draw.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/skinned_button.h"

namespace vx::launcher {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

constexpr platform::ControlSpec kControls[] = {
    {CSetDotNetDialog::kBannerId, ControlKind::Picture, nullptr, 0, 0, 361, 25, 0},
    {platform::IDC_STATIC, ControlKind::Static, "1.  未检测到本机安装 .net Framework 4.0, 请安装！",
     57, 52, 163, 8, CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, "2.  若未安装，则部分功能可能无法运行！", 57, 65,
     128, 8, CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, "3.  已安装更高版本的可忽略。", 57, 78, 94, 8,
     CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, "下载地址：", 27, 104, 40, 8, CtlStyle::NoPrefix},
    {CSetDotNetDialog::kAddressId, ControlKind::Static, "https://", 71, 104, 209, 8,
     CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, "提示信息：", 27, 119, 40, 8, CtlStyle::NoPrefix},
    {CSetDotNetDialog::kHintId, ControlKind::Static, nullptr, 71, 119, 209, 8, CtlStyle::NoPrefix},
    {CSetDotNetDialog::kOpenLinkId, ControlKind::PushButton, "打开连接", 81, 156, 52, 16,
     CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "忽略", 178, 156, 52, 16, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{
    nullptr, 307, 217, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::Visible, kControls};

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() > prefix.size() &&
         platform::EqualsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

CSetDotNetDialog::CSetDotNetDialog(std::string address, std::string hint, QWidget* parent)
    : Dialog(kSpec, parent), address_(std::move(address)), hint_(std::move(hint)) {}

bool CSetDotNetDialog::IsWebAddress(const std::string& address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

bool CSetDotNetDialog::OnInitDialog() {
  CButtonST::Attach(*this, kOpenLinkId);
  CButtonST::Attach(*this, platform::IDCANCEL);
  ApplyLauncherLook(*this);
  if (auto* banner = ItemAs<platform::PictureArea>(kBannerId)) {
    const platform::Rect r = ItemRect(kBannerId);
    // Drawn at the control's real size. The full height is also the visible height, because the
    // first control below starts at 52, clear of the banner's 25.
    banner->SetImage(DrawBanner(r.Width(), r.Height(), r.Height()));
  }
  SetItemText(kAddressId, address_);
  SetItemText(kHintId, hint_);
  return true;
}

void CSetDotNetDialog::OnPaint(platform::DrawDC& dc) { dc.FrameRect(GetClientRect(), kWindowEdge); }

void CSetDotNetDialog::OnCommand(int id, int code) {
  // Both the id and the code must match: another notification from this button still goes to the
  // base class.
  if (id == kOpenLinkId && code == platform::BN_CLICKED) {
    // The address comes from the update site: only a web address goes to the desktop.
    if (IsWebAddress(address_)) (opener_ != nullptr ? opener_ : &platform::OpenDocument)(address_);
    // Returns for a refused address too, so that click does nothing and the prompt stays open.
    return;
  }
  Dialog::OnCommand(id, code);
}

}  // namespace vx::launcher
