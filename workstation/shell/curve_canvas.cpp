/*
 * Paints an editor for a colour and an opacity transfer function into a 32-bit image and finds
 * which of its items lies under a point. Draw samples both functions once per plot column, blends
 * the colours over a checkerboard, and adds markers, axis numbers, the opacity line, optional
 * point tables and a cross-hair. On the way it records the rectangles of the items that can be
 * hit. HitTest searches those rectangles, so it answers for the last Draw, and keeps its result in
 * the selection that the next Draw highlights.
 */
#include "workstation/shell/curve_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "platform/text.h"

namespace vx::tridex {
namespace {

using platform::Point;
using platform::Rect;

// Pixels written straight into an image carry 0xFF in the top byte, while the pens and text of
// DrawDC take colours without it, so black, green and white exist in both forms.
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kGrey = 0xFFC8C8C8;  // RGB(200, 200, 200)
constexpr std::uint32_t kBlackPixel = 0xFF000000;
constexpr std::uint32_t kGreenPixel = 0xFF00FF00;
constexpr platform::COLORREF kBlack = 0x000000;
constexpr platform::COLORREF kGreen = 0x00FF00;
constexpr platform::COLORREF kWhiteRef = 0xFFFFFF;

// Gives 0x00RRGGBB, with fractions cut off: (1, 0.5, 0) becomes 0xFF7F00. The top byte stays 0,
// and the code that writes the pixel sets it.
std::uint32_t PackColour(const float* rgb) {
  auto channel = [](float v) { return std::uint32_t(int(v * 255.0f) & 0xFF); };
  return channel(rgb[0]) << 16 | channel(rgb[1]) << 8 | channel(rgb[2]);
}

const platform::Font& CanvasFont() {
  static const platform::Font font("宋体", 12, 400);
  return font;
}

void Frame(platform::DrawDC& dc, const Rect& r) {
  const Point corners[5] = {
      {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  dc.Polyline(corners, 5);
}

}  // namespace

// Taking 64 bits lets a caller pass a sum or difference that would overflow 32 bits; it is limited
// before it is narrowed, so it cannot wrap round.
std::int32_t ClampAxisValue(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, -kAxisLimit, kAxisLimit));
}

CurveCanvas::CurveCanvas() = default;

// With the lists shown the plot ends at half the height, leaving the lower half to the tables. A
// canvas narrower than both margins yields right < left, which SampleCurves turns into zero
// columns.
Rect CurveCanvas::PlotRect(int width, int height) const {
  return {kMarginX, kTop, width - kMarginX, listsShown ? height / 2 : height - 16};
}

// The top byte is removed, so a white pixel reads as 0xFFFFFF. Points outside the image, or a
// canvas not yet drawn, give 0, the same value as black.
std::uint32_t CurveCanvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || !image_.data) return 0;
  std::uint32_t p;
  std::memcpy(&p, image_.data + std::size_t(y) * std::size_t(image_.stride) + std::size_t(x) * 4,
              4);
  return p & 0x00FFFFFF;
}

// Clips to the image, so markers may be drawn partly beyond its edge without checks of their own.
void CurveCanvas::PutPixel(int x, int y, std::uint32_t pixel) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  auto* row = reinterpret_cast<std::uint32_t*>(image_.data + std::size_t(y) * image_.stride);
  row[x] = pixel | 0xFF000000;
}

// Fills the background image, which is kept apart from image_ because the blending needs the bare
// tiles again on each Draw. The tiles reach up to 10 pixels beyond the plot, and the rest is
// white.
void CurveCanvas::DrawCheckerboard() {
  if (backgroundWidth_ <= 0 || backgroundHeight_ <= 0) return;
  const int w = backgroundWidth_;
  const int h = backgroundHeight_;
  for (int y = 0; y < h; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(background_.data + std::size_t(y) * background_.stride);
    std::fill(row, row + w, kWhite);
  }
  const Rect plot = PlotRect(w, h);
  const int x0 = plot.left - 10;
  const int y0 = plot.top - 10;
  const int x1 = std::min(w, plot.right + 10);
  const int y1 = std::min(h, plot.bottom + 10);
  for (int y = std::max(0, y0); y < y1; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(background_.data + std::size_t(y) * background_.stride);
    // Tiles are 8 pixels wide and counted from the unclipped corner, so clipping at the image edge
    // does not shift the pattern. Offsets 0 to 7 are tile 0 and 8 to 15 tile 1; a tile is grey
    // when its column and row numbers add up to an even number.
    const int n = (y - y0) >> 3;
    for (int x = std::max(0, x0); x < x1; ++x) {
      const int m = (x - x0) >> 3;
      if (((m + n) & 1) == 0) row[x] = kGrey;
    }
  }
}

// Fills three arrays of equal length, one entry per plot column; an empty heights_ is the sign for
// the other steps that there is no plot. A missing opacity function counts as opacity 0, so the
// bare checkerboard shows, and a missing colour function as black.
void CurveCanvas::SampleCurves(const ColorTransferFunction* color,
                               const OpacityTransferFunction* opacity) {
  const int w = plot_.right - plot_.left;
  const int h = plot_.bottom - plot_.top;
  // A canvas smaller than the margins has no plot: no columns at all.
  const std::size_t n = (w > 0 && h > 0) ? std::size_t(w) : 0;
  heights_.resize(n);
  opacities_.resize(n);
  colours_.resize(n);
  // Both the span and its product with the column number can exceed 32 bits, hence the 64-bit
  // arithmetic.
  const std::int64_t span = std::int64_t(axisMax) - std::int64_t(axisMin);
  const float step = n ? 1.0f / float(w) : 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    // The value at the column's left edge. For an axis of -1000 to 1000 over 500 columns, column
    // 250 samples 0 and the last one, 499, samples 996; axisMax itself is not reached.
    const float v = float(std::int64_t(i) * span) * step + float(axisMin);
    float rgb[3] = {0, 0, 0};
    if (color) color->GetColor(v, rgb);
    colours_[i] = color ? PackColour(rgb) : 0;
    const float a = opacity ? opacity->GetValue(v) : 0.0f;
    opacities_[i] = a;
    // Adding 0.5 rounds to the nearest pixel for positive heights. The limits keep the conversion
    // to an integer defined for huge opacities, and an infinite or NaN height becomes 0.
    const double height = double(h) * double(a) + 0.5;
    heights_[i] = std::isfinite(height) ? std::int32_t(std::clamp(height, -1.0e6, 1.0e6)) : 0;
  }
}

void CurveCanvas::ComposeColorBar() {
  if (heights_.empty()) return;
  // The plot is clipped to the image, but the sample index is still counted from plot_.left, so a
  // clipped plot keeps its columns in place.
  const int x0 = std::max(plot_.left, 0), x1 = std::min(plot_.right, width_);
  const int y0 = std::max(plot_.top, 0), y1 = std::min(plot_.bottom, height_);
  for (int y = y0; y < y1; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(image_.data + std::size_t(y) * image_.stride);
    const auto* back = reinterpret_cast<const std::uint32_t*>(background_.data +
                                                              std::size_t(y) * background_.stride);
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = std::size_t(x - plot_.left);
      const float a = opacities_[i];
      const std::uint32_t c = colours_[i];
      const std::uint32_t g = back[x];
      // Opacity 1 or more takes the curve colour as it is. A negative opacity, or NaN (the one
      // value unequal to itself), leaves the background; the rest is mixed.
      if (a >= 1.0f) {
        out[x] = c | 0xFF000000;
      } else if (a < 0.0f || !(a == a)) {
        out[x] = g | 0xFF000000;
      } else {
        std::uint32_t mixed = 0xFF000000;
        // Shifts 0, 8 and 16 select blue, green and red. A background channel of 200 and a colour
        // channel of 100 at opacity 0.25 give 150 + 25 = 175.
        for (int shift = 0; shift <= 16; shift += 8) {
          const float gc = float((g >> shift) & 0xFF);
          const float cc = float((c >> shift) & 0xFF);
          const float v = std::clamp(gc * (1.0f - a) + cc * a, 0.0f, 255.0f);
          mixed |= std::uint32_t(v) << shift;
        }
        out[x] = mixed;
      }
    }
  }
}

bool CurveCanvas::MarkerColumn(float x, int& px) const {
  // Written as a negated range test so that a NaN position is refused too. axisMax itself is
  // outside, and passing the test means axisMin < axisMax, so the division below cannot be by
  // zero.
  if (!(float(axisMin) <= x && x < float(axisMax))) return false;
  const double span = double(axisMax) - double(axisMin);
  // Rounded to the nearest column: on a plot from 40 to 540 with an axis of 0 to 1000, the value
  // 250 gives 40 + int(125.5) = 165.
  px = plot_.left +
       int(double(plot_.right - plot_.left) * (double(x) - double(axisMin)) / span + 0.5);
  return true;
}

// Draws each colour point as an arrow above the plot, its tip on the row just over the top edge,
// and records its hit rectangle. It writes pixels directly and needs plot_ set and image_ already
// filled.
void CurveCanvas::DrawColorMarkers(const ColorTransferFunction* color) {
  colorMarkers_.clear();
  if (!color) return;
  const int a = plot_.top - 1;
  const int n = std::clamp(color->count, 0, kCurvePointLimit);
  for (int i = 0; i < n; ++i) {
    const ColorPoint& p = color->points[i];
    int px = 0;
    if (!MarkerColumn(p.x, px)) {
      // A point outside the axis still takes a slot, so that rectangle i belongs to point i;
      // HitTest returns the position in this list as the point's index.
      if (int(colorMarkers_.size()) < kMarkerLimit) colorMarkers_.push_back({});
      continue;
    }
    const float rgb[3] = {p.red, p.green, p.blue};
    const std::uint32_t fill = PackColour(rgb);
    const std::uint32_t outline =
        (selected.IsColour() && selected.index == i) ? kGreenPixel : kBlackPixel;
    PutPixel(px, a, outline);
    // The arrow head widens by one pixel on each side per row upwards: an outline pixel at px - k
    // and px + k, with fill between them.
    for (int k = 1; k <= 7; ++k) {
      PutPixel(px - k, a - k, outline);
      for (int x = px - k + 1; x <= px + k - 1; ++x) PutPixel(x, a - k, fill);
      PutPixel(px + k, a - k, outline);
    }
    // The shoulders of the head. The middle seven pixels are filled rather than outlined, so that
    // head and shaft join without a line between them.
    for (int x = px - 8; x <= px + 8; ++x)
      PutPixel(x, a - 8, (x >= px - 3 && x <= px + 3) ? fill : outline);
    for (int y = a - 13; y <= a - 9; ++y) {
      PutPixel(px - 4, y, outline);
      for (int x = px - 3; x <= px + 3; ++x) PutPixel(x, y, fill);
      PutPixel(px + 4, y, outline);
    }
    for (int x = px - 4; x <= px + 4; ++x) PutPixel(x, a - 14, outline);
    // The rectangle spans tip to cap: for a plot top of 40 the tip is on row 39 and the cap on row
    // 25, which is top - 15.
    if (int(colorMarkers_.size()) < kMarkerLimit)
      colorMarkers_.push_back({px - 8, plot_.top - 15, px + 8, plot_.top - 1});
  }
}

void CurveCanvas::Draw(int width, int height, const ColorTransferFunction* color,
                       const OpacityTransferFunction* opacity) {
  // An empty size leaves the previous picture and its hit rectangles in place.
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  plot_ = PlotRect(width, height);
  image_.Resize32(width, height, false);
  if (backgroundWidth_ != width || backgroundHeight_ != height) {
    background_.Resize32(width, height, false);
    // DrawCheckerboard reads these two sizes, so they have to be set before the call.
    backgroundWidth_ = width;
    backgroundHeight_ = height;
    DrawCheckerboard();
  }
  SampleCurves(color, opacity);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image_.data + std::size_t(y) * image_.stride);
    std::fill(row, row + width, kWhite);
  }
  // Old rectangles are dropped before the early return below; otherwise HitTest could still find
  // items of an earlier, larger canvas.
  colorMarkers_.clear();
  opacityMarkers_.clear();
  minRect_ = maxRect_ = colorList_ = opacityList_ = Rect{};
  // Without a plot there is nothing to show and nothing to hit.
  if (heights_.empty()) return;

  ComposeColorBar();
  DrawColorMarkers(color);

  // The dc is given the memory of image_ itself, so image_ must not be resized while the dc is in
  // use.
  platform::DrawDC dc(reinterpret_cast<std::uint32_t*>(image_.data), width, height, image_.stride);
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.SelectFont(CanvasFont());
  dc.SetTextColor(kBlack);
  const platform::Pen black{platform::PenStyle::Solid, 1, kBlack};
  dc.SelectPen(black);

  // Frame and axis numbers.
  const Point frame[5] = {{plot_.right, plot_.bottom},
                          {plot_.left, plot_.bottom},
                          {plot_.left, plot_.top},
                          {plot_.right, plot_.top},
                          {plot_.right, plot_.bottom}};
  dc.Polyline(frame, 5);
  // Writes a number centred on x below the plot and returns its rectangle for HitTest. A text 30
  // pixels wide at x = 39 covers 24 to 54.
  auto number = [&](int value, int x, bool outlined) {
    const std::string text = platform::Format("%d", value);
    const platform::Size extent = dc.GetTextExtent(text);
    Rect r{x, plot_.bottom + 4, x + extent.cx, plot_.bottom + 4 + extent.cy};
    r.Offset(-extent.cx / 2, 0);
    dc.TextOut(r.left, r.top, text);
    if (outlined) Frame(dc, r);
    return r;
  };
  // A selected span stands for both ends of the axis, so both numbers get a frame.
  const bool span = selected.kind == CurveHitKind::kAxisSpan;
  minRect_ = number(axisMin, plot_.left - 1, span || selected.kind == CurveHitKind::kAxisMin);
  maxRect_ = number(axisMax, plot_.right - 1, span || selected.kind == CurveHitKind::kAxisMax);

  // Opacity line.
  {
    std::vector<Point> line(heights_.size());
    // Opacity 0 lies on the last row inside the plot. For a plot from row 40 to 240, opacity 0 is
    // drawn at 239 and opacity 1 at 39.
    for (std::size_t i = 0; i < heights_.size(); ++i)
      line[i] = {plot_.left + int(i), plot_.bottom - 1 - heights_[i]};
    dc.SelectPen({platform::PenStyle::Solid, 1, kGreen});
    dc.Polyline(line.data(), int(line.size()));
  }

  // Opacity markers: three diamonds, the middle one white.
  if (opacity) {
    const int n = std::clamp(opacity->count, 0, kCurvePointLimit);
    for (int i = 0; i < n; ++i) {
      const OpacityPoint& p = opacity->points[i];
      int px = 0;
      if (!MarkerColumn(p.x, px)) {
        // As with the colour markers, a hidden point keeps its slot so the indices match.
        if (int(opacityMarkers_.size()) < kMarkerLimit) opacityMarkers_.push_back({});
        continue;
      }
      const double rise = double(plot_.bottom - plot_.top) * double(p.y) + 0.5;
      // The limits bound the rise before the integer conversion. With the plot from row 40 to 240,
      // an opacity of 0.25 gives int(50.5) = 50 and so row 190.
      const int py = plot_.bottom - int(std::clamp(rise, -1.0e6, 1.0e6));
      const platform::COLORREF outline =
          (selected.IsOpacity() && selected.index == i) ? kGreen : kBlack;
      for (const auto& [r, colour] :
           {std::pair{8, outline}, std::pair{7, kWhiteRef}, std::pair{6, outline}}) {
        const Point d[5] = {{px - r, py}, {px, py - r}, {px + r, py}, {px, py + r}, {px - r, py}};
        dc.SelectPen({platform::PenStyle::Solid, 1, colour});
        dc.Polyline(d, 5);
      }
      if (int(opacityMarkers_.size()) < kMarkerLimit)
        opacityMarkers_.push_back({px - 6, py - 6, px + 6, py + 6});
    }
  }

  // Where the curves come from and what is selected.
  dc.SelectPen(black);
  const std::string source = boundView < 0
                                 ? std::string("当前曲线来自系统默认")
                                 : platform::Format("当前曲线来自窗口序号：%d", boundView);
  dc.TextOut(2, 2, source);
  const int w1 = dc.GetTextExtent(source).cx;
  int row = 2;
  if (!indexLine.empty()) {
    dc.TextOut(2, 16, indexLine);
    row = 16;
  }
  if (selected.IsColour())
    dc.TextOut(w1 + 6, row, platform::Format("当前颜色块序号：%d", selected.index));
  else if (selected.IsOpacity())
    dc.TextOut(w1 + 6, row, platform::Format("当前透明块序号：%d", selected.index));

  // The point tables.
  if (listsShown) {
    const int y0 = height / 2 + 20;
    // Draws a header, a rule and the rows, and returns the rectangle of the rows together with the
    // header's width. The header is outside the rectangle, so a click on it selects no row, while
    // the 2-pixel gaps after the rows are inside.
    auto table = [&](int x, const std::string& header, int count, auto rowText, bool colour) {
      const platform::Size head = dc.GetTextExtent(header);
      const int th = head.cy;
      dc.TextOut(x - 18, y0, header);
      dc.MoveTo(x - 18, y0 + th + 2);
      dc.LineTo(x - 18 + head.cx, y0 + th + 2);
      int y = y0 + th + 4;
      const int first = y;
      int widest = 0;
      for (int i = 0; i < count; ++i) {
        const std::string text = rowText(i);
        const platform::Size s = dc.GetTextExtent(text);
        dc.TextOut(x, y, text);
        if ((colour ? selected.IsColour() : selected.IsOpacity()) && selected.index == i)
          Frame(dc, {x - 2, y - 1, x + s.cx + 1, y + s.cy});
        widest = std::max(widest, s.cx);
        y += s.cy + 2;
      }
      return std::pair{Rect{x, first, x + widest, y}, head.cx};
    };
    const int nc = color ? std::clamp(color->count, 0, kCurvePointLimit) : 0;
    const auto [colourRect, wc] = table(
        plot_.left, "序号:  数值,(  红, 绿, 蓝 ),中值,锐度", nc,
        [&](int i) {
          const ColorPoint& p = color->points[i];
          return platform::Format("%d: %5.0f,( %3.0f,%3.0f,%3.0f ),%0.2f,%0.2f", i, p.x,
                                  p.red * 255.0f, p.green * 255.0f, p.blue * 255.0f, p.midpoint,
                                  p.sharpness);
        },
        true);
    colorList_ = colourRect;
    // Headers start 18 pixels left of their rows, so this leaves 20 pixels between the two: with
    // plot_.left = 40 and wc = 200 the first header covers 22 to 222 and the second starts at 242.
    const int xo = plot_.left + wc + 20;
    const int no = opacity ? std::clamp(opacity->count, 0, kCurvePointLimit) : 0;
    opacityList_ = table(
                       xo, "序号:  数值,透明度,中值,锐度", no,
                       [&](int i) {
                         const OpacityPoint& p = opacity->points[i];
                         return platform::Format("%d: %5.0f, %0.2f, %0.2f, %0.2f", i, p.x, p.y,
                                                 p.midpoint, p.sharpness);
                       },
                       false)
                       .first;
  }

  // Cross-hair with the value and opacity under the pointer.
  const Point q = pointer;
  if (plot_.Contains(q)) {
    dc.SelectPen({platform::PenStyle::Dot, 1, kBlack});
    dc.MoveTo(q.x, plot_.top);
    dc.LineTo(q.x, plot_.bottom);
    dc.MoveTo(plot_.left, q.y);
    dc.LineTo(plot_.right, q.y);
    // A white line one pixel beside the black one keeps the cross-hair visible over dark as well
    // as light colours.
    dc.SelectPen({platform::PenStyle::Dot, 1, kWhiteRef});
    dc.MoveTo(q.x + 1, plot_.top);
    dc.LineTo(q.x + 1, plot_.bottom);
    dc.MoveTo(plot_.left, q.y + 1);
    dc.LineTo(plot_.right, q.y + 1);
    double v = 0, o = 0;
    // The results need no check: without a plot, Draw has already returned, so width and height
    // are positive here.
    ColumnToValue(q.x, v);
    RowToOpacity(q.y, o);
    const std::string value = platform::Format("%.0f", v);
    const platform::Size vs = dc.GetTextExtent(value);
    dc.TextOut(q.x - vs.cx / 2, plot_.bottom + 2, value);
    const std::string level = platform::Format("%.2f", o);
    dc.TextOut(plot_.right + 2, q.y - dc.GetTextExtent(level).cy / 2, level);
    const std::string both = platform::Format("%.0f, %.2f", v, o);
    const platform::Size bs = dc.GetTextExtent(both);
    // The label moves to the left of the pointer when it would pass the plot's right edge. With
    // the edge at 540 and a text of 60 pixels, a pointer at 500 puts it at 436.
    const int tx = q.x + bs.cx + 4 > plot_.right ? q.x - bs.cx - 4 : q.x + 4;
    dc.TextOutOutlined(tx, q.y - bs.cy - 2, both, kWhiteRef);
  }
}

// The reverse of MarkerColumn, but not limited: a column left of the plot gives a value below
// axisMin. On a plot from 40 to 540 with an axis of 0 to 1000, column 165 gives 250. Without a
// plot width it returns false and leaves value untouched.
bool CurveCanvas::ColumnToValue(int px, double& value) const {
  const int w = plot_.right - plot_.left;
  if (w < 1) return false;
  value =
      (double(axisMax) - double(axisMin)) * double(px - plot_.left) / double(w) + double(axisMin);
  return true;
}

// Unlike ColumnToValue, the result is held to 0..1, so a pointer dragged above or below the plot
// stays at full or no opacity. With the plot from row 40 to 240, row 190 gives 0.25.
bool CurveCanvas::RowToOpacity(int py, double& opacity) const {
  const int h = plot_.bottom - plot_.top;
  if (h <= 0) return false;
  opacity = std::clamp(double(plot_.bottom - py) / double(h), 0.0, 1.0);
  return true;
}

// Returns whether the selection changed, not whether something was hit: a repeated hit on the same
// item gives false, and moving off it gives true with an empty selection. Where items overlap the
// order of the tests decides: axis numbers, the span between them, opacity markers, colour
// markers, then table rows.
bool CurveCanvas::HitTest(Point p, const ColorTransferFunction* color,
                          const OpacityTransferFunction* opacity) {
  const CurveItem before = selected;
  auto result = [&]() -> CurveItem {
    if (minRect_.Contains(p)) return {CurveHitKind::kAxisMin, -1};
    if (maxRect_.Contains(p)) return {CurveHitKind::kAxisMax, -1};
    // The strip between the two numbers stands for the whole axis. An empty minRect_ means no
    // numbers were drawn, so there is no strip.
    if (!minRect_.IsEmpty() && p.y >= minRect_.top && p.y <= minRect_.bottom &&
        p.x >= minRect_.right && p.x <= maxRect_.left)
      return {CurveHitKind::kAxisSpan, -1};
    const int no = int(opacityMarkers_.size());
    // The marker already selected is tried first, so overlapping markers do not take the selection
    // from each other. If points 2 and 3 overlap and 3 is selected, it stays 3; the loop below
    // would give 2.
    if (selected.kind == CurveHitKind::kOpacityPoint && selected.index >= 0 &&
        selected.index < no && opacityMarkers_[std::size_t(selected.index)].Contains(p))
      return selected;
    for (int i = 0; i < no; ++i)
      if (opacityMarkers_[std::size_t(i)].Contains(p)) return {CurveHitKind::kOpacityPoint, i};
    const int nc = int(colorMarkers_.size());
    if (selected.kind == CurveHitKind::kColorPoint && selected.index >= 0 && selected.index < nc &&
        colorMarkers_[std::size_t(selected.index)].Contains(p))
      return selected;
    for (int i = 0; i < nc; ++i)
      if (colorMarkers_[std::size_t(i)].Contains(p)) return {CurveHitKind::kColorPoint, i};
    if (listsShown) {
      auto row = [&](const Rect& list, int n, CurveHitKind kind) -> CurveItem {
        const int rowHeight = n > 0 ? (list.bottom - list.top) / n : 0;
        if (rowHeight <= 0) return {};
        // The rows are a little taller than the average, so the last pixels would name a row
        // past the end.
        return {kind, std::min((p.y - list.top) / rowHeight, n - 1)};
      };
      // The counts are taken now but the list rectangles come from the last Draw, so after points
      // are added or removed a Draw is needed before rows can be matched correctly.
      const int nc2 = color ? std::clamp(color->count, 0, kCurvePointLimit) : 0;
      const int no2 = opacity ? std::clamp(opacity->count, 0, kCurvePointLimit) : 0;
      if (colorList_.Contains(p) && nc2 > 0) return row(colorList_, nc2, CurveHitKind::kColorRow);
      if (opacityList_.Contains(p) && no2 > 0)
        return row(opacityList_, no2, CurveHitKind::kOpacityRow);
    }
    return {};
  }();
  // Stored only once the search is over, because the search itself reads the previous selection.
  selected = result;
  return !(selected == before);
}

}  // namespace vx::tridex
