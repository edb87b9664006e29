/*
 * Keeps the default curves, lookup tables and view list of one canvas. The curve setters rebuild
 * the defaults from fixed points; the upload methods sample a curve into a table and pass it to
 * the render core if there is one. The layout methods fill a fixed array through AppendPlaced,
 * with layoutCount marking the part in use. Geometry edits address entries by index, so the order
 * in which a layout appends its views matters.
 */
#include "workstation/shell/display_params.h"

#include <cstring>
#include <string>

#include "platform/text.h"
#include "workstation/gpu/view_core.h"

namespace vx::tridex {

// The default curves must be built before SetAll receives them. SetDefaultLayout appends, which
// works here because layoutCount starts at 0.
DisplayParams::DisplayParams() {
  SetDefaultOpacityCurve();
  SetDefaultColorCurve();
  SetDefaultLayout();
  indexFunctions.ReserveTables();
  // The uploads write straight into these buffers, so the sizes must match: 1024 x 256 x 3 =
  // 786432 values for colour, 1024 x 256 = 262144 for opacity.
  indexFunctions.colorTable.Resize(kTableWidth * kTableRows * 3);
  indexFunctions.opacityTable.Resize(kTableWidth * kTableRows);
  indexFunctions.slotCount = kIndexSlotCount;
  indexFunctions.SetAll(defaultOpacity, defaultColor);
  palette.assign(768, 0);
}

// Columns are x, opacity, midpoint, sharpness. A fresh curve is assigned first, as AddPoint would
// otherwise mix these points with the old ones; the range is updated once all points are in.
void DisplayParams::SetDefaultOpacityCurve() {
  static constexpr float kPoints[7][4] = {{-2048, 0, 0.5f, 0},        {129, 0, 0.5f, 0},
                                          {130, 0.098f, 1.0f, 0.26f}, {174, 0.67f, 0.47f, 0.39f},
                                          {256, 0.857f, 0.5f, 0},     {585, 0.866f, 0.5f, 0},
                                          {3661, 1.0f, 0.5f, 0}};
  defaultOpacity = OpacityTransferFunction{};
  for (const auto& p : kPoints) defaultOpacity.AddPoint(p[0], p[1], p[2], p[3]);
  defaultOpacity.UpdateRange();
}

void DisplayParams::SetDefaultColorCurve() {
  static constexpr float kPoints[7][6] = {{-2048, 0, 0, 0, 0, 0.5f},
                                          {129, 0, 0, 0, 0, 0.5f},
                                          {130, 0.968f, 0.345f, 0.259f, 1.0f, 0.26f},
                                          {174, 0.992f, 0.784f, 0.463f, 0.47f, 0.39f},
                                          {276, 0.886f, 0.886f, 0.886f, 0, 0.5f},
                                          {585, 0.969f, 0.969f, 0.969f, 0, 0.5f},
                                          {3661, 1.0f, 1.0f, 1.0f, 0, 0.5f}};
  defaultColor = ColorTransferFunction{};
  for (const auto& p : kPoints) defaultColor.AddPoint(p[0], p[1], p[2], p[3], p[4], p[5]);
  defaultColor.UpdateRange();
}

// The samples go into the index functions' own table, so its earlier rows are overwritten even
// when there is no core. The curve's stored range is updated as well.
std::int64_t DisplayParams::UploadOpacityTable(OpacityTransferFunction& curve) {
  const CurveRange range = curve.UpdateRange();
  float* table = indexFunctions.opacityTable.data;
  curve.BuildTable(range, kTableWidth, table);
  for (int row = 1; row < kTableRows; ++row)
    std::memcpy(table + std::size_t(row) * kTableWidth, table, sizeof(float) * kTableWidth);
  if (!renderCore) return -1;
  return renderCore->UploadOpacityTable(table, kTableWidth, kTableRows);
}

std::int64_t DisplayParams::UploadColorTable(ColorTransferFunction& curve) {
  const CurveRange range = curve.UpdateRange();
  float* table = indexFunctions.colorTable.data;
  curve.BuildTable(range, kTableWidth, table);
  // An entry is three floats, so a row is 3072 floats long and row 2 starts at float 6144. Row 0
  // is the source of the copies, hence the start at 1.
  for (int row = 1; row < kTableRows; ++row)
    std::memcpy(table + std::size_t(row) * kTableWidth * 3, table, sizeof(float) * kTableWidth * 3);
  if (!renderCore) return -1;
  return renderCore->UploadColorTable(table, kTableWidth, kTableRows);
}

int DisplayParams::AddLayoutSpec(int type, int subKind, int extra) {
  if (layoutCount >= kLayoutLimit) return -1;
  WindowLayoutSpec& entry = layouts[layoutCount];
  entry.type = type;
  entry.subKind = subKind;
  entry.extra = extra;
  return layoutCount++;
}

WindowLayoutSpec* DisplayParams::AppendPlaced(float x, float y, float w, float h, int type) {
  if (layoutCount >= kLayoutLimit) return nullptr;
  WindowLayoutSpec& entry = layouts[layoutCount++];
  entry.x = x;
  entry.y = y;
  entry.w = w;
  entry.h = h;
  entry.type = type;
  return &entry;
}

// Fills a 2 x 2 grid: the type 2 view at the upper left, orientation 1 at the upper right, 3 and 2
// below. The list is not emptied, so a second call in a row would append four more entries.
void DisplayParams::SetDefaultLayout() {
  // The volume view's sub-kind is not written.
  AppendPlaced(0.0f, 0.5f, 0.5f, 0.5f, 2);
  const struct {
    float x, y;
    int orientation;
  } slices[] = {{0.5f, 0.5f, 1}, {0.0f, 0.0f, 3}, {0.5f, 0.0f, 2}};
  for (const auto& s : slices)
    if (WindowLayoutSpec* e = AppendPlaced(s.x, s.y, 0.5f, 0.5f, 1)) e->subKind = s.orientation;
}

void DisplayParams::SetNerveLayout() {
  // Shown flags are not written: a list that held a hidden view there keeps it hidden.
  layoutCount = 0;
  AppendPlaced(0.0f, 0.5f, 0.3f, 0.5f, 2);
  const struct {
    float x, y;
    int orientation;
  } slices[] = {{0.3f, 0.5f, 1}, {0.0f, 0.0f, 3}, {0.3f, 0.0f, 2}};
  for (const auto& s : slices)
    if (WindowLayoutSpec* e = AppendPlaced(s.x, s.y, 0.3f, 0.5f, 1)) e->subKind = s.orientation;
  if (WindowLayoutSpec* e = AppendPlaced(0.6f, 0.0f, 0.4f, 1.0f, 2048)) {
    e->subKind = 3;
    e->extra = 2;
  }
}

// The default views take indices 0 to 3, and the hidden type 4 view, placed over the volume view,
// takes 4. Hidden cross-sections follow from index 5 in the lower half, over two of the slices.
// For types 1 to 8 the type equals their number; another type gives nine.
void DisplayParams::SetCprLayout(int type) {
  layoutCount = 0;
  SetDefaultLayout();
  if (WindowLayoutSpec* e = AppendPlaced(0.0f, 0.5f, 0.5f, 0.5f, 4)) {
    e->subKind = 2;
    e->shown = 0;
  }
  // The cross-sections' extra is written only by type 6.
  auto cross = [this](float x, float y, float w, float h) {
    WindowLayoutSpec* e = AppendPlaced(x, y, w, h, 1024);
    if (e) {
      e->subKind = 4;
      e->shown = 0;
    }
    return e;
  };
  switch (type) {
    case 1: cross(0.0f, 0.0f, 1.0f, 0.5f); break;
    case 2:
      cross(0.0f, 0.0f, 0.5f, 0.5f);
      cross(0.5f, 0.0f, 0.5f, 0.5f);
      break;
    case 3:
      cross(0.0f, 0.0f, 0.3333f, 0.5f);
      cross(0.333f, 0.0f, 0.3333f, 0.5f);
      cross(0.667f, 0.0f, 0.3333f, 0.5f);
      break;
    case 4:
      cross(0.0f, 0.25f, 0.5f, 0.25f);
      cross(0.5f, 0.25f, 0.5f, 0.25f);
      cross(0.0f, 0.0f, 0.5f, 0.25f);
      cross(0.5f, 0.0f, 0.5f, 0.25f);
      break;
    case 5:
      cross(0.0f, 0.25f, 0.25f, 0.25f);
      cross(0.0f, 0.0f, 0.25f, 0.25f);
      cross(0.25f, 0.0f, 0.5f, 0.5f);
      cross(0.75f, 0.25f, 0.25f, 0.25f);
      cross(0.75f, 0.0f, 0.25f, 0.25f);
      break;
    case 6:
      // Six strips from left to right, with extra rising from 0 to 5000 in steps of 1000.
      for (int i = 0; i < 6; ++i)
        if (WindowLayoutSpec* e = cross(float(i) * 0.1667f, 0.0f, 0.1667f, 0.5f))
          e->extra = i * 1000;
      break;
    case 7:
      cross(0.0f, 0.3335f, 0.25f, 0.1665f);
      cross(0.0f, 0.1665f, 0.25f, 0.1665f);
      cross(0.0f, 0.0f, 0.25f, 0.1665f);
      cross(0.25f, 0.0f, 0.5f, 0.5f);
      cross(0.75f, 0.3335f, 0.25f, 0.1665f);
      cross(0.75f, 0.1665f, 0.25f, 0.1665f);
      cross(0.75f, 0.0f, 0.25f, 0.1665f);
      break;
    case 8:
      for (float y : {0.25f, 0.0f})
        for (float x : {0.0f, 0.25f, 0.5f, 0.75f}) cross(x, y, 0.25f, 0.25f);
      break;
    default: {
      bool first = true;
      for (float y : {0.3335f, 0.1665f, 0.0f})
        for (float x : {0.0f, 0.333f, 0.667f}) {
          cross(x, y, first ? 0.333f : 0.3333f, 0.1665f);
          first = false;
        }
      break;
    }
  }
}

void DisplayParams::SetWindowGeometryPacked(int index, int op, std::uint32_t value) {
  if (index < 0 || index >= layoutCount) return;
  WindowLayoutSpec& entry = layouts[index];
  // The upper 16 bits hold the first percentage, the lower 16 the second: 0x0032001E is 50 and 30,
  // so 0.5 and 0.3. Nothing is clamped: 65535 gives 655.35.
  const float high = float(double(value >> 16) * 0.01);
  const float low = float(double(value & 0xFFFFu) * 0.01);
  switch (op) {
    case 1:
      entry.x = high;
      entry.y = low;
      break;
    case 2:
      entry.w = high;
      entry.h = low;
      break;
    case 15: entry.shown = std::int32_t(value); break;
    default: break;
  }
}

void DisplayParams::SetWindowGeometry(int index, int op, std::uint32_t value,
                                      std::string_view text) {
  // Op 3 matches no case there, so its text is handled below. The index is tested again because
  // this call returns no result.
  SetWindowGeometryPacked(index, op, value);
  if (op != 3 || index < 0 || index >= layoutCount) return;
  std::string normal;
  static constexpr std::string_view kWideComma = "\xEF\xBC\x8C";  // '，'
  // Both kinds of comma become a bar, so one search can split the text; a bar already in it
  // separates too.
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kWideComma.size()) == kWideComma) {
      normal += '|';
      i += kWideComma.size();
    } else {
      normal += text[i] == ',' ? '|' : text[i];
      ++i;
    }
  }
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = normal.find('|', start);
    fields.push_back(
        normal.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Tested before anything is written, so a short text leaves the entry as it was.
  if (fields.size() < 4) return;
  // With value 0, "0,50,30,50" gives 0, 0.5, 0.3 and 0.5; with value 1000, a field of 250 gives
  // 0.25.
  const double divisor = value != 0 ? double(value) : 100.0;
  float* words[4] = {&layouts[index].x, &layouts[index].y, &layouts[index].w, &layouts[index].h};
  for (int i = 0; i < 4; ++i)
    *words[i] = float(platform::ReadDecimalReal(fields[std::size_t(i)]) / divisor);
}

}  // namespace vx::tridex
