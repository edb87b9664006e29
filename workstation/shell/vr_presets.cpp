/*
 * Supplies the built-in table of colour and opacity presets for volume rendering and loads a
 * chosen preset into a pair of transfer functions. Each curve is a list of text rows that begin
 * with an HU value. Some lists are written out below; the others are computed from a Recipe by
 * ColourRows and OpacityRows. BuildTable puts both kinds into one table by preset index,
 * BuiltinVrPresets builds that table once and hands it out, and FillCurvesFromPreset parses the
 * rows of one preset into the curves.
 */
#include "workstation/shell/vr_presets.h"

#include <cmath>
#include <utility>

#include "platform/text.h"

namespace vx::tridex {
namespace {

using Rows = std::vector<std::string>;

// Presets whose rows are kept as they were first written.
const Rows kCommonColour = {"-2048, 0, 0, 0, 0, 0.5",
                            "129, 0, 0, 0, 0, 0.5",
                            "130, 0.968, 0.345, 0.259, 1, 0.26",
                            "174, 0.992, 0.784, 0.463, 0.47, 0.39",
                            "276, 0.886, 0.886, 0.886, 0, 0.5",
                            "585, 0.969, 0.969, 0.969, 0, 0.5",
                            "3661, 1, 1, 1, 0, 0.5"};
// Presets 1, 2, 16 and 17 all take these rows, so a change here shows in each of them.
const Rows kCommonOpacity = {"-2048, 0, 0.5, 0",      "129, 0, 0.5, 0",     "130, 0.098, 1, 0.26",
                             "174, 0.67, 0.47, 0.39", "256, 0.857, 0.5, 0", "585, 0.866, 0.5, 0",
                             "3661, 1, 0.5, 0"};
const Rows kGreyColour = {"-2048, 0, 0, 0, 0, 0.5",
                          "129, 0, 0, 0, 0, 0.5",
                          "130, 0.968, 0.945, 0.959, 1, 0.26",
                          "174, 0.992, 0.984, 0.963, 0.47, 0.39",
                          "276, 0.886, 0.886, 0.886, 0, 0.5",
                          "585, 0.969, 0.969, 0.969, 0, 0.5",
                          "3661, 1, 1, 1, 0, 0.5"};
// Rows need not come in HU order (-260 before -301): the curve sorts its points.
const Rows kSkinColour = {"-2934, 0, 0, 0, 0, 0.5",
                          "-757, 0, 0, 0, 0, 0.5",
                          "-756, 0.968, 0.345, 0.259, 1, 0.26",
                          "-400, 0.892, 0.884, 0.463, 0.47, 0.39",
                          "-260, 0.886, 0.886, 0.886, 0, 0.5",
                          "-301, 0.969, 0.969, 0.969, 0, 0.5",
                          "2775, 1, 1, 1, 0, 0.5"};
// Opacity is 0 up to HU -630, reaches 1 at 20 and is back to 0 at 2775.
const Rows kSkinOpacity = {"-2934, 0, 0.5, 0", "-757, 0, 0.5, 0", "-756, 0, 0.5, 0",
                           "-702, 0, 0.5, 0",  "-630, 0, 0.5, 0", "20, 1, 0.5, 0",
                           "2775, 0, 0.5, 0"};
const Rows kVesselColour = {"-2048, 0, 0, 0, 0, 0.5",
                            "63, 0, 0, 0, 0, 0.5",
                            "140, 0.968, 0.145, 0.159, 1, 0.26",
                            "204, 0.892, 0.884, 0.463, 0.47, 0.39",
                            "326, 0.886, 0.986, 0.886, 0, 0.5",
                            "615, 0.969, 0.969, 0.969, 0, 0.5",
                            "3692, 1, 1, 1, 0, 0.5"};
// The heart preset takes these rows too. Their HU values need not match those of the colour rows
// (144 here, 140 there), as the two curves are filled separately.
const Rows kVesselOpacity = {
    "-2048, 0, 0.5, 0",     "63, 0, 0.5, 0",      "144, 0.15, 0.9, 0.26", "208, 0.77, 0.47, 0.39",
    "329, 0.857, 0.5, 0.3", "619, 0.866, 0.5, 0", "3694, 1, 0.5, 0"};
// The heart preset as it was first written: the vessel rows with the point at HU 63 reduced to
// five numbers and no HU, so that row adds no point.
const Rows kHeartColour = {"-2048, 0, 0, 0, 0, 0.5",
                           "0, 0, 0, 0, 0.5",
                           "140, 0.968, 0.145, 0.159, 1, 0.26",
                           "204, 0.892, 0.884, 0.463, 0.47, 0.39",
                           "326, 0.886, 0.986, 0.886, 0, 0.5",
                           "615, 0.969, 0.969, 0.969, 0, 0.5",
                           "3692, 1, 1, 1, 0, 0.5"};
const Rows kFixationColour = {"-2934, 0, 0, 0, 0, 0.5",      "-757, 0, 0, 0, 0, 0.5",
                              "-100, 0, 0, 0, 0, 0.5",       "200, 0.6, 0.6, 0.6, 0, 0.5",
                              "1500, 0.8, 0.8, 0.8, 0, 0.5", "2000, 1, 0, 0, 0.5, 0.5",
                              "5000, 1, 0, 0, 0, 0.5"};
const Rows kFixationOpacity = {"-2934, 0, 0, 0", "-757, 0, 0, 0",       "-100, 0, 0, 0",
                               "200, 0, 0.5, 0", "1500, 0.1, 0.5, 0.2", "2000, 1, 1, 1",
                               "5000, 1, 1, 1"};
// Both rows carry the same numbers after the HU, so the two ends have one colour.
const Rows kMagentaColour = {"-2000, 0.259, 1, 0.26, 1, 1", "4000, 0.259, 1, 0.26, 1, 1"};
const Rows kMagentaOpacity = {"-2000, 1, 0.5, 1", "4000, 1, 0.5, 1"};

struct Rgb {
  float r, g, b;
};

// The other presets are drawn from a few numbers: black and transparent up to `start`, then
// the colour runs from `from` to `to` over 2 x width HU, while the opacity either climbs to
// `peak` within `width` and stays (a surface), or rises and falls back to 0 over 2 x width (a
// shell of tissue seen through).
struct Recipe {
  // Counted from 1; BuildTable stores the preset at index - 1.
  int index;
  const char* name;
  int bitmap;
  // The total number of colour rows, counting two below the ramp and one at `hi`, so 7 leaves four
  // for the ramp. `opacities` counts the same way.
  int colours;
  int opacities;
  int start;
  int width;
  float peak;
  bool shell;
  Rgb from;
  Rgb to;
  // The outer ends of both curves. Every recipe keeps `lo` below start - 1 and `hi` above start +
  // 2 x width, so the ramp lies between them.
  int lo = -2048;
  int hi = 3661;
};

// Preset 19 has 8 colours, start 140 and width 120: after the black rows at -2048 and 139 come
// five ramp rows at 140, 200, 260, 320 and 380, then the final colour again at 3661. The middle
// one has t = 0.5 and reads "260, 0.850, 0.500, 0.465, 0.5, 0". The row at start - 1 keeps the
// black from blending into the ramp any earlier.
Rows ColourRows(const Recipe& r) {
  Rows rows;
  rows.push_back(platform::Format("%d, 0, 0, 0, 0, 0.5", r.lo));
  rows.push_back(platform::Format("%d, 0, 0, 0, 0, 0.5", r.start - 1));
  const int inner = r.colours - 3;
  for (int k = 0; k < inner; ++k) {
    // A ramp of one row would divide by zero here; it takes t = 0, the `from` colour.
    const float t = inner > 1 ? float(k) / float(inner - 1) : 0.0f;
    const int x = r.start + int(std::lround(t * 2.0f * float(r.width)));
    rows.push_back(
        platform::Format("%d, %.3f, %.3f, %.3f, 0.5, 0", x, r.from.r + t * (r.to.r - r.from.r),
                         r.from.g + t * (r.to.g - r.from.g), r.from.b + t * (r.to.b - r.from.b)));
  }
  rows.push_back(platform::Format("%d, %.3f, %.3f, %.3f, 0, 0.5", r.hi, r.to.r, r.to.g, r.to.b));
  return rows;
}

// For a surface the ramp covers one width, half the length of the colour ramp, and starts at 8% of
// the peak. Preset 19, with 7 opacities and peak 0.9, gets 0.072 at HU 140, 0.348 at 180, 0.624 at
// 220 and 0.9 at 260, then holds 0.9 up to `hi`.
Rows OpacityRows(const Recipe& r) {
  Rows rows;
  rows.push_back(platform::Format("%d, 0, 0.5, 0", r.lo));
  rows.push_back(platform::Format("%d, 0, 0.5, 0", r.start - 1));
  const int inner = r.opacities - 3;
  for (int k = 0; k < inner; ++k) {
    const float t = inner > 1 ? float(k) / float(inner - 1) : 0.0f;
    const float span = r.shell ? 2.0f * float(r.width) : float(r.width);
    const int x = r.start + int(std::lround(t * span));
    // A shell follows half a sine wave. Preset 34 (start 20, width 60, peak 0.7, four ramp rows)
    // gets about 0 at HU 20, 0.606 at 60 and at 100, and about 0 at 140. With an even number of
    // ramp rows none falls on the top of the wave, so `peak` itself is not reached.
    const float y = r.shell ? r.peak * std::sin(3.14159265f * t) : r.peak * (0.08f + 0.92f * t);
    rows.push_back(platform::Format("%d, %.3f, 0.5, 0", x, y));
  }
  rows.push_back(platform::Format("%d, %.3f, 0.5, 0", r.hi, r.shell ? 0.0f : r.peak));
  return rows;
}

constexpr Rgb kSkinFrom{0.85f, 0.55f, 0.42f};
constexpr Rgb kSkinTo{1.0f, 0.86f, 0.76f};

// Gives the single-colour presets the dark start of their ramp: (1, 0.55, 0.1) becomes about
// (0.55, 0.30, 0.06).
Rgb Darker(Rgb c) { return {c.r * 0.55f, c.g * 0.55f, c.b * 0.55f}; }

// Entries are filled by position, so a new field in the middle of Recipe would shift the numbers
// after it. Those that stop before `lo` and `hi` take the defaults. The order of this list is
// free, since each entry carries its index.
std::vector<Recipe> Recipes() {
  std::vector<Recipe> list = {
      {4,
       "内固定2",
       397,
       7,
       7,
       1200,
       800,
       1.0f,
       false,
       {0.85f, 0.82f, 0.75f},
       {0.55f, 0.75f, 1.0f},
       -2934,
       5000},
      {5,
       "肺表面",
       398,
       7,
       7,
       -950,
       200,
       0.9f,
       true,
       {0.9f, 0.55f, 0.5f},
       {1.0f, 0.85f, 0.8f},
       -2048,
       3000},
      {6,
       "肺透明",
       399,
       7,
       7,
       -900,
       300,
       0.25f,
       true,
       {0.95f, 0.7f, 0.65f},
       {1.0f, 0.9f, 0.85f},
       -2048,
       3000},
      {10,
       "填充物",
       416,
       7,
       8,
       2000,
       1000,
       1.0f,
       false,
       {0.95f, 0.9f, 0.7f},
       {1.0f, 0.85f, 0.3f},
       -1000,
       5659},
      {11,
       "平片",
       417,
       7,
       7,
       -500,
       1500,
       0.15f,
       false,
       {0.3f, 0.3f, 0.3f},
       {1.0f, 1.0f, 1.0f},
       -1024,
       3071},
      {12,
       "牙根",
       421,
       7,
       7,
       1300,
       700,
       1.0f,
       false,
       {0.9f, 0.85f, 0.7f},
       {1.0f, 0.98f, 0.9f},
       -1000,
       4000},
      {13, "皮肤", 419, 7, 9, -400, 250, 1.0f, false, kSkinFrom, kSkinTo, -2048, 3000},
      {14, "皮肤透明", 420, 7, 8, -400, 200, 0.35f, true, kSkinFrom, kSkinTo, -2048, 3000},
      {15,
       "神经管",
       418,
       7,
       7,
       250,
       400,
       1.0f,
       false,
       {0.95f, 0.9f, 0.6f},
       {1.0f, 1.0f, 0.95f},
       -1024,
       3071},
      {19, "主动脉1", 439, 8, 7, 140, 120, 0.9f, false, {0.7f, 0.1f, 0.08f}, {1.0f, 0.9f, 0.85f}},
      {20, "主动脉2", 440, 8, 7, 180, 150, 0.85f, false, {0.8f, 0.2f, 0.1f}, {1.0f, 0.95f, 0.9f}},
      {21, "主动脉3", 441, 8, 7, 120, 100, 1.0f, false, {0.6f, 0.05f, 0.05f}, {1.0f, 0.75f, 0.6f}},
      {22, "主动脉4", 442, 9, 10, 160, 200, 0.8f, false, {0.9f, 0.3f, 0.2f}, {1.0f, 1.0f, 0.95f}},
      {23,
       "主动脉5",
       443,
       8,
       7,
       200,
       150,
       0.9f,
       false,
       {0.75f, 0.15f, 0.2f},
       {0.95f, 0.85f, 0.95f}},
      {24, "血管1", 444, 8, 12, 130, 180, 0.85f, false, {0.8f, 0.1f, 0.1f}, {1.0f, 0.95f, 0.8f}},
      {25, "血管2", 445, 9, 10, 150, 150, 0.9f, false, {0.9f, 0.25f, 0.15f}, {1.0f, 1.0f, 1.0f}},
      {26, "血管3", 446, 7, 8, 100, 120, 1.0f, false, {0.65f, 0.05f, 0.1f}, {1.0f, 0.8f, 0.7f}},
      {27, "血管4", 447, 7, 7, 170, 220, 0.8f, false, {0.85f, 0.35f, 0.25f}, {1.0f, 0.95f, 0.9f}},
      {28, "血管5", 448, 8, 12, 220, 200, 0.9f, false, {0.9f, 0.2f, 0.3f}, {1.0f, 0.9f, 0.95f}},
      {29, "血肿1", 449, 8, 11, 40, 40, 0.6f, true, {0.5f, 0.05f, 0.05f}, {0.85f, 0.3f, 0.2f}},
      {30, "肺动脉1", 450, 8, 12, 100, 150, 0.9f, false, {0.25f, 0.35f, 0.85f}, {0.9f, 0.9f, 1.0f}},
      {31, "肺动脉2", 451, 8, 11, 150, 150, 0.8f, false, {0.35f, 0.25f, 0.8f}, {1.0f, 0.85f, 0.9f}},
      {32,
       "支架1",
       452,
       8,
       9,
       500,
       600,
       1.0f,
       false,
       {0.7f, 0.7f, 0.75f},
       {0.95f, 0.95f, 1.0f},
       -1024,
       5000},
      {33,
       "支架2",
       453,
       7,
       10,
       700,
       800,
       1.0f,
       false,
       {0.8f, 0.65f, 0.3f},
       {1.0f, 0.95f, 0.7f},
       -1024,
       5000},
      {34, "肿瘤1", 454, 7, 7, 20, 60, 0.7f, true, {0.9f, 0.5f, 0.1f}, {1.0f, 0.85f, 0.3f}},
      {35, "肿瘤2", 455, 8, 11, 30, 50, 0.6f, true, {0.2f, 0.75f, 0.3f}, {0.8f, 1.0f, 0.5f}},
      {36, "肿瘤3", 456, 9, 9, 40, 70, 0.65f, true, {0.8f, 0.2f, 0.6f}, {1.0f, 0.7f, 0.9f}},
      {37, "肿瘤4", 457, 7, 7, 10, 80, 0.55f, true, {0.3f, 0.5f, 0.9f}, {0.8f, 0.9f, 1.0f}},
      {38, "肿瘤5", 458, 7, 8, 50, 60, 0.7f, true, {0.95f, 0.75f, 0.1f}, {1.0f, 1.0f, 0.6f}},
      {39, "肿瘤6", 459, 8, 11, 0, 90, 0.6f, true, {0.6f, 0.3f, 0.9f}, {0.95f, 0.8f, 1.0f}},
      {40, "皮肤", 524, 7, 7, -350, 200, 1.0f, false, kSkinFrom, kSkinTo},
      {41, "皮肤透明", 525, 7, 7, -350, 200, 0.3f, true, kSkinFrom, kSkinTo},
      {42, "肌肉红色", 527, 7, 8, 0, 100, 0.8f, true, {0.6f, 0.1f, 0.08f}, {0.9f, 0.35f, 0.3f}},
      {43, "肌肉绿色", 526, 7, 10, 0, 100, 0.8f, true, {0.1f, 0.5f, 0.15f}, {0.45f, 0.9f, 0.4f}},
      {44, "普通", 528, 7, 7, 130, 400, 0.9f, false, {0.9f, 0.75f, 0.6f}, {1.0f, 1.0f, 1.0f}},
  };
  // One colour each, for the index slots of the segmented objects.
  const std::pair<int, std::pair<const char*, Rgb>> single[] = {
      {517, {"橙色", {1.0f, 0.55f, 0.1f}}},   {520, {"红色", {0.95f, 0.1f, 0.1f}}},
      {523, {"黄色", {1.0f, 0.9f, 0.15f}}},   {513, {"蓝绿1", {0.1f, 0.7f, 0.65f}}},
      {514, {"蓝绿2", {0.2f, 0.85f, 0.75f}}}, {512, {"蓝色", {0.15f, 0.35f, 0.95f}}},
      {516, {"绿色", {0.2f, 0.85f, 0.25f}}},  {521, {"玫瑰红", {0.95f, 0.25f, 0.45f}}},
      {522, {"玫红", {0.9f, 0.1f, 0.5f}}},    {515, {"青蓝", {0.1f, 0.6f, 0.95f}}},
      {519, {"紫红", {0.75f, 0.1f, 0.55f}}},  {518, {"紫色", {0.55f, 0.2f, 0.85f}}},
  };
  // Here the order does matter: the twelve colours get 45 to 56 in turn, and one inserted in the
  // middle renumbers those after it. A thirteenth would get 57 and replace the preset BuildTable
  // has already put there.
  int index = 45;
  // Each is a surface that runs from the darkened to the full colour over HU 100 to 700 and is
  // fully opaque from 400.
  for (const auto& [bitmap, named] : single)
    list.push_back({index++, named.first, bitmap, 7, 7, 100, 300, 1.0f, false, Darker(named.second),
                    named.second});
  return list;
}

VrColorPreset Written(int index, const char* name, int bitmap, Rows colour, Rows opacity) {
  VrColorPreset p;
  p.bitmap = bitmap;
  p.index = index;
  p.name = name;
  p.colourRows = std::move(colour);
  p.opacityRows = std::move(opacity);
  return p;
}

// `put` finds the slot from the index alone, so the order of calls matters only where two share an
// index (the later wins) or one copies another. The index is not checked: it must lie between 1
// and kBuiltinVrPresetCount. A slot nobody fills keeps a default preset.
std::vector<VrColorPreset> BuildTable() {
  std::vector<VrColorPreset> table(kBuiltinVrPresetCount);
  auto put = [&](VrColorPreset p) { table[std::size_t(p.index - 1)] = std::move(p); };
  put(Written(1, "常用", 402, kCommonColour, kCommonOpacity));
  put(Written(2, "灰度", 401, kGreyColour, kCommonOpacity));
  put(Written(3, "皮肤", 400, kSkinColour, kSkinOpacity));
  put(Written(7, "血管", 394, kVesselColour, kVesselOpacity));
  put(Written(8, "心脏", 395, kHeartColour, kVesselOpacity));
  put(Written(9, "内固定1", 396, kFixationColour, kFixationOpacity));
  put(Written(57, "紫红", 519, kMagentaColour, kMagentaOpacity));
  for (const Recipe& r : Recipes())
    put(Written(r.index, r.name, r.bitmap, ColourRows(r), OpacityRows(r)));
  // Presets that share a thumbnail with an offered one share its curves too.
  put(Written(16, "普通灰", 401, kGreyColour, kCommonOpacity));
  put(Written(17, "普通", 402, kCommonColour, kCommonOpacity));
  // table[5] is preset 6, which comes from a recipe, so this copy must follow the loop above. The
  // new index has to be set before `put`, or the copy would land back on slot 5 instead of 17.
  VrColorPreset clear = table[5];
  clear.index = 18;
  clear.name = "透明";
  put(std::move(clear));
  return table;
}

}  // namespace

// The table is built on the first call, and the reference stays valid until the program ends. A
// call from another file's static initialiser could come before the row lists above are
// constructed.
const std::vector<VrColorPreset>& BuiltinVrPresets() {
  static const std::vector<VrColorPreset> table = BuildTable();
  return table;
}

// Resetting the counts drops the old points first, so the curves hold this preset alone. A row for
// which AddPointFromText returns a negative value is left out of the result while the rest still
// go in: the common preset gives 7 + 7 = 14, the heart preset 6 + 7 = 13 because its five-number
// row adds no point.
int FillCurvesFromPreset(const VrColorPreset& preset, ColorTransferFunction& color,
                         OpacityTransferFunction& opacity) {
  color.count = 0;
  opacity.count = 0;
  int added = 0;
  for (const std::string& row : preset.colourRows) added += color.AddPointFromText(row) >= 0;
  for (const std::string& row : preset.opacityRows) added += opacity.AddPointFromText(row) >= 0;
  return added;
}

}  // namespace vx::tridex
