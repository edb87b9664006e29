// The arithmetic of the main window's anchoring and of restoring a maximised window under the
// pointer.
#include "workbench/shell/window_geometry.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using platform::Rect;

// Checks the rectangle arithmetic behind window placement without opening a window: literal
// coordinates go in and exact results are compared. Rectangles are written left, top, right,
// bottom. The tests cover controls tied to window edges, a restored window placed under the
// pointer, a window cut to the work area, and the threshold for a drag. They share no state.
TEST(AnchoredRect, ControlsFollowTheEdgesTheyAreTiedTo) {
  const Rect window{100, 50, 1100, 850};  // 1000 x 800
  // The control's right side is 100 from the window's. For the window moved to {0, 0, 1000, 800}
  // the right edge shifts by -100 and the top by -50, so right-top gives {800, 30, 900, 70}. With
  // every edge, each side takes its own edge's shift.
  const Rect control{900, 80, 1000, 120};
  struct Case {
    const char* name;
    Rect now;
    Anchor anchor;
    Rect expected;
  };
  const Case cases[] = {
      {"unchanged window", window, Anchor::kRightTop, control},
      {"wider: right-top moves right",
       {100, 50, 1300, 850},
       Anchor::kRightTop,
       {1100, 80, 1200, 120}},
      {"taller: right-top stays", {100, 50, 1100, 1050}, Anchor::kRightTop, control},
      {"moved: right-top moves along", {0, 0, 1000, 800}, Anchor::kRightTop, {800, 30, 900, 70}},
      {"taller: right-bottom moves down",
       {100, 50, 1100, 1050},
       Anchor::kRightBottom,
       {900, 280, 1000, 320}},
      {"smaller: right-bottom moves up and left",
       {100, 50, 900, 650},
       Anchor::kRightBottom,
       {700, -120, 800, -80}},
      {"stretched with every edge", {0, 0, 1920, 1040}, Anchor::kAllEdges, {800, 30, 1820, 310}},
      {"stretched back", window, Anchor::kAllEdges, control},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnchoredRect(control, window, c.now, c.anchor), c.expected);
  }
}

TEST(AnchoredRect, SizeIsKeptUnlessStretched) {
  const Rect window{0, 0, 800, 600};
  const Rect control{700, 500, 780, 530};
  const Rect now{-1920, 0, 0, 1080};  // a display left of the primary
  for (Anchor a : {Anchor::kRightTop, Anchor::kRightBottom}) {
    const Rect r = AnchoredRect(control, window, now, a);
    EXPECT_EQ(r.Width(), control.Width());
    EXPECT_EQ(r.Height(), control.Height());
    // The gap is 800 - 780 = 20, so with the window's right edge at 0 the control must end at -20.
    EXPECT_EQ(now.right - r.right, window.right - control.right);
  }
}

TEST(RestoredLeftUnderPointer, KeepsThePointersRelativePlace) {
  struct Case {
    int x, left, right, width, expected;
  };
  // The result is x - width * (x - left) / (right - left), the quotient truncated: 1919 - 999 =
  // 920. For x = -50 that is -50 + 26 = -24, where rounding down would give -23.
  const Case cases[] = {
      {960, 0, 1920, 1000, 460},      // middle stays middle
      {0, 0, 1920, 1000, 0},          // left edge
      {1919, 0, 1920, 1000, 920},     // 1000 * 1919 / 1920 = 999.47..., truncated
      {100, 0, 1920, 1000, 48},       // 1000 * 100 / 1920 = 52.08...
      {2020, 1920, 3840, 800, 1979},  // second display: 800 * 100 / 1920 = 41.66...
      {500, 500, 500, 300, 350},      // zero width: the middle
      {-50, 0, 1920, 1000, -24},      // left of the window: -26.04 truncated towards zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RestoredLeftUnderPointer(c.x, c.left, c.right, c.width), c.expected);
  }
}

TEST(FitIntoArea, AWindowLargerThanTheWorkAreaOpensInsideIt) {
  const Rect laptop{0, 0, 1366, 740};  // a 768-pixel screen less its panel
  struct Case {
    const char* name;
    Rect window;
    Rect expected;
  };
  // Only a side longer than the area is cut. The last window is 1100 wide and fits, so it keeps
  // its width and its left becomes 1366 - 1100 = 266.
  const Case cases[] = {
      {"fits: unchanged", {100, 50, 1250, 700}, {100, 50, 1250, 700}},
      {"too tall: cut and moved up", {108, -116, 1258, 857}, {108, 0, 1258, 740}},
      {"too wide and tall", {-100, -100, 1700, 900}, {0, 0, 1366, 740}},
      {"fits but hangs over the edge: moved in", {800, 100, 1900, 600}, {266, 100, 1366, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitIntoArea(c.window, laptop), c.expected);
  }
  EXPECT_EQ(FitIntoArea({0, 0, 10, 10}, Rect{}), (Rect{0, 0, 10, 10}));  // no screen
}

TEST(BeyondDragSlop, MovesOfUpToFivePixelsDoNotCount) {
  const platform::Point press{100, 10};
  // Each axis is compared by itself and must exceed 5: this point is about 7 away diagonally yet
  // does not count, while 6 along one axis does.
  EXPECT_FALSE(BeyondDragSlop(press, {105, 15}, 5));
  EXPECT_FALSE(BeyondDragSlop(press, {95, 5}, 5));
  EXPECT_TRUE(BeyondDragSlop(press, {106, 10}, 5));
  EXPECT_TRUE(BeyondDragSlop(press, {100, 4}, 5));
}

}  // namespace
}  // namespace vx
