// The drawing the owner-drawn lists of the mode dialogs share: the off-screen image on grey 50,
// its black outline and cell lines, the padlock of a locked row, and the 0xRRGGBB colour values
// the label tables hold.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QImage>

#include "platform/draw/drawdc.h"

namespace vx::tridex {

// 0xRRGGBB (the tables' form) to COLORREF and back.
platform::COLORREF FromRgbValue(std::uint32_t rgb);
std::uint32_t ToRgbValue(platform::COLORREF c);

// Sizes `image` to width x height (at least 1 x 1) and fills it with grey 50.
void PrepareListImage(QImage& image, int width, int height);

// A one-pixel black line around the width x height list.
void DrawListOutline(platform::DrawDC& dc, int width, int height);

// One-pixel black lines: down the list at each x of `columns`, and across it between the `rows`
// rows of `rowHeight`.
void DrawListGrid(platform::DrawDC& dc, std::initializer_list<int> columns, int rows, int rowHeight,
                  int width, int height);

// The background of an index-list row whose top is y: lighter for the current value, darker for
// a locked one, untouched otherwise (the cell lines left free).
void FillIndexRow(platform::DrawDC& dc, int y, int rowHeight, int width, bool current, bool locked);
// The text colour of an index-list row: bright for the current value.
platform::COLORREF IndexRowTextColour(bool current);

// A padlock in a 16 x 16 cell whose top-left corner is (x, y).
void DrawPadlock(platform::DrawDC& dc, int x, int y);

}  // namespace vx::tridex
