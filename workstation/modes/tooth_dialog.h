// Cvx3DToothDlg: the main window of the dental product (mode 2), the mode frame with a curved
// reformation workflow around a dental arch. Besides the frame's MPR layout (a VR view and three
// slice views) it switches to a CPR layout: the CPR view along the tooth curve, slice view 1 and
// six cross-section views across the curve. Its panel adds the tooth curve tools (new, clear,
// show in the CPR view), the spacing of the cross-sections and the CPR thickness, the implant
// models (picker, hide, clear, the expansion outline drawn around each model's cross-section) and
// the image sharpening switch; move and zoom reach the CPR and cross-section views too.
//
// Process-wide values it drives (the views and the CPR tools read them): the cross-section
// spacing (CprSectionSpacing), the curve in the CPR view (CprProfileTicksShown), the cross-section
// turn (CprCrossSectionTilt and ProfileTickAngle), the models (ModelsShown,
// ModelExpansionLevel), the label depth following the slice (MprDepthFollow, set at start and
// never cleared) and the sharpening (StationConfig::EnableConvolution with MprConvolutionEnabled).
//
// Contract: as ModeFrameDialog; UI thread only.
#pragma once

#include <string>
#include <vector>

#include "workstation/modes/mode_frame.h"

namespace vx::tridex {

class Cvx3DToothDlg : public ModeFrameDialog {
 public:
  static constexpr int IDD = 432;
  // The layout type handed to DisplayParams::SetCprLayout.
  static constexpr int kCprLayoutType = 6;
  // The spacing the buttons and the edit keep to (millimetres).
  static constexpr float kMinSpacing = 0.02f;
  static constexpr float kMaxSpacing = 50.0f;

  enum : int {
    kLayoutSwitch = 1026,
    kSharpen = 1154,
    kModelGroup = 1156,
    kModelTitle = 1155,
    kExpand0 = 1231,
    kExpand10 = 1232,
    kExpand15 = 1233,
    kExpand20 = 1234,
    kHideModels = 1051,
    kClearModels = 1053,
    kModelSeparator = 1160,
    kSpareSeparator = 1157,
    kClearCurves = 1135,
    kShowCurve = 1149,
    kSpacingTitle = 1136,
    kSpacingEdit = 1137,
    kSpacingUnit = 1138,
    kSpacingBorder = 1251,
    kSpacingUp = 1101,
    kSpacingDown = 1139,
    kCurveGroup = 1038,
    kThicknessGroup = 1035,
    kCornerText = 1299,  // the template's corner title (unnamed there)
  };
  // The panel groups in the order of FrameOptions::groups.
  enum Group : int {
    kImageGroup = 0,
    kToolGroup,
    kModelsGroup,
    kWindowLevelGroup,
    kMeasureGroup,
    kCurveToolGroup,
    kThicknessSpacingGroup,
    kOutputGroup
  };

  Cvx3DToothDlg();

  // 0 the MPR layout (at start), 1 the CPR layout.
  int LayoutState() const { return layoutState_; }

  // Clamps the requested spacing to [0.02, 50], moves the cross-section views and stores it.
  void SetCprSpacing(float requested);
  // 0 to 3 (none, 1.0, 1.5, 2.0 mm); other levels are ignored. Only that level's button is
  // checked.
  void SelectModelExpansion(int level);
  // Shows or hides every control of a group from `first` on (0 includes the group's frame).
  void ShowControlGroup(int group, bool show, int first);
  // The hover, normal, pressed and disabled pictures last given to a changing button (1026,
  // 1149); zeros for others.
  std::vector<int> SkinOf(int id) const;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;

 private:
  void HideDentalPopups();
  void SkinChanging(int id, int hover, int normal, int pressed, int disabled, const char* tip);
  void RefreshCurveButton();
  void RefreshLayoutButton();
  void OnViewTool(int id, int tool, int code, int typeMask);
  void OnWindowLevelTool();
  void OnLayoutSwitch();
  void OnNewToothCurve();
  void OnClearToothCurves();
  void OnToggleCurve();
  void OnClearMeasurements();
  void OnSpacingStep(float step);
  void OnSpacingEdit();
  // The edit's end (Enter, or the focus leaving it): a typed number is taken within
  // [kMinSpacing, SpacingLimit()], and the edit shows the spacing in effect.
  void OnSpacingEditEnd();
  // The largest spacing that keeps every cross-section on the tooth curve's path (kMaxSpacing
  // without a path).
  float SpacingLimit();
  void OnCprThicknessEdit();
  void OnScreenshot();
  void HideEmptyModelGroup();

  int layoutState_ = 0;
  bool initialised_ = false;
  int layoutSkin_[4] = {};
  int curveSkin_[4] = {};
};

}  // namespace vx::tridex
