// Drawing routines on a DrawDC: outlined texts and lines, the labels' antialiased white line,
// outlines and text shortening.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/draw/drawdc.h"
#include "platform/text.h"
#include "shared/utility_draw.h"

namespace vx {

namespace {

// Draws on a DrawDC in layers: outlined texts and lines put shifted copies down first and the real
// one on top, while the smooth line shares its white between neighbouring pixels by how near the
// ideal line passes. The frames are point lists that repeat their first point to close. Text
// fitting draws nothing: it measures candidate strings, through the DC or a given function, and
// replaces the caller's text and size together.
constexpr platform::COLORREF kWhite = 0xFFFFFF;

// Moves the pixel's colour towards white by `weight` (0..1).
void Whiten(platform::DrawDC& dc, int x, int y, double weight) {
  // The blend starts from what is already drawn, so a second pass over a pixel whitens it further.
  // With weight 0.5 a channel of 100 becomes 100 + 0.5 * 155 = 177.5, cut to 177.
  const platform::COLORREF c = dc.GetPixel(x, y);
  // A pixel that cannot be read has no colour to blend with, so it is left alone.
  if (c == platform::CLR_INVALID) return;
  auto channel = [&](int v) { return static_cast<std::uint8_t>(v + weight * (255 - v)); };
  dc.SetPixel(x, y,
              platform::Rgb(channel(platform::GetRValue(c)), channel(platform::GetGValue(c)),
                            channel(platform::GetBValue(c))));
}

}  // namespace

void DrawOutlinedText(platform::DrawDC& dc, int x, int y, std::string_view text,
                      platform::COLORREF textColor, platform::COLORREF outlineColor) {
  // The shifted copies come first; drawn later, they would cover the edges of the text itself.
  dc.SetTextColor(outlineColor);
  dc.TextOut(x, y - 1, text);
  dc.TextOut(x - 1, y, text);
  dc.TextOut(x + 1, y, text);
  dc.TextOut(x, y + 1, text);
  dc.SetTextColor(textColor);
  dc.TextOut(x, y, text);
}

void DrawLineWithOutline(platform::DrawDC& dc, platform::COLORREF color, platform::Point p0,
                         platform::Point p1) {
  const platform::Pen previous = dc.SelectPen({platform::PenStyle::Solid, 1, 0});
  // Eight shifted lines, diagonals included, make the outline; the centre is skipped because the
  // coloured line goes there last.
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      dc.MoveTo(p0.x + dx, p0.y + dy);
      dc.LineTo(p1.x + dx, p1.y + dy);
    }
  }
  dc.SelectPen({platform::PenStyle::Solid, 1, color});
  dc.MoveTo(p0.x, p0.y);
  dc.LineTo(p1.x, p1.y);
  dc.SelectPen(previous);
}

void DrawSmoothWhiteLine(platform::DrawDC& dc, int x0, int y0, int x1, int y1) {
  // After this swap y never decreases, so only x needs a direction.
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  int x = x0, y = y0;
  dc.SetPixel(x, y, kWhite);
  const int dx = x1 - x0;
  const int xdir = dx >= 0 ? 1 : -1;
  const int adx = std::abs(dx);
  const int dy = y1 - y0;
  // Level, upright and diagonal lines meet whole pixels and need no blending. The diagonal must
  // not go further: its step would be 65536, which a 16-bit value turns into 0.
  if (dy == 0 || adx == 0 || adx == dy) {
    const int steps = dy == 0 ? adx : dy;
    for (int i = 0; i < steps; ++i) {
      if (dy != 0) ++y;
      if (adx != 0) x += xdir;
      dc.SetPixel(x, y, kWhite);
    }
    return;
  }
  std::uint16_t acc = 0;
  if (dy > adx) {
    // The x advance per row, as a 16-bit fraction of a pixel. From (0, 0) to (2, 4) it is (2 <<
    // 16) / 4 = 32768, half a pixel.
    const auto step = static_cast<std::uint16_t>((static_cast<std::uint32_t>(adx) << 16) /
                                                 static_cast<std::uint32_t>(dy));
    for (int i = 0; i < dy - 1; ++i) {
      const auto next = static_cast<std::uint16_t>(acc + step);
      // A sum that wraps has crossed into the next column. In that example acc runs 32768, 0,
      // 32768, so x becomes 1 on row 2.
      if (next <= acc) x += xdir;
      ++y;
      acc = next;
      // The top 8 bits split the white between two neighbours, with weights that add up to 1: w =
      // 128 gives x 127/255 and the next column 128/255.
      const int w = next >> 8;
      Whiten(dc, x, y, (255 - w) / 255.0);
      Whiten(dc, x + xdir, y, w / 255.0);
    }
  } else {
    // The same with the axes exchanged: x moves on each step and the fraction carries into y.
    const auto step = static_cast<std::uint16_t>((static_cast<std::uint32_t>(dy) << 16) /
                                                 static_cast<std::uint32_t>(adx));
    for (int i = 0; i < adx - 1; ++i) {
      x += xdir;
      const auto next = static_cast<std::uint16_t>(acc + step);
      if (next <= acc) ++y;
      acc = next;
      const int w = next >> 8;
      Whiten(dc, x, y, (255 - w) / 255.0);
      Whiten(dc, x, y + 1, w / 255.0);
    }
  }
  // Both loops stop one pixel short, so the far end gets full white here.
  dc.SetPixel(x1, y1, kWhite);
}

void DrawChamferedRect(platform::DrawDC& dc, int left, int top, int right, int bottom) {
  // Sides of at least 8 pixels keep the two cuts on a side from crossing.
  const platform::Point path[] = {{left + 4, top},     {right - 4, top},    {right, top + 4},
                                  {right, bottom - 4}, {right - 4, bottom}, {left + 4, bottom},
                                  {left, bottom - 4},  {left, top + 4},     {left + 4, top}};
  dc.Polyline(path, 9);
}

void DrawRectOutline(platform::DrawDC& dc, int left, int top, int right, int bottom) {
  const platform::Point path[] = {
      {left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
  dc.Polyline(path, 5);
}

void FitTextWithEllipsis(std::string& text, platform::DrawDC& dc, int width, platform::Size& size) {
  FitTextWithEllipsis(
      text, [&dc](std::string_view candidate) { return dc.GetTextExtent(candidate); }, width, size);
}

void FitTextWithEllipsis(std::string& text,
                         const std::function<platform::Size(std::string_view)>& measure, int width,
                         platform::Size& size) {
  // The longest prefix, one character short at least, whose "<prefix>..." is narrower than
  // width - 4. Prefixes widen with their length, so it is found by doubling the length while the
  // candidate fits and halving the gap after: the steps and the characters measured follow the
  // length that fits, never the text's, which may run to megabytes.
  const std::size_t limit = std::max<std::size_t>(platform::CountUtf8Chars(text), 1) - 1;
  auto candidate = [&text](std::size_t n) {
    return std::string(platform::FirstUtf8Chars(text, n)) + "...";
  };
  auto fits = [&](std::size_t n, platform::Size& extent) {
    extent = measure(candidate(n));
    return extent.cx < width - 4;
  };
  std::size_t fitting = 0;  // "..." alone, whether or not it fits, when nothing longer does
  platform::Size fittingSize = measure("...");
  std::size_t beyond = limit + 1;  // the shortest length known not to fit
  platform::Size extent;
  // With 100 characters of which 37 fit, 1 to 32 fit and 64 does not; the halving then tries 48,
  // 40, 36, 38 and 37. An empty text has limit 0 and skips both loops.
  for (std::size_t n = 1; n <= limit; n *= 2) {
    if (!fits(n, extent)) {
      beyond = n;
      break;
    }
    fitting = n;
    // Saved only for a length that fits, so the size returned belongs to the text returned even
    // when the last trial failed.
    fittingSize = extent;
  }
  while (beyond - fitting > 1) {
    const std::size_t middle = fitting + (beyond - fitting) / 2;
    if (fits(middle, extent)) {
      fitting = middle;
      fittingSize = extent;
    } else {
      beyond = middle;
    }
  }
  text = candidate(fitting);
  size = fittingSize;
}

}  // namespace vx
