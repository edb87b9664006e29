// The 2D viewer as a user reaches it: the workbench on the demo study, the CT series opened by a
// double click on its thumbnail, the cephalometric panel opened with "头测". The panel stays on the
// screen and leaves the viewer's tool bar and frame bar as they were; "返回" closes the viewer
// while the panel is open; after the panel's "X" a click in the picture places no landmark.
#include <optional>
#include <string>

#include <QImage>
#include <QRect>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The main window's pixels of one dialog unit (journey_paths.cpp) and the viewer's place in it:
// the viewer area spans 570 x 441 units from (1, 16).
constexpr double kUnitX = 1150.0 / 657.0, kUnitY = 973.0 / 458.0;
// The viewer's tool bar: a row of buttons along the viewer's top, "返回" at its right end and
// "头测" where the main window's 1150 pixels place it.
constexpr int kToolbarTop = 2, kToolbarHeight = 30;
constexpr int kReturnFromRight = 20;
constexpr int kCephButtonX = 786;
// The frame bar's strip along the picture's right edge.
constexpr int kFrameStrip = 24;

struct ViewerPlaces {
  QRect viewer;   // on screen
  QRect toolbar;  // the viewer's tool bar
  QRect frameStrip;
  QPoint returnButton, cephButton;
};

ViewerPlaces PlacesOf(const Desktop::Window& main) {
  ViewerPlaces p;
  const int left = main.x + int(1 * kUnitX + 0.5), top = main.y + int(16 * kUnitY + 0.5);
  p.viewer = QRect(left, top, int(570 * kUnitX), int(441 * kUnitY));
  p.toolbar = QRect(left, top + kToolbarTop, p.viewer.width(), kToolbarHeight);
  p.frameStrip = QRect(p.viewer.right() - kFrameStrip, p.toolbar.bottom() + 8, kFrameStrip,
                       p.viewer.height() - kToolbarHeight - 20);
  p.returnButton = QPoint(p.viewer.right() - kReturnFromRight, p.toolbar.center().y());
  p.cephButton = QPoint(main.x + kCephButtonX, p.toolbar.center().y());
  return p;
}

class ViewerJourney : public JourneyTest {
 protected:
  // The workbench with the demo's CT series open in the viewer.
  std::optional<Workbench> ViewerOnDemoStudy() {
    std::optional<DemoStudy> study = MakeDemoStudy(suite());
    if (!study) return std::nullopt;
    std::optional<Workbench> workbench = StartWorkbench(desktop(), suite(), study->exchangeFile);
    if (!workbench || !ChooseFirstSeries(desktop(), *workbench)) return std::nullopt;
    const Desktop::Window& w = workbench->window;
    const QImage list = desktop().Grab(w);
    desktop().DoubleClick(w.x + 130, w.y + 220);
    if (!desktop().WaitUntil([&] { return desktop().Grab(w) != list; }, seconds(10))) {
      ADD_FAILURE() << "a double click on the first thumbnail opened no viewer";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(400), seconds(10));
    return workbench;
  }

  QImage Region(const QRect& r) { return desktop().Grab().copy(r); }

  // The new window (the panel) after a click on "头测".
  std::optional<Desktop::Window> OpenPanel(const ViewerPlaces& places) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    desktop().Click(places.cephButton.x(), places.cephButton.y());
    std::optional<Desktop::Window> panel = desktop().WaitForNewWindow(before, seconds(10));
    desktop().Settle(milliseconds(300), seconds(5));
    if (panel) panel = desktop().Refresh(panel->id);
    return panel;
  }
};

TEST_F(ViewerJourney, TheCephalometricPanelLeavesTheViewersControlsAndReturnWorks) {
  std::optional<Workbench> workbench = ViewerOnDemoStudy();
  ASSERT_TRUE(workbench);
  const ViewerPlaces places = PlacesOf(workbench->window);
  desktop().SaveScreenshot("viewer-open");
  const QImage toolbar = Region(places.toolbar);
  const QImage strip = Region(places.frameStrip);

  std::optional<Desktop::Window> panel = OpenPanel(places);
  ASSERT_TRUE(panel) << "\"头测\" opened no panel";
  desktop().SaveScreenshot("viewer-ceph-panel");
  // Inside the screen's work area, frame included.
  const Desktop::Rect area = desktop().WorkArea();
  EXPECT_GE(panel->OuterLeft(), area.x);
  EXPECT_GE(panel->OuterTop(), area.y);
  EXPECT_LE(panel->OuterRight(), area.x + area.width);
  EXPECT_LE(panel->OuterBottom(), area.y + area.height);
  // The viewer's tool bar ("头测" itself shows pressed now) and frame bar look as before.
  QImage toolbarNow = Region(places.toolbar);
  const QRect cephButton(places.cephButton.x() - 24 - places.toolbar.x(), 0, 48,
                         places.toolbar.height());
  QImage toolbarBefore = toolbar;
  for (QImage* image : {&toolbarNow, &toolbarBefore})
    for (int y = cephButton.top(); y <= cephButton.bottom(); ++y)
      for (int x = cephButton.left(); x <= cephButton.right(); ++x) image->setPixel(x, y, 0);
  EXPECT_LT(DifferingPixels(toolbarNow, toolbarBefore), 20)
      << "the panel covers the viewer's tool bar";
  EXPECT_LT(DifferingPixels(Region(places.frameStrip), strip), 20)
      << "the panel covers the viewer's frame bar";

  // "返回" closes the viewer with the panel open: the list shows again, the panel is gone.
  desktop().Click(places.returnButton.x(), places.returnButton.y());
  const bool closed = desktop().WaitUntil(
      [&] { return DifferingPixels(Region(places.toolbar), toolbar) > 200; }, seconds(10));
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().SaveScreenshot("viewer-returned");
  EXPECT_TRUE(closed) << "\"返回\" did not close the viewer";
  std::optional<Desktop::Window> still = desktop().Refresh(panel->id);
  EXPECT_TRUE(!still || !still->viewable) << "the panel stayed after the viewer closed";
}

TEST_F(ViewerJourney, AfterThePanelIsClosedAClickInThePicturePlacesNoLandmark) {
  std::optional<Workbench> workbench = ViewerOnDemoStudy();
  ASSERT_TRUE(workbench);
  const ViewerPlaces places = PlacesOf(workbench->window);
  std::optional<Desktop::Window> panel = OpenPanel(places);
  ASSERT_TRUE(panel) << "\"头测\" opened no panel";
  // The panel's controls by its dialog units (198 units wide, 474 high): "点位" at (6, 18) and
  // "X" at (182, 2), as wide and high as the panel shows them.
  const double ux = panel->width / 198.0, uy = panel->height / 474.0;
  const auto at = [&](double x, double y) {
    return QPoint(panel->x + int(x * ux + 0.5), panel->y + int(y * uy + 0.5));
  };
  const QPoint place = at(6 + 12, 18 + 11), close = at(182 + 7, 2 + 5);

  // "点位", then a click in the picture: the first landmark is drawn where the click was.
  desktop().Click(place.x(), place.y());
  desktop().Settle(milliseconds(300), seconds(5));
  const QPoint first(places.viewer.left() + places.viewer.width() / 3,
                     places.viewer.top() + places.viewer.height() / 3);
  const QRect firstBox(first - QPoint(12, 12), QSize(25, 25));
  const QImage beforeFirst = Region(firstBox);
  desktop().Click(first.x(), first.y());
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return DifferingPixels(Region(firstBox), beforeFirst) > 10; }, seconds(10)))
      << "no landmark placed while placing";
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().SaveScreenshot("viewer-ceph-landmark");

  // The panel's "X": the panel goes, and a click elsewhere in the picture draws nothing.
  desktop().Click(close.x(), close.y());
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        std::optional<Desktop::Window> now = desktop().Refresh(panel->id);
        return !now || !now->viewable;
      },
      seconds(10)))
      << "the panel's X did not close it";
  desktop().Settle(milliseconds(300), seconds(5));
  const QPoint second(places.viewer.left() + places.viewer.width() * 2 / 3,
                      places.viewer.top() + places.viewer.height() / 2);
  const QRect secondBox(second - QPoint(12, 12), QSize(25, 25));
  const QImage beforeSecond = Region(secondBox);
  desktop().Click(second.x(), second.y());
  desktop().Move(second.x() + 40, second.y() + 40);
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().SaveScreenshot("viewer-ceph-closed-click");
  EXPECT_LT(DifferingPixels(Region(secondBox), beforeSecond), 6)
      << "a click after the panel closed placed a landmark";
}

// "本地文件夹" and "本地DICOM" open the programs' dark file dialogs; the demo study's folder loaded
// through the first shows its CT series on the same first frame as the exchange file's load.
class LoadJourney : public ViewerJourney {
 protected:
  // The main window's buttons along its right edge, 85 units wide, 34 high, by their top.
  static QPoint RightButton(const Desktop::Window& main, int top) {
    return {main.x + main.width - int((657 - 572 - 85 / 2.0) * kUnitX + 0.5),
            main.y + int((top + 34 / 2.0) * kUnitY + 0.5)};
  }
  // The dialog a click opens, its picture saved; how dark it is (mean grey of its client).
  std::optional<Desktop::Window> OpenDialog(QPoint button, const std::string& shot, int* grey) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    desktop().Click(button.x(), button.y());
    std::optional<Desktop::Window> dialog = desktop().WaitForNewWindow(before, seconds(10));
    if (!dialog) return std::nullopt;
    desktop().Settle(milliseconds(400), seconds(10));
    dialog = desktop().Refresh(dialog->id);
    if (!dialog) return std::nullopt;
    desktop().SaveScreenshot(shot);
    const QImage picture = desktop().Grab(*dialog);
    long long sum = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) sum += qGray(picture.pixel(x, y));
    *grey = picture.isNull() ? 255 : int(sum / (picture.width() * picture.height()));
    return dialog;
  }
  // The thumbnails of the first two study panels (pictures 130 x 220 pixels into the window,
  // the panels 278 pixels apart); the CT one is the darker one, its field of view being air
  // round a head where the MR's is noise.
  static constexpr int kPanelPitch = 278;
  QRect CtThumbnail(const Workbench& workbench) {
    const Desktop::Window& w = workbench.window;
    const QImage shot = desktop().Grab();
    QRect best;
    int darkest = 1 << 30;
    for (int panel = 0; panel < 2; ++panel) {
      const QRect r(w.x + 130 - 80, w.y + 220 + panel * kPanelPitch - 80, 160, 160);
      const QImage thumb = shot.copy(r);
      int dim = 0;
      for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x) {
          const int g = qGray(thumb.pixel(x, y));
          dim += g > 6 && g < 60 ? 1 : 0;
        }
      if (dim < darkest) {
        darkest = dim;
        best = r;
      }
    }
    return best;
  }
  // The viewer's picture after a double click on a thumbnail.
  QImage OpenSeries(const Workbench& workbench, QPoint thumbnail) {
    const Desktop::Window& w = workbench.window;
    const QImage list = desktop().Grab(w);
    desktop().DoubleClick(thumbnail.x(), thumbnail.y());
    desktop().WaitUntil([&] { return desktop().Grab(w) != list; }, seconds(10));
    desktop().Settle(milliseconds(400), seconds(10));
    const ViewerPlaces places = PlacesOf(w);
    return desktop().Grab().copy(places.viewer.adjusted(0, kToolbarHeight + 4, 0, 0));
  }
};

TEST_F(LoadJourney, TheFileDialogsAreDarkAndTheFolderLoadOpensLikeTheExchangeFile) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite());
  ASSERT_TRUE(study);
  std::optional<Workbench> workbench = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(workbench);

  // "本地DICOM": the open-files dialog, dark; Escape closes it.
  int grey = 255;
  std::optional<Desktop::Window> files =
      OpenDialog(RightButton(workbench->window, 16), "open-files-dialog", &grey);
  ASSERT_TRUE(files) << "\"本地DICOM\" opened no dialog";
  EXPECT_LT(grey, 90) << "the open-files dialog is light";
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        std::optional<Desktop::Window> now = desktop().Refresh(files->id);
        return !now || !now->viewable;
      },
      seconds(10)));

  // "本地文件夹": the folder dialog, dark; the demo's folder typed and chosen loads the study.
  std::optional<Desktop::Window> folder =
      OpenDialog(RightButton(workbench->window, 50), "open-folder-dialog", &grey);
  ASSERT_TRUE(folder) << "\"本地文件夹\" opened no dialog";
  EXPECT_LT(grey, 90) << "the folder dialog is light";
  std::string path = study->folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  desktop().Type(path);
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        std::optional<Desktop::Window> now = desktop().Refresh(folder->id);
        return !now || !now->viewable;
      },
      seconds(10)))
      << "the folder dialog did not take the typed folder";
  const QImage empty = desktop().Grab(workbench->window);
  ASSERT_TRUE(desktop().WaitUntil(
      [&] { return CountColours(desktop().Grab(workbench->window).copy(100, 150, 300, 200)) > 20; },
      seconds(60)))
      << "the folder's series did not show";
  desktop().Settle(milliseconds(800), seconds(30));
  desktop().SaveScreenshot("folder-loaded");
  const QRect folderThumb = CtThumbnail(*workbench);
  const QImage folderThumbnail = desktop().Grab().copy(folderThumb);
  const QImage byFolder = OpenSeries(*workbench, folderThumb.center());
  Desktop::SaveImage(byFolder, "folder-loaded-viewer");
  suite().StopAll();

  // The same study through the exchange file, in a workbench of its own: the CT series shows
  // and opens on the same first frame.
  std::optional<Workbench> second = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(second);
  desktop().Settle(milliseconds(800), seconds(30));
  desktop().SaveScreenshot("exchange-loaded");
  const QRect exchangeThumb = CtThumbnail(*second);
  const QImage exchangeThumbnail = desktop().Grab().copy(exchangeThumb);
  EXPECT_LT(DifferingPixels(folderThumbnail, exchangeThumbnail), 40)
      << "the CT thumbnail shows another frame after the exchange-file load";
  const QImage byExchange = OpenSeries(*second, exchangeThumb.center());
  Desktop::SaveImage(byExchange, "exchange-loaded-viewer");
  EXPECT_LT(DifferingPixels(byFolder, byExchange), byFolder.width() * byFolder.height() / 200)
      << "the folder load and the exchange-file load open the CT series on different frames";
}

}  // namespace
}  // namespace vx::test::journey
