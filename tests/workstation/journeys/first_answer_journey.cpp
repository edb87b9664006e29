// How soon the workstation answers a click once its first picture is up: the workbench opens the
// demo study in a mode dialog, and the moment the title first shows the frame rate, "缩放" of the
// tool panel is clicked; the time until the button shows itself chosen is the answer. The figure
// is printed for the record; the bound only catches a dialog that sits on its input for seconds
// (the speed itself is the benchmarks' business).
// In every mode the first picture of the volume rendering is the quick one (in the 3D marking
// dialog too, which asks for the full step always), and its full frame, which holds the event
// loop while it is drawn, waits until the input has rested for a moment: the answer shows while
// the picture is still the quick one, and the picture sharpens after it. A dialog that draws the
// full frame first and answers after it shows both in the same screen at the earliest, whatever
// the machine's speed (a bound on the time tells the two apart only on a large series). So that
// the click does not race the moment of rest, the hand turns the wheel over a blank place of the
// tool panel while the series loads, until it clicks.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/workstation/journeys/first_picture.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

struct AnswerCase {
  int mode;
  int width, height;
  int slices = 160, size = 256;  // the demo study's CT
};

// "缩放" in the 3D marking dialog: (583, 12, 32, 16) in dialog units of its tool panel, which
// stands 4 pixels in from the client's right edge and 4 from its top, 130 units wide; the
// dialog font's base units on a 96 dpi screen are 7 x 13 pixels.
QRect MarkingZoomButton(const Desktop::Window& dialog) {
  auto x = [](int du) { return (du * 7 + 2) / 4; };
  auto y = [](int du) { return (du * 13 + 4) / 8; };
  const int panelLeft = dialog.width - 4 - x(130);
  return QRect(x(583) + panelLeft - x(550), y(12) + 4, x(32), y(16));
}

QRect ZoomButton(const Desktop::Window& dialog, int mode) {
  if (mode == 8) return MarkingZoomButton(dialog);
  const auto [cx, cy] = BasicPanelButton(dialog, "缩放");
  return QRect(cx - dialog.x - 20, cy - dialog.y - 8, 40, 16);
}

// The volume rendering on screen (the canvas's top left quarter), as first_picture.h reads it.
QRect VolumeRenderingArea(const Desktop::Window& dialog) {
  return QRect(dialog.x + 8, dialog.y + 8, dialog.width / 4, dialog.height / 2 - 16);
}

class FirstAnswerJourney : public JourneyTest, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  FirstAnswerJourney() { UseScreen(GetParam().width, GetParam().height); }
};

// The wheel turned a step over the tool panel where it has no control: input that moves nothing.
// In the basic 3D dialog right of "清除", in the 3D marking dialog under "缩放", right of
// "重置方向" (a row 22 dialog units lower).
void TurnTheWheelOverThePanel(Desktop& desktop, const Desktop::Window& dialog, int mode) {
  if (mode == 8) {
    const QPoint blank = MarkingZoomButton(dialog).center() + QPoint(0, (22 * 13 + 4) / 8);
    desktop.Move(dialog.x + blank.x(), dialog.y + blank.y());
  } else {
    desktop.Move(BasicPanelButton(dialog, "撤销").first, BasicPanelButton(dialog, "清除").second);
  }
  desktop.Press(4);
  desktop.Release(4);
}

TEST_P(FirstAnswerJourney, AClickRightAfterTheFirstPictureIsAnswered) {
  const AnswerCase c = GetParam();
  std::optional<Desktop::Window> now = OpenToFirstPicture(
      desktop(), suite(), c.mode, c.slices, c.size,
      [&](const Desktop::Window& dialog) { TurnTheWheelOverThePanel(desktop(), dialog, c.mode); });
  ASSERT_TRUE(now);
  const QRect button = ZoomButton(*now, c.mode).translated(now->x, now->y);
  const QRect picture = VolumeRenderingArea(*now);
  // The hand goes on turning the wheel up to the click: a rest of a moment before it (a busy
  // machine takes a while over the looks at the screen) would let the full frame start first.
  TurnTheWheelOverThePanel(desktop(), *now, c.mode);
  const QImage before = desktop().Grab(button), quick = desktop().Grab(picture);
  TurnTheWheelOverThePanel(desktop(), *now, c.mode);
  const steady_clock::time_point clicked = steady_clock::now();
  desktop().Click(button.center().x(), button.center().y());
  // Away again, so the button's hover look is not taken for an answer.
  desktop().Move(button.center().x(), button.bottom() + 60);
  // Both read from the same screen each time: which showed first, the answer or the full frame.
  std::optional<long long> answeredAt, sharpenedAt;
  QImage answered;
  desktop().WaitUntil(
      [&] {
        const QImage shot = desktop().Grab();
        const long long at =
            std::chrono::duration_cast<milliseconds>(steady_clock::now() - clicked).count();
        if (!sharpenedAt && ChangedShare(shot.copy(picture), quick, 8) > 0.02) sharpenedAt = at;
        if (!answeredAt && ChangedShare(shot.copy(button), before, 16) > 0.05) {
          answeredAt = at;
          answered = shot;
        }
        return answeredAt && sharpenedAt;
      },
      seconds(60));
  const std::string name = "first-answer-mode" + std::to_string(c.mode) + "-" +
                           std::to_string(c.width) + "x" + std::to_string(c.height);
  std::printf(
      "mode %d at %dx%d, %dx%dx%d: the click after the first picture was answered in %lld ms, the "
      "picture sharpened %lld ms after it\n",
      c.mode, c.width, c.height, c.size, c.size, c.slices, answeredAt.value_or(-1),
      sharpenedAt.value_or(-1));
  if (!answered.isNull()) Desktop::SaveImage(answered, name + "-answered");
  desktop().SaveScreenshot(name);
  ASSERT_TRUE(answeredAt) << "\"缩放\" never showed itself chosen";
  ASSERT_TRUE(sharpenedAt) << "the quick first picture never sharpened after the click: its full "
                              "frame was drawn before the click, without waiting for the input "
                              "to rest, or never";
  EXPECT_LT(*answeredAt, *sharpenedAt)
      << "the click was answered only with the full frame: the input was held while it was drawn";
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstAnswerJourney,
                         ::testing::Values(AnswerCase{0, 1920, 1080}, AnswerCase{8, 1920, 1080},
                                           AnswerCase{0, 1280, 800}, AnswerCase{8, 1280, 800}),
                         [](const auto& info) {
                           return "mode" + std::to_string(info.param.mode) + "_" +
                                  std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });
// A large series (512 x 512 x 400), by hand: --gtest_also_run_disabled_tests.
INSTANTIATE_TEST_SUITE_P(DISABLED_LargeSeries, FirstAnswerJourney,
                         ::testing::Values(AnswerCase{0, 1920, 1080, 400, 512},
                                           AnswerCase{8, 1920, 1080, 400, 512}),
                         [](const auto& info) { return "mode" + std::to_string(info.param.mode); });

}  // namespace
}  // namespace vx::test::journey
