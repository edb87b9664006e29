#include "workstation/modes/tooth_dialog.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/modes/model_picker.h"
#include "workstation/modes/section_spacing.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/wl_preset_list.h"
#include "workstation/views/cpr_vertical_view.h"
#include "workstation/views/cpr_view.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;
using D = Cvx3DToothDlg;

constexpr int kBw = 34;  // panel button, dialog units (60 x 34 pixels in this font)
constexpr int kBh = 16;
constexpr int kX0 = 495;  // the panel's three columns
constexpr int kX1 = 531;
constexpr int kX2 = 567;
constexpr int kSmallW = 25;  // the four expansion buttons share one row

// Window type bits.
constexpr int kMpr = 1;
constexpr int kVr = 2;
constexpr int kCpr = 4;
constexpr int kCrossSection = 1024;
// Move and zoom reach MPR, VR, CPR, MIP and cross-section views; rotate the volume views only.
constexpr int kMoveZoomMask = 0x417;
constexpr int kRotateMask = 0x12;
// Window/level as slice views take it: MPR, CPR and cross-section views.
constexpr int kSliceWindowLevelMask = 0x405;

// Host command numbers of the label kinds this dialog handles by type.
constexpr int kToothCurveCommand = 102;
constexpr int kArrowCommand = 8;

constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 2, 2, 489, 441, 0},
    // Image.
    {1005, ControlKind::Static, nullptr, 493, 2, 108, 48, kHidden},
    {1059, ControlKind::Static, "图像", kX0, 3, 24, 9, 0},
    {1061, ControlKind::Picture, nullptr, 521, 7, 80, 2, 0},
    {D::kVrMip, ControlKind::PushButton, "VR/MIP", kX0, 13, kBw, kBh, 0},
    {D::kOverlay, ControlKind::PushButton, "窗元素", kX1, 13, kBw, kBh, 0},
    {D::kCrossHair, ControlKind::PushButton, "十字线", kX2, 13, kBw, kBh, 0},
    {D::kSharpen, ControlKind::PushButton, "增强", kX0, 31, kBw, kBh, 0},
    {D::kResetOrientation, ControlKind::PushButton, "重置方向", kX1, 31, kBw, kBh, kUnused},
    // Tools.
    {1046, ControlKind::Static, nullptr, 493, 52, 108, 38, kHidden},
    {D::kWl, ControlKind::PushButton, "WL", kX0, 53, kBw, kBh, 0},
    {D::kPage, ControlKind::PushButton, "换层", kX1, 53, kBw, kBh, 0},
    {D::kMove, ControlKind::PushButton, "移动", kX2, 53, kBw, kBh, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", kX0, 71, kBw, kBh, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", kX1, 71, kBw, kBh, 0},
    {D::kLayoutSwitch, ControlKind::PushButton, "CPR", kX2, 71, kBw, kBh, 0},
    {D::kFlip, ControlKind::PushButton, "颠倒", kX2, 71, kBw, kBh, kUnused},
    // Models.
    {D::kModelGroup, ControlKind::Static, nullptr, 493, 92, 108, 46, kHidden},
    {D::kModelTitle, ControlKind::Static, "模型", kX0, 93, 24, 9, 0},
    {D::kModelSeparator, ControlKind::Picture, nullptr, 521, 97, 80, 2, kHidden},
    {D::kModels, ControlKind::PushButton, "模型", kX0, 103, kBw, kBh, 0},
    {D::kHideModels, ControlKind::PushButton, "隐藏", kX1, 103, kBw, kBh, 0},
    {D::kClearModels, ControlKind::PushButton, "清除", kX2, 103, kBw, kBh, 0},
    {D::kExpand0, ControlKind::PushButton, "0", kX0, 121, kSmallW, kBh, 0},
    {D::kExpand10, ControlKind::PushButton, "1.0", kX0 + 27, 121, kSmallW, kBh, 0},
    {D::kExpand15, ControlKind::PushButton, "1.5", kX0 + 54, 121, kSmallW, kBh, 0},
    {D::kExpand20, ControlKind::PushButton, "2.0", kX0 + 81, 121, kSmallW, kBh, 0},
    // Window/level.
    {1048, ControlKind::Static, nullptr, 493, 140, 108, 36, kHidden},
    {1041, ControlKind::Static, "WW:", kX0, 145, 16, 9, 0},
    {D::kWidthEdit, ControlKind::Edit, nullptr, 512, 143, 50, 13, CtlStyle::AutoHScroll},
    {1042, ControlKind::Static, "WL:", kX0, 161, 16, 9, 0},
    {D::kLevelEdit, ControlKind::Edit, nullptr, 512, 159, 50, 13, CtlStyle::AutoHScroll},
    {D::kWlList, ControlKind::PushButton, "WLLIST", kX2, 143, kBw, kBh, kUnused},
    {D::kWlCombo, ControlKind::ComboBox, nullptr, kX2, 159, kBw, 60,
     kUnused | CtlStyle::DropDownList},
    {1055, ControlKind::Static, nullptr, kX0, 143, 1, 1, kHidden},
    {1056, ControlKind::Static, nullptr, kX0, 143, 1, 1, kHidden},
    // Measurement.
    {1034, ControlKind::Static, nullptr, 493, 178, 108, 48, kHidden},
    {1060, ControlKind::Static, "测量", kX0, 179, 24, 9, 0},
    {1062, ControlKind::Picture, nullptr, 521, 183, 80, 2, 0},
    {D::kArrow, ControlKind::PushButton, "箭头", kX0, 189, kBw, kBh, 0},
    {D::kAngle, ControlKind::PushButton, "角度", kX1, 189, kBw, kBh, 0},
    {D::kLine, ControlKind::PushButton, "直线长", kX2, 189, kBw, kBh, 0},
    {D::kArea, ControlKind::PushButton, "曲面积", kX0, 207, kBw, kBh, 0},
    {D::kClear, ControlKind::PushButton, "清除", kX1, 207, kBw, kBh, 0},
    {D::kLock, ControlKind::PushButton, "锁定", kX2, 207, kBw, kBh, kUnused},
    {D::kText, ControlKind::PushButton, "文字", kX2, 207, kBw, kBh, kUnused},
    {D::kCross, ControlKind::PushButton, "十字", kX2, 207, kBw, kBh, kUnused},
    {D::kDeleteLast, ControlKind::PushButton, "删最后", kX2, 207, kBw, kBh, kUnused},
    {1072, ControlKind::Picture, nullptr, kX0, 225, 106, 1, kHidden},
    // Curve tool.
    {D::kCurveGroup, ControlKind::Static, nullptr, 493, 228, 108, 30, kHidden},
    {1066, ControlKind::Static, "工具", kX0, 229, 24, 9, 0},
    {1071, ControlKind::Picture, nullptr, 521, 233, 80, 2, 0},
    {D::kCurve, ControlKind::PushButton, "曲线长", kX0, 239, kBw, kBh, 0},
    {D::kShowCurve, ControlKind::PushButton, "显示隐藏", kX1, 239, kBw, kBh, 0},
    {D::kClearCurves, ControlKind::PushButton, "清空", kX2, 239, kBw, kBh, 0},
    // Thickness and spacing.
    {D::kThicknessGroup, ControlKind::Static, nullptr, 493, 260, 108, 40, kHidden},
    {1063, ControlKind::Picture, nullptr, kX0, 261, 106, 2, 0},
    {1036, ControlKind::Static, "厚度:", kX0, 268, 22, 9, 0},
    {D::kThicknessEdit, ControlKind::Edit, nullptr, 518, 266, 36, 13, CtlStyle::AutoHScroll},
    {1052, ControlKind::Static, "mm", 556, 268, 12, 9, 0},
    {D::kThicker, ControlKind::PushButton, "上", 569, 265, 16, 14, 0},
    {D::kThinner, ControlKind::PushButton, "下", 586, 265, 16, 14, 0},
    {D::kSpacingTitle, ControlKind::Static, "间距:", kX0, 286, 22, 9, 0},
    {D::kSpacingBorder, ControlKind::Static, nullptr, 517, 283, 38, 15, kHidden},
    {D::kSpacingEdit, ControlKind::Edit, nullptr, 518, 284, 36, 13,
     CtlStyle::AutoHScroll | CtlStyle::Center},
    {D::kSpacingUnit, ControlKind::Static, "mm", 556, 286, 12, 9, 0},
    {D::kSpacingUp, ControlKind::PushButton, "上", 569, 283, 16, 14, 0},
    {D::kSpacingDown, ControlKind::PushButton, "下", 586, 283, 16, 14, 0},
    {1057, ControlKind::Static, nullptr, kX0, 261, 1, 1, kHidden},
    // Bottom.
    {1047, ControlKind::Static, nullptr, 493, 378, 108, 50, kHidden},
    {D::kCornerText, ControlKind::Static, "Voxamo 齿科三维", kX0, 380, 106, 10, CtlStyle::Center},
    {D::kVrColor, ControlKind::PushButton, "VR颜色", kX0, 392, kBw, kBh, 0},
    {D::kScreenshot, ControlKind::PushButton, "截图", kX1, 392, kBw, kBh, 0},
    {D::kReset, ControlKind::PushButton, "重置", kX2, 392, kBw, kBh, 0},
    {D::kClearVr, ControlKind::PushButton, "清晰VR", kX0, 410, kBw, kBh, 0},
    {D::kLoad, ControlKind::PushButton, "载入", kX1, 410, kBw, kBh, kUnused},
    // In no group: the projection kinds, the cuts and a spare separator stay hidden.
    {D::kMaximum, ControlKind::PushButton, "最大", kX0, 320, kBw, 14, kUnused},
    {D::kMinimum, ControlKind::PushButton, "最小", kX1, 320, kBw, 14, kUnused},
    {D::kAverage, ControlKind::PushButton, "平均", kX2, 320, kBw, 14, kUnused},
    {D::kCutInside, ControlKind::PushButton, "内切", kX0, 338, kBw, kBh, kUnused},
    {D::kCutOutside, ControlKind::PushButton, "外切", kX1, 338, kBw, kBh, kUnused},
    {D::kUndoCut, ControlKind::PushButton, "撤销", kX2, 338, kBw, kBh, kUnused},
    {D::kRestoreCuts, ControlKind::PushButton, "恢复", kX0, 356, kBw, kBh, kUnused},
    {D::kSpareSeparator, ControlKind::Picture, nullptr, kX0, 374, 106, 2, kHidden},
    // Kept from the resource, unused.
    {1049, ControlKind::PushButton, "M", 0, 0, 10, 10, kHidden},
    {1050, ControlKind::PushButton, "X", 0, 0, 10, 10, kHidden},
};

const platform::DialogSpec kSpec = ModeDialogSpec("Voxamo 齿科三维", 603, 445, kControls);

const FrameOptions& ToothOptions() {
  static const FrameOptions options = [] {
    FrameOptions o;
    o.spec = &kSpec;
    // Stacked from the top in this order; hidden groups keep their place.
    o.groups = {
        {1005, 1059, 1061, 1025, 1032, 1009, 1054, D::kSharpen},
        {1046, 1014, 1013, 1010, 1011, 1012, 1017, D::kLayoutSwitch},
        {D::kModelGroup, D::kModelTitle, D::kModels, D::kExpand0, D::kExpand10, D::kExpand15,
         D::kExpand20, D::kHideModels, D::kClearModels, D::kModelSeparator},
        {1048, 1041, 1044, 1042, 1058, 1045, 1040, 1055, 1056},
        {1034, 1060, 1062, 1015, 1016, 1018, 1019, 1020, 1023, 1021, 1043, 1024, 1072},
        {D::kCurveGroup, 1066, 1071, D::kClearCurves, D::kCurve, D::kShowCurve},
        {D::kThicknessGroup, 1036, 1037, 1052, 1064, 1065, 1057, 1063, D::kSpacingTitle,
         D::kSpacingEdit, D::kSpacingUnit, D::kSpacingUp, D::kSpacingDown, D::kSpacingBorder},
        {1047, 1073, 1030, 1031, 1006, 1004, D::kCornerText},
    };
    o.separators = {1061, 1062, 1063, 1071, D::kModelSeparator, D::kSpareSeparator};
    o.skins = {
        {D::kCurve, 317, 318, 316, 318, "CPR曲线", false},
        {D::kClear, 323, 324, 322, 324, "清除测量标注", false},
        {D::kClearCurves, 323, 324, 322, 324, "清除CPR曲线", false},
        {D::kModels, 463, 464, 462, 464, "模型加载对话框", false},
        {D::kHideModels, 356, 357, 355, 357, "显示/隐藏 模型", false},
        {D::kClearModels, 323, 324, 322, 324, "清空模型", false},
        {D::kSharpen, 466, 467, 465, 467, "设置/取消 图像锐化", true},
        {D::kSpacingUp, 364, 365, 363, 365, "", false},
        {D::kSpacingDown, 361, 362, 360, 362, "", false},
        // Caption only.
        {D::kExpand0, 0, 0, 0, 0, "模型不扩展", true},
        {D::kExpand10, 0, 0, 0, 0, "模型扩展1.0mm", true},
        {D::kExpand15, 0, 0, 0, 0, "模型扩展1.5mm", true},
        {D::kExpand20, 0, 0, 0, 0, "模型扩展2.0mm", true},
    };
    o.closeQuestion = "退出齿科三维？";
    o.title = ConfiguredFrameTitle;
    o.configuredTitleAtStart = true;
    o.modelPicker = true;
    return o;
  }();
  return options;
}

// The text of an edit read as a decimal number, with a point whatever the locale; text that is
// not one reads as 0.
float EditNumber(const std::string& text) { return float(platform::ReadDecimalReal(text)); }

}  // namespace

Cvx3DToothDlg::Cvx3DToothDlg() : ModeFrameDialog(ToothOptions()) {}

bool Cvx3DToothDlg::OnInitDialog() {
  initialised_ = false;
  // Paging a slice view moves every label point to the new depth from now on.
  MprDepthFollow = true;
  layoutState_ = 0;
  if (!ModeFrameDialog::OnInitDialog()) return false;
  SetItemText(kSpacingEdit, SpacingText(CprSectionSpacing));
  DarkenEdits({kSpacingEdit});
  // No window/level preset is offered here: the list and its popup stay empty (and hidden).
  ResetContent(kWlCombo);
  if (WlList()) WlList()->Names().clear();
  if (DisplayParams* params = Canvas() ? Canvas()->Params() : nullptr) {
    params->SetCprLayout(kCprLayoutType);
    // The cross-sections start one spacing apart, at the spacing that holds now.
    int k = 0;
    for (int i = 0; i < params->layoutCount; ++i)
      if (params->layouts[i].type == kCrossSection)
        params->layouts[i].extra = int(float(k++) * 1000.0f * CprSectionSpacing);
  }
  RefreshLayoutButton();
  RefreshCurveButton();
  SetButtonChecked(kSharpen, Station().EnableConvolution != 0);
  SelectModelExpansion(1);
  HideEmptyModelGroup();
  // Again, and large enough for both layouts' panels: the CPR layout's groups measured in sight,
  // then out of sight as the panel starts.
  ShowControlGroup(kCurveToolGroup, true, 1);
  ShowControlGroup(kThicknessSpacingGroup, true, 1);
  const QSize cprLeast = PanelMinimumSize();
  ShowControlGroup(kCurveToolGroup, false, 0);
  ShowControlGroup(kThicknessSpacingGroup, false, 0);
  LayoutControls();
  ApplyPanelMinimumSize(cprLeast);
  initialised_ = true;
  return true;
}

void Cvx3DToothDlg::HideEmptyModelGroup() {
  if (!Canvas() || !Canvas()->Canvas()) return;
  // The library loads with the host's model manager (the program folder's vxMDB).
  if (Canvas()->Canvas()->Host().Models().ModelCount() == 0)
    ShowControlGroup(kModelsGroup, false, 0);
}

void Cvx3DToothDlg::ShowControlGroup(int group, bool show, int first) {
  const auto& groups = Options().groups;
  if (group < 0 || group >= int(groups.size())) return;
  const std::vector<int>& ids = groups[std::size_t(group)];
  for (std::size_t i = std::size_t(std::max(0, first)); i < ids.size(); ++i) {
    // Template-only: the spacing edit's border (the edit draws its own on the dark panel) and an
    // anchor point on the separator.
    if (ids[i] == kSpacingBorder || ids[i] == 1057) continue;
    ShowItem(ids[i], show);
  }
}

std::vector<int> Cvx3DToothDlg::SkinOf(int id) const {
  const int* s = id == kLayoutSwitch ? layoutSkin_ : id == kShowCurve ? curveSkin_ : nullptr;
  if (!s) return {0, 0, 0, 0};
  return {s[0], s[1], s[2], s[3]};
}

void Cvx3DToothDlg::SkinChanging(int id, int hover, int normal, int pressed, int disabled,
                                 const char* tip) {
  int* s = id == kLayoutSwitch ? layoutSkin_ : curveSkin_;
  s[0] = hover, s[1] = normal, s[2] = pressed, s[3] = disabled;
  if (!Button(id)) TridexButton::Attach(*this, id);
  Skin(id, hover, normal, pressed, disabled, tip);
}

void Cvx3DToothDlg::RefreshLayoutButton() {
  if (layoutState_ == 0)
    SkinChanging(kLayoutSwitch, 423, 424, 422, 424, "切换CPR布局");
  else
    SkinChanging(kLayoutSwitch, 426, 427, 425, 427, "切换MPR布局");
}

void Cvx3DToothDlg::RefreshCurveButton() {
  if (CprProfileTicksShown != 0)
    SkinChanging(kShowCurve, 356, 357, 355, 357, "显示/隐藏 CPR曲线");
  else
    SkinChanging(kShowCurve, 305, 306, 304, 306, "显示/隐藏 CPR曲线");
}

void Cvx3DToothDlg::SelectModelExpansion(int level) {
  if (level < 0 || level > 3) return;
  ModelExpansionLevel = level;
  for (int i = 0; i < 4; ++i) SetButtonChecked(kExpand0 + i, i == level);
}

void Cvx3DToothDlg::SetCprSpacing(float requested) {
  // A request that is not a positive number takes the floor.
  float c = requested;
  if (!(requested > 0.0f))
    c = kMinSpacing;
  else if (requested >= kMaxSpacing)
    c = kMaxSpacing;
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (host && host->Windows().WindowCount() > 0) {
    WindowManager& windows = host->Windows();
    const int count = windows.WindowCount();
    const int active = windows.ResolveActiveIndex();
    WindowInterface* current = windows.GetWindow(active);
    auto crossSection = [&](int k) {
      WindowInterface* v = windows.GetWindow(k);
      return v && v->GetType() == kCrossSection ? v : nullptr;
    };
    if (current && current->GetType() == kCrossSection) {
      // Spread from the active cross-section both ways; it keeps its own position.
      const float h = current->GetCprOffset();
      int step = 0;
      for (int k = active + 1; k < count; ++k)
        if (WindowInterface* v = crossSection(k)) v->SetCprOffset(h + float(++step) * c);
      step = 0;
      for (int k = active - 1; k >= 0; --k)
        if (WindowInterface* v = crossSection(k)) v->SetCprOffset(h - float(++step) * c);
    } else {
      // The first cross-section keeps its position; the others follow it.
      bool first = true;
      float e = 0.0f;
      int step = 0;
      for (int k = 0; k < count; ++k) {
        WindowInterface* v = crossSection(k);
        if (!v) continue;
        if (first) {
          e = v->GetCprOffset();
          first = false;
        } else {
          v->SetCprOffset(e + float(++step) * c);
        }
      }
    }
  }
  CprSectionSpacing = c;
}

void Cvx3DToothDlg::HideDentalPopups() {
  for (QWidget* popup : {static_cast<QWidget*>(WlList()), static_cast<QWidget*>(ModelPicker()),
                         static_cast<QWidget*>(VrColorList())})
    if (popup && popup->isVisible()) popup->hide();
}

void Cvx3DToothDlg::OnSize(std::uint32_t, int, int) {
  LayoutControls();
  HideDentalPopups();
}

void Cvx3DToothDlg::OnMove(int, int) { HideDentalPopups(); }

void Cvx3DToothDlg::OnLButtonDown(std::uint32_t, platform::Point) { HideDentalPopups(); }

std::intptr_t Cvx3DToothDlg::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  switch (msg) {
    case WM_CPR_TOOL_CHANGED:
      // Every CPR and cross-section view follows the tooth curve being drawn or edited; the
      // host then rebuilds their path at its next frame.
      if (host) {
        host->Windows().SetCprToolIdAll(int(wParam));
        host->OnCprToolChanged(int(wParam));
      }
      return platform::Dialog::OnMessage(msg, wParam, lParam);
    case WM_MODEL_CHOSEN:
      // The chosen library model becomes the show the next click places.
      if (host) host->Models().CreateModelShow(int(wParam));
      return platform::Dialog::OnMessage(msg, wParam, lParam);
    default: return ModeFrameDialog::OnMessage(msg, wParam, lParam);
  }
}

void Cvx3DToothDlg::OnCommand(int id, int code) {
  if (code == platform::EN_CHANGE) {
    if (id == kThicknessEdit) return OnCprThicknessEdit();
    if (id == kSpacingEdit) return OnSpacingEdit();
    return ModeFrameDialog::OnCommand(id, code);
  }
  if (code == platform::EN_KILLFOCUS && id == kSpacingEdit) return OnSpacingEditEnd();
  // Enter in the spacing edit ends the edit.
  if (code == platform::BN_CLICKED && id == platform::IDOK)
    if (QWidget* edit = Item(kSpacingEdit); edit && focusWidget() == edit)
      return OnSpacingEditEnd();
  if (code != platform::BN_CLICKED) return ModeFrameDialog::OnCommand(id, code);
  // The spacing steps work without a canvas too.
  if (id == kSpacingUp) return OnSpacingStep(0.02f);
  if (id == kSpacingDown) return OnSpacingStep(-0.02f);
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  switch (id) {
    case kMove: return OnViewTool(id, 2, 2002, kMoveZoomMask);
    case kZoom: return OnViewTool(id, 3, 2003, kMoveZoomMask);
    case kRotate: return OnViewTool(id, 4, 2001, kRotateMask);
    case kWl: return OnWindowLevelTool();
    case kClear: return OnClearMeasurements();
    case kCurve: return OnNewToothCurve();
    case kDeleteLast: return Render();
    case kLayoutSwitch: return OnLayoutSwitch();
    case kScreenshot: return OnScreenshot();
    case kReset:
      if (!Canvas()) return;
      CprCrossSectionTilt = 0.0f;
      ProfileTickAngle = 0.0f;
      Canvas()->Command(1018, 0, 0x7fff, 0);
      return Render();
    case kHideModels:
      if (!host) return;
      ModelsShown = ModelsShown ? 0 : 1;
      host->Windows().InvalidateAll();
      return Render();
    case kClearModels:
      if (!host) return;
      ModelsShown = 1;
      host->Models().ClearModelShows();
      host->Windows().InvalidateAll();
      return Render();
    case kClearCurves: return OnClearToothCurves();
    case kShowCurve: return OnToggleCurve();
    case kSharpen: {
      if (!Canvas()) return;
      StationConfig& config = Station();
      config.EnableConvolution = config.EnableConvolution ? 0 : 1;
      MprConvolutionEnabled = config.EnableConvolution != 0;
      // The check shows the state at start; the slice views draw anew.
      if (host) host->Windows().InvalidateAll();
      return Render();
    }
    case kExpand0:
    case kExpand10:
    case kExpand15:
    case kExpand20:
      if (!Canvas()) return;
      SelectModelExpansion(id - kExpand0);
      if (host) host->Windows().InvalidateAll();
      return Render();
    default: return ModeFrameDialog::OnCommand(id, code);
  }
}

void Cvx3DToothDlg::OnViewTool(int id, int tool, int code, int typeMask) {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!host) return;
  if (Canvas()->GetActiveTool() == tool) {
    host->GiveViewTool(~0, 0, 0);
    SetButtonChecked(id, false);
  } else {
    host->GiveViewTool(typeMask, tool, code);
    for (int other : {kMove, kZoom, kRotate, kPage, kWl, kCutInside, kCutOutside})
      SetButtonChecked(other, other == id);
  }
  Render();
}

void Cvx3DToothDlg::OnWindowLevelTool() {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!host) return;
  const int active = Canvas()->GetActiveTool();
  if (active == 1 || active == 9) {
    host->GiveViewTool(~0, 0, 0);
    SetButtonChecked(kWl, false);
  } else {
    host->GiveViewTool(kSliceWindowLevelMask, 1, 2004);
    host->GiveViewTool(kVr, 9, 1004);
    SetButtonChecked(kWl, true);
    for (int other : {kPage, kMove, kZoom, kRotate}) SetButtonChecked(other, false);
  }
  Render();
}

void Cvx3DToothDlg::OnLayoutSwitch() {
  if (!Canvas()) return;
  ShowWork* host = Canvas()->Host();
  auto view = [&](int k) { return host ? host->Windows().GetWindow(k) : nullptr; };
  auto show = [&](int k, int shown) {
    if (WindowInterface* v = view(k)) {
      v->SetShown(shown);
      if (shown) v->Invalidate();
    }
  };
  if (host && host->Windows().AnyMaximised()) host->Windows().RestoreMaximised();
  if (layoutState_ == 0) {
    for (int k : {0, 2, 3}) show(k, 0);
    for (int k = 4; k <= 10; ++k) show(k, 1);
    layoutState_ = 1;
    RefreshLayoutButton();
    if (host) {
      host->Labels().DeleteLabelsOfCprVerticalWindows();
      host->Labels().TypeCommand(kToothCurveCommand, 2, 1);
    }
    ShowControlGroup(kCurveToolGroup, true, 1);
    ShowControlGroup(kThicknessSpacingGroup, true, 1);
  } else {
    for (int k = 4; k <= 10; ++k) show(k, 0);
    for (int k : {0, 2, 3}) show(k, 1);
    layoutState_ = 0;
    RefreshLayoutButton();
    // The cross-sections' labels go, the tooth curves are hidden (kept).
    Canvas()->Command(2029, kToothCurveCommand, 2, 0);
    ShowControlGroup(kCurveToolGroup, false, 1);
    ShowControlGroup(kThicknessSpacingGroup, false, 1);
  }
  // The groups shown or hidden take their place in the panel: closed up above the bottom group
  // when the window is low.
  LayoutControls();
  Render();
}

void Cvx3DToothDlg::OnToggleCurve() {
  if (!Canvas()) return;
  CprProfileTicksShown = CprProfileTicksShown ? 0 : 1;
  RefreshCurveButton();
  // The CPR views draw the curve (or not) at their next render.
  if (ShowWork* host = Canvas()->Host()) host->Windows().InvalidateAll();
  Render();
}

void Cvx3DToothDlg::OnClearToothCurves() {
  if (!Canvas()) return;
  CprProfileTicksShown = 0;
  OnToggleCurve();
  CprCrossSectionTilt = 0.0f;
  ProfileTickAngle = 0.0f;
  if (ShowWork* host = Canvas()->Host()) {
    host->Labels().DeleteLabelsOfCprVerticalWindows();
    host->Labels().TypeCommand(kToothCurveCommand, 1, 0);
    host->Windows().InvalidateAll();
  }
  Render();
}

void Cvx3DToothDlg::OnNewToothCurve() {
  if (!Canvas()) return;
  CprProfileTicksShown = 0;
  OnToggleCurve();
  OnClearToothCurves();
  // The next clicks in a view place the new curve; a right click finishes it.
  if (ShowWork* host = Canvas()->Host()) host->LabelCommand(kToothCurveCommand, -1, 0, "");
}

void Cvx3DToothDlg::OnClearMeasurements() {
  if (!Canvas()) return;
  if (ShowWork* host = Canvas()->Host()) {
    host->Labels().DeleteLabelsOfCprVerticalWindows();
    host->Labels().TypeCommand(kArrowCommand, 1, 0);
  }
  // The kinds go by the type a label reports: line lengths report 2 and angles 42, so these
  // two commands take them along with plain lines; 41 is the curve area.
  for (int command : {2, 42, 41}) Canvas()->Command(2029, command, 1, 0);
  Render();
}

void Cvx3DToothDlg::OnSpacingStep(float step) {
  SetCprSpacing(CprSectionSpacing + step);
  // The edit's change applies the written value (rounded to 0.01 mm) once more.
  SetItemText(kSpacingEdit, SpacingText(CprSectionSpacing));
  Render();
}

float Cvx3DToothDlg::SpacingLimit() {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!host) return kMaxSpacing;
  WindowManager& windows = host->Windows();
  float length = 0.0f;
  std::vector<WindowInterface*> sections;
  for (int k = 0; k < windows.WindowCount(); ++k) {
    WindowInterface* v = windows.GetWindow(k);
    if (!v) continue;
    if (v->GetType() == kCrossSection) sections.push_back(v);
    if (const auto* cpr = dynamic_cast<const WindowCpr*>(v); cpr && length <= 0.0f)
      length = cpr->GetCurveLength();
  }
  // Without a tooth curve the cross-sections follow no path.
  if (sections.empty() || std::any_of(sections.begin(), sections.end(), [](WindowInterface* v) {
        return v->IsCprVerticalReady() == 0;
      }))
    return kMaxSpacing;
  // As SetCprSpacing spreads them: round the active cross-section, else on from the first.
  const WindowInterface* active = windows.GetWindow(windows.ResolveActiveIndex());
  const auto at = std::find(sections.begin(), sections.end(), active);
  const int before = at == sections.end() ? 0 : int(at - sections.begin());
  const int after = int(sections.size()) - before - 1;
  const float anchor = sections[std::size_t(before)]->GetCprOffset();
  return SectionSpacingLimit(length, anchor, before, after, kMinSpacing, kMaxSpacing);
}

void Cvx3DToothDlg::OnSpacingEdit() {
  if (!initialised_ || !Canvas()) return;
  const float value = EditNumber(GetItemText(kSpacingEdit));
  // Other text (0, negatives, words, beyond the limit) leaves the spacing as it is while typing;
  // the edit's end shows what holds.
  if (!(value > 0.0f && value <= SpacingLimit())) return;
  SetCprSpacing(value);
  Render();
}

void Cvx3DToothDlg::OnSpacingEditEnd() {
  if (!initialised_) return;
  const std::string text = GetItemText(kSpacingEdit);
  // A number beyond the range is taken at its nearer end; text that is no number leaves the
  // spacing as it was.
  if (Canvas()) {
    const std::optional<float> wanted = TypedSpacing(text, kMinSpacing, SpacingLimit());
    if (wanted && *wanted != CprSectionSpacing) {
      SetCprSpacing(*wanted);
      Render();
    }
  }
  const std::string shown = SpacingText(CprSectionSpacing);
  if (text != shown) SetItemText(kSpacingEdit, shown);
}

void Cvx3DToothDlg::OnCprThicknessEdit() {
  if (!Canvas()) return;
  float value = EditNumber(GetItemText(kThicknessEdit));
  if (!(value > 0.0f)) value = 0.0f;
  Canvas()->Command(1019, 15, -1, int(value * 1000.0f));
  Render();
}

void Cvx3DToothDlg::OnScreenshot() { SaveScreenshotAs("ScreenShot"); }

}  // namespace vx::tridex
