// The workbench's ways to a study as users take them: "本地文件夹" with the folder typed into its
// dialog, and the exchange file a calling program hands over; both show the series' thumbnails.
// A thumbnail double-clicked opens the 2D viewer on the series, where a drag with the right
// button sets window and level.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"
#include "tests/workbench/study_journeys/workbench_screen.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The list shows pictures of series: many shades over a good part of it.
::testing::AssertionResult ShowsThumbnails(const QImage& list) {
  const int colours = CountColours(list, 128);
  const double share = NonBackgroundShare(list);
  if (colours >= 32 && share >= 0.02) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the series list shows no thumbnails: " << colours
                                       << " colours, " << share * 100.0 << "% off its background";
}

// A tool bar button's centre in the main window by its place in units.
std::pair<int, int> ToolButton(const Desktop::Window& w, int left) {
  return {w.x + kViewerLeft + int((left + 12) * kViewerUnitX),
          w.y + kViewerTop + kToolBarHeight / 2};
}
// The viewer's picture below its tool bar.
QImage ViewerPicture(Desktop& desktop, const Desktop::Window& w) {
  const int top = kViewerTop + kToolBarHeight + 6;
  return desktop.Grab(w).copy(kListLeft, top, kListRight - kListLeft, kListBottom - top);
}

class WorkbenchLoadJourney : public JourneyTest {
 protected:
  // Waits until the list shows thumbnails and the screen is still.
  void ExpectThumbnails(const Workbench& wb, const std::string& screenshot) {
    QImage list;
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          list = ListArea(desktop(), wb.window);
          return bool(ShowsThumbnails(list));
        },
        seconds(40)))
        << ShowsThumbnails(list).message();
    desktop().Settle(milliseconds(500), seconds(20));
    list = ListArea(desktop(), wb.window);
    desktop().SaveScreenshot(screenshot);
    EXPECT_TRUE(ShowsThumbnails(list));
    // The demo study's two series, CT and MR.
    EXPECT_EQ(ThumbnailsInFirstColumn(list), 2) << "not the two series' thumbnails";
  }

  // Double-clicks the first thumbnail and waits for the 2D viewer over the list, showing a
  // picture.
  bool OpenViewer(const Workbench& wb) {
    const QImage list = ListArea(desktop(), wb.window);
    desktop().DoubleClick(wb.window.x + kFirstThumbX, wb.window.y + kFirstThumbY);
    QImage picture;
    const bool shown = desktop().WaitUntil(
        [&] {
          picture = ViewerPicture(desktop(), wb.window);
          return ListArea(desktop(), wb.window) != list && CountColours(picture, 64) >= 16 &&
                 ThumbnailsInFirstColumn(ListArea(desktop(), wb.window)) == 0;
        },
        seconds(30));
    desktop().Settle(milliseconds(400), seconds(20));
    if (!shown)
      ADD_FAILURE() << "no 2D viewer with a picture after a double click on the first thumbnail";
    return shown;
  }
};

TEST_F(WorkbenchLoadJourney, TheFolderDialogLoadsTheStudyAndItsViewerSetsTheWindow) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 160);
  ASSERT_TRUE(study);
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  const QImage empty = ListArea(desktop(), wb->window);

  // "本地文件夹" (85 x 34 units at (572, 50), following the window's right edge).
  const std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(wb->window.x + wb->window.width - int((657 - 572 - 42.5) * kMainUnitX),
                  wb->window.y + int((50 + 17) * kMainUnitY));
  std::optional<Desktop::Window> ask = desktop().FindWindow("选择打开路径", seconds(15));
  ASSERT_TRUE(ask) << "\"本地文件夹\" opened no folder dialog";
  desktop().Settle();
  desktop().SaveScreenshot("workbench-folder-dialog");
  std::string folder = study->folder;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  desktop().Type(folder);
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().Key("Return");
  // A completion list open under the typed path takes the first Return.
  if (!desktop().WaitUntil([&] { return !desktop().Refresh(ask->id); }, seconds(10)))
    desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(ask->id); }, seconds(10)))
      << "the folder dialog stayed open";
  desktop().WaitUntil([&] { return ListArea(desktop(), wb->window) != empty; }, seconds(30));
  ExpectThumbnails(*wb, "workbench-loaded-by-folder");

  // The first thumbnail double-clicked: the 2D viewer shows the series.
  ASSERT_TRUE(OpenViewer(*wb));
  const Desktop::Window& w = wb->window;
  Desktop::SaveImage(desktop().Grab(w).copy(0, 0, w.width, kViewerTop + kToolBarHeight + 12),
                     "workbench-viewer2d-toolbar");
  desktop().SaveScreenshot("workbench-viewer2d");
  const QImage shown = ViewerPicture(desktop(), w);

  // A drag with the right button across the picture sets another window: the picture changes,
  // and stays changed when the button is up.
  const int cx = w.x + (kListLeft + kListRight) / 2, cy = w.y + (kListTop + kListBottom) / 2;
  desktop().Drag(cx, cy, cx + 160, cy + 120, 20, 3);
  QImage after;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        after = ViewerPicture(desktop(), w);
        return after != shown;
      },
      seconds(10)))
      << "the right-button drag left the picture as it was";
  desktop().Settle();
  after = ViewerPicture(desktop(), w);
  EXPECT_NE(after, shown);
  EXPECT_GE(CountColours(after, 64), 8) << "the new window shows a flat picture";
  desktop().SaveScreenshot("workbench-viewer2d-window-level");

  // "表" drops the preset list below itself; its first preset (rows of 20 pixels) sets its
  // window, another picture again.
  const auto [presetsX, presetsY] = ToolButton(w, 73);
  ASSERT_TRUE(DropPresetList(desktop(), presetsX, presetsY));
  const int listX = presetsX - int(12 * kViewerUnitX) + 30;
  const int listY = w.y + kViewerTop + kToolBarHeight + 10;
  desktop().SaveScreenshot("workbench-viewer2d-presets");
  desktop().Click(listX, listY);
  QImage preset;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        preset = ViewerPicture(desktop(), w);
        return preset != after;
      },
      seconds(10)))
      << "the first preset left the picture as it was";
  desktop().Settle();
  desktop().SaveScreenshot("workbench-viewer2d-preset-applied");

  // "返回" closes the viewer: the list with both thumbnails again.
  const auto [returnX, returnY] = ToolButton(w, 639);
  desktop().Click(returnX, returnY);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ThumbnailsInFirstColumn(ListArea(desktop(), w)) == 2; }, seconds(10)))
      << "\"返回\" did not bring the series list back";
}

TEST_F(WorkbenchLoadJourney, TheExchangeFileLoadsTheStudy) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 160);
  ASSERT_TRUE(study);
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(wb);
  ExpectThumbnails(*wb, "workbench-loaded-by-exchange-file");
  ASSERT_TRUE(OpenViewer(*wb));

  // "直线" and a drag across the picture: the line shows along the whole drag, with its caption.
  const Desktop::Window& w = wb->window;
  const QImage plain = ViewerPicture(desktop(), w);
  const auto [lineX, lineY] = ToolButton(w, 196);
  desktop().Click(lineX, lineY);
  const int cx = w.x + (kListLeft + kListRight) / 2, cy = w.y + (kListTop + kListBottom) / 2;
  desktop().Drag(cx - 150, cy, cx + 150, cy, 30, 1);
  QImage measured;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        measured = ViewerPicture(desktop(), w);
        return measured != plain;
      },
      seconds(10)))
      << "the drag with \"直线\" drew nothing";
  desktop().Settle();
  measured = ViewerPicture(desktop(), w);
  desktop().SaveScreenshot("workbench-viewer2d-line");
  // The drag's row in picture coordinates; a column counts when a pixel within two rows of it
  // changed.
  const int top = kViewerTop + kToolBarHeight + 6;
  const int row = cy - w.y - top, from = cx - 150 - w.x - kListLeft;
  int drawn = 0;
  for (int x = from + 5; x < from + 295; ++x) {
    bool changed = false;
    for (int y = row - 2; y <= row + 2; ++y) changed |= measured.pixel(x, y) != plain.pixel(x, y);
    drawn += changed;
  }
  EXPECT_GE(drawn, 280) << "the line is not drawn along the drag";
}

// "头测" shows the cephalometric panel beside the viewer; its "计算" runs the analysis and shows
// its rows; the viewer's "返回" closes the viewer with the panel and shows the list again.
TEST_F(WorkbenchLoadJourney, TheCephalometricPanelComputesAndReturnsToTheList) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 128);
  ASSERT_TRUE(study);
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(wb);
  ExpectThumbnails(*wb, "workbench-ceph-list");
  ASSERT_TRUE(OpenViewer(*wb));
  const Desktop::Window& w = wb->window;

  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [cephX, cephY] = ToolButton(w, 511);
  desktop().Click(cephX, cephY);
  std::optional<Desktop::Window> panel = desktop().WaitForNewWindow(before, seconds(15));
  ASSERT_TRUE(panel) << "\"头测\" showed no panel";
  desktop().Settle();
  panel = desktop().Refresh(panel->id);
  ASSERT_TRUE(panel);
  desktop().SaveScreenshot("workbench-ceph-panel");
  // Inside the screen, and beside (not over) the viewer's tool bar.
  EXPECT_GE(panel->OuterLeft(), 0);
  EXPECT_LE(panel->OuterRight(), desktop().Width());
  EXPECT_GE(panel->OuterTop(), 0);
  EXPECT_LE(panel->OuterBottom(), desktop().Height());
  const auto [returnX, returnY] = ToolButton(w, 639);
  EXPECT_FALSE(returnX >= panel->OuterLeft() && returnX < panel->OuterRight() &&
               returnY >= panel->OuterTop() && returnY < panel->OuterBottom())
      << "the panel covers \"返回\"";

  // "计算" (24 x 22 units at (58, 18) of the panel's 198 x 474): the result rows fill its
  // painting area (from 44 units down).
  const double ux = panel->width / 198.0, uy = panel->height / 474.0;
  auto area = [&] {
    return desktop().Grab(*panel).copy(int(4 * ux), int(44 * uy), int(190 * ux), int(426 * uy));
  };
  const QImage list = area();
  desktop().Click(panel->x + int((58 + 12) * ux), panel->y + int((18 + 11) * uy));
  EXPECT_TRUE(desktop().WaitUntil([&] { return area() != list; }, seconds(15)))
      << "\"计算\" left the panel as it was";
  desktop().Settle();
  desktop().SaveScreenshot("workbench-ceph-computed");

  desktop().Click(returnX, returnY);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ThumbnailsInFirstColumn(ListArea(desktop(), w)) == 2; }, seconds(10)))
      << "\"返回\" did not bring the series list back";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        const std::optional<Desktop::Window> now = desktop().Refresh(panel->id);
        return !now || !now->viewable;
      },
      seconds(10)))
      << "the panel stayed on screen without its viewer";
}

// Region marking, with the marking panel allowed: "标定" shows the panel beside the viewer;
// "涂抹" and a drag across the picture paint a mark over it; "撤销" takes the mark back.
TEST_F(WorkbenchLoadJourney, ARegionMarkIsPaintedAndUndone) {
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "EnableSignDialog", "1"));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 128);
  ASSERT_TRUE(study);
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(wb);
  ExpectThumbnails(*wb, "workbench-mark-list");
  ASSERT_TRUE(OpenViewer(*wb));
  const Desktop::Window& w = wb->window;
  const QImage unmarked = ViewerPicture(desktop(), w);

  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [signX, signY] = ToolButton(w, 535);
  desktop().Click(signX, signY);
  std::optional<Desktop::Window> panel = desktop().WaitForNewWindow(before, seconds(15));
  ASSERT_TRUE(panel) << "\"标定\" showed no marking panel";
  desktop().Settle();
  panel = desktop().Refresh(panel->id);
  ASSERT_TRUE(panel);
  desktop().SaveScreenshot("workbench-mark-panel");
  EXPECT_GE(panel->OuterLeft(), 0);
  EXPECT_LE(panel->OuterRight(), desktop().Width());
  EXPECT_GE(panel->OuterTop(), 0);
  EXPECT_LE(panel->OuterBottom(), desktop().Height());
  // The panel's 102 x 475 units: "涂抹" 31 x 13 at (35, 303), "撤销" 24 x 12 at (2, 436).
  const double ux = panel->width / 102.0, uy = panel->height / 475.0;
  auto at = [&](double x, double y) {
    return std::make_pair(panel->x + int(x * ux), panel->y + int(y * uy));
  };
  const auto [pencilX, pencilY] = at(35 + 15.5, 303 + 6.5);
  desktop().Click(pencilX, pencilY);
  desktop().Settle(milliseconds(200), seconds(5));

  // A stroke across the head, left of the panel.
  const int cx = w.x + (kListLeft + kListRight) / 2, cy = w.y + (kListTop + kListBottom) / 2;
  desktop().Drag(cx - 120, cy - 40, cx + 60, cy + 60, 30, 1);
  QImage marked;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        marked = ViewerPicture(desktop(), w);
        return marked != unmarked;
      },
      seconds(10)))
      << "the stroke painted no mark";
  desktop().Settle();
  marked = ViewerPicture(desktop(), w);
  desktop().SaveScreenshot("workbench-mark-painted");

  const auto [undoX, undoY] = at(2 + 12, 436 + 6);
  desktop().Click(undoX, undoY);
  QImage undone;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        undone = ViewerPicture(desktop(), w);
        return undone != marked;
      },
      seconds(10)))
      << "\"撤销\" left the mark";
  desktop().Settle();
  undone = ViewerPicture(desktop(), w);
  desktop().SaveScreenshot("workbench-mark-undone");
  // Back to the picture before the stroke, apart from the pointer's hover marks: almost every
  // pixel as it was.
  int differing = 0;
  for (int y = 0; y < undone.height(); ++y)
    for (int x = 0; x < undone.width(); ++x)
      differing += undone.pixel(x, y) != unmarked.pixel(x, y);
  EXPECT_LT(differing, undone.width() * undone.height() / 200)
      << differing << " pixels differ from the picture before the stroke";
}

// FileLoadMaxSize below the CT's files: the load leaves them out and says how many, and which
// setting decides it; the MR series, whose files are smaller, shows.
TEST_F(WorkbenchLoadJourney, FilesOverTheLoadSizeAreToldOnce) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 128);
  ASSERT_TRUE(study);
  constexpr std::uintmax_t kLimit = 25000;
  ASSERT_TRUE(
      Suite::WriteIni(suite().SharedIni(), "Voxamo", "FileLoadMaxSize", std::to_string(kLimit)));
  int larger = 0, smaller = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(study->folder))
    if (e.is_regular_file() && e.path().extension() == ".dcm")
      ++(e.file_size() > kLimit ? larger : smaller);
  ASSERT_GT(larger, 0);
  ASSERT_GT(smaller, 0);

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(wb);
  const std::string count =
      std::to_string(larger) + " 个文件大于 " + std::to_string(kLimit) + " 字节";
  std::vector<Desktop::Window> boxes;
  auto says = [&](const Desktop::Window& w, const std::string& text) {
    return bool(FindDialogText(desktop().Grab(), QRect(w.x, w.y, w.width, w.height), text, 0.7));
  };
  std::optional<Desktop::Window> notice;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows())
          if (w.viewable && w.pid == wb->pid && w.id != wb->window.id && says(w, count)) notice = w;
        return notice.has_value();
      },
      seconds(30)))
      << "no notice that " << count;
  if (notice) {
    desktop().Settle();
    desktop().SaveScreenshot("workbench-files-too-large");
    EXPECT_TRUE(says(*notice, "FileLoadMaxSize")) << "the notice does not name the setting";
    desktop().Key("Return");
    EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(notice->id); }, seconds(10)));
  }
  // Told once: no second notice, and the MR series shows.
  QImage list;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        list = ListArea(desktop(), wb->window);
        return ThumbnailsInFirstColumn(list) == 1;
      },
      seconds(30)))
      << "not the MR series alone";
  desktop().Settle(milliseconds(500), seconds(20));
  for (const Desktop::Window& w : desktop().Windows())
    EXPECT_FALSE(w.viewable && w.pid == wb->pid && w.id != wb->window.id)
        << "a second window: " << w.title;
}

}  // namespace
}  // namespace vx::test::journey
