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

}  // namespace
