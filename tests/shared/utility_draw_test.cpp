/*
 * Checks the shared drawing helpers and the view cursors by their visible results. The drawing
 * tests paint into a small memory canvas and read single pixels back, so they depend on exact
 * coordinates and on whether an end point is included. The text tests shorten strings with a real
 * font and again with an invented fixed-width measure that makes the result computable. The cursor
 * tests load the numbered cursors, apply them to a widget and compare what it shows, and finish
 * with a sheet saved for viewing.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/gui/resources.h"
#include "platform/text.h"
#include "resources/init.h"
#include "shared/utility_draw.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"

namespace {

using platform::COLORREF;
using platform::Rgb;

constexpr COLORREF kBlack = 0, kWhite = 0xFFFFFF;

// Gives each test its own 80 by 40 pixel buffer with a drawing context over it, so whatever the
// helpers draw can be read back at once.
class Canvas : public ::testing::Test {
 protected:
  void SetUp() override { vx::test::App(); }
  void Fill(COLORREF c) { dc.FillRect({0, 0, kW, kH}, c); }
  COLORREF At(int x, int y) const { return dc.GetPixel(x, y); }

  static constexpr int kW = 80, kH = 40;
  // Must stay declared before dc, which takes the buffer's address on construction; members are
  // initialised in declaration order. Resizing the vector later would leave dc with a stale
  // pointer.
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kW * kH);
  platform::DrawDC dc{pixels.data(), kW, kH, kW * 4};
};

TEST_F(Canvas, OutlinedTextLeavesTheTextColourSelected) {
  Fill(kBlack);
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.SelectFont(platform::Font("Arial", -16, 700));
  const COLORREF yellow = Rgb(255, 255, 0), red = Rgb(255, 0, 0);
  vx::DrawOutlinedText(dc, 10, 10, "W 400", yellow, red);
  // SetTextColor returns the colour it replaces, so this call reads the selection left by
  // DrawOutlinedText.
  EXPECT_EQ(dc.SetTextColor(kWhite), yellow);
  int yellowPixels = 0, reddish = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const COLORREF c = At(x, y);
      if (c == yellow) ++yellowPixels;
      // Counts outline pixels including blended ones; the green limit keeps yellow text out of the
      // count.
      if (platform::GetRValue(c) > 128 && platform::GetGValue(c) < 64) ++reddish;
    }
  }
  EXPECT_GT(yellowPixels, 10);
  EXPECT_GT(reddish, 10);
}

TEST_F(Canvas, LineWithOutline) {
  Fill(kWhite);
  const platform::Pen dashed{platform::PenStyle::Dash, 1, Rgb(1, 2, 3)};
  // A dashed pen of an odd colour is selected first, so that a pen left behind by the helper would
  // be noticed.
  dc.SelectPen(dashed);
  const COLORREF green = Rgb(0, 255, 0);
  vx::DrawLineWithOutline(dc, green, {5, 10}, {15, 10});
  EXPECT_EQ(dc.CurrentPen(), dashed);
  // The line leaves out its end point: green covers x = 5 to 14. The black outline adds one pixel
  // on every side, which puts it at x = 4 and x = 15 and in rows 9 and 11.
  for (int x = 5; x < 15; ++x) {
    EXPECT_EQ(At(x, 10), green) << x;
    EXPECT_EQ(At(x, 9), kBlack) << x;
    EXPECT_EQ(At(x, 11), kBlack) << x;
  }
  EXPECT_EQ(At(4, 10), kBlack);
  EXPECT_EQ(At(15, 10), kBlack);
  EXPECT_EQ(At(16, 10), kWhite);
  EXPECT_EQ(At(10, 12), kWhite);
}

TEST_F(Canvas, SmoothWhiteLineStraightCasesIncludeBothEnds) {
  // Horizontal, vertical and diagonal lines run through whole pixels, so nothing is blended. Most
  // are drawn in both directions, and the last is a single point.
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{2, 5, 8, 5}, {8, 5, 2, 5}, {3, 2, 3, 9}, {3, 9, 3, 2},
               {2, 2, 9, 9}, {9, 2, 2, 9}, {4, 4, 4, 4}};
  for (const Case& c : cases) {
    Fill(kBlack);
    vx::DrawSmoothWhiteLine(dc, c.x0, c.y0, c.x1, c.y1);
    int white = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) white += At(x, y) == kWhite;
    // The longer of the two distances plus one, as both ends count: (2, 5) to (8, 5) has 7 pixels,
    // (2, 2) to (9, 9) has 8 and a point has 1.
    const int length = std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)) + 1;
    EXPECT_EQ(white, length) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    EXPECT_EQ(At(c.x0, c.y0), kWhite);
    EXPECT_EQ(At(c.x1, c.y1), kWhite);
  }
}

TEST_F(Canvas, SmoothWhiteLineSplitsEachStepBetweenTwoPixels) {
  // steep marks the lines taller than wide, which are checked row by row; the others are checked
  // column by column.
  struct Case {
    int x0, y0, x1, y1;
    bool steep;
  } cases[] = {{10, 2, 14, 30, true},
               {14, 2, 10, 30, true},
               {14, 30, 10, 2, true},
               {5, 10, 60, 20, false},
               {60, 10, 5, 20, false}};
  for (const Case& c : cases) {
    Fill(kBlack);
    vx::DrawSmoothWhiteLine(dc, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(At(c.x0, c.y0), kWhite);
    EXPECT_EQ(At(c.x1, c.y1), kWhite);
    // Between the ends every row (steep) or column (flat) carries one pixel's worth of white,
    // shared by two neighbours; each weight is truncated, so the pair sums to 254 or 255.
    const int from = c.steep ? std::min(c.y0, c.y1) + 1 : std::min(c.x0, c.x1) + 1;
    const int to = c.steep ? std::max(c.y0, c.y1) : std::max(c.x0, c.x1);
    for (int i = from; i < to; ++i) {
      int sum = 0, lit = 0;
      for (int j = 0; j < (c.steep ? kW : kH); ++j) {
        const COLORREF px = c.steep ? At(j, i) : At(i, j);
        // Summing red alone is enough, since the check below holds it equal to blue.
        sum += platform::GetRValue(px);
        lit += px != kBlack;
        EXPECT_EQ(platform::GetRValue(px), platform::GetBValue(px));
      }
      EXPECT_GE(sum, 254) << i;
      EXPECT_LE(sum, 255) << i;
      EXPECT_LE(lit, 2) << i;
    }
  }
}

TEST_F(Canvas, SmoothWhiteLineBrightensExistingColours) {
  Fill(Rgb(100, 0, 200));
  // Starts from a colour whose channels differ, so blending that ignored the existing pixel would
  // darken the blue and fail.
  vx::DrawSmoothWhiteLine(dc, 0, 0, 10, 30);
  // Every touched pixel moved towards white, never away.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const COLORREF c = At(x, y);
      EXPECT_GE(platform::GetRValue(c), 100);
      EXPECT_GE(platform::GetBValue(c), 200);
    }
  }
  vx::DrawSmoothWhiteLine(dc, -5, -5, 100, 60);  // partly outside: no harm
}

TEST_F(Canvas, ChamferedAndPlainOutlines) {
  Fill(kBlack);
  dc.SelectPen({platform::PenStyle::Solid, 1, kWhite});
  // The right and bottom coordinates belong to the outline. Each corner is cut by 4 pixels: the
  // top left slope runs from (14, 5) to (10, 9) through (12, 7).
  vx::DrawChamferedRect(dc, 10, 5, 40, 30);
  EXPECT_EQ(At(10, 5), kBlack);  // the corner is cut
  EXPECT_EQ(At(40, 30), kBlack);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{14, 5},
                                                      {25, 5},
                                                      {36, 5},
                                                      {40, 9},
                                                      {40, 26},
                                                      {36, 30},
                                                      {14, 30},
                                                      {10, 26},
                                                      {10, 9},
                                                      {12, 7},
                                                      {38, 7},
                                                      {38, 28}})
    EXPECT_EQ(At(x, y), kWhite) << x << "," << y;

  Fill(kBlack);
  // The white pen is still selected. Unlike the chamfered shape, this one includes its corners,
  // and the inside stays unpainted.
  vx::DrawRectOutline(dc, 10, 5, 40, 30);
  for (auto [x, y] :
       std::vector<std::pair<int, int>>{{10, 5}, {40, 5}, {40, 30}, {10, 30}, {25, 5}, {10, 20}})
    EXPECT_EQ(At(x, y), kWhite) << x << "," << y;
  EXPECT_EQ(At(25, 20), kBlack);
}

TEST_F(Canvas, FitTextWithEllipsis) {
  dc.SelectFont(platform::Font("宋体", -12));
  std::string text = "患者姓名 ZHANG SAN 检查部位 HEAD";
  platform::Size size;
  vx::FitTextWithEllipsis(text, dc, 80, size);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  // The shortened text has to stay below the width less 4 pixels, here 80 - 4 = 76.
  EXPECT_LT(size.cx, 76);
  // The size handed back belongs to the shortened text with its dots, not to the original.
  EXPECT_EQ(size, dc.GetTextExtent(text));
  EXPECT_TRUE(platform::IsValidUtf8(text));
  // rfind with position 0 tests for a prefix: what stands before the dots must be the unchanged
  // start of the original.
  EXPECT_EQ(
      std::string("患者姓名 ZHANG SAN 检查部位 HEAD").rfind(text.substr(0, text.size() - 3), 0),
      0u);

  // At least one character always goes, even when the text would fit.
  text = "ab";
  vx::FitTextWithEllipsis(text, dc, 1000, size);
  EXPECT_EQ(text, "a...");

  // Nothing fits: "..." alone.
  text = "患者姓名";
  // The dots are kept even when they are wider than the space given, and an empty text gets them
  // too.
  vx::FitTextWithEllipsis(text, dc, 3, size);
  EXPECT_EQ(text, "...");
  text = "";
  vx::FitTextWithEllipsis(text, dc, 3, size);
  EXPECT_EQ(text, "...");
}

// Each character 7 pixels wide, so the expected fit is plain arithmetic: the longest prefix of n
// characters, one short of the text at least, with 7 * (n + 3) < width - 4. However long the
// text, the fit measures a few dozen candidates, none much longer than what fits.
TEST(FitTextWithEllipsis, MeasuresAFewCandidatesAsLongAsWhatFitsWhateverTheText) {
  struct Case {
    std::size_t chars;
    int width;
  };
  // A width of 120 leaves 7 * (n + 3) < 116, so 13 characters stay. 70003 keeps 9996 and 70005 one
  // more. At 25 the dots alone, 21 pixels, do not fit below 21, while 36 has room for one
  // character.
  const Case cases[] = {{10000, 120},   {10000, 3},     {10000, 5000}, {10000, 70003},
                        {10000, 70005}, {1000000, 900}, {2, 1000},     {1, 1000},
                        {0, 1000},      {40, 25},       {40, 26},      {40, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chars) + " characters in " + std::to_string(c.width));
    // Two-byte characters, so a cut in the middle of one would show.
    std::string text;
    // Alternating two letters makes a text shifted by one character differ from the expected one.
    for (std::size_t i = 0; i < c.chars; ++i) text += i % 2 ? "é" : "ü";
    int calls = 0;
    std::size_t measured = 0;
    // Stands in for the font and also tallies the work: the number of calls and the characters
    // measured over all of them.
    auto measure = [&](std::string_view candidate) {
      ++calls;
      const std::size_t n = platform::CountUtf8Chars(candidate);
      measured += n;
      return platform::Size{7 * static_cast<int>(n), 12};
    };
    // Finds the fit by trying one character more at a time, simple enough to check the faster
    // search against.
    std::size_t expected = 0;
    while (expected + 1 < c.chars && 7 * (static_cast<int>(expected + 1) + 3) < c.width - 4)
      ++expected;
    std::string fitted = text;
    platform::Size size;
    vx::FitTextWithEllipsis(fitted, measure, c.width, size);
    // A character takes two bytes, so the expected prefix is twice as many bytes as characters.
    EXPECT_EQ(fitted, text.substr(0, 2 * expected) + "...");
    EXPECT_EQ(size.cx, 7 * static_cast<int>(expected + 3));
    EXPECT_LE(calls, 48);
    // Ties the work to what fits, not to the text's length: with 13 characters kept the limit is
    // 48 * 30 = 1440, far below the 10000 in the text.
    EXPECT_LE(measured, 48 * (2 * expected + 4));
  }
}

// ---- view cursors ----------------------------------------------------------------------------

QImage CursorImage(const QCursor& c) {
  // Brings both sides of a comparison to one format, as QImage equality also depends on it.
  return c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    vx::InitResources();
  }
};

TEST_F(Cursors, EveryNumberedCursorIsAResource) {
  vx::ViewCursorSet set;
  for (int m = 0; m < vx::ViewCursorSet::kModeCount; ++m)
    for (int s = 0; s < 2; ++s) EXPECT_FALSE(set.cursors[m][s].has_value());
  set.Load();
  int loaded = 0;
  for (int m = 0; m < vx::ViewCursorSet::kModeCount; ++m) {
    for (int s = 0; s < 2; ++s) {
      const int id = vx::ViewCursorSet::ResourceId(m, s);
      // A slot must be filled exactly when its resource id is not zero, so a cursor that fails to
      // load is caught here.
      EXPECT_EQ(set.cursors[m][s].has_value(), id != 0) << m << "," << s;
      if (id != 0) {
        EXPECT_TRUE(platform::HasCursor(id)) << id;
        ++loaded;
      }
    }
  }
  // Counts filled slots, not distinct cursors.
  EXPECT_EQ(loaded, 44);
  EXPECT_EQ(vx::ViewCursorSet::ResourceId(2, 0), 165);
  EXPECT_EQ(vx::ViewCursorSet::ResourceId(28, 1), 1232);
  // Modes without a cursor, including a negative one, yield 0 instead of reading outside a table.
  EXPECT_EQ(vx::ViewCursorSet::ResourceId(29, 0), 0);
  EXPECT_EQ(vx::ViewCursorSet::ResourceId(-1, 0), 0);
}

TEST_F(Cursors, ApplyFallsBackToStateZeroThenToTheArrow) {
  vx::ViewCursorSet set;
  set.Load();
  QWidget widget;
  // The fallback runs one way: mode 2 state 1 shows 165, the cursor of its state 0, but mode 3
  // state 0 gets the arrow although state 1 has 164. Modes 40 and -1 get the arrow as well, and
  // the out-of-range state 7 still finds 151.
  struct Case {
    int mode, state;
    int shownId;  // 0: the arrow
  } cases[] = {{3, 0, 0},   {2, 1, 165}, {2, 0, 165},  {3, 1, 164},  {5, 1, 162},
               {5, 0, 163}, {26, 0, 0},  {26, 1, 173}, {13, 1, 148}, {28, 1, 1232},
               {0, 1, 0},   {9, 0, 0},   {40, 0, 0},   {-1, 1, 0},   {1, 7, 151}};
  for (const Case& c : cases) {
    set.mode = c.mode;
    set.state = c.state;
    // Sets a different cursor first, so an Apply that did nothing could not pass on what the
    // previous case left behind.
    widget.setCursor(Qt::WaitCursor);
    set.Apply(&widget);
    if (c.shownId == 0) {
      EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor) << c.mode << "," << c.state;
      // Falling back to the arrow also resets mode and state to 0, whereas falling back to state
      // 0's cursor leaves the requested state in place.
      EXPECT_EQ(set.mode, 0);
      EXPECT_EQ(set.state, 0);
    } else {
      const QCursor expected = platform::LoadCursor(c.shownId);
      EXPECT_EQ(widget.cursor().shape(), Qt::BitmapCursor) << c.mode << "," << c.state;
      EXPECT_EQ(CursorImage(widget.cursor()), CursorImage(expected)) << c.mode << "," << c.state;
      EXPECT_EQ(widget.cursor().hotSpot(), expected.hotSpot());
      EXPECT_EQ(set.mode, c.mode);
      EXPECT_EQ(set.state, c.state);
    }
  }
  // Without a widget only mode and state change.
  set.mode = 4;
  set.state = 0;
  set.Apply(nullptr);
  EXPECT_EQ(set.mode, 0);

  // An unloaded set shows the arrow for everything.
  vx::ViewCursorSet empty;
  empty.mode = 1;
  empty.state = 1;
  empty.Apply(&widget);
  EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(empty.mode, 0);
}

TEST_F(Cursors, ContactSheet) {
  // All view cursors enlarged over a light, a dark and a mid grey band, with their hot spots, to
  // look at: <build>/screenshots/view_cursors.png.
  std::vector<int> ids;
  // Collects the ids in mode order and skips repeats, so a cursor shared by several slots appears
  // once.
  for (int m = 0; m < vx::ViewCursorSet::kModeCount; ++m)
    for (int s = 0; s < 2; ++s)
      if (int id = vx::ViewCursorSet::ResourceId(m, s);
          id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
  const int cell = 72, columns = 12;
  // The row count is rounded up: 25 cursors in 12 columns need (25 + 11) / 12 = 3 rows.
  QImage sheet(columns * cell, static_cast<int>((ids.size() + columns - 1) / columns) * cell,
               QImage::Format_RGB32);
  for (int y = 0; y < sheet.height(); ++y)
    for (int x = 0; x < sheet.width(); ++x) {
      // Splits each 72 pixel cell into thirds: rows 0 to 23 light, 24 to 47 dark and 48 to 71
      // grey.
      const int band = (y % cell) * 3 / cell;
      sheet.setPixel(x, y, band == 0 ? 0xD8D8D8 : band == 1 ? 0x202020 : 0x808080);
    }
  QPainter p(&sheet);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const QCursor c = platform::LoadCursor(ids[i]);
    const QImage image = CursorImage(c);
    EXPECT_EQ(image.size(), QSize(32, 32)) << ids[i];
    // The 4 pixel offset centres the 64 pixel picture in its 72 pixel cell.
    const QPoint at(static_cast<int>(i % columns) * cell + 4,
                    static_cast<int>(i / columns) * cell + 4);
    p.drawImage(QRect(at, QSize(64, 64)), image);
    // The picture is drawn at twice its size, so the hot spot is doubled as well and marked by the
    // 2 by 2 block that one cursor pixel covers.
    p.fillRect(QRect(at + c.hotSpot() * 2, QSize(2, 2)), Qt::red);
  }
  // Ends the painting before the sheet is saved.
  p.end();
  EXPECT_TRUE(sheet.save(QString::fromStdString(vx::test::ScreenshotDir() + "view_cursors.png")));
}

}  // namespace
