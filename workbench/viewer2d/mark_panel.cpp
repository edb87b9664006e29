/*
 * Runs the region-marking tool panel: it turns button clicks, typed numbers and clicks in the
 * value list into changed settings, messages to a target window, or edits of the mark buffer.
 * OnCommand is the hub, sending edit changes to OnEditChanged and clicks through two button tables
 * before its own switch. The mark buffers form a ring of undo slots in which current_ is the
 * working one, so an edit made here calls PushUndo first and only then fetches the working slot.
 * FillRequest hands that slot and the display choices to the frame renderer. While refreshing_ is
 * set, texts written by the code are not taken for typing.
 */
#include "workbench/viewer2d/mark_panel.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/gui/filedialogs.h"
#include "platform/gui/input.h"
#include "platform/gui/number_edit.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/marks.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/label_interface.h"
#include "workbench/viewer2d/label_sign.h"
#include "workbench/viewer2d/viewer_services.h"

namespace vx {

// Bounds of the threshold scroll bar, in sample values. The panel accepts a typed bound only while
// minimum < maximum holds, so the bar's length stays positive; the defaults give 4096 + 1024 =
// 5120 positions.
std::int32_t MarkRangeMin = -1024;
std::int32_t MarkRangeMax = 4096;

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CSignSettingDialog;

// The automatic style flips a box before its click arrives, which is why OnCommand can read the
// new state from the control instead of toggling a flag itself.
constexpr std::uint32_t kAuto = CtlStyle::AutoCheck;
constexpr std::uint32_t kEdit = CtlStyle::AutoHScroll;

// Columns are id, kind, text, x, y, width, height and extra style. A Group style starts a new set
// of radio buttons: kScopeFrame opens one and kSeedClick the next, so choosing a seed mode does
// not clear the chosen scope. The bottom row ends at 463 + 12 = 475, the height in kSpec, so a row
// added below needs a taller dialog.
constexpr platform::ControlSpec kControls[] = {
    {D::kView3D, ControlKind::PushButton, "View3D", 2, 2, 34, 12, 0},
    {D::kRegionStatistics, ControlKind::PushButton, "统计", 38, 2, 30, 12, 0},
    {D::kClose, ControlKind::PushButton, "X", 86, 2, 14, 12, 0},
    {platform::IDC_STATIC, ControlKind::Static, "显示类型", 2, 18, 60, 9, 0},
    {D::kShowDicom, ControlKind::CheckBox, "原图", 2, 28, 32, 10, kAuto},
    {D::kShowDraw, ControlKind::CheckBox, "勾画", 35, 28, 32, 10, kAuto},
    {D::kShowThreshold, ControlKind::CheckBox, "阈值", 68, 28, 32, 10, kAuto},
    {platform::IDC_STATIC, ControlKind::Static, "整体阈值", 2, 41, 60, 9, 0},
    {D::kRangeMin, ControlKind::Edit, nullptr, 2, 51, 44, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "-", 49, 53, 5, 9, 0},
    {D::kRangeMax, ControlKind::Edit, nullptr, 56, 51, 44, 12, kEdit},
    {D::kThresholdLow, ControlKind::Edit, nullptr, 2, 65, 44, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "-", 49, 67, 5, 9, 0},
    {D::kThresholdHigh, ControlKind::Edit, nullptr, 56, 65, 44, 12, kEdit},
    {D::kThresholdScroll, ControlKind::ScrollBar, nullptr, 2, 79, 98, 10, 0},
    {D::kKeepRange, ControlKind::PushButton, "保留", 2, 91, 40, 13, 0},
    {platform::IDC_STATIC, ControlKind::Static, "提取工具", 2, 108, 60, 9, 0},
    {D::kScopeFrame, ControlKind::RadioButton, "当前图像", 2, 118, 48, 10, kAuto | CtlStyle::Group},
    {D::kScopeAll, ControlKind::RadioButton, "全部图像", 52, 118, 48, 10, kAuto},
    {D::kScopeRange, ControlKind::RadioButton, "范围：", 2, 131, 32, 10, kAuto},
    {D::kScopeFirst, ControlKind::Edit, nullptr, 35, 130, 27, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "-", 64, 132, 5, 9, 0},
    {D::kScopeLast, ControlKind::Edit, nullptr, 71, 130, 29, 12, kEdit},
    {D::kGrowInvert, ControlKind::CheckBox, "反向", 2, 144, 40, 10, kAuto},
    {D::kConvexHull, ControlKind::CheckBox, "凸包", 52, 144, 40, 10, kAuto | CtlStyle::Hidden},
    {D::kSeedClick, ControlKind::RadioButton, "点击", 2, 156, 32, 10, kAuto | CtlStyle::Group},
    {D::kSeedRange, ControlKind::RadioButton, "指定：", 35, 156, 40, 10, kAuto},
    {D::kGrowLow, ControlKind::Edit, nullptr, 2, 168, 44, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "-", 49, 170, 5, 9, 0},
    {D::kGrowHigh, ControlKind::Edit, nullptr, 56, 168, 44, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "范围：±", 2, 184, 32, 9, 0},
    {D::kValueRange, ControlKind::Edit, nullptr, 35, 182, 30, 12, kEdit},
    {D::kGrowTool, ControlKind::PushButton, "提取", 2, 196, 48, 13, 0},
    {D::kAutoEraseTool, ControlKind::PushButton, "去除", 52, 196, 48, 13, 0},
    {D::kInvert, ControlKind::PushButton, "取反", 2, 211, 48, 13, 0},
    {D::kDeleteValue, ControlKind::PushButton, "删除", 52, 211, 48, 13, 0},
    {platform::IDC_STATIC, ControlKind::Static, "限制框", 2, 223, 40, 9, 0},
    {D::kShowLimit, ControlKind::CheckBox, "限制", 52, 222, 40, 10, kAuto},
    {D::kLimitCurve, ControlKind::PushButton, "曲线", 2, 233, 31, 13, 0},
    {D::kLimitPolygon, ControlKind::PushButton, "折线", 35, 233, 31, 13, 0},
    {D::kLimitClear, ControlKind::PushButton, "清除", 68, 233, 32, 13, 0},
    {D::kLimitInvert, ControlKind::PushButton, "反向", 2, 248, 31, 13, 0},
    {D::kSquare, ControlKind::PushButton, "方", 35, 248, 31, 13, CtlStyle::Hidden},
    {D::kCircle, ControlKind::PushButton, "圆", 68, 248, 32, 13, CtlStyle::Hidden},
    {platform::IDC_STATIC, ControlKind::Static, "绘制工具", 2, 263, 60, 9, 0},
    {D::kOutline, ControlKind::PushButton, "勾画", 2, 273, 48, 13, 0},
    {D::kOutline2, ControlKind::PushButton, "勾画2", 52, 273, 48, 13, 0},
    {D::kCutIn, ControlKind::PushButton, "内切", 2, 288, 48, 13, 0},
    {D::kCutOut, ControlKind::PushButton, "外切", 52, 288, 48, 13, 0},
    {D::kEraser, ControlKind::PushButton, "擦除", 2, 303, 31, 13, 0},
    {D::kPencil, ControlKind::PushButton, "涂抹", 35, 303, 31, 13, 0},
    {D::kPixelSize, ControlKind::Edit, nullptr, 68, 303, 15, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "像素", 84, 305, 18, 9, 0},
    {D::kDilate, ControlKind::PushButton, "膨胀", 2, 318, 31, 13, 0},
    {D::kShrink, ControlKind::PushButton, "收缩", 35, 318, 31, 13, 0},
    {D::kSwellSize, ControlKind::Edit, nullptr, 68, 318, 15, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "像素", 84, 320, 18, 9, 0},
    {platform::IDC_STATIC, ControlKind::Static, "透明", 2, 335, 18, 9, 0},
    {D::kTransparency, ControlKind::Edit, nullptr, 21, 333, 22, 12, kEdit},
    {platform::IDC_STATIC, ControlKind::Static, "%", 45, 335, 6, 9, 0},
    {D::kToggleSolid, ControlKind::PushButton, "切换ctrl", 52, 333, 48, 13, 0},
    {D::kValueList, ControlKind::Picture, nullptr, 2, 348, 98, 72, 0},
    {D::kPageUp, ControlKind::PushButton, "上一页", 2, 422, 31, 12, 0},
    {D::kPageDown, ControlKind::PushButton, "下一页", 35, 422, 31, 12, 0},
    {D::kUnlockAll, ControlKind::PushButton, "全开", 68, 422, 32, 12, 0},
    {D::kUndo, ControlKind::PushButton, "撤销", 2, 436, 24, 12, 0},
    {D::kRedo, ControlKind::PushButton, "重做", 27, 436, 24, 12, 0},
    {D::kUndoCounter, ControlKind::Static, "0", 52, 438, 21, 9, CtlStyle::Center},
    {D::kClearMask, ControlKind::PushButton, "清空", 74, 436, 26, 12, 0},
    {D::kCopyAll, ControlKind::PushButton, "CopyAll", 2, 450, 32, 12, 0},
    {D::kCopyCurrent, ControlKind::PushButton, "CopyCur", 35, 450, 32, 12, 0},
    {D::kUsedValues, ControlKind::PushButton, "统计", 68, 450, 32, 12, 0},
    {D::kExport, ControlKind::PushButton, "导出...", 2, 463, 48, 12, 0},
    {D::kImport, ControlKind::PushButton, "导入...", 52, 463, 48, 12, 0},
};

constexpr platform::DialogSpec kSpec{
    "", 102, 475, "MS Shell Dlg", 8, DlgStyle::Popup | DlgStyle::ToolWindow, kControls};

// Row colours are already in GDI order, blue in the high byte, and go to FillRect without
// SwapRedBlue: 0xFEBA2E is red 0x2E, green 0xBA, blue 0xFE, a light blue.
constexpr platform::COLORREF kCurrentRow = 0xFEBA2E;
constexpr platform::COLORREF kLockedRow = 0xDCDCDC;
// Draw and HitList both lay out the columns from these widths, so a change here moves the picture
// and the click areas together. The 61 they subtract for the name column is their sum, 60, plus
// one pixel at the right edge, and must follow any change.
constexpr int kNumberWidth = 20, kLockWidth = 20, kSwatchWidth = 20;

// The label kinds of the tools.
constexpr struct {
  int button;
  std::int32_t kind;
} kToolButtons[] = {
    {D::kGrowTool, kLabelAutoGrowth}, {D::kAutoEraseTool, kLabelAutoEraser},
    {D::kOutline, kLabelSign},        {D::kOutline2, kLabelSignSL},
    {D::kCutIn, kLabelFlagCutIn},     {D::kCutOut, kLabelFlagCutOut},
    {D::kEraser, kLabelEraser},       {D::kPencil, kLabelPencil},
};

// Plain commands for the viewer: message and wParam.
constexpr struct {
  int button;
  std::uint32_t message;
  // Separates buttons that share a message: WM_MARK_COPY_PREVIOUS carries 1 from kCopyAll and 0
  // from kCopyCurrent.
  std::uintptr_t wParam;
} kCommandButtons[] = {
    {D::kView3D, WM_MARK_OPEN_3D, 0},         {D::kRegionStatistics, WM_MARK_WRITE_STATISTICS, 0},
    {D::kKeepRange, WM_MARK_FIXED_RANGE, 0},  {D::kInvert, WM_MARK_INVERT_VALUE, 0},
    {D::kDilate, WM_MARK_DILATE, 0},          {D::kShrink, WM_MARK_SHRINK, 0},
    {D::kCopyAll, WM_MARK_COPY_PREVIOUS, 1},  {D::kCopyCurrent, WM_MARK_COPY_PREVIOUS, 0},
    {D::kExport, WM_MARK_EXPORT, 0},          {D::kImport, WM_MARK_IMPORT, 0},
    {D::kUsedValues, WM_MARK_SHOW_VALUES, 0},
};

// 0x00RRGGBB to the GDI order and back (the exchange is its own inverse).
platform::COLORREF SwapRedBlue(std::uint32_t c) {
  // Green stays in place, red and blue trade ends, and the top byte is dropped: 0xFF8000 becomes
  // 0x0080FF.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// What the panel's number edits can take. Sample values, thresholds and growing ranges: beyond
// any rescaled 16-bit sample met in practice, and whole numbers in it are exact in a float. The
// brush and the dilation steps: at least one pixel, at most what their narrow edits show whole
// (three digits; a 999-pixel brush covers any frame but the largest).
constexpr double kValueLimit = 10000000.0;
constexpr std::int32_t kMostPixels = 999;
constexpr std::int32_t kMostPercent = 100;
// Frame numbers typed in the panel count from 1, not from 0.
constexpr std::int32_t kFirstFrame = 1;
constexpr std::int32_t kMostFrames = std::numeric_limits<std::int32_t>::max();

float ReadValue(const std::string& text) {
  return static_cast<float>(platform::ReadTypedNumber(text, -kValueLimit, kValueLimit));
}
std::int32_t ReadValueInt(const std::string& text) {
  return platform::ReadTypedInteger(text, static_cast<std::int32_t>(-kValueLimit),
                                    static_cast<std::int32_t>(kValueLimit));
}
std::int32_t ReadFrame(const std::string& text) {
  return platform::ReadTypedInteger(text, kFirstFrame, kMostFrames);
}

// A float as the shortest decimal that reads back as it, without an exponent.
std::string ShortestText(float value) {
  // Any finite float fits: in fixed form the largest needs 39 digits and the tiniest stay under 60
  // characters. The "%.0f" branch is only a fallback should the conversion report an error.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return result.ec == std::errc() ? std::string(text, result.ptr) : platform::Format("%.0f", value);
}

// Steps around the undo ring, wrapping at both ends. A slot of -1, meaning no slot yet, also wraps
// to the last one instead of giving a negative index.
int Previous(int slot) { return slot <= 0 ? D::kSlots - 1 : slot - 1; }
int Next(int slot) { return slot >= D::kSlots - 1 ? 0 : slot + 1; }

}  // namespace

CSignSettingDialog::CSignSettingDialog(QWidget* parent) : Dialog(kSpec, parent) {
  SetBackgroundColor(platform::kDialogBackground);
  for (ByteBuffer& mask : ring_) mask.growBy = 4;
}

// Settings are written when the panel is destroyed, not when it is closed, since closing only
// hides it. An empty configuration folder means they are neither loaded nor saved.
CSignSettingDialog::~CSignSettingDialog() {
  const std::string& folder = InstalledViewerServices().configFolder;
  if (!folder.empty()) SaveSignSettings(Settings(), folder);
}

// Settings are loaded before RefreshControls so that the controls open with the stored values. The
// value list is replaced by a drawing surface whose callbacks lead back into this panel; the panel
// must therefore outlive that surface.
bool CSignSettingDialog::OnInitDialog() {
  const std::string& folder = InstalledViewerServices().configFolder;
  if (!folder.empty()) LoadSignSettings(Settings(), folder);
  auto* list = Subclass(kValueList, std::make_unique<SurfaceWidget>());
  DrawSurface::SetTarget(list);
  if (list != nullptr) {
    list->onRelease = [this](int button, platform::Point p) { ListReleased(button, p); };
    list->onDoubleClick = [this](platform::Point p) { ListDoubleClicked(p); };
    list->onPaintNeeded = [this] { Redraw(); };
  }
  RefreshControls();
  SetItemText(kUndoCounter, UndoCounterText());
  // While someone types, a number that is refused stays visible although the old value still
  // applies. This hook puts the value in effect back once editing ends. The lambda captures just
  // the id, which works because ValueInEffect is static.
  for (const int id : {kRangeMin, kRangeMax, kThresholdLow, kThresholdHigh, kScopeFirst, kScopeLast,
                       kGrowLow, kGrowHigh, kValueRange, kPixelSize, kSwellSize, kTransparency})
    platform::ShowValueInEffectWhenEditEnds(Item(id), [id] { return ValueInEffect(id); });
  return true;
}

// Thresholds and growing ranges are given in their shortest exact form, so a typed 0.5 comes back
// as 0.5; whole-number formatting would change the value when the text is read again. An id
// without a case yields an empty text.
std::string CSignSettingDialog::ValueInEffect(int id) {
  const WorkbenchSettings& s = Settings();
  switch (id) {
    case kRangeMin: return platform::Format("%d", MarkRangeMin);
    case kRangeMax: return platform::Format("%d", MarkRangeMax);
    case kThresholdLow: return ShortestText(ThresholdLow);
    case kThresholdHigh: return ShortestText(ThresholdHigh);
    case kScopeFirst: return platform::Format("%d", GrowFrameFirst);
    case kScopeLast: return platform::Format("%d", GrowFrameLast);
    case kGrowLow: return ShortestText(GrowRangeLow);
    case kGrowHigh: return ShortestText(GrowRangeHigh);
    case kValueRange: return platform::Format("%d", s.SignValueRange);
    case kPixelSize: return platform::Format("%d", s.PixelSize);
    case kSwellSize: return platform::Format("%d", s.SwellSize);
    case kTransparency: return platform::Format("%d", s.Transparency);
    default: return {};
  }
}

// Without a target window the message is dropped, so the panel can be used before a viewer is
// attached.
void CSignSettingDialog::Send(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  if (target_ != nullptr) platform::SendMessage(target_, msg, wParam, lParam);
}

// ---- controls ----------------------------------------------------------------------------------

void CSignSettingDialog::RefreshControls() {
  // Copies the settings and shared values into the controls. refreshing_ stays set meanwhile
  // because writing an edit's text raises EN_CHANGE, and OnEditChanged would then read rounded
  // "%.0f" texts back into the float thresholds and compare new values with partners not yet
  // shown.
  const WorkbenchSettings& s = Settings();
  refreshing_ = 1;
  auto check = [this](int id, bool on) {
    CheckButton(id, on ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  };
  check(kShowDicom, s.ShowDicom != 0);
  check(kShowDraw, s.ShowDraw != 0);
  check(kShowThreshold, ShowThreshold != 0);
  check(kConvexHull, s.SignUseConvexHull != 0);
  check(kShowLimit, s.SignShowLimitLine == 1);
  SetItemText(kRangeMin, platform::Format("%d", MarkRangeMin));
  SetItemText(kRangeMax, platform::Format("%d", MarkRangeMax));
  SetItemText(kThresholdLow, platform::Format("%.0f", ThresholdLow));
  SetItemText(kThresholdHigh, platform::Format("%.0f", ThresholdHigh));
  SetItemText(kValueRange, platform::Format("%d", s.SignValueRange));
  SetItemText(kTransparency, platform::Format("%d", s.Transparency));
  SetItemText(kPixelSize, platform::Format("%d", s.PixelSize));
  SetItemText(kSwellSize, platform::Format("%d", s.SwellSize));
  SetItemText(kGrowLow, platform::Format("%.0f", GrowRangeLow));
  SetItemText(kGrowHigh, platform::Format("%.0f", GrowRangeHigh));
  SetItemText(kScopeFirst, platform::Format("%d", GrowFrameFirst));
  SetItemText(kScopeLast, platform::Format("%d", GrowFrameLast));
  // Picks the radio button by adding the scope to the first id, so kScopeFrame, kScopeAll and
  // kScopeRange must keep consecutive ids in this order. The clamp keeps an odd scope value from
  // checking some other control.
  CheckRadioButton(kScopeFrame, kScopeRange, kScopeFrame + std::clamp(growScope_, 0, 2));
  CheckRadioButton(kSeedClick, kSeedRange, seedMode_ == 1 ? kSeedRange : kSeedClick);
  refreshing_ = 0;
  SetupThresholdScroll();
}

// The thumb stands at the middle of the threshold window, counted from MarkRangeMin because the
// bar starts at 0. With the default range, thresholds 0 and 80 have their middle at 40, which is
// position 40 + 1024 = 1064.
void CSignSettingDialog::SetupThresholdScroll() {
  SetRange(kThresholdScroll, 0, MarkRangeMax - MarkRangeMin);
  SetPos(kThresholdScroll, static_cast<int>((ThresholdLow + ThresholdHigh) / 2.0f -
                                            static_cast<float>(MarkRangeMin)));
}

// Moves the threshold window along the value range while keeping its width. The width is taken
// once, before either bound changes; a line step is a tenth of it and a page step the whole of it,
// so a window of 80 moves by 8 or by 80.
void CSignSettingDialog::ScrollThreshold(int code, int trackPosition) {
  const float a = ThresholdHigh - ThresholdLow;
  const int c = MarkRangeMax - MarkRangeMin;
  int pos = GetPos(kThresholdScroll);
  switch (code) {
    case platform::SB_LINEUP: pos = std::min(c, pos + static_cast<int>(a / 10.0f)); break;
    case platform::SB_LINEDOWN: pos = std::max(0, pos - static_cast<int>(a / 10.0f)); break;
    case platform::SB_PAGEUP: pos = std::min(c, pos + static_cast<int>(a)); break;
    case platform::SB_PAGEDOWN: pos = std::max(0, pos - static_cast<int>(a)); break;
    case platform::SB_THUMBTRACK: pos = trackPosition; break;
    // The end of a scroll brings no new position; the steps before it have already set the
    // thresholds and asked for a redraw.
    case platform::SB_ENDSCROLL: return;
    default: break;
  }
  // The reverse of SetupThresholdScroll: position 1064 with a width of 80 and a minimum of -1024
  // gives a middle of 40 and so the bounds 0 and 80.
  ThresholdLow = static_cast<float>(pos + MarkRangeMin) - a / 2.0f;
  ThresholdHigh = static_cast<float>(pos + MarkRangeMin) + a / 2.0f;
  // Without this guard the first text written would run OnEditChanged, which would test the new
  // lower bound against the text values and move the thumb in the middle of this update.
  refreshing_ = 1;
  SetItemText(kThresholdLow, platform::Format("%.0f", ThresholdLow));
  SetItemText(kThresholdHigh, platform::Format("%.0f", ThresholdHigh));
  refreshing_ = 0;
  SetPos(kThresholdScroll, pos);
  Send(WM_VIEWER_REDRAW);
}

void CSignSettingDialog::OnHScroll(int code, int pos, int id) {
  if (id == kThresholdScroll) ScrollThreshold(code, pos);
}

// Runs at each change of text, so it also sees half-typed numbers. A bound is taken only if it
// stays strictly on its side of its partner; otherwise the former value remains. With a lower
// threshold of 200, typing 400 for the upper one passes through 4 and 40, which are refused,
// before 400 is accepted. The text itself is left alone so that typing is not disturbed.
void CSignSettingDialog::OnEditChanged(int id) {
  WorkbenchSettings& s = Settings();
  const std::string text = GetItemText(id);
  switch (id) {
    case kRangeMin:
    case kRangeMax: {
      const int v = ReadValueInt(text);
      if (id == kRangeMin && v < MarkRangeMax) MarkRangeMin = v;
      if (id == kRangeMax && v > MarkRangeMin) MarkRangeMax = v;
      SetRange(kThresholdScroll, 0, MarkRangeMax - MarkRangeMin);
      return;
    }
    case kThresholdLow:
    case kThresholdHigh: {
      const float v = ReadValue(text);
      if (id == kThresholdLow && v < ThresholdHigh) ThresholdLow = v;
      if (id == kThresholdHigh && v > ThresholdLow) ThresholdHigh = v;
      SetupThresholdScroll();
      Send(WM_VIEWER_REDRAW);
      return;
    }
    case kScopeFirst:
      if (const int v = ReadFrame(text); v < GrowFrameLast) GrowFrameFirst = v;
      return;
    case kScopeLast:
      if (const int v = ReadFrame(text); v > GrowFrameFirst) GrowFrameLast = v;
      return;
    case kGrowLow:
      if (const float v = ReadValue(text); v < GrowRangeHigh) GrowRangeLow = v;
      return;
    case kGrowHigh:
      if (const float v = ReadValue(text); v > GrowRangeLow) GrowRangeHigh = v;
      return;
    case kValueRange:
      s.SignValueRange = platform::ReadTypedInteger(text, 0, static_cast<int>(kValueLimit));
      return;
    case kPixelSize: s.PixelSize = platform::ReadTypedInteger(text, 1, kMostPixels); return;
    case kSwellSize: s.SwellSize = platform::ReadTypedInteger(text, 1, kMostPixels); return;
    case kTransparency:
      s.Transparency = platform::ReadTypedInteger(text, 0, kMostPercent);
      // The colour tables are built from the settings, so they have to be rebuilt after the new
      // transparency is stored and before the redraw that uses them.
      RebuildSignColorTables(s);
      Send(WM_VIEWER_REDRAW);
      return;
    default: return;
  }
}

// Edit changes are handled first, and are ignored until the dialog exists and while the code
// itself is filling the controls. A button found in kToolButtons or kCommandButtons returns at
// once, so a case for the same id in the switch below would not be reached.
void CSignSettingDialog::OnCommand(int id, int code) {
  if (code == platform::EN_CHANGE) {
    if (!refreshing_ && IsCreated()) OnEditChanged(id);
    return;
  }
  if (code != platform::BN_CLICKED) return;
  for (const auto& t : kToolButtons)
    if (t.button == id) {
      Send(WM_MARK_CREATE_LABEL, static_cast<std::uintptr_t>(t.kind));
      return;
    }
  for (const auto& c : kCommandButtons)
    if (c.button == id) {
      Send(c.message, c.wParam);
      return;
    }
  WorkbenchSettings& s = Settings();
  auto checked = [this](int box) { return IsButtonChecked(box) == platform::BST_CHECKED; };
  switch (id) {
    case kClose: ShowWindow(false); return;
    case kShowDicom: s.ShowDicom = checked(id) ? 1 : 0; return;
    case kShowDraw: s.ShowDraw = checked(id) ? 1 : 0; return;
    case kShowThreshold:
      ShowThreshold = checked(id) ? 1 : 0;
      Send(WM_VIEWER_REDRAW);
      return;
    case kShowLimit:
      s.SignShowLimitLine = checked(id) ? 1 : 0;
      Send(WM_VIEWER_REDRAW);
      return;
    case kScopeFrame: growScope_ = 0; return;
    case kScopeAll: growScope_ = 1; return;
    case kScopeRange:
      // The frame range is copied from the two edits at the moment of the click, each number read
      // on its own without comparing it with the other.
      growScope_ = 2;
      scopeFirst_ = ReadFrame(GetItemText(kScopeFirst));
      scopeLast_ = ReadFrame(GetItemText(kScopeLast));
      return;
    case kGrowInvert: GrowInvert = checked(id) ? 1 : 0; return;
    case kConvexHull: s.SignUseConvexHull = checked(id) ? 1 : 0; return;
    case kSeedClick: seedMode_ = 0; return;
    case kSeedRange: seedMode_ = 1; return;
    case kDeleteValue: DeleteCurrentValue(); return;
    case kLimitCurve:
    case kLimitPolygon:
      // The old limit labels are removed before the new one is requested, so a new limit replaces
      // the former one and the removal cannot touch the label just asked for.
      Send(WM_MARK_DELETE_LIMIT_LABELS);
      Send(WM_VIEWER_REDRAW);
      Send(WM_MARK_CREATE_LABEL, id == kLimitCurve ? kLabelSignLimitCurve : kLabelSignLimitPolygon);
      return;
    case kLimitClear:
      Send(WM_MARK_DELETE_LIMIT_LABELS);
      Send(WM_VIEWER_REDRAW);
      return;
    case kLimitInvert:
      // Swaps protected and free pixels by arithmetic modulo 256: 0 - 128 wraps to 128, and 128 -
      // 128 is 0. This exchange relies on the mask holding just these two values, the ones
      // LimitToRegion writes.
      for (std::int32_t i = 0; i < LimitMask.size; ++i)
        LimitMask.data[i] = static_cast<std::uint8_t>(LimitMask.data[i] - 128);
      // The limit labels draw the side they guard from this flag.
      LimitDirection = LimitDirection == 0 ? 1 : 0;
      Send(WM_VIEWER_REDRAW);
      return;
    case kToggleSolid:
      SolidMarkMode = SolidMarkMode ? 0 : 1;
      Send(WM_VIEWER_REDRAW);
      return;
    case kPageUp:
      // The list moves by whole pages and stays where it is if the step would start before value
      // 0. HitList adds firstShown_ to the clicked row, so drawing and clicking agree after a page
      // change.
      if (firstShown_ - kRowsPerPage >= 0) firstShown_ -= kRowsPerPage;
      Redraw();
      return;
    case kPageDown:
      if (firstShown_ + kRowsPerPage < kLastListed) firstShown_ += kRowsPerPage;
      Redraw();
      return;
    case kUnlockAll:
      // Value 0 is included, as it has a lock of its own in the list.
      for (int v = 0; v <= kLastListed; ++v) s.SignColors.entries[v].locked = 0;
      Redraw();
      return;
    case kUndo: Undo(); return;
    case kRedo: Redo(); return;
    case kClearMask: {
      // The undo step comes before WorkingMask because it moves current_: the slot left behind
      // keeps the old marks, and the pointer fetched afterwards refers to the copy that may be
      // cleared.
      PushUndo();
      if (ByteBuffer* mask = WorkingMask())
        for (std::int32_t i = 0; i < mask->size; ++i)
          if (s.SignColors.entries[mask->data[i]].locked != 1) mask->data[i] = 0;
      Send(WM_VIEWER_REDRAW);
      return;
    }
    default: return;
  }
}

void CSignSettingDialog::OnClose() { ShowWindow(false); }

// Releasing Ctrl does the same as the kToggleSolid button, but only while the panel is visible.
void CSignSettingDialog::FilterKeyUp(std::uint32_t vk) {
  if (vk != platform::VK_CONTROL || !isVisible()) return;
  SolidMarkMode = SolidMarkMode ? 0 : 1;
  Send(WM_VIEWER_REDRAW);
}

// Asks first, and a missing question service counts as a refusal. The slot and lock checks stand
// before PushUndo, so a deletion that is refused adds no empty undo step. Here just the working
// slot is cleared, which Undo can restore; WM_MARK_CLEAR_VALUE passes the request on to the target
// window.
void CSignSettingDialog::DeleteCurrentValue() {
  const auto& ask = InstalledViewerServices().askOkCancel;
  if (!ask || !ask("此操作会【删除所有帧】的当前标记", "")) return;
  if (current_ < 0 || current_ >= kSlots) return;
  if (Settings().SignColors.entries[CurrentMarkValue].locked == 1) return;
  PushUndo();
  ByteBuffer& mask = ring_[current_];
  for (std::int32_t i = 0; i < mask.size; ++i)
    if (mask.data[i] == CurrentMarkValue) mask.data[i] = 0;
  Send(WM_MARK_CLEAR_VALUE);
}

// ---- masks and undo
// ------------------------------------------------------------------------------

void CSignSettingDialog::SetMaskSize(std::int32_t width, std::int32_t height) {
  // An unchanged size returns at once and keeps marks, limit and history, so repeating the call
  // for the same size is harmless. A new size discards the contents of the whole ring.
  if (width == maskWidth_ && height == maskHeight_) return;
  // The product is formed in 64 bits because buffer sizes are 32-bit: 50000 x 50000 is
  // 2,500,000,000, above 2,147,483,647, and is treated as an empty frame instead of overflowing.
  // The requested size is still recorded below, though the buffers are empty.
  const std::int64_t cells = std::int64_t{width} * height;
  const bool empty = width <= 0 || height <= 0 || cells > INT32_MAX;
  for (int i = 0; i < kSlots; ++i) {
    ring_[i].Resize(empty ? 0 : static_cast<std::int32_t>(cells));
    if (ring_[i].size > 0) std::memset(ring_[i].data, 0, static_cast<std::size_t>(ring_[i].size));
    ringWidth_[i] = width;
    ringHeight_[i] = height;
  }
  if (current_ == -1) current_ = 0;
  // The limit mask gets the same number of cells as the slots, since edits read both with one
  // index. Zeroes mean that no pixel is protected until a limit is drawn.
  LimitMask.Resize(empty ? 0 : static_cast<std::int32_t>(cells));
  if (LimitMask.size > 0) std::memset(LimitMask.data, 0, static_cast<std::size_t>(LimitMask.size));
  maskWidth_ = width;
  maskHeight_ = height;
  // With the oldest slot equal to the current one, Undo has nowhere to go, so it cannot step back
  // to marks from before the size change.
  oldest_ = current_;
}

// Null until a slot is in use. Fetch the pointer again after PushUndo, Undo or Redo: those move
// current_, and an older pointer would then write into a history slot.
ByteBuffer* CSignSettingDialog::WorkingMask() {
  return current_ >= 0 && current_ < kSlots ? &ring_[current_] : nullptr;
}

// Fills in the mark part of a render request. The mask is passed as a pointer to the working slot,
// not as a copy, so the request has to be used before the ring moves or is resized.
void CSignSettingDialog::FillRequest(FrameRenderRequest& request) {
  const WorkbenchSettings& s = Settings();
  request.showMarks = s.ShowDraw;
  if (s.ShowDraw != 0) {
    // The thresholds come from the visible texts, which may be ahead of the accepted values during
    // typing. An empty edit leaves the request's own threshold, and a crossed pair, such as 300
    // and 200, turns the marks off for this request.
    const std::string low = GetItemText(kThresholdLow), high = GetItemText(kThresholdHigh);
    if (!low.empty()) request.display.thresholdLow = ReadValue(low);
    if (!high.empty()) request.display.thresholdHigh = ReadValue(high);
    if (request.display.thresholdLow > request.display.thresholdHigh) request.showMarks = 0;
  }
  if (s.ShowDraw == 0 || current_ < 0 || current_ >= kSlots) {
    request.markMask = nullptr;
    return;
  }
  request.markMask = &ring_[current_];
  request.growMode = growScope_;
  request.useRememberedRange = seedMode_;
}

// Copies the working slot into the next one and makes that the working slot, leaving the old slot
// as the snapshot; call it before changing pixels. Setting newest_ to the same slot drops the
// steps that could have been redone: after an undo from slot 2 to slot 1, the next edit overwrites
// slot 2.
void CSignSettingDialog::PushUndo() {
  const int next = current_ >= kSlots - 1 ? 0 : current_ + 1;
  if (current_ >= 0 && current_ < kSlots && next != current_) {
    ring_[next].CopyFrom(ring_[current_]);
    ringWidth_[next] = ringWidth_[current_];
    ringHeight_[next] = ringHeight_[current_];
  }
  current_ = newest_ = next;
  // The ring is full when the new slot lands on the oldest. Its contents have just been
  // overwritten, so the start of the history moves on by one, which leaves at most kSlots - 1
  // steps to undo.
  if (next == oldest_) oldest_ = Next(oldest_);
  SetItemText(kUndoCounter, UndoCounterText());
}

// Blanks the slots but keeps their sizes, then puts the three positions on slot 0, so the counter
// shows 0/0.
void CSignSettingDialog::ClearHistory() {
  for (ByteBuffer& mask : ring_)
    if (mask.size > 0) std::memset(mask.data, 0, static_cast<std::size_t>(mask.size));
  current_ = oldest_ = newest_ = 0;
  SetItemText(kUndoCounter, UndoCounterText());
}

// Moves only current_; no pixels are copied. The slot that was left keeps its marks, and newest_
// stays put, so Redo can return to it. At the oldest slot nothing moves.
void CSignSettingDialog::Undo() {
  if (current_ != oldest_) {
    current_ = Previous(current_);
    Send(WM_VIEWER_REDRAW);
  }
  Send(WM_VIEWER_REDRAW);
  SetItemText(kUndoCounter, UndoCounterText());
}

// Goes forward through the slots Undo stepped back over and stops at newest_, beyond which slots
// hold no later state.
void CSignSettingDialog::Redo() {
  if (current_ != newest_) {
    current_ = Next(current_);
    Send(WM_VIEWER_REDRAW);
  }
  Send(WM_VIEWER_REDRAW);
  SetItemText(kUndoCounter, UndoCounterText());
}

std::string CSignSettingDialog::UndoCounterText() const {
  // Counts backwards from a slot to the oldest, through the wrap. With oldest 1, current 3 and
  // newest 4 the text is "2/3": two steps to undo out of three kept. The limit of kSlots ends the
  // walk even if the oldest slot is never met, and an unset position counts as 0.
  auto steps = [this](int from) {
    if (from < 0 || oldest_ < 0) return 0;
    int n = 0;
    for (int k = from; k != oldest_ && n < kSlots; k = Previous(k)) ++n;
    return n;
  };
  return platform::Format("%d/%d", steps(current_), steps(newest_));
}

// ---- the value list
// ------------------------------------------------------------------------------

int CSignSettingDialog::RowHeight() const {
  // At least 1, because HitList divides by it and the list may be missing or lower than its number
  // of rows.
  const SurfaceWidget* list = Target();
  return list != nullptr ? std::max(1, list->height() / kRowsPerPage) : 1;
}

// Turns a point into a mark value and a column: 0 number, 1 lock, 2 name, 3 colour. At a width of
// 200 the name column is 139 wide, so the columns begin at 0, 20, 40 and 179, and the last pixel,
// 199, falls back to the name. Rows past value 255 give -1, which callers have to reject.
void CSignSettingDialog::HitList(platform::Point p, int* value, int* column) const {
  int v = p.y / RowHeight() + firstShown_;
  if (v >= 256) v = -1;
  const int width = Target() != nullptr ? Target()->width() : 0;
  const int nameWidth = width - 61;
  int c = 2;
  if (p.x < kNumberWidth)
    c = 0;
  else if (p.x < kNumberWidth + kLockWidth)
    c = 1;
  else if (p.x < kNumberWidth + kLockWidth + nameWidth)
    c = 2;
  else if (p.x < kNumberWidth + kLockWidth + nameWidth + kSwatchWidth)
    c = 3;
  *value = v;
  *column = c;
}

// Button 1 acts by column: it toggles the lock, opens the colour choice, or makes the value
// current. Button 2 also opens the colour choice, but toggles the lock from the number and name
// columns and ignores the lock column. Points outside the listed values are dropped before the
// table is indexed. A handled release repaints the list and the viewer, as colours may have
// changed.
void CSignSettingDialog::ListReleased(int button, platform::Point p) {
  int v = 0, column = 0;
  HitList(p, &v, &column);
  if (v < 0 || v > kLastListed) return;
  SignColorEntry& e = Settings().SignColors.entries[v];
  if (button == 1) {
    if (column == 1)
      e.locked = e.locked ? 0 : 1;
    else if (column == 3)
      ChooseValueColour(v);
    else
      CurrentMarkValue = static_cast<std::uint8_t>(v);
  } else if (button == 2) {
    if (column == 3)
      ChooseValueColour(v);
    else if (column != 1)
      e.locked = e.locked ? 0 : 1;
  } else {
    return;
  }
  Redraw();
  Send(WM_VIEWER_REDRAW);
}

void CSignSettingDialog::ListDoubleClicked(platform::Point p) {
  int v = 0, column = 0;
  HitList(p, &v, &column);
  // Value 0 stands for unmarked pixels and keeps its name. The check also protects RenameValue,
  // which indexes the table without one of its own.
  if (v >= 1 && v <= 255) RenameValue(v);
}

void CSignSettingDialog::ChooseValueColour(int v) {
  // Value 0 is refused here, so a click on its swatch leaves the colour as it is.
  if (v < 1 || v > kLastListed) return;
  SignColorEntry& e = Settings().SignColors.entries[v];
  // Table colours are 0x00RRGGBB while the dialog works in GDI order, so the colour is converted
  // on the way in and on the way out. A cancelled choice changes nothing; a new colour needs the
  // derived tables rebuilt before the next redraw.
  if (auto chosen = platform::AskColor(this, SwapRedBlue(e.color))) {
    e.color = SwapRedBlue(*chosen);
    RebuildSignColorTables(Settings());
  }
}

// Does nothing without an installed text editor, and an empty result keeps the old name.
void CSignSettingDialog::RenameValue(int v) {
  const auto& edit = InstalledViewerServices().editText;
  if (!edit) return;
  SignColorEntry& e = Settings().SignColors.entries[v];
  if (auto name = edit(this, e.name)) {
    e.name = *name;
    Redraw();
  }
}

// Paints one page of the list. Each row's background is filled before its text and swatch, and the
// column lines and outer frame come after the rows, since the fills span the whole width and would
// cover them. The former pen and font are put back at the end.
void CSignSettingDialog::Draw(platform::DrawDC& dc) {
  const int w = dc.Width(), h = dc.Height();
  const int row = RowHeight();
  const int nameWidth = w - 61;
  const platform::Font previousFont = dc.SelectFont(platform::Font("宋体", 14, 400));
  const platform::Pen previousPen = dc.SelectPen({platform::PenStyle::Solid, 1, 0x000000});
  dc.SetTextColor(0x000000);
  const SignColorTable& table = Settings().SignColors;
  const int xs[] = {kNumberWidth, kNumberWidth + kLockWidth, kNumberWidth + kLockWidth + nameWidth};
  for (int r = 0; r < kRowsPerPage; ++r) {
    const int v = firstShown_ + r;
    if (v > kLastListed) break;
    const int top = r * row;
    const SignColorEntry& e = table.entries[v];
    // The current value's colour wins over the locked grey, so a row that is both is told apart by
    // its padlock.
    const platform::COLORREF back =
        v == CurrentMarkValue ? kCurrentRow : (e.locked == 1 ? kLockedRow : 0xFFFFFF);
    dc.FillRect({0, top, w, top + row}, back);
    dc.TextOut(2, top + 3, platform::Format("%2d", v));
    if (e.locked == 1) {
      // A small padlock: shackle and body.
      const int cx = kNumberWidth + kLockWidth / 2, cy = top + row / 2;
      dc.FrameRect({cx - 3, cy - 6, cx + 4, cy}, 0x404040);
      dc.FillRect({cx - 5, cy - 1, cx + 6, cy + 6}, 0x404040);
    }
    dc.TextOut(xs[1] + 4, top + 3, e.name);
    dc.FillRect({xs[2], top, std::min(w, xs[2] + kSwatchWidth), top + row}, SwapRedBlue(e.color));
    dc.MoveTo(0, top + row);
    dc.LineTo(w, top + row);
  }
  for (int x : xs) {
    dc.MoveTo(x, 0);
    dc.LineTo(x, h);
  }
  dc.FrameRect({0, 0, w, h}, 0x000000);
  dc.SelectPen(previousPen);
  dc.SelectFont(previousFont);
}

}  // namespace vx
