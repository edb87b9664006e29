/*
 * Keeps the state behind the tissue list and paints it, and marks skin voxels that lie in line
 * with chosen labels. TissueIndexValues turns a row into its index values, and both the start
 * colours and the clicks use that mapping to change the process-wide IndexColorTable and
 * IndexSlotEnabled. The row height from SetClientSize and the page from SetShownRows and the
 * paging calls drive HitTest and Draw alike. ResetRows clears names and colours, so
 * ApplyStartNamesAndColours has to follow it. ProjectLabelsOntoSkin shares none of this state and
 * works on the volume it is given.
 */
#include "workstation/modes/skin_tissue_list.h"
#include "workstation/modes/list_drawing.h"
#include "workstation/modes/list_paging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/draw/color.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex {

namespace {

using platform::COLORREF;

constexpr COLORREF kLit = platform::Rgb(71, 236, 236);
constexpr COLORREF kHiddenText = platform::Rgb(36, 36, 36);
constexpr COLORREF kPlainText = platform::Rgb(135, 135, 135);
constexpr COLORREF kSelectedFill = platform::Rgb(89, 102, 120);

// These are 0x00RRGGBB values that Draw passes through FromRgbValue, unlike the COLORREFs above.
// With 0 in place of 0x010101 the outside row would lose its swatch, since Draw skips colour 0.
constexpr std::uint32_t kOutsideColour = 0x010101;
constexpr std::uint32_t kSkinColour = 0x27F5F2;
constexpr std::uint32_t kInsideColour = 0x239493;
constexpr std::uint32_t kVesselColour = 0xFF7837;

void SetSlotEnabled(int value, int on) {
  if (value >= 0 && value < kIndexSlotCount) IndexSlotEnabled[value] = on;
}

}  // namespace

std::vector<int> TissueIndexValues(int row) {
  if (row == 0) return {kOutsideValue};
  if (row == 1) return {kSkinValue, 2, 5};
  if (row == 2) return {kInsideValue};
  // Row 3 gives 11 and row 23 gives 31. A row outside the list gives an empty vector, so loops
  // over the values do nothing.
  if (row >= 3 && row < SkinTissueList::kRowCount) return {row + 8};
  return {};
}

float BandSnapOffset(float x) {
  static constexpr float kB[7] = {-2200, -2150, -2050, -2000, -1950, -1850, -1800};
  if (x < kB[0]) return x - kB[0];
  if (x > kB[6]) return kB[6] - x;
  for (int k = 0; k < 6; ++k) {
    if (x > kB[k + 1]) continue;
    return x < (kB[k] + kB[k + 1]) / 2 ? kB[k] - x : x - kB[k + 1];
  }
  return 0.0f;
}

SkinTissueList::SkinTissueList() { ResetRows(); }

// Replaces each row whole, so stored results and display switches go too. The selection, the page
// and the process-wide tables stay as they were.
void SkinTissueList::ResetRows() {
  for (int r = 0; r < kRowCount; ++r) {
    TissueRow& row = rows_[std::size_t(r)];
    row = TissueRow{};
    row.projectionMark = r >= 3 ? 0 : -1;
  }
}

void SkinTissueList::ApplyStartNamesAndColours() {
  static const char* const kNames[3] = {"皮肤外侧", "皮肤", "皮肤内侧"};
  static constexpr std::uint32_t kColours[3] = {kOutsideColour, kSkinColour, kInsideColour};
  for (int r = 0; r < kRowCount; ++r) {
    TissueRow& row = rows_[std::size_t(r)];
    row.colour = 0x1E1E1E;
    if (r < 3) {
      row.name = kNames[r];
      row.colour = kColours[r];
    } else {
      char name[32];
      // Vessels count from 1: row 3 becomes 血管1 and row 23 becomes 血管21.
      std::snprintf(name, sizeof name, "血管%d", r - 2);
      row.name = name;
      row.colour = kVesselColour;
    }
  }
  // Every value a row holds takes the row's colour, so the slice overlay and the list agree
  // (the vessels live at 11..31).
  for (int r = 0; r < kRowCount; ++r)
    for (int v : TissueIndexValues(r))
      if (v >= 0 && v < kIndexCodeCount)
        IndexColorTable[std::size_t(v)] = rows_[std::size_t(r)].colour;
}

// Row 2 keeps its display switch. Setting hasResult makes Draw use the lit or hidden text colour
// for these rows instead of the plain one.
void SkinTissueList::MarkSkinLayersExtracted() {
  rows_[0].shown = 0;
  rows_[1].shown = 0;
  for (int v : {kOutsideValue, kSkinValue, 2}) SetSlotEnabled(v, 0);
  for (int r = 0; r < 3; ++r) rows_[std::size_t(r)].hasResult = 1;
}

void SkinTissueList::SetClientSize(int width, int height) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  // The floor of 1 keeps HitTest from dividing by zero in a very low control. A height of 300
  // gives rows of 25. Twelve rows are shown again after this call, so SetShownRows has to come
  // after it.
  rowHeight_ = std::max(1, height_ / kVisibleRows);
  shownRows_ = kVisibleRows;
}

void SkinTissueList::SetShownRows(int rows, int height) {
  shownRows_ = std::clamp(rows, 1, int(kVisibleRows));
  height_ = std::max(1, height);
  // Goes down to a multiple of the page size: with 5 rows shown, a first row of 12 becomes 10.
  firstRow_ -= firstRow_ % shownRows_;
}

bool SkinTissueList::PreviousPage() { return PageBack(firstRow_, shownRows_); }

bool SkinTissueList::NextPage() { return PageForward(firstRow_, shownRows_, kRowCount); }

SkinTissueList::Hit SkinTissueList::HitTest(platform::Point p) {
  Hit hit;
  // With a width of 200 the number column is x 1..20 and the right cell x 181..199; any other x
  // counts as the name. The number column is tested first, so it wins where a narrow list makes
  // the two overlap.
  if (p.x >= 1 && p.x <= kNumberWidth)
    hit.zone = kNumber;
  else if (p.x > width_ - kRightCellWidth && p.x < width_)
    hit.zone = kRightCell;
  else
    hit.zone = kName;
  lastZone_ = hit.zone;
  // With first row 12 and row height 25, y = 60 gives row 14.
  const int row = firstRow_ + (p.y < 0 ? -1 : p.y / rowHeight_);
  hit.row = row >= 0 && row < kRowCount ? row : -1;
  return hit;
}

SkinTissueList::Hit SkinTissueList::LeftClick(platform::Point p) {
  const Hit hit = HitTest(p);
  if (hit.row >= 0) {
    TissueRow& row = rows_[std::size_t(hit.row)];
    const std::vector<int> values = TissueIndexValues(hit.row);
    if (hit.zone == kNumber) {
      row.shown = row.shown ? 0 : 1;
      for (int v : values)
        if (v >= 0 && v < kIndexSlotCount) IndexSlotEnabled[v] = IndexSlotEnabled[v] ? 0 : 1;
    } else if (hit.zone == kRightCell && row.projectionMark != -1) {
      // Flips the mark once per index value. ResetRows allows marks on vessel rows, which hold one
      // value each, so this is a single flip; a row with two values would end where it began.
      for (std::size_t i = 0; i < values.size(); ++i)
        row.projectionMark = row.projectionMark ? 0 : 1;
    }
  }
  selected_ = hit.row;
  return hit;
}

SkinTissueList::Hit SkinTissueList::RightClick(platform::Point p) {
  const Hit hit = HitTest(p);
  if (hit.row >= 0) selected_ = hit.row;
  return hit;
}

int SkinTissueList::MenuItemsFor(int row) {
  if (row == 0) return 2;
  if (row == 1 || row == 2) return 3;
  return 5;
}

void SkinTissueList::Draw(platform::DrawDC& target) {
  PrepareListImage(image_, width_, height_);
  {
    // The block ends drawing on image_ before the target copies from it.
    platform::DrawDC dc(image_);
    dc.SetBkMode(platform::BkMode::Transparent);
    DrawListOutline(dc, width_, height_);
    const platform::Font font("宋体", 14, 400);
    for (int r = firstRow_; r < firstRow_ + shownRows_ && r < kRowCount; ++r) {
      const TissueRow& row = rows_[std::size_t(r)];
      const int y = (r - firstRow_) * rowHeight_;
      if (r == selected_)
        dc.FillRect(platform::Rect{1, y + 1, width_ - 1, y + rowHeight_}, kSelectedFill);
      // Without a result the text colour is the same for shown and hidden rows, and the dash in
      // the number column is what tells them apart.
      const COLORREF text = row.hasResult ? (row.shown ? kLit : kHiddenText) : kPlainText;
      dc.SelectFont(font);
      dc.SetTextColor(text);
      char number[16];
      std::snprintf(number, sizeof number, "%d", r + 1);
      platform::Rect numberCell{0, y + 3, kNumberWidth, y + rowHeight_};
      dc.DrawText(row.shown ? number : "-", numberCell,
                  platform::DT_CENTER | platform::DT_SINGLELINE);
      dc.TextOut(kNumberWidth + 4, y + 4, row.name);
      const int cellLeft = width_ - kRightCellWidth;
      // Painted before the "C", which shares this cell and would otherwise be covered.
      if (colourShown_ && row.colour != 0)
        dc.FillRect(platform::Rect{cellLeft, y + 1, width_ - 1, y + rowHeight_},
                    FromRgbValue(row.colour));
      if (row.hasResult && row.projectionMark >= 0) {
        dc.SetTextColor(row.projectionMark == 1 ? kLit : kPlainText);
        platform::Rect cell{cellLeft, y + 3, width_, y + rowHeight_};
        dc.DrawText("C", cell, platform::DT_CENTER | platform::DT_SINGLELINE);
      }
      if (row.projectionMark != -1) {
        dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
        dc.MoveTo(cellLeft, y);
        dc.LineTo(cellLeft, y + rowHeight_);
      }
    }
    DrawListGrid(dc, {kNumberWidth}, shownRows_, rowHeight_, width_, height_);
  }
  target.BitBlt(0, 0, width_, height_, image_, 0, 0);
}

// Works in two sweeps: the first flags the screen cells hit by wanted labels, the second marks the
// skin voxels falling in flagged cells. Depth along the view is ignored, so skin in front of a
// vessel and behind it is marked alike. The early returns leave the labels unchanged.
int ProjectLabelsOntoSkin(std::vector<std::uint8_t>& labels, int w, int h, int n,
                          const float* rotation, const std::vector<int>& values, int skin,
                          int mark) {
  if (!rotation || w < 1 || h < 1 || n < 1 ||
      labels.size() < std::size_t(w) * std::size_t(h) * std::size_t(n))
    return 0;
  bool wanted[256] = {};
  bool any = false;
  // The skin value is left out because each skin voxel would flag its own cell and the whole skin
  // would be marked.
  for (int v : values)
    if (v >= 0 && v < 256 && v != skin) wanted[v] = any = true;
  if (!any) return 0;
  // The screen axes (rows 0 and 1 of the column-major matrix).
  const float ax[3] = {rotation[0], rotation[4], rotation[8]};
  const float ay[3] = {rotation[1], rotation[5], rotation[9]};
  auto project = [](const float* axis, float x, float y, float z) {
    return axis[0] * x + axis[1] * y + axis[2] * z;
  };
  // The image's extent: the projections of the volume's corners, one cell per voxel edge.
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  // A linear projection of a box has its extremes at corners, so these eight points bound all
  // voxel centres. Bits 0, 1 and 2 of c choose the far end in x, y and z.
  for (int c = 0; c < 8; ++c) {
    const float x = (c & 1) ? float(w) : 0.0f, y = (c & 2) ? float(h) : 0.0f,
                z = (c & 4) ? float(n) : 0.0f;
    const float u = project(ax, x, y, z), v = project(ay, x, y, z);
    lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
    lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
  }
  if (!std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(hi[0]) ||
      !std::isfinite(hi[1]))
    return 0;
  // Leaves spare cells around the image. Unrotated with w = 10, lo is 0 and hi is 10, so u0 is -1
  // and cols is 13, and the centres 0.5..9.5 land in cells 1..10.
  const int u0 = int(std::floor(lo[0])) - 1, v0 = int(std::floor(lo[1])) - 1;
  const int cols = int(std::ceil(hi[0])) - u0 + 2, rows = int(std::ceil(hi[1])) - v0 + 2;
  if (cols < 1 || rows < 1) return 0;
  std::vector<std::uint8_t> image(std::size_t(cols) * std::size_t(rows), 0);
  auto cellOf = [&](int x, int y, int z) -> std::size_t {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f, pz = float(z) + 0.5f;
    const int cu = std::clamp(int(std::floor(project(ax, px, py, pz))) - u0, 0, cols - 1);
    const int cv = std::clamp(int(std::floor(project(ay, px, py, pz))) - v0, 0, rows - 1);
    return std::size_t(cv) * std::size_t(cols) + std::size_t(cu);
  };
  std::size_t i = 0;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, ++i)
        if (wanted[labels[i]]) image[cellOf(x, y, z)] = 1;
  int marked = 0;
  // Needs its own sweep: in storage order a skin voxel can come before the vessel voxel that flags
  // its cell.
  i = 0;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, ++i)
        if (labels[i] == skin && image[cellOf(x, y, z)]) {
          labels[i] = std::uint8_t(mark);
          ++marked;
        }
  return marked;
}

}  // namespace vx::tridex
