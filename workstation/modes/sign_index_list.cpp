/*
 * Draws and hit-tests a paged table of index values whose state lives in process-wide tables, not
 * in the list object. SetClientSize fixes the row height and name column, SetShownRows may then
 * lower the number of visible rows, and drawing and hit testing work from the same column sums, so
 * a change to one needs the same change in the other. A click goes through HitTest to a value and
 * a zone, and LeftClick changes one table entry or the current value. LeftClick does not repaint;
 * the change shows at the next Draw.
 */
#include "workstation/modes/sign_index_list.h"
#include "workstation/modes/list_drawing.h"
#include "workstation/modes/list_paging.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/draw/color.h"
#include "platform/text.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex {

namespace {

using platform::COLORREF;

// The box of the 3D cell: with a tick (enabled) or empty.
void DrawBox(platform::DrawDC& dc, int x, int y, bool ticked) {
  const COLORREF frame = ticked ? platform::Rgb(120, 200, 200) : platform::Rgb(90, 90, 90);
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, frame});
  dc.SelectBrush(platform::Brush::Hollow());
  dc.Rectangle(x, y, x + 14, y + 13);
  if (!ticked) return;
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 2, platform::Rgb(120, 230, 230)});
  dc.MoveTo(x + 3, y + 6);
  dc.LineTo(x + 6, y + 9);
  dc.LineTo(x + 11, y + 3);
}

}  // namespace

void InitTissueRecords(TissueRecords& records) {
  // Has to precede the loop, because record 0 copies its colour from this entry.
  IndexColorTable[0] = kWholeVolumeColour;
  for (int t = 0; t < kTissueCount; ++t) {
    TissueRecord& r = records[std::size_t(t)];
    r.name = platform::Format("组织%d", t);
    r.colour = IndexColorTable[std::size_t(t)];
    r.savedResult = t == 0 ? 1 : 0;
    r.projection = 0;
  }
}

std::string FormatWhole(double value) {
  char text[64];
  // Halves follow the C library's rounding, normally to even: 2.5 gives "2" and 3.5 gives "4".
  // Text beyond 63 characters is cut off.
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

double LeadingNumber(const std::string& text) { return std::atof(text.c_str()); }

void SignIndexList::SetClientSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // At least 1, since HitTest divides by it even for a control of height 0.
  rowHeight_ = std::max(height_ / kRows, 1);
  // 81 is the four fixed cells of 20 plus one pixel: a width of 281 leaves 200 for the name, and
  // the colour cell starts at 260.
  nameWidth_ = std::max(width_ - 81, 0);
  firstRow_ = 0;
  shownRows_ = kRows;
}

void SignIndexList::SetShownRows(int rows, int height) {
  shownRows_ = std::clamp(rows, 1, int(kRows));
  height_ = std::max(height, 0);
  // With 9 rows shown, a first row of 24 drops back to 18, the start of its page.
  firstRow_ -= firstRow_ % shownRows_;
}

bool SignIndexList::PreviousPage() { return PageBack(firstRow_, shownRows_); }

// The limit is a count, hence the + 1: 51 tissues, of which the last is 50.
bool SignIndexList::NextPage() { return PageForward(firstRow_, shownRows_, kLastTissue + 1); }

SignIndexList::Hit SignIndexList::HitTest(platform::Point p) const {
  Hit hit;
  // Integer division rounds towards zero, so without this test a point just above the list would
  // hit the first row.
  if (p.y < 0) return hit;
  const int value = firstRow_ + p.y / rowHeight_;
  // The tables hold 128 values (0..127): a row past them is no row.
  if (value >= kValues) return hit;
  hit.value = value;
  const int colour = kNumberWidth + 2 * kCellWidth + nameWidth_;
  // The zones are half-open, so a border pixel belongs to one cell: lock 20..39, enabled 40..59.
  // Points outside the three cells keep kSelect.
  if (p.x >= kNumberWidth && p.x < kNumberWidth + kCellWidth)
    hit.zone = kLock;
  else if (p.x >= kNumberWidth + kCellWidth && p.x < kNumberWidth + 2 * kCellWidth)
    hit.zone = kEnabled;
  else if (p.x >= colour && p.x < colour + kCellWidth)
    hit.zone = kColour;
  return hit;
}

bool SignIndexList::LeftClick(platform::Point p) {
  const Hit hit = HitTest(p);
  if (hit.value < 0) return false;
  const auto v = std::size_t(hit.value);
  switch (hit.zone) {
    case kLock: IndexColorLockTable[v] = IndexColorLockTable[v] ? 0 : 1; break;
    case kEnabled: IndexSlotEnabled[v] = IndexSlotEnabled[v] ? 0 : 1; break;
    case kColour: IndexSlotAuxFlag[v] = IndexSlotAuxFlag[v] ? 0 : 1; break;
    default: CurrentIndexSlot = std::uint8_t(hit.value); break;
  }
  return true;
}

platform::Rect SignIndexList::ColourCell(int r) const {
  const int x = kNumberWidth + 2 * kCellWidth + nameWidth_;
  const int y = r * rowHeight_;
  return {x + 1, y + 1, x + kCellWidth + 1, y + rowHeight_};
}

void SignIndexList::Draw(platform::DrawDC& target) {
  PrepareListImage(image_, width_, height_);
  {
    // This scope ends the drawing on image_ before the blit below reads it.
    platform::DrawDC dc(image_);
    dc.SetBkMode(platform::BkMode::Transparent);
    dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
    dc.SelectBrush(platform::Brush::Hollow());
    dc.Rectangle(0, 0, width_, height_);
    const platform::Font font("宋体", 14, 400);
    const int nameRight = kNumberWidth + 2 * kCellWidth + nameWidth_;
    for (int r = 0; r < shownRows_; ++r) {
      const int v = firstRow_ + r;
      if (v >= kValues) break;
      const auto at = std::size_t(v);
      const int y = r * rowHeight_;
      const bool current = v == CurrentIndexSlot;
      FillIndexRow(dc, y, rowHeight_, width_, current, IndexColorLockTable[at] != 0);
      dc.SelectFont(font);
      dc.SetTextColor(IndexRowTextColour(current));
      platform::Rect number{0, y + (v == 0 ? 4 : 3), kNumberWidth, y + rowHeight_};
      dc.DrawText(v == 0 ? std::string("全") : platform::Format("%d", v), number,
                  platform::DT_CENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
      if (IndexColorLockTable[at]) DrawPadlock(dc, kNumberWidth + 2, y + 3);
      DrawBox(dc, kNumberWidth + kCellWidth + 3, y + 3, IndexSlotEnabled[at] != 0);
      dc.SelectFont(font);
      dc.SetTextColor(IndexRowTextColour(current));
      platform::Rect name{64, y + 4, nameRight, y + rowHeight_};
      dc.DrawText(IndexNameTable[at], name,
                  platform::DT_LEFT | platform::DT_SINGLELINE | platform::DT_END_ELLIPSIS);
      const platform::Rect cell = ColourCell(r);
      // One pixel short of the cell's right edge, so the fill stays clear of the next column.
      dc.FillRect(platform::Rect{cell.left, cell.top, cell.right - 1, cell.bottom},
                  FromRgbValue(IndexColorTable[at]));
      if (!IndexSlotAuxFlag[at]) {
        dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 2, 0x010101});
        dc.MoveTo(cell.right - 2, cell.top);
        dc.LineTo(cell.left, cell.bottom - 1);
      }
    }
    DrawListGrid(
        dc, {kNumberWidth, kNumberWidth + kCellWidth, kNumberWidth + 2 * kCellWidth, nameRight},
        shownRows_, rowHeight_, width_, height_);
  }
  target.BitBlt(0, 0, width_, height_, image_, 0, 0);
}

}  // namespace vx::tridex
