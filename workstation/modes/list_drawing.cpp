/*
 * Shared drawing for the owner-drawn lists: the image is sized and cleared first, then rows, lines
 * and symbols are painted over it through a DrawDC. Nothing is kept between calls, so the caller
 * decides the order, and row fills leave the cell lines free.
 */
#include "workstation/modes/list_drawing.h"

#include <algorithm>

#include "platform/draw/color.h"

namespace vx::tridex {

// 0xFF8000 gives red 255, green 128, blue 0; the casts drop bits above the low 24.
platform::COLORREF FromRgbValue(std::uint32_t rgb) {
  return platform::Rgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
}

std::uint32_t ToRgbValue(platform::COLORREF c) {
  return (std::uint32_t(platform::GetRValue(c)) << 16) |
         (std::uint32_t(platform::GetGValue(c)) << 8) | std::uint32_t(platform::GetBValue(c));
}

void PrepareListImage(QImage& image, int width, int height) {
  // A collapsed control still gets a 1 x 1 image. The image is reallocated only when its size
  // changes, but is cleared on each call.
  const int w = std::max(width, 1), h = std::max(height, 1);
  if (image.width() != w || image.height() != h) image = QImage(w, h, QImage::Format_RGB32);
  image.fill(QColor(50, 50, 50));
}

void DrawListOutline(platform::DrawDC& dc, int width, int height) {
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
  dc.MoveTo(0, 0);
  dc.LineTo(width - 1, 0);
  dc.LineTo(width - 1, height - 1);
  dc.LineTo(0, height - 1);
  dc.LineTo(0, 0);
}

void DrawListGrid(platform::DrawDC& dc, std::initializer_list<int> columns, int rows, int rowHeight,
                  int width, int height) {
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, 0});
  for (int x : columns) {
    dc.MoveTo(x, 0);
    dc.LineTo(x, height);
  }
  // Starts at 1 because the top edge belongs to the outline: 12 rows give 11 lines.
  for (int i = 1; i < rows; ++i) {
    dc.MoveTo(0, i * rowHeight);
    dc.LineTo(width, i * rowHeight);
  }
}

void FillIndexRow(platform::DrawDC& dc, int y, int rowHeight, int width, bool current,
                  bool locked) {
  // When a row is both current and locked, the current colour wins.
  if (!current && !locked) return;
  dc.FillRect(platform::Rect{1, y + 1, width - 1, y + rowHeight},
              current ? platform::Rgb(70, 70, 70) : platform::Rgb(40, 40, 40));
}

platform::COLORREF IndexRowTextColour(bool current) {
  return current ? platform::Rgb(71, 236, 236) : platform::Rgb(39, 149, 149);
}

void DrawPadlock(platform::DrawDC& dc, int x, int y) {
  const platform::COLORREF c = platform::Rgb(230, 190, 60);
  dc.FillRect(platform::Rect{x + 2, y + 6, x + 14, y + 14}, c);
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 2, c});
  dc.SelectBrush(platform::Brush::Hollow());
  // The arc's ends lie at y + 6, the top edge of the body, so the shackle meets it.
  dc.Arc(x + 4, y + 1, x + 12, y + 11, x + 12, y + 6, x + 4, y + 6);
}

}  // namespace vx::tridex
