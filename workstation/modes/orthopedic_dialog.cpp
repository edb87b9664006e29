/*
 * Sets up the orthopedic mode window as data for the shared mode frame and adds three buttons that
 * recolour the active view. The control table gives the layout, and the options built from it name
 * the groups, separators and button skins; the constructor hands both to the base class. Clicks
 * reach OnCommand, which turns the three colour buttons into preset numbers and passes everything
 * else to the frame. Applying a preset looks its number up in the colour list, replaces the view's
 * colour and opacity points and renders.
 */
#include "workstation/modes/orthopedic_dialog.h"

#include "platform/text.h"
#include "workstation/modes/frame_template.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/vr_presets.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;
using D = Cvx3DOrthopedicDlg;

// The panel: three columns of buttons of 40 x 18 dialog units (60 x 34 pixels in this font).
constexpr int kBw = 40;
// With a height of 18 and a row pitch of 20, rows stand 2 units apart. Columns do too: 582 + 40 +
// 2 = 624, and 624 + 42 = 666.
constexpr int kBh = 18;
constexpr int kX0 = 582;
constexpr int kX1 = 624;
constexpr int kX2 = 666;
constexpr int kTitleW = 58;
// The line beside a title starts at 582 + 58 + 2 = 642 and is 666 + 40 - 642 = 64 wide, so it ends
// at 706, flush with the third button column. Changing the title width moves and resizes the lines
// with it.
constexpr int kLineX = kX0 + kTitleW + 2;
constexpr int kLineW = kX2 + kBw - kLineX;
constexpr int kRow = 20;  // row pitch

// These ids are named because the table and the option lists below both use them; the two places
// must agree.
constexpr int kSeparatorA = 1075;
constexpr int kSeparatorB = 1076;
constexpr int kOneKeyTitle = 1249;
constexpr int kImplantTitle = 1253;
constexpr int kColourTitle = 1255;

// Each row holds id, kind, caption, x, y, width, height and extra style, in dialog units. The
// hidden statics 1005 and 1047 span their blocks: 1005 runs from y 2 to 292, around buttons that
// end at 277, and 1047 from 453 to 477, around the bottom row. A button added to a block should
// stay inside its rectangle. The unused controls share the spot at y 300, so showing several of
// them would stack them on one another.
constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 2, 2, 574, 475, 0},
    // The upper block: one group that moves as a whole.
    {1005, ControlKind::Static, nullptr, 580, 2, 126, 290, kHidden},
    {1059, ControlKind::Static, "图像基本操作", kX0, 3, kTitleW, 10, 0},
    {1061, ControlKind::Picture, nullptr, kLineX, 8, kLineW, 2, 0},
    {D::kMove, ControlKind::PushButton, "移动", kX0, 15, kBw, kBh, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", kX1, 15, kBw, kBh, 0},
    {D::kWl, ControlKind::PushButton, "WL", kX2, 15, kBw, kBh, 0},
    {D::kWlList, ControlKind::PushButton, "WLLIST", kX0, 15 + kRow, kBw, kBh, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", kX1, 15 + kRow, kBw, kBh, 0},
    {D::kResetOrientation, ControlKind::PushButton, "重置方向", kX2, 15 + kRow, kBw, kBh, 0},
    {1060, ControlKind::Static, "骨科标记测量", kX0, 60, kTitleW, 10, 0},
    {1062, ControlKind::Picture, nullptr, kLineX, 65, kLineW, 2, 0},
    {D::kArrow, ControlKind::PushButton, "标记", kX0, 72, kBw, kBh, 0},
    {D::kLine, ControlKind::PushButton, "直线长", kX1, 72, kBw, kBh, 0},
    {D::kAngle, ControlKind::PushButton, "角度", kX2, 72, kBw, kBh, 0},
    {D::kCurve, ControlKind::PushButton, "曲线长", kX0, 72 + kRow, kBw, kBh, 0},
    {D::kArea, ControlKind::PushButton, "曲面积", kX1, 72 + kRow, kBw, kBh, 0},
    {D::kLock, ControlKind::PushButton, "锁定", kX2, 72 + kRow, kBw, kBh, 0},
    {D::kClear, ControlKind::PushButton, "清除", kX0, 72 + 2 * kRow, kBw, kBh, 0},
    {1066, ControlKind::Static, "三维切割工具", kX0, 137, kTitleW, 10, 0},
    {1071, ControlKind::Picture, nullptr, kLineX, 142, kLineW, 2, 0},
    {D::kCutInside, ControlKind::PushButton, "内切", kX0, 149, kBw, kBh, 0},
    {D::kCutOutside, ControlKind::PushButton, "外切", kX1, 149, kBw, kBh, 0},
    {D::kUndoCut, ControlKind::PushButton, "撤销", kX2, 149, kBw, kBh, CtlStyle::Disabled},
    {D::kRestoreCuts, ControlKind::PushButton, "恢复", kX0, 149 + kRow, kBw, kBh,
     CtlStyle::Disabled},
    // The VR plane cut; shown when configured.
    {D::kFlip, ControlKind::PushButton, "颠倒", kX1, 149 + kRow, kBw, kBh, kHidden},
    {kOneKeyTitle, ControlKind::Static, "一键操作", kX0, 194, kTitleW, 10, 0},
    {kSeparatorA, ControlKind::Picture, nullptr, kLineX, 199, kLineW, 2, 0},
    {kImplantTitle, ControlKind::Static, "虚拟手术植入", kX0, 210, kTitleW, 10, 0},
    {1072, ControlKind::Picture, nullptr, kLineX, 215, kLineW, 2, 0},
    {D::kModels, ControlKind::PushButton, "模型", kX0, 222, kBw, kBh, 0},
    {kColourTitle, ControlKind::Static, "三维配色", kX0, 247, kTitleW, 10, 0},
    {kSeparatorB, ControlKind::Picture, nullptr, kLineX, 252, kLineW, 2, 0},
    {D::kCommonColours, ControlKind::PushButton, "普通", kX0, 259, kBw, kBh, 0},
    {D::kFixation1, ControlKind::PushButton, "内固1", kX1, 259, kBw, kBh, 0},
    {D::kFixation2, ControlKind::PushButton, "内固2", kX2, 259, kBw, kBh, 0},
    // The bottom block.
    {1047, ControlKind::Static, nullptr, 580, 453, 126, 24, kHidden},
    {D::kScreenshot, ControlKind::PushButton, "截图", kX0, 456, kBw, kBh, 0},
    {D::kReset, ControlKind::PushButton, "重置", kX1, 456, kBw, kBh, 0},
    {D::kClearVr, ControlKind::PushButton, "清晰VR", kX2, 456, kBw, kBh, 0},
    // The frame's controls this panel does not use: bound, hidden, without a usable button.
    {1046, ControlKind::Static, nullptr, 580, 300, 10, 10, kHidden},
    {1048, ControlKind::Static, nullptr, 580, 300, 10, 10, kHidden},
    {1034, ControlKind::Static, nullptr, 580, 300, 10, 10, kHidden},
    {1038, ControlKind::Static, nullptr, 580, 300, 10, 10, kHidden},
    {1035, ControlKind::Static, nullptr, 580, 300, 10, 10, kHidden},
    {D::kLoad, ControlKind::PushButton, "载入", kX0, 300, kBw, kBh, kUnused},
    {D::kCrossHair, ControlKind::PushButton, "十字线", kX0, 300, kBw, kBh, kUnused},
    {D::kPage, ControlKind::PushButton, "换层", kX0, 300, kBw, kBh, kUnused},
    {D::kText, ControlKind::PushButton, "文字", kX0, 300, kBw, kBh, kUnused},
    {D::kDeleteLast, ControlKind::PushButton, "删最后", kX0, 300, kBw, kBh, kUnused},
    {D::kVrMip, ControlKind::PushButton, "VR/MIP", kX0, 300, kBw, kBh, kUnused},
    {D::kMaximum, ControlKind::PushButton, "最大", kX0, 300, kBw, kBh, kUnused},
    {D::kMinimum, ControlKind::PushButton, "最小", kX0, 300, kBw, kBh, kUnused},
    {D::kAverage, ControlKind::PushButton, "平均", kX0, 300, kBw, kBh, kUnused},
    {D::kOverlay, ControlKind::PushButton, "窗元素", kX0, 300, kBw, kBh, kUnused},
    {1036, ControlKind::Static, "厚度:", kX0, 300, 22, 9, kUnused},
    {D::kThicknessEdit, ControlKind::Edit, nullptr, kX0, 300, 36, 13, kUnused},
    {D::kWlCombo, ControlKind::ComboBox, nullptr, kX0, 300, kBw, 60,
     kUnused | CtlStyle::DropDownList},
    {1041, ControlKind::Static, "WW:", kX0, 300, 16, 9, kUnused},
    {1042, ControlKind::Static, "WL:", kX0, 300, 16, 9, kUnused},
    {D::kCross, ControlKind::PushButton, "十字", kX0, 300, kBw, kBh, kUnused},
    {D::kWidthEdit, ControlKind::Edit, nullptr, kX0, 300, 50, 13, kUnused},
    {D::kLevelEdit, ControlKind::Edit, nullptr, kX0, 300, 50, 13, kUnused},
    {1052, ControlKind::Static, "mm", kX0, 300, 12, 9, kUnused},
    {1055, ControlKind::Static, nullptr, kX0, 300, 1, 1, kUnused},
    {1056, ControlKind::Static, nullptr, kX0, 300, 1, 1, kUnused},
    {1057, ControlKind::Static, nullptr, kX0, 300, 1, 1, kUnused},
    {1063, ControlKind::Picture, nullptr, kX0, 300, 1, 1, kUnused},
    {D::kThicker, ControlKind::PushButton, "上", kX0, 300, 16, 14, kUnused},
    {D::kThinner, ControlKind::PushButton, "下", kX0, 300, 16, 14, kUnused},
    {D::kVrColor, ControlKind::PushButton, "VR颜色", kX0, 300, kBw, kBh, kUnused},
    {D::kTest, ControlKind::PushButton, "测试", kX0, 300, kBw, kBh, kUnused},
    {1049, ControlKind::PushButton, "M", 0, 0, 10, 10, kHidden},
    {1050, ControlKind::PushButton, "X", 0, 0, 10, 10, kHidden},
};

// The size leaves a margin of 2 units: the panel ends at 706 of 708 across, and the canvas frame
// at 2 + 475 = 477 of 479 down.
const platform::DialogSpec kSpec =
    ModeDialogSpec("Voxamo 骨科dorirerov", 708, 479, kControls, 8, kModeDialogStyleNoMinimise);

// Built once, on the first call, and then shared by every dialog of this kind, so
// ConfiguredFrameOptions is asked only that one time. The options are const and live until the
// program ends, as does the spec they point to.
const FrameOptions& OrthopedicOptions() {
  static const FrameOptions options = [] {
    // The groups assigned next are told apart by position: the five empty entries keep the bottom
    // block in seventh place. The first group also lists the ids of this panel's own titles,
    // separators and colour buttons, so a control added to the upper block needs its id there to
    // belong to the group.
    FrameOptions o = ConfiguredFrameOptions(&kSpec, "退出骨科三维？");
    // The whole upper panel is one group; the frame's middle groups have no members here.
    o.groups = {
        {1005, 1059,          1061,         1054,        1046, 1010, 1011,        1012,
         1014, 1058,          1038,         1066,        1067, 1068, 1069,        1070,
         1071, 1060,          1062,         1015,        1016, 1018, 1019,        1020,
         1023, 1021,          1022,         1024,        1072, 1033, kSeparatorA, kOneKeyTitle,
         1063, kImplantTitle, kColourTitle, kSeparatorB, 1235, 1236, 1237,        1017},
        {},
        {},
        {},
        {},
        {},
        {1047, 1030, 1031, 1004},
    };
    // These are the visible Picture rows of the table, each 2 units high. The hidden picture 1063
    // is left out.
    o.separators = {1061, 1062, 1071, 1072, kSeparatorA, kSeparatorB};
    // Gives skins to buttons by command id: the mark button, the model button and the three colour
    // buttons. In each row the second and fourth image numbers are the same.
    o.skins = {
        {D::kArrow, 499, 500, 498, 500, "标记点", false},
        {D::kModels, 463, 464, 462, 464, "模型加载对话框", false},
        {D::kCommonColours, 543, 544, 542, 544, "VR常用配色", false},
        {D::kFixation1, 537, 538, 536, 538, "内固定配色1", false},
        {D::kFixation2, 540, 541, 539, 541, "内固定配色2", false},
    };
    o.crossHairStart = 0;
    // The mask has the bits 2 and 16 set, which is not the pair 2 and 64 that ApplyColourPreset
    // tests on the view type.
    o.vrWindowLevelMask = 0x12;
    o.markLabelCommand = 10008;
    o.presetPickerOnly = true;
    o.modelShowOnTest = true;
    o.convolution = true;
    o.modelPicker = true;
    return o;
  }();
  return options;
}

}  // namespace

// The base is constructed before anything of this class, so the options come from a function that
// builds them on demand. The reference stays valid for the dialog's whole life.
Cvx3DOrthopedicDlg::Cvx3DOrthopedicDlg() : ModeFrameDialog(OrthopedicOptions()) {}

// Works on the active window only. Without a canvas, a host, a colour list or a preset of that
// number it returns before touching the view, which then keeps its present colours.
void Cvx3DOrthopedicDlg::ApplyColourPreset(int number) {
  ShowWork* host = Canvas() ? Canvas()->Host() : nullptr;
  if (!host || !VrColorList()) return;
  const VrColorPreset* preset = nullptr;
  // Matches the preset's own index, not its place in the list, and skips null entries. The loop
  // doesn't stop at a hit, so if two presets carry the same number the later one is used.
  for (const auto& p : VrColorList()->Presets())
    if (p && p->index == number) preset = p.get();
  if (!preset) return;
  WindowInterface* view = host->Windows().GetActiveWindow();
  // Only a view whose type has bit 2 or bit 64 takes the preset; type 66 passes as well, while
  // type 4 is left alone.
  if (view && (view->GetType() & (2 | 64)) != 0) {
    // Both point lists are emptied before the first row is applied, so that points of the previous
    // colouring don't mix with those of the preset.
    view->ClearColorPoints();
    view->ClearOpacityPoints();
    // Rows are applied in stored order, colours with command 1 and opacities with command 2;
    // swapping the numbers would send rows to the wrong command.
    for (const std::string& row : preset->colourRows) WindowManager::ApplyTextCommand(view, 1, row);
    for (const std::string& row : preset->opacityRows)
      WindowManager::ApplyTextCommand(view, 2, row);
  }
  // Runs once after all the rows, and also when the active view was missing or of another type.
  Render();
}

// A click on one of the three colour buttons ends here and the frame never sees it. Any other id,
// and any other notification from these same buttons, goes on to the frame.
void Cvx3DOrthopedicDlg::OnCommand(int id, int code) {
  if (code == platform::BN_CLICKED) {
    switch (id) {
      // The arguments are preset index values, not button positions: 1, 9 and 4. If the colour
      // list holds no preset with that index, the click changes nothing.
      case kCommonColours: return ApplyColourPreset(1);
      case kFixation1: return ApplyColourPreset(9);
      case kFixation2: return ApplyColourPreset(4);
      default: break;
    }
  }
  ModeFrameDialog::OnCommand(id, code);
}

}  // namespace vx::tridex
