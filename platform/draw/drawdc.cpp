/*
 * Draws GDI-style into a 32-bit pixel buffer that the caller owns, by two routes. One-pixel lines,
 * fills, gradients and blits write the pixels directly, while text, ellipses, arcs, wide lines,
 * polygon interiors and icons go through a QPainter that Painter() starts on demand and
 * EndPainting() closes. Both routes share the selected pen, brush, font, modes and clip, so a clip
 * change must reach the stored region and a running painter alike. Direct writers get their limits
 * from ForEachSpan or Visible, since Row itself checks nothing.
 */
#include "platform/draw/drawdc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QTextBoundaryFinder>

#include "platform/draw/qtcolor.h"
#include "platform/draw/qtgeometry.h"

namespace platform {

namespace {

// Set in every pixel made from a COLORREF, so that drawing on an ARGB32 image leaves opaque pixels
// rather than fully transparent ones.
constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t PixelOf(COLORREF c) { return kOpaque | ColorrefToPixel(c); }

// On/off run lengths of the styled 1-pixel pens, starting with "on".
struct Pattern {
  int runs[4];
  int count;
  // Must equal the sum of the used runs, as 9 + 6 + 3 + 6 = 24 for kDashDot; PatternOn wraps by
  // it.
  int period;
};
constexpr Pattern kDash{{18, 6, 0, 0}, 2, 24};
constexpr Pattern kDot{{3, 3, 0, 0}, 2, 6};
constexpr Pattern kDashDot{{9, 6, 3, 6}, 4, 24};

const Pattern* PatternOf(PenStyle s) {
  switch (s) {
    case PenStyle::Dash: return &kDash;
    case PenStyle::Dot: return &kDot;
    case PenStyle::DashDot: return &kDashDot;
    default: return nullptr;
  }
}

// Even runs are "on", odd ones gaps. For kDashDot, position 40 wraps to 16; taking off 9 and 6
// leaves 1, which falls in the run of 3 with index 2, so the pixel is drawn.
bool PatternOn(const Pattern& p, int pos) {
  pos %= p.period;
  for (int i = 0; i < p.count; ++i) {
    if (pos < p.runs[i]) return i % 2 == 0;
    pos -= p.runs[i];
  }
  return false;
}

bool Is32Bit(const QImage& img) {
  const auto f = img.format();
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
         f == QImage::Format_ARGB32_Premultiplied;
}

// The image as 32-bit pixels, converted only when it is not 32-bit already.
QImage As32Bit(const QImage& img) {
  // Returning img shares its data without copying pixels, so the result is for reading.
  return Is32Bit(img) ? img : img.convertToFormat(QImage::Format_ARGB32);
}

// Nearest source index for destination offset u of n, over a source run of m.
int NearestIndex(int u, int n, int m) { return int((int64_t(2 * u + 1) * m) / (int64_t(2) * n)); }

struct Mapping {
  int d0, dn;  // destination start and length (normalised)
  int s0, sn;  // source start and length (normalised)
  bool mirror;
};

// Turns negative lengths into positive ones that cover the same pixels, and notes the reversal. A
// start of 10 with length -4 becomes start 6 with length 4, mirrored. When both lengths are
// negative the two reversals cancel out.
Mapping Normalise(int d, int dn, int s, int sn) {
  Mapping m{d, dn, s, sn, false};
  if (m.dn < 0) {
    m.d0 += m.dn;
    m.dn = -m.dn;
    m.mirror = !m.mirror;
  }
  if (m.sn < 0) {
    m.s0 += m.sn;
    m.sn = -m.sn;
    m.mirror = !m.mirror;
  }
  return m;
}

// Samples at pixel centres: stretching 2 source pixels over 4 gives offsets 0, 0, 1, 1, and a
// mirrored mapping reads them as 1, 1, 0, 0. The result may lie outside the image, so callers
// check it. m.dn must not be 0.
int SourceIndex(const Mapping& m, int dest) {
  const int u = NearestIndex(dest - m.d0, m.dn, m.sn);
  return m.mirror ? m.s0 + m.sn - 1 - u : m.s0 + u;
}

// Calls f(destination pixel, nearest source pixel) for x0..x1-1 of destination row y, skipping
// pixels whose source lies outside s (32-bit).
template <typename F>
void ForEachNearest(uint32_t* row, const QImage& s, const Mapping& mx, const Mapping& my, int y,
                    int x0, int x1, F&& f) {
  // One source row serves the whole destination row, so its range is checked once, before any scan
  // line is fetched.
  const int syy = SourceIndex(my, y);
  if (syy < 0 || syy >= s.height()) return;
  const uint32_t* srow = reinterpret_cast<const uint32_t*>(s.constScanLine(syy));
  for (int x = x0; x < x1; ++x) {
    const int sxx = SourceIndex(mx, x);
    if (sxx >= 0 && sxx < s.width()) f(row[x], srow[sxx]);
  }
}

}  // namespace

struct DrawDC::Impl {
  QImage image;  // over pixels_; remade before each painter begins (see Painter())
  // The format Painter() gives each new wrapper; it must match the caller's image, or the painter
  // would treat the top byte differently.
  QImage::Format format = QImage::Format_RGB32;
  QPainter painter;
  QFont qfont;
  // Whether qfont still matches the selected font; SelectFont clears it and ReadyFont sets it.
  bool fontReady = false;
};

// The stride must hold a full row and be a multiple of 4, because rows are accessed as uint32_t. A
// refused buffer leaves pixels_ and the sizes at their defaults, and the methods that test pixels_
// then draw nothing.
DrawDC::DrawDC(uint32_t* pixels, int width, int height, int strideBytes)
    : impl_(std::make_unique<Impl>()) {
  if (pixels && width > 0 && height > 0 && strideBytes >= width * 4 && strideBytes % 4 == 0) {
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    stride_ = strideBytes;
    impl_->image =
        QImage(reinterpret_cast<uchar*>(pixels), width, height, strideBytes, QImage::Format_RGB32);
  }
}

// Other formats, premultiplied ARGB included, are refused and leave the DC without pixels. The
// caller's image must keep its buffer for as long as this DC draws.
DrawDC::DrawDC(QImage& image) : impl_(std::make_unique<Impl>()) {
  const auto f = image.format();
  if (image.isNull() || (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32)) return;
  // The non-const bits() detaches an image that shares its data, so the drawing lands in the
  // caller's image and not in its copies.
  pixels_ = reinterpret_cast<uint32_t*>(image.bits());
  width_ = image.width();
  height_ = image.height();
  stride_ = int(image.bytesPerLine());
  // Our own QImage over the same pixels, so the caller may keep painting on theirs.
  impl_->format = f;
  impl_->image = QImage(reinterpret_cast<uchar*>(pixels_), width_, height_, stride_, f);
}

DrawDC::~DrawDC() { EndPainting(); }

// Ends our painter first, because a QImage takes one active painter at a time and the caller may
// want to start its own.
QImage& DrawDC::Image() {
  EndPainting();
  return impl_->image;
}

// The painter stays active between calls to save restarting it, so pen, brush and font left by one
// drawing call are still set in the next; each user sets what it needs. Without pixels the
// returned painter is inactive.
QPainter& DrawDC::Painter() {
  QPainter& p = impl_->painter;
  if (!p.isActive() && pixels_) {
    // A fresh wrapper: had a caller kept a copy of Image(), beginning on a shared QImage would
    // detach it and paint into a private copy instead of the caller's buffer.
    impl_->image =
        QImage(reinterpret_cast<uchar*>(pixels_), width_, height_, stride_, impl_->format);
    p.begin(&impl_->image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // A clip chosen while no painter was active exists only in clip_, so it is applied here.
    if (clipped_) p.setClipRegion(clip_.ToQRegion());
  }
  return p;
}

void DrawDC::EndPainting() {
  if (impl_->painter.isActive()) impl_->painter.end();
}

// --- selection and modes -------------------------------------------------------------------

Pen DrawDC::SelectPen(const Pen& pen) { return std::exchange(pen_, pen); }
Brush DrawDC::SelectBrush(const Brush& brush) { return std::exchange(brush_, brush); }
Font DrawDC::SelectFont(const Font& font) {
  // The next text call converts the new font; without this it would go on measuring and drawing
  // with the old one.
  impl_->fontReady = false;
  return std::exchange(font_, font);
}
// The top byte is dropped, so the value handed back by the next call is a plain 0x00BBGGRR.
COLORREF DrawDC::SetTextColor(COLORREF c) { return std::exchange(textColor_, c & 0xFFFFFF); }
COLORREF DrawDC::SetBkColor(COLORREF c) { return std::exchange(bkColor_, c & 0xFFFFFF); }
BkMode DrawDC::SetBkMode(BkMode mode) { return std::exchange(bkMode_, mode); }

// Pen, brush and background of the painter for ellipses, arcs and wide lines.
void DrawDC::PrepareShape(QPainter& p) const {
  if (pen_.style == PenStyle::Null) {
    p.setPen(Qt::NoPen);
  } else if (pen_.width > 1) {
    // A pen wider than 1 is drawn solid whatever its style; the dash patterns apply to one-pixel
    // pens.
    p.setPen(QPen(ToQColor(pen_.color), pen_.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  } else {
    // Width 0 is Qt's cosmetic pen, always one pixel wide, which makes the dash lengths count in
    // pixels.
    QPen qp(ToQColor(pen_.color), 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (const Pattern* pat = PatternOf(pen_.style))
      qp.setDashPattern(QList<qreal>(pat->runs, pat->runs + pat->count));
    p.setPen(qp);
  }
  p.setBrush(brush_.hollow ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush_.color)));
  // In opaque mode Qt fills the gaps of a dashed pen with the background colour, as PenLine does
  // for straight lines.
  p.setBackgroundMode(bkMode_ == BkMode::Opaque ? Qt::OpaqueMode : Qt::TransparentMode);
  p.setBackground(QBrush(ToQColor(bkColor_)));
}

// --- pixels --------------------------------------------------------------------------------

uint32_t* DrawDC::Row(int y) const {
  // Steps in bytes, since the stride may be larger than the width times 4. y is not checked:
  // callers must have limited it to the image.
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uchar*>(pixels_) + size_t(y) * stride_);
}

bool DrawDC::Visible(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  // While clipped_ is set, an empty clip_ hides everything; it does not mean "no clip".
  return !clipped_ || clip_.Contains({x, y});
}

void DrawDC::Plot(int x, int y, uint32_t pixel) {
  if (!Visible(x, y)) return;
  Row(y)[x] = pixel;
}

// A pixel hidden by the clip is reported as CLR_INVALID, just like one outside the bitmap.
COLORREF DrawDC::SetPixel(int x, int y, COLORREF c) {
  if (!Visible(x, y)) return CLR_INVALID;
  Plot(x, y, PixelOf(c));
  return c & 0xFFFFFF;
}

// Reads by the bitmap's bounds alone, so a pixel outside the clip can still be read.
COLORREF DrawDC::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  return PixelToColorref(Row(y)[x]);
}

// Calls f(y, left, right) for the rows of r inside the image and the clip, right excluded, so f
// may write without further checks. With a complex clip a row can arrive as several spans, one for
// each clip rectangle. Those rectangles do not overlap, so no pixel comes twice, which AlphaBlend
// needs in order not to blend a pixel repeatedly.
template <typename F>
void DrawDC::ForEachSpan(const Rect& r, F&& f) const {
  const Rect area = r.Intersected({0, 0, width_, height_});
  if (area.IsEmpty()) return;
  auto run = [&](const Rect& a) {
    for (int y = a.top; y < a.bottom; ++y) f(y, a.left, a.right);
  };
  if (!clipped_) {
    run(area);
    return;
  }
  for (const QRect& q : clip_.ToQRegion()) {
    const Rect a = area.Intersected(FromQRect(q));
    if (!a.IsEmpty()) run(a);
  }
}

// --- lines and shapes ----------------------------------------------------------------------

// Bresenham from a towards b, b itself not drawn, as GDI draws a 1-pixel line.
void DrawDC::PenLine(Point a, Point b, int& patternPos) {
  const Pattern* pat = PatternOf(pen_.style);
  const uint32_t on = PixelOf(pen_.color);
  const uint32_t off = PixelOf(bkColor_);
  const bool fillGaps = bkMode_ == BkMode::Opaque;
  const int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  const int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  // With a equal to b nothing is drawn. From (0,0) to (4,2) the pixels are (0,0), (1,1), (2,1) and
  // (3,2).
  while (x != b.x || y != b.y) {
    if (!pat || PatternOn(*pat, patternPos))
      Plot(x, y, on);
    else if (fillGaps)
      Plot(x, y, off);
    // Advances over gaps and clipped pixels too, so clipping does not shift the dashes.
    ++patternPos;
    // Both tests use the error from before this step, so x and y can move together and give a
    // diagonal step.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Common end of the line and polygon calls: wide pens go to the painter, one-pixel pens to
// PenLine, segment by segment.
void DrawDC::PenPath(const Point* points, int count, bool closed) {
  if (!pixels_ || !points || count < 2 || pen_.style == PenStyle::Null) return;
  if (pen_.width > 1) {
    QPainter& p = Painter();
    PrepareShape(p);
    // PrepareShape has set the selected brush, which would fill a closed path here; Polygon and
    // Rectangle fill their interior themselves.
    p.setBrush(Qt::NoBrush);
    QPolygonF poly;
    // Half a pixel is added because Qt's coordinates name pixel corners, while the pen should run
    // through pixel centres.
    for (int i = 0; i < count; ++i) poly << QPointF(points[i].x + 0.5, points[i].y + 0.5);
    if (closed)
      p.drawPolygon(poly);
    else
      p.drawPolyline(poly);
    return;
  }
  // One position runs through all segments, so the dashes continue around corners. Each segment
  // omits its end, which the next one draws as its start; an open path therefore leaves out its
  // last point.
  int patternPos = 0;
  for (int i = 0; i + 1 < count; ++i) PenLine(points[i], points[i + 1], patternPos);
  if (closed) PenLine(points[count - 1], points[0], patternPos);
}

Point DrawDC::MoveTo(int x, int y) { return std::exchange(pos_, Point{x, y}); }

// The position moves even when nothing is drawn, for instance with a null pen. Each call starts
// the dash pattern afresh.
void DrawDC::LineTo(int x, int y) {
  const Point pts[2] = {pos_, {x, y}};
  PenPath(pts, 2, false);
  pos_ = {x, y};
}

void DrawDC::Polyline(const Point* points, int count) { PenPath(points, count, false); }

void DrawDC::Polygon(const Point* points, int count) {
  if (!pixels_ || !points || count < 2) return;
  // The interior comes first so that the outline covers its edge. Two points enclose nothing and
  // get the outline alone.
  if (!brush_.hollow && count >= 3) {
    QPainter& p = Painter();
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(brush_.color));
    QPolygon poly;
    for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
    p.drawPolygon(poly, Qt::OddEvenFill);
  }
  PenPath(points, count, true);
}

// The right and bottom edges are exclusive, so the outline runs along right - 1 and bottom - 1,
// and swapped corners are put in order first.
void DrawDC::Rectangle(int l, int t, int r, int b) {
  Rect rc{l, t, r, b};
  rc.Normalize();
  if (rc.IsEmpty()) return;
  if (pen_.style == PenStyle::Null) {
    // Without a pen the filled area is one column and one row smaller: (0, 0, 10, 5) fills x 0 to
    // 8 and y 0 to 3.
    if (!brush_.hollow) FillRect({rc.left, rc.top, rc.right - 1, rc.bottom - 1}, brush_.color);
    return;
  }
  if (!brush_.hollow) FillRect(rc, brush_.color);
  const Point pts[4] = {{rc.left, rc.top},
                        {rc.right - 1, rc.top},
                        {rc.right - 1, rc.bottom - 1},
                        {rc.left, rc.bottom - 1}};
  // In a 1 by 1 rectangle all four corners coincide, and PenLine would draw nothing at all.
  if (pen_.width <= 1 && (rc.Width() == 1 || rc.Height() == 1)) {
    // A one-pixel-thin rectangle is a filled line; the closed path would miss its far end.
    FillRect(rc, pen_.color);
    return;
  }
  PenPath(pts, 4, true);
}

void DrawDC::Ellipse(int l, int t, int r, int b) {
  Rect rc{l, t, r, b};
  rc.Normalize();
  if (!pixels_ || rc.IsEmpty()) return;
  QPainter& p = Painter();
  PrepareShape(p);
  // The inset keeps a one-pixel outline inside the exclusive bounds: for 0 to 10 the curve runs
  // from 0.5 to 9.5, the centres of pixels 0 and 9.
  p.drawEllipse(QRectF(rc.left + 0.5, rc.top + 0.5, rc.Width() - 1, rc.Height() - 1));
}

// Draws counter-clockwise from the ray through the start point to the ray through the end point.
// The points give directions and need not lie on the ellipse.
void DrawDC::Arc(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd) {
  Rect rc{l, t, r, b};
  rc.Normalize();
  if (!pixels_ || rc.IsEmpty() || pen_.style == PenStyle::Null) return;
  const double cx = (rc.left + rc.right) / 2.0, cy = (rc.top + rc.bottom) / 2.0;
  const double a = std::max(rc.Width() / 2.0, 0.5), bb = std::max(rc.Height() / 2.0, 0.5);
  // Qt takes parametric angles, counter-clockwise with y up: the angle whose point on the
  // ellipse lies on the ray towards the given point.
  auto angle = [&](int x, int y) {
    // Scaling by the half axes turns the ray into the parametric angle. With half axes 20 and 10,
    // a point 20 right of and 10 above the centre gives atan2(200, 200), so 45 degrees, though the
    // ray itself rises by about 27.
    return std::atan2(-(y - cy) * a, (x - cx) * bb) * 180.0 / std::numbers::pi;
  };
  const double start = angle(xStart, yStart);
  // Made positive below to keep the counter-clockwise direction: from 90 to -90 degrees the span
  // of -180 becomes 180. Equal angles give 360, the whole ellipse.
  double span = angle(xEnd, yEnd) - start;
  while (span <= 0) span += 360.0;
  if (span > 360.0) span -= 360.0;
  QPainter& p = Painter();
  PrepareShape(p);
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree.
  p.drawArc(QRectF(rc.left + 0.5, rc.top + 0.5, rc.Width() - 1, rc.Height() - 1),
            int(std::lround(start * 16)), int(std::lround(span * 16)));
}

void DrawDC::FillRect(const Rect& r, COLORREF c) {
  if (!pixels_) return;
  const uint32_t px = PixelOf(c);
  ForEachSpan(r, [&](int y, int x0, int x1) {
    uint32_t* row = Row(y);
    std::fill(row + x0, row + x1, px);
  });
}

// Draws with the given colour, whatever pen is selected. The side columns leave out the top and
// bottom rows, which already hold the corners.
void DrawDC::FrameRect(const Rect& r, COLORREF c) {
  if (r.IsEmpty()) return;
  FillRect({r.left, r.top, r.right, r.top + 1}, c);
  FillRect({r.left, r.bottom - 1, r.right, r.bottom}, c);
  FillRect({r.left, r.top + 1, r.left + 1, r.bottom - 1}, c);
  FillRect({r.right - 1, r.top + 1, r.right, r.bottom - 1}, c);
}

void DrawDC::GradientFill(const Rect& r, COLORREF from, COLORREF to, bool vertical) {
  if (!pixels_ || r.IsEmpty()) return;
  const int n = vertical ? r.Height() : r.Width();
  // The ramp covers all of r and not just its visible part, so clipping never shifts the colours.
  std::vector<uint32_t> ramp(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto mix = [&](int c0, int c1) {
      // Dividing by n - 1 makes the last step reach `to` exactly: 0 to 255 over 6 pixels gives 0,
      // 51, 102 and so on. A single pixel takes `from`, which avoids dividing by zero.
      return n == 1 ? c0 : int(std::lround(c0 + double(c1 - c0) * i / (n - 1)));
    };
    ramp[size_t(i)] = PixelOf(Rgb(uint8_t(mix(GetRValue(from), GetRValue(to))),
                                  uint8_t(mix(GetGValue(from), GetGValue(to))),
                                  uint8_t(mix(GetBValue(from), GetBValue(to)))));
  }
  ForEachSpan(r, [&](int y, int x0, int x1) {
    uint32_t* row = Row(y);
    if (vertical)
      std::fill(row + x0, row + x1, ramp[size_t(y - r.top)]);
    else
      std::copy(ramp.begin() + (x0 - r.left), ramp.begin() + (x1 - r.left), row + x0);
  });
}

// --- text ----------------------------------------------------------------------------------

namespace {

// Converts the font once and reuses it until SelectFont clears the flag. The cache sits behind
// impl_, so the const measuring methods can fill it.
const QFont& ReadyFont(QFont& cache, bool& ready, const Font& font) {
  if (!ready) {
    cache = font.ToQFont();
    ready = true;
  }
  return cache;
}

}  // namespace

// Measures the text as one line: '&' counts as a character and line breaks add no height. DrawText
// handles both.
Size DrawDC::GetTextExtent(std::string_view utf8) const {
  const QFontMetrics fm(ReadyFont(impl_->qfont, impl_->fontReady, font_));
  return {fm.horizontalAdvance(QString::fromUtf8(utf8)), fm.height()};
}

TextMetrics DrawDC::GetTextMetrics() const {
  const QFontMetrics fm(ReadyFont(impl_->qfont, impl_->fontReady, font_));
  TextMetrics m;
  m.height = fm.height();
  m.ascent = fm.ascent();
  m.descent = fm.descent();
  // Qt allows a negative leading; callers get 0 instead.
  m.externalLeading = std::max(0, fm.leading());
  m.aveCharWidth = fm.averageCharWidth();
  m.maxCharWidth = fm.maxWidth();
  return m;
}

void DrawDC::PaintText(int x, int y, const QString& text, COLORREF colour) {
  QPainter& p = Painter();
  const QFont& f = ReadyFont(impl_->qfont, impl_->fontReady, font_);
  p.setFont(f);
  p.setPen(ToQColor(colour));
  // Qt's own background stays off because callers that want one fill the whole text cell
  // beforehand.
  p.setBackgroundMode(Qt::TransparentMode);
  // y is the top of the text, while Qt places text by its baseline, hence the ascent.
  p.drawText(QPoint(x, y + QFontMetrics(f).ascent()), text);
}

bool DrawDC::TextOut(int x, int y, std::string_view utf8) {
  if (!pixels_) return false;
  if (bkMode_ == BkMode::Opaque) {
    const Size ext = GetTextExtent(utf8);
    FillRect({x, y, x + ext.cx, y + ext.cy}, bkColor_);
  }
  PaintText(x, y, QString::fromUtf8(utf8), textColor_);
  return true;
}

// Eight black copies, each shifted by one pixel, form the outline. The coloured text comes last,
// or they would cover it. The background mode plays no part.
void DrawDC::TextOutOutlined(int x, int y, std::string_view utf8, COLORREF textColour) {
  if (!pixels_) return;
  const QString text = QString::fromUtf8(utf8);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) PaintText(x + dx, y + dy, text, 0);
  PaintText(x, y, text, textColour);
}

namespace {

// DrawText's text after '&' handling: the shown characters and where the underlined one is.
struct Shown {
  QString text;
  qsizetype mnemonic = -1;
};

// A single '&' marks the next character, "&&" shows one '&', and one at the very end is dropped.
// "A&&B &C" becomes "A&B C" with the mark at 4. With several marks the last one wins.
Shown StripPrefix(const QString& in, bool keepAmpersands) {
  Shown out;
  if (keepAmpersands) {
    out.text = in;
    return out;
  }
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != '&') out.mnemonic = out.text.size();
    } else if (in[i] == '&') {
      continue;
    }
    out.text += in[i];
  }
  return out;
}

QString ExpandTabs(const QString& in) {
  QString out;
  for (QChar ch : in) {
    if (ch == '\t') {
      // At least one space is added, so a tab at column 8 moves on to 16 and "ab" plus a tab takes
      // 8 characters.
      do out += ' ';
      while (out.size() % 8);
    } else {
      out += ch;
    }
  }
  return out;
}

struct Line {
  qsizetype start = 0, length = 0;  // in the shown text
  QString text;                     // what is drawn: trimmed when wrapped, perhaps elided
  qsizetype textStart = 0;          // where text begins in the shown text
  // Set when the text was shortened; its characters may then no longer match the shown text, so no
  // mnemonic is underlined.
  bool elided = false;
  int width = 0;
};

// Lines at the paragraph breaks and, with wrapping, at the last break opportunity that fits.
std::vector<Line> LayOut(const QString& text, const QFontMetrics& fm, int maxWidth, bool single,
                         bool wrap) {
  std::vector<Line> lines;
  auto add = [&](qsizetype start, qsizetype end) {
    Line l;
    l.start = start;
    l.length = end - start;
    l.text = text.mid(start, l.length);
    lines.push_back(l);
  };
  if (single) {
    add(0, text.size());
    return lines;
  }
  // Measured without outer spaces, so the space at a line break never pushes a word onto the next
  // line.
  auto width = [&](qsizetype from, qsizetype to) {
    return fm.horizontalAdvance(text.mid(from, to - from).trimmed());
  };
  qsizetype para = 0;
  for (;;) {
    qsizetype end = para;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const size_t before = lines.size();
    if (wrap) {
      // Greedy: each line ends at the last break opportunity that fits; a word wider than the
      // line stays whole on a line of its own.
      QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.mid(para, end - para));
      qsizetype lineStart = para, lastFit = -1;
      for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        const qsizetype at = para + pos;
        if (width(lineStart, at) <= maxWidth) {
          lastFit = at;
          continue;
        }
        if (lastFit > lineStart) {
          add(lineStart, lastFit);
          lineStart = lastFit;
        }
        // The fit belonged to the line just closed; the same break is now measured against the new
        // line.
        lastFit = -1;
        if (width(lineStart, at) <= maxWidth) {
          lastFit = at;
        } else {
          add(lineStart, at);
          lineStart = at;
        }
      }
      if (lineStart < end) add(lineStart, end);
    }
    // An empty paragraph still gets a line, so blank lines keep their height and a line break at
    // the end of the text adds one.
    if (lines.size() == before) add(para, end);
    if (end >= text.size()) break;
    // "\r\n" counts as one break; otherwise it would produce an extra blank line.
    para = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

}  // namespace

// Prepares the text, lays it out, then trims and shortens each line before measuring, so
// DT_CALCRECT reports the size that would be drawn. With that flag r is changed and nothing is
// painted.
int DrawDC::DrawText(std::string_view utf8, Rect& r, uint32_t format) {
  const QFont& f = ReadyFont(impl_->qfont, impl_->fontReady, font_);
  const QFontMetrics fm(f);
  const bool single = format & DT_SINGLELINE;
  const bool wrap = (format & DT_WORDBREAK) && !single;
  QString raw = QString::fromUtf8(utf8);
  if (format & DT_EXPANDTABS) raw = ExpandTabs(raw);
  // Breaks are replaced one for one, so the text keeps its length and stays on one line.
  if (single) {
    for (QChar& ch : raw)
      if (ch == '\n' || ch == '\r') ch = ' ';
  }
  const Shown shown = StripPrefix(raw, format & DT_NOPREFIX);
  if (shown.text.isEmpty()) {
    if (format & DT_CALCRECT) {
      r.right = r.left;
      r.bottom = r.top;
    }
    return 0;
  }
  std::vector<Line> lines = LayOut(shown.text, fm, std::max(0, r.Width()), single, wrap);
  const int lineHeight = fm.height();
  int widest = 0;
  for (Line& l : lines) {
    l.textStart = l.start;
    if (wrap) {
      while (!l.text.isEmpty() && l.text.front().isSpace()) {
        l.text.remove(0, 1);
        // Moves along with the trimmed spaces, so that a mnemonic's place can still be found
        // within the line.
        ++l.textStart;
      }
      while (!l.text.isEmpty() && l.text.back().isSpace()) l.text.chop(1);
    }
    l.width = fm.horizontalAdvance(l.text);
    if ((format & DT_END_ELLIPSIS) && l.width > r.Width()) {
      l.text = fm.elidedText(l.text, Qt::ElideRight, std::max(0, r.Width()));
      l.width = fm.horizontalAdvance(l.text);
      l.elided = true;
    }
    widest = std::max(widest, l.width);
  }
  const int total = lineHeight * int(lines.size());
  if (format & DT_CALCRECT) {
    r.right = r.left + widest;
    r.bottom = r.top + total;
    return total;
  }
  // Measuring above works without pixels; only the drawing needs them.
  if (!pixels_) return 0;

  int y = r.top;
  if (single && (format & DT_VCENTER)) y = r.top + (r.Height() - lineHeight) / 2;
  // Comes after the centring, so DT_BOTTOM wins when both flags are given.
  if (single && (format & DT_BOTTOM)) y = r.bottom - lineHeight;
  const int firstY = y;
  const bool clipToRect = !(format & DT_NOCLIP);
  // Our own fills honour r through this; the painter through an intersected clip.
  const bool wasClipped = clipped_;
  const Region savedClip = clip_;
  if (clipToRect) SelectClipRegion(wasClipped ? clip_.Intersected(Region(r)) : Region(r));
  for (const Line& l : lines) {
    const int x = (format & DT_CENTER)  ? r.left + (r.Width() - l.width) / 2
                  : (format & DT_RIGHT) ? r.right - l.width
                                        : r.left;
    if (bkMode_ == BkMode::Opaque) FillRect({x, y, x + l.width, y + lineHeight}, bkColor_);
    PaintText(x, y, l.text, textColor_);
    // A negative offset or one past the end means that the mnemonic is on another line, or that
    // there is none.
    const qsizetype at = shown.mnemonic - l.textStart;
    if (!l.elided && at >= 0 && at < l.text.size()) {
      const int x0 = x + fm.horizontalAdvance(l.text.left(at));
      // Measuring the text up to and including the character, not the character alone, lets
      // kerning count in the underline's length.
      const int x1 = x + fm.horizontalAdvance(l.text.left(at + 1));
      const int uy = y + fm.ascent() + 1;
      FillRect({x0, uy, x1, uy + 1}, textColor_);
    }
    y += lineHeight;
  }
  if (clipToRect) {
    if (wasClipped)
      SelectClipRegion(savedClip);
    else
      ResetClip();
  }
  // The distance from r.top to the bottom of the line: in a 30-pixel-high rectangle a 16-pixel
  // line centred starts 7 down, so the result is 23.
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return firstY + lineHeight - r.top;
  return total;
}

// --- clipping ------------------------------------------------------------------------------

void DrawDC::SetClipRect(const Rect& r) { SelectClipRegion(Region(r)); }

// The stored region serves our direct writes. A running painter has its own clip and must be told
// as well, or text and shapes would keep the old one.
void DrawDC::SelectClipRegion(const Region& region) {
  clip_ = region.Intersected(Region(Rect{0, 0, width_, height_}));
  clipped_ = true;
  if (impl_->painter.isActive()) impl_->painter.setClipRegion(clip_.ToQRegion());
}

void DrawDC::ResetClip() {
  clipped_ = false;
  clip_ = Region();
  if (impl_->painter.isActive()) impl_->painter.setClipping(false);
}

// --- blits ---------------------------------------------------------------------------------

namespace {

// A read-only QImage over another DC's pixels.
QImage Wrap(const DrawDC& dc) {
  // The null image makes the blits return without drawing.
  if (!dc.Bits()) return {};
  return QImage(reinterpret_cast<const uchar*>(dc.Bits()), dc.Width(), dc.Height(),
                dc.StrideBytes(), QImage::Format_RGB32);
}

}  // namespace

void DrawDC::BitBlt(int dx, int dy, int w, int h, const QImage& src, int sx, int sy) {
  if (!pixels_ || src.isNull() || w <= 0 || h <= 0) return;
  const QImage s = As32Bit(src);
  // The destination rectangle, limited to where the source has pixels.
  Rect d{dx, dy, dx + w, dy + h};
  // With dx 10, w 20, sx 5 and a source 12 wide, the limit runs from 5 to 17, so 7 pixels are
  // copied, from source columns 5 to 11.
  d = d.Intersected({dx - sx, dy - sy, dx - sx + s.width(), dy - sy + s.height()});
  ForEachSpan(d, [&](int y, int x0, int x1) {
    uint32_t* row = Row(y);
    const uint32_t* srow = reinterpret_cast<const uint32_t*>(s.constScanLine(y - dy + sy));
    std::memmove(row + x0, srow + (x0 - dx + sx), size_t(x1 - x0) * 4);
  });
}

void DrawDC::BitBlt(int dx, int dy, int w, int h, const DrawDC& src, int sx, int sy) {
  if (&src == this) {
    // Overlapping rows of one buffer: copy the source part first.
    BitBlt(dx, dy, w, h, Wrap(src).copy(sx, sy, w, h), 0, 0);
    return;
  }
  BitBlt(dx, dy, w, h, Wrap(src), sx, sy);
}

// Negative lengths mirror the picture. Halftone scales a copy smoothly and hands it to BitBlt; the
// other mode picks the nearest source pixel for each destination pixel and leaves those without a
// source untouched.
void DrawDC::StretchBlt(int dx, int dy, int dw, int dh, const QImage& src, int sx, int sy, int sw,
                        int sh, StretchMode mode) {
  if (!pixels_ || src.isNull() || !dw || !dh || !sw || !sh) return;
  const Mapping mx = Normalise(dx, dw, sx, sw);
  const Mapping my = Normalise(dy, dh, sy, sh);
  if (mode == StretchMode::Halftone) {
    // Cut out before scaling, so pixels next to the requested part do not blend into its edges.
    QImage part = src.copy(mx.s0, my.s0, mx.sn, my.sn).convertToFormat(QImage::Format_RGB32);
    // Our buffers may carry 0 in the top byte; Qt's scaler must see them opaque.
    for (int y = 0; y < part.height(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(part.scanLine(y));
      for (int x = 0; x < part.width(); ++x) row[x] |= kOpaque;
    }
    part = part.scaled(mx.dn, my.dn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .mirrored(mx.mirror, my.mirror);
    BitBlt(mx.d0, my.d0, mx.dn, my.dn, part, 0, 0);
    return;
  }
  const QImage s = As32Bit(src);
  ForEachSpan({mx.d0, my.d0, mx.d0 + mx.dn, my.d0 + my.dn}, [&](int y, int x0, int x1) {
    ForEachNearest(Row(y), s, mx, my, y, x0, x1, [](uint32_t& d, uint32_t sp) { d = sp; });
  });
}

void DrawDC::StretchBlt(int dx, int dy, int dw, int dh, const DrawDC& src, int sx, int sy, int sw,
                        int sh, StretchMode mode) {
  // Stretching within one buffer needs a full copy, because pixels already written could be read
  // again as source.
  StretchBlt(dx, dy, dw, dh, &src == this ? Wrap(src).copy() : Wrap(src), sx, sy, sw, sh, mode);
}

// One alpha applies to the whole picture; the source's own alpha byte is ignored. Negative lengths
// draw nothing here, so the mappings need no mirroring.
void DrawDC::AlphaBlend(int dx, int dy, int dw, int dh, const QImage& src, int sx, int sy, int sw,
                        int sh, uint8_t alpha) {
  if (!pixels_ || src.isNull() || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const QImage s = As32Bit(src);
  const Mapping mx{dx, dw, sx, sw, false}, my{dy, dh, sy, sh, false};
  const uint32_t a = alpha, na = 255 - alpha;
  auto mix = [&](uint32_t sp, uint32_t dp, int shift) {
    // Adding 127 rounds to the nearest value: source 200 over 100 at alpha 128 gives (25600 +
    // 12700 + 127) / 255 = 150. Alpha 255 yields the source exactly and 0 keeps the destination's
    // colour.
    return (((sp >> shift) & 0xFF) * a + ((dp >> shift) & 0xFF) * na + 127) / 255 << shift;
  };
  ForEachSpan({dx, dy, dx + dw, dy + dh}, [&](int y, int x0, int x1) {
    ForEachNearest(Row(y), s, mx, my, y, x0, x1, [&](uint32_t& d, uint32_t sp) {
      d = kOpaque | mix(sp, d, 16) | mix(sp, d, 8) | mix(sp, d, 0);
    });
  });
}

void DrawDC::AlphaBlend(int dx, int dy, int dw, int dh, const DrawDC& src, int sx, int sy, int sw,
                        int sh, uint8_t constantAlpha) {
  // The copy keeps already blended pixels from being read again as source when both are one
  // buffer.
  AlphaBlend(dx, dy, dw, dh, &src == this ? Wrap(src).copy() : Wrap(src), sx, sy, sw, sh,
             constantAlpha);
}

void DrawDC::DrawIcon(int x, int y, const QImage& icon) {
  if (!pixels_ || icon.isNull()) return;
  QPainter& p = Painter();
  // Blends by the icon's own alpha, so its transparent parts leave the background visible.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QPoint(x, y), icon);
}

}  // namespace platform
