// How soon the workstation answers a click once its first picture is up: the workbench opens the
// demo study in a mode dialog, and the moment the title first shows the frame rate, "缩放" of the
// tool panel is clicked; the time until the button shows itself chosen is the answer. The figure
// is printed for the record; the bound only catches a dialog that sits on its input for seconds
// (the speed itself is the benchmarks' business).
#include <chrono>
#include <cstdio>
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

class FirstAnswerJourney : public JourneyTest, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  FirstAnswerJourney() { UseScreen(GetParam().width, GetParam().height); }
};

TEST_P(FirstAnswerJourney, AClickRightAfterTheFirstPictureIsAnswered) {
  const AnswerCase c = GetParam();
  std::optional<Desktop::Window> now =
      OpenToFirstPicture(desktop(), suite(), c.mode, c.slices, c.size);
  ASSERT_TRUE(now);
  const QRect button = ZoomButton(*now, c.mode).translated(now->x, now->y);
  const QImage before = desktop().Grab().copy(button);
  const steady_clock::time_point clicked = steady_clock::now();
  desktop().Click(button.center().x(), button.center().y());
  // Away again, so the button's hover look is not taken for an answer.
  desktop().Move(button.center().x(), button.bottom() + 60);
  const bool answered = desktop().WaitUntil(
      [&] { return ChangedShare(desktop().Grab().copy(button), before, 16) > 0.05; }, seconds(30));
  const long long waited =
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - clicked).count();
  std::printf(
      "mode %d at %dx%d, %dx%dx%d: the click after the first picture was answered in "
      "%lld ms\n",
      c.mode, c.width, c.height, c.size, c.size, c.slices, waited);
  desktop().SaveScreenshot("first-answer-mode" + std::to_string(c.mode) + "-" +
                           std::to_string(c.width) + "x" + std::to_string(c.height));
  ASSERT_TRUE(answered) << "\"缩放\" never showed itself chosen";
  EXPECT_LT(waited, 3000 * VX_TEST_TIMEOUT_SCALE) << "the dialog sat on the click";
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
