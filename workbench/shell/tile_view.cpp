// ListShowTile: two to nine checked series of one study panel side by side.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/gui/input.h"
#include "shared/draggain.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/transfer_syntax.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/list_show_draw.h"

namespace vx {

namespace {

using namespace list_show;

struct Grid {
  int columns;
  int rows;
};

// The grid with the largest square cell; `grids` is in the order of preference on equal squares.
Grid Choose(std::initializer_list<Grid> grids, int w, int h) {
  // bestSide starts at -1 so that the first grid is taken even when its cells have side 0. Only a
  // strictly larger side replaces it, which keeps the earlier grid on a tie.
  Grid best = *grids.begin();
  int bestSide = -1;
  for (const Grid& g : grids) {
    const int side = std::min(w / g.columns, h / g.rows);
    if (side > bestSide) {
      best = g;
      bestSide = side;
    }
  }
  return best;
}

// Picks columns and rows for k tiles in an area of w by h; a grid may have more cells than tiles.
// For k = 6 in 900 by 400 the sides are 133 for {2, 3}, 200 for {3, 2}, 150 for {6, 1} and 66 for
// {1, 6}, so {3, 2} wins.
Grid Arrangement(int k, int w, int h) {
  switch (k) {
    // On equal squares the tiles are stacked: 400 by 400 gives 200 either way, hence {1, 2}.
    case 2: return std::min(w / 2, h) > std::min(w, h / 2) ? Grid{2, 1} : Grid{1, 2};
    case 3: return Choose({{2, 2}, {3, 1}, {1, 3}}, w, h);
    case 4: return Choose({{2, 2}, {4, 1}, {1, 4}}, w, h);
    case 5:
    case 6: return Choose({{2, 3}, {3, 2}, {k, 1}, {1, k}}, w, h);
    case 7:
    case 8: return Choose({{3, 3}, {2, 4}, {4, 2}, {k, 1}, {1, k}}, w, h);
    case 9: return Choose({{3, 3}, {1, 9}, {9, 1}}, w, h);
    // At least one column, even for k = 0, because TileRect divides by it.
    default: return {std::max(1, k), 1};
  }
}

void FillRect(DibBuffer& surface, const platform::Rect& r, platform::COLORREF colour) {
  const std::uint32_t pixel = platform::ColorrefToPixel(colour);
  const int x0 = std::max(0, r.left), x1 = std::min(surface.width, r.right);
  const int y0 = std::max(0, r.top), y1 = std::min(surface.height, r.bottom);
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(surface.pixels +
                                                 static_cast<std::ptrdiff_t>(y) * surface.stride);
    // A rectangle wholly outside the surface gives x1 below x0: for 120 to 150 on a width of 100
    // they are 100 and 120. The maximum makes that range empty instead of running backwards.
    std::fill(row + x0, row + std::max(x0, x1), pixel);
  }
}

}  // namespace

// h is the height without the panel header, which is added back to top. With k = 3 in 600 by 400,
// {2, 2} and {3, 1} both give 200 and the first wins, so tile 2 starts at left 0 and 200 below the
// header. Remainders of the divisions stay unused at the right and bottom edges.
platform::Rect ListShowTile::TileRect(int i, int k, int w, int h) {
  const Grid g = Arrangement(k, w, h);
  const int cw = w / g.columns;
  const int ch = h / g.rows;
  const int column = i % g.columns;
  const int row = i / g.columns;
  const int left = column * cw;
  const int top = row * ch + StudyPanel::kHeaderHeight;
  return {left, top, left + cw, top + ch};
}

void ListShowTile::ShowPanel(StudyPanel* panel) {
  source_ = panel;
  shown_.Clear();
  if (panel != nullptr) panel->CollectChecked(shown_);
}

// Has to run before the shown panel goes away, because layout, drawing and hit testing follow
// source_ and the thumbs in shown_.
void ListShowTile::Forget() {
  source_ = nullptr;
  shown_.Clear();
}

int ListShowTile::ResetCursor() {
  manager_->SetCursor(0, 0);
  return 0;
}

// Writes the tile rectangles into the thumbs themselves. Both drawing passes read them from there,
// so the layout has to be redone after the shown series or the surface size change.
void ListShowTile::Layout() {
  if (source_ == nullptr) return;
  const DibBuffer& surface = manager_->Surface();
  const int w = surface.width;
  const int h = surface.height - StudyPanel::kHeaderHeight;
  source_->LayoutHeader(0, 0, w);
  for (int i = 0; i < shown_.count; ++i) {
    SeriesThumb& t = *shown_[i];
    t.thumbRect = TileRect(i, shown_.count, w, h);
    const platform::Rect& r = t.thumbRect;
    const int side = r.right - r.left;
    t.checkRect = {r.right - 18, r.top + side - 18, r.right - 2, r.top + side - 2};
  }
}

ListHit ListShowTile::HitTest(platform::Point p) const {
  ListHit hit;
  hit.point = p;
  if (source_ == nullptr) return hit;
  hit.panelIndex = manager_->PanelView()->IndexOfPanel(source_);
  hit.code = source_->HitHeaderAndThumbs(p, shown_, hit.seriesIndex);
  // A point on neither the header nor a thumb still belongs to the panel, as one panel takes up
  // the whole view.
  if (hit.code == kHitNothing) hit.code = kHitPanel;
  return hit;
}

// ---- drawing -------------------------------------------------------------------------------

void ListShowTile::DrawPixels(DibBuffer& surface) {
  SeriesCollection* collection = manager_->Collection();
  if (source_ == nullptr || collection == nullptr || shown_.count < 2 || shown_.count > 9) return;
  for (int i = 0; i < shown_.count; ++i) {
    SeriesThumb& t = *shown_[i];
    FileEntity* series = collection->FindById(t.request.seriesId);
    if (series == nullptr) continue;
    const platform::Rect& r = t.thumbRect;
    // The picture is the largest centred square that leaves 5 pixels on each side of the shorter
    // direction. A tile of 300 by 200 gives s = 190, placed 55 from the left and 5 from the top.
    // DrawOverlay asks pictures_ for the same side, so the two formulas must agree.
    const int s = std::min(r.right - r.left, r.bottom - r.top) - 10;
    if (s <= 0) continue;
    const int x = r.left + (r.right - r.left - s) / 2;
    const int y = r.top + (r.bottom - r.top - s) / 2;
    if (const DibBuffer* picture = pictures_.Get(*series, s, t.request)) {
      BlitImage(surface, *picture, x, y);
    } else if (series->IsExternallyDecoded() != 0 && !series->PixelsUsable()) {
      FillRect(surface, {x, y, x + s, y + s}, kPlaceholderColour);
    }
  }
}

// Draws the header, frames and texts, then puts back the pen, font and background mode it found.
// Unlike DrawPixels it goes on without a collection: the header still appears and the tiles are
// skipped.
void ListShowTile::DrawOverlay(DibBuffer& surface, platform::DrawDC& dc) {
  SeriesCollection* collection = manager_->Collection();
  if (source_ == nullptr || shown_.count < 2 || shown_.count > 9) return;
  const int w = surface.width;
  const platform::Pen grey{platform::PenStyle::Solid, 1, kGridPenColour};
  const platform::Pen red{platform::PenStyle::Solid, 1, kSelectionColour};
  const platform::Pen oldPen = dc.SelectPen(grey);
  dc.MoveTo(5, 28);
  dc.LineTo(w - 6, 28);
  const platform::Font oldFont = dc.SelectFont(HeaderFont());
  const platform::BkMode oldMode = dc.SetBkMode(platform::BkMode::Transparent);

  const StudyPanel& p = *source_;
  const platform::Size nameSize = dc.GetTextExtent(p.patientName);
  const int y = (StudyPanel::kHeaderHeight - nameSize.cy) / 2 + (p.folded ? 0 : 4);
  DrawOutlinedText(dc, 20, y, p.patientName, kNameColour, 0);
  // The name's width is known only once the header font is selected, so its rectangle is recorded
  // in the panel while drawing.
  source_->nameRect = {20, y, 20 + nameSize.cx, y + nameSize.cy};
  // The minimum of 140 keeps the other columns in place for short names. A name 200 wide ends at
  // 220 and moves sex, modality and date to 232, 280 and 330.
  const int b = std::max(nameSize.cx, 140);
  DrawOutlinedText(dc, b + 32, y, p.patientSex, kHeaderTextColour, 0);
  DrawOutlinedText(dc, b + 80, y, p.modality, kHeaderTextColour, 0);
  DrawOutlinedText(dc, b + 130, y, p.studyDate, kHeaderTextColour, 0);
  dc.DrawIcon(p.tileRect.left, p.tileRect.top,
              Icon(hover_.code == kHitTile ? kIconBackHot : kIconBack));

  for (int i = 0; i < shown_.count; ++i) {
    SeriesThumb& t = *shown_[i];
    FileEntity* series = collection != nullptr ? collection->FindById(t.request.seriesId) : nullptr;
    if (series == nullptr) continue;
    const platform::Rect& r = t.thumbRect;
    dc.SelectPen(i == pressed_.seriesIndex ? red : grey);
    const platform::Point frame[] = {{r.left + 5, r.top + 5},
                                     {r.right - 5, r.top + 5},
                                     {r.right - 5, r.bottom - 5},
                                     {r.left + 5, r.bottom - 5},
                                     {r.left + 5, r.top + 5}};
    dc.Polyline(frame, 5);

    const auto [syntax, hasPixels, usable] = DrawSeriesTexts(dc, *series, t.request, r, 8, 5, 7);
    const int width = r.right - r.left;
    // Only a picture that cannot be shown is labelled: a series decoded after loading (by the
    // simple viewer or the workbench's own decoder) shows its frames like any other, while
    // pixels of a layout the renderers do not know get no picture and the label.
    const int side = std::min(r.right - r.left, r.bottom - r.top) - 10;
    if (hasPixels == 0 ||
        (usable && side > 0 && pictures_.Get(*series, side, t.request) == nullptr)) {
      DrawNotShown(dc, syntax, r.left + 5, r.top + 5, r.right - 5, r.bottom - 5, false,
                   kThumbTextColour);
    } else if (!usable) {
      // Pixels are there but not usable: the name of their transfer syntax is centred in the tile.
      const std::string name = TransferSyntaxDisplayName(syntax);
      const platform::Size s = dc.GetTextExtent(name);
      dc.SetTextColor(kThumbTextColour);
      dc.TextOut(r.left + width / 2 - s.cx / 2, r.top + (r.bottom - r.top) / 2 - s.cy / 2, name);
    }
  }
  dc.SelectFont(oldFont);
  dc.SetBkMode(oldMode);
  dc.SelectPen(oldPen);
}

// ---- input ---------------------------------------------------------------------------------

int ListShowTile::OnLButtonDown(std::uint32_t, platform::Point point) {
  // The result is 1 only when the press lands on a different target than the last one; pressed_
  // also decides which tile gets the red frame.
  const ListHit hit = HitTest(point);
  int result = 0;
  if (!hit.SameTarget(pressed_)) {
    pressed_ = hit;
    result = 1;
  }
  buttonDown_ = 1;
  return result;
}

int ListShowTile::OnLButtonUp(std::uint32_t, platform::Point point) {
  const ListHit hit = HitTest(point);
  int result = 0;
  // The release point alone picks the action; it is not compared with pressed_.
  if (source_ != nullptr && hit.code == kHitTile) {
    manager_->ShowPanels();
    result = 1;
  } else if (source_ != nullptr && hit.code == kHitReset) {
    source_->Reset(manager_->Collection());
    result = 1;
  }
  buttonDown_ = 0;
  manager_->SetCursor(0, 0);
  return result;
}

int ListShowTile::OnRButtonDown(std::uint32_t, platform::Point point) {
  rightPress_ = point;
  // Both points start at the press, so the first drag step is not measured from an older hover
  // position.
  lastPoint_ = point;
  if (source_ != nullptr) {
    const ListHit hit = HitTest(point);
    if (!hit.SameTarget(pressed_)) pressed_ = hit;
    buttonDown_ = 1;
    manager_->SetCursor(5, 1);
  }
  return 0;
}

int ListShowTile::OnMouseMove(std::uint32_t flags, platform::Point point) {
  const ListHit hit = HitTest(point);
  int result = 0;
  if (flags & platform::MK_RBUTTON) {
    // Uses lastPoint_ of the previous move, which is why that member is updated only at the end.
    // During the drag hover_ stays as it was.
    DragWindowLevel(point);
    manager_->SetCursor(5, 1);
    result = 1;
  } else {
    if (!hit.SameTarget(hover_)) result = 1;
    hover_ = hit;
    manager_->SetCursor(0, 1);
  }
  lastPoint_ = point;
  return result;
}

void ListShowTile::DragWindowLevel(platform::Point point) {
  // A press outside the tiles, or an index left from a longer list, changes nothing.
  if (pressed_.seriesIndex < 0 || pressed_.seriesIndex >= shown_.count) return;
  FrameRenderRequest& r = shown_[pressed_.seriesIndex]->request;
  // The helper changes width and level in place, so they go through an array and are written back
  // in the same order.
  float values[2] = {r.windowWidth, r.windowLevel};
  ApplyDragGainStep(values, point, rightPress_, lastPoint_);
  r.windowWidth = values[0];
  r.windowLevel = values[1];
}

int ListShowTile::OnMouseWheel(std::uint32_t, std::uint16_t delta, platform::Point) {
  if (source_ == nullptr) return 0;
  // The unsigned delta carries a signed value: 120 steps one frame back, while 65416 reads as -120
  // and steps one forward. The size of the delta does not matter.
  const int step = static_cast<std::int16_t>(delta) > 0 ? -1 : 1;
  for (int i = 0; i < shown_.count; ++i) {
    FrameRenderRequest& r = shown_[i]->request;
    if (r.frameCount <= 1) continue;
    // The tiles scroll together, but each stops at its own ends. On a step forward a series of 5
    // frames stays at index 4 while one of 20 goes from 4 to 5, so their offset can change.
    r.frameIndex = std::clamp(r.frameIndex + step, 0, r.frameCount - 1);
  }
  return 1;
}

}  // namespace vx
