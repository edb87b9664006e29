// The cut lasso in the basic 3D dialog's volume view as a user draws it: "内切", then the left
// button held while the pointer goes round the head again and again. The region it encloses is
// tinted green at half strength, (view + pure green) / 2 per channel, however long the pointer
// moves.
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kPi = 3.14159265358979;

// The volume view's rectangle on screen (the canvas's top-left quarter).
QRect VolumeView(const Desktop::Window& dialog) {
  const int canvasW = dialog.width - kBasicPanelWidth - 4, canvasH = dialog.height - 8;
  return QRect(dialog.x + 4, dialog.y + 4, canvasW / 2, canvasH / 2);
}

// The colour under a half-strength green tint: each channel halfway to (0, 255, 0).
QRgb HalfGreen(QRgb p) {
  return qRgb(int(std::lround(qRed(p) * 0.5)), int(std::lround(qGreen(p) * 0.5 + 127.5)),
              int(std::lround(qBlue(p) * 0.5)));
}

::testing::AssertionResult Near(QRgb got, QRgb want, int tolerance, const QPoint& at) {
  if (std::abs(qRed(got) - qRed(want)) <= tolerance &&
      std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
      std::abs(qBlue(got) - qBlue(want)) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "at (" << at.x() << ", " << at.y() << ") the screen shows (" << qRed(got) << ", "
         << qGreen(got) << ", " << qBlue(got) << "), half-strength green is (" << qRed(want) << ", "
         << qGreen(want) << ", " << qBlue(want) << ")";
}

class LassoJourney : public JourneyTest {};

TEST_F(LassoJourney, TheRegionStaysTintedAtHalfStrengthWhileThePointerMoves) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite());
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog = OpenWorkstationOnStudy(desktop(), suite(), *study, 0);
  ASSERT_TRUE(dialog);

  const QRect view = VolumeView(*dialog);
  const QPoint centre = view.center();
  const int radius = std::min(view.width(), view.height()) / 4;
  // Inside the loop, clear of its outline and of the marker at the view's centre.
  const int d = radius / 4;
  const std::vector<QPoint> samples = {centre + QPoint(-d, -d), centre + QPoint(d, -d),
                                       centre + QPoint(-d, d), centre + QPoint(d, d)};
  const auto lasso = BasicPanelButton(*dialog, "内切");
  desktop().Click(lasso.first, lasso.second);
  desktop().Move(centre.x() + radius, centre.y());
  // The full picture follows the quick first one once the input has been left alone for a
  // moment: the picture to compare with is that full one.
  desktop().Settle(milliseconds(2500), seconds(40));
  const QImage before = desktop().Grab();
  desktop().SaveScreenshot("lasso-before");

  auto onLoop = [&](int step, int steps) {
    const double a = 2 * kPi * step / steps;
    return QPoint(centre.x() + int(std::lround(radius * std::cos(a))),
                  centre.y() + int(std::lround(radius * std::sin(a))));
  };
  desktop().Press(1);
  constexpr int kSteps = 36, kLaps = 3;
  for (int lap = 1; lap <= kLaps; ++lap) {
    for (int i = 1; i <= kSteps; ++i) {
      const QPoint p = onLoop(i, kSteps);
      desktop().Move(p.x(), p.y());
      // A hand's pace: a slow build (the sanitizers) still sees most of the loop's points, where
      // the window system would fold a burst of moves into its last one.
      std::this_thread::sleep_for(milliseconds(50));
    }
    // Still holding the button: what the screen shows once the lap has been drawn (a busy
    // machine draws it late), and still after the screen has been still for a second. A machine
    // too busy to take every point folds the pointer's moves into fewer: the first laps' loop may
    // then leave a sample outside, untinted; by the last lap every sample lies inside.
    const bool last = lap == kLaps;
    auto tinted = [&](const QImage& shown, const QPoint& s) {
      return Near(shown.pixel(s), HalfGreen(before.pixel(s)), 8, s);
    };
    desktop().WaitUntil(
        [&] {
          const QImage shown = desktop().Grab();
          for (const QPoint& s : samples)
            if (!tinted(shown, s)) return false;
          return true;
        },
        seconds(30));
    desktop().Settle(milliseconds(1000), seconds(20));
    const QImage now = desktop().Grab();
    Desktop::SaveImage(now, "lasso-lap-" + std::to_string(lap));
    for (const QPoint& s : samples) {
      const ::testing::AssertionResult half = tinted(now, s);
      if (half || last) {
        EXPECT_TRUE(half) << "lap " << lap;
      } else {
        EXPECT_TRUE(Near(now.pixel(s), before.pixel(s), 8, s))
            << "lap " << lap << ": neither half-strength green nor untinted";
      }
    }
    // Outside the loop the view is as it was.
    const QPoint outside = centre + QPoint(0, -radius - 20);
    EXPECT_TRUE(Near(now.pixel(outside), before.pixel(outside), 8, outside)) << "lap " << lap;
  }
  desktop().Release(1);
}

}  // namespace
}  // namespace vx::test::journey
