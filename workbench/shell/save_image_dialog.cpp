/*
 * Turns clicks on the scope and form radios and the text of the path edit into the stored
 * settings, and afterwards turns those settings into a capture or an export message. Settings() is
 * the shared state: a radio click reads the buttons into it, corrects pairs that do not go
 * together, then redraws the radios, the split rows and the path proposal from it. The dialog
 * remembers what it last proposed, so that a path the user entered can be told apart and carried
 * over. SaveViewerImage reads the same settings, so it belongs after a confirmed dialog.
 */
#include "workbench/shell/save_image_dialog.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/resources.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/skinned_button.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/series_file_export.h"
#include "workbench/series/settings.h"
#include "workbench/shell/dark_colours.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CSaveImageDialog;

// AutoCheck lets the scope and form radios change their own marks; the handlers then read them
// back through ReadRadios.
constexpr std::uint32_t kRadio = CtlStyle::AutoCheck | CtlStyle::TabStop;
constexpr std::uint32_t kLabel = CtlStyle::VCenter | CtlStyle::NoPrefix;
constexpr std::uint32_t kCentredEdit = CtlStyle::Center | CtlStyle::TabStop | CtlStyle::AutoHScroll;
constexpr int kStripHeight = 28;     // pixels: the title picture's row, which drags the window
constexpr int kFallbackTitle = 318;  // the prompt's title strip, when 358 is not there

// Group stands on the first radio of the scope, form and split sets, which keeps a choice in one
// set from clearing another. The two split radios have no AutoCheck, so their marks change through
// CheckButton in OnInitDialog and OnSplit. The caption of kImagesLabel starts as BMP and is
// rewritten at start when the converter is present.
constexpr platform::ControlSpec kControls[] = {
    {D::kScopeImage, ControlKind::RadioButton, "当前图像", 10, 24, 10, 10,
     kRadio | CtlStyle::Group},
    {platform::IDC_STATIC, ControlKind::Static, "当前图像", 22, 24, 44, 10, kLabel},
    {D::kScopeSeries, ControlKind::RadioButton, "整个序列", 72, 24, 10, 10, kRadio},
    {platform::IDC_STATIC, ControlKind::Static, "当前序列", 84, 24, 44, 10, kLabel},
    {D::kScopePatient, ControlKind::RadioButton, "整个序列", 158, 24, 10, 10, kRadio},
    {platform::IDC_STATIC, ControlKind::Static, "当前患者", 170, 24, 44, 10, kLabel},
    {D::kFormScreenshot, ControlKind::RadioButton, "图片格式", 10, 40, 10, 10,
     kRadio | CtlStyle::Group},
    {1172, ControlKind::Static, "屏幕截图", 22, 40, 44, 10, kLabel},
    {D::kFormImages, ControlKind::RadioButton, "JPG格式", 72, 40, 10, 10, kRadio},
    {D::kImagesLabel, ControlKind::Static, "图像另存( BMP )", 84, 40, 70, 10, kLabel},
    {D::kFormDicom, ControlKind::RadioButton, "DICOM格式", 158, 40, 10, 10, kRadio},
    {1174, ControlKind::Static, "图像另存( DCM )", 170, 40, 70, 10, kLabel},
    // Split: the frames outline the centred edits.
    {D::kSplitGroups, ControlKind::RadioButton, nullptr, 10, 59, 10, 10, CtlStyle::Group},
    {1217, ControlKind::Static, "拆分序列，拆成", 22, 59, 76, 10, kLabel},
    {1219, ControlKind::Picture, nullptr, 100, 57, 30, 14, CtlStyle::Border},
    {D::kSplitGroupsEdit, ControlKind::Edit, nullptr, 102, 59, 26, 10, kCentredEdit},
    {1218, ControlKind::Static, "组", 134, 59, 30, 10, kLabel},
    {D::kSplitFiles, ControlKind::RadioButton, nullptr, 10, 77, 10, 10, 0},
    {1220, ControlKind::Static, "拆分序列，拆成每组", 22, 77, 76, 10, kLabel},
    {1224, ControlKind::Picture, nullptr, 100, 75, 30, 14, CtlStyle::Border},
    {D::kSplitFilesEdit, ControlKind::Edit, nullptr, 102, 77, 26, 10, kCentredEdit},
    {1222, ControlKind::Static, "个文件", 134, 77, 30, 10, kLabel},
    {platform::IDC_STATIC, ControlKind::Static, "保存于：", 4, 96, 34, 12,
     kLabel | CtlStyle::Right},
    {D::kPathEdit, ControlKind::Edit, nullptr, 40, 96, 176, 12,
     CtlStyle::TabStop | CtlStyle::AutoHScroll},
    {D::kBrowse, ControlKind::PushButton, "…", 220, 96, 20, 12, CtlStyle::TabStop},
    {D::kConfirm, ControlKind::DefPushButton, "确认", 132, 116, 52, 15, CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "取消", 188, 116, 52, 15, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{nullptr,         246,      138, "MS Shell Dlg", 9,
                                     DlgStyle::Popup, kControls};

// The position in these tables is the value stored in the setting: kScopeIds[2] is kScopePatient,
// so SaveScreenshotMode becomes 2. Reordering them would change what saved settings mean. The
// scope ids are not consecutive, so the value cannot be computed from the id.
constexpr int kScopeIds[] = {D::kScopeImage, D::kScopeSeries, D::kScopePatient};
constexpr int kFormIds[] = {D::kFormScreenshot, D::kFormImages, D::kFormDicom};

// Holds -1 until the first publish. Returning a reference lets the publishing and the reading
// function share the one variable.
std::int32_t& ExportFrameIndex() {
  static std::int32_t index = -1;
  return index;
}

// "/a/b" becomes "/a/b/" and "/a/b/" stays as it is. An empty folder stays empty, because adding a
// slash would turn it into the root folder.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Local time, to the second. The text takes 8 + 1 + 6 = 15 characters and a terminator, which fits
// the 32 bytes.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &t);
  return text;
}

}  // namespace

void PublishExportFrameIndex(std::int32_t index) { ExportFrameIndex() = index; }
std::int32_t PublishedExportFrameIndex() { return ExportFrameIndex(); }

int SaveViewerImage(ViewerCapture& viewer, platform::MessageTarget* mainWindow,
                    const std::string& chosenPath) {
  const WorkbenchSettings& s = Settings();
  const int scope = s.SaveScreenshotMode;
  const int form = s.SaveScreenType;
  // The capture is the one path that uses chosenPath, and it needs neither a shown id nor a main
  // window.
  if (scope == 0 && form == 0) return viewer.CaptureToFile(chosenPath) ? 1 : 0;
  // Forms 1 and 2 are the export's mode codes 1 (images) and 2 (DICOM copies).
  if (form != 1 && form != 2) return 0;
  // The message's id changes meaning with the scope: a study panel for a patient, a series for the
  // other two.
  const std::int32_t id = scope == 2 ? viewer.ShownPanelId() : viewer.ShownSeriesId();
  if (id < 0 || mainWindow == nullptr) return 0;
  // The message has room for the code and one id, so the frame has to be published before it is
  // sent.
  if (scope == 0) PublishExportFrameIndex(viewer.ShownFrameIndex());
  // Scope is the tens digit and form the units digit: series as DICOM gives 1 * 10 + 2 = 12, and
  // the current image as an image file gives 0 * 10 + 1 = 1.
  platform::SendMessage(mainWindow, WM_EXPORT_SERIES,
                        static_cast<std::uintptr_t>(scope * 10 + form), id);
  // Tells that the message was sent; the handler's own result is not looked at.
  return 1;
}

// Installs the working environment. SetEnvironment replaces it as a whole, so a caller that leaves
// a function out gets an empty one; that is why the functions are tested before they are called.
CSaveImageDialog::CSaveImageDialog(QWidget* parent) : Dialog(kSpec, parent) {
  SetCaptionStrip(kStripHeight);
  env_.programFolder = GetExeFolder();
  // A patient's pictures go where the user keeps pictures, never into the program folder.
  env_.outputFolder = platform::PatientOutputFolder(platform::UserFolder::kPictures);
  env_.converterPresent = IsZoomOutToolPresent;
  env_.now = NowText;
  // The extension is asked for at each browse. Without the converter the filter reads "Image
  // Files(*.bmp)|*.bmp||", and the dialog opens with the folder and name now in the path edit.
  env_.askFile = [this](const std::string& initial) {
    const std::string ext = Extension();
    return platform::AskSaveFile(
        this, "", platform::Format("Image Files(*%s)|*%s||", ext.c_str(), ext.c_str()),
        GetFileFolder(initial), GetFileNameWithExt(initial), ext);
  };
  env_.askFolder = [this](const std::string& initial) {
    return platform::AskFolder(this, "选择目录", initial);
  };
}

// An empty converterPresent counts as no converter and gives ".bmp".
std::string CSaveImageDialog::Extension() const {
  return env_.converterPresent && env_.converterPresent() ? ".jpg" : ".bmp";
}

// Every text the dialog suggests goes through here, so proposed_ matches the edit until the user
// changes it. A text set directly with SetItemText, as Browse does, counts as the user's own.
void CSaveImageDialog::Propose(const std::string& path) {
  proposed_ = path;
  SetItemText(kPathEdit, path);
}

// A name the user typed earlier is used unchanged, with its own extension; otherwise the name is
// built from the clock text and the current extension.
void CSaveImageDialog::SuggestScreenshotFile() {
  fileProposed_ = true;
  const std::string name = !typedName_.empty()
                               ? typedName_
                               : platform::Format("Voxamo_%s%s", env_.now ? env_.now().c_str() : "",
                                                  Extension().c_str());
  // A reference, so the slash added below is also kept in the setting. When the setting is empty,
  // the output folder is used for this proposal without being stored, unlike in SuggestFolder.
  std::string& folder = Settings().SaveScreenshotPath;
  std::string path;
  if (!folder.empty()) {
    folder = WithSlash(folder);
    path = folder + name;
  } else {
    path = WithSlash(env_.outputFolder) + name;
  }
  Propose(path);
}

// Stores the default folder in the setting when none was there, but does not mark it as set by the
// user.
void CSaveImageDialog::SuggestFolder() {
  fileProposed_ = false;
  std::string& folder = Settings().SaveScreenshotPath;
  if (folder.empty()) folder = env_.outputFolder;
  folder = WithSlash(folder);
  Propose(folder);
}

void CSaveImageDialog::ShowSplitControls() {
  const WorkbenchSettings& s = Settings();
  const bool split = s.SaveScreenType == 2 && s.SaveScreenshotMode == 1;
  for (int id : kSplitControls) ShowItem(id, split);
}

// A row without a checked button leaves its setting unchanged.
void CSaveImageDialog::ReadRadios() {
  WorkbenchSettings& s = Settings();
  for (int i = 0; i < 3; ++i) {
    if (IsButtonChecked(kScopeIds[i]) == platform::BST_CHECKED) s.SaveScreenshotMode = i;
    if (IsButtonChecked(kFormIds[i]) == platform::BST_CHECKED) s.SaveScreenType = i;
  }
}

// Sets all six marks, clearing as well as checking, so that a pair corrected by OnScopeOrForm
// shows correctly.
void CSaveImageDialog::ShowRadios() {
  const WorkbenchSettings& s = Settings();
  for (int i = 0; i < 3; ++i) {
    CheckButton(kScopeIds[i],
                s.SaveScreenshotMode == i ? platform::BST_CHECKED : platform::BST_UNCHECKED);
    CheckButton(kFormIds[i],
                s.SaveScreenType == i ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  }
}

bool CSaveImageDialog::OnInitDialog() {
  // The braces around IDCANCEL convert it to int, since a braced list in a range loop needs
  // elements of one type.
  for (int id : {kConfirm, int{platform::IDCANCEL}, kBrowse}) CButtonST::Attach(*this, id);
  ApplyDarkColours(*this, DarkScheme::Standard);
  // Keeps a path from an earlier run from being reported when this run is cancelled.
  chosenPath_.clear();
  ShowRadios();
  const WorkbenchSettings& s = Settings();
  if (s.SaveScreenshotMode != 0 || s.SaveScreenType != 0)
    SuggestFolder();
  else
    SuggestScreenshotFile();
  if (env_.converterPresent && env_.converterPresent())
    SetItemText(kImagesLabel, "图像另存( JPG )");
  // The dialog opens in the split-by-groups mode with the current count; the radios, the enabled
  // edit and ExportSplitByFileCount must agree on this, because Confirm picks the edit by that
  // flag.
  SetItemText(kSplitGroupsEdit, platform::Format("%d", ExportSplitCount));
  CheckButton(kSplitGroups, platform::BST_CHECKED);
  EnableItem(kSplitGroupsEdit, true);
  CheckButton(kSplitFiles, platform::BST_UNCHECKED);
  EnableItem(kSplitFilesEdit, false);
  ExportSplitByFileCount = 0;
  ShowRadios();
  ShowSplitControls();
  return true;
}

void CSaveImageDialog::OnScopeOrForm(int id) {
  // The text and the file flag have to be taken before anything is suggested, because the Suggest
  // methods overwrite both.
  const std::string typed = GetItemText(kPathEdit);
  const bool wasFile = fileProposed_;
  ReadRadios();
  WorkbenchSettings& s = Settings();
  // The clicked id decides, whatever the marks said. If the new choice does not go with the other
  // row, the other row gives way.
  switch (id) {
    case kScopeImage: s.SaveScreenshotMode = 0; break;
    case kScopeSeries: s.SaveScreenshotMode = 1; break;
    case kScopePatient:
      // A screenshot of a whole patient is never chosen.
      s.SaveScreenshotMode = 2;
      // From image and screenshot (0, 0), a click on the patient gives (2, 2).
      if (s.SaveScreenType == 0) s.SaveScreenType = 2;
      break;
    case kFormScreenshot:
      s.SaveScreenType = 0;
      // The reverse case: from patient and DICOM (2, 2), a click on the screenshot gives (0, 0).
      if (s.SaveScreenshotMode == 2) s.SaveScreenshotMode = 0;
      break;
    case kFormImages: s.SaveScreenType = 1; break;
    case kFormDicom: s.SaveScreenType = 2; break;
    default: break;
  }
  // Both keys are marked because one click can change both settings.
  MarkUserSet(s, "SaveScreenshotMode");
  MarkUserSet(s, "SaveScreenType");
  ShowRadios();
  ShowSplitControls();
  const bool file = s.SaveScreenshotMode == 0 && s.SaveScreenType == 0;
  if (!typed.empty() && typed != proposed_) {
    // The user's own path: kept as typed while it still names what is asked for (a file or a
    // folder), otherwise its folder (and a typed file name) carry over into the proposal.
    if (file == wasFile) return;
    // With "/data/a.bmp" typed for a screenshot, a switch to the series keeps "a.bmp" in
    // typedName_ and proposes "/data/"; switching back proposes "/data/a.bmp".
    const std::string folder = wasFile ? GetFileFolder(typed) : typed;
    if (wasFile) typedName_ = GetFileNameWithExt(typed);
    if (!folder.empty()) {
      s.SaveScreenshotPath = folder;
      MarkUserSet(s, "SaveScreenshotPath");
    }
  }
  if (file)
    SuggestScreenshotFile();
  else
    SuggestFolder();
}

// Keeps marks, enabled edits and the flag in step, so that the count Confirm reads comes from the
// edit the user could type in.
void CSaveImageDialog::OnSplit(bool byFiles) {
  CheckButton(kSplitGroups, byFiles ? platform::BST_UNCHECKED : platform::BST_CHECKED);
  CheckButton(kSplitFiles, byFiles ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  EnableItem(kSplitGroupsEdit, !byFiles);
  EnableItem(kSplitFilesEdit, byFiles);
  ExportSplitByFileCount = byFiles ? 1 : 0;
}

void CSaveImageDialog::Browse() {
  ReadRadios();
  const int scope = Settings().SaveScreenshotMode;
  // The scope alone decides between file and folder browser; the form is not considered here.
  if (scope == 0) {
    if (!env_.askFile) return;
    // A cancelled or empty answer leaves the edit alone.
    if (const auto chosen = env_.askFile(GetItemText(kPathEdit)); chosen && !chosen->empty())
      SetItemText(kPathEdit, *chosen);
    return;
  }
  // Scopes 1 and 2 both take a folder: both get the folder browser.
  if (!env_.askFolder) return;
  if (const auto folder = env_.askFolder(GetItemText(kPathEdit)); folder && !folder->empty()) {
    // Stored at once rather than at Confirm, so a later change of scope or form proposes the
    // picked folder.
    Settings().SaveScreenshotPath = WithSlash(*folder);
    MarkUserSet(Settings(), "SaveScreenshotPath");
    SetItemText(kPathEdit, Settings().SaveScreenshotPath);
  }
}

void CSaveImageDialog::Confirm() {
  ReadRadios();
  WorkbenchSettings& s = Settings();
  // Read from the active split row, also when the rows are hidden.
  ExportSplitCount = GetItemInt(ExportSplitByFileCount == 1 ? kSplitFilesEdit : kSplitGroupsEdit);
  const std::string typed = GetItemText(kPathEdit);
  chosenProposed_ = false;
  if (s.SaveScreenshotMode == 0) {
    chosenPath_ = typed;
    // A name typed earlier and proposed again still counts as the user's, so an equal text is not
    // enough: typedName_ must be empty too.
    chosenProposed_ = typed == proposed_ && typedName_.empty();
    s.SaveScreenshotPath = GetFileFolder(typed);
    if (!s.SaveScreenshotPath.empty()) CreateFolderTree(s.SaveScreenshotPath);
  } else {
    // Series and patient exports take their folder from SaveScreenshotPath, so no file path is
    // reported.
    chosenPath_.clear();
    CreateFolderTree(typed);
    s.SaveScreenshotPath = typed;
  }
  for (const char* key : {"SaveScreenshotMode", "SaveScreenType", "SaveScreenshotPath"})
    MarkUserSet(s, key);
  // Cleared so that an older error is not reported; if saving fails without setting errno, EIO is
  // shown. A failed save does not hold the dialog open: the choices remain in memory and it still
  // ends with OK.
  errno = 0;
  if (!SaveSettings(s, env_.programFolder))
    platform::MessageBox(
        this, FileNotSavedText(GetUserConfigIniPath(env_.programFolder), errno ? errno : EIO), "",
        platform::MB_OK);
  EndDialog(platform::IDOK);
}

void CSaveImageDialog::OnCommand(int id, int code) {
  // Other notifications, such as those of the edits, are ignored; texts are read when a click
  // needs them.
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kScopeImage:
    case kScopeSeries:
    case kScopePatient:
    case kFormScreenshot:
    case kFormImages:
    case kFormDicom: OnScopeOrForm(id); return;
    case kSplitGroups: OnSplit(false); return;
    case kSplitFiles: OnSplit(true); return;
    case kBrowse: Browse(); return;
    case kConfirm: Confirm(); return;
    case platform::IDCANCEL: EndDialog(platform::IDCANCEL); return;
    default: return;
  }
}

void CSaveImageDialog::OnPaint(platform::DrawDC& dc) {
  const platform::Rect client = GetClientRect();
  QImage title = platform::LoadBitmap(kTitleBitmap);
  if (title.isNull()) title = platform::LoadBitmap(kFallbackTitle);
  // The picture is cropped, not scaled: one 40 pixels high loses its lowest 12 rows to the strip
  // of 28. If neither bitmap loads, the line and frame are still drawn.
  if (!title.isNull())
    dc.BitBlt(0, 0, std::min(title.width(), client.Width()), std::min(title.height(), kStripHeight),
              title, 0, 0);
  dc.SelectPen({platform::PenStyle::Solid, 1, kDarkButton});
  dc.MoveTo(0, kStripHeight);
  dc.LineTo(client.Width(), kStripHeight);
  DrawDarkFrame(dc, client);
}

}  // namespace vx
