/*
 * Drives the index panel: a paged list of index slots, a vertical threshold bar and the commands
 * that run index passes on the volume. The list and the bar keep only layout and drag state of
 * their own; colours, names, flags, the current slot and the thresholds are globals, which clicks
 * and drags change and the drawing code reads back. Both need SetClientSize before hit tests or
 * drawing, and both paint into an image that is then copied to the target. The commands reach the
 * volume through IndexPanelHost, and those that run a pass do nothing without a volume.
 */
#include "workstation/modes/index_panel.h"
#include "workstation/modes/list_drawing.h"
#include "workstation/modes/list_paging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/draw/color.h"
#include "platform/gui/filedialogs.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {

// A second name for the same variable, so what ArmIndexCut writes here is seen by code that reads
// IndexEditActive.
std::int32_t& IndexCutMode = IndexEditActive;

namespace {

using platform::COLORREF;

// Width of the number, lock, 3D, 2D and colour cells; the name column takes what is left.
constexpr int kCell = 20;
constexpr COLORREF kGrey50 = platform::Rgb(50, 50, 50);

// The small cell pictures: a padlock, an empty box, a box with a digit.
void DrawBox(platform::DrawDC& dc, int x, int y, COLORREF colour) {
  // The hollow brush keeps the row's background visible inside the box.
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, colour});
  dc.SelectBrush(platform::Brush::Hollow());
  dc.Rectangle(x, y, x + 15, y + 13);
}

void DrawBoxWithDigit(platform::DrawDC& dc, int x, int y, const char* digit) {
  DrawBox(dc, x, y, platform::Rgb(120, 200, 200));
  dc.SelectFont(platform::Font("Consolas", 12, 700));
  dc.SetTextColor(platform::Rgb(120, 220, 220));
  platform::Rect r{x, y, x + 15, y + 13};
  dc.DrawText(digit, r, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
}

// The edit text as a whole number; false for text that is not one.
bool ParseCount(const std::string& text, long& value) {
  // strtol stops at the first character it cannot use, so "12 mm" gives 12; end stays at begin
  // only when no digits were read, as for empty text.
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtol(begin, &end, 10);
  return end != begin;
}

}  // namespace

// ---- index list -----------------------------------------------------------------------------

void IndexList::SetClientSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // At least 1, because HitTestIndexList divides by it.
  rowHeight_ = std::max(height_ / kRows, 1);
  // Five cells of 20 and one more pixel are taken off: a width of 300 leaves 199 for the name.
  nameWidth_ = std::max(width_ - 101, 0);
  firstRow_ = 0;
  shownRows_ = kRows;
  lastPart_ = kNone;
}

void IndexList::SetShownRows(int rows, int height) {
  shownRows_ = std::clamp(rows, 1, int(kRows));
  height_ = std::max(height, 0);
  // Rounds down to the start of a page of the new size: row 13 with 5 rows a page becomes 10.
  firstRow_ -= firstRow_ % shownRows_;
}

bool IndexList::PreviousPage() { return PageBack(firstRow_, shownRows_); }

bool IndexList::NextPage() { return PageForward(firstRow_, shownRows_, kValues); }

// Maps a point to a slot and a column. At width 300 the lock is x 20 to 39, 3D 40 to 59, 2D 60 to
// 79, the name 80 to 278 and the colour 279 to 298; the number cell and what lies right of the
// colour count as name. The columns must match those in DrawIndexList. Callers check valid before
// using row as a table index, since the last page can have empty rows.
IndexList::Hit IndexList::HitTestIndexList(platform::Point p) {
  Hit hit;
  hit.row = firstRow_ + p.y / rowHeight_;
  const int x = p.x;
  if (x < kCell)
    hit.part = kName;
  else if (x < 2 * kCell)
    hit.part = kLock;
  else if (x < 3 * kCell)
    hit.part = k3D;
  else if (x < 4 * kCell)
    hit.part = k2D;
  else if (x < 4 * kCell + nameWidth_)
    hit.part = kName;
  else if (x < 4 * kCell + nameWidth_ + kCell)
    hit.part = kColour;
  else
    hit.part = kName;
  hit.valid = hit.row >= 0 && hit.row < kValues;
  lastPart_ = hit.part;
  return hit;
}

void IndexList::PickColour(int row, QWidget* dialog) {
  // Row 0 stands for all slots (全) and gets no colour of its own; a cancelled dialog leaves the
  // old colour.
  if (row < 1 || row >= kValues) return;
  const std::optional<COLORREF> chosen =
      platform::AskColor(dialog, FromRgbValue(IndexColorTable[row]));
  if (chosen) IndexColorTable[row] = ToRgbValue(*chosen);
}

// Flips the flag of the cell that was hit, opens the colour dialog, or makes the row current when
// the name or number is hit. The result is true for any valid row, even if the colour dialog was
// cancelled.
bool IndexList::LeftClick(platform::Point p, QWidget* dialog, IndexPanelHost& host) {
  const Hit hit = HitTestIndexList(p);
  bool changed = false;
  if (hit.valid) {
    const int r = hit.row;
    changed = true;
    switch (hit.part) {
      case kLock: IndexColorLockTable[r] = !IndexColorLockTable[r]; break;
      case k3D: IndexSlotEnabled[r] = !IndexSlotEnabled[r]; break;
      case k2D: IndexSlotAuxFlag[r] = !IndexSlotAuxFlag[r]; break;
      case kColour: PickColour(r, dialog); break;
      default: CurrentIndexSlot = std::uint8_t(r); break;
    }
  }
  // Sent for a click outside the valid rows as well.
  host.NotifyIndexChanged();
  return changed;
}

bool IndexList::RightClick(platform::Point p, QWidget* dialog, IndexPanelHost& host) {
  const Hit hit = HitTestIndexList(p);
  bool changed = false;
  if (hit.valid) {
    const int r = hit.row;
    switch (hit.part) {
      case kColour:
        PickColour(r, dialog);
        changed = true;
        break;
      case kLock:
        IndexColorLockTable[r] = !IndexColorLockTable[r];
        changed = true;
        break;
      case k3D:
        // Set before the call, so that the row is already the current slot when the curve editor
        // opens.
        CurrentIndexSlot = std::uint8_t(r);
        host.ShowCurveEditor();
        changed = true;
        break;
      default: break;
    }
  }
  host.NotifyIndexChanged();
  return changed;
}

void IndexList::DrawIndexList(platform::DrawDC& target) {
  PrepareListImage(image_, width_, height_);
  {
    platform::DrawDC dc(image_);
    dc.SetBkMode(platform::BkMode::Transparent);
    DrawListOutline(dc, width_, height_);
    const platform::Font font("宋体", 14, 400);
    for (int r = firstRow_; r < kValues && r < firstRow_ + shownRows_; ++r) {
      const int y = (r - firstRow_) * rowHeight_;
      const bool current = r == CurrentIndexSlot;
      FillIndexRow(dc, y, rowHeight_, width_, current, IndexColorLockTable[r] != 0);
      dc.SelectFont(font);
      dc.SetTextColor(IndexRowTextColour(current));
      char number[8];
      std::snprintf(number, sizeof number, "%d", r);
      platform::Rect numberCell{0, y + (r == 0 ? 4 : 3), kCell, y + rowHeight_};
      dc.DrawText(r == 0 ? "全" : number, numberCell,
                  platform::DT_CENTER | platform::DT_SINGLELINE);
      // The lock cell stays empty when unlocked, while the 3D and 2D cells show a grey box when
      // off.
      if (IndexColorLockTable[r]) DrawPadlock(dc, kCell + 2, y + 3);
      if (IndexSlotEnabled[r])
        DrawBoxWithDigit(dc, 2 * kCell + 2, y + 3, "3");
      else
        DrawBox(dc, 2 * kCell + 2, y + 3, platform::Rgb(90, 90, 90));
      if (r > 0) {
        if (IndexSlotAuxFlag[r])
          DrawBoxWithDigit(dc, 3 * kCell + 2, y + 3, "2");
        else
          DrawBox(dc, 3 * kCell + 2, y + 3, platform::Rgb(90, 90, 90));
      }
      // DrawBoxWithDigit leaves its own font and text colour selected, so both are set again for
      // the name.
      dc.SelectFont(font);
      dc.SetTextColor(IndexRowTextColour(current));
      platform::Rect nameCell{84, y + 4, 4 * kCell + nameWidth_, y + rowHeight_};
      dc.DrawText(IndexNameTable[r], nameCell,
                  platform::DT_LEFT | platform::DT_SINGLELINE | platform::DT_END_ELLIPSIS);
      // A colour value of 0 means no swatch, and the row's background shows through.
      if (IndexColorTable[r] != 0)
        dc.FillRect(platform::Rect{4 * kCell + nameWidth_ + 1, y + 1,
                                   4 * kCell + nameWidth_ + kCell, y + rowHeight_},
                    FromRgbValue(IndexColorTable[r]));
    }
    // Drawn after the rows, whose fills would otherwise cover the lines.
    DrawListGrid(dc, {kCell, 2 * kCell, 3 * kCell, 4 * kCell, 4 * kCell + nameWidth_}, shownRows_,
                 rowHeight_, width_, height_);
  }
  target.BitBlt(0, 0, width_, height_, image_, 0, 0);
}

// ---- threshold bar --------------------------------------------------------------------------

void ThresholdBar::SetClientSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 1);
}

// Row 0 is the top of the range and row height_ its bottom. With a height of 200, a value three
// quarters up gives 0.25 x 200 + 0.5, cut to 50. Values outside the range are held at the edge.
int ThresholdBar::RowOf(float value) const {
  const int y = int((1.0f - (value - kBottom) / kRange) * float(height_) + 0.5f);
  return std::clamp(y, 0, height_);
}

// Inverse of RowOf but without a clamp: a row above or below the bar gives a value beyond the
// range.
float ThresholdBar::ValueOf(int row) const {
  return float(height_ - row) * kRange / float(height_) + kBottom;
}

// Decides what is being dragged. A threshold is caught within 2 rows, the high one first when both
// are in reach; rows grow downwards, so the band lies between highRow_ and lowRow_. lastValue_ is
// set first, so a press on the band moves it by nothing.
void ThresholdBar::Press(int y) {
  lastValue_ = ValueOf(y);
  highRow_ = RowOf(ThresholdHigh);
  lowRow_ = RowOf(ThresholdLow);
  if (std::abs(y - highRow_) <= 2)
    drag_ = kHigh;
  else if (std::abs(y - lowRow_) <= 2)
    drag_ = kLow;
  else if (y > highRow_ && y < lowRow_)
    drag_ = kBand;
  else
    drag_ = kNoDrag;
  ApplyThresholdDrag(y);
}

// A position outside the band pulls the nearer threshold there and goes on dragging that one,
// which keeps low from passing high. With 0.2 to 0.4, a band drag from 0.3 to 0.35 gives 0.25 to
// 0.45, but a jump from 0.3 to 0.5 sets only the high threshold.
void ThresholdBar::ApplyThresholdDrag(int y) {
  const float c = ValueOf(y);
  if (c < ThresholdLow) {
    ThresholdLow = c;
    drag_ = kLow;
  } else if (c > ThresholdHigh) {
    ThresholdHigh = c;
    drag_ = kHigh;
  } else if (drag_ == kHigh) {
    ThresholdHigh = c;
  } else if (drag_ == kLow) {
    // no
    ThresholdLow = c;
  } else if (drag_ == kBand && lastValue_ != -1.0f) {
    ThresholdLow += c - lastValue_;
    ThresholdHigh += c - lastValue_;
  }
  lastValue_ = c;
}

void ThresholdBar::DrawThresholdBar(platform::DrawDC& target) {
  PrepareListImage(image_, width_, height_);
  highRow_ = RowOf(ThresholdHigh);
  lowRow_ = RowOf(ThresholdLow);
  const QRgb band = qRgb(30, 138, 137);
  // The low row itself is not painted, so equal thresholds show no band.
  for (int y = std::max(highRow_, 0); y < std::min(lowRow_, height_); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(row, row + width_, band);
  }
  target.BitBlt(0, 0, width_, height_, image_, 0, 0);
}

// Names slots 1 to 7 and leaves slot 0 alone. Slots 4 (皮内) and 7 (皮内切除) are the pair that
// ArmIndexCut and UndoIndexCut work with.
void NameSkinLayerValues() {
  static const char* const kNames[] = {"表皮",     "表皮扩展", "皮外",    "皮内",
                                       "表皮切除", "脂肪",     "皮内切除"};
  for (int v = 1; v <= 7; ++v) IndexNameTable[v] = kNames[v - 1];
}

std::string FormatBound(float value) {
  char text[64];
  // The largest float has 39 digits before the point, so 64 bytes hold any value with its sign.
  std::snprintf(text, sizeof text, "%.0f", double(value));
  return text;
}

// ---- commands -------------------------------------------------------------------------------

int RunGrowPasses(IndexPanelHost& host, const std::string& countText, bool grow) {
  if (!host.HasVolume()) return 0;
  long n = 0;
  // Text without a number, or a count below 1, runs no pass, yet the views are still redrawn and 0
  // is returned.
  if (!ParseCount(countText, n) || n < 1) n = 0;
  n = std::min(n, 512L);  // a volume is gone long before
  for (long i = 0; i < n; ++i) host.RunIndexPass(grow ? 21 : 22, nullptr);
  host.InvalidateAll();
  host.Render();
  return int(n);
}

bool RemoveRange(IndexPanelHost& host, const std::string& lowText, const std::string& highText) {
  if (!host.HasVolume()) return false;
  const double offset = host.ValueOffset();
  // The bounds are shifted by the host's offset and scaled by 65536: with offset 1024, "-24"
  // becomes 1000 / 65536, about 0.0153, and "3072" becomes 0.0625. atof reads text without a
  // number as 0.
  float range[2] = {float((offset + std::atof(lowText.c_str())) / 65536.0),
                    float((offset + std::atof(highText.c_str())) / 65536.0)};
  // The bounds may be typed in either order; the pass gets the lower one first.
  if (range[0] > range[1]) std::swap(range[0], range[1]);
  host.RunIndexPass(23, range);
  host.InvalidateAll();
  host.Render();
  return true;
}

void UndoIndexCut(IndexPanelHost& host) {
  if (!host.HasVolume()) return;
  // The reverse of the pair set by ArmIndexCut. It is in place before the pass starts and is reset
  // to 0 only after Render has returned.
  IndexFromValue = 7;
  IndexToValue = 4;
  host.RunIndexPass(25, nullptr);
  host.Render();
  IndexFromValue = 0;
  IndexToValue = 0;
}

void ClearIndex(IndexPanelHost& host) {
  if (!host.HasVolume()) return;
  host.RunIndexPass(20, nullptr);
  host.Render();
}

// Only sets state: no pass runs, nothing is drawn and no volume is needed.
void ArmIndexCut() {
  IndexCutMode = 1;
  IndexFromValue = 4;
  IndexToValue = 7;
}

void SetThresholdShown(IndexPanelHost& host, bool shown) {
  // Stored even without a volume; only the render needs one.
  ThresholdDisplayMode = shown ? 2 : 0;
  if (host.HasVolume()) host.Render();
}

}  // namespace vx::tridex
