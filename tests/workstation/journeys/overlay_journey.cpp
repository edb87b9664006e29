// The views' overlays as a user sees them, on a large and on a small screen. On the basic 3D
// dialog each slice view's right orientation letter keeps clear of the scale bar at the right
// edge and of the slice slider that the pointer brings up there; and the white bar under the
// sagittal view's letter is the head rest of the study (it greys with a wider window), not an
// overlay. In the narrow volume rendering of a three-column dialog the orientation box's letters
// stand apart from each other, from the box's edges and from the caption.
// Everything is measured on screen grabs: the letter by its colour, the scale bar as the longest
// white column at the right edge once a wide window has greyed the image there, the slider as
// what the pointer's visit changes there.
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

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

class OverlayJourney : public ScreenJourneyTest {};

TEST_P(OverlayJourney, RightLettersKeepClearOfTheBarsAtTheRightEdge) {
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
  // A busy machine may still be drawing the views: the letter is awaited, not assumed.
  QImage before;
  QRect sagittalLetter;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        before = desktop().Grab();
        sagittalLetter = rightLetter(before, sagittal);
        return !sagittalLetter.isEmpty();
      },
      seconds(30)))
      << "no right letter in the sagittal view";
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

// The volume rendering's orientation box in the narrowest view the layouts give it: the three
// columns of the nerve dialog (ProductMode 4), about 236 x 340 pixels on the small screen. Its
// letters are told from the screen: white ink that goes when "显示信息" hides the overlays; its
// edges by their yellow. The letters stand apart, the edges run whole, and the letter at the
// view's top stands apart from the caption.
bool BoxEdge(QRgb c) {
  return std::abs(qRed(c) - 230) <= 20 && std::abs(qGreen(c) - 217) <= 20 &&
         std::abs(qBlue(c) - 89) <= 30;
}
bool ActiveFrame(QRgb c) {
  return std::abs(qRed(c) - 244) <= 8 && std::abs(qGreen(c) - 160) <= 8 &&
         std::abs(qBlue(c) - 88) <= 8;
}

// The 8-connected blobs of `pixels`, as bounding boxes.
std::vector<QRect> Blobs(const std::vector<QPoint>& pixels) {
  std::vector<QRect> out;
  std::vector<bool> seen(pixels.size(), false);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (seen[i]) continue;
    seen[i] = true;
    QRect box(pixels[i], QSize(1, 1));
    std::vector<std::size_t> stack{i};
    while (!stack.empty()) {
      const QPoint p = pixels[stack.back()];
      stack.pop_back();
      box |= QRect(p, QSize(1, 1));
      for (std::size_t j = 0; j < pixels.size(); ++j)
        if (!seen[j] && std::abs(pixels[j].x() - p.x()) <= 1 &&
            std::abs(pixels[j].y() - p.y()) <= 1)
          seen[j] = true, stack.push_back(j);
    }
    out.push_back(box);
  }
  return out;
}

TEST_P(OverlayJourney, TheOrientationBoxReadsInTheNarrowVolumeRendering) {
  std::optional<WorkstationSession> session = OpenWorkstationOnDemoStudy(desktop(), suite(), 4);
  ASSERT_TRUE(session);
  const Desktop::Window dialog = session->dialog;
  const std::string screen = GetParam().Name();
  const QRect client(dialog.x, dialog.y, dialog.width, dialog.height);
  auto away = [&] {
    desktop().Move(dialog.x + dialog.width - 60, dialog.y + dialog.height - 4);
    desktop().Settle();
  };
  away();
  // The first frame after the load is a quick one; the full one follows once the volume's
  // block grid is built, which a busy machine can take a second or more over.
  desktop().Settle(milliseconds(1500), seconds(30));
  const QImage shown = desktop().Grab();
  desktop().SaveScreenshot("workstation-vr-box-" + screen);

  // The volume rendering is the active view: its frame is the orange one.
  QRect view;
  std::vector<QPoint> edges;
  for (int y = client.top(); y <= client.bottom(); ++y)
    for (int x = client.left(); x <= client.right(); ++x) {
      const QRgb c = shown.pixel(x, y);
      if (ActiveFrame(c)) view |= QRect(x, y, 1, 1);
      if (BoxEdge(c)) edges.push_back({x, y});
    }
  ASSERT_FALSE(view.isEmpty()) << "no active view";
  EXPECT_LT(view.width(), dialog.width / 3) << "not the narrow view of three columns";
  ASSERT_FALSE(edges.empty()) << "no orientation box";
  QRect box;
  for (const QPoint& p : edges) box |= QRect(p, QSize(1, 1));
  EXPECT_TRUE(view.adjusted(1, 1, -1, -1).contains(box)) << "the box leaves the view";
  const std::vector<QRect> outline = Blobs(edges);
  EXPECT_EQ(outline.size(), 1u) << "the box's edges are broken apart";

  // "显示信息" hides the texts and the box; what goes is the overlay.
  const std::optional<QRect> info = PanelButton(desktop(), dialog, 357);
  ASSERT_TRUE(info) << "no \"显示信息\" button";
  // A click on it, then the screen once the box's edges have all gone or all come back.
  auto toggle = [&](bool boxShown) {
    desktop().Click(info->center().x(), info->center().y());
    away();
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          const QImage now = desktop().Grab();
          return std::all_of(edges.begin(), edges.end(),
                             [&](const QPoint& p) { return BoxEdge(now.pixel(p)) == boxShown; });
        },
        seconds(10)))
        << (boxShown ? "the box does not come back with the overlays"
                     : "the box stays with the overlays hidden");
    desktop().Settle();
    return desktop().Grab();
  };
  const QImage hidden = toggle(false);
  // Shown again, so both pictures compared below are of one rendering.
  const QImage again = toggle(true);
  // A letter names a face: it sits within an edge's length of the box. What went there, other
  // than the box's edges and the view's yellow letters, is the box's letters: white ink with a
  // black outline, which shows where it covered the picture.
  const int reach = std::max(box.width(), box.height());
  const QRect around = box.adjusted(-reach, -reach, reach, reach) & view;
  std::vector<QPoint> gone;
  for (int y = around.top(); y <= around.bottom(); ++y)
    for (int x = around.left(); x <= around.right(); ++x) {
      const QRgb c = again.pixel(x, y);
      if (!BoxEdge(c) && std::abs(qGray(c) - qGray(hidden.pixel(x, y))) > 40)
        gone.push_back({x, y});
    }
  std::vector<QRect> letters;
  for (const QRect& blob : Blobs(gone)) {
    bool yellow = false;
    for (int y = blob.top(); y <= blob.bottom(); ++y)
      for (int x = blob.left(); x <= blob.right(); ++x) yellow |= Yellow(again.pixel(x, y));
    if (!yellow) letters.push_back(blob);
  }
  Desktop::SaveImage(
      again.copy(around).scaled(around.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation),
      "workstation-vr-box-letters-" + screen);
  // The view opens looking at the face: S, R, A, L and I.
  EXPECT_EQ(letters.size(), 5u);
  for (const QRect& l : letters) {
    // One outlined capital of the 16-pixel font; more is letters run together.
    EXPECT_LE(l.width(), 14) << "letters run together at " << l.x() << "," << l.y();
    EXPECT_LE(l.height(), 16) << "letters run together at " << l.x() << "," << l.y();
    EXPECT_EQ(PixelsIn(edges, l.adjusted(-1, -1, 1, 1)), 0)
        << "an edge runs into the letter at " << l.x() << "," << l.y();
  }
  for (std::size_t i = 0; i < letters.size(); ++i)
    for (std::size_t j = i + 1; j < letters.size(); ++j)
      EXPECT_FALSE(letters[i].adjusted(-2, -2, 2, 2).intersects(letters[j]))
          << "letters at " << letters[i].x() << "," << letters[i].y() << " and " << letters[j].x()
          << "," << letters[j].y() << " touch";

  // The caption's line: "VolumeRender" from the view's left, then the top letter, if it is on
  // that line, at least two letters' width further.
  std::vector<int> columns;
  for (int y = view.top() + 2; y <= view.top() + 16; ++y)
    for (int x = view.left() + 2; x < view.right() - view.width() / 3; ++x)
      if (Yellow(shown.pixel(x, y))) columns.push_back(x);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  ASSERT_FALSE(columns.empty()) << "no caption";
  for (std::size_t i = 1; i < columns.size(); ++i)
    if (columns[i] - columns[i - 1] > 5) {  // past the caption's last glyph
      EXPECT_GE(columns[i] - columns[i - 1] - 1, 16)
          << "the top letter at " << columns[i] << " reads as a word of the caption";
      break;
    }
  desktop().Click(info->center().x(), info->center().y());
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayJourney, kLayoutScreens, ScreenName);

}  // namespace
}  // namespace vx::test::journey
