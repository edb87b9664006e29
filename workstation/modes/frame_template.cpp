/*
 * Holds one table of controls in dialog units and derives both frame templates from it. The basic
 * 3D template is the table itself; the coronary one is a filtered copy made on first use and then
 * kept. FrameTemplateSpec wraps the chosen controls in a dialog description, while
 * SetFrameTemplateLayout tells the frame which ids belong together as a group and which pictures
 * are separators. The two must agree: a control that one template drops may be listed in that
 * template's groups no more.
 */
#include "workstation/modes/frame_template.h"

#include <vector>

#include "workstation/modes/mode_frame.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;
using D = ModeFrameDialog;

// Buttons are 34 wide and the columns 36 apart, which leaves a gap of 2. The third column ends at
// 567 + 34 = 601, the right edge of the group frames (493 + 108).
constexpr int kBw = 34;  // panel button, dialog units
constexpr int kBh = 16;
constexpr int kX0 = 495;  // the panel's three columns
constexpr int kX1 = 531;
constexpr int kX2 = 567;
constexpr int kTitleText = kCornerTitle;

// Each row gives id, kind, text, x, y, width, height and style. A panel section opens with its
// hidden frame static, and the frames down to the projection group are stacked with a gap of 2:
// the image frame covers y 2 to 50 and the tools frame starts at 52. The bottom group stands
// apart, from 378 to 444. Controls may share a place when they are not shown together, as kText
// and kCross do at (531, 177), both hidden here. When moving a button, keep it inside its group's
// frame.
constexpr ControlSpec kPanel[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 2, 2, 489, 441, 0},
    // Image.
    {1005, ControlKind::Static, nullptr, 493, 2, 108, 48, kHidden},
    {1059, ControlKind::Static, "图像", kX0, 3, 24, 9, 0},
    {1061, ControlKind::Picture, nullptr, 521, 7, 80, 2, 0},
    {D::kVrMip, ControlKind::PushButton, "VR/MIP", kX0, 13, kBw, kBh, 0},
    {D::kOverlay, ControlKind::PushButton, "窗元素", kX1, 13, kBw, kBh, 0},
    {D::kCrossHair, ControlKind::PushButton, "十字线", kX2, 13, kBw, kBh, 0},
    {D::kResetOrientation, ControlKind::PushButton, "重置方向", kX0, 31, kBw, kBh, 0},
    // Tools.
    {1046, ControlKind::Static, nullptr, 493, 52, 108, 38, kHidden},
    {D::kWl, ControlKind::PushButton, "WL", kX0, 53, kBw, kBh, 0},
    {D::kPage, ControlKind::PushButton, "换层", kX1, 53, kBw, kBh, 0},
    {D::kMove, ControlKind::PushButton, "移动", kX2, 53, kBw, kBh, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", kX0, 71, kBw, kBh, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", kX1, 71, kBw, kBh, 0},
    {D::kFlip, ControlKind::PushButton, "颠倒", kX2, 71, kBw, kBh, 0},
    // Window/level.
    {1048, ControlKind::Static, nullptr, 493, 92, 108, 36, kHidden},
    {1041, ControlKind::Static, "WW:", kX0, 97, 16, 9, 0},
    {D::kWidthEdit, ControlKind::Edit, nullptr, 512, 95, 50, 13, CtlStyle::AutoHScroll},
    {1042, ControlKind::Static, "WL:", kX0, 113, 16, 9, 0},
    {D::kLevelEdit, ControlKind::Edit, nullptr, 512, 111, 50, 13, CtlStyle::AutoHScroll},
    {D::kWlList, ControlKind::PushButton, "WLLIST", kX2, 95, kBw, kBh, 0},
    {D::kWlCombo, ControlKind::ComboBox, nullptr, kX2, 111, kBw, 60,
     kHidden | CtlStyle::Disabled | CtlStyle::DropDownList},
    {1055, ControlKind::Static, nullptr, kX0, 95, 1, 1, kHidden},
    {1056, ControlKind::Static, nullptr, kX0, 95, 1, 1, kHidden},
    // Measurement.
    {1034, ControlKind::Static, nullptr, 493, 130, 108, 66, kHidden},
    {1060, ControlKind::Static, "测量", kX0, 131, 24, 9, 0},
    {1062, ControlKind::Picture, nullptr, 521, 135, 80, 2, 0},
    {D::kArrow, ControlKind::PushButton, "箭头", kX0, 141, kBw, kBh, 0},
    {D::kAngle, ControlKind::PushButton, "角度", kX1, 141, kBw, kBh, 0},
    {D::kLine, ControlKind::PushButton, "直线长", kX2, 141, kBw, kBh, 0},
    {D::kCurve, ControlKind::PushButton, "曲线长", kX0, 159, kBw, kBh, 0},
    {D::kArea, ControlKind::PushButton, "曲面积", kX1, 159, kBw, kBh, 0},
    {D::kLock, ControlKind::PushButton, "锁定", kX2, 159, kBw, kBh, 0},
    {D::kClear, ControlKind::PushButton, "清除", kX0, 177, kBw, kBh, 0},
    {D::kText, ControlKind::PushButton, "文字", kX1, 177, kBw, kBh, kHidden},
    {D::kCross, ControlKind::PushButton, "十字", kX1, 177, kBw, kBh, kHidden | CtlStyle::Disabled},
    {D::kDeleteLast, ControlKind::PushButton, "删最后", kX2, 177, kBw, kBh, kHidden},
    {1072, ControlKind::Picture, nullptr, kX0, 195, 106, 1, kHidden},
    // Operations.
    {1038, ControlKind::Static, nullptr, 493, 198, 108, 48, kHidden},
    {1066, ControlKind::Static, "操作", kX0, 199, 24, 9, 0},
    {1071, ControlKind::Picture, nullptr, 521, 203, 80, 2, 0},
    {D::kCutInside, ControlKind::PushButton, "内切", kX0, 209, kBw, kBh, 0},
    {D::kCutOutside, ControlKind::PushButton, "外切", kX1, 209, kBw, kBh, 0},
    {D::kUndoCut, ControlKind::PushButton, "撤销", kX2, 209, kBw, kBh, CtlStyle::Disabled},
    {D::kRestoreCuts, ControlKind::PushButton, "恢复", kX0, 227, kBw, kBh, CtlStyle::Disabled},
    // Projection.
    {1035, ControlKind::Static, nullptr, 493, 248, 108, 40, kHidden},
    {1063, ControlKind::Picture, nullptr, kX0, 249, 106, 2, 0},
    {D::kMaximum, ControlKind::PushButton, "最大", kX0, 254, kBw, 14, 0},
    {D::kMinimum, ControlKind::PushButton, "最小", kX1, 254, kBw, 14, 0},
    {D::kAverage, ControlKind::PushButton, "平均", kX2, 254, kBw, 14, 0},
    {1036, ControlKind::Static, "厚度:", kX0, 273, 22, 9, 0},
    {D::kThicknessEdit, ControlKind::Edit, nullptr, 518, 271, 36, 13, CtlStyle::AutoHScroll},
    {1052, ControlKind::Static, "mm", 556, 273, 12, 9, 0},
    {D::kThicker, ControlKind::PushButton, "上", 569, 270, 16, 14, 0},
    {D::kThinner, ControlKind::PushButton, "下", 586, 270, 16, 14, 0},
    {1057, ControlKind::Static, nullptr, kX0, 249, 1, 1, kHidden},
    // Bottom.
    {1047, ControlKind::Static, nullptr, 493, 378, 108, 66, kHidden},
    {kTitleText, ControlKind::Static, "Voxamo 基础三维", kX0, 379, 106, 10, CtlStyle::Center},
    {kDisclaimer, ControlKind::Static, "【该软件仅供学习与交流使用，不作为临床诊断用途】", kX0, 390,
     106, 18, CtlStyle::Center},
    {D::kVrColor, ControlKind::PushButton, "VR颜色", kX0, 410, kBw, kBh, 0},
    {D::kScreenshot, ControlKind::PushButton, "截图", kX1, 410, kBw, kBh, 0},
    {D::kReset, ControlKind::PushButton, "重置", kX2, 410, kBw, kBh, 0},
    {D::kClearVr, ControlKind::PushButton, "清晰VR", kX0, 428, kBw, kBh, 0},
    {D::kLoad, ControlKind::PushButton, "载入", kX1, 428, kBw, kBh, kHidden},
    // Kept from the resource, unused.
    {1049, ControlKind::PushButton, "M", 0, 0, 10, 10, kHidden},
    {1050, ControlKind::PushButton, "X", 0, 0, 10, 10, kHidden},
    {D::kTest, ControlKind::PushButton, "测试", 0, 0, 10, 10, kHidden},
};

}  // namespace

// Both results view static storage, the constant table or the vector built on the first coronary
// call, so the span stays valid after the return. The vector must not change once it is built, as
// spans already given out point into it.
std::span<const ControlSpec> FrameTemplateControls(FrameTemplate which) {
  if (which == FrameTemplate::kBasic3d) return kPanel;
  // The coronary template: no disclaimer, 颠倒 hidden and disabled.
  static const std::vector<ControlSpec> coronary = [] {
    std::vector<ControlSpec> out;
    // Copied by value, since the table is constant and the edits below are for the coronary
    // template alone.
    for (ControlSpec c : kPanel) {
      // Left out altogether rather than hidden, which is why SetFrameTemplateLayout adds this id
      // to the bottom group for basic 3D only.
      if (c.id == kDisclaimer) continue;
      // Or-ing adds the two bits to whatever style the table gives the button.
      if (c.id == D::kFlip) c.style |= CtlStyle::Hidden | CtlStyle::Disabled;
      // A plain assignment, unlike the line above: the table's Hidden | Disabled becomes Hidden
      // alone, so in this template the button is out of sight but enabled.
      if (c.id == D::kCross) c.style = CtlStyle::Hidden;
      out.push_back(c);
    }
    return out;
  }();
  return coronary;
}

platform::DialogSpec ModeDialogSpec(const char* caption, int w, int h,
                                    std::span<const platform::ControlSpec> controls, int points,
                                    std::uint32_t style) {
  // Only the font face is fixed here; size and window style come from the caller or from the
  // defaults in the declaration.
  return platform::DialogSpec{caption, w, h, "MS Shell Dlg", points, style, controls};
}

// 603 x 445 leaves a margin of 2 to the right of the group frames, which end at 601, and of 1
// below the bottom group, which ends at 444. The controls live as long as the process, so the
// caption is the one thing the caller has to keep alive.
platform::DialogSpec FrameTemplateSpec(const char* caption, FrameTemplate which) {
  return ModeDialogSpec(caption, 603, 445, FrameTemplateControls(which));
}

void SetFrameTemplateLayout(FrameOptions& options, FrameTemplate which) {
  // Groups run from top to bottom, each led by its hidden frame static. The ids are written as
  // numbers and are not derived from the table, so a control added to a section there needs its id
  // here too. Assigning replaces what the options held, so a second call does not list the
  // disclaimer twice.
  options.groups = {
      {1005, 1059, 1061, 1025, 1032, 1009, 1054},
      {1046, 1014, 1013, 1010, 1011, 1012, 1017},
      {1048, 1041, 1044, 1042, 1058, 1045, 1040, 1055, 1056},
      {1034, 1060, 1062, 1015, 1016, 1018, 1019, 1020, 1023, 1021, 1043, 1022, 1024, 1072},
      {1038, 1066, 1067, 1068, 1069, 1070, 1071},
      {1035, 1028, 1029, 1027, 1036, 1037, 1052, 1064, 1065, 1057, 1063},
      {1047, 1073, 1030, 1031, 1006, 1004, kCornerTitle},
  };
  // Relies on the bottom group being the last in the list above; a group added after it would
  // receive the disclaimer instead.
  if (which == FrameTemplate::kBasic3d) options.groups.back().push_back(kDisclaimer);
  // These pictures are also members of their groups above; this second list marks them out as
  // separators.
  options.separators = {1061, 1062, 1063, 1071, 1072};
}

}  // namespace vx::tridex
