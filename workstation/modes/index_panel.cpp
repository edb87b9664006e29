#include "workstation/modes/index_panel.h"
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

std::int32_t& IndexCutMode = IndexEditActive;

namespace {

using platform::COLORREF;

constexpr int kCell = 20;
constexpr COLORREF kGrey50 = platform::Rgb(50, 50, 50);

// Sizes the off-screen image to the client area and fills it with grey 50.
void PrepareImage(QImage& image, int width, int height) {
  if (image.width() != width || image.height() != height)
    image = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(QColor(50, 50, 50));
}

// The small cell pictures: a padlock, an empty box, a box with a digit.
void DrawBox(platform::DrawDC& dc, int x, int y, COLORREF colour) {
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

void DrawPadlock(platform::DrawDC& dc, int x, int y) {
  const COLORREF c = platform::Rgb(230, 190, 60);
  dc.FillRect(platform::Rect{x + 2, y + 6, x + 14, y + 14}, c);
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 2, c});
  dc.SelectBrush(platform::Brush::Hollow());
  dc.Arc(x + 4, y + 1, x + 12, y + 11, x + 12, y + 6, x + 4, y + 6);
}

COLORREF FromRgbValue(std::uint32_t rgb) {
  return platform::Rgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
}

std::uint32_t ToRgbValue(COLORREF c) {
  return (std::uint32_t(platform::GetRValue(c)) << 16) |
         (std::uint32_t(platform::GetGValue(c)) << 8) | platform::GetBValue(c);
}

// The edit text as a whole number; false for text that is not one.
bool ParseCount(const std::string& text, long& value) {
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
  rowHeight_ = std::max(height_ / kRows, 1);
  nameWidth_ = std::max(width_ - 101, 0);
  firstRow_ = 0;
  lastPart_ = kNone;
}

bool IndexList::PreviousPage() { return PageBack(firstRow_, kRows); }

bool IndexList::NextPage() { return PageForward(firstRow_, kRows, kValues); }

IndexList::Hit IndexList::HitTest(platform::Point p) {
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
  if (row < 1 || row >= kValues) return;
  const std::optional<COLORREF> chosen =
      platform::AskColor(dialog, FromRgbValue(IndexColorTable[row]));
  if (chosen) IndexColorTable[row] = ToRgbValue(*chosen);
}

bool IndexList::LeftClick(platform::Point p, QWidget* dialog, IndexPanelHost& host) {
  const Hit hit = HitTest(p);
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
  host.NotifyIndexChanged();
  return changed;
}

bool IndexList::RightClick(platform::Point p, QWidget* dialog, IndexPanelHost& host) {
  const Hit hit = HitTest(p);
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

void IndexList::Draw(platform::DrawDC& target) {
  PrepareImage(image_, width_, height_);
  {
    platform::DrawDC dc(image_);
    dc.SetBkMode(platform::BkMode::Transparent);
    dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
    dc.MoveTo(0, 0);
    dc.LineTo(width_ - 1, 0);
    dc.LineTo(width_ - 1, height_ - 1);
    dc.LineTo(0, height_ - 1);
    dc.LineTo(0, 0);
    const platform::Font font("宋体", 14, 400);
    for (int r = firstRow_; r < kValues && r < firstRow_ + kRows; ++r) {
      const int y = (r - firstRow_) * rowHeight_;
      const bool current = r == CurrentIndexSlot;
      if (current)
        dc.FillRect(platform::Rect{1, y + 1, width_ - 1, y + rowHeight_},
                    platform::Rgb(70, 70, 70));
      else if (IndexColorLockTable[r])
        dc.FillRect(platform::Rect{1, y + 1, width_ - 1, y + rowHeight_},
                    platform::Rgb(40, 40, 40));
      dc.SelectFont(font);
      dc.SetTextColor(current ? platform::Rgb(71, 236, 236) : platform::Rgb(39, 149, 149));
      char number[8];
      std::snprintf(number, sizeof number, "%d", r);
      platform::Rect numberCell{0, y + (r == 0 ? 4 : 3), kCell, y + rowHeight_};
      dc.DrawText(r == 0 ? "全" : number, numberCell,
                  platform::DT_CENTER | platform::DT_SINGLELINE);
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
      dc.SelectFont(font);
      dc.SetTextColor(current ? platform::Rgb(71, 236, 236) : platform::Rgb(39, 149, 149));
      platform::Rect nameCell{84, y + 4, 4 * kCell + nameWidth_, y + rowHeight_};
      dc.DrawText(IndexNameTable[r], nameCell,
                  platform::DT_LEFT | platform::DT_SINGLELINE | platform::DT_END_ELLIPSIS);
      if (IndexColorTable[r] != 0)
        dc.FillRect(platform::Rect{4 * kCell + nameWidth_ + 1, y + 1,
                                   4 * kCell + nameWidth_ + kCell, y + rowHeight_},
                    FromRgbValue(IndexColorTable[r]));
    }
    dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
    for (int x : {kCell, 2 * kCell, 3 * kCell, 4 * kCell, 4 * kCell + nameWidth_}) {
      dc.MoveTo(x, 0);
      dc.LineTo(x, height_);
    }
    for (int i = 1; i < kRows; ++i) {
      dc.MoveTo(0, i * rowHeight_);
      dc.LineTo(width_, i * rowHeight_);
    }
  }
  target.BitBlt(0, 0, width_, height_, image_, 0, 0);
}

// ---- threshold bar --------------------------------------------------------------------------

void ThresholdBar::SetClientSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 1);
}

int ThresholdBar::RowOf(float value) const {
  const int y = int((1.0f - (value - kBottom) / kRange) * float(height_) + 0.5f);
  return std::clamp(y, 0, height_);
}

float ThresholdBar::ValueOf(int row) const {
  return float(height_ - row) * kRange / float(height_) + kBottom;
}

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
  DragStep(y);
}

void ThresholdBar::DragStep(int y) {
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
    ThresholdLow = c;
  } else if (drag_ == kBand && lastValue_ != -1.0f) {
    ThresholdLow += c - lastValue_;
    ThresholdHigh += c - lastValue_;
  }
  lastValue_ = c;
}

void ThresholdBar::Draw(platform::DrawDC& target) {
  PrepareImage(image_, width_, height_);
  highRow_ = RowOf(ThresholdHigh);
  lowRow_ = RowOf(ThresholdLow);
  const QRgb band = qRgb(30, 138, 137);
  for (int y = std::max(highRow_, 0); y < std::min(lowRow_, height_); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(row, row + width_, band);
  }
  target.BitBlt(0, 0, width_, height_, image_, 0, 0);
}

void NameSkinLayerValues() {
  static const char* const kNames[] = {"表皮",     "表皮扩展", "皮外",    "皮内",
                                       "表皮切除", "脂肪",     "皮内切除"};
  for (int v = 1; v <= 7; ++v) IndexNameTable[v] = kNames[v - 1];
}

std::string FormatBound(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", double(value));
  return text;
}

// ---- commands -------------------------------------------------------------------------------

int RunGrowPasses(IndexPanelHost& host, const std::string& countText, bool grow) {
  if (!host.HasVolume()) return 0;
  long n = 0;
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
  float range[2] = {float((offset + std::atof(lowText.c_str())) / 65536.0),
                    float((offset + std::atof(highText.c_str())) / 65536.0)};
  if (range[0] > range[1]) std::swap(range[0], range[1]);
  host.RunIndexPass(23, range);
  host.InvalidateAll();
  host.Render();
  return true;
}

void UndoIndexCut(IndexPanelHost& host) {
  if (!host.HasVolume()) return;
  DoIndexValue = 7;
  ToIndexValue = 4;
  host.RunIndexPass(25, nullptr);
  host.Render();
  DoIndexValue = 0;
  ToIndexValue = 0;
}

void ClearIndex(IndexPanelHost& host) {
  if (!host.HasVolume()) return;
  host.RunIndexPass(20, nullptr);
  host.Render();
}

void ArmIndexCut() {
  IndexCutMode = 1;
  DoIndexValue = 4;
  ToIndexValue = 7;
}

void SetThresholdShown(IndexPanelHost& host, bool shown) {
  ThresholdDisplayMode = shown ? 2 : 0;
  if (host.HasVolume()) host.Render();
}

}  // namespace vx::tridex
