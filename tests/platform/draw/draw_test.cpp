/*
 * Pins down, pixel by pixel, how a GDI-style drawing context behaves on small 32-bit buffers. A
 * figure is drawn on a Canvas, whose context writes into the vector stored beside it; the buffer
 * is then read back as a set of coordinates and compared with a set from Box or Border, or by its
 * Bounds. Colours go in as COLORREF and are read back as 0xRRGGBB, so expected values appear in
 * both forms. Rectangles are half-open: left and top belong to them, right and bottom do not.
 * Where glyph shapes or rounding decide the outcome, the checks use extents and tolerances instead
 * of exact sets.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>

#include "platform/draw/color.h"
#include "platform/draw/drawdc.h"
#include "platform/draw/font.h"
#include "platform/draw/qtcolor.h"
#include "platform/draw/region.h"

using namespace platform;

namespace {

// Creates the application on the first call and hands back the same object afterwards, since a
// process may hold just one. argc and argv are static because QGuiApplication keeps references to
// them and they have to outlive it.
QGuiApplication& App() {
  static int argc = 1;
  static char arg0[] = "platform_draw_test";
  static char* argv[] = {arg0, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

using PixelSet = std::set<std::pair<int, int>>;

constexpr uint32_t kWhite = 0xFFFFFF;  // pixel form
// COLORREF keeps red in the low byte, so this value is 0x0000FF while the pixel it produces is
// 0xFF0000. Pass kRed and kBlue to the context, but compare buffer contents with the pixel
// literals.
constexpr COLORREF kRed = Rgb(255, 0, 0);
constexpr COLORREF kBlue = Rgb(0, 0, 255);

// A small buffer the way the programs hold one: 0x00RRGGBB, no alpha in the top byte.
struct Canvas {
  // Members are initialised in declaration order, not in the order written here: w and h, then px,
  // then dc. dc has to stay last because it takes the address and size of the finished buffer.
  Canvas(int w, int h, uint32_t fill = kWhite) : w(w), h(h), px(size_t(w) * h, fill) {}
  int w, h;
  std::vector<uint32_t> px;
  // The stride is in bytes, four per pixel. The context holds a raw pointer into px, so anything
  // that makes the vector reallocate leaves dc pointing at freed memory.
  DrawDC dc{px.data(), w, h, w * 4};

  // The top byte is masked off, so a pixel stored as 0xFFRRGGBB compares equal to 0x00RRGGBB.
  // Coordinates are not range-checked; the caller keeps them inside the canvas.
  uint32_t At(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
  // The pixels that are (or, with match false, are not) the given one.
  PixelSet Where(uint32_t pixel, bool match = true) const {
    PixelSet s;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((At(x, y) == pixel) == match) s.insert({x, y});
    return s;
  }
  // Finds drawn pixels by colour alone, so anything painted in the background colour itself goes
  // unnoticed. Pass bg when the canvas was not filled with white.
  PixelSet NotBackground(uint32_t bg = kWhite) const { return Where(bg, false); }
};

// The pixels with l <= x < r and t <= y < b. Box(2, 3, 8, 4) is one row of six pixels, and a box
// with r <= l or b <= t is empty.
PixelSet Box(int l, int t, int r, int b) {
  PixelSet s;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) s.insert({x, y});
  return s;
}

// Takes the box and removes the same box shrunk by one on each side, leaving a one-pixel frame.
// Border(2, 3, 8, 7) is 24 pixels less the inner 4 x 2, which is 16.
PixelSet Border(int l, int t, int r, int b) {
  PixelSet s = Box(l, t, r, b);
  for (auto p : Box(l + 1, t + 1, r - 1, b - 1)) s.erase(p);
  return s;
}

// The smallest half-open rectangle around the set, hence the + 1 on right and bottom. An empty set
// returns the inverted start values, with left far greater than right, so check for emptiness
// first where that matters.
Rect Bounds(const PixelSet& s) {
  Rect r{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
  for (auto [x, y] : s) {
    r.left = std::min(r.left, x);
    r.top = std::min(r.top, y);
    r.right = std::max(r.right, x + 1);
    r.bottom = std::max(r.bottom, y + 1);
  }
  return r;
}

// Makes sure the application object exists before a test body runs, because Qt's fonts and text
// drawing depend on it. The colour conversions and the face-name table use plain TEST as they need
// no application.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

}  // namespace

// --- colours and fonts ---------------------------------------------------------------------

TEST(ColorTest, ColorrefAndPixelForms) {
  // Red goes to the low byte and blue to bits 16 to 23, so the components 12, 34, 56 read
  // backwards in the hexadecimal value.
  static_assert(Rgb(0x12, 0x34, 0x56) == 0x563412u);
  static_assert(ColorrefToPixel(Rgb(0x12, 0x34, 0x56)) == 0x123456u);
  static_assert(PixelToColorref(0xFF123456u) == Rgb(0x12, 0x34, 0x56));  // alpha byte ignored
  const COLORREF c = Rgb(200, 100, 7);
  EXPECT_EQ(GetRValue(c), 200);
  EXPECT_EQ(GetGValue(c), 100);
  EXPECT_EQ(GetBValue(c), 7);
  // Both conversions swap the outer bytes and keep green, so applying one after the other must
  // restore the value. Pure red and pure blue would show a swap done on one side only.
  for (COLORREF v : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0xFF0000u, 0x123456u, 0xA0B0C0u}) {
    EXPECT_EQ(PixelToColorref(ColorrefToPixel(v)), v);
    EXPECT_EQ(ColorrefToPixel(PixelToColorref(v)), v);
  }
  EXPECT_EQ(FromQColor(ToQColor(c)), c);
  EXPECT_EQ(ToQColor(kRed), QColor(255, 0, 0));
}

TEST(FontTest, SubstitutionTable) {
  const char* cjk = "Noto Sans CJK SC";
  const char* mono = "DejaVu Sans Mono";
  const char* sans = "DejaVu Sans";
  // Beyond plain names, the rows fix these rules: case does not matter (simsun, COURIER NEW), a
  // leading @ is ignored, and an unknown or empty face falls back to the sans font.
  const std::pair<const char*, const char*> cases[] = {
      {"MS Shell Dlg", cjk},
      {"MS Shell Dlg 2", cjk},
      {"宋体", cjk},
      {"SimSun", cjk},
      {"新宋体", cjk},
      {"微软雅黑", cjk},
      {"Microsoft YaHei", cjk},
      {"黑体", cjk},
      {"SimHei", cjk},
      {"楷体", cjk},
      {"@宋体", cjk},
      {"华文细黑", cjk},
      {"simsun", cjk},
      {"Consolas", mono},
      {"Courier New", mono},
      {"Courier", mono},
      {"COURIER NEW", mono},
      {"Arial", sans},
      {"Microsoft Sans Serif", sans},
      {"Tahoma", sans},
      {"Segoe UI", sans},
      {"Times New Roman", sans},
      {"Some Unknown Face", sans},
      {"", sans},
  };
  for (auto [face, want] : cases) EXPECT_EQ(Font::SubstituteFace(face), want) << face;
}

TEST_F(DrawTest, FontHeightsAndFaces) {
  // A negative height asks for the em size in pixels, so -20 becomes pixel size 20. Zero means no
  // preference and gives 12.
  EXPECT_EQ(Font("Arial", -20).ToQFont().pixelSize(), 20);
  EXPECT_EQ(Font("Arial", 0).ToQFont().pixelSize(), 12);
  EXPECT_EQ(Font::DialogFont().Height(), -12);
  // The argument counts in points at 96 dots per inch: 12 * 96 / 72 = 16 pixels, negative because
  // it is an em height and not a cell height.
  EXPECT_EQ(Font::DialogFont(12).Height(), -16);
  EXPECT_EQ(Font::DialogFont().Face(), "MS Shell Dlg");

  // A positive height is the cell: ascent + descent.
  for (const char* face : {"Arial", "宋体", "Consolas"}) {
    // Pixel sizes in Qt are whole numbers, so the cell can come close to 24 without meeting it
    // exactly; hence the tolerance of one pixel.
    const QFontMetricsF fm(Font(face, 24).ToQFont());
    EXPECT_NEAR(fm.ascent() + fm.descent(), 24.0, 1.0) << face;
  }
  const QFont bold = Font("Tahoma", -14, 700, true, true).ToQFont();
  EXPECT_TRUE(bold.bold());
  EXPECT_TRUE(bold.italic());
  EXPECT_TRUE(bold.underline());
  // The substitutes are really installed, not silently replaced by something else.
  EXPECT_EQ(QFontInfo(Font("Arial", -12).ToQFont()).family(), "DejaVu Sans");
  // QFontInfo describes the font Qt actually matched, whereas QFont::family() would merely repeat
  // the requested name.
  EXPECT_EQ(QFontInfo(Font("Consolas", -12).ToQFont()).family(), "DejaVu Sans Mono");
  // Comparing the prefix alone accepts whichever regional variant of the family the system
  // reports.
  EXPECT_TRUE(QFontInfo(Font("宋体", -12).ToQFont()).family().startsWith("Noto Sans CJK"));
}

// --- pixels, lines and shapes --------------------------------------------------------------

TEST_F(DrawTest, PixelsAndBounds) {
  Canvas c(4, 3);
  EXPECT_EQ(c.dc.SetPixel(1, 2, kRed), kRed);
  EXPECT_EQ(c.At(1, 2), 0xFF0000u);
  EXPECT_EQ(c.dc.GetPixel(1, 2), kRed);
  EXPECT_EQ(c.dc.GetPixel(0, 0), Rgb(255, 255, 255));
  // x = 4 is the first column past a width of 4. Reads and writes outside the bitmap report
  // CLR_INVALID.
  EXPECT_EQ(c.dc.GetPixel(4, 0), CLR_INVALID);
  EXPECT_EQ(c.dc.GetPixel(0, -1), CLR_INVALID);
  EXPECT_EQ(c.dc.SetPixel(-1, 0, kRed), CLR_INVALID);
  // A single changed pixel shows that the rejected SetPixel did not land somewhere else in the
  // buffer.
  EXPECT_EQ(c.NotBackground().size(), 1u);

  uint32_t dummy = 0;
  // Four pixels need 16 bytes a row, but the stride says 8. The context must refuse such a buffer
  // and report width 0, after which drawing calls do nothing; here a fill that went ahead would
  // write past the single dummy pixel.
  DrawDC bad(&dummy, 4, 4, 8);  // stride too small for the width
  EXPECT_EQ(bad.Width(), 0);
  bad.FillRect({0, 0, 4, 4}, kRed);
  EXPECT_EQ(dummy, 0u);
}

TEST_F(DrawTest, OnePixelLinesOmitTheEndPoint) {
  struct Case {
    const char* name;
    Point from, to;
    PixelSet want;
  };
  const Case cases[] = {
      {"horizontal", {1, 2}, {6, 2}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {"leftwards", {6, 2}, {1, 2}, {{6, 2}, {5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {"vertical", {3, 1}, {3, 5}, {{3, 1}, {3, 2}, {3, 3}, {3, 4}}},
      {"diagonal", {0, 0}, {5, 5}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"anti-diagonal", {5, 0}, {1, 4}, {{5, 0}, {4, 1}, {3, 2}, {2, 3}}},
      {"point", {2, 2}, {2, 2}, {}},
  };
  // Two comparisons are made per case: NotBackground catches stray pixels of whatever colour, and
  // Where(0xFF0000) proves that the line is pure pen colour with no blended edges. The current
  // position moves to the end point even though that pixel is not painted.
  for (const Case& k : cases) {
    Canvas c(10, 10);
    c.dc.SelectPen({PenStyle::Solid, 1, kRed});
    c.dc.MoveTo(k.from.x, k.from.y);
    c.dc.LineTo(k.to.x, k.to.y);
    EXPECT_EQ(c.NotBackground(), k.want) << k.name;
    EXPECT_EQ(c.Where(0xFF0000), k.want) << k.name;
    EXPECT_EQ(c.dc.CurrentPosition(), k.to) << k.name;
  }
}

TEST_F(DrawTest, ConsecutiveLinesJoinWithoutGapsAndNullPenDrawsNothing) {
  Canvas c(10, 10);
  c.dc.SelectPen({PenStyle::Solid, 0, kBlue});  // width 0 is one pixel
  c.dc.MoveTo(1, 1);
  c.dc.LineTo(4, 1);
  // Starts at (4, 1), the pixel the previous line left out, so the corner is painted by this line.
  // The final end point (4, 4) stays blank.
  c.dc.LineTo(4, 4);
  EXPECT_EQ(c.NotBackground(), (PixelSet{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}}));

  c.dc.SelectPen({PenStyle::Null, 1, kRed});
  // A null pen leaves no pixels but still moves the current position, so code that mixes moves and
  // lines keeps its place.
  c.dc.LineTo(8, 8);
  EXPECT_EQ(c.Where(0xFF0000).size(), 0u);
  EXPECT_EQ(c.dc.CurrentPosition(), (Point{8, 8}));
}

TEST_F(DrawTest, WidePenIsCentredOnTheLine) {
  Canvas c(20, 12);
  c.dc.SelectPen({PenStyle::Dot, 3, kRed});  // wide pens are solid
  c.dc.MoveTo(5, 5);
  c.dc.LineTo(15, 5);
  // The columns near 5 and 15 are skipped because the shape of the line's ends is not fixed here.
  // Three pixels centred on row 5 cover rows 4 to 6, and rows 3 and 7 must stay clear.
  for (int x = 7; x < 14; ++x) {
    EXPECT_EQ(c.At(x, 3), kWhite) << x;
    EXPECT_EQ(c.At(x, 4), 0xFF0000u) << x;
    EXPECT_EQ(c.At(x, 5), 0xFF0000u) << x;
    EXPECT_EQ(c.At(x, 6), 0xFF0000u) << x;
    EXPECT_EQ(c.At(x, 7), kWhite) << x;
  }
}

TEST_F(DrawTest, StyledPenPatterns) {
  // Dot: 3 on, 3 off. Transparent background leaves the gaps alone.
  {
    Canvas c(30, 3);
    c.dc.SetBkMode(BkMode::Transparent);
    c.dc.SelectPen({PenStyle::Dot, 1, kRed});
    c.dc.MoveTo(0, 1);
    c.dc.LineTo(30, 1);
    // The period is 6: columns 0 to 2 are red, 3 to 5 stay white, and column 6 starts again.
    for (int x = 0; x < 30; ++x) EXPECT_EQ(c.At(x, 1), (x % 6) < 3 ? 0xFF0000u : kWhite) << x;
  }
  // Opaque background (GDI's default) paints the gaps in the background colour.
  {
    // The canvas starts black so that a blue gap can only come from the pen painting it, not from
    // pixels left alone.
    Canvas c(30, 3, 0x000000);
    c.dc.SetBkColor(kBlue);
    c.dc.SelectPen({PenStyle::Dash, 1, kRed});
    c.dc.MoveTo(0, 1);
    c.dc.LineTo(30, 1);
    // Dash is 18 on and 6 off: columns 0 to 17 are red, 18 to 23 blue, and 24 starts the next
    // dash.
    for (int x = 0; x < 30; ++x) EXPECT_EQ(c.At(x, 1), (x % 24) < 18 ? 0xFF0000u : 0x0000FFu) << x;
  }
  // DashDot: 9 on, 6 off, 3 on, 6 off.
  {
    Canvas c(30, 3);
    c.dc.SetBkMode(BkMode::Transparent);
    c.dc.SelectPen({PenStyle::DashDot, 1, kRed});
    c.dc.MoveTo(0, 1);
    c.dc.LineTo(30, 1);
    for (int x = 0; x < 30; ++x) {
      // The period is 9 + 6 + 3 + 6 = 24, so the pen is on for p 0 to 8 and again for 15 to 17.
      const int p = x % 24;
      EXPECT_EQ(c.At(x, 1), (p < 9 || (p >= 15 && p < 18)) ? 0xFF0000u : kWhite) << x;
    }
  }
  // The pattern runs on around a polyline's corner: (4,0) is the 5th pixel, (4,1) the 6th.
  {
    Canvas c(10, 10);
    c.dc.SetBkMode(BkMode::Transparent);
    c.dc.SelectPen({PenStyle::Dot, 1, kRed});
    const Point pts[] = {{0, 0}, {4, 0}, {4, 9}};
    c.dc.Polyline(pts, 3);
    // Counting from 0 along the path, (4, 0) is pixel 4 and falls in the gap. Pixel 6 at (4, 2)
    // starts the next dot, pixel 8 at (4, 4) ends it and pixel 9 at (4, 5) is off again.
    // Restarting the pattern at the corner would paint (4, 0) red.
    EXPECT_EQ(c.At(4, 0), kWhite);
    EXPECT_EQ(c.At(4, 1), kWhite);
    EXPECT_EQ(c.At(4, 2), 0xFF0000u);
    EXPECT_EQ(c.At(4, 4), 0xFF0000u);
    EXPECT_EQ(c.At(4, 5), kWhite);
  }
}

TEST_F(DrawTest, RectangleFollowsGdiEdges) {
  {
    Canvas c(12, 10);
    c.dc.SelectPen({PenStyle::Solid, 1, kRed});
    c.dc.SelectBrush(Brush::Hollow());
    // Right and bottom are exclusive, so the outline occupies columns 2 to 7 and rows 3 to 6.
    c.dc.Rectangle(2, 3, 8, 7);
    EXPECT_EQ(c.NotBackground(), Border(2, 3, 8, 7));
  }
  {  // Solid brush fills the inside; pen and fill together cover exactly l..r-1 x t..b-1.
    Canvas c(12, 10);
    c.dc.SelectPen({PenStyle::Solid, 1, kRed});
    c.dc.SelectBrush(Brush::Solid(kBlue));
    c.dc.Rectangle(8, 7, 2, 3);  // reversed corners are normalised
    EXPECT_EQ(c.Where(0xFF0000), Border(2, 3, 8, 7));
    EXPECT_EQ(c.Where(0x0000FF), Box(3, 4, 7, 6));
  }
  {  // Without a pen the filled area is one pixel smaller each way.
    Canvas c(12, 10);
    c.dc.SelectPen({PenStyle::Null, 1, 0});
    c.dc.SelectBrush(Brush::Solid(kBlue));
    c.dc.Rectangle(2, 3, 8, 7);
    // Columns 2 to 6 and rows 3 to 5 are filled: the right column and bottom row that the pen
    // would have covered stay unpainted.
    EXPECT_EQ(c.NotBackground(), Box(2, 3, 7, 6));
  }
  {  // A one-pixel-high rectangle is a full line of pen pixels.
    Canvas c(12, 10);
    c.dc.SelectPen({PenStyle::Solid, 1, kRed});
    c.dc.Rectangle(2, 3, 8, 4);
    EXPECT_EQ(c.NotBackground(), Box(2, 3, 8, 4));
  }
}

TEST_F(DrawTest, FillRectAndFrameRect) {
  Canvas c(10, 10);
  c.dc.FillRect({1, 2, 5, 4}, kBlue);
  EXPECT_EQ(c.NotBackground(), Box(1, 2, 5, 4));
  // The rectangle spans the canvas horizontally, but its exclusive bottom is 0, so it ends just
  // above the first row.
  c.dc.FillRect({-5, -5, 100, 0}, kRed);  // off the bitmap: nothing, no crash
  c.dc.FillRect({6, 6, 6, 9}, kRed);      // empty
  EXPECT_EQ(c.Where(0xFF0000).size(), 0u);

  Canvas f(10, 10);
  // The colour is passed in directly, so the frame does not depend on the selected pen, and the
  // inside is left as it was.
  f.dc.FrameRect({2, 2, 7, 6}, kRed);
  EXPECT_EQ(f.NotBackground(), Border(2, 2, 7, 6));
}

TEST_F(DrawTest, PolygonAlternateFillLeavesThePentagramCentreEmpty) {
  Canvas c(100, 100);
  c.dc.SelectPen({PenStyle::Null, 1, 0});
  c.dc.SelectBrush(Brush::Solid(kBlue));
  // Star drawn by joining every second vertex of a regular pentagon around (50,50).
  const Point star[] = {{50, 5}, {76, 86}, {7, 36}, {93, 36}, {24, 86}};
  c.dc.Polygon(star, 5);
  // Alternate fill counts edge crossings. Going right from (50, 52) the row meets two edges, near
  // x = 65 and x = 71, and an even count means outside. From (50, 20) it meets one, near x = 55,
  // so the spike is filled.
  EXPECT_EQ(c.At(50, 52), kWhite);     // centre pentagon: crossed twice
  EXPECT_EQ(c.At(50, 20), 0x0000FFu);  // top spike
  EXPECT_EQ(c.At(20, 40), 0x0000FFu);  // left spike
  EXPECT_EQ(c.At(50, 95), kWhite);     // outside
  // The pen outlines the closed shape, the last edge included.
  Canvas o(20, 20);
  o.dc.SelectPen({PenStyle::Solid, 1, kRed});
  o.dc.SelectBrush(Brush::Hollow());
  const Point tri[] = {{2, 2}, {12, 2}, {2, 12}};
  o.dc.Polygon(tri, 3);
  // The loop includes 12 although a single line omits its end point: in a closed outline each
  // corner is the start of the next edge, so (12, 2) and (2, 12) are painted too.
  for (int i = 2; i <= 12; ++i) {
    EXPECT_EQ(o.At(i, 2), 0xFF0000u) << i;
    EXPECT_EQ(o.At(2, i), 0xFF0000u) << i;
  }
  EXPECT_EQ(o.At(5, 5), kWhite);
}

TEST_F(DrawTest, EllipseStaysInsideItsBox) {
  Canvas c(20, 16);
  c.dc.SelectPen({PenStyle::Solid, 1, kRed});
  c.dc.SelectBrush(Brush::Solid(kBlue));
  c.dc.Ellipse(3, 2, 17, 12);
  // Both directions are tested at once: nothing leaves the box, and the outline does reach columns
  // 3 and 16 and rows 2 and 11.
  EXPECT_EQ(Bounds(c.NotBackground()), (Rect{3, 2, 17, 12}));
  EXPECT_EQ(c.At(10, 7), 0x0000FFu);  // filled centre
  EXPECT_EQ(c.At(3, 2), kWhite);      // corners outside the ellipse
  EXPECT_EQ(c.At(16, 11), kWhite);
}

TEST_F(DrawTest, ArcRunsCounterClockwise) {
  Canvas c(40, 40);
  c.dc.SelectPen({PenStyle::Solid, 1, kRed});
  // From the ray to the right (3 o'clock) counter-clockwise to the ray upwards (12 o'clock):
  // the upper right quarter only.
  c.dc.Arc(5, 5, 35, 35, 40, 20, 20, 0);
  const PixelSet drawn = c.NotBackground();
  // Without this check an arc that drew nothing would pass the loop below.
  ASSERT_FALSE(drawn.empty());
  // The centre is (20, 20) and y grows downwards, so the upper right quarter means x >= 20 and y
  // <= 20. One pixel of slack allows for rounding at the two ends.
  for (auto [x, y] : drawn) {
    EXPECT_GE(x, 19);
    EXPECT_LE(y, 21);
  }
  // Swapping start and end gives the other three quarters.
  Canvas d(40, 40);
  d.dc.SelectPen({PenStyle::Solid, 1, kRed});
  d.dc.Arc(5, 5, 35, 35, 20, 0, 40, 20);
  EXPECT_NE(d.At(5, 20), kWhite);   // 9 o'clock
  EXPECT_NE(d.At(20, 34), kWhite);  // 6 o'clock
  // With radius 15 the full circle would pass close to (30, 10), since 15 * 0.707 is about 10.6 in
  // each direction.
  EXPECT_EQ(d.At(30, 10), kWhite);  // the skipped quarter
}

TEST_F(DrawTest, GradientEndsAreExact) {
  const COLORREF from = Rgb(10, 200, 0), to = Rgb(250, 0, 100);
  Canvas v(4, 11);
  // The last argument selects a vertical run. Eleven rows make ten steps, which lets row 10 reach
  // the end colour exactly; row 5 is halfway, with red at 10 + 240 * 5 / 10 = 130.
  v.dc.GradientFill({0, 0, 4, 11}, from, to, true);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(v.dc.GetPixel(x, 0), from);
    EXPECT_EQ(v.dc.GetPixel(x, 10), to);
    EXPECT_EQ(v.dc.GetPixel(x, 5), Rgb(130, 100, 50));  // halfway
  }
  Canvas h(9, 3);
  // With false the run is horizontal. Nine columns make eight steps, so column 4 is the exact
  // middle.
  h.dc.GradientFill({0, 0, 9, 3}, from, to, false);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(h.dc.GetPixel(0, y), from);
    EXPECT_EQ(h.dc.GetPixel(8, y), to);
    EXPECT_EQ(h.dc.GetPixel(4, y), Rgb(130, 100, 50));
  }
  // Monotonic in between.
  for (int y = 1; y < 11; ++y)
    EXPECT_GE(GetRValue(v.dc.GetPixel(0, y)), GetRValue(v.dc.GetPixel(0, y - 1)));
}

// --- clipping ------------------------------------------------------------------------------

TEST_F(DrawTest, ClipRectKeepsDrawingInside) {
  // One clip has to hold for fills, lines, painter shapes and text alike. The first fill colours
  // the whole clip box, so the final comparison also shows that nothing inside was left out.
  Canvas c(12, 12);
  c.dc.SetClipRect({2, 2, 6, 6});
  c.dc.FillRect({0, 0, 12, 12}, kBlue);
  c.dc.SelectPen({PenStyle::Solid, 1, kRed});
  c.dc.MoveTo(0, 4);
  c.dc.LineTo(12, 4);
  c.dc.SelectBrush(Brush::Solid(kRed));
  c.dc.Ellipse(0, 0, 12, 12);  // through the painter
  c.dc.SetTextColor(kRed);
  c.dc.SetBkMode(BkMode::Transparent);
  c.dc.TextOut(0, 0, "WWWW");
  EXPECT_EQ(c.NotBackground(), Box(2, 2, 6, 6));

  c.dc.ResetClip();
  c.dc.FillRect({0, 0, 12, 12}, kBlue);
  EXPECT_EQ(c.Where(0x0000FF).size(), 144u);

  Canvas e(6, 6);
  // An empty clip has to be told apart from having no clip, which ResetClip restores; confusing
  // the two would paint the whole canvas.
  e.dc.SetClipRect({3, 3, 3, 3});  // an empty clip hides everything
  e.dc.FillRect({0, 0, 6, 6}, kBlue);
  e.dc.SelectBrush(Brush::Solid(kBlue));
  e.dc.Ellipse(0, 0, 6, 6);
  EXPECT_TRUE(e.NotBackground().empty());
}

TEST_F(DrawTest, RegionOperations) {
  const Region a(Rect{0, 0, 10, 10});
  const Region b(Rect{5, 5, 15, 15});
  EXPECT_TRUE(a.United(b).Contains({12, 12}));
  EXPECT_TRUE(a.United(b).Contains({2, 2}));
  // (12, 2) lies within the bounding rectangle of the union but in neither square, so a region
  // must keep its real shape and not just its bounds.
  EXPECT_FALSE(a.United(b).Contains({12, 2}));
  EXPECT_EQ(a.Intersected(b).BoundingRect(), (Rect{5, 5, 10, 10}));
  // The set operations return a new region and leave their operands alone, which is why a and b
  // can be const and reused.
  const Region ring = a.Subtracted(Region(Rect{3, 3, 7, 7}));
  EXPECT_FALSE(ring.Contains({5, 5}));
  EXPECT_TRUE(ring.Contains({1, 5}));
  EXPECT_EQ(ring.BoundingRect(), (Rect{0, 0, 10, 10}));
  EXPECT_TRUE(a.Subtracted(a).IsEmpty());
  EXPECT_TRUE(Region(Rect{4, 4, 4, 9}).IsEmpty());

  const Point square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  PixelSet inside;
  const Region sq = Region::FromPolygon(square, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      if (sq.Contains({x, y})) inside.insert({x, y});
  // The polygon's corners lie at 2 and 6, yet column 6 and row 6 are outside, matching the
  // half-open rule for rectangles.
  EXPECT_EQ(inside, Box(2, 2, 6, 6));
  // Two points enclose no area.
  EXPECT_TRUE(Region::FromPolygon(square, 2).IsEmpty());

  Region moved = sq;
  // Offset changes the region in place, unlike the set operations, so it is applied to a copy.
  moved.Offset(10, 0);
  EXPECT_EQ(moved.BoundingRect(), (Rect{12, 2, 16, 6}));
}

TEST_F(DrawTest, ClipRegionWithAHole) {
  Canvas c(12, 12);
  c.dc.SelectClipRegion(Region(Rect{1, 1, 11, 11}).Subtracted(Region(Rect{4, 4, 8, 8})));
  c.dc.FillRect({0, 0, 12, 12}, kBlue);
  PixelSet ring = Box(1, 1, 11, 11);
  for (auto p : Box(4, 4, 8, 8)) ring.erase(p);
  EXPECT_EQ(c.NotBackground(), ring);

  // Painter-drawn shapes obey the same hole.
  Canvas e(12, 12);
  e.dc.SelectClipRegion(Region(Rect{0, 0, 12, 12}).Subtracted(Region(Rect{4, 4, 8, 8})));
  e.dc.SelectBrush(Brush::Solid(kBlue));
  e.dc.SelectPen({PenStyle::Null, 1, 0});
  e.dc.Ellipse(0, 0, 12, 12);
  // Both points are inside the ellipse; (5, 5) falls in the hole while (2, 6) lies to the left of
  // it.
  EXPECT_EQ(e.At(5, 5), kWhite);
  EXPECT_EQ(e.At(2, 6), 0x0000FFu);
}

// --- blits ---------------------------------------------------------------------------------

TEST_F(DrawTest, BitBltCopiesPixelsIncludingPainterDrawnOnes) {
  Canvas src(8, 8, 0x112233);
  src.dc.SelectBrush(Brush::Solid(kRed));
  src.dc.SelectPen({PenStyle::Null, 1, 0});
  src.dc.Ellipse(0, 0, 8, 8);  // drawn through the painter
  // A direct write follows painter output here: both must end up in the same buffer for the copy
  // below to see them.
  src.dc.SetPixel(0, 0, kBlue);

  Canvas dst(10, 10);
  // Source (x, y) lands at (x + 2, y + 1). Thus the blue corner goes to (2, 1), the centre (4, 4)
  // to (6, 5), and the unpainted (1, 7) to (3, 8).
  dst.dc.BitBlt(2, 1, 8, 8, src.dc, 0, 0);
  EXPECT_EQ(dst.At(2, 1), 0x0000FFu);
  EXPECT_EQ(dst.At(6, 5), 0xFF0000u);  // the ellipse centre
  EXPECT_EQ(dst.At(3, 8), 0x112233u);
  EXPECT_EQ(dst.At(0, 0), kWhite);

  // Parts outside the source or destination are skipped.
  Canvas part(6, 6);
  // Source (x, y) lands at (x - 6, y - 2). Source columns 4 and 5 fall left of the target and
  // columns past 7 do not exist, which leaves 6 and 7 at target columns 0 and 1; source rows 5 to
  // 7 fill target rows 3 to 5.
  part.dc.BitBlt(-2, 3, 6, 6, src.dc, 4, 5);
  EXPECT_EQ(part.NotBackground(), Box(0, 3, 2, 6));

  // From a QImage.
  QImage img(2, 2, QImage::Format_RGB32);
  img.fill(QColor(0, 255, 0));
  Canvas q(4, 4);
  q.dc.BitBlt(1, 1, 2, 2, img, 0, 0);
  EXPECT_EQ(q.Where(0x00FF00), Box(1, 1, 3, 3));
}

TEST_F(DrawTest, BitBltWithinOneBufferOverlapping) {
  Canvas c(6, 1);
  for (int x = 0; x < 6; ++x) c.px[size_t(x)] = uint32_t(x + 1);
  // Shifts the row right by one over itself, giving 1 1 2 3 4 5. A plain left-to-right copy would
  // read pixels it had just overwritten and smear the 1 across the row.
  c.dc.BitBlt(1, 0, 5, 1, c.dc, 0, 0);
  EXPECT_EQ(c.At(0, 0), 1u);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(c.At(x, 0), uint32_t(x)) << x;
}

TEST_F(DrawTest, StretchBlt) {
  Canvas src(2, 2);
  // Four values replace four, so the vector has no need to reallocate and the context's pointer
  // into it stays valid.
  src.px = {0x110000, 0x002200, 0x000033, 0x444444};
  Canvas dst(4, 4);
  dst.dc.StretchBlt(0, 0, 4, 4, src.dc, 0, 0, 2, 2, StretchMode::ColorOnColor);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, y), src.At(x / 2, y / 2)) << x << "," << y;

  // A negative width mirrors.
  Canvas m(2, 2);
  // The target runs leftwards from x = 2, so source column 0 lands in column 1 and source column 1
  // in column 0.
  m.dc.StretchBlt(2, 0, -2, 2, src.dc, 0, 0, 2, 2);
  EXPECT_EQ(m.At(0, 0), 0x002200u);
  EXPECT_EQ(m.At(1, 0), 0x110000u);

  // Halftone smooths, but a uniform source stays uniform and the result covers the target.
  Canvas u(3, 3, 0x204060);
  Canvas h(7, 5);
  h.dc.StretchBlt(1, 1, 5, 3, u.dc, 0, 0, 3, 3, StretchMode::Halftone);
  EXPECT_EQ(h.Where(0x204060), Box(1, 1, 6, 4));
  Canvas g(8, 1);
  g.dc.StretchBlt(0, 0, 8, 1, src.dc, 0, 0, 2, 1, StretchMode::Halftone);
  // Column 4 lies just right of the boundary between the two enlarged source pixels. Picking the
  // nearest pixel would give pure 0x002200 there, while smoothing has to mix in some red.
  const uint32_t mid = g.At(4, 0);
  EXPECT_TRUE(mid != 0x110000u && mid != 0x002200u) << std::hex << mid;  // a blend
}

TEST_F(DrawTest, AlphaBlendMixesPerChannel) {
  Canvas src(2, 2, 0xFF0000);
  Canvas dst(4, 4, 0x0000FF);
  // Alpha 128 of 255 is about one half: red becomes roughly 128 and blue 255 - 128 = 127. The
  // tolerance of one leaves the rounding method open.
  dst.dc.AlphaBlend(1, 1, 2, 2, src.dc, 0, 0, 2, 2, 128);
  const uint32_t p = dst.At(1, 1);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 1);
  EXPECT_EQ(int((p >> 8) & 0xFF), 0);
  EXPECT_NEAR(int(p & 0xFF), 127, 1);
  EXPECT_EQ(dst.At(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.At(3, 3), 0x0000FFu);

  Canvas ends(2, 1, 0x0000FF);
  // At the ends no rounding error is allowed: 255 must give the source colour exactly, and 0 must
  // leave the target as it was.
  ends.dc.AlphaBlend(0, 0, 1, 1, src.dc, 0, 0, 1, 1, 255);
  ends.dc.AlphaBlend(1, 0, 1, 1, src.dc, 0, 0, 1, 1, 0);
  EXPECT_EQ(ends.At(0, 0), 0xFF0000u);
  EXPECT_EQ(ends.At(1, 0), 0x0000FFu);
}

TEST_F(DrawTest, DrawIconCompositesItsAlpha) {
  QImage icon(3, 1, QImage::Format_ARGB32);
  icon.setPixel(0, 0, qRgba(255, 0, 0, 255));
  // The colour is red but fully transparent, so drawing has to follow the alpha and not the stored
  // RGB.
  icon.setPixel(1, 0, qRgba(255, 0, 0, 0));
  icon.setPixel(2, 0, qRgba(255, 0, 0, 128));
  Canvas c(5, 3, 0x0000FF);
  c.dc.DrawIcon(1, 1, icon);
  EXPECT_EQ(c.At(1, 1), 0xFF0000u);
  EXPECT_EQ(c.At(2, 1), 0x0000FFu);
  const uint32_t half = c.At(3, 1);
  // At has already cleared the top byte, so the shift alone isolates red.
  EXPECT_NEAR(int(half >> 16), 128, 2);
  EXPECT_NEAR(int(half & 0xFF), 127, 2);
  EXPECT_EQ(c.At(1, 0), 0x0000FFu);
}

TEST_F(DrawTest, OverAQImage) {
  QImage img(6, 6, QImage::Format_RGB32);
  img.fill(Qt::white);
  DrawDC dc(img);
  ASSERT_EQ(dc.Width(), 6);
  dc.SelectBrush(Brush::Solid(kRed));
  dc.Ellipse(0, 0, 6, 6);
  EXPECT_EQ(img.pixel(3, 3) & 0xFFFFFF, 0xFF0000u);

  // A copy of Image() kept by the caller must not divert later painting into a private copy.
  const QImage kept = dc.Image();
  // QImage shares its data between copies and detaches on a write while shared. With the copy
  // alive, blue must still appear in img itself.
  dc.SelectBrush(Brush::Solid(kBlue));
  dc.Ellipse(0, 0, 6, 6);
  EXPECT_EQ(img.pixel(3, 3) & 0xFFFFFF, 0x0000FFu);

  // This format has two bytes a pixel and cannot serve as a 32-bit buffer. The context is then
  // unusable: it reports width 0 and TextOut returns false.
  QImage wrong(4, 4, QImage::Format_RGB16);
  DrawDC none(wrong);
  EXPECT_EQ(none.Width(), 0);
  EXPECT_FALSE(none.TextOut(0, 0, "x"));
}

// --- text ----------------------------------------------------------------------------------

TEST_F(DrawTest, TextOutStaysInItsExtent) {
  Canvas c(120, 40);
  c.dc.SelectFont(Font("Arial", -20));
  c.dc.SetBkMode(BkMode::Transparent);
  c.dc.SetTextColor(kRed);
  const Size ext = c.dc.GetTextExtent("Hello");
  ASSERT_GT(ext.cx, 20);
  ASSERT_GE(ext.cy, 20);
  c.dc.TextOut(10, 5, "Hello");
  const PixelSet drawn = c.NotBackground();
  ASSERT_FALSE(drawn.empty());
  const Rect box{10, 5, 10 + ext.cx, 5 + ext.cy};
  for (auto [x, y] : drawn) EXPECT_TRUE(box.Contains({x, y})) << x << "," << y;
  // Glyph edges may be blended with the background, so it is enough that some pixels have the
  // exact text colour.
  EXPECT_FALSE(c.Where(0xFF0000).empty());

  // Opaque: the cell takes the background colour, text on top.
  Canvas o(120, 40);
  o.dc.SelectFont(Font("Arial", -20));
  o.dc.SetBkColor(kBlue);
  o.dc.SetTextColor(kRed);
  o.dc.TextOut(10, 5, "Hello");
  // The filled cell must equal the measured extent exactly, which ties GetTextExtent and TextOut
  // to the same metrics.
  EXPECT_EQ(Bounds(o.NotBackground()), box);
  EXPECT_FALSE(o.Where(0xFF0000).empty());
}

TEST_F(DrawTest, ChineseText) {
  Canvas c(80, 40);
  c.dc.SelectFont(Font("宋体", -16));
  const Size ext = c.dc.GetTextExtent("测试");
  // At an em of 16 pixels a width above 16 means that more than one character was measured.
  EXPECT_GT(ext.cx, 16);
  EXPECT_GE(ext.cy, 16);
  c.dc.SetBkMode(BkMode::Transparent);
  c.dc.TextOut(2, 2, "测试");
  EXPECT_GT(c.NotBackground().size(), 20u);
  // Chinese in a Latin face still renders (through font fallback) and takes space.
  c.dc.SelectFont(Font("Arial", -16));
  EXPECT_GT(c.dc.GetTextExtent("测试").cx, 16);
  EXPECT_EQ(c.dc.GetTextExtent("").cx, 0);
}

TEST_F(DrawTest, TextOutOutlinedRingsTheTextInBlack) {
  Canvas c(120, 40, 0x808080);
  c.dc.SelectFont(Font("Arial", -20, 700));
  c.dc.SetBkMode(BkMode::Opaque);  // never fills behind outlined text
  // The start point leaves a margin around the glyphs, which the neighbour loop below relies on
  // because At does not check its coordinates.
  c.dc.TextOutOutlined(10, 5, "IT", Rgb(255, 255, 0));
  const PixelSet yellow = c.Where(0xFFFF00);
  const PixelSet black = c.Where(0x000000);
  ASSERT_FALSE(yellow.empty());
  ASSERT_FALSE(black.empty());
  // Text-coloured pixels never touch the untouched background: the black ring lies between.
  for (auto [x, y] : yellow)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        EXPECT_NE(c.At(x + dx, y + dy), 0x808080u) << x + dx << "," << y + dy;
  const Rect yb = Bounds(yellow), bb = Bounds(black);
  // Strict comparisons on all four sides require the black to extend at least one pixel beyond the
  // yellow in each direction.
  EXPECT_LT(bb.left, yb.left);
  EXPECT_GT(bb.right, yb.right);
  EXPECT_LT(bb.top, yb.top);
  EXPECT_GT(bb.bottom, yb.bottom);
  // The grey background around the text is untouched.
  EXPECT_EQ(c.At(0, 0), 0x808080u);
  EXPECT_EQ(c.At(119, 39), 0x808080u);
}

TEST_F(DrawTest, DrawTextFormats) {
  Canvas c(200, 100);
  c.dc.SelectFont(Font("Arial", -14));
  c.dc.SetBkMode(BkMode::Transparent);
  const Size ext = c.dc.GetTextExtent("Centre");

  Rect calc{5, 5, 5, 5};
  // With DT_CALCRECT the rectangle is output: left and top stay, and right and bottom are set from
  // the text size. The return value is the text height.
  const int hCalc = c.dc.DrawText("Centre", calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(calc, (Rect{5, 5, 5 + ext.cx, 5 + ext.cy}));
  EXPECT_EQ(hCalc, ext.cy);
  EXPECT_TRUE(c.NotBackground().empty());  // CALCRECT draws nothing

  // Word breaks within a narrow width give several lines.
  Rect wrap{0, 0, 60, 0};
  const int hWrap = c.dc.DrawText("one two three four five", wrap, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_GE(hWrap, 3 * ext.cy);
  EXPECT_LE(wrap.right, 60);

  // Centred in both directions.
  Rect box{0, 0, 200, 100};
  c.dc.DrawText("Centre", box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  const Rect ink = Bounds(c.NotBackground());
  // The ink is not centred exactly even when the cell is, because glyphs leave blank space at the
  // sides, above and below; the tolerances cover that.
  EXPECT_NEAR((ink.left + ink.right) / 2, 100, 3);
  EXPECT_NEAR((ink.top + ink.bottom) / 2, 50, 4);

  // Right and bottom alignment.
  Canvas r(200, 100);
  r.dc.SelectFont(Font("Arial", -14));
  Rect br{0, 0, 150, 80};
  r.dc.SetBkMode(BkMode::Transparent);
  r.dc.DrawText("Right", br, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  const Rect rInk = Bounds(r.NotBackground());
  EXPECT_LE(rInk.right, 150);
  EXPECT_GE(rInk.right, 146);
  EXPECT_LE(rInk.bottom, 80);
  // Ink may end above the cell's bottom edge, so the gap is limited to half a line height plus one
  // pixel.
  EXPECT_GE(rInk.bottom, 80 - ext.cy / 2 - 1);

  // Clipped to the rectangle unless DT_NOCLIP.
  Canvas k(200, 40);
  k.dc.SelectFont(Font("Arial", -14));
  Rect small{10, 10, 30, 30};
  k.dc.DrawText("Clipped text", small, DT_SINGLELINE);
  for (auto [x, y] : k.NotBackground()) EXPECT_TRUE(small.Contains({x, y})) << x << "," << y;
  Canvas n(200, 40);
  n.dc.SelectFont(Font("Arial", -14));
  Rect small2 = small;
  n.dc.DrawText("Clipped text", small2, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(Bounds(n.NotBackground()).right, 30);

  // An ellipsis keeps a long line within the width.
  Canvas e(200, 40);
  e.dc.SelectFont(Font("Arial", -14));
  Rect er{0, 0, 60, 20};
  // DT_NOCLIP is set so that clipping cannot hide an overlong line; the shortening alone has to
  // make it fit in 60 pixels.
  e.dc.DrawText("A rather long caption", er, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
  EXPECT_LE(Bounds(e.NotBackground()).right, 60);

  // '&' is a mnemonic unless DT_NOPREFIX.
  Rect m1{0, 0, 0, 0}, m2{0, 0, 0, 0};
  c.dc.DrawText("&File", m1, DT_SINGLELINE | DT_CALCRECT);
  c.dc.DrawText("&File", m2, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  // The marker takes up no width: "&File" measures the same as "File". With DT_NOPREFIX the
  // ampersand counts as a character and the result is wider.
  EXPECT_EQ(m1.Width(), c.dc.GetTextExtent("File").cx);
  EXPECT_GT(m2.Width(), m1.Width());
}

TEST_F(DrawTest, SelectReturnsThePrevious) {
  Canvas c(2, 2);
  const Pen p{PenStyle::Dash, 1, kRed};
  // The first call on each setting reads the default of a new context, and the second, where there
  // is one, reads back what was just selected. Callers can thus save a setting and restore it
  // later.
  EXPECT_EQ(c.dc.SelectPen(p), Pen{});
  EXPECT_EQ(c.dc.SelectPen(Pen{}), p);
  EXPECT_EQ(c.dc.SelectBrush(Brush::Hollow()), Brush::Solid(0xFFFFFF));
  EXPECT_EQ(c.dc.SelectBrush(Brush::Solid(kRed)), Brush::Hollow());
  const Font f("Consolas", -10);
  EXPECT_EQ(c.dc.SelectFont(f), Font::DialogFont());
  EXPECT_EQ(c.dc.SelectFont(Font()), f);
  EXPECT_EQ(c.dc.SetTextColor(kRed), 0u);
  EXPECT_EQ(c.dc.SetBkColor(kRed), 0xFFFFFFu);
  EXPECT_EQ(c.dc.SetBkMode(BkMode::Transparent), BkMode::Opaque);
  EXPECT_EQ(c.dc.MoveTo(1, 1), (Point{0, 0}));
  const TextMetrics tm = c.dc.GetTextMetrics();
  EXPECT_EQ(tm.height, tm.ascent + tm.descent);
  EXPECT_GT(tm.aveCharWidth, 0);
}

TEST_F(DrawTest, DrawTextLineBreaking) {
  Canvas c(10, 10);
  c.dc.SelectFont(Font("Arial", -14));
  const int lh = c.dc.GetTextExtent("x").cy;
  // Measures without drawing and returns the adjusted rectangle. Each use also checks that the
  // returned height agrees with the rectangle's, which holds because top is 0 and the height
  // starts empty.
  auto calc = [&](const char* text, int width, uint32_t fmt) {
    Rect r{0, 0, width, 0};
    const int h = c.dc.DrawText(text, r, fmt | DT_CALCRECT);
    EXPECT_EQ(h, r.Height()) << text;
    return r;
  };
  EXPECT_EQ(calc("a\nb", 100, 0).Height(), 2 * lh);
  // "\r\n" counts as one break and a lone "\r" as another, giving the lines a, b and c. Counting
  // both characters of the pair would give four.
  EXPECT_EQ(calc("a\r\nb\rc", 100, 0).Height(), 3 * lh);
  EXPECT_EQ(calc("a\nb", 100, DT_SINGLELINE).Height(), lh);
  EXPECT_EQ(calc("a\n\nb", 100, 0).Height(), 3 * lh);
  // The width shrinks from 100 to 0, since the measured right edge replaces the one passed in.
  EXPECT_EQ(calc("", 100, 0), (Rect{0, 0, 0, 0}));
  // Without DT_WORDBREAK long lines are not broken.
  EXPECT_EQ(calc("one two three four", 30, 0).Height(), lh);
  // A word wider than the line stays whole and widens the result.
  const Rect word = calc("Supercalifragilistic", 10, DT_WORDBREAK);
  EXPECT_EQ(word.Height(), lh);
  EXPECT_GT(word.Width(), 10);
  // Lines fill greedily: three words that fit in pairs make two lines.
  const int pair = c.dc.GetTextExtent("aaa aaa").cx;
  // The width holds two words but not three, so three words split 2 + 1 and four split 2 + 2: two
  // lines in both cases. One word a line would give three and four.
  EXPECT_EQ(calc("aaa aaa aaa", pair + 2, DT_WORDBREAK).Height(), 2 * lh);
  EXPECT_EQ(calc("aaa aaa aaa aaa", pair + 2, DT_WORDBREAK).Height(), 2 * lh);
  // Chinese breaks between characters.
  const int two = c.dc.GetTextExtent("测试").cx;
  // Six characters without a space fit two to a line, which makes three lines.
  EXPECT_EQ(calc("测试测试测试", two + 1, DT_WORDBREAK).Height(), 3 * lh);
  // Tabs expand to 8-character columns only when asked.
  EXPECT_EQ(calc("a\tb", 0, DT_SINGLELINE | DT_EXPANDTABS).Width(),
            c.dc.GetTextExtent("a       b").cx);
}

TEST_F(DrawTest, DrawTextMnemonicUnderlineAndOpaqueBackground) {
  Canvas plain(100, 30), marked(100, 30);
  // Both canvases get identical settings, so that the difference taken below comes from the
  // ampersand alone.
  for (Canvas* k : {&plain, &marked}) {
    k->dc.SelectFont(Font("Arial", -16));
    k->dc.SetBkMode(BkMode::Transparent);
  }
  Rect r1{2, 2, 100, 30}, r2 = r1;
  plain.dc.DrawText("File", r1, DT_SINGLELINE);
  marked.dc.DrawText("&File", r2, DT_SINGLELINE);
  // The only difference is a run of pixels in one row below the baseline, under the "F".
  PixelSet diff;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x)
      if (plain.At(x, y) != marked.At(x, y)) diff.insert({x, y});
  ASSERT_FALSE(diff.empty());
  const Rect d = Bounds(diff);
  EXPECT_EQ(d.Height(), 1);
  EXPECT_EQ(d.left, 2);
  EXPECT_LE(d.right, 2 + plain.dc.GetTextExtent("F").cx);
  // The text cell starts at y = 2 and the baseline lies one ascent lower; the strict comparison
  // puts the underline beneath it.
  EXPECT_GT(d.top, 2 + plain.dc.GetTextMetrics().ascent);

  // Opaque: each line's box takes the background colour.
  Canvas o(100, 60);
  o.dc.SelectFont(Font("Arial", -16));
  o.dc.SetBkColor(kBlue);
  Rect r{0, 0, 100, 60};
  o.dc.DrawText("ab\nabcd", r, 0);
  const Size ab = o.dc.GetTextExtent("ab"), abcd = o.dc.GetTextExtent("abcd");
  EXPECT_EQ(o.At(ab.cx - 1, 0), 0x0000FFu);
  // The first line's background stops at its own width even though the second line is wider and
  // the rectangle wider still.
  EXPECT_EQ(o.At(ab.cx + 1, 0), kWhite);
  EXPECT_EQ(o.At(abcd.cx - 1, ab.cy), 0x0000FFu);
  // Two lines fill rows 0 to 2 * cy - 1, so this is the first row that must remain untouched.
  EXPECT_EQ(o.At(0, 2 * ab.cy), kWhite);
}
