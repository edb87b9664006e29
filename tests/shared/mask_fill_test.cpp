/*
 * Draws small masks as text, fills them and compares the result cell by cell or as text.
 * MaskFloodFill replaces the four-connected area around a seed, while MaskRegionFill finds its own
 * start, the first cell in row order that holds the target value. Both work in place through a raw
 * pointer to the mask's cells, so the Mask must outlive the fill. Comb masks load the stack of
 * pending spans, and other cases cover refused seeds and fills with nothing to do.
 */
#include "shared/mask_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// A mask drawn as text rows: '.' is 0, '#' is 128, '*' is 255.
struct Mask {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> cells;

  // The first row alone sets the width, so there must be at least one row and the others must be
  // as long, or the cells no longer line up with At and Text.
  explicit Mask(const std::vector<std::string>& rows)
      : width(static_cast<std::int32_t>(rows[0].size())),
        height(static_cast<std::int32_t>(rows.size())) {
    for (const std::string& row : rows)
      for (char c : row) cells.push_back(c == '#' ? 128 : c == '*' ? 255 : 0);
  }
  Mask(std::int32_t w, std::int32_t h)
      : width(w), height(h), cells(static_cast<std::size_t>(w * h), 0) {}

  // There is no bounds check: an x equal to width lands on the first cell of the next row, so
  // callers must keep both coordinates in range.
  std::uint8_t& At(std::int32_t x, std::int32_t y) {
    return cells[static_cast<std::size_t>(y * width + x)];
  }
  std::vector<std::string> Text() const {
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < height; ++y) {
      std::string row;
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t v = cells[static_cast<std::size_t>(y * width + x)];
        // A value other than the three drawn ones shows as '?', which no expected text holds, so a
        // stray value fails the comparison.
        row += v == 128 ? '#' : v == 255 ? '*' : v == 0 ? '.' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
};

// The value to replace is not passed in, as the fill takes it from the seed cell. The stack must
// be empty afterwards, also for a refused seed; a span left on it would be unfinished work.
void Flood(Mask& m, std::int32_t x, std::int32_t y, std::uint8_t fill = 255) {
  vx::MaskFloodFill f;
  f.width = m.width;
  f.height = m.height;
  f.data = m.cells.data();
  f.fillValue = fill;
  f.Fill(x, y);
  EXPECT_EQ(f.stack.count, 0);
}

void RegionFill(Mask& m, std::uint8_t target = 0, std::uint8_t fill = 255) {
  vx::MaskRegionFill f;
  f.width = m.width;
  f.height = m.height;
  f.data = m.cells.data();
  f.targetValue = target;
  f.fillValue = fill;
  f.FillFirstRegion();
}

// Vertical teeth of `tooth` cells one column apart, joined by a bar along the top row: every
// row below the bar holds width / 2 separate runs, so the fills keep many spans pending.
Mask Comb(std::int32_t width, std::int32_t height, std::uint8_t tooth, std::uint8_t wall) {
  Mask m(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) m.At(x, y) = (y == 0 || x % 2 == 0) ? tooth : wall;
  return m;
}

// The seed's own value decides what is replaced: 128 in the first and third cases, 0 in the second
// and fourth.
TEST(MaskFloodFill, FillsTheSeedsFourConnectedArea) {
  struct Case {
    const char* what;
    std::int32_t x, y;
    std::vector<std::string> before, after;
  } cases[] = {
      {"area touching every border",
       0,
       0,
       {"#####.", "#...#.", "#.#.#.", "#...##", "######"},
       {"*****.", "*...*.", "*.#.*.", "*...**", "******"}},
      {"inside an outline, the outer area untouched",
       2,
       2,
       {"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"},
       {"......", ".####.", ".#**#.", ".#**#.", ".####.", "......"}},
      {"areas touching only diagonally stay apart",
       0,
       0,
       {"##..", "##..", "..##", "..##"},
       {"**..", "**..", "..##", "..##"}},
      {"a winding path reached around corners",
       0,
       0,
       {"......", "####..", "......", ".#####", "......"},
       {"******", "####**", "******", "*#####", "******"}},
  };
  for (const Case& c : cases) {
    Mask m(c.before);
    Flood(m, c.x, c.y);
    EXPECT_EQ(m.Text(), c.after) << c.what;
  }
}

TEST(MaskFloodFill, MatchesAPlainSearchOnRandomMasks) {
  // The fixed seed and wrapping unsigned arithmetic give the same masks on every run, so a
  // reported round can be reproduced.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 200; ++round) {
    // Sizes start at 1, so single rows and single columns can occur too.
    const std::int32_t w = 1 + static_cast<std::int32_t>(next() % 23);
    const std::int32_t h = 1 + static_cast<std::int32_t>(next() % 17);
    Mask m(w, h);
    for (auto& v : m.cells) v = (next() % 100) < 45 ? 128 : 0;
    const std::int32_t sx = static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(w));
    const std::int32_t sy = static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(h));
    Mask expected = m;
    const std::uint8_t target = expected.At(sx, sy);
    std::vector<std::pair<std::int32_t, std::int32_t>> todo = {{sx, sy}};
    while (!todo.empty()) {
      auto [x, y] = todo.back();
      todo.pop_back();
      // The range tests must come before At, which would otherwise read outside the cells. A cell
      // already set to 255 differs from the target, 0 or 128, so it is skipped when met again and
      // the search ends.
      if (x < 0 || y < 0 || x >= w || y >= h || expected.At(x, y) != target) continue;
      expected.At(x, y) = 255;
      todo.insert(todo.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
    }
    Flood(m, sx, sy);
    ASSERT_EQ(m.Text(), expected.Text()) << "round " << round;
  }
}

TEST(MaskFloodFill, SeedOutsideOrAlreadyFilledChangesNothing) {
  const std::vector<std::string> rows = {"..*", ".#*", "***"};
  // The first four seeds are one step outside each border; (3, 0) would be index 3, the cell (0,
  // 1), if only the index were checked. The last, (2, 2), already holds the fill value.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 3}, {2, 2}}) {
    Mask m(rows);
    Flood(m, x, y);
    EXPECT_EQ(m.Text(), rows) << x << "," << y;
  }
  vx::MaskFloodFill empty;
  empty.Fill(0, 0);  // no data
}

TEST(MaskFloodFill, CombWithThousandsOfPendingSpansIsFilledCompletely) {
  // The seed is the foot of one tooth, so the fill must climb to the bar and come down the other
  // 1999 teeth.
  Mask m = Comb(4000, 6, 128, 0);
  Flood(m, 6, 5);
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x)
      ASSERT_EQ(m.At(x, y), (y == 0 || x % 2 == 0) ? 255 : 0) << x << "," << y;
}

TEST(MaskRegionFill, FillsOnlyTheFirstRegionInRasterOrder) {
  // The outline of a polygon label around the centre: outside becomes 255, inside stays 0.
  Mask m(10, 10);
  // Draws a square ring from 2 to 7, which cuts the 4 by 4 inside off from the border cells. The
  // scan meets (0, 0) first, so the outside is filled.
  for (std::int32_t i = 2; i <= 7; ++i) m.At(i, 2) = m.At(i, 7) = m.At(2, i) = m.At(7, i) = 128;
  RegionFill(m);
  for (std::int32_t y = 0; y < 10; ++y) {
    for (std::int32_t x = 0; x < 10; ++x) {
      const bool outline =
          (x >= 2 && x <= 7 && (y == 2 || y == 7)) || (y >= 2 && y <= 7 && (x == 2 || x == 7));
      const bool inside = x > 2 && x < 7 && y > 2 && y < 7;
      ASSERT_EQ(m.At(x, y), outline ? 128 : inside ? 0 : 255) << x << "," << y;
    }
  }
}

TEST(MaskRegionFill, FirstRegionMayStartAnywhere) {
  // The first 0 is at (1, 1). The full row below it separates the last row's two 0 cells, which
  // must stay.
  Mask m({"####", "#..#", "####", "#..#"});
  RegionFill(m);
  EXPECT_EQ(m.Text(), (std::vector<std::string>{"####", "#**#", "####", "#..#"}));
}

TEST(MaskRegionFill, NothingToFill) {
  const std::vector<std::string> rows = {"##", "##"};
  // No cell holds the target 0, so the scan finds no start.
  Mask full(rows);
  RegionFill(full);
  EXPECT_EQ(full.Text(), rows);
  // Fill equal to target would make filled cells pending forever.
  Mask same({"..", ".."});
  RegionFill(same, 0, 0);
  EXPECT_EQ(same.Text(), (std::vector<std::string>{"..", ".."}));
  vx::MaskRegionFill none;
  none.FillFirstRegion();
}

TEST(MaskRegionFill, RegionNeedingMoreThanTheReservedSpansIsFilledCompletely) {
  // Each row below the bar has kReservedSpans + 200 separate runs, more than the reserved stack
  // holds. Teeth are 0 here because that is the target, and the walls of 128 must survive.
  Mask m = Comb(2 * vx::MaskRegionFill::kReservedSpans + 400, 5, 0, 128);
  RegionFill(m);
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x)
      ASSERT_EQ(m.At(x, y), (y == 0 || x % 2 == 0) ? 255 : 128) << x << "," << y;
}

TEST(MaskRegionFill, ReusedFillKeepsItsReservedStack) {
  vx::MaskRegionFill f;
  // Read before any fill, so it is the capacity the constructed object starts with.
  const std::int32_t reserved = f.stack.capacity;
  EXPECT_GE(reserved, vx::MaskRegionFill::kReservedSpans);
  Mask m(10, 10);
  f.width = 10;
  f.height = 10;
  f.data = m.cells.data();
  f.FillFirstRegion();
  // A 10 by 10 mask must fit in the reserve, so an unchanged capacity shows that the stack did not
  // grow. Target and fill keep their defaults here, which still turn 0 into 255.
  EXPECT_EQ(f.stack.capacity, reserved);
  EXPECT_EQ(m.At(9, 9), 255);
}

}  // namespace
