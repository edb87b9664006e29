#include "platform/gui/display.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

using platform::Display;
using platform::Point;
using platform::Rect;

// Deleted once all tests have run, before exit: left to static destruction it would outlive
// Qt's own globals, and left alone it leaks what it holds.
class AppOwner : public testing::Environment {
 public:
  explicit AppOwner(QGuiApplication* app) : app_(app) {}
  void TearDown() override { delete app_; }

 private:
  QGuiApplication* app_;
};

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "display_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    auto* a = new QGuiApplication(argc, argv);
    testing::AddGlobalTestEnvironment(new AppOwner(a));
    return a;
  }();
  return *app;
}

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
