// The slice views' overlays as a user sees them on the basic 3D dialog, on a large and on a small
// screen: each view's right orientation letter keeps clear of the scale bar at the right edge and
// of the slice slider that the pointer brings up there; and the white bar under the sagittal
// view's letter is the head rest of the study (it greys with a wider window), not an overlay.
// Everything is measured on screen grabs: the letter by its colour, the scale bar as the longest
// white column at the right edge once a wide window has greyed the image there, the slider as
// what the pointer's visit changes there.
#include <QImage>
#include <QRect>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The orientation letters' yellow (255, 204, 0) and its anti-aliased edge, not the grey texts.
bool Yellow(QRgb c) { return qRed(c) > 150 && qBlue(c) < 90 && qRed(c) - qBlue(c) > 110; }
bool White(QRgb c) { return qRed(c) >= 245 && qGreen(c) >= 245 && qBlue(c) >= 245; }

// The bounding box of the yellow pixels inside `area` of `image`.
QRect YellowBox(const QImage& image, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Yellow(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

// The scale bar: the column of the view's right 20 pixels with the longest run of white, with
// the ticks and end strokes that reach 6 pixels left of it along that run.
std::vector<QPoint> ScaleBarPixels(const QImage& image, const QRect& view) {
  int bestColumn = -1, bestTop = 0, bestLength = 0;
  for (int x = view.right() - 19; x <= view.right(); ++x) {
    int run = 0;
    for (int y = view.top(); y <= view.bottom(); ++y) {
      run = White(image.pixel(x, y)) ? run + 1 : 0;
      if (run > bestLength) bestLength = run, bestColumn = x, bestTop = y - run + 1;
    }
  }
  std::vector<QPoint> pixels;
  if (bestLength < 30) return pixels;
  for (int y = bestTop - 1; y <= bestTop + bestLength; ++y)
    for (int x = bestColumn - 6; x <= bestColumn; ++x)
      if (White(image.pixel(x, y))) pixels.push_back({x, y});
  return pixels;
}

int PixelsIn(const std::vector<QPoint>& pixels, const QRect& box) {
  return int(std::count_if(pixels.begin(), pixels.end(),
                           [&](const QPoint& p) { return box.contains(p); }));
}

class OverlayJourney : public JourneyTest, public ::testing::WithParamInterface<Screen> {
 public:
  OverlayJourney() { UseScreen(GetParam().width, GetParam().height); }
};

TEST_P(OverlayJourney, RightLettersKeepClearOfTheBarsAtTheRightEdge) {
  if (GetParam().topPanel || GetParam().bottomPanel) {
    ASSERT_TRUE(desktop().AddPanels(GetParam().topPanel, GetParam().bottomPanel));
  }
  std::optional<WorkstationSession> session = OpenWorkstationOnDemoStudy(desktop(), suite(), 0);
  ASSERT_TRUE(session);
  const Desktop::Window dialog = session->dialog;
  const std::string screen = GetParam().Name();
  desktop().Move(dialog.x + dialog.width - kBasicPanelWidth / 2, dialog.y + dialog.height - 4);
  desktop().Settle();
  desktop().SaveScreenshot("workstation-overlays-" + screen);

  // The views on the screen: the canvas from (4, 4) to 4 pixels short of the panel and the
  // bottom, two rows and two columns.
  const int canvasW = dialog.width - kBasicPanelWidth - 4, canvasH = dialog.height - 8;
  auto viewRect = [&](int view) {
    const int column = view % 2, row = view / 2;
    return QRect(dialog.x + 4 + column * canvasW / 2, dialog.y + 4 + row * canvasH / 2, canvasW / 2,
                 canvasH / 2);
  };
  auto rightLetter = [](const QImage& image, const QRect& view) {
    return YellowBox(image, QRect(view.right() - view.width() / 6, view.center().y() - 40,
                                  view.width() / 6, 80));
  };

  // The white under and around the sagittal view's right letter is the head rest of the study:
  // a window of 2000 (typed into the "WW:" edit left of "预设") greys it. The same window leaves
  // only bone and the overlays white, so the bars are told from the image below.
  const QRect sagittal = viewRect(2);
  const QImage before = desktop().Grab();
  const QRect sagittalLetter = rightLetter(before, sagittal);
  ASSERT_FALSE(sagittalLetter.isEmpty()) << "no right letter in the sagittal view";
  std::vector<QPoint> under;
  const QRect around = sagittalLetter.adjusted(-3, -3, 3, 3);
  for (int y = around.top(); y <= around.bottom(); ++y)
    for (int x = around.left(); x <= around.right(); ++x)
      if (White(before.pixel(x, y))) under.push_back({x, y});
  const auto [presetX, presetY] = BasicPanelButton(dialog, "预设");
  desktop().Click(presetX - 84, presetY);
  desktop().Key("ctrl+a");
  desktop().Type("2000");
  desktop().Key("Return");
  const bool greyed = desktop().WaitUntil(
      [&] {
        const QImage now = desktop().Grab();
        return std::none_of(under.begin(), under.end(),
                            [&](const QPoint& p) { return White(now.pixel(p)); });
      },
      seconds(10));
  EXPECT_TRUE(greyed) << "white beside the sagittal letter stays white with a window of 2000";
  desktop().Move(dialog.x + dialog.width - kBasicPanelWidth / 2, dialog.y + dialog.height - 4);
  desktop().Settle();
  desktop().SaveScreenshot("workstation-overlays-wide-window-" + screen);

  const char* names[] = {"", "transverse", "sagittal", "coronal"};
  for (int view = 1; view <= 3; ++view) {
    SCOPED_TRACE(names[view]);
    const QRect area = viewRect(view);
    const QImage still = desktop().Grab();
    const QRect letter = rightLetter(still, area);
    ASSERT_FALSE(letter.isEmpty()) << "no right letter";
    const std::vector<QPoint> bar = ScaleBarPixels(still, area);
    ASSERT_FALSE(bar.empty()) << "no scale bar at the right edge";
    EXPECT_EQ(PixelsIn(bar, letter.adjusted(-1, -1, 1, 1)), 0)
        << "the letter at " << letter.x() << "," << letter.y() << " touches the scale bar";

    // The pointer in the right strip, below the letter, brings the slice slider up: what it
    // changes there is the slider.
    const int px = area.right() - 8, py = std::min(area.bottom() - 10, letter.bottom() + 60);
    desktop().Move(px - 2, py);
    desktop().Move(px, py);
    QImage hovered;
    const QRect strip(area.right() - 29, area.top(), 30, area.height());
    auto changed = [&](const QImage& now) {
      std::vector<QPoint> out;
      for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
          if (now.pixel(x, y) != still.pixel(x, y)) out.push_back({x, y});
      return out;
    };
    ASSERT_TRUE(desktop().WaitUntil(
        [&] {
          hovered = desktop().Grab();
          return changed(hovered).size() > 50;
        },
        seconds(10)))
        << "no slider came up under the pointer";
    desktop().Settle(milliseconds(200), seconds(5));
    hovered = desktop().Grab();
    if (view == 2) desktop().SaveScreenshot("workstation-overlays-slider-" + screen);
    const std::vector<QPoint> slider = changed(hovered);
    EXPECT_EQ(YellowBox(hovered, letter.adjusted(-12, -12, 12, 12)), letter)
        << "the letter moved when the slider came up";
    EXPECT_EQ(PixelsIn(slider, letter.adjusted(-1, -1, 1, 1)), 0)
        << "the slider covers the letter at " << letter.x() << "," << letter.y();
    // Away again, for the next view's still picture.
    desktop().Move(dialog.x + dialog.width - kBasicPanelWidth / 2, dialog.y + dialog.height - 4);
    desktop().Settle(milliseconds(300), seconds(5));
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayJourney, kLayoutScreens, ScreenName);

}  // namespace
}  // namespace vx::test::journey
