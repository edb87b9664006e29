// The built-in colour presets: the table's names, thumbnails and row counts, the rows written out
// as they were, and curves that every row of them can build.
#include "workstation/shell/vr_presets.h"

#include <gtest/gtest.h>

#include "workstation/shell/display_params.h"

namespace vx::tridex {
namespace {

// One row of the expected table. The two counts are points in the finished curves, not rows in the
// preset: preset 8 has seven colour rows but is listed with 6 colours.
struct Expected {
  // Counts from 1, so it is one more than the position in the list: presets[7] has index 8.
  int index;
  const char* name;
  // Not unique, so it cannot serve as a key: presets 2 and 16 both use 401.
  int bitmap;
  int colours;  // colour points the rows give
  int opacities;
};

// The preset table: index, name, thumbnail, colour and opacity point counts.
constexpr Expected kTable[] = {
    {1, "常用", 402, 7, 7},       {2, "灰度", 401, 7, 7},      {3, "皮肤", 400, 7, 7},
    {4, "内固定2", 397, 7, 7},    {5, "肺表面", 398, 7, 7},    {6, "肺透明", 399, 7, 7},
    {7, "血管", 394, 7, 7},       {8, "心脏", 395, 6, 7},      {9, "内固定1", 396, 7, 7},
    {10, "填充物", 416, 7, 8},    {11, "平片", 417, 7, 7},     {12, "牙根", 421, 7, 7},
    {13, "皮肤", 419, 7, 9},      {14, "皮肤透明", 420, 7, 8}, {15, "神经管", 418, 7, 7},
    {16, "普通灰", 401, 7, 7},    {17, "普通", 402, 7, 7},     {18, "透明", 399, 7, 7},
    {19, "主动脉1", 439, 8, 7},   {20, "主动脉2", 440, 8, 7},  {21, "主动脉3", 441, 8, 7},
    {22, "主动脉4", 442, 9, 10},  {23, "主动脉5", 443, 8, 7},  {24, "血管1", 444, 8, 12},
    {25, "血管2", 445, 9, 10},    {26, "血管3", 446, 7, 8},    {27, "血管4", 447, 7, 7},
    {28, "血管5", 448, 8, 12},    {29, "血肿1", 449, 8, 11},   {30, "肺动脉1", 450, 8, 12},
    {31, "肺动脉2", 451, 8, 11},  {32, "支架1", 452, 8, 9},    {33, "支架2", 453, 7, 10},
    {34, "肿瘤1", 454, 7, 7},     {35, "肿瘤2", 455, 8, 11},   {36, "肿瘤3", 456, 9, 9},
    {37, "肿瘤4", 457, 7, 7},     {38, "肿瘤5", 458, 7, 8},    {39, "肿瘤6", 459, 8, 11},
    {40, "皮肤", 524, 7, 7},      {41, "皮肤透明", 525, 7, 7}, {42, "肌肉红色", 527, 7, 8},
    {43, "肌肉绿色", 526, 7, 10}, {44, "普通", 528, 7, 7},     {45, "橙色", 517, 7, 7},
    {46, "红色", 520, 7, 7},      {47, "黄色", 523, 7, 7},     {48, "蓝绿1", 513, 7, 7},
    {49, "蓝绿2", 514, 7, 7},     {50, "蓝色", 512, 7, 7},     {51, "绿色", 516, 7, 7},
    {52, "玫瑰红", 521, 7, 7},    {53, "玫红", 522, 7, 7},     {54, "青蓝", 515, 7, 7},
    {55, "紫红", 519, 7, 7},      {56, "紫色", 518, 7, 7},     {57, "紫红", 519, 2, 2},
};

// Pairs presets and table rows by position, so inserting or reordering a preset means changing
// kTable in the same way.
TEST(VrPresets, TableMatchesAndEveryRowBuildsAPoint) {
  const auto& presets = BuiltinVrPresets();
  // Must stop the test on a mismatch, because the loop runs to presets.size() and would read past
  // the end of kTable if the list were longer.
  ASSERT_EQ(presets.size(), std::size(kTable));
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const VrColorPreset& p = presets[i];
    const Expected& e = kTable[i];
    SCOPED_TRACE(e.index);
    EXPECT_EQ(p.index, e.index);
    EXPECT_EQ(p.name, e.name);
    EXPECT_EQ(p.bitmap, e.bitmap);
    // New curves for each preset, so the counts below cannot include points left by the one
    // before.
    ColorTransferFunction c;
    OpacityTransferFunction o;
    FillCurvesFromPreset(p, c, o);
    EXPECT_EQ(c.count, e.colours);
    EXPECT_EQ(o.count, e.opacities);
    // Preset 8 keeps its five-number row, which adds no point.
    EXPECT_EQ(p.colourRows.size(), std::size_t(e.colours + (e.index == 8 ? 1 : 0)));
    // No exception here: each opacity row has to give exactly one point, for preset 8 too.
    EXPECT_EQ(p.opacityRows.size(), std::size_t(e.opacities));
    for (int k = 0; k < c.count; ++k) {
      EXPECT_GE(c.points[k].x, -4640.0f);
      EXPECT_LE(c.points[k].x, 5659.0f);
      // Colour parts are fractions from 0 to 1, so a row written with 0 to 255 values would fail
      // here.
      for (float v : {c.points[k].red, c.points[k].green, c.points[k].blue}) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
      }
    }
    for (int k = 0; k < o.count; ++k) {
      EXPECT_GE(o.points[k].x, -4640.0f);
      EXPECT_LE(o.points[k].x, 5659.0f);
      EXPECT_GE(o.points[k].y, 0.0f);
      EXPECT_LE(o.points[k].y, 1.0f);
    }
  }
}

// Ties preset 1 to the default curves of DisplayParams: a change to either has to be made in both.
// The values are compared exactly, without a float tolerance.
TEST(VrPresets, CommonPresetIsTheDefaultCurves) {
  DisplayParams params;
  ColorTransferFunction c;
  OpacityTransferFunction o;
  FillCurvesFromPreset(BuiltinVrPresets()[0], c, o);
  // Equal counts are needed before the loops, which use the preset's count to index the default
  // points as well.
  ASSERT_EQ(c.count, params.defaultColor.count);
  ASSERT_EQ(o.count, params.defaultOpacity.count);
  for (int i = 0; i < c.count; ++i) {
    const ColorPoint &a = c.points[i], &b = params.defaultColor.points[i];
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.red, b.red);
    EXPECT_EQ(a.green, b.green);
    EXPECT_EQ(a.blue, b.blue);
    EXPECT_EQ(a.midpoint, b.midpoint);
    EXPECT_EQ(a.sharpness, b.sharpness);
  }
  for (int i = 0; i < o.count; ++i) {
    const OpacityPoint &a = o.points[i], &b = params.defaultOpacity.points[i];
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.midpoint, b.midpoint);
    EXPECT_EQ(a.sharpness, b.sharpness);
  }
}

// Spot checks of single values, which the counts and ranges of the table test would not catch. The
// numbers in brackets are list positions, one below the preset's index.
TEST(VrPresets, WrittenRowsAreKept) {
  const auto& presets = BuiltinVrPresets();
  // 灰度: the rows of 常用 with two colours changed.
  ColorTransferFunction grey;
  // Shared by all the fills below, so an opacity check is about the preset filled last before it.
  OpacityTransferFunction o;
  FillCurvesFromPreset(presets[1], grey, o);
  EXPECT_FLOAT_EQ(grey.points[2].green, 0.945f);
  EXPECT_FLOAT_EQ(grey.points[3].blue, 0.963f);
  // 皮肤: -260 comes before -301 in the rows, the curve sorts them.
  ColorTransferFunction skin;
  // The sorted order is what the indexes below rely on: -301 is point 4 and -260 point 5, although
  // the rows give them the other way round.
  FillCurvesFromPreset(presets[2], skin, o);
  EXPECT_FLOAT_EQ(skin.points[4].x, -301.0f);
  EXPECT_FLOAT_EQ(skin.points[5].x, -260.0f);
  EXPECT_FLOAT_EQ(o.points[5].y, 1.0f);
  // 心脏: the vessel rows without a point at 63, and its short second row kept.
  ColorTransferFunction heart;
  FillCurvesFromPreset(presets[7], heart, o);
  // Compared as text, so even a change of spacing in the row fails. It has five numbers and adds
  // no point, which is why seven rows give six.
  EXPECT_EQ(presets[7].colourRows[1], "0, 0, 0, 0, 0.5");
  EXPECT_FLOAT_EQ(heart.points[1].x, 140.0f);
  // Compares the rows themselves, so an edit to the opacity rows of preset 7 or 8 has to be made
  // in both.
  EXPECT_EQ(presets[7].opacityRows, presets[6].opacityRows);
  // 紫红 57: one opaque green over the whole range.
  ColorTransferFunction green;
  // The table lists two colour and two opacity points for this preset, so point 1 is the last one
  // of each curve.
  FillCurvesFromPreset(presets[56], green, o);
  EXPECT_FLOAT_EQ(green.points[0].x, -2000.0f);
  EXPECT_FLOAT_EQ(green.points[1].green, 1.0f);
  EXPECT_FLOAT_EQ(o.points[1].y, 1.0f);
  // 内固定1: red from 2000 HU.
  ColorTransferFunction fixation;
  FillCurvesFromPreset(presets[8], fixation, o);
  EXPECT_FLOAT_EQ(fixation.points[5].x, 2000.0f);
  EXPECT_FLOAT_EQ(fixation.points[5].red, 1.0f);
  EXPECT_FLOAT_EQ(fixation.points[5].green, 0.0f);
}

}  // namespace
}  // namespace vx::tridex
