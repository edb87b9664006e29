// The volume view's rotate drag as a user makes it in the basic 3D dialog: "重置方向", then at once
// a horizontal drag of 100 pixels, while the reset's frame still renders. The same drag after the
// same reset shows the same picture, and a horizontal drag turns the head about the screen's
// vertical axis only: under the orthographic view every point keeps its height on the screen, so
// the head's top and bottom rows stay where they were.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The volume view's rectangle on screen (the canvas's top-left quarter), a few pixels inside.
QRect VolumeView(const Desktop::Window& dialog) {
  const int canvasW = dialog.width - kBasicPanelWidth - 4, canvasH = dialog.height - 8;
  return QRect(dialog.x + 4 + 3, dialog.y + 4 + 3, canvasW / 2 - 6, canvasH / 2 - 6);
}

QImage GrabView(Desktop& desktop, const QRect& view) { return desktop.Grab().copy(view); }

// Rows holding the head (a pixel brighter than the background's dark box) in the part of the view
// left of the orientation box: the first and the last, -1 when none.
std::pair<int, int> HeadRows(const QImage& view) {
  int first = -1, last = -1;
  const int right = view.width() * 3 / 4;
  for (int y = 0; y < view.height(); ++y)
    for (int x = view.width() / 8; x < right; ++x) {
      const QRgb p = view.pixel(x, y);
      if (std::max({qRed(p), qGreen(p), qBlue(p)}) > 120) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  return {first, last};
}

class VrRotateJourney : public JourneyTest {
 protected:
  // Clicks the button, then drags from `from` 100 pixels to the right in ten steps as a quick
  // hand does: the pointer goes straight from the button to the press.
  void ClickThenDrag(std::pair<int, int> button, QPoint from) {
    desktop().Click(button.first, button.second);
    desktop().Move(from.x(), from.y());
    desktop().Press(1);
    for (int i = 1; i <= 10; ++i) desktop().Move(from.x() + 10 * i, from.y());
    desktop().Release(1);
  }
};

TEST_F(VrRotateJourney, TheSameDragTurnsTheSameWayAndKeepsTheHorizon) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite());
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog = OpenWorkstationOnStudy(desktop(), suite(), *study, 0);
  ASSERT_TRUE(dialog);

  const QRect view = VolumeView(*dialog);
  // The volume view turns with the left button from the start.
  const auto reset = BasicPanelButton(*dialog, "重置方向");
  desktop().Click(reset.first, reset.second);
  desktop().Settle(milliseconds(500), seconds(20));
  const QImage facing = GrabView(desktop(), view);
  const std::pair<int, int> rows = HeadRows(facing);
  ASSERT_GT(rows.second - rows.first, view.height() / 4) << "no head in the volume view";

  // Left of the view's centre, at the height of the head's middle.
  const QPoint from(view.center().x() - 50, view.top() + (rows.first + rows.second) / 2);
  // A reset that changes nothing and a slow frame look alike: wait for the turned picture (or
  // time out), then for the screen to be still.
  ClickThenDrag(reset, from);
  desktop().WaitUntil([&] { return ChangedShare(GrabView(desktop(), view), facing, 24) > 0.02; },
                      seconds(15));
  desktop().Settle(milliseconds(1000), seconds(20));
  const QImage first = GrabView(desktop(), view);
  Desktop::SaveImage(first, "vr-rotate-first-drag");
  ClickThenDrag(reset, from);
  desktop().WaitUntil([&] { return ChangedShare(GrabView(desktop(), view), first, 8) < 0.002; },
                      seconds(15));
  desktop().Settle(milliseconds(1000), seconds(20));
  const QImage second = GrabView(desktop(), view);
  Desktop::SaveImage(second, "vr-rotate-second-drag");
  Desktop::SaveImage(facing, "vr-rotate-facing");

  // The drag turned the head.
  EXPECT_GT(ChangedShare(facing, first, 24), 0.02);
  // The same drag from the same orientation: the same picture.
  EXPECT_LT(ChangedShare(first, second, 8), 0.002);
  // No tilt: the head's top and bottom rows stay.
  for (const QImage* turned : {&first, &second}) {
    const std::pair<int, int> now = HeadRows(*turned);
    EXPECT_NEAR(now.first, rows.first, 2);
    EXPECT_NEAR(now.second, rows.second, 2);
  }
}

}  // namespace
}  // namespace vx::test::journey
