#include "platform/gui/display.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

using platform::Display;
using platform::Point;
using platform::Rect;

using vx::test::App;

// Runs on the X server the tests start (a screen of depth 24).
TEST(Display, DepthTwentyFourReportsThirtyTwoBitPixels) {
  App();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs the X server";
  EXPECT_EQ(Display::BitsPerPixel(), 32);
  EXPECT_GT(Display::LogicalDpi(), 0);
  EXPECT_GE(Display::ScreenCount(), 1);
}

TEST(Display, WorkAreaLiesInsideTheScreen) {
  App();
  const Rect screen = Display::ScreenGeometry({10, 10});
  ASSERT_FALSE(screen.IsEmpty());
  // A point on no screen gives the primary one.
  for (Point p : {Point{10, 10}, Point{-5000, 90000}}) {
    const Rect work = Display::AvailableGeometry(p);
    EXPECT_FALSE(work.IsEmpty());
    EXPECT_EQ(work.Intersected(screen), work) << "work area leaves the screen";
    EXPECT_EQ(Display::ScreenGeometry(p), screen);
  }
  EXPECT_EQ(Display::VirtualGeometry().United(screen), Display::VirtualGeometry());
}

// Windows as they open on a 1280 x 800 work area below a 30 pixel panel: moved in by the least
// distance, the top left corner kept on the area when the window is larger than it.
TEST(KeepInsideArea, MovesTheWindowInByTheLeastDistance) {
  const Rect area{0, 30, 1280, 830};
  const struct {
    Rect outer, placed;
  } cases[] = {
      {{100, 100, 500, 400}, {100, 100, 500, 400}},     // inside: unchanged
      {{100, -22, 500, 1000}, {100, 30, 500, 1052}},    // taller than the area: top on it
      {{-40, -29, 360, 371}, {0, 30, 400, 430}},        // above and left of it
      {{1000, 700, 1400, 900}, {880, 630, 1280, 830}},  // below and right of it
      {{-10, 40, 1310, 140}, {0, 40, 1320, 140}},       // wider: left edge on the area's
      {{0, 30, 1280, 830}, {0, 30, 1280, 830}},         // exactly the area
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::KeepInsideArea(c.outer, area), c.placed)
        << c.outer.left << "," << c.outer.top << " - " << c.outer.right << "," << c.outer.bottom;
  }
  // No area known: the window stays where it is.
  EXPECT_EQ(platform::KeepInsideArea({-5, -5, 10, 10}, Rect{}), (Rect{-5, -5, 10, 10}));
}

}  // namespace
