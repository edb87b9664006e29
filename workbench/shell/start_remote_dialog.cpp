/*
 * Lets the user edit what the receive service is started with, working directly on the settings
 * object passed by reference. OnInitDialog copies the settings into the edits and asks the probe
 * whether the start button may be pressed. Start writes all four edits back before it ends the
 * dialog, while Browse changes the folder setting straight away. Nothing here launches the
 * service; the caller acts on IDOK.
 */
#include "workbench/shell/start_remote_dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/gui/filedialogs.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/messages_exchanged.h"
#include "shared/skinned_button.h"
#include "workbench/shell/dark_colours.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

constexpr std::uint32_t kLabel = CtlStyle::Right | CtlStyle::VCenter;
constexpr std::uint32_t kEdit = CtlStyle::TabStop | CtlStyle::AutoHScroll;

// The folder edit is 122 wide instead of 142 so that the browse button fits in its row: the edit
// ends at 50 + 122 = 172, and the button runs from 174 to 192, level with the other edits.
constexpr platform::ControlSpec kControls[] = {
    {platform::IDC_STATIC, ControlKind::Static, "本机IP:", 4, 10, 42, 12, kLabel},
    {CStartRemoteDialog::kAddressId, ControlKind::Edit, nullptr, 50, 10, 142, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "AE:", 4, 27, 42, 12, kLabel},
    {CStartRemoteDialog::kAeTitleId, ControlKind::Edit, nullptr, 50, 27, 142, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "端口:", 4, 44, 42, 12, kLabel},
    {CStartRemoteDialog::kPortId, ControlKind::Edit, nullptr, 50, 44, 142, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "暂存位置:", 4, 61, 42, 12, kLabel},
    {CStartRemoteDialog::kFolderId, ControlKind::Edit, nullptr, 50, 61, 122, 12, kEdit},
    {CStartRemoteDialog::kBrowseId, ControlKind::PushButton, "…", 174, 61, 18, 12,
     CtlStyle::TabStop},
    {CStartRemoteDialog::kStartId, ControlKind::DefPushButton, "启动", 88, 82, 50, 15,
     CtlStyle::TabStop},
    {CStartRemoteDialog::kCancelId, ControlKind::PushButton, "取消", 142, 82, 50, 15,
     CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{
    "远程DICOM",    200, 104,
    "MS Shell Dlg", 9,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

}  // namespace

bool IsReceiveServiceRunning() {
  return platform::FindWindowByTitle(kReceiveServiceWindowTitle).Valid();
}

CStartRemoteDialog::CStartRemoteDialog(QWidget* parent, WorkbenchSettings& settings,
                                       ReceiveServiceProbe probe)
    : Dialog(kSpec, parent), settings_(settings), probe_(std::move(probe)) {}

bool CStartRemoteDialog::OnInitDialog() {
  CButtonST::Attach(*this, kStartId);
  CButtonST::Attach(*this, kCancelId);
  CButtonST::Attach(*this, kBrowseId);
  ApplyDarkColours(*this, DarkScheme::Standard);

  SetItemText(kAddressId, settings_.LocalIpAddress);
  SetItemText(kPortId, platform::Format("%d", settings_.AEPort));
  SetItemText(kAeTitleId, settings_.AETitle);
  SetItemText(kFolderId, settings_.AccpetFileSavePath);

  const char* caption = "启动";
  bool enabled = true;
  // An empty runtimeInstalled function counts as not installed, and an empty serviceRunning as not
  // running. The runtime is asked first, so serviceRunning is not called without it.
  if (!probe_.runtimeInstalled || !probe_.runtimeInstalled()) {
    caption = "无法启动";
    enabled = false;
  } else if (probe_.serviceRunning && probe_.serviceRunning()) {
    caption = "已启动";
    enabled = false;
  }
  SetItemText(kStartId, caption);
  EnableItem(kStartId, enabled);
  // A disabled control cannot take the keyboard, so the focus goes to the cancel button.
  if (!enabled) SetFocusItem(kCancelId);
  return true;
}

void CStartRemoteDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kStartId: Start(); break;
    case kBrowseId: Browse(); break;
    // IDCANCEL belongs to no control of this template; it is the standard cancel command of a
    // dialog and ends it the same way.
    case kCancelId:
    case platform::IDCANCEL: EndDialog(platform::IDCANCEL); break;
    default: break;
  }
}

void CStartRemoteDialog::Start() {
  settings_.LocalIpAddress = GetItemText(kAddressId);
  settings_.AEPort = GetItemInt(kPortId);  // not a number: 0, as typed values are not checked
  settings_.AETitle = GetItemText(kAeTitleId);
  settings_.AccpetFileSavePath = GetItemText(kFolderId);
  MarkUserSet(settings_, "AccpetFileSavePath");
  EndDialog(platform::IDOK);
}

// The choice is kept at once, also when the dialog is then cancelled. Folders of the settings
// end with "/", so one is added to the browser's answer.
void CStartRemoteDialog::Browse() {
  const std::optional<std::string> folder =
      platform::AskFolder(this, kBrowseTitle, settings_.AccpetFileSavePath);
  // No answer or an empty one changes nothing; the check also keeps path.back() below valid.
  if (!folder || folder->empty()) return;
  std::string path = *folder;
  if (path.back() != '/') path += '/';
  settings_.AccpetFileSavePath = path;
  MarkUserSet(settings_, "AccpetFileSavePath");
  // The edit has to follow the setting, because Start reads the folder back from the edit and
  // would otherwise restore the old one.
  SetItemText(kFolderId, path);
}

}  // namespace vx
