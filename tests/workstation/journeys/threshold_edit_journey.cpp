// The 3D marking dialog's (mode 8) threshold bounds typed with the keyboard: "阈值" shows the
// range in the slice views; a low bound typed into the first edit of "整体阈值" changes what the
// slice views show, a high bound typed into the second too, and the bounds typed back bring the
// first picture back. On the demo study every key typed into a bound is answered at once: after
// each key the pointer goes onto "缩放", and the time until the button shows itself hovered is
// the key's answer; the views then show the last bound typed.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The normal picture of "阈值" (a check button).
constexpr int kThresholdSkin = 548;
// The template's places in dialog units: "阈值" at (551, 89), 32 x 16; the edits at (585, 91)
// and (620, 91), 25 x 12.
constexpr double kButtonX = 551, kButtonY = 89, kButtonW = 32, kButtonH = 16;

// Whether `part` shows an edit with the focus: a row of it half in the teal of the frame such an
// edit has (text, caret and an edit without the focus are grey).
bool ShowsFocus(const QImage& part) {
  for (int y = 0; y < part.height(); ++y) {
    int teal = 0;
    for (int x = 0; x < part.width(); ++x) {
      const QRgb c = part.pixel(x, y);
      teal += qGreen(c) > qRed(c) + 0x30 && qBlue(c) > qRed(c) + 0x30;
    }
    if (2 * teal >= part.width()) return true;
  }
  return false;
}

// Clicks into the edit at `du` (its left edge in dialog units; it has not the focus) and waits
// until it shows the focus: on a busy machine keys sent at once after the click were taken before
// it (a "ctrl+a" went to the edit that had the focus before, and a typed "600" landed in the
// middle of "4000", where the click put the caret).
void ClickIntoEdit(Desktop& desktop, const QRect& button, double du) {
  const double unitX = button.width() / kButtonW, unitY = button.height() / kButtonH;
  const QRect edit(button.left() + int((du - kButtonX) * unitX),
                   button.top() + int((91 - kButtonY) * unitY), int(25 * unitX), int(12 * unitY));
  // A few rows more above and below: the frame's top and bottom lines lie within.
  const QRect around = edit.adjusted(0, -3, 0, 3);
  ASSERT_FALSE(ShowsFocus(desktop.Grab(around)))
      << "the edit at " << du << " has the focus before the click";
  desktop.Click(edit.left() + int(12.5 * unitX), edit.top() + int(6 * unitY));
  ASSERT_TRUE(desktop.WaitUntil([&] { return ShowsFocus(desktop.Grab(around)); }, seconds(60)))
      << "a click into the edit at " << du << " gave it no focus";
}

class ThresholdEditJourney : public ScreenJourneyTest {
 protected:
  // Clicks into the edit at `du`, replaces its text with `text` typed key by key, and waits until
  // the screen is still.
  void TypeInto(const QRect& button, double du, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(ClickIntoEdit(desktop(), button, du));
    desktop().Key("ctrl+a");
    desktop().Type(text);
    desktop().Settle(milliseconds(600), seconds(20));
  }
};

TEST_P(ThresholdEditJourney, TypedBoundsChangeWhatTheSliceViewsShow) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 96);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, 8, milliseconds(500));
  ASSERT_TRUE(dialog);
  const std::string name = "threshold-edit-" + GetParam().Name();

  const std::optional<QRect> button = PanelButton(desktop(), *dialog, kThresholdSkin);
  ASSERT_TRUE(button) << "no \"阈值\" on the panel";
  // The slice views: the canvas's right half and its bottom left quarter (left of the range bar
  // beside the panel).
  const int canvasRight = button->left() - 20;
  const QRect canvas(dialog->x + 4, dialog->y + 4, canvasRight - dialog->x - 4, dialog->height - 8);
  const QRect slices(canvas.center().x() + 10, canvas.top() + 10, canvas.width() / 2 - 20,
                     canvas.height() - 20);
  // What the views show is waited for: a frame takes a while on a software renderer.
  auto grab = [&] { return desktop().Grab().copy(slices); };
  const QImage plain = grab();
  desktop().Click(button->center().x(), button->center().y());
  desktop().Move(dialog->x + 4, dialog->y + dialog->height + 10);
  // The band of the first range tints the slice views.
  EXPECT_TRUE(
      desktop().WaitUntil([&] { return ChangedShare(grab(), plain, 24) > 0.01; }, seconds(60)))
      << "\"阈值\" shows no band in the slice views";
  desktop().Settle(milliseconds(600), seconds(20));
  desktop().SaveScreenshot(name + "-shown");
  const QImage before = grab();

  ASSERT_NO_FATAL_FAILURE(TypeInto(*button, 585, "500"));
  EXPECT_TRUE(
      desktop().WaitUntil([&] { return ChangedShare(grab(), before, 24) > 0.01; }, seconds(120)))
      << "a typed low bound of 500 changed nothing";
  desktop().Settle(milliseconds(1500), seconds(120));
  const QImage low = grab();
  desktop().SaveScreenshot(name + "-low-500");

  ASSERT_NO_FATAL_FAILURE(TypeInto(*button, 620, "600"));
  EXPECT_TRUE(
      desktop().WaitUntil([&] { return ChangedShare(grab(), low, 24) > 0.005; }, seconds(120)))
      << "a typed high bound of 600 changed nothing";
  desktop().Settle(milliseconds(1500), seconds(120));
  desktop().SaveScreenshot(name + "-high-600");

  ASSERT_NO_FATAL_FAILURE(TypeInto(*button, 585, "-300"));
  ASSERT_NO_FATAL_FAILURE(TypeInto(*button, 620, "4000"));
  EXPECT_TRUE(
      desktop().WaitUntil([&] { return ChangedShare(grab(), before, 24) < 0.002; }, seconds(180)))
      << "the bounds typed back do not bring the first picture back";
}

INSTANTIATE_TEST_SUITE_P(Screens, ThresholdEditJourney, kLayoutScreens, ScreenName);

using ThresholdKeysJourney = JourneyTest;

// "缩放" of the dialog's tool panel on screen: (583, 12, 32, 16) in dialog units of the panel,
// which stands 4 pixels in from the client's right edge and 4 from its top, 130 units wide; the
// dialog font's base units on a 96 dpi screen are 7 x 13 pixels.
QRect ZoomButton(const Desktop::Window& dialog) {
  auto x = [](int du) { return (du * 7 + 2) / 4; };
  auto y = [](int du) { return (du * 13 + 4) / 8; };
  const int panelLeft = dialog.width - 4 - x(130);
  return QRect(x(583) + panelLeft - x(550), y(12) + 4, x(32), y(16)).translated(dialog.x, dialog.y);
}

TEST_F(ThresholdKeysJourney, KeysTypedIntoABoundAreAnsweredAtOnce) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 160, 256);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, 8, milliseconds(500));
  ASSERT_TRUE(dialog);
  const std::optional<QRect> button = PanelButton(desktop(), *dialog, kThresholdSkin);
  ASSERT_TRUE(button) << "no \"阈值\" on the panel";
  desktop().Click(button->center().x(), button->center().y());
  const QPoint away(dialog->x + 4, dialog->y + dialog->height + 10);
  desktop().Move(away.x(), away.y());
  ASSERT_TRUE(desktop().Settle(milliseconds(600), seconds(60)));
  const int canvasRight = button->left() - 20;
  const QRect canvas(dialog->x + 4, dialog->y + 4, canvasRight - dialog->x - 4, dialog->height - 8);
  const QRect slices(canvas.center().x() + 10, canvas.top() + 10, canvas.width() / 2 - 20,
                     canvas.height() - 20);
  auto grab = [&](const QRect& r) { return desktop().Grab().copy(r); };
  const QImage slicesBefore = grab(slices);

  // Into the low edit, its text chosen; "缩放" hovered is the answer looked for.
  const QRect hovered = ZoomButton(*dialog);
  ASSERT_NO_FATAL_FAILURE(ClickIntoEdit(desktop(), *button, 585));
  desktop().Key("ctrl+a");
  desktop().Move(away.x(), away.y());
  // Only the button is looked at: the edit's caret blinks, so the whole screen is never still.
  QImage normal = grab(hovered);
  auto stillSince = std::chrono::steady_clock::now();
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        QImage now = grab(hovered);
        if (now != normal) {
          normal = std::move(now);
          stillSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - stillSince >= milliseconds(600);
      },
      seconds(60)))
      << "\"缩放\" kept changing with the pointer away";
  // "150", wiped, "-300", wiped, "500": partial bounds, empty text and a lone "-" on the way.
  const std::vector<std::string> keys = {
      "1", "5",         "0",         "BackSpace", "BackSpace", "BackSpace", "-", "3", "0",
      "0", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "5",         "0", "0"};
  using Clock = std::chrono::steady_clock;
  long long total = 0;
  std::string figures;
  Clock::time_point lastKey;
  for (const std::string& key : keys) {
    lastKey = Clock::now();
    if (key.size() == 1)
      desktop().Type(key);
    else
      desktop().Key(key);
    desktop().Move(hovered.center().x(), hovered.center().y());
    const bool answered = desktop().WaitUntil(
        [&] { return ChangedShare(grab(hovered), normal, 16) > 0.05; }, seconds(30));
    const long long ms = std::chrono::duration_cast<milliseconds>(Clock::now() - lastKey).count();
    ASSERT_TRUE(answered) << "the pointer over \"缩放\" after key " << key << " was never answered";
    total += ms;
    figures += " " + std::to_string(ms);
    desktop().Move(away.x(), away.y());
    ASSERT_TRUE(desktop().WaitUntil([&] { return ChangedShare(grab(hovered), normal, 16) < 0.01; },
                                    seconds(30)))
        << "\"缩放\" stays hovered";
  }
  std::printf("the %zu keys were answered in%s ms (%lld ms in all)\n", keys.size(), figures.c_str(),
              total);
  // The slice views show the bound typed last.
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(grab(slices), slicesBefore, 24) > 0.01; }, seconds(30)))
      << "the slice views do not show the typed low bound of 500";
  const long long shown = std::chrono::duration_cast<milliseconds>(Clock::now() - lastKey).count();
  std::printf("the views showed the last bound %lld ms after its key\n", shown);
  desktop().Settle(milliseconds(1500), seconds(60));
  desktop().SaveScreenshot("threshold-keys-500");
  // The figures are printed, not judged: how soon a key is answered depends on the machine's
  // speed and load. That no key waits for a frame is proven on events by SignToolsTest, and the
  // time it takes is bench_threshold_edit's.
}

}  // namespace
}  // namespace vx::test::journey
