/*
 * Lets the user edit the working folders, the names of the 3D programs and the automatic start of
 * the receiving service. OpenSettings copies three texts into the dialog's members, runs it
 * modally and takes back the ones that changed after OK. The download folder and the automatic
 * start take another route: the dialog writes them to Settings() itself, in part before OK. The
 * free-space line and the emptying of downloads work on the stored download folder, not on the
 * text in the edit.
 */
#include "workbench/shell/setting_dialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/draw/drawdc.h"
#include "platform/gui/filedialogs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/skinned_button.h"
#include "shared/utility.h"
#include "workbench/series/settings.h"
#include "workbench/shell/dark_colours.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/program_launches.h"
#include "workbench/shell/working_folders.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using S = CSettingDialog;

constexpr std::uint32_t kLabel = CtlStyle::Right | CtlStyle::VCenter | CtlStyle::NoPrefix;
constexpr std::uint32_t kEdit = CtlStyle::TabStop | CtlStyle::AutoHScroll;
constexpr int kStripHeight = 30;  // pixels: the title row the window is dragged by

// The texts of kTitleId and kFreeSpaceId show until OnInitDialog replaces them with the release
// date and the measured space. The check box has no text of its own; its caption is the static
// control after it.
constexpr platform::ControlSpec kControls[] = {
    {S::kTitleId, ControlKind::Static, "系统设置", 8, 5, 220, 10,
     CtlStyle::VCenter | CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, "临时目录：", 6, 26, 66, 12, kLabel},
    {S::kTempFolderId, ControlKind::Edit, nullptr, 76, 26, 156, 12, kEdit},
    {S::kTempBrowseId, ControlKind::PushButton, "...", 236, 26, 20, 12, CtlStyle::TabStop},
    {platform::IDC_STATIC, ControlKind::Static, "基础三维(32位)：", 6, 44, 66, 12, kLabel},
    {S::kProgram32Id, ControlKind::Edit, nullptr, 76, 44, 180, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "基础三维(64位)：", 6, 62, 66, 12, kLabel},
    {S::kProgram64Id, ControlKind::Edit, nullptr, 76, 62, 180, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "临时下载目录：", 6, 80, 66, 12, kLabel},
    {S::kDownloadFolderId, ControlKind::Edit, nullptr, 76, 80, 180, 12, kEdit},
    {S::kFreeSpaceId, ControlKind::Static, "还有1000G存储空间", 76, 98, 118, 12,
     CtlStyle::VCenter | CtlStyle::NoPrefix},
    {S::kEmptyDownloadsId, ControlKind::PushButton, "清空临时目录", 198, 97, 58, 14,
     CtlStyle::TabStop},
    {S::kAutoStartId, ControlKind::CheckBox, nullptr, 76, 117, 10, 10,
     CtlStyle::TabStop | CtlStyle::AutoCheck},
    {platform::IDC_STATIC, ControlKind::Static, "自动开启接收服务", 88, 116, 100, 12,
     CtlStyle::VCenter | CtlStyle::NoPrefix},
    {S::kDefaultsId, ControlKind::PushButton, "恢复默认", 6, 138, 56, 15, CtlStyle::TabStop},
    {platform::IDOK, ControlKind::DefPushButton, "确定", 146, 138, 52, 15, CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "取消", 204, 138, 52, 15, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{nullptr,         262,      160, "MS Shell Dlg", 9,
                                     DlgStyle::Popup, kControls};

// The free bytes of the file system that holds `path`, or of its nearest existing parent (a
// download folder that no download has made yet); -1 when none answers.
std::int64_t FreeBytesNear(const std::string& path) {
  if (path.empty()) return -1;
  std::string at = path;
  // Climbs one folder per round. If just "/data" exists, "/data/new/sub/" is tried first, then
  // "/data/new", then "/data", whose file system is measured.
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) return GetDiskFreeBytes(at);
    while (!at.empty() && at.back() == '/') at.pop_back();
    // Trailing slashes are gone by now, so the last slash separates the final name from its
    // parent; with them, a round could merely drop a slash.
    const std::size_t slash = at.rfind('/');
    // Reached by a relative name without a slash, and by "/" itself if it cannot be read, since
    // stripping leaves it empty. This ends the loop.
    if (slash == std::string::npos) return -1;
    // A slash at position 0 is kept, so the parent of "/new" is "/" and not an empty text.
    at.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace

// Takes just the folder for stored settings; the texts to edit are assigned to the members by the
// caller before DoModal. The message and free-space functions are members and are tested for being
// empty before use.
CSettingDialog::CSettingDialog(std::string configFolder, QWidget* parent)
    : Dialog(kSpec, parent),
      configFolder_(std::move(configFolder)),
      ask_(LaunchContext::AskWithMessageDialog),
      freeSpace_(FreeBytesNear) {
  SetCaptionStrip(kStripHeight);
}

// Picks the largest unit whose size is exceeded and drops the fraction. The comparisons are
// strict, so exactly 1 << 30 bytes reads "1024 MB" and one byte more reads "1 GB". Zero and
// negative values, such as the -1 of FreeBytesNear, read as unknown.
std::string CSettingDialog::FreeSpaceText(std::int64_t b) {
  constexpr char kPrefix[] = "临时下载目录的剩余空间为：";
  if (b > (std::int64_t{1} << 30))
    return platform::Format("%s%d GB", kPrefix, static_cast<int>(b >> 30));
  if (b > (std::int64_t{1} << 20))
    return platform::Format("%s%d MB", kPrefix, static_cast<int>(b >> 20));
  if (b > 1024) return platform::Format("%s%d KB", kPrefix, static_cast<int>(b >> 10));
  if (b >= 1) return platform::Format("%s%d B", kPrefix, static_cast<int>(b));
  return std::string(kPrefix) + "未知";
}

bool CSettingDialog::OnInitDialog() {
  for (int id : {kTempBrowseId, kEmptyDownloadsId, kDefaultsId, int{platform::IDOK},
                 int{platform::IDCANCEL}})
    CButtonST::Attach(*this, id);
  ApplyDarkColours(*this, DarkScheme::Standard);

  // These three come from the members filled by OpenSettings, while the download folder is read
  // straight from the settings.
  SetItemText(kTempFolderId, tempFolder);
  SetItemText(kProgram32Id, program3D32);
  SetItemText(kProgram64Id, program3D64);
  SetItemText(kDownloadFolderId, Settings().DownloadPath);

  // The release date: the first word of the build time text.
  std::istringstream words(LoadBuildTimeText());
  std::string date;
  // Extraction stops at the first white space; an empty build text leaves the date empty and the
  // title still appears.
  words >> date;
  SetItemText(kTitleId, platform::Format("系统设置  发布日期: %s", date.c_str()));
  CheckButton(kAutoStartId, Settings().AutoStartRemoteServer != 0 ? platform::BST_CHECKED
                                                                  : platform::BST_UNCHECKED);
  ShowFreeSpace();
  return true;
}

// Measures the stored download folder, so a new path typed into the edit has no effect here before
// it is accepted. An empty function gives -1 and thus the unknown text.
void CSettingDialog::ShowFreeSpace() {
  SetItemText(kFreeSpaceId, FreeSpaceText(freeSpace_ ? freeSpace_(Settings().DownloadPath) : -1));
}

void CSettingDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kDefaultsId: RestoreDefaults(); return;
    case kEmptyDownloadsId: EmptyDownloadFolder(); return;
    case kTempBrowseId: BrowseTempFolder(); return;
    case kAutoStartId: {
      // Written at once, also when the dialog then ends with Cancel.
      const int on = IsButtonChecked(kAutoStartId) == platform::BST_CHECKED ? 1 : 0;
      // The value in memory and the stored one are changed together, so later readers of either
      // see the same switch.
      Settings().AutoStartRemoteServer = on;
      WriteAutoStartRemoteServer(on, configFolder_);
      return;
    }
    case platform::IDOK: Accept(); return;
    case platform::IDCANCEL: EndDialog(platform::IDCANCEL); return;
    default: return;
  }
}

// The temporary folder and the program names go no further than the members here; OpenSettings
// compares them with the settings once DoModal has returned IDOK.
void CSettingDialog::Accept() {
  tempFolder = GetItemText(kTempFolderId);
  program3D32 = GetItemText(kProgram32Id);
  program3D64 = GetItemText(kProgram64Id);
  WorkbenchSettings& s = Settings();
  // An unchanged path is not marked, so pressing OK alone does not turn a default into the user's
  // choice.
  if (const std::string download = GetItemText(kDownloadFolderId); download != s.DownloadPath) {
    s.DownloadPath = download;
    MarkUserSet(s, "DownloadPath");
  }
  EndDialog(platform::IDOK);
}

void CSettingDialog::RestoreDefaults() {
  // The built-in values of this system (InitDefaultSettings): folders under the user data
  // folder, where the original had its drive-root folders.
  tempFolder = platform::UserDataSubfolder("vxTempData");
  // Plain program names without a folder.
  program3D32 = "vxTridex";
  program3D64 = "vxTridex64";
  // Takes effect at once and stays after Cancel, whereas the other three defaults reach the
  // settings through OK. The automatic start is not touched.
  Settings().DownloadPath = platform::UserDataSubfolder("vxDownloadData");
  MarkUserSet(Settings(), "DownloadPath");
  SetItemText(kTempFolderId, tempFolder);
  SetItemText(kProgram32Id, program3D32);
  SetItemText(kProgram64Id, program3D64);
  SetItemText(kDownloadFolderId, Settings().DownloadPath);
}

void CSettingDialog::EmptyDownloadFolder() {
  // The folder in use, as the free-space line shows it: a text typed into the edit but not yet
  // confirmed with OK is not it.
  const EmptiedFolder done = EmptyDownloadFolderAt(Settings().DownloadPath);
  // The emptying has already been done or refused at this point; ask_ just reports the outcome,
  // and without it the work is done silently.
  if (ask_) {
    // A refusal comes first: its reason is shown and the list of folders left in place is not
    // consulted.
    if (!done.refusal.empty()) {
      ask_(kRefusedText, done.refusal);
    } else if (done.leftRunning.empty()) {
      ask_(kEmptiedText, "");
    } else {
      // The message gives the number of folders left, so their full paths go to the error output.
      for (const std::string& path : done.leftRunning)
        std::fprintf(stderr, "vxSlicora: \"%s\" left: a running copy works in it\n", path.c_str());
      ask_(kEmptiedText,
           platform::Format(kLeftRunningFormat, static_cast<int>(done.leftRunning.size())));
    }
  }
  // Measured again after every outcome, since even a partial emptying changes the free space.
  ShowFreeSpace();
}

void CSettingDialog::BrowseTempFolder() {
  const std::optional<std::string> folder =
      platform::AskFolder(this, "选择临时目录", GetItemText(kTempFolderId));
  // A cancelled dialog gives no value. The test for an empty text also makes the call of back()
  // below valid.
  if (!folder || folder->empty()) return;
  std::string path = *folder;
  if (path.back() != '/') path += '/';
  // Changes the edit alone; tempFolder follows in Accept, so Cancel drops the browsed folder.
  SetItemText(kTempFolderId, path);
}

void CSettingDialog::OnPaint(platform::DrawDC& dc) {
  const platform::Rect client = GetClientRect();
  dc.SelectPen({platform::PenStyle::Solid, 1, kDarkButton});
  dc.MoveTo(0, kStripHeight);
  dc.LineTo(client.Width(), kStripHeight);
  DrawDarkFrame(dc, client);
}

// Not tied to OK: the settings are saved here after Cancel too, before the base class finishes the
// teardown.
void CSettingDialog::OnDestroy() {
  SaveSignSettings(Settings(), configFolder_);
  Dialog::OnDestroy();
}

// ---- the main window's command 1007 ---------------------------------------------------------

void CvxSlicoraDlg::OpenSettings() {
  // The members must be filled before DoModal, because OnInitDialog copies them into the edits.
  CSettingDialog dialog(configFolder_, this);
  WorkbenchSettings& s = Settings();
  dialog.tempFolder = s.TempSavePath;
  dialog.program3D32 = s.Program3D32;
  dialog.program3D64 = s.Program3D64;
  // Any other result drops the three edited texts.
  if (dialog.DoModal() != platform::IDOK) return;
  // What the user changed in the dialog is the user's choice, kept at the close whatever value
  // this copy started with.
  const struct {
    // A pointer to member names the setting, so one loop serves all three. The chosen texts are
    // references into the dialog, which outlives this table.
    std::string WorkbenchSettings::*field;
    const std::string& chosen;
    const char* key;
  } kFields[] = {
      {&WorkbenchSettings::TempSavePath, dialog.tempFolder, "TempSavePath"},
      {&WorkbenchSettings::Program3D32, dialog.program3D32, "Program3D32"},
      {&WorkbenchSettings::Program3D64, dialog.program3D64, "Program3D64"},
  };
  for (const auto& f : kFields) {
    // Skipping equal values keeps their keys unmarked: if the user edits just the 64-bit program,
    // "Program3D64" is the one key marked.
    if (s.*f.field == f.chosen) continue;
    s.*f.field = f.chosen;
    MarkUserSet(s, f.key);
  }
}

}  // namespace vx
