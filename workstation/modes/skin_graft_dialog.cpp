/*
 * Lets the user extract the skin of a loaded volume, cut vessels out of the tissue under it, store
 * them as tissues and project them onto the skin. Every voxel carries an index value, and nearly
 * all commands relabel from one value to another: a command enters at OnCommand or the row menu,
 * goes through the tissue panel, and comes back through PanelHost to the render host. The from and
 * to values are process-wide, so IndexPair sets them for one pass, while an armed cut leaves them
 * set. Work on the volume starts only after the first paint and load. Screenshots get a DICOM
 * identity of their own.
 */
#include "workstation/modes/skin_graft_dialog.h"

#include <GL/glew.h>

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/gui/filedialogs.h"
#include "platform/gui/input.h"
#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/free_copy.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/modes/index_panel.h"
#include "workstation/modes/index_volume_io.h"
#include "workstation/modes/list_drawing.h"
#include "workstation/modes/list_paging.h"
#include "workstation/modes/tissue_panel.h"
#include "workstation/render/edit_steps.h"
#include "workstation/render/file_utils.h"
#include "workstation/render/transfer_function.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/vr_presets.h"
#include "workstation/views/view_display.h"
#include "workstation/views/view_frame.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {

// Process-wide number of the next screenshot. It moves on only after an identity file has been
// written, so a failed write leaves its number for the next try.
int ScreenshotCounter = 1;

// ---- UIDs and the maker ---------------------------------------------------------------------

bool IsValidDicomUid(const std::string& uid) {
  // A UID has at most 64 characters. Each pass of the loop below checks one component between
  // points: it must not be empty, holds digits only, and has no leading zero unless it is the
  // single digit 0.
  if (uid.empty() || uid.size() > 64) return false;
  std::size_t start = 0;
  // The bound includes the size itself so that a trailing point is caught: for "1.2." the last
  // round starts at 4, finds a component of length 0 and returns false.
  while (start <= uid.size()) {
    std::size_t end = uid.find('.', start);
    if (end == std::string::npos) end = uid.size();
    const std::size_t length = end - start;
    if (length == 0) return false;
    for (std::size_t i = start; i < end; ++i)
      if (uid[i] < '0' || uid[i] > '9') return false;
    // "1.0.3" passes because the middle component is just "0", while "1.03" fails here.
    if (length > 1 && uid[start] == '0') return false;
    if (end == uid.size()) return true;
    start = end + 1;
  }
  return false;
}

// Turns a random version 4 UUID into a UID by writing its 128 bits as one decimal number after
// "2.25.". That number has at most 39 digits, so the result is at most 44 characters, which leaves
// room under the limit of 64 for the suffixes WriteScreenshotIdentity appends.
std::string RandomUuidUid() {
  std::random_device device;
  std::uint64_t high = (std::uint64_t(device()) << 32) | device();
  std::uint64_t low = (std::uint64_t(device()) << 32) | device();
  // Version 4, variant 10 (RFC 4122).
  high = (high & ~0xF000ull) | 0x4000ull;
  low = (low & ~(0xC000000000000000ull)) | 0x8000000000000000ull;
  // The 128-bit value in decimal: repeated division of the two halves by 10.
  std::string digits;
  // Each round takes the lowest decimal digit, so the digits come out last first and are reversed
  // afterwards. Both halves are joined for the division because the remainder of the high half has
  // to carry into the low one.
  while (high != 0 || low != 0) {
    const unsigned __int128 value = (static_cast<unsigned __int128>(high) << 64) | low;
    const unsigned __int128 quotient = value / 10;
    digits.push_back(char('0' + int(value - quotient * 10)));
    high = std::uint64_t(quotient >> 64);
    low = std::uint64_t(quotient);
  }
  if (digits.empty()) digits = "0";
  std::reverse(digits.begin(), digits.end());
  return "2.25." + digits;
}

std::string WriteScreenshotIdentity(const std::string& descriptionPath, const std::string& runRoot,
                                    int& error) {
  static constexpr char kSection[] = "DicomInfo";
  // The picture's own copy of the description, under a name nobody else takes; the description
  // itself, shared by every shot and every workstation on the series, is never changed.
  const std::string made =
      CopyFileToFreeName(descriptionPath, GetFileFolder(descriptionPath) + "DicomInfo.ini", &error);
  // The copy reports its own reason through error, which the caller shows to the user.
  if (made.empty()) return {};
  // New UIDs under the run's own root rather than the source's UIDs with a suffix: those repeat
  // in every session that shoots the same series, and a suffix can make them invalid.
  const platform::ProfileSnapshot source(made);
  const std::string number = std::to_string(ScreenshotCounter);
  // InstanceNumber is written in every case, but the two UID keys only where the source has the
  // UID they stand beside. For the third shot of a run the instance UID is the run root plus
  // ".2.3" and the series UID the root plus ".1", so all shots of one run share a series and the
  // two kinds cannot collide.
  std::vector<platform::Profile::Write> keys{{kSection, "InstanceNumber", number}};
  if (!source.GetString(kSection, "MediaStorageSOPInstanceUID", "", 1024).empty())
    keys.push_back({kSection, "MediaStorageSOPInstanceUID2", runRoot + ".2." + number});
  if (!source.GetString(kSection, "SeriesInstanceUID", "", 1024).empty())
    keys.push_back({kSection, "SeriesInstanceUID2", runRoot + ".1"});
  // All keys go in with one call. If it fails the copy is deleted, so no half-made identity stays
  // beside the description, and an empty path tells the caller to start no maker.
  if (!platform::Profile(made).WriteMany(keys)) {
    error = EIO;
    std::remove(made.c_str());
    return {};
  }
  ++ScreenshotCounter;
  return made;
}

// Passes the folder of the picture on as the place for the result. The callback shows its message
// when the maker program is not there; TakeScreenshot treats a returned value of 31 or less as a
// failed start.
int StartDicomMaker(const std::string& folder, const std::string& identityPath,
                    const std::string& bitmapPath, QWidget* parent, std::string* target) {
  return StartDicomMakerIn(
      folder, identityPath, bitmapPath, GetFileFolder(bitmapPath),
      [&] {
        platform::MessageBox(parent, "DICOM文件制作程序不存在", Station().DialogTitle3,
                             platform::MB_OK);
      },
      target);
}

// ---- the template ---------------------------------------------------------------------------

namespace {

using namespace frame_spec;
using D = Cvx3DSkinGraftingDlg;

constexpr int kBw = 34;
constexpr int kBh = 15;
// Left edges of the four button columns: 461, 496, 531 and 566, a step of 35 for a button 34 wide
// plus a gap of 1.
constexpr int kC0 = 461, kC1 = 496, kC2 = 531, kC3 = 566;
// The paging buttons hang on this value as well: they start at 246 + 147 = 393, 3 units under the
// list's end at 390.
constexpr int kListTop = 246;

// Some entries share a place on purpose, since at most one of them is meant to show: the
// extraction and tissue groups both start at 459, 198, and SetPhase chooses between them. A new
// control also needs its id in one of the group lists below if it is to move or hide with its
// neighbours.
constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 2, 2, 455, 441, 0},
    // The top panel: image, operation, tools, measure, window/level.
    {1005, ControlKind::Static, nullptr, 459, 2, 142, 192, kHidden},
    {1059, ControlKind::Static, "图像", kC0, 3, 24, 9, 0},
    {1061, ControlKind::Picture, nullptr, 487, 7, 114, 2, 0},
    {D::kVrMip, ControlKind::PushButton, "VR/MIP", kC0, 13, kBw, kBh, 0},
    {D::kOverlay, ControlKind::PushButton, "窗元素", kC1, 13, kBw, kBh, 0},
    {D::kCrossHair, ControlKind::PushButton, "十字线", kC2, 13, kBw, kBh, 0},
    {D::kResetOrientation, ControlKind::PushButton, "重置方向", kC3, 13, kBw, kBh, 0},
    {1066, ControlKind::Static, "操作", kC0, 30, 24, 9, kHidden},
    {D::kCutInside, ControlKind::PushButton, "内切", kC0, 30, kBw, kBh, 0},
    {D::kCutOutside, ControlKind::PushButton, "外切", kC1, 30, kBw, kBh, 0},
    {D::kUndoCut, ControlKind::PushButton, "撤销", kC2, 30, kBw, kBh, kUnused},
    {D::kRestoreCuts, ControlKind::PushButton, "恢复", kC2, 30, kBw, kBh, kOff},
    {D::kFlip, ControlKind::PushButton, "颠倒", kC3, 30, kBw, kBh, kHidden},
    {1170, ControlKind::Picture, nullptr, kC0, 48, 140, 1, 0},
    {D::kWl, ControlKind::PushButton, "WL", kC0, 52, kBw, kBh, 0},
    {D::kPage, ControlKind::PushButton, "换层", kC1, 52, kBw, kBh, 0},
    {D::kMove, ControlKind::PushButton, "移动", kC2, 52, kBw, kBh, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", kC3, 52, kBw, kBh, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", kC0, 69, kBw, kBh, 0},
    {D::kMarkPoint, ControlKind::PushButton, "点", kC1, 69, kBw, kBh, 0},
    {1060, ControlKind::Static, "测量", kC0, 89, 24, 9, 0},
    {1062, ControlKind::Picture, nullptr, 487, 93, 114, 2, 0},
    {D::kArrow, ControlKind::PushButton, "箭头", kC0, 99, kBw, kBh, 0},
    {D::kAngle, ControlKind::PushButton, "角度", kC1, 99, kBw, kBh, 0},
    {D::kLine, ControlKind::PushButton, "直线长", kC2, 99, kBw, kBh, 0},
    {D::kCurve, ControlKind::PushButton, "曲线长", kC3, 99, kBw, kBh, 0},
    {D::kArea, ControlKind::PushButton, "曲面积", kC0, 116, kBw, kBh, 0},
    {D::kLock, ControlKind::PushButton, "锁定", kC1, 116, kBw, kBh, 0},
    {D::kClear, ControlKind::PushButton, "清除", kC2, 116, kBw, kBh, 0},
    {D::kText, ControlKind::PushButton, "文字", kC3, 116, kBw, kBh, kHidden},
    {D::kCross, ControlKind::PushButton, "十字", kC3, 116, kBw, kBh, kUnused},
    {D::kDeleteLast, ControlKind::PushButton, "删最后", kC3, 116, kBw, kBh, kHidden},
    {1072, ControlKind::Picture, nullptr, kC0, 133, 140, 1, kHidden},
    {1172, ControlKind::Picture, nullptr, kC0, 134, 140, 1, 0},
    {1041, ControlKind::Static, "WW:", kC0, 141, 14, 9, 0},
    {D::kWidthEdit, ControlKind::Edit, nullptr, 476, 139, 50, 13, CtlStyle::AutoHScroll},
    {1042, ControlKind::Static, "WL:", kC2, 141, 14, 9, 0},
    {D::kLevelEdit, ControlKind::Edit, nullptr, 546, 139, 54, 13, CtlStyle::AutoHScroll},
    {D::kMaximum, ControlKind::PushButton, "最大", kC0, 155, kBw, 14, 0},
    {D::kMinimum, ControlKind::PushButton, "最小", kC1, 155, kBw, 14, 0},
    {D::kAverage, ControlKind::PushButton, "平均", kC2, 155, kBw, 14, 0},
    {D::kWlList, ControlKind::PushButton, "WLLIST", kC3, 155, kBw, 14, 0},
    {1036, ControlKind::Static, "厚度:", kC0, 174, 22, 9, 0},
    {D::kThicknessEdit, ControlKind::Edit, nullptr, 484, 172, 36, 13, CtlStyle::AutoHScroll},
    {1052, ControlKind::Static, "mm", 522, 174, 12, 9, 0},
    {D::kThicker, ControlKind::PushButton, "上", 566, 171, 16, 14, 0},
    {D::kThinner, ControlKind::PushButton, "下", 584, 171, 16, 14, 0},
    {D::kWlCombo, ControlKind::ComboBox, nullptr, kC3, 155, kBw, 60,
     kUnused | CtlStyle::DropDownList},
    {1171, ControlKind::Picture, nullptr, kC0, 189, 140, 1, 0},
    // Index panel controls of the template that this dialog keeps out of sight (their commands
    // still work when they arrive).
    {D::kUndoCutToOutside, ControlKind::PushButton, "撤销", kC0, 3, kBw, kBh, kHidden},
    {D::kClearAll, ControlKind::PushButton, "清空", kC0, 3, kBw, kBh, kHidden},
    {D::kApplyThickness, ControlKind::PushButton, "扩展", kC0, 3, kBw, kBh, kHidden},
    {D::kShrinkSecond, ControlKind::PushButton, "收缩", kC0, 3, kBw, kBh, kHidden},
    {D::kThresholdShown, ControlKind::PushButton, "阈值", kC0, 3, kBw, kBh, kHidden},
    {D::kDilationEdit, ControlKind::Edit, nullptr, kC0, 3, kBw, 12, kHidden},
    {D::kLowEdit, ControlKind::Edit, nullptr, kC0, 3, kBw, 12, kHidden},
    {D::kHighEdit, ControlKind::Edit, nullptr, kC0, 3, kBw, 12, kHidden},
    {D::kThresholdBar, ControlKind::Picture, nullptr, 603, 3, 9, 442,
     kHidden | CtlStyle::OwnerDraw},
    {D::kCurveButton, ControlKind::PushButton, "颜色曲线", kC0, 3, kBw, kBh, kHidden},
    {D::kSecondProjection, ControlKind::PushButton, "二次投影", kC0, 3, kBw, kBh, kHidden},
    {D::kLevelEdit2, ControlKind::Edit, nullptr, kC0, 3, kBw, 12, kHidden},
    {D::kDilateSecond, ControlKind::PushButton, "膨胀", kC0, 3, kBw, kBh, kHidden},
    {D::kUndoSecond, ControlKind::PushButton, "撤销二投", kC0, 3, kBw, kBh, kHidden},
    {D::kClearSecond, ControlKind::PushButton, "清除二投中间结果", kC0, 3, kBw, kBh, kHidden},
    {D::kFirstXEdit, ControlKind::Edit, nullptr, kC0, 3, kBw, 12, kHidden},
    {1229, ControlKind::Static, "透明曲线第一值", kC0, 3, kBw, 9, kHidden},
    {D::kLevelResult, ControlKind::Static, "HU值", kC0, 3, kBw, 9, kHidden},
    // Skin extraction (shown in the extraction phase).
    {D::kExtractFrame, ControlKind::Static, nullptr, 459, 198, 142, 30, kHidden},
    {1199, ControlKind::Static, "皮肤提取", kC0, 199, 40, 9, 0},
    {D::kExtract, ControlKind::PushButton, "提取", kC0, 210, kBw, kBh, 0},
    // The tissues (shown in the tissue phase, in the same place).
    {D::kTissueFrame, ControlKind::Static, nullptr, 459, 198, 142, 212, kHidden},
    {1216, ControlKind::Static, "组织", kC0, 199, 40, 9, 0},
    {D::kThicknessEdit2, ControlKind::Edit, nullptr, kC0, 211, 26, 12, CtlStyle::Center},
    {1203, ControlKind::Static, nullptr, kC0, 211, 26, 12, kHidden},
    {1202, ControlKind::Static, "像素", 489, 213, 18, 9, 0},
    {D::kThicker2, ControlKind::PushButton, "上", 566, 210, 16, 14, 0},
    {D::kThinner2, ControlKind::PushButton, "下", 584, 210, 16, 14, 0},
    {D::kShow2D, ControlKind::PushButton, "2D显示", kC0, 228, kBw, kBh, 0},
    {D::kMeshGrid, ControlKind::PushButton, "网格", kC1, 228, kBw, kBh, 0},
    {D::kProject, ControlKind::PushButton, "投影", kC2, 228, kBw, kBh, 0},
    {D::kClearProjection, ControlKind::PushButton, "清除", kC3, 228, kBw, kBh, 0},
    {D::kIndexList, ControlKind::Picture, nullptr, kC0, kListTop, 140, 144, CtlStyle::OwnerDraw},
    {D::kPreviousPage, ControlKind::PushButton, "<", kC0, kListTop + 147, kBw, 13, 0},
    {D::kNextPage, ControlKind::PushButton, ">", kC3, kListTop + 147, kBw, 13, 0},
    // Output.
    {1047, ControlKind::Static, nullptr, 459, 412, 142, 32, kHidden},
    {D::kVrColor, ControlKind::PushButton, "VR颜色", kC0, 413, kBw, kBh, 0},
    {D::kScreenshot, ControlKind::PushButton, "截图", kC1, 413, kBw, kBh, 0},
    {D::kReset, ControlKind::PushButton, "重置", kC2, 413, kBw, kBh, 0},
    {D::kClearVr, ControlKind::PushButton, "清晰VR", kC3, 413, kBw, kBh, 0},
    {D::kEnhance, ControlKind::PushButton, "增强", kC0, 429, kBw, kBh, 0},
    {D::kLoad, ControlKind::PushButton, "载入", kC1, 429, kBw, kBh, kHidden},
    // Kept from the resource, unused.
    {1121, ControlKind::Static, "Voxamo", 0, 0, 10, 10, kHidden},
    {1049, ControlKind::PushButton, "M", 0, 0, 10, 10, kHidden},
    {1050, ControlKind::PushButton, "X", 0, 0, 10, 10, kHidden},
    {D::kTest, ControlKind::PushButton, "测试", 0, 0, 10, 10, kHidden},
};

const platform::DialogSpec kSpec = ModeDialogSpec("Voxamo[皮瓣血管分析]", 603, 445, kControls);

const std::vector<int> kTopGroup = {
    1005, 1059, 1061, 1170, 1025, 1032, 1009, 1054, 1066, 1067, 1068, 1069, 1070, 1014,
    1013, 1010, 1011, 1012, 1017, 1060, 1062, 1172, 1015, 1016, 1018, 1218, 1019, 1020,
    1023, 1021, 1043, 1022, 1024, 1072, 1041, 1044, 1042, 1058, 1045, 1040, 1028, 1029,
    1027, 1036, 1037, 1052, 1064, 1065, 1171, 1178, 1181, 1184, 1185, 1186, 1204, 1208,
    1211, 1222, 1223, 1224, 1225, 1226, 1227, 1228, 1229, 1230};
// SetPhase starts at the second id of this group and of the tissue group, so the first id keeps
// the state the template gave it. Keep that place when adding ids.
const std::vector<int> kExtractGroup = {1200, 1199, 1189};
const std::vector<int> kTissueGroup = {1215, 1216, 1201, 1203, 1202, 1213, 1214,
                                       1217, 1220, 1221, 1173, 1175, 1176, 1219};
const std::vector<int> kBottomGroup = {1047, 1073, 1030, 1031, 1006, 1004, 1154};

const FrameOptions& SkinGraftOptions() {
  // Built once, on first use, and shared by later dialogs of this kind, so what
  // ConfiguredFrameOptions returned then stays in force for the rest of the process.
  static const FrameOptions options = [] {
    FrameOptions o = ConfiguredFrameOptions(&kSpec, "退出皮肤血管分析系统？");
    o.storesMaxWindow = true;
    o.groups = {kTopGroup, kExtractGroup, kTissueGroup, kBottomGroup};
    o.separators = {1061, 1062, 1170, 1171, 1172};
    o.skins = {
        {D::kReset, 505, 506, 504, 506, "重置所有操作", false},
        {D::kClearVr, 502, 503, 501, 503, "VR旋转时不采样", true},
        {D::kCutInside, 368, 369, 367, 510, "切除内部像素", true},
        {D::kCutOutside, 371, 372, 370, 511, "切除外部像素", true},
        {D::kMarkPoint, 499, 500, 498, 500, "标记点", false},
        {D::kMeshGrid, 496, 497, 495, 497, "显示/隐藏 3D网格", true},
        {D::kClearAll, 323, 324, 322, 490, "清空所有分割结果", false},
        {D::kExtract, 487, 488, 486, 489, "提取皮肤像素", false},
        {D::kApplyThickness, 492, 494, 491, 493, "膨胀/收缩 皮肤像素", false},
        {D::kThicker2, 364, 365, 363, 365, "皮肤扩展1个像素", false},
        {D::kThinner2, 361, 362, 360, 362, "皮肤收缩1个像素", false},
        {D::kEnhance, 466, 467, 465, 467, "图像增强", true},
        {D::kShow2D, 492, 494, 491, 494, "显示/隐藏 组织在MPR上的划分", true},
        {D::kProject, 533, 534, 532, 534, "将血管投影到皮肤表面", false},
        {D::kClearProjection, 530, 531, 529, 531, "清除皮肤表面的血管投影", false},
    };
    o.vrWindowLevelMask = 0x12;
    o.presetPickerOnly = true;
    return o;
  }();
  return options;
}

}  // namespace

// ---- helpers owned by the dialog -------------------------------------------------------------

// The tissue menu reports its choice to this target, which hands it to the dialog as 3027.
class SkinMenuTarget : public platform::MessageTarget {
 public:
  explicit SkinMenuTarget(Cvx3DSkinGraftingDlg& dialog) : dialog_(dialog) {}
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) override {
    // The row is read now and travels in the message. It is posted, not sent, so OnMenuChoice,
    // which hides the menu and may open a modal window, does not run inside the menu's own
    // notification.
    if (msg == WM_WL_PRESET_CHOSEN && dialog_.TissueMenu())
      platform::PostMessage(&dialog_, Cvx3DSkinGraftingDlg::kMenuChosen,
                            std::uintptr_t(dialog_.TissueMenu()->SelectedRow()), 0);
    (void)wParam;
    return 0;
  }

 private:
  // The dialog holds this target in menuTarget_, so the reference stays good as long as the target
  // lives.
  Cvx3DSkinGraftingDlg& dialog_;
};

namespace {

// The preset picker of the tissue rows: a chosen cell applies its preset to the selected row's
// index curves (the frame's picker would change the active view's own curves, which this mode
// does not draw with).
class SkinPresetPicker : public CVRColorListDialog {
 public:
  SkinPresetPicker(QWidget* parent, std::function<void(int)> chosen)
      : CVRColorListDialog(parent), chosen_(std::move(chosen)) {}

 protected:
  // A click on a cell's picture and on its button count the same. Other commands, paging among
  // them, go on to the base class.
  void OnCommand(int id, int code) override {
    if (code == platform::BN_CLICKED) {
      for (int n = 1; n <= kCells; ++n) {
        if (id != kPictureIds[n - 1] && id != kButtonIds[n - 1]) continue;
        // Nine cells a page: cell 4 on page 2 is entry 2 * 9 + 4 - 1 = 21 of the visible list.
        // That entry holds the preset's index, which is what the callback receives.
        const int p = Page() * 9 + n - 1;
        if (p >= 0 && p < int(VisibleList().size()) && chosen_) {
          chosen_(VisibleList()[std::size_t(p)]);
          ShowWindow(false);
        }
        // A click on an empty cell behind the list's end is used up here: nothing is chosen and
        // the picker stays open.
        return;
      }
    }
    CVRColorListDialog::OnCommand(id, code);
  }

 private:
  std::function<void(int)> chosen_;
};

// Looks a preset up by its own index, not by its place in the table; null when there is none,
// which callers take as leaving the curves alone.
const VrColorPreset* FindBuiltinPreset(int index) {
  for (const VrColorPreset& p : BuiltinVrPresets())
    if (p.index == index) return &p;
  return nullptr;
}

// IndexFromValue / IndexToValue for the length of a scope.
class IndexPair {
 public:
  // The old values are saved before the new ones are set, and the destructor puts them back on
  // every way out of the scope. Nested pairs unwind in the right order, so a pass run inside
  // cannot disturb values armed for a later cut.
  IndexPair(int from, int to) : from_(IndexFromValue), to_(IndexToValue) {
    IndexFromValue = from;
    IndexToValue = to;
  }
  ~IndexPair() {
    IndexFromValue = from_;
    IndexToValue = to_;
  }
  IndexPair(const IndexPair&) = delete;
  IndexPair& operator=(const IndexPair&) = delete;

 private:
  std::int32_t from_, to_;
};

constexpr int kGrowPass = 21;
// Requested by the panel's host interface but not run under this number here: PanelHost turns it
// into pass 21 with the two values swapped.
constexpr int kShrinkPass = 22;
constexpr int kRelabelPass = 25;
// Used by SaveCutResult to pick out the voxels of the stored region that reach the opacity level.
constexpr int kAboveLevelPass = 28;
constexpr int kClearPass = 20;
constexpr int kMenuWidth = 80;
// The order is a contract with OnMenuChoice, which switches on the position. ShowTissueMenu offers
// the first so many entries, so a row can lose items only from the end.
const char* const kMenuItems[] = {"修改标题", "修改2D配色", "修改3D颜色", "保存切割结果",
                                  "清除结果"};

}  // namespace

// ---- the tissue panel's host ------------------------------------------------------------------

class Cvx3DSkinGraftingDlg::PanelHost : public TissuePanelHost {
 public:
  explicit PanelHost(Cvx3DSkinGraftingDlg& dialog) : d_(dialog) {}
  ShowWork* RenderHost() override { return d_.Host(); }
  std::string ControlText(int id) override { return d_.GetItemText(id); }
  void SetControlText(int id, const std::string& text) override { d_.SetItemText(id, text); }
  // The skinned buttons keep a check state of their own, so that one is asked first; the plain
  // dialog check is the fallback for ids that are no such button.
  bool IsChecked(int id) override {
    if (TridexButton* b = d_.Button(id)) return b->GetCheck() != 0;
    return d_.IsButtonChecked(id) != 0;
  }
  void SetChecked(int id, bool checked) override { d_.SetButtonChecked(id, checked); }
  int CurrentTissue() override { return d_.list_.Selected(); }
  std::vector<int> TissueIndexValues(int tissue) override {
    // The qualification is needed: without it the name would find this very method and call it
    // without end.
    return vx::tridex::TissueIndexValues(tissue);
  }
  int TissueCount() override { return SkinTissueList::kRowCount; }
  // An index outside the list answers -1, the same mark that ResetTissues leaves untouched on
  // rows, so a caller needs no range check of its own.
  int ProjectionFlag(int tissue) override {
    return tissue >= 0 && tissue < SkinTissueList::kRowCount ? d_.list_.Row(tissue).projectionMark
                                                             : -1;
  }
  void SetProjectionFlag(int tissue, int flag) override {
    if (tissue >= 0 && tissue < SkinTissueList::kRowCount)
      d_.list_.Row(tissue).projectionMark = flag;
  }
  void RedrawTissueList() override { d_.RedrawList(); }
  void ShowCurveEditor(const std::vector<int>&) override {
    // The curve editor edits CurrentIndexSlot's curves in this mode; it has no list of values.
    CVrColorDialog* editor = d_.CurveEditor();
    if (!editor || !d_.Item(kVrColor)) return;
    const platform::Rect button = d_.ItemRect(kVrColor);
    const platform::Point corner = d_.ClientToScreen({button.right, button.top});
    // The editor's lower right corner is put on the upper right corner of the colour button, so it
    // opens upward and to the left of it.
    editor->move(corner.x - editor->width(), corner.y - editor->height());
    editor->ShowWindow(true);
  }
  // The skin layer grows into the inside (4 next to 1 becomes 1) and shrinks back from the
  // inside (1 next to 4 becomes 4): both with the pair rule of pass 21, so the outer face of the
  // skin never moves (pass 22's rule would also turn the skin next to the outside into 4).
  void RunIndexPass(int workModel, const float* range) override {
    if (workModel == kGrowPass || workModel == kShrinkPass) {
      const bool grow = workModel == kGrowPass;
      // The base call reads the process-wide values, so the pair has to live until it returns.
      // Growing runs with from 4 and to 1, shrinking with from 1 and to 4, and both use the same
      // pass number.
      IndexPair pair(grow ? kInsideValue : kSkinValue, grow ? kSkinValue : kInsideValue);
      TissuePanelHost::RunIndexPass(kGrowPass, range);
      return;
    }
    TissuePanelHost::RunIndexPass(workModel, range);
  }
  // Every call projects the vessel rows marked for projection (a second call in the same
  // command finds their skin already marked and changes nothing).
  void ProjectVesselsToSkin(const float* rotation) override { d_.ProjectMarked(rotation); }

 private:
  Cvx3DSkinGraftingDlg& d_;
};

// ---- the dialog -----------------------------------------------------------------------------

Cvx3DSkinGraftingDlg::Cvx3DSkinGraftingDlg()
    : ModeFrameDialog(SkinGraftOptions()), makerFolder_(GetExeFolder()) {
  // The host has to exist before the panel, which is built on a reference to it.
  panelHost_ = std::make_unique<PanelHost>(*this);
  panel_ = std::make_unique<TissueMarkingPanel>(*panelHost_, TissuePanelVariant::kSkinGraft);
  menuTarget_ = std::make_unique<SkinMenuTarget>(*this);
}

Cvx3DSkinGraftingDlg::~Cvx3DSkinGraftingDlg() {
  // The popups are made in OnInitDialog, so a dialog that was never initialised has none to
  // destroy, hence the null check.
  for (platform::Dialog* popup : std::initializer_list<platform::Dialog*>{
           tissueMenu_.data(), textEditor_.data(), rowPicker_.data()})
    if (popup) popup->DestroyWindow();
}

// Null as long as there is no canvas. A host does not mean a loaded volume; code that touches
// voxels checks CurrentVolume as well.
ShowWork* Cvx3DSkinGraftingDlg::Host() const { return Canvas() ? Canvas()->Host() : nullptr; }

int Cvx3DSkinGraftingDlg::SkinThickness() const { return panel_->SkinCount(); }

// Besides the time text, such as "090507" for 9:05:07, this draws a new UID root. Screenshots
// taken afterwards therefore belong to a new series, although ScreenshotCounter goes on counting.
void Cvx3DSkinGraftingDlg::SetStartTime(int hour, int minute, int second) {
  startTimeText_ = platform::Format("%02d%02d%02d", hour, minute, second);
  uidRoot_ = RandomUuidUid();
}

bool Cvx3DSkinGraftingDlg::OnInitDialog() {
  // The base builds the controls from the template first; everything below looks them up by id.
  ModeFrameDialog::OnInitDialog();
  tissueMenu_ = new CWLListDialog(this);
  tissueMenu_->Create();
  // The choice goes to the small target object instead of the dialog, which receives it as
  // kMenuChosen.
  tissueMenu_->SetOwnerWindow(menuTarget_.get());
  tissueMenu_->ShowWindow(false);
  textEditor_ = new CEditTextDialog(this);
  textEditor_->Create();
  textEditor_->SetTarget(this, kRenameConfirmed);
  textEditor_->ShowWindow(false);
  auto* picker = new SkinPresetPicker(
      this, [this](int preset) { ApplyPresetToRow(list_.Selected(), preset); });
  picker->Create();
  // It overhangs the canvas, whose GL window would cover a plain child: a native window of its
  // own can be raised above it.
  if (!picker->isWindow()) picker->setAttribute(Qt::WA_NativeWindow);
  picker->ShowWindow(false);
  rowPicker_ = picker;

  // 颠倒 keeps the template's hidden state here, whatever EnableDrawZBarVr says.
  ShowItem(kFlip, false);
  // The flag is process-wide and may still be set from an earlier dialog, so it is cleared
  // together with the button to keep the two in step.
  MeshGridShown = false;
  SetButtonChecked(kMeshGrid, false);
  SetItemText(kDilationEdit, "1");
  // The count in the panel and the number in the edit are separate and have to be written
  // together, here and in ResetTissues.
  panel_->SetSkinCount(TissueMarkingPanel::kStartSkinCount);
  SetItemText(kThicknessEdit2, platform::Format("%d", TissueMarkingPanel::kStartSkinCount));
  panel_->WriteOpacityThresholdEdit();
  ThresholdDisplayMode = 0;
  ThresholdHigh = 30000.0f;
  SetItemText(kLowEdit, FormatBound(ThresholdLow));
  SetItemText(kHighEdit, FormatBound(ThresholdHigh));
  DarkenEdits({kThicknessEdit2});
  if (QAbstractButton* shown = ItemAs<QAbstractButton>(kThresholdShown)) shown->setCheckable(true);
  CheckButton(kThresholdShown, 1);
  const platform::Rect listRect = ItemRect(kIndexList);
  // The list gets its size before its row height is read for the record. The record in turn must
  // exist before the first SetPhase, because PlaceGroups fits rows only once Recorded() is true.
  list_.SetClientSize(listRect.Width(), listRect.Height());
  listFit_.Record(*this, kIndexList, list_.RowHeight(), SkinTissueList::kVisibleRows, kTissueGroup);

  const std::time_t now = std::time(nullptr);
  // If the local time cannot be found, the start text is built from -1 three times, and the UID
  // root is still drawn.
  std::tm local{};
  if (localtime_r(&now, &local))
    SetStartTime(local.tm_hour, local.tm_min, local.tm_sec);
  else
    SetStartTime(-1, -1, -1);

  list_.ResetRows();
  list_.ApplyStartNamesAndColours();
  SetPhase(2);
  IndexSlotAuxFlag.fill(0);
  PlaceGroups();
  // The frame measured its panel with the extraction's group and the whole tissue list both in
  // place; measured again as each phase shows it, the tissue list fitted to fewer rows.
  SetPhase(1);
  // The extraction phase is entered just long enough to read its minimum size. The dialog then
  // goes back to phase 2, the tissue phase, in which it opens, and applies the panel's minimum
  // with that size handed in.
  const QSize extractLeast = PanelMinimumSize();
  SetPhase(2);
  ApplyPanelMinimumSize(extractLeast);
  return true;
}

// Phase 1 shows the skin extraction group and phase 2 the tissue group in the same place. 1181
// leads to phase 1 and the extraction back to phase 2.
void Cvx3DSkinGraftingDlg::SetPhase(int phase) {
  phase_ = phase;
  for (std::size_t i = 1; i < kExtractGroup.size(); ++i) ShowItem(kExtractGroup[i], phase == 1);
  for (std::size_t i = 1; i < kTissueGroup.size(); ++i) {
    const int id = kTissueGroup[i];
    if (id == 1203) continue;  // the edit's border stays a template-only frame
    ShowItem(id, phase == 2);
  }
  // The list's rows are fitted to what shows.
  PlaceGroups();
}

void Cvx3DSkinGraftingDlg::PlaceGroups() {
  QWidget* extract = Item(kExtractFrame);
  QWidget* tissue = Item(kTissueFrame);
  if (extract && tissue) {
    // The tissue group is moved by the distance between the two frames. The distance is zero once
    // they share a corner, so this can run on every resize and phase change.
    const QPoint d = extract->pos() - tissue->pos();
    for (int id : kTissueGroup)
      if (QWidget* w = Item(id)) w->move(w->pos() + d);
  }
  // A window too low for the whole tissue list: fewer rows of the same height, and the paging
  // buttons under them, all above the bottom buttons.
  if (const PanelExtent bottom = ShownExtent(*this, kBottomGroup);
      bottom.any && listFit_.Recorded()) {
    // The list may reach down to 4 pixels above the topmost bottom button that is showing.
    listFit_.FitList(*this, list_, bottom.top - 4);
    RedrawList();
  }
  // The canvas's width minus 2 a multiple of 4 (the render side reads rows of 4 pixels).
  QWidget* top = Item(1005);
  if (!top) return;
  const platform::Rect client = GetClientRect();
  // Starts with a margin of 4 pixels on the left and a gap of 4 before the top panel. The lower
  // bound of left + 6 gives a width of 6, which already fits the rule of 4, so a very narrow
  // window still has a valid canvas.
  int left = 4, right = std::max(left + 6, top->x() - 4);
  // Each case widens the canvas to the next fitting width. With left 4 and right 607 the rest of
  // 601 / 4 is 1, so they become 2 and 608: 608 - 2 - 2 = 604 = 4 * 151. At least 3 pixels stay
  // free before the panel.
  const int r = (right - left - 2) % 4;
  if (r == 3) left -= 1;
  if (r == 2) left -= 1, right += 1;
  if (r == 1) left -= 2, right += 1;
  const QRect rect(left, 4, right - left, std::max(5, client.bottom - 8));
  if (QWidget* frame = Item(kCanvasFrame)) frame->setGeometry(rect);
  // Frame and canvas get the same rectangle, so they must be changed together.
  if (Canvas()) Canvas()->setGeometry(rect);
}

void Cvx3DSkinGraftingDlg::OnSize(std::uint32_t type, int cx, int cy) {
  ModeFrameDialog::OnSize(type, cx, cy);
  // Runs after the base class has laid out its groups, because it corrects that layout. The popups
  // are closed since their places were worked out from the old one.
  PlaceGroups();
  HidePopups();
  HideOwnPopups();
}

// The rename editor is left out, so a click elsewhere in the dialog does not throw away a name
// being typed.
void Cvx3DSkinGraftingDlg::HideOwnPopups() {
  for (QWidget* popup :
       {static_cast<QWidget*>(tissueMenu_.data()), static_cast<QWidget*>(rowPicker_.data())})
    if (popup && popup->isVisible()) popup->hide();
}

void Cvx3DSkinGraftingDlg::paintEvent(QPaintEvent* event) {
  ModeFrameDialog::paintEvent(event);
  if (firstPaintQueued_) return;
  // Set before the call is queued, so further paints that arrive in the meantime do not queue the
  // start work again. With the dialog as the timer's context, the call is dropped if the dialog is
  // gone by then.
  firstPaintQueued_ = true;
  QTimer::singleShot(0, this, [this] { RunFirstPaintWorkWhenLoaded(); });
}

// After the frame's first load, which is queued by the same paint and pumps messages.
void Cvx3DSkinGraftingDlg::RunFirstPaintWorkWhenLoaded() {
  if (!FirstLoadDone()) {
    // Asks again every 20 ms instead of waiting in a loop, so the messages the load depends on
    // keep flowing.
    QTimer::singleShot(20, this, [this] { RunFirstPaintWorkWhenLoaded(); });
    return;
  }
  RunFirstPaintWork();
}

void Cvx3DSkinGraftingDlg::RunFirstPaintWork() {
  ShowWork* host = Host();
  if (host && host->CurrentVolume()) {
    ExtractIntoCurrentVolume(*host, this, Progress());
    // These passes go straight to the host and not through the panel, whose count already holds
    // the target number. One extraction followed by as many growth steps as the count brings the
    // voxels in line with what the edit shows.
    for (int i = 0; i < panel_->SkinCount(); ++i) panelHost_->RunIndexPass(kGrowPass, nullptr);
    list_.MarkSkinLayersExtracted();
    ApplyDefaultPresets();
    // Row 2 is the inside tissue, the one row FollowSelection offers the cut tools for, so the
    // user can begin cutting at once.
    list_.SetSelected(2);
  }
  // Set without a volume too: the start work is done once per dialog, not once per load.
  firstPaintDone_ = true;
  FollowSelection();
  RedrawList();
  RedrawAll();
}

void Cvx3DSkinGraftingDlg::ExtractSkin() {
  // The threshold display is switched off before the extraction, the button and the mode together,
  // so the two do not disagree afterwards.
  if (Button(kThresholdShown) ? Button(kThresholdShown)->GetCheck()
                              : IsButtonChecked(kThresholdShown))
    CheckButton(kThresholdShown, 0);
  ThresholdDisplayMode = 0;
  if (ShowWork* host = Host()) ExtractIntoCurrentVolume(*host, this, Progress());
  SetPhase(2);
}

void Cvx3DSkinGraftingDlg::RedrawList() {
  // Only asks for a repaint; the rows are drawn later in OnDrawItem from the state the list has
  // then.
  if (QWidget* list = Item(kIndexList)) list->update();
}

void Cvx3DSkinGraftingDlg::RedrawAll() {
  // The views are marked as outdated first and then rendered. Commands that change labels or
  // curves come through here, while a change of button state alone makes do with Render.
  if (ShowWork* host = Host()) host->Windows().InvalidateAll();
  ModeFrameDialog::Render();
}

void Cvx3DSkinGraftingDlg::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  if (id != kIndexList) return;
  // Read from the 2D button at each draw, so toggling that button needs no more than a repaint of
  // the list.
  list_.SetColourShown(panelHost_->IsChecked(kShow2D));
  list_.Draw(dis.dc);
}

void Cvx3DSkinGraftingDlg::OnLButtonDown(std::uint32_t flags, platform::Point client) {
  ModeFrameDialog::OnLButtonDown(flags, client);
  HideOwnPopups();
}

void Cvx3DSkinGraftingDlg::OnLButtonUp(std::uint32_t, platform::Point client) {
  platform::Point local;
  // Inside also converts the point to the list's own coordinates, which is what the click handling
  // works with.
  if (!Inside(kIndexList, client, local)) return;
  list_.LeftClick(local);
  // The cut buttons depend on the selected row, so they are brought in line before anything is
  // redrawn.
  FollowSelection();
  RedrawList();
  platform::SendMessage(this, WM_REDRAW_ALL, 1, 0);
}

void Cvx3DSkinGraftingDlg::OnRButtonUp(std::uint32_t, platform::Point client) {
  platform::Point local;
  if (!Inside(kIndexList, client, local)) return;
  // A click on no row opens no menu. The menu and its commands work on the list's selection rather
  // than on a row handed along.
  if (list_.RightClick(local).row < 0) return;
  FollowSelection();
  RedrawList();
  platform::SendMessage(this, WM_REDRAW_ALL, 1, 0);
  ShowTissueMenu(ClientToScreen(client));
}

void Cvx3DSkinGraftingDlg::ResetViewTools() {
  ShowWork* host = Host();
  if (!host) return;
  // Takes the tool away from the views only; callers clear the check marks of the buttons
  // themselves.
  host->GiveViewTool(~0, 0, 0);
}

void Cvx3DSkinGraftingDlg::FollowSelection() {
  // Cutting works on the inside tissue alone, so the cut buttons show for row 2 and no other.
  const bool inside = list_.Selected() == 2;
  QWidget* cut = Item(kCutInside);
  // Has to be read before the loop below changes it. isHidden tells whether the button itself was
  // hidden, whatever the state of the dialog around it, so leaving row 2 is noticed in either
  // case.
  const bool wasShown = cut && !cut->isHidden();
  for (int id : {int(kCutInside), int(kCutOutside), int(kRestoreCuts)}) ShowItem(id, inside);
  if (inside) return;
  const bool cutting = Canvas() && Canvas()->GetActiveTool() == 6;
  // Only a real change away from row 2, or an outline cut still active, resets the tools. Moving
  // between other rows leaves the user's current view tool in place.
  if (wasShown || cutting) {
    ResetViewTools();
    SetButtonChecked(kCutInside, false);
    SetButtonChecked(kCutOutside, false);
    for (int id : {int(kCutInside), int(kCutOutside), int(kWl), int(kPage), int(kMove), int(kZoom),
                   int(kRotate)})
      if (QWidget* w = Item(id)) w->update();
  }
}

void Cvx3DSkinGraftingDlg::ShowTissueMenu(platform::Point screen) {
  // Kept in screen coordinates because the rename editor opens at the same spot later, when the
  // menu is gone.
  menuAt_ = screen;
  if (!tissueMenu_) return;
  const int row = list_.Selected();
  const int items = SkinTissueList::MenuItemsFor(row);
  tissueMenu_->Names().assign(kMenuItems, kMenuItems + items);
  // The rectangle is as high as the offered items, so a row with three items gets three row
  // heights.
  tissueMenu_->ShowAt(platform::Rect{screen.x, screen.y, screen.x + kMenuWidth,
                                     screen.y + items * CWLListDialog::kRowHeight});
}

void Cvx3DSkinGraftingDlg::RelabelIndex(int from, int to) { panel_->Relabel(from, to); }

void Cvx3DSkinGraftingDlg::OnCut(int id) {
  // Voxels still carrying the working value 10 go back to the inside value 4 first, so that the
  // cut, which selects by value 4, can reach them.
  RelabelIndex(kSecondProjectionValue, kInsideValue);
  RedrawAll();
  ShowWork* host = Host();
  if (!host) return;
  const int side = id == kCutInside ? 1 : 0;
  // Pressing the button of the cut that is already active switches it off. Pressing the other one
  // falls through and arms that side instead.
  if (Canvas()->GetActiveTool() == 6 && CutInside == side) {
    ResetViewTools();
    SetButtonChecked(id, false);
    return ModeFrameDialog::Render();
  }
  for (int other : {int(kWl), int(kPage), int(kMove), int(kZoom), int(kRotate)})
    SetButtonChecked(other, false);
  SetButtonChecked(kCutInside, id == kCutInside);
  SetButtonChecked(kCutOutside, id == kCutOutside);
  IndexSlotEnabled[kCutValue] = 0;
  IndexCutMode = 1;
  IndexEditActive = 1;
  // These are set directly and not through IndexPair: the cut runs later, when the user has
  // finished the outline, and needs them then.
  IndexFromValue = kInsideValue;
  IndexToValue = kCutValue;
  // From now on OnMessage redraws all views when a cut is reported as committed.
  cutArmed_ = true;
  Canvas()->Command(1005, 1, id == kCutInside ? 1005 : 1006, 2);
  EnableItem(kUndoCut, true);
  EnableItem(kRestoreCuts, true);
  ModeFrameDialog::Render();
}

// Copies one slot of the three-slot index ring from the GPU into one byte per voxel, slice after
// slice. An empty result stands for any failure, so callers test for that before they index into
// it.
std::vector<std::uint8_t> Cvx3DSkinGraftingDlg::ReadIndexSlot(int slot) {
  ShowWork* host = Host();
  const VolumeData* v = host ? host->CurrentVolume() : nullptr;
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  if (!v || !core || slot < 0 || slot > 2) return {};
  const int w = v->size[0], h = v->size[1], n = v->size[2];
  const bool split = v->split != 0;
  // A split volume keeps two textures per slot, so slot 1 is entries 2 and 3; otherwise slot and
  // entry are the same.
  const int entry = split ? 2 * slot : slot;
  if (w < 1 || h < 1 || n < 1 || entry + (split ? 1 : 0) >= v->indexTextures.count) return {};
  core->MakeCurrent();
  const int half = split ? (n + 1) / 2 : n;
  // The halves of a split volume overlap by 4 slices. With 100 slices, half is 50 and each texture
  // has 54; slice 0 of the upper one is volume slice 46.
  const int depth = split ? half + 4 : n;
  const std::size_t plane = std::size_t(w) * std::size_t(h);
  auto read = [&](int i) {
    std::vector<std::uint8_t> out(plane * std::size_t(depth));
    MemoryInterface* m = core->FindMemoryObject(v->indexTextures[i]);
    if (!m || m->EnsureStorage() == kNoGlName) return std::vector<std::uint8_t>{};
    // The buffer holds rows of exactly w bytes. With the default alignment of 4 a row of 510 would
    // take 512 bytes, and the image would no longer fit.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(m->GetGlName(), 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
  };
  const std::vector<std::uint8_t> a = read(entry);
  const std::vector<std::uint8_t> b = split ? read(entry + 1) : std::vector<std::uint8_t>{};
  // One missing half empties the whole result, so no caller works on, or writes back, half a
  // volume.
  if (a.empty() || (split && b.empty())) return {};
  std::vector<std::uint8_t> labels(plane * std::size_t(n));
  for (int z = 0; z < n; ++z) {
    // The centre of the slice decides which texture it is taken from. With 100 slices, slice 49
    // comes from the lower texture and slice 50 from place 50 - 50 + 4 = 4 of the upper one.
    const bool lower = !split || (z + 0.5) / n < 0.5;
    const std::uint8_t* src =
        lower ? &a[plane * std::size_t(z)] : &b[plane * std::size_t(z - half + 4)];
    std::memcpy(&labels[plane * std::size_t(z)], src, plane);
  }
  return labels;
}

std::vector<std::uint8_t> Cvx3DSkinGraftingDlg::ReadIndexVolume() {
  ShowWork* host = Host();
  if (!host) return {};
  // The step can be taken modulo 3 even when it is negative: -1 % 3 is -1 in C++, and adding 3
  // before the second modulo gives slot 2.
  return ReadIndexSlot(((host->GetEditStep() % 3) + 3) % 3);
}

void Cvx3DSkinGraftingDlg::WriteIndexVolume(const std::vector<std::uint8_t>& labels) {
  ShowWork* host = Host();
  VolumeData* v = host ? host->CurrentVolume() : nullptr;
  if (!v) return;
  const std::size_t plane = std::size_t(v->size[0]) * std::size_t(v->size[1]);
  // A label array that is too short is refused as a whole, before the upload begins, so the slot
  // is not left partly written.
  if (labels.size() < plane * std::size_t(v->size[2])) return;
  // Overwrites the slot of the current step and does not advance the ring. A command that should
  // be undoable has to advance it beforehand.
  const int ring = ((host->GetEditStep() % 3) + 3) % 3;
  host->Upload().NotifyIndexUploadStart();
  for (int z = 0; z < v->size[2]; ++z)
    host->Upload().UploadIndexSlice(*v, &labels[plane * std::size_t(z)], z, ring);
  host->Upload().NotifyIndexUploadEnd();
}

void Cvx3DSkinGraftingDlg::CopySlotBeforeStep() {
  ShowWork* host = Host();
  if (!host || !host->CurrentVolume()) return;
  // Runs on the notice that comes before the step changes, so GetEditStep still names the old
  // state: at step 5 slot 2 is copied to slot 0. The pass that follows then edits the copy and the
  // old slot keeps the state before it.
  const int from = ((host->GetEditStep() % 3) + 3) % 3, to = (from + 1) % 3;
  host->ClearIndexHistoryVolume(to);
  host->CopyIndexHistoryVolume(from, to);
}

// The outline cut ran the index program's cut pass on a copy of the previous step; whatever
// that pass did to the voxels it selected, the rule here is the panel's: inside-skin voxels (4)
// under the outline become cut voxels (7), every other value stays.
void Cvx3DSkinGraftingDlg::ProjectMarked(const float* rotation) {
  // Gathers the index values of the rows marked 1, reads the current labels back, projects them
  // along the given rotation on the CPU and uploads the result only if at least one skin voxel
  // changed. Without a rotation, a volume or a marked row nothing happens.
  ShowWork* host = Host();
  const VolumeData* v = host ? host->CurrentVolume() : nullptr;
  if (!v || !rotation) return;
  std::vector<int> values;
  for (int r = 0; r < SkinTissueList::kRowCount; ++r)
    if (list_.Row(r).projectionMark == 1)
      for (int value : TissueIndexValues(r)) values.push_back(value);
  if (values.empty()) return;
  std::vector<std::uint8_t> labels = ReadIndexVolume();
  if (labels.empty()) return;
  if (ProjectLabelsOntoSkin(labels, v->size[0], v->size[1], v->size[2], rotation, values,
                            kSkinValue, kProjectedSkinValue) > 0)
    WriteIndexVolume(labels);
}

// The panel handles the command and calls back through PanelHost into ProjectMarked, so the button
// and this method take the same path.
void Cvx3DSkinGraftingDlg::ProjectVessels() { panel_->HandleCommand(kProject); }

void Cvx3DSkinGraftingDlg::ClearProjection() { panel_->HandleCommand(kClearProjection); }

void Cvx3DSkinGraftingDlg::ApplyPresetToRow(int row, int presetIndex) {
  // Row 0 has no preset to change, and a row of -1, meaning no selection, is caught here too.
  if (row <= 0 || row >= SkinTissueList::kRowCount) return;
  ShowWork* host = Host();
  IndexTransferFunctionSet* index = host ? host->IndexFunctions() : nullptr;
  const VrColorPreset* preset = FindBuiltinPreset(presetIndex);
  if (!index || !preset) return;
  for (int v : TissueIndexValues(row)) {
    if (v < 0 || v >= kIndexSlotCount) continue;
    // Curves are made on first use. The slot is rebuilt after both are filled, since the rebuild
    // works from the finished curves.
    if (!index->opacity[v]) index->opacity[v] = std::make_unique<OpacityTransferFunction>();
    if (!index->color[v]) index->color[v] = std::make_unique<ColorTransferFunction>();
    FillCurvesFromPreset(*preset, *index->color[v], *index->opacity[v]);
    index->RebuildSlot(v);
  }
  RedrawAll();
}

void Cvx3DSkinGraftingDlg::ApplyDefaultPresets() {
  ShowWork* host = Host();
  IndexTransferFunctionSet* index = host ? host->IndexFunctions() : nullptr;
  if (!index) return;
  auto apply = [&](int v, int presetIndex) {
    const VrColorPreset* preset = FindBuiltinPreset(presetIndex);
    // A preset that is not in the built-in table leaves that value's curves as they are.
    if (!preset || v < 0 || v >= kIndexSlotCount) return;
    if (!index->opacity[v]) index->opacity[v] = std::make_unique<OpacityTransferFunction>();
    if (!index->color[v]) index->color[v] = std::make_unique<ColorTransferFunction>();
    FillCurvesFromPreset(*preset, *index->color[v], *index->opacity[v]);
    index->RebuildSlot(v);
  };
  for (int v : {1, 2, 5}) apply(v, 40);
  apply(kInsideValue, 43);
  for (int v = kFirstVesselValue; v < kFirstVesselValue + SkinTissueList::kVesselRows; ++v)
    apply(v, 50);
  apply(kProjectedSkinValue, 57);
}

void Cvx3DSkinGraftingDlg::ShowPresetPicker() {
  const int row = list_.Selected();
  if (row <= 0 || !rowPicker_) return;
  // The picker offers a different group of presets by row: 2 for row 1, 3 for row 2 and 4 for the
  // vessel rows after them.
  rowPicker_->SetPresetGroup(row == 1 ? 2 : row == 2 ? 3 : 4);
  while (rowPicker_->Page() > 0) rowPicker_->PreviousPage();
  rowPicker_->RefreshPage();
  const platform::Rect list = ItemRect(kIndexList);
  // Right edges are aligned, so the picker reaches to the left over the canvas and starts level
  // with the list.
  platform::Point corner{list.right - rowPicker_->width(), list.top};
  // A child is cut at the dialog's bottom: it moves up as far as it must to stay whole.
  if (!rowPicker_->isWindow())
    corner.y = std::max(0, std::min(corner.y, GetClientRect().bottom - rowPicker_->height()));
  // A window of its own is placed in screen coordinates, a child in those of the dialog.
  if (rowPicker_->isWindow()) corner = ClientToScreen(corner);
  rowPicker_->move(corner.x, corner.y);
  rowPicker_->ShowWindow(true);
  rowPicker_->raise();
}

// Stores what the cut left of the inside tissue as the row's vessel, then keeps only the voxels
// that reach the opacity level. The region moves from 4 to the row's value v, the voxels above the
// level go from v to 10, the rest of v returns to 4, and 10 becomes v.
void Cvx3DSkinGraftingDlg::SaveCutResult(int row) {
  if (row < 0 || row >= SkinTissueList::kRowCount) return;
  const std::vector<int> values = TissueIndexValues(row);
  if (values.empty()) return;
  const int v = values.front();
  list_.Row(row).hasResult = 1;
  // The order matters: if the cut voxels (7) went back to 4 first, the relabel to v would take
  // them along and the cut would have no effect.
  RelabelIndex(kInsideValue, v);
  RelabelIndex(kCutValue, kInsideValue);
  ShowWork* host = Host();
  IndexTransferFunctionSet* index = host ? host->IndexFunctions() : nullptr;
  OpacityTransferFunction* inside = index ? index->opacity[kInsideValue].get() : nullptr;
  auto finish = [&] {
    RedrawList();
    RedrawAll();
  };
  // Without an inside curve there is no level to measure against, so the whole region stays with
  // the row. Past this line host is known to be non-null, since the curve was reached through it.
  if (!inside || inside->count < 1) return finish();
  const float a = BandSnapOffset(inside->points[0].x);
  auto shift = [&](float dx) {
    for (int i = 0; i < inside->count; ++i) inside->points[i].x += dx;
  };
  // The inside curve is moved by this offset only for the search below. Each way out after this
  // point has to move it back, or the inside tissue would be drawn with a shifted curve.
  shift(a);
  // The level the hidden edit holds (written so that it reads back as the value it shows).
  ProjectionOpacityThreshold = LeadingFloat(GetItemText(kLevelEdit2));
  float x = 0.0f;
  const bool found = inside->FindValueForOpacity(x);
  const VolumeData* volume = host->CurrentVolume();
  if (!found || !volume) {
    // No level found: the curve is put back and the row keeps the region undivided.
    shift(-a);
    inside->UpdateRange();
    return finish();
  }
  {
    // The pass compares with the stored 16-bit value scaled to 0..1. For a level of 176 and a
    // texture offset of, say, 1024 that is 1200 / 65536, about 0.0183.
    const float range[2] = {(x + float(volume->textureOffset)) / 65536.0f, 0.0f};
    IndexPair pair(v, kSecondProjectionValue);
    host->RunIndexPass(host->CurrentVolumeIndex(), kAboveLevelPass, range, nullptr);
  }
  if (v < kIndexSlotCount && index->opacity[v] && index->opacity[v]->count > 0) {
    float x2 = x;
    // A failed search may leave anything in x2, so it is set back to x and the shift below becomes
    // 0.
    if (!index->opacity[v]->FindValueForOpacity(x2)) x2 = x;
    std::vector<int> slotList;
    for (int value : values)
      if (value >= 0 && value < kIndexSlotCount) slotList.push_back(value);
    // Slides the row's curves so that they reach the threshold opacity at the same value as the
    // inside curve. With x = 200 and x2 = 350 they move by -150.
    index->ShiftSlots(-(x2 - x), slotList);
    for (int s : slotList) index->RebuildSlot(s);
  }
  shift(-a);
  inside->UpdateRange();
  // The vessel keeps the voxels that reach the level (the pass gave them 10); the rest of the
  // stored region returns to the inside tissue.
  RelabelIndex(v, kInsideValue);
  // Has to come after the relabel above; the other way round the kept voxels would already carry v
  // and be sent back to the inside with the rest.
  RelabelIndex(kSecondProjectionValue, v);
  finish();
}

void Cvx3DSkinGraftingDlg::ClearCutResult(int row) {
  if (row < 0 || row >= SkinTissueList::kRowCount) return;
  list_.Row(row).hasResult = 0;
  const std::vector<int> values = TissueIndexValues(row);
  if (!values.empty()) {
    RelabelIndex(values.front(), kInsideValue);
    // Takes back voxels left on the working value 10 as well, so that clearing a row leaves none
    // of them behind.
    RelabelIndex(kSecondProjectionValue, kInsideValue);
  }
  RedrawList();
  RedrawAll();
}

void Cvx3DSkinGraftingDlg::ResetTissues() {
  ShowWork* host = Host();
  if (!host) return;
  host->LabelCommand(0, 0, 0, "");
  Canvas()->Command(1018, 0, 0x7fff, 0);
  // The working values are folded back before the layers are extracted anew: 2 and 7 become inside
  // tissue and the projected skin becomes plain skin.
  RelabelIndex(2, kInsideValue);
  RelabelIndex(kCutValue, kInsideValue);
  RelabelIndex(kProjectedSkinValue, kSkinValue);
  for (int r = 3; r < SkinTissueList::kRowCount; ++r) {
    if (list_.Row(r).hasResult != 1) continue;
    // Row 3 holds value 11, row 4 value 12 and so on. Only rows with a stored result need the
    // pass.
    RelabelIndex(r + 8, kInsideValue);
    list_.Row(r).hasResult = 0;
  }
  // The thickened skin keeps value 1 here and thinning is no exact inverse of thickening, so
  // the layers are found again from the data, as on the first paint, and thickened to three.
  ExtractIntoCurrentVolume(*host, this, Progress());
  panel_->SetSkinCount(TissueMarkingPanel::kStartSkinCount);
  SetItemText(kThicknessEdit2, platform::Format("%d", TissueMarkingPanel::kStartSkinCount));
  for (int i = 0; i < TissueMarkingPanel::kStartSkinCount; ++i)
    panelHost_->RunIndexPass(kGrowPass, nullptr);
  for (int r = 0; r < SkinTissueList::kRowCount; ++r)
    if (list_.Row(r).projectionMark != -1) list_.Row(r).projectionMark = 0;
  // Saving a cut and shifting the opacity both move the curves, so the starting presets are filled
  // in again.
  ApplyDefaultPresets();
  RedrawList();
  RedrawAll();
}

void Cvx3DSkinGraftingDlg::TakeScreenshot() {
  ShowWork* host = Host();
  if (!host) return;
  // The picture goes where the user keeps pictures, asked as every mode asks; the maker writes
  // its DICOM beside it.
  const std::optional<std::string> path = AskScreenshotPath("Voxamo");
  // Asking for the path lets messages run, so the host from before may be out of date and is
  // fetched again.
  if (!path || !(host = Host())) return;
  const int info = InfoDisplayLevel;
  InfoDisplayLevel = 2;
  // The view frames are hidden and the info level is set to 2 for the picture alone. Both are put
  // back before the result is looked at, so a failed shot leaves the screen as it was.
  for (int i = 0; i < host->WindowCount(); ++i)
    if (WindowInterface* view = host->GetWindow(i)) view->SetFrameVisible(0);
  host->Windows().InvalidateAll();
  // A picture that could not be written is said by the canvas, and no maker is started on it.
  const bool shot = Canvas()->ScreenshotAs(*path) == 0;
  // Fetched anew, because the host may be gone after the canvas call.
  if ((host = Host()) != nullptr) {
    for (int i = 0; i < host->WindowCount(); ++i)
      if (WindowInterface* view = host->GetWindow(i)) view->SetFrameVisible(1);
    host->Windows().InvalidateAll();
  }
  InfoDisplayLevel = info;
  ModeFrameDialog::Render();
  if (!shot) return;
  lastShot_ = *path;
  // The picture's DICOM identity, made for it alone and handed to its maker in a file of its
  // own, so neither a second shot nor another workstation on the series can change it.
  int error = 0;
  const std::string identity = WriteScreenshotIdentity(DescriptionPath(), uidRoot_, error);
  if (identity.empty()) {
    platform::MessageBox(
        this, FileNotSavedText(GetFileFolder(DescriptionPath()) + "DicomInfo.ini", error),
        Station().DialogTitle3, platform::MB_OK);
    return;
  }
  std::string dicom;
  // 31 or less means that the maker did not start. The identity file is then of no use and is
  // deleted; its number is not used again, because the counter moved on when the file was written.
  if (StartDicomMaker(makerFolder_, identity, *path, this, &dicom) <= 31) {
    std::remove(identity.c_str());
    return;
  }
  platform::MessageBox(
      this, platform::Format("%s 保存成功\nDICOM文件保存于：%s", path->c_str(), dicom.c_str()),
      Station().DialogTitle3, platform::MB_OK);
}

void Cvx3DSkinGraftingDlg::RenameRow() {
  const int row = list_.Selected();
  if (!textEditor_ || row < 0 || row >= SkinTissueList::kRowCount) return;
  textEditor_->SetText(list_.Row(row).name);
  const QPoint at(menuAt_.x, menuAt_.y);
  textEditor_->move(textEditor_->isWindow() ? at : mapFromGlobal(at));
  // The menu's spot is a screen point, which fits a window of its own; as a child the editor needs
  // it in the dialog's coordinates. The new name arrives later as kRenameConfirmed.
  textEditor_->ShowWindow(true);
  textEditor_->raise();
}

void Cvx3DSkinGraftingDlg::PickRowColour() {
  const int row = list_.Selected();
  if (row < 0 || row >= SkinTissueList::kRowCount) return;
  const std::optional<platform::COLORREF> chosen =
      platform::AskColor(this, FromRgbValue(list_.Row(row).colour));
  // No value means the user cancelled, and nothing is changed.
  if (!chosen) return;
  const std::uint32_t rgb = ToRgbValue(*chosen);
  list_.Row(row).colour = rgb;
  // A row can own several index values and all of them take the new colour. The opacity and colour
  // curves of the volume view are not touched.
  for (int v : TissueIndexValues(row))
    if (v >= 0 && v < kIndexCodeCount) IndexColorTable[std::size_t(v)] = rgb;
  ModeFrameDialog::Render();
  RedrawList();
}

void Cvx3DSkinGraftingDlg::OnMenuChoice(int item) {
  if (tissueMenu_) tissueMenu_->ShowWindow(false);
  // The commands act on the row selected now, which the right click set before the menu opened.
  // The cases follow the order of kMenuItems.
  const int row = list_.Selected();
  switch (item) {
    case 0: return RenameRow();
    case 1: return PickRowColour();
    case 2: return ShowPresetPicker();
    case 3: return SaveCutResult(row);
    case 4: return ClearCutResult(row);
    default: return;
  }
}

void Cvx3DSkinGraftingDlg::OnOpacityShifted(int offset) {
  ShowWork* host = Host();
  IndexTransferFunctionSet* index = host ? host->IndexFunctions() : nullptr;
  if (!index) return;
  // One shared set of index curves: shifted once, as much as one volume view shifts its own.
  std::vector<int> slotList;
  for (int v : TissueIndexValues(list_.Selected()))
    if (v >= 0 && v < kIndexSlotCount) slotList.push_back(v);
  // Half a value per unit of offset: an offset of -30 moves the curves by -15.
  index->ShiftSlots(float(offset) * 0.5f, slotList);
  for (int s : slotList) index->RebuildSlot(s);
  // The edit shows the first point of one curve, so it is written only when the row has exactly
  // one value.
  if (slotList.size() == 1 && index->opacity[slotList[0]] && index->opacity[slotList[0]]->count > 0)
    SetItemText(kFirstXEdit,
                platform::Format("%.0f", double(index->opacity[slotList[0]]->points[0].x)));
  RedrawAll();
}

std::intptr_t Cvx3DSkinGraftingDlg::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                              std::intptr_t lParam) {
  switch (msg) {
    case kMenuChosen: OnMenuChoice(int(wParam)); return 0;
    case kRenameConfirmed: {
      const int row = list_.Selected();
      if (textEditor_ && row >= 0 && row < SkinTissueList::kRowCount) {
        const std::string text = textEditor_->Text();
        // An empty name would leave the row blank in the list, so it is replaced by a placeholder.
        list_.Row(row).name = text.empty() ? "未命名" : text;
        RedrawList();
      }
      return 0;
    }
    // The offset can be negative. It travels in an unsigned parameter and is turned back into a
    // signed number first.
    case kOpacityShifted: OnOpacityShifted(int(std::intptr_t(wParam))); return 0;
    case WM_INDEX_EDIT_STEP:
      // Only the notice before a step needs work here. The others end at this point too and do not
      // reach the frame.
      if (wParam == kEditStepBefore) CopySlotBeforeStep();
      return 0;
    case WM_CUT_COMMITTED:
      // Leaves the switch with break, so the frame still gets the message after the redraw.
      if (cutArmed_ && IndexEditActive) RedrawAll();
      break;
    default: break;
  }
  return ModeFrameDialog::OnMessage(msg, wParam, lParam);
}

// Three layers are asked in turn: the commands this mode handles itself, then the tissue panel,
// then the frame. An id handled in the switch never reaches the other two unless its case passes
// it on.
void Cvx3DSkinGraftingDlg::OnCommand(int id, int code) {
  if (code == platform::EN_CHANGE && id == kLevelEdit2) {
    panel_->HandleCommand(id, code);
    return;
  }
  if (code != platform::BN_CLICKED) return ModeFrameDialog::OnCommand(id, code);
  ShowWork* host = Host();
  switch (id) {
    case kCutInside:
    case kCutOutside: return OnCut(id);
    // Gives all cut voxels back to the inside tissue, so it undoes the cuts made since the last
    // save in one go.
    case kRestoreCuts: RelabelIndex(kCutValue, kInsideValue); return RedrawAll();
    case kReset: return ResetTissues();
    case kScreenshot:
      // With automatic screen recording configured, the frame's own command runs instead and no
      // DICOM identity is made.
      if (Station().EnableAutoRecordScreen != 0) return ModeFrameDialog::OnCommand(id, code);
      return TakeScreenshot();
    case kVrColor: return ShowPresetPicker();
    // Makes the cut final in the other direction: the cut voxels become outside and 1070 can no
    // longer bring them back.
    case kUndoCutToOutside: return RelabelIndex(kCutValue, kOutsideValue);
    case kClearAll: {
      CInquiryDialog ask;
      ask.SetQuestion("清空已提取的所有组织？");
      if (ask.DoModal() != 1) return;
      if (host) {
        host->RunIndexPass(host->CurrentVolumeIndex(), kClearPass, nullptr, nullptr);
        ModeFrameDialog::Render();
      }
      // With all labels cleared there are no tissues to list, so the extraction group is shown
      // again as the next step.
      return SetPhase(1);
    }
    case kApplyThickness: panel_->ApplySkinCountEdit(); return;
    case kExtract: return ExtractSkin();
    case kPreviousPage:
    case kNextPage:
      // The list is repainted only if the page really changed, which it does not at either end.
      if (TurnPage(list_, id == kNextPage)) RedrawList();
      return;
    default: break;
  }
  if (panel_->HandleCommand(id, code)) return;
  ModeFrameDialog::OnCommand(id, code);
}

}  // namespace vx::tridex
