/*
 * Runs a dialog in which tissues are marked by index value in a volume, named, coloured and shown
 * through their own transfer functions. A constant control table gives the template, and
 * LayoutSign then places its four groups around the canvas. A button click reaches OnCommand,
 * which handles some ids itself and offers the rest to panel_, then tools_, then the frame. A
 * right click on the index list sets currentTissue_, and the menu's choice comes back through
 * relay_ as a posted message that acts on that value. Handlers that change what the views show
 * invalidate the windows before they render.
 */
#include "workstation/modes/sign_dialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/gui/filedialogs.h"
#include "platform/gui/input.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/modes/index_panel.h"
#include "workstation/modes/list_paging.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/vr_presets.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;
using D = Cvx3DSignDlg;
using K = ControlKind;

constexpr std::uint32_t kCentre = CtlStyle::Center | CtlStyle::AutoHScroll;

// The tool panel (550, 0, 130, 240): four columns of 32 du, as wide as the skins allow.
constexpr int kBw = 32, kBh = 16;
// The columns touch without overlapping: 551 + 32 = 583 and so on, and the last ends at 647 + 32 =
// 679, one unit inside the tool frame's right edge at 550 + 130 = 680. A wider button needs these
// positions changed too.
constexpr int kX0 = 551, kX1 = 583, kX2 = 615, kX3 = 647;
// Members placed right of their group frame: they move with it and stay beyond the right edge.
constexpr int kR0 = 690, kR1 = 716, kR2 = 742, kR3 = 768, kR4 = 794;
constexpr int kTitleW = 40, kTitleH = 9;
// A separator starts one unit after its heading, 551 + 40 + 1 = 592, and ends with the last
// column, 592 + 87 = 679.
constexpr int kSepX = 592, kSepW = 87;

// Positions here matter only relative to the group's frame, because LayoutSign moves a whole group
// by one offset. The style column matters beyond creation: ShowGroup reads the Hidden style back
// and leaves such a control hidden even while its group is shown. An id added here must also go
// into a list in SignGroups, or it stays behind when the group moves.
constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, K::Static, nullptr, 2, 2, 537, 524, 0},
    {D::kRangeBar, K::Picture, nullptr, 541, 2, 6, 522, CtlStyle::OwnerDraw},
    // ---- tool panel ----
    // 240 du high: the four columns end there (the five-column template needed 293).
    {D::kToolFrame, K::Static, nullptr, 550, 0, 130, 240, kHidden},
    {1059, K::Static, "基本操作", kX0, 2, kTitleW, kTitleH, 0},
    {1061, K::Picture, nullptr, kSepX, 6, kSepW, 2, 0},
    {D::kMove, K::PushButton, "移动", kX0, 12, kBw, kBh, 0},
    {D::kZoom, K::PushButton, "缩放", kX1, 12, kBw, kBh, 0},
    {D::kRotate, K::PushButton, "旋转", kX2, 12, kBw, kBh, 0},
    {D::kWl, K::PushButton, "WL", kX3, 12, kBw, kBh, 0},
    {D::kResetOrientation, K::PushButton, "重置方向", kX0, 29, kBw, kBh, 0},
    {1066, K::Static, "VR切割", kX0, 49, kTitleW, kTitleH, 0},
    {1075, K::Picture, nullptr, kSepX, 53, kSepW, 2, 0},
    {D::kCutInside, K::PushButton, "内切", kX0, 59, kBw, kBh, 0},
    {D::kCutOutside, K::PushButton, "外切", kX1, 59, kBw, kBh, 0},
    {1209, K::Static, "整体阈值", kX0, 79, kTitleW, kTitleH, 0},
    {1062, K::Picture, nullptr, kSepX, 83, kSepW, 2, 0},
    {D::kThresholdShown, K::PushButton, "阈值", kX0, 89, kBw, kBh, 0},
    {D::kLowEdit, K::Edit, nullptr, 585, 91, 25, 12, kCentre},
    {1212, K::Static, "至", 611, 93, 8, kTitleH, 0},
    {D::kHighEdit, K::Edit, nullptr, 620, 91, 25, 12, kCentre},
    {1210, K::Static, nullptr, 585, 91, 25, 12, kHidden},
    {1273, K::PushButton, "透明", kX3, 89, kBw, kBh, 0},
    {1237, K::Static, "限制工具", kX0, 109, kTitleW, kTitleH, 0},
    {1063, K::Picture, nullptr, kSepX, 113, kSepW, 2, 0},
    {1193, K::PushButton, "球型", kX0, 119, kBw, kBh, 0},
    {1194, K::PushButton, "盒型", kX1, 119, kBw, kBh, 0},
    {1238, K::PushButton, "清除", kX2, 119, kBw, kBh, 0},
    {1239, K::Static, "绘制工具", kX0, 139, kTitleW, kTitleH, 0},
    {1071, K::Picture, nullptr, kSepX, 143, 54, 2, 0},
    {D::kStepText, K::Static, "1/3", kX3 + 8, 139, 24, kTitleH, 0},
    {1187, K::PushButton, "勾画", kX0, 149, kBw, kBh, 0},
    {1197, K::PushButton, "内切", kX1, 149, kBw, kBh, 0},
    {1198, K::PushButton, "外切", kX2, 149, kBw, kBh, 0},
    {1225, K::PushButton, "膨胀", kX3, 149, kBw, kBh, 0},
    {1185, K::PushButton, "收缩", kX0, 166, kBw, kBh, 0},
    {D::kDilateCount, K::Edit, nullptr, kX1 + 1, 168, 14, 12, kCentre},
    {1205, K::Static, "像素", kX1 + 16, 170, 16, kTitleH, 0},
    {1206, K::Static, nullptr, kX1, 167, 16, 14, kHidden},
    {D::kIndexUndo, K::PushButton, "撤销", kX2, 166, kBw, kBh, 0},
    {D::kIndexRedo, K::PushButton, "重做", kX3, 166, kBw, kBh, 0},
    {1257, K::Static, "一键工具", kX0, 186, kTitleW, kTitleH, 0},
    {1252, K::Picture, nullptr, kSepX, 190, kSepW, 2, 0},
    {1256, K::PushButton, "一键1", kX0, 196, kBw, kBh, 0},
    {1266, K::PushButton, "绝对", kX1, 196, kBw, kBh, 0},
    {1267, K::PushButton, "相对", kX2, 196, kBw, kBh, 0},
    {1268, K::PushButton, "蔓延", kX3, 196, kBw, kBh, 0},
    {D::kAbsoluteLow, K::Edit, nullptr, kX0 + 1, 216, 24, 12, kCentre},
    {1262, K::Static, "-", 577, 218, 5, kTitleH, 0},
    {D::kAbsoluteHigh, K::Edit, nullptr, 583, 216, 24, 12, kCentre},
    {1269, K::Static, nullptr, kX0, 215, 26, 14, kHidden},
    {1270, K::Static, nullptr, 582, 215, 26, 14, kHidden},
    {1263, K::Static, "±", 610, 218, 6, kTitleH, 0},
    {D::kRelativeRange, K::Edit, nullptr, 617, 216, 24, 12, kCentre},
    {1264, K::Static, "±", 644, 218, 6, kTitleH, 0},
    {D::kSpreadRange, K::Edit, nullptr, 651, 216, 24, 12, kCentre},
    {1271, K::Static, nullptr, 616, 215, 26, 14, kHidden},
    {1272, K::Static, nullptr, 650, 215, 26, 14, kHidden},
    {1254, K::Picture, nullptr, kX0, 236, 128, 1, 0},
    {1170, K::Picture, nullptr, kX0, 46, 128, 1, kHidden},
    {1171, K::Picture, nullptr, kX0, 76, 128, 1, kHidden},
    {1172, K::Picture, nullptr, kX0, 183, 128, 1, kHidden},
    {1250, K::Picture, nullptr, kX0, 288, 128, 1, kHidden},
    // Frame controls of the tool panel's list beyond its frame, out of sight.
    {D::kPage, K::PushButton, "换层", kR0, 12, kBw, kBh, 0},
    {D::kFlip, K::PushButton, "颠倒", kR1, 12, kBw, kBh, 0},
    {D::kUndoCut, K::PushButton, "撤销", kR2, 44, kBw, kBh, kOff},
    {D::kRestoreCuts, K::PushButton, "恢复", kR3, 44, kBw, kBh, kOff},
    {1060, K::Static, "测量", kR0, 64, kTitleW, kTitleH, 0},
    {1072, K::Picture, nullptr, kR0, 72, 100, 2, 0},
    {D::kArrow, K::PushButton, "箭头", kR0, 76, kBw, kBh, 0},
    {D::kText, K::PushButton, "文字", kR1, 76, kBw, kBh, kHidden},
    {D::kArea, K::PushButton, "曲面积", kR2, 76, kBw, kBh, 0},
    {1218, K::PushButton, "点", kR3, 76, kBw, kBh, kHidden},
    {D::kAngle, K::PushButton, "角度", kR4, 76, kBw, kBh, 0},
    {D::kClear, K::PushButton, "清除", kR0, 96, kBw, kBh, 0},
    {D::kLock, K::PushButton, "锁定", kR1, 96, kBw, kBh, 0},
    {D::kLine, K::PushButton, "直线长", kR2, 96, kBw, kBh, 0},
    {D::kCross, K::PushButton, "十字", kR3, 96, kBw, kBh, kHidden},
    {D::kCurve, K::PushButton, "曲线长", kR4, 96, kBw, kBh, 0},
    {D::kDeleteLast, K::PushButton, "删最后", kR0, 116, kBw, kBh, kHidden},
    {1041, K::Static, "WW:", kR0, 138, 14, kTitleH, 0},
    {D::kWidthEdit, K::Edit, nullptr, kR1, 136, 30, 12, CtlStyle::AutoHScroll},
    {1042, K::Static, "WL:", kR2 + 8, 138, 14, kTitleH, 0},
    {D::kLevelEdit, K::Edit, nullptr, kR3 + 4, 136, 30, 12, CtlStyle::AutoHScroll},
    {D::kWlList, K::PushButton, "WLLIST", kR4, 136, kBw, kBh, 0},
    {D::kWlCombo, K::ComboBox, nullptr, kR4, 156, kBw, 60, kHidden | kOff | CtlStyle::DropDownList},
    {1055, K::Static, nullptr, kR1, 136, 30, 12, kHidden},
    {1056, K::Static, nullptr, kR3 + 4, 136, 30, 12, kHidden},
    {D::kMinimum, K::PushButton, "最小", kR0, 176, kBw, kBh, 0},
    {D::kAverage, K::PushButton, "平均", kR1, 176, kBw, kBh, 0},
    {D::kMaximum, K::PushButton, "最大", kR2, 176, kBw, kBh, 0},
    {1036, K::Static, "厚度:", kR0, 198, 22, kTitleH, 0},
    {D::kThicknessEdit, K::Edit, nullptr, kR1, 196, 30, 12, kCentre},
    {1052, K::Static, "mm", kR2 + 8, 198, 12, kTitleH, 0},
    {1057, K::Static, nullptr, kR1, 196, 30, 12, kHidden},
    {D::kThicker, K::PushButton, "上", kR3, 196, 16, 14, 0},
    {D::kThinner, K::PushButton, "下", kR4, 196, 16, 14, 0},
    // Index segmentation controls of the panel's list that this dialog keeps out of sight.
    {1174, K::PushButton, "载入", kR0, 216, kBw, kBh, 0},
    {1177, K::Static, "1/128", kR1, 220, kBw, kTitleH, 0},
    {1181, K::PushButton, "清空", kR2, 216, kBw, kBh, 0},
    {1184, K::PushButton, "扩展", kR3, 216, kBw, kBh, 0},
    {1190, K::PushButton, "去除", kR4, 216, kBw, kBh, 0},
    {1182, K::PushButton, "擦除", kR0, 236, kBw, kBh, kOff},
    {1183, K::PushButton, "涂抹", kR1, 236, kBw, kBh, kOff},
    {1188, K::PushButton, "原图", kR2, 236, kBw, kBh, kOff},
    {1191, K::PushButton, "取反", kR3, 236, kBw, kBh, kOff},
    {1192, K::PushButton, "删除", kR4, 236, kBw, kBh, kOff},
    {1195, K::PushButton, "勾画1", kR0, 256, kBw, kBh, kOff},
    {1196, K::PushButton, "勾画2", kR1, 256, kBw, kBh, kOff},
    // ---- skin extraction (shown in place of the tissue panel) ----
    {D::kSkinFrame, K::Static, nullptr, 753, 176, 105, 35, kHidden},
    {1199, K::Static, "皮肤提取", 755, 178, kTitleW, kTitleH, 0},
    {1189, K::PushButton, "提取", 755, 190, kBw, kBh, 0},
    // ---- tissue panel ----
    {D::kTissueFrame, K::Static, nullptr, 549, 314, 130, 178, kHidden},
    {1216, K::Static, "标注列表", 552, 316, kTitleW, kTitleH, kHidden},
    {D::kIndexList, K::Picture, nullptr, 552, 317, 123, 149, CtlStyle::OwnerDraw},
    {D::kPreviousPage, K::PushButton, "<", 552, 470, 18, 14, 0},
    {D::kNextPage, K::PushButton, ">", 572, 470, 18, 14, 0},
    {1275, K::PushButton, "20", 617, 470, 18, 14, 0},
    {1276, K::PushButton, "50", 637, 470, 18, 14, 0},
    {1277, K::PushButton, "90", 657, 470, 18, 14, 0},
    // The tissue marking panel's own controls: hidden, their commands bound all the same.
    {D::kSkinCount, K::Edit, nullptr, 552, 330, 24, 12, kHidden | CtlStyle::Right},
    {1202, K::Static, "像素", 578, 332, 18, kTitleH, kHidden},
    {1203, K::Static, nullptr, 552, 330, 24, 12, kHidden},
    {1213, K::PushButton, "上", 600, 330, kBw, kBh, kHidden},
    {1214, K::PushButton, "下", 626, 330, kBw, kBh, kHidden},
    {1217, K::PushButton, "2D显示", 552, 350, kBw, kBh, kHidden},
    {1219, K::PushButton, "网格", 578, 350, kBw, kBh, kHidden},
    {1220, K::PushButton, "投影", 604, 350, kBw, kBh, kHidden},
    {1221, K::PushButton, "清除", 630, 350, kBw, kBh, kHidden},
    {1222, K::PushButton, "颜色曲线", 552, 370, kBw, kBh, kHidden},
    {1223, K::PushButton, "二次投影", 578, 370, kBw, kBh, kHidden},
    {D::kOpacityThresholdEdit, K::Edit, nullptr, 604, 372, 24, 12, kHidden},
    {1230, K::Static, "HU值", 630, 374, 30, kTitleH, kHidden},
    {1226, K::PushButton, "撤销二投", 552, 390, kBw, kBh, kHidden},
    {1227, K::PushButton, "清除二投中间结果", 578, 390, kBw, kBh, kHidden},
    {D::kFirstCurveValue, K::Edit, nullptr, 604, 392, 24, 12, kHidden},
    // Display settings right of the tissue panel's frame, out of sight.
    {1274, K::PushButton, "0", kR0, 471, 18, 14, 0},
    {1278, K::PushButton, "100", kR0 + 20, 471, 18, 14, 0},
    {1240, K::Static, "透明", kR0, 451, 20, kTitleH, 0},
    {D::kOverlayEdit, K::Edit, nullptr, kR1, 449, 22, 12, kCentre},
    {1242, K::Static, "%", kR2, 451, 8, kTitleH, 0},
    {1243, K::PushButton, "全开", kR3, 449, kBw, kBh, 0},
    {1247, K::Static, nullptr, kR1, 449, 22, 12, kHidden},
    {D::kCtrlSwitch, K::PushButton, "切换", kR4, 449, kBw, kBh, 0},
    // ---- bottom: two rows (the skins are 34 du wide) ----
    {D::kBottomFrame, K::Static, nullptr, 549, 488, 130, 36, kHidden},
    {D::kImport, K::PushButton, "导入", kX0, 490, kBw, kBh, 0},
    {D::kExport, K::PushButton, "导出", kX1, 490, kBw, kBh, 0},
    {D::kStatistics, K::PushButton, "统计", kX2, 490, kBw, kBh, 0},
    {D::kReset, K::PushButton, "重置", kX0, 507, kBw, kBh, 0},
    {D::kScreenshot, K::PushButton, "截图", kX1, 507, kBw, kBh, 0},
    {D::kVrColor, K::PushButton, "VR颜色", kR0, 503, kBw, kBh, 0},
    {D::kClearVr, K::PushButton, "清晰VR", kR1, 503, kBw, kBh, 0},
    {D::kLoad, K::PushButton, "载入", kR2, 503, kBw, kBh, kHidden},
    {1154, K::PushButton, "增强", kR3, 503, kBw, kBh, kHidden},
    // Frame controls this dialog does not show.
    {D::kVrMip, K::PushButton, "VR/MIP", kR0, 0, kBw, kBh, kHidden},
    {D::kOverlay, K::PushButton, "窗元素", kR1, 0, kBw, kBh, kHidden},
    {D::kCrossHair, K::PushButton, "十字线", kR2, 0, kBw, kBh, kHidden},
    {1121, K::Static, "Voxamo", kR3, 0, 30, kTitleH, kHidden},
    {1049, K::PushButton, "M", kR4, 0, 10, 10, kHidden},
    {1050, K::PushButton, "X", kR4, 0, 10, 10, kHidden},
    {D::kTest, K::PushButton, "测试", kR4, 0, 10, 10, kHidden},
};

const platform::DialogSpec kSpec = ModeDialogSpec("Voxamo 3D标记系统", 889, 528, kControls);

// Built on the first call and kept for the life of the program, so the configuration read by
// ConfiguredFrameOptions is the one in force at that moment. Later calls return the same object.
const FrameOptions& SignOptions() {
  static const FrameOptions options = [] {
    FrameOptions o = ConfiguredFrameOptions(&kSpec, kSignCloseQuestion);
    o.storesMaxWindow = true;
    // The dialog lays its groups out itself (LayoutSign).
    o.separators = {1061, 1062, 1063, 1071, 1072, 1075, 1170, 1171, 1172, 1252, 1254};
    o.skins = {
        {1186, 547, 548, 546, 548, "显示/隐藏 阈值", true},
        {1273, 492, 494, 491, 494, "切换阈值透明度显示", false},
        {1193, 569, 570, 568, 570, "限制球", false},
        {1238, 323, 324, 322, 324, "清除限制区域", false},
        {1197, 368, 369, 367, 369, "单层内切", false},
        {1198, 371, 372, 370, 372, "单层外切", false},
        {1225, 550, 551, 549, 551, "膨胀", false},
        {1185, 553, 554, 552, 554, "收缩", false},
        {1178, 378, 380, 377, 379, "索引撤销", false},
        {1179, 556, 558, 555, 557, "重复做上一个动作", false},
        {1256, 478, 479, 477, 479, "一键提取索引", false},
        {1189, 487, 488, 486, 489, "提取皮肤像素", false},
        {1181, 323, 324, 322, 490, "清空所有分割结果", false},
        {1184, 492, 494, 491, 493, "膨胀/收缩 皮肤像素", false},
        {1245, 560, 561, 559, 561, "索引导入", false},
        {1244, 563, 564, 562, 564, "索引导出", false},
        {1246, 566, 567, 565, 567, "索引统计", false},
        {1031, 505, 506, 504, 506, "重置所有操作", false},
        {1004, 502, 503, 501, 503, "VR旋转时不采样", true},
        {1067, 368, 369, 367, 510, "切除内部像素", true},
        {1068, 371, 372, 370, 511, "切除外部像素", true},
    };
    o.title = SignFrameTitle;
    o.vrWindowLevelMask = 0x12;
    o.presetPickerOnly = true;
    o.modelShowOnTest = true;
    o.convolution = true;
    return o;
  }();
  return options;
}

// The layout lists: tool panel, skin extraction, tissue panel, bottom (each its frame first).
std::vector<std::vector<int>> SignGroups() {
  // The code addresses these lists by position: 0 tool panel, 1 skin extraction, 2 tissue panel, 3
  // bottom. The first id of each must stay the frame, since LayoutSign aligns the group by that
  // control's rectangle and ShowGroup skips it. Ids in no list, such as 1222, are not moved by
  // LayoutSign.
  return {
      {1005, 1059, 1061, 1170, 1054, 1066, 1067, 1068, 1069, 1070, 1014, 1013, 1010, 1011,
       1012, 1017, 1237, 1239, 1060, 1062, 1172, 1015, 1016, 1018, 1218, 1019, 1020, 1023,
       1021, 1043, 1022, 1024, 1072, 1071, 1075, 1254, 1257, 1256, 1266, 1267, 1268, 1262,
       1263, 1264, 1259, 1260, 1261, 1265, 1269, 1270, 1271, 1272, 1041, 1044, 1042, 1058,
       1045, 1040, 1055, 1056, 1028, 1029, 1027, 1036, 1037, 1052, 1064, 1065, 1057, 1063,
       1171, 1250, 1252, 1178, 1179, 1180, 1182, 1183, 1187, 1188, 1190, 1191, 1192, 1193,
       1194, 1238, 1195, 1196, 1197, 1198, 1206, 1186, 1208, 1211, 1209, 1210, 1212, 1174,
       1177, 1181, 1184, 1225, 1185, 1204, 1205, 1273},
      {1200, 1199, 1189},
      {1215, 1216, 1201, 1203, 1202, 1213, 1214, 1217, 1220, 1221, 1173, 1175, 1176,
       1274, 1275, 1276, 1277, 1278, 1219, 1243, 1240, 1241, 1242, 1247, 1248},
      {1047, 1073, 1030, 1031, 1006, 1004, 1154, 1245, 1244, 1246},
  };
}

// Indexed by the button's id less kOpacity0, so the order must follow the buttons 1274 to 1278:
// 1277, captioned 90, takes entry 3, which is 0.9.
constexpr float kOverlayPresets[] = {0.0f, 0.2f, 0.5f, 0.9f, 1.0f};

}  // namespace

std::string SignFrameTitle(const std::string& series, int fps) {
  return platform::Format("Voxamo 3D标记系统 %s  帧率: %d", series.c_str(), fps);
}

// Presets are numbered from 1 and slots from 0, so preset 50 reads table entry 49. False means the
// number or slot was out of range or the slot has no curves, and then nothing has changed.
// RebuildSlot must follow the filling, so that the slot is rebuilt from the new curves. Nothing is
// drawn here: the caller invalidates and renders once after its last call.
bool ApplyPresetToIndex(ShowWork& host, int preset, int v) {
  const std::vector<VrColorPreset>& table = BuiltinVrPresets();
  if (preset < 1 || preset > int(table.size()) || v < 0 || v >= kIndexSlotCount) return false;
  IndexTransferFunctionSet* set = host.IndexFunctions();
  if (!set || !set->color[v] || !set->opacity[v]) return false;
  FillCurvesFromPreset(table[std::size_t(preset - 1)], *set->color[v], *set->opacity[v]);
  set->RebuildSlot(v);
  return true;
}

// With index values listed, a click on a cell's picture or button applies its preset to each of
// them instead of going to the base picker. An empty list or a missing index host leaves the click
// to the base class.
void SignPresetPicker::OnCommand(int id, int code) {
  if (code == platform::BN_CLICKED && indexHost_ && !listed_.empty()) {
    for (int n = 1; n <= kCells; ++n) {
      if (id != kPictureIds[n - 1] && id != kButtonIds[n - 1]) continue;
      // The position counts through the whole visible list, not the page: with Page() at 1, the
      // first cell (n = 1) gives entry kCells. The visible list then translates the position into
      // a preset number, since it need not hold the presets in table order.
      const int p = Page() * kCells + n - 1;
      // On a last page that is not full, the cells after the last preset do nothing and the picker
      // stays open.
      if (p >= int(VisibleList().size())) return;
      const int preset = VisibleList()[std::size_t(p)];
      for (int v : listed_) ApplyPresetToIndex(*indexHost_, preset, v);
      indexHost_->Windows().InvalidateAll();
      indexHost_->RenderFrame();
      ShowWindow(false);
      return;
    }
  }
  CVRColorListDialog::OnCommand(id, code);
}

// The menu is a reused window/level list, which reports its choice as WM_WL_PRESET_CHOSEN. As the
// menu's owner, the relay turns that into WM_TISSUE_MENU_CHOSEN with the row still in wParam, so
// the dialog receives it under a number of its own.
std::intptr_t Cvx3DSignDlg::MenuRelay::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                                 std::intptr_t) {
  // Posted: the action (index passes and frames) runs once the menu has finished its click and
  // is gone, so the dialog repaints what the menu covered and every control the action changes.
  if (msg == WM_WL_PRESET_CHOSEN) platform::PostMessage(&dialog_, WM_TISSUE_MENU_CHOSEN, wParam, 0);
  return 0;
}

// The panel and the tools get small host objects instead of the dialog itself, and work on the
// dialog through those. No popup exists yet after construction; CreateOwnChildren makes them from
// OnInitDialog.
Cvx3DSignDlg::Cvx3DSignDlg()
    : ModeFrameDialog(SignOptions()),
      groups_(SignGroups()),
      relay_(*this),
      panelHost_(*this),
      toolsHost_(*this),
      panel_(panelHost_, TissuePanelVariant::kMarking),
      tools_(toolsHost_) {}

// Harmless after OnClose has already destroyed the popups, since their pointers are null by then.
Cvx3DSignDlg::~Cvx3DSignDlg() { DestroyOwnChildren(); }

void Cvx3DSignDlg::SetProgramFolder(std::string folder) {
  ModeFrameDialog::SetProgramFolder(std::move(folder));
}

// Null while there is no canvas or the canvas has no host, so a caller tests the result before
// using it.
ShowWork* Cvx3DSignDlg::HostOrNull() const { return Canvas() ? Canvas()->Host() : nullptr; }

// Without a picker the caller still gets a list it can write to, which spares it a null test. The
// picker's own list is the one its OnCommand reads when a preset is clicked.
std::vector<int>& Cvx3DSignDlg::ListedIndexValues() {
  return picker_ ? picker_->ListedValues() : noListed_;
}

// The frame's initialisation comes first because the steps below look up and change its controls.
// After that the order matters again: the popups and skins, then the list's template measures,
// then the window size, and only then the layout that depends on them.
bool Cvx3DSignDlg::OnInitDialog() {
  ModeFrameDialog::OnInitDialog();
  // The threshold edit's border lies on the edit itself: a click there reaches the edit, as it
  // would through any frame that only outlines.
  if (QWidget* border = Item(kLowEditBorder))
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Set before ApplySkins, which copies it into the check state of button 1219.
  MeshGridShown = false;
  SetItemText(kThicknessEdit, "0.00");
  // Enough decimals that the threshold reads back as it is (0.1 must not come back as 0).
  panel_.WriteOpacityThresholdEdit();
  // Setting the text raises the same change notice as typing. With the guard down OnOverlayEdit
  // returns at once, so writing the number does not feed back into IndexOverlayOpacity or cause a
  // render during initialisation.
  overlayGuard_ = false;
  SetItemText(kOverlayEdit, platform::Format("%d", int(IndexOverlayOpacity * 100.0f)));
  overlayGuard_ = true;
  // Agrees with button 1277, captioned 90, which ApplySkins checks at the start.
  IndexOverlayOpacity = 0.9f;
  ThresholdDisplayMode = 0;
  ThresholdHigh = 4000.0f;
  DarkenEdits({kDilateCount, kLowEdit, kHighEdit, kAbsoluteLow, kAbsoluteHigh, kRelativeRange,
               kSpreadRange, kOverlayEdit, kSkinCount, kOpacityThresholdEdit});
  CreateOwnChildren();
  ApplySkins();
  const platform::Rect listRect = ItemRect(kIndexList);
  list_.SetClientSize(listRect.Width(), listRect.Height());
  // Must run while the list still has its template height and before LayoutSign, which skips the
  // fit until something is recorded. The paging buttons count as lying below the list, since it
  // ends at 317 + 149 = 466 units and they start at 470, so they move with its bottom edge.
  listFit_.Record(*this, kIndexList, list_.RowHeight(), SignIndexList::kRows, groups_[2]);
  // The template (889 x 528 du) is taller than many screens: the window opens no larger than the
  // screen's free area, so the bottom row of commands stays reachable.
  if (QScreen* screen = this->screen()) {
    const QRect free = screen->availableGeometry();
    // The window only shrinks here. With 768 free pixels of height it becomes at most 736, and the
    // resize below does not let the height fall under 200 even on a very low screen.
    const int w = std::min(width(), free.width()), h = std::min(height(), free.height() - 32);
    if (w != width() || h != height()) resize(w, std::max(h, 200));
  }
  LayoutSign();
  InitTissueRecords(tissues_);
  ShowGroup(groups_[1], false);
  ShowGroup(groups_[2], true);
  IndexSlotAuxFlag.fill(1);
  // The value 3 goes with the checked state that ApplySkins gave kCtrlSwitch; the command switches
  // between 3 and 1.
  CtrlSwitchMode = 3;
  // Counts, threshold and one-key edits, the step text, the threshold controls by
  // ThresholdBarShown, the range bar enabled.
  tools_.Initialise();
  // The skin extraction's group takes the tissue group's place at times: the window stays large
  // enough for either.
  ShowGroup(groups_[2], false);
  ShowGroup(groups_[1], true);
  // Measured while the skin extraction group is the one showing. It is handed over further down,
  // once the tissue group is back, so that both states have a say in the minimum.
  const QSize extraction = PanelMinimumSize();
  ShowGroup(groups_[1], false);
  ShowGroup(groups_[2], true);
  ApplyPanelMinimumSize(extraction);
  return true;
}

// The menu pointer stands for all three popups: a second call does nothing until
// DestroyOwnChildren has cleared it. The popups are created hidden and reused, not made anew each
// time one is opened.
void Cvx3DSignDlg::CreateOwnChildren() {
  if (menu_) return;
  menu_ = new CWLListDialog(this);
  menu_->Create();
  menu_->SetOwnerWindow(&relay_);
  for (const char* text : kTissueMenuTexts) menu_->Names().push_back(text);
  menu_->ShowWindow(false);

  picker_ = new SignPresetPicker(this);
  picker_->Create();
  // Without a canvas the picker gets no index host, and its OnCommand then leaves every click to
  // the base class.
  if (Canvas() && Canvas()->Canvas()) {
    ShowWork& host = Canvas()->Canvas()->Host();
    picker_->SetRenderHost(&host);
    picker_->SetIndexHost(&host);
  }
  picker_->ShowWindow(false);

  rename_ = new CEditTextDialog(this);
  rename_->Create();
  // A finished rename comes back to this dialog as WM_TISSUE_RENAMED, which OnMessage passes to
  // OnRenamed.
  rename_->SetTarget(this, WM_TISSUE_RENAMED);
  rename_->ShowWindow(false);
}

// Each popup is tested first and the pointers are cleared afterwards, so a repeated call is a
// no-op and CreateOwnChildren can build the popups again.
void Cvx3DSignDlg::DestroyOwnChildren() {
  for (platform::Dialog* popup :
       std::initializer_list<platform::Dialog*>{menu_.data(), picker_.data(), rename_.data()})
    if (popup) popup->DestroyWindow();
  menu_ = nullptr;
  picker_ = nullptr;
  rename_ = nullptr;
}

void Cvx3DSignDlg::ApplySkins() {
  // Caption-only check buttons.
  for (int id : {1266, 1267, 1268, 1274, 1275, 1276, 1277, 1278, int(kCtrlSwitch)}) {
    // A control that already is a TridexButton is reused, and one is attached only where none
    // exists, so no control gets a second wrapper.
    TridexButton* b = Button(id);
    if (!b) b = TridexButton::Attach(*this, id);
    if (b) b->SetCheckMode(true);
  }
  for (int id :
       {1175, 1176, 1187, 1193, 1194, 1238, 1243, 1174, 1177, 1182, 1183, 1188, 1190, 1191, 1192,
        1195, 1196, 1213, 1214, 1217, 1218, 1219, 1220, 1221, 1222, 1223, 1226, 1227, 1154})
    if (!Button(id)) TridexButton::Attach(*this, id);
  // The outline and cube pictures carry no caption, so they read right on these buttons too.
  Skin(1187, 320, 321, 319, 321, "MPR窗口内勾画索引");
  Skin(1194, 463, 464, 462, 464, "限制盒");
  SetButtonChecked(1266, true);
  SetButtonChecked(1277, true);
  SetButtonChecked(kCtrlSwitch, true);
  for (int id : {1217, 1219, 1154})
    if (TridexButton* b = Button(id)) b->SetCheckMode(true);
  SetButtonChecked(1217, true);
  SetButtonChecked(1219, MeshGridShown);
  SetButtonChecked(1154, MprConvolutionEnabled);
  // Shows the quality mode as it stands. The first kCrossHair command with a host may still switch
  // it to 2 through the frame's kClearVr command.
  SetButtonChecked(kClearVr, QualityMode() == 2);
  EnableItem(kIndexUndo, false);
  EnableItem(kIndexRedo, false);
  // The plane-cut switch stays hidden in this dialog.
  ShowItem(kFlip, false);
  if (Station().EnableAutoRecordScreen == 0)
    Skin(kScreenshot, 508, 509, 507, 509, "对窗口内容进行截图");
}

// Moves the frame together with its members, so their distances to each other stay as in the
// template. Ids without a control are skipped.
void Cvx3DSignDlg::MoveGroup(const std::vector<int>& group, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  for (int id : group)
    if (QWidget* w = Item(id)) w->move(w->pos() + QPoint(dx, dy));
}

// Starts at 1 because the group's frame stays as it is. Showing a group does not reveal controls
// the template hides: in the tissue group 1275 appears and 1216 does not.
void Cvx3DSignDlg::ShowGroup(const std::vector<int>& group, bool show) {
  for (std::size_t i = 1; i < group.size(); ++i)
    ShowItem(group[i], show && (ItemStyle(group[i]) & CtlStyle::Hidden) == 0);
}

// Places things in order of dependence: the tool panel at the right edge, the range bar beside it,
// the two middle groups under it, the bottom group, the list's height, and last the canvas in the
// space that is left. Without the tool frame there are no controls to place, so it returns.
void Cvx3DSignDlg::LayoutSign() {
  if (!Item(kToolFrame)) return;
  const platform::Rect client = GetClientRect();
  const int W = client.right, H = client.bottom;
  platform::Rect p = ItemRect(kToolFrame);
  MoveGroup(groups_[0], W - 4 - p.right, 4 - p.top);
  // Read again because the move has made the earlier rectangle out of date; every position below
  // is taken from the new one.
  p = ItemRect(kToolFrame);
  // Holds only when there is no range bar; otherwise the bar's left edge less 4 replaces it. In a
  // client area 1000 wide, with a frame of 200 and a bar of 10, the bar starts at 1000 - 200 - 10
  // - 2 = 788 and the canvas ends at 784.
  int canvasRight = p.left - 4;
  if (QWidget* bar = Item(kRangeBar)) {
    const int w = bar->width();
    bar->setGeometry(W - p.Width() - w - 2, 4, w, std::max(1, H - 8));
    canvasRight = bar->x() - 4;
  }
  // Both groups get the same place, 4 pixels under the tool frame, whichever of them shows.
  // ShowSkinGroup can then exchange them by visibility.
  for (std::size_t g : {std::size_t(1), std::size_t(2)}) {
    const platform::Rect f = ItemRect(groups_[g][0]);
    MoveGroup(groups_[g], p.left - f.left, p.bottom + 4 - f.top);
  }
  const platform::Rect b = ItemRect(kBottomFrame);
  MoveGroup(groups_[3], p.left - b.left, H - 4 - b.bottom);
  // A window too low for the whole index list: fewer rows of the same height, and the paging
  // buttons under them, all above the bottom buttons.
  if (const PanelExtent bottom = ShownExtent(*this, groups_[3]);
      bottom.any && listFit_.Recorded()) {
    // Both groups must already be in their final places, as the fit compares their positions. It
    // first restores the template height, so repeated layouts do not shrink the list step by step.
    // A list 300 high with rows of 20 that reaches 45 too far keeps (300 - 45 - 1) / 20 = 12 rows
    // and becomes 241 high.
    listFit_.FitList(*this, list_, bottom.top - 4);
    RedrawList();
  }
  // At least one pixel each way, so a very small window does not produce a negative canvas size.
  const int cw = std::max(1, canvasRight - 4), ch = std::max(1, H - 8);
  if (QWidget* frame = Item(kCanvasFrame)) frame->setGeometry(4, 4, cw, ch);
  if (Canvas()) Canvas()->setGeometry(4, 4, cw, ch);
}

// Covers the frame's popups, the tissue menu and the preset picker. The rename dialog is left
// open, so resizing the window or clicking in it does not discard a name being typed.
void Cvx3DSignDlg::HideSignPopups() {
  HidePopups();
  for (QWidget* popup :
       {static_cast<QWidget*>(menu_.data()), static_cast<QWidget*>(picker_.data())})
    if (popup && popup->isVisible()) popup->hide();
}

// The frame's own OnSize is not called, because this dialog places its groups itself.
void Cvx3DSignDlg::OnSize(std::uint32_t, int, int) {
  LayoutSign();
  HideSignPopups();
}

void Cvx3DSignDlg::OnMove(int x, int y) {
  ModeFrameDialog::OnMove(x, y);
  if (picker_ && picker_->isVisible()) picker_->hide();
}

bool Cvx3DSignDlg::eventFilter(QObject* watched, QEvent* event) {
  // A press anywhere in the dialog hides the index preset picker unless it is on 1073 or on the
  // picker itself (the frame does the same for its own popups).
  if (event->type() == QEvent::MouseButtonPress && picker_ && picker_->isVisible()) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Lets through presses on the dialog and on its child controls. A popup that is a window of
    // its own reports itself from window(), so a press inside it is passed over here.
    if (w && w->window() == this && w->isWindow() == (w == this)) {
      const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      QWidget* button = Item(kVrColor);
      const bool onButton =
          button && button->isVisible() && button->rect().contains(button->mapFromGlobal(global));
      // Compared in screen coordinates mapped back into the picker, which works whether the picker
      // is a child or a separate window. A press on the button is excepted because its click shows
      // the picker again anyway. The event goes on to the frame in every case.
      const bool onPicker = picker_->rect().contains(picker_->mapFromGlobal(global));
      if (!onButton && !onPicker) picker_->ShowWindow(false);
    }
  }
  return ModeFrameDialog::eventFilter(watched, event);
}

void Cvx3DSignDlg::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  if (id == kIndexList) list_.Draw(dis.dc);
  if (id == kRangeBar) tools_.DrawRangeBar(dis.dc);
}

void Cvx3DSignDlg::RedrawList() {
  if (QWidget* list = Item(kIndexList)) list->update();
}

// ---- index edits -------------------------------------------------------------------------

void Cvx3DSignDlg::OnTissueMenu(int row) {
  const int d = currentTissue_;
  ShowWork* host = HostOrNull();
  // Shared ending of the rows that change something visible. The list is redrawn even without a
  // host, since the names and colours exist without one.
  auto finish = [&] {
    RedrawList();
    if (host) host->Windows().InvalidateAll();
    Render();
  };
  // The row counts from 0 in the order of the menu's texts. For index value 0 OnRButtonUp offers
  // only rows 0 and 1, the rename and the 2D colour.
  switch (row) {
    case 0: {  // 修改标题
      if (!rename_ || d < 0 || d >= kTissueCount) return;
      rename_->SetText(tissues_[std::size_t(d)].name);
      const QSize size = rename_->size();
      // Keeps the rename dialog inside this window: with a width of 1000 and a dialog of 300, a
      // click at 950 opens it at 700. The inner maximum keeps the upper bound from falling below
      // 0, which std::clamp does not allow.
      const int x = std::clamp(rightClick_.x, 0, std::max(0, width() - size.width()));
      const int y = std::clamp(rightClick_.y, 0, std::max(0, height() - size.height()));
      rename_->move(mapToGlobal(QPoint(x, y)));
      rename_->ShowWindow(true);
      rename_->raise();
      return;
    }
    case 1: {  // 修改2D配色
      if (d < 0 || d >= kTissueCount) return;
      TissueRecord& r = tissues_[std::size_t(d)];
      // The record keeps red in the high byte, while COLORREF keeps it in the low one, so the
      // bytes are exchanged here and back again after the choice. 0xFF8000 is red 255, green 128,
      // blue 0, and becomes COLORREF 0x0080FF.
      const platform::COLORREF start = platform::Rgb(
          std::uint8_t(r.colour >> 16), std::uint8_t(r.colour >> 8), std::uint8_t(r.colour));
      const std::optional<platform::COLORREF> chosen = platform::AskColor(this, start);
      if (!chosen) return;
      r.colour = (std::uint32_t(platform::GetRValue(*chosen)) << 16) |
                 (std::uint32_t(platform::GetGValue(*chosen)) << 8) | platform::GetBValue(*chosen);
      // The colour table's entry for value 0 is left alone; there the new colour lives in the
      // record only.
      if (d >= 1) IndexColorTable[std::size_t(d)] = r.colour;
      return finish();
    }
    case 2:  // 修改3D颜色
      // Cleared first so that the preset goes to this tissue and not to values listed earlier. For
      // value 0 the list stays empty, and the picker then handles a click as its base class does.
      ListedIndexValues().clear();
      if (d >= 1 && d < kTissueCount) ListedIndexValues().push_back(d);
      return ShowPickerAtList();
    case 3:  // 保存切割结果: 0 -> d, the pending cut 201 -> 0
      if (!host) return;
      // ResetAll reads this mark: for a marked tissue k from 1 up it relabels 10 + k to 4 and
      // clears the mark.
      if (d >= 0 && d < kTissueCount) tissues_[std::size_t(d)].savedResult = 1;
      tools_.SaveCutResult(d);
      return finish();
    case 4:  // 保存阈值结果: the threshold range from 0 into d, 201 -> 0
      if (!host) return;
      if (d >= 0 && d < kTissueCount) tissues_[std::size_t(d)].savedResult = 1;
      tools_.SaveThresholdResult(d);
      return finish();
    case 5:  // 清除结果: d -> 0
      if (!host) return;
      if (d >= 0 && d < kTissueCount) tissues_[std::size_t(d)].savedResult = 0;
      tools_.ClearTissueResult(d);
      return finish();
    default: return;
  }
}

void Cvx3DSignDlg::OnRenamed() {
  // The name goes to the value that is current when the notice arrives. An empty text becomes
  // kUnnamedTissue, so the list does not end up with a blank name.
  const int d = currentTissue_;
  if (d < 0 || d >= kTissueCount || !rename_) return;
  const std::string text = rename_->Text();
  tissues_[std::size_t(d)].name = text.empty() ? kUnnamedTissue : text;
  // The list draws the index names: the new name goes there too, so the rename shows.
  IndexNameTable[std::size_t(d)] = tissues_[std::size_t(d)].name;
  RedrawList();
}

void Cvx3DSignDlg::OnOpacityShift(float offset) {
  ShowWork* host = HostOrNull();
  if (!host) return;
  std::vector<int> list;
  // Value 0 and values out of range are not shifted; the views are still redrawn.
  if (currentTissue_ >= 1 && currentTissue_ < kTissueCount) list.push_back(currentTissue_);
  IndexTransferFunctionSet* set = host->IndexFunctions();
  if (set && !list.empty()) {
    set->ShiftSlots(offset, list);
    const int v = list.front();
    // Rebuilt after the shift so that the slot matches the moved opacity curve. The start of that
    // curve's updated range then goes into the edit.
    set->RebuildSlot(v);
    if (set->opacity[v])
      SetItemText(kFirstCurveValue, FormatWhole(set->opacity[v]->UpdateRange().start));
  }
  host->Windows().InvalidateAll();
  Render();
}

// The id must lie between kOpacity0 and kOpacity100, because it indexes the preset table without a
// check; OnCommand passes only 1274 to 1278. The loop makes the five buttons act as a radio group,
// with the pressed one checked and the others cleared.
void Cvx3DSignDlg::OnOverlayPreset(int id) {
  for (int b = kOpacity0; b <= kOpacity100; ++b) SetButtonChecked(b, b == id);
  IndexOverlayOpacity = kOverlayPresets[id - kOpacity0];
  if (ShowWork* host = HostOrNull()) host->Windows().InvalidateAll();
  Render();
}

void Cvx3DSignDlg::OnOverlayEdit() {
  if (!overlayGuard_) return;
  // Out-of-range input is limited, not refused: 35 gives an opacity of 0.35 and 150 gives 1.0.
  // This runs at each change of the text, so a half-typed number takes effect too.
  const double percent = std::clamp(LeadingNumber(GetItemText(kOverlayEdit)), 0.0, 100.0);
  IndexOverlayOpacity = float(percent * 0.01);
  if (ShowWork* host = HostOrNull()) host->Windows().InvalidateAll();
  Render();
}

// Reached from the menu's 3D colour row, which has just set the listed values, and from the
// kVrColor button, which leaves them as they were. A preset chosen after the button therefore goes
// to the values listed last.
void Cvx3DSignDlg::ShowPickerAtList() {
  if (!picker_) return;
  picker_->SetPresetGroup(4);
  picker_->RefreshPage();
  ShowBesideList(picker_);
}

// The popup's right edge at the list's right edge, its top at the list's top, its size kept.
void Cvx3DSignDlg::ShowBesideList(QWidget* popup) {
  const platform::Rect list = ItemRect(kIndexList);
  QPoint at(list.right - popup->width(), list.top);
  // A separate window is placed in screen coordinates, a child in the dialog's own. With the
  // list's right edge at 990 and a popup 300 wide, the client position before this step is x =
  // 690.
  if (popup->isWindow()) at = mapToGlobal(at);
  popup->move(at);
  popup->show();
  popup->raise();
}

void Cvx3DSignDlg::ExportIndex() {
  ShowWork* host = HostOrNull();
  // The dialog gives the name its ".nii" before it asks about an existing file, so the file
  // written is the one asked about; a failure is said by the canvas.
  const std::optional<std::string> chosen =
      platform::AskSaveFile(this, "", kNiftiFilter, "", "", "nii");
  if (!chosen || chosen->empty() || !host) return;
  host->ExportIndexNifti(*chosen);
}

void Cvx3DSignDlg::ImportIndex() {
  ShowWork* host = HostOrNull();
  const std::vector<std::string> chosen = platform::AskOpenFiles(this, "", kNiftiFilter, "", false);
  // A cancelled dialog gives an empty list. Without a loaded volume the import is not attempted.
  if (chosen.empty() || !host || !host->CurrentVolume()) return;
  // The import is a recorded edit: it lands in the next step's texture, made only for a file
  // that is taken (a refusal is said, and leaves no empty step to undo).
  if (ImportIndexNifti(*host, chosen.front(), this, nullptr, [this] { AdvanceEditStep(); }) ==
      IndexImportOutcome::kImported)
    platform::SendMessage(this, WM_REDRAW_ALL, 1, 0);
}

// Returns the labels first, then the tissue records, then the transfer functions, and redraws once
// at the end, so the intermediate states are not shown.
void Cvx3DSignDlg::ResetAll() {
  ShowWork* host = HostOrNull();
  if (!host || !Canvas()) return;
  host->LabelCommand(0, 0, 0, "");
  Canvas()->Command(1018, 0, 0x7fff, 0);
  Relabel(2, 4);
  // A pending VR cut (201) goes back to unassigned: 4 would give the cut-away voxels to tissue 4.
  Relabel(201, 0);
  Relabel(8, 1);
  for (int k = 1; k < kTissueCount; ++k) {
    TissueRecord& r = tissues_[std::size_t(k)];
    if (!r.savedResult) continue;
    // A saved result of tissue 3, for example, carries label 13 and goes back to 4. Clearing the
    // mark keeps the next reset from relabelling it again.
    Relabel(10 + k, 4);
    r.savedResult = 0;
  }
  panel_.ResetSkinCount();
  // A projection of -1 survives the reset; other values go back to 0.
  for (TissueRecord& r : tissues_)
    if (r.projection != -1) r.projection = 0;
  for (int v = 1; v < kTissueCount; ++v) ApplyPresetToIndex(*host, 50, v);
  // Comes after the loop so that the general preset 50 cannot overwrite the one meant for value 8.
  ApplyPresetToIndex(*host, 57, 8);
  RedrawList();
  host->Windows().InvalidateAll();
  Render();
}

// ---- window messages and commands ----------------------------------------------------------

std::intptr_t Cvx3DSignDlg::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  // A case that ends in break also hands its message on to the frame, so the handlers here add to
  // the frame's own. The exception is the start of a load while the progress dialog is switched
  // off, which goes straight to the base dialog.
  switch (msg) {
    case WM_VOLUME_LOAD_STARTED:
      // The progress dialog only when the station wants it.
      if (!Station().ShowProgressDialog) return platform::Dialog::OnMessage(msg, wParam, lParam);
      break;
    case WM_TISSUE_MENU_CHOSEN:
      if (menu_) menu_->ShowWindow(false);
      OnTissueMenu(int(wParam));
      break;
    case WM_TISSUE_RENAMED: OnRenamed(); break;
    case WM_INDEX_EDIT_STEP: tools_.OnEditStepNotice(wParam); break;
    case WM_SIGN_LABEL_REQUEST: tools_.OnLabelRequest(wParam); break;
    // The signed cast first brings back a negative offset: -5 travels as a very large unsigned
    // number and would stay one if converted to float directly.
    case WM_TISSUE_OPACITY_SHIFT: OnOpacityShift(float(std::intptr_t(wParam))); break;
    case WM_CANVAS_MOUSE_MOVE:
      // The point is packed with x in the low 16 bits and y in the next 16. Each half is read as a
      // signed number, so a position left of or above the origin survives: 0xFFF6 is -10.
      OnMouseMove(std::uint32_t(wParam),
                  {std::int16_t(lParam & 0xFFFF), std::int16_t((lParam >> 16) & 0xFFFF)});
      break;
    case WM_CANVAS_LBUTTON_UP:
      OnLButtonUp(std::uint32_t(wParam),
                  {std::int16_t(lParam & 0xFFFF), std::int16_t((lParam >> 16) & 0xFFFF)});
      break;
    default: break;
  }
  return ModeFrameDialog::OnMessage(msg, wParam, lParam);
}

// Text changes and clicks take separate paths, and other notices go straight to the frame. In both
// paths the panel is asked before the tools and the frame comes last, so an id claimed earlier
// does not reach the frame. An id handled in the switch below takes precedence over all three.
void Cvx3DSignDlg::OnCommand(int id, int code) {
  if (code == platform::EN_CHANGE) {
    if (id == kOverlayEdit) return OnOverlayEdit();
    if (panel_.HandleCommand(id, code) || tools_.HandleEditChange(id)) return;
    return ModeFrameDialog::OnCommand(id, code);
  }
  if (code != platform::BN_CLICKED) return ModeFrameDialog::OnCommand(id, code);
  ShowWork* host = HostOrNull();
  switch (id) {
    case kCrossHair:
      ModeFrameDialog::OnCommand(id, code);
      // The first load ends with this command. The render host exists from then on: VR without
      // down-sampling while turning, and the step text of its ring.
      if (!hostReady_ && host) {
        hostReady_ = true;
        // Tested first so that a quality mode of 2 that is already set is left as it is.
        if (QualityMode() != 2) ModeFrameDialog::OnCommand(kClearVr, platform::BN_CLICKED);
        tools_.OnEditStepNotice(kEditStepAfter);
      }
      return;
    case kReset: return ResetAll();
    case kExpandSkin:
      // One skin expansion count for 上, 下, 扩展 and the reset: the panel's.
      panel_.ApplySkinCountEdit();
      return;
    case kVrColor: return ShowPickerAtList();
    case kPreviousPage:
    case kNextPage:
      // Redrawn only when the page has really turned, so a press at the first or last page changes
      // nothing.
      if (TurnPage(list_, id == kNextPage)) RedrawList();
      return;
    case kImport: return ImportIndex();
    case kExport: return ExportIndex();
    case kStatistics:
      if (host) host->ComputeIndexStatistics();
      return;
    case kCtrlSwitch:
      // Any value other than 3 switches to 3, so the button and the mode agree again after one
      // press.
      CtrlSwitchMode = CtrlSwitchMode == 3 ? 1 : 3;
      SetButtonChecked(kCtrlSwitch, CtrlSwitchMode == 3);
      if (host) host->Windows().InvalidateAll();
      return Render();
    case 1274:
    case 1275:
    case 1276:
    case 1277:
    case 1278: return OnOverlayPreset(id);
    // Returning here also keeps these ids from the panel, the tools and the frame, which would
    // otherwise be offered them below.
    case 1192:
    case 1193:
    case 1194:
    case 1238: return;  // bound to nothing
    case kScreenshot:
      ModeFrameDialog::OnCommand(id, code);
      // The frame's handler has just run and may have changed the button, so the skin from
      // ApplySkins is put on again.
      if (Station().EnableAutoRecordScreen == 0)
        Skin(kScreenshot, 508, 509, 507, 509, "对窗口内容进行截图");
      return;
    default: break;
  }
  // The tissue marking panel's commands, then the marking tools' (which also take the VR cuts,
  // their restore and the plane-cut switch from the frame).
  if (panel_.HandleCommand(id, code) || tools_.HandleCommand(id)) return;
  ModeFrameDialog::OnCommand(id, code);
}

// ---- mouse ----------------------------------------------------------------------------------

void Cvx3DSignDlg::OnLButtonDown(std::uint32_t flags, platform::Point client) {
  // Popups close before the press is acted on, so a menu left open does not stay over the
  // controls. The range bar is asked last and gets the point relative to itself.
  HideSignPopups();
  ModeFrameDialog::OnLButtonDown(flags, client);
  platform::Point local;
  if (Inside(kRangeBar, client, local)) tools_.OnRangeBarPress(local);
}

void Cvx3DSignDlg::OnMouseMove(std::uint32_t flags, platform::Point client) {
  // The bar takes moves relative to itself, also those beside it (it decides how far counts).
  if (QWidget* bar = Item(kRangeBar))
    tools_.OnRangeBarMove({client.x - bar->x(), client.y - bar->y()},
                          (flags & platform::MK_LBUTTON) != 0);
  // A move outside the canvas tells the views (a slice view drops its slider's hover look).
  ShowWork* host = HostOrNull();
  if (!host || !Canvas() || Canvas()->geometry().contains(client.x, client.y)) return;
  // Packs the point the way OnMessage unpacks it. The masks keep a negative x out of the y half:
  // (-10, 20) becomes 0x0014FFF6.
  const std::intptr_t point = (std::intptr_t(client.y & 0xFFFF) << 16) | (client.x & 0xFFFF);
  // A nonzero answer means that a view changed its look, and only then is a frame drawn; otherwise
  // every move beside the canvas would cost a render.
  if (host->Windows().OnBroadcast(int(flags), point) != 0) Render();
}

void Cvx3DSignDlg::OnLButtonUp(std::uint32_t, platform::Point client) {
  platform::Point local;
  if (Inside(kIndexList, client, local)) {
    // True when the click changed something in the list, and the views are then redrawn along with
    // it.
    if (list_.LeftClick(local)) {
      RedrawList();
      platform::SendMessage(this, WM_REDRAW_ALL, 1, 0);
    }
  }
  // Runs wherever the button comes up, also over the canvas, whose release arrives through
  // WM_CANVAS_LBUTTON_UP. Otherwise a drag begun on the bar would go on after the button was let
  // go.
  tools_.OnRangeBarRelease();
}

void Cvx3DSignDlg::OnRButtonUp(std::uint32_t, platform::Point client) {
  platform::Point local;
  if (!Inside(kIndexList, client, local)) return;
  const SignIndexList::Hit hit = list_.HitTest(local);
  if (hit.value < 0 || hit.value >= kTissueCount) return;
  // From here on this is the value that the menu's rows, a finished rename and an opacity shift
  // act on. It is set before the menu opens, because the choice arrives later as a posted message
  // that carries only the row.
  currentTissue_ = hit.value;
  RedrawList();
  platform::SendMessage(this, WM_REDRAW_ALL, 1, 0);
  rightClick_ = client;
  if (!menu_) return;
  // Value 0 gets the rename and the 2D colour; the 3D colour and the rows that save or clear a
  // result are for the tissues from 1 up.
  const int rows = hit.value == 0 ? 2 : kTissueMenuRows;
  // The menu is a window of its own: it opens at the click's point on the screen.
  const platform::Point at = menu_->isWindow() ? ClientToScreen(client) : client;
  // The menu holds all its texts, so the height of this rectangle is what limits it to the offered
  // rows.
  menu_->ShowAt({at.x, at.y, at.x + 80, at.y + CWLListDialog::kRowHeight * rows});
  menu_->raise();
}

void Cvx3DSignDlg::OnLButtonDblClk(std::uint32_t, platform::Point client) {
  doubleClick_ = client;
  platform::Point local;
  if (Inside(kIndexList, client, local)) (void)list_.HitTest(local);
}

// ---- the panel's and the tools' view of the dialog ----------------------------------------

std::vector<int> Cvx3DSignDlg::PanelHost::TissueIndexValues(int tissue) {
  // A tissue's number is its index value. Value 0 and numbers out of range give an empty list,
  // which leaves the panel nothing to edit.
  if (tissue >= 1 && tissue < kTissueCount) return {tissue};
  return {};
}

int Cvx3DSignDlg::PanelHost::ProjectionFlag(int tissue) {
  // A number out of range reads as 0, the same value that ResetAll puts back.
  if (tissue < 0 || tissue >= kTissueCount) return 0;
  return d_.tissues_[std::size_t(tissue)].projection;
}

void Cvx3DSignDlg::PanelHost::SetProjectionFlag(int tissue, int flag) {
  if (tissue >= 0 && tissue < kTissueCount) d_.tissues_[std::size_t(tissue)].projection = flag;
}

void Cvx3DSignDlg::PanelHost::ShowCurveEditor(const std::vector<int>& values) {
  // The list is shared with the preset picker, so a preset chosen there afterwards goes to these
  // values as well.
  d_.ListedIndexValues() = values;
  if (CVrColorDialog* editor = d_.CurveEditor()) d_.ShowBesideList(editor);
}

ShowWork* Cvx3DSignDlg::ToolsHost::RenderHost() {
  ShowWork* host = d_.HostOrNull();
  // Stricter than HostOrNull: the tools see a host only once a volume is loaded, so their null
  // test covers both cases.
  return host && host->CurrentVolume() ? host : nullptr;
}

void Cvx3DSignDlg::ToolsHost::CanvasCommand(int type, int a, int b, int c) {
  if (d_.Canvas()) d_.Canvas()->Command(type, a, b, c);
}

int Cvx3DSignDlg::ToolsHost::ActiveViewTool() {
  return d_.Canvas() ? d_.Canvas()->GetActiveTool() : 0;
}

platform::Size Cvx3DSignDlg::ToolsHost::RangeBarSize() {
  const platform::Rect r = d_.ItemRect(kRangeBar);
  return {r.Width(), r.Height()};
}

void Cvx3DSignDlg::ToolsHost::RedrawRangeBar() {
  if (QWidget* bar = d_.Item(kRangeBar)) bar->update();
}

bool Cvx3DSignDlg::ToolsHost::Ask(const std::string& question) {
  CInquiryDialog ask;
  ask.SetQuestion(question);
  // Blocks until the question is answered. Only a result of 1 counts as yes; every other way of
  // closing it is a no.
  return ask.DoModal() == 1;
}

void Cvx3DSignDlg::ToolsHost::ExtractSkin() {
  if (ShowWork* host = d_.HostOrNull()) ExtractIntoCurrentVolume(*host, &d_, d_.Progress());
}

// Exactly one of the two groups shows at a time, because both occupy the same place under the tool
// panel.
void Cvx3DSignDlg::ToolsHost::ShowSkinGroup(bool shown) {
  d_.ShowGroup(d_.groups_[1], shown);
  d_.ShowGroup(d_.groups_[2], !shown);
  // The list's rows are fitted to what shows.
  d_.LayoutSign();
}

// ---- close -----------------------------------------------------------------------------------

void Cvx3DSignDlg::OnClose() {
  // The frame asks the question, tears the canvas down on 是 and stores the window state; the
  // canvas gone tells which.
  ModeFrameDialog::OnClose();
  // A canvas that still exists means the close was declined, so the popups stay for further use.
  if (Canvas()) return;
  // The picker holds pointers to the canvas's host, so it has to go once the canvas is gone.
  DestroyOwnChildren();
}

}  // namespace vx::tridex
