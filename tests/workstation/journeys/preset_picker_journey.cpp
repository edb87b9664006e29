// The colour preset picker of the basic-3D workstation ("VR颜色"): on every page every cell shows
// its thumbnail in full where the picker stands over the canvas, and a click on a cell gives the
// volume-rendering view that preset's colours.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/screen_reading.h"
#include "tests/workstation/journeys/tridex_start.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

constexpr int kVrColourSkin = 386;  // VR颜色, normal picture
constexpr int kArrowSkin = 315;     // 箭头, in the panel's left column

// The thumbnails of the pages in the order the picker offers them (cells 1..9 of each page);
// 460 is the picture of an empty cell.
const std::vector<std::vector<int>> kPages = {
    {402, 401, 400, 396, 397, 398, 399, 394, 395},
    {439, 440, 441, 442, 443, 444, 445, 446, 447},
    {448, 449, 450, 451, 452, 453, 454, 455, 456},
    {457, 458, 459, 460, 460, 460, 460, 460, 460},
};

class PresetPickerJourney : public TridexJourney {};

TEST_F(PresetPickerJourney, EveryCellShowsAndAppliesItsPreset) {
  const std::optional<Desktop::Window> window = OpenTridex(0);
  ASSERT_TRUE(window);
  Desktop& d = desktop();
  const std::optional<QRect> vrColour = PanelButton(d, *window, kVrColourSkin);
  const std::optional<QRect> arrow = PanelButton(d, *window, kArrowSkin);
  ASSERT_TRUE(vrColour && arrow);
  const QRect client(window->x, window->y, window->width, window->height);
  const QRect canvas(window->x, window->y, arrow->left() - 6 - window->x, window->height);
  const QRect vrView(canvas.left(), canvas.top(), canvas.width() / 2, canvas.height() / 2);
  const QPoint away(window->x + 4, window->y + window->height - 4);
  // The picker opens with its lower right corner on the button's upper right corner.
  const QRect searched =
      QRect(QPoint(vrColour->right() - 700, vrColour->top() - 800), vrColour->topRight())
          .intersected(client);

  // The places of the page's nine pictures (cells 1..9), or empty when the page does not show
  // whole. A picture in several cells (the empty cell) is taken in reading order.
  auto cellsOf = [&](const QImage& screen, int page) -> std::vector<QPoint> {
    std::vector<QPoint> cells(9);
    std::map<int, std::vector<QPoint>> found;
    for (int n = 0; n < 9; ++n) {
      const int bitmap = kPages[page][n];
      if (!found.count(bitmap)) {
        std::vector<QPoint> places = FindPictures(screen, PresetThumbnail(bitmap), searched);
        std::sort(places.begin(), places.end(), [](const QPoint& a, const QPoint& b) {
          return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
        });
        found[bitmap] = places;
      }
      int k = 0;
      for (int m = 0; m < n; ++m) k += kPages[page][m] == bitmap;
      if (k >= int(found[bitmap].size())) return {};
      cells[n] = found[bitmap][k];
    }
    return cells;
  };
  // The page the picker shows whole, with its cells; -1 while it shows none.
  auto shownPage = [&](std::vector<QPoint>& cells) {
    const QImage screen = d.Grab();
    for (int p = 0; p < int(kPages.size()); ++p)
      if (!(cells = cellsOf(screen, p)).empty()) return p;
    return -1;
  };
  // "VR颜色", then "<" or ">" until the page shows; its cells, or empty. A busy workstation takes
  // a click late: each step waits until the picker shows what the click asked for.
  auto openOn = [&](int page) -> std::vector<QPoint> {
    d.Click(vrColour->center().x(), vrColour->center().y());
    d.Move(away.x(), away.y());
    std::vector<QPoint> cells;
    int shown = -1;
    if (!d.WaitUntil([&] { return (shown = shownPage(cells)) >= 0; }, seconds(30))) return {};
    d.Settle();
    for (int turn = 0; turn < 6 && shown != page; ++turn) {
      // The page buttons stand above the right column (form: cells 62 and 64 dialog units
      // apart, ">" 6 right of and 33 above the middle of cell 3's picture, "<" 16 left of ">").
      const double sx = (cells[1].x() - cells[0].x()) / 62.0;
      const double sy = (cells[3].y() - cells[0].y()) / 64.0;
      const QPoint next = cells[2] + QPoint(32 + int(6 * sx), 32 - int(33 * sy));
      const QPoint step = shown < page ? next : next - QPoint(int(16 * sx), 0);
      const int from = shown;
      d.Click(step.x(), step.y());
      d.Move(away.x(), away.y());
      if (!d.WaitUntil([&] { return (shown = shownPage(cells)) >= 0 && shown != from; },
                       seconds(30)))
        return {};
      d.Settle();
    }
    return shown == page ? cells : std::vector<QPoint>();
  };
  // Opens the picker on the page and clicks the cell; what the VR view shows then.
  auto apply = [&](int page, int cell) -> std::optional<QImage> {
    const std::vector<QPoint> cells = openOn(page);
    if (cells.empty()) {
      d.SaveScreenshot("preset_picker_page_" + std::to_string(page + 1) + "_not_whole");
      ADD_FAILURE() << "page " << page + 1 << " of the picker does not show all its cells";
      return std::nullopt;
    }
    if (cell == 0) d.SaveScreenshot("preset_picker_page_" + std::to_string(page + 1));
    const QPoint target = cells[cell] + QPoint(32, 32);
    const QImage shown = d.Grab().copy(vrView);
    d.Click(target.x(), target.y());
    d.Move(away.x(), away.y());
    // The picker hides once the frame with the preset is drawn.
    const QImage thumbnail = PresetThumbnail(kPages[page][cell]);
    if (!d.WaitUntil([&] { return FindPictures(d.Grab(), thumbnail, searched).empty(); },
                     seconds(15)))
      ADD_FAILURE() << "the picker stayed open after a click on cell " << cell + 1 << " of page "
                    << page + 1;
    d.WaitUntil([&] { return ChangedPixels(shown, d.Grab().copy(vrView)) > 200; }, seconds(30));
    d.Settle();
    return d.Grab().copy(vrView);
  };

  // The presets act on the active view: the volume-rendering view, made active by a click.
  d.Click(vrView.center().x(), vrView.center().y());
  d.Move(away.x(), away.y());
  d.Settle();
  QImage before = d.Grab().copy(vrView);
  int applied = 0;
  for (int page = 0; page < int(kPages.size()); ++page) {
    for (int cell = 0; cell < 9; ++cell) {
      if (kPages[page][cell] == 460) continue;
      std::optional<QImage> after = apply(page, cell);
      if (!after) return;
      if (ChangedPixels(before, *after) <= 200) {
        // Two neighbouring presets may look alike: from a preset that does not, again.
        const int contrast = page == 0 && cell == 2 ? 0 : 2;
        const std::optional<QImage> other = apply(0, contrast);
        if (!other) return;
        after = apply(page, cell);
        if (!after) return;
        EXPECT_GT(ChangedPixels(*other, *after), 200)
            << "cell " << cell + 1 << " of page " << page + 1 << " changed nothing in the VR view";
      }
      before = *after;
      ++applied;
    }
  }
  EXPECT_EQ(applied, 30);
}

}  // namespace
}  // namespace vx::test::journey
