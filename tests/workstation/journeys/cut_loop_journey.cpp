// The volume view's cut as a user makes it in the basic 3D (mode 0) and the coronary (mode 3)
// dialogs: "内切", then a loop drawn with the left button held. A loop let go exactly on the pixel
// it started from cuts what it encloses, as does one let go a few pixels short of its start; the
// second loop cuts only its own inside, nothing of the first loop's surroundings.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/ping_probe.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kPi = 3.14159265358979;
// The normal picture of "内切".
constexpr int kCutInsideSkin = 369;

struct CutCase {
  Screen screen;
  int mode;
};

std::string CaseName(const ::testing::TestParamInfo<CutCase>& info) {
  return "Mode" + std::to_string(info.param.mode) + "_" + info.param.screen.Name();
}

// The share of a picture that shows the black behind a cut-away head (the head's surface is
// lit grey to white; its shading may change a little from frame to frame).
double CutShare(const QImage& picture) {
  int dark = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      if (qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40) ++dark;
    }
  return picture.isNull() ? 0.0 : double(dark) / (picture.width() * picture.height());
}

class CutLoopJourney : public JourneyTest, public ::testing::WithParamInterface<CutCase> {
 public:
  CutLoopJourney() { UseScreen(GetParam().screen.width, GetParam().screen.height); }

 protected:
  // The loop round `centre` in the view of `dialog`: `steps` moves, the last one onto `end`;
  // then the wait until the view shows a frame drawn after the release (the outline's green tint
  // gone: the cut itself may keep the screen still for a while first).
  void DrawLoop(const Desktop::Window& dialog, const QRect& view, const QPoint& centre, int radius,
                const QPoint& end) {
    const int steps = 48;
    auto at = [&](int i) {
      const double a = 2 * kPi * i / steps;
      return QPoint(centre.x() + int(std::lround(radius * std::cos(a))),
                    centre.y() + int(std::lround(radius * std::sin(a))));
    };
    // Each move taken before the next, as a hand that watches the outline follow the pointer: a
    // busy program sent moves faster than it takes them merges them into the last one, and the
    // loop would have a few points only.
    auto taken = [&] { return AnswersPing(desktop().display(), dialog.id, seconds(60)); };
    const QPoint start = at(0);
    desktop().Move(start.x(), start.y());
    ASSERT_TRUE(taken()) << "the workstation did not take the pointer at the loop's start";
    desktop().Press(1);
    bool followed = taken();
    for (int i = 1; i < steps && followed; ++i) {
      desktop().Move(at(i).x(), at(i).y());
      followed = taken();
    }
    desktop().Move(end.x(), end.y());
    EXPECT_TRUE(followed && taken()) << "the workstation stopped taking the loop's moves";
    desktop().Release(1);
    // The pointer off the view, so that what is judged is the picture alone.
    desktop().Move(start.x(), start.y() + 3 * radius);
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          // Green pixels, every second one: the cross mark at the view's centre has a few.
          const QImage shown = desktop().Grab().copy(view);
          int green = 0;
          for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2) {
              const QRgb p = shown.pixel(x, y);
              if (qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60) ++green;
            }
          return green < 200;
        },
        seconds(60)))
        << "the outline's tint stays after the release";
    desktop().Settle(milliseconds(1000), seconds(30));
  }
};

TEST_P(CutLoopJourney, EachLoopCutsWhatItEnclosesHoweverItIsClosed) {
  if (GetParam().screen.topPanel || GetParam().screen.bottomPanel) {
    ASSERT_TRUE(desktop().AddPanels(GetParam().screen.topPanel, GetParam().screen.bottomPanel));
  }
  std::optional<DemoStudy> study = MakeDemoStudy(suite());
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, GetParam().mode, milliseconds(800));
  ASSERT_TRUE(dialog);
  const std::string name =
      "cut-loop-mode" + std::to_string(GetParam().mode) + "-" + GetParam().screen.Name();

  // The volume view: the canvas's top-left quarter.
  const int canvasW = dialog->width - kBasicPanelWidth - 4, canvasH = dialog->height - 8;
  const QRect view(dialog->x + 4, dialog->y + 4, canvasW / 2, canvasH / 2);
  const QPoint centre = view.center();
  const int unit = std::min(view.width(), view.height()) / 4;
  const int radius = unit * 45 / 100;
  const QPoint first = centre + QPoint(-unit * 6 / 10, 0),
               second = centre + QPoint(unit * 6 / 10, 0);
  // Squares well inside each loop, and one between them that neither loop encloses.
  const int side = radius;
  auto square = [&](const QPoint& c) {
    return QRect(c.x() - side / 2, c.y() - side / 2, side, side);
  };
  const QRect insideFirst = square(first), insideSecond = square(second);
  const QRect between(centre.x() - unit / 20, centre.y() + unit / 4, unit / 10 + 1, unit / 4);

  const std::optional<QRect> cut = PanelButton(desktop(), *dialog, kCutInsideSkin);
  ASSERT_TRUE(cut) << "no \"内切\" on the panel";
  desktop().Click(cut->center().x(), cut->center().y());
  desktop().Move(centre.x(), view.bottom() - 4);
  desktop().Settle(milliseconds(500), seconds(20));
  // The head drawn over all the places judged (a busy workstation draws it a while later).
  const QRect judged[] = {insideFirst, insideSecond, between};
  QImage before;
  desktop().WaitUntil(
      [&] {
        before = desktop().Grab();
        return Rendered(before.copy(insideFirst), "") &&
               std::all_of(std::begin(judged), std::end(judged),
                           [&](const QRect& r) { return CutShare(before.copy(r)) < 0.05; });
      },
      seconds(60));
  ASSERT_TRUE(Rendered(before.copy(insideFirst), "the head inside the first loop"));
  for (const QRect& r : {insideFirst, insideSecond, between})
    ASSERT_LT(CutShare(before.copy(r)), 0.05) << "the head does not fill the places judged";
  Desktop::SaveImage(before, name + "-before");

  // The first loop is let go exactly on its first pixel.
  DrawLoop(*dialog, view, first, radius, first + QPoint(radius, 0));
  // The cut drawn (waited for): the first loop's inside gone.
  QImage afterFirst;
  desktop().WaitUntil(
      [&] {
        afterFirst = desktop().Grab();
        return CutShare(afterFirst.copy(insideFirst)) > 0.6;
      },
      seconds(60));
  Desktop::SaveImage(afterFirst, name + "-first");
  EXPECT_GT(CutShare(afterFirst.copy(insideFirst)), 0.6)
      << "a loop closed on its start cut nothing";
  EXPECT_LT(CutShare(afterFirst.copy(insideSecond)), 0.05);
  EXPECT_LT(CutShare(afterFirst.copy(between)), 0.05);

  // The second is let go a few pixels short of its start.
  DrawLoop(*dialog, view, second, radius, second + QPoint(radius - 2, -3));
  QImage afterSecond;
  desktop().WaitUntil(
      [&] {
        afterSecond = desktop().Grab();
        return CutShare(afterSecond.copy(insideSecond)) > 0.6;
      },
      seconds(60));
  Desktop::SaveImage(afterSecond, name + "-second");
  EXPECT_GT(CutShare(afterSecond.copy(insideSecond)), 0.6)
      << "a loop closed near its start cut nothing";
  // The first loop's cut stays, and nothing between the loops went with the second.
  EXPECT_GT(CutShare(afterSecond.copy(insideFirst)), 0.6);
  EXPECT_LT(CutShare(afterSecond.copy(between)), 0.05)
      << "the second cut took tissue between the loops";
}

INSTANTIATE_TEST_SUITE_P(Screens, CutLoopJourney,
                         ::testing::Values(CutCase{Screen{1920, 1080}, 0},
                                           CutCase{Screen{1280, 800, 28, 36}, 0},
                                           CutCase{Screen{1920, 1080}, 3},
                                           CutCase{Screen{1280, 800, 28, 36}, 3}),
                         CaseName);

}  // namespace
}  // namespace vx::test::journey
