// The cephalometric analysis in the viewer window (X server): a lateral skull radiograph made
// here, the panel opened with button 1224, the landmarks placed by clicks in the picture, the
// analysis run and a measure drawn on the image; the reference guide in a dragged frame. Saves
// screenshots of the viewer with its panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include "platform/messages.h"
#include "resources/init.h"
#include "shared/presets.h"
#include "shared/skinned_controls.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/viewer_test_files.h"
#include "workbench/messages.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/ceph_panel.h"
#include "workbench/viewer2d/ceph_reference.h"
#include "workbench/viewer2d/label_head.h"
#include "workbench/viewer2d/show_image_dialog.h"

namespace vx {
namespace {

using D = CShowImageDialog;
using P = CHeadCastMeasureDialog;
using platform::Point;

// Reference frame -> image pixels of the radiograph made here.
constexpr double kScale = 1.25;
// Together with kTop this is the reference point that falls on image pixel (0, 0).
constexpr double kLeft = 785;
constexpr double kTop = 440;
// At 1.25 pixels per reference unit the film spans 525 / 1.25 = 420 units across and 640 / 1.25 =
// 512 down, that is x from 785 to 1205 and y from 440 to 952.
constexpr int kColumns = 525;
constexpr int kRows = 640;

// Subtracts the corner, then scales: reference (893, 558) becomes (108 * 1.25, 118 * 1.25) = (135,
// 147.5). The result stays fractional, and View() does the rounding.
QPointF ToImage(int x, int y) { return {(x - kLeft) * kScale, (y - kTop) * kScale}; }

// A lateral skull: soft tissue, bone drawn along the reference outline, blurred like a film.
QImage Radiograph() {
  // The outline has to be built before it is read. The placing test calls CephOutline() without
  // building it and relies on SetUp() having come through here.
  BuildCephReferenceOutline();
  const CephReferenceOutline& outline = CephOutline();
  QImage image(kColumns, kRows, QImage::Format_Grayscale8);
  image.fill(18);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(70, 70, 70));
  // The centre lands at (256.25, 325) with radii 312.5 and 318.75, so the ellipse runs off the
  // left, right and bottom edges and the dark fill of 18 remains in the corners.
  painter.drawEllipse(QPointF(ToImage(990, 700)), 250 * kScale, 255 * kScale);
  // Joins the vertices that one polyline lists by index into a single open path, so consecutive
  // indices are neighbours on the drawn line.
  auto stroke = [&](int polyline, int grey, double width) {
    QPainterPath path;
    const std::vector<int>& indices = outline.polylines[static_cast<std::size_t>(polyline)];
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const CephVertex& v = outline.vertices[static_cast<std::size_t>(indices[i])];
      if (i == 0)
        path.moveTo(ToImage(v.x, v.y));
      else
        path.lineTo(ToImage(v.x, v.y));
    }
    // The brush still holds the soft tissue grey from the ellipse. Left set, drawPath() would fill
    // the area enclosed by the polyline as well as stroking it.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(QColor(grey, grey, grey), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
  };
  for (int p = 0; p < kCephPolylineCount; ++p) {
    // Polylines 13 and 15 are drawn fainter and thinner, grey 120 at 3 pixels against 215 at 7 for
    // the others.
    const bool soft = p == 13 || p == 15;
    stroke(p, soft ? 120 : 215, soft ? 3.0 : 7.0);
  }
  // The painter has to release the image before the blur replaces it.
  painter.end();
  // Two box blurs.
  for (int pass = 0; pass < 2; ++pass) {
    // Sums are read from `image` and written to the copy, so a pixel's average never includes
    // neighbours already blurred in the same pass. The outer two rows and columns keep their
    // values, because a 5 x 5 window there would reach outside the image.
    QImage blurred = image;
    for (int y = 2; y < kRows - 2; ++y)
      for (int x = 2; x < kColumns - 2; ++x) {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) sum += qGray(image.pixel(x + dx, y + dy));
        // The window holds 25 samples and the division truncates: 10 pixels of 215 and 15 of 70
        // give 3200 / 25 = 128.
        blurred.setPixel(x, y, qRgb(sum / 25, sum / 25, sum / 25));
      }
    image = blurred.convertToFormat(QImage::Format_Grayscale8);
  }
  return image;
}

// Gives each test a real viewer showing the drawn film, with the panel fetched but not yet opened.
// Tests name positions in reference coordinates and pass them through ToImage(), then View(), then
// Mouse() or Click(), so that events land on the same anatomy whatever the viewer's zoom.
class CephWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
    // Settings, presets and the placing flag are shared by the whole process, so they are reset
    // here to keep one test's leftovers out of the next.
    Settings() = WorkbenchSettings();
    ClearWLPresets();
    LoadBuiltInWLPresets();
    cursors_.Load();
    P::SetPlacingFlag(0);
    host_ = std::make_unique<QWidget>();
    host_->setStyleSheet("background: #202020");
    host_->resize(1180, 1070);
    host_->move(0, 0);
    viewer_ = new D(host_.get());
    viewer_->Create();
    // The viewer reaches the series through this callback, which hands out the address of a
    // fixture member. The collection therefore has to outlive the viewer.
    viewer_->SetOwner({nullptr, [this] { return &collection_; }});
    viewer_->SetCursorSet(&cursors_);
    const platform::Rect r{0, 0, 1000, 1070};
    viewer_->MoveWindow(r);
    viewer_->PlaceInRect(r);
    host_->show();
    // Mouse positions and screen geometry are used later, so the setup stops here if the window
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    viewer_->ShowWindow(true);

    const QImage film = Radiograph();
    viewertest::ViewerImage image;
    image.modality = "CR";
    image.seriesDescription = "Lateral ceph";
    image.studyDescription = "Orthodontic";
    image.columns = kColumns;
    image.rows = kRows;
    image.isSigned = false;
    image.intercept = "0";
    image.windowCentre = "1000";
    image.windowWidth = "2000";
    image.spacing = "0.1\\0.1";
    // Greys 0 to 255 become 0 to 2040, which nearly matches the window of centre 1000 and width
    // 2000: background 18 is stored as 144 and bone 215 as 1720. The lambda keeps its own QImage,
    // so it does not depend on the local `film`.
    image.value = [film](int c, int r) { return qGray(film.pixel(c, r)) * 8; };
    ASSERT_EQ(collection_.AddFile(viewertest::WriteImage(data_.Path(), "ceph.dcm", image)), 0);
    collection_.FinishAll();
    viewer_->SetSeries(collection_.GetAt(0));
    viewer_->ClearStickyTool();
    viewer_->RenderAndShow();
    test::Pump(30);
    // Fetched after the series is shown. The panel object exists before button 1224 is pressed,
    // and the tests check its visibility separately.
    panel_ = viewer_->CephalometricPanel();
    ASSERT_NE(panel_, nullptr);
    panel_->SetScriptPath(VX_HEADCAST_SCRIPT);
  }
  // Destroys the viewer along with its host while the collection and cursors it was given are
  // still alive. viewer_ and panel_ must not be used after this.
  void TearDown() override {
    host_.reset();
    ClearWLPresets();
  }

  // Applies the viewer's current matrix, with the translation in elements 12 and 13, and rounds to
  // whole pixels. With m[0] = 2, m[4] = 0 and m[12] = 10, image x 50 gives 110. The result is
  // relative to the picture control and holds only until the view changes.
  Point View(QPointF image) const {
    const float* m = viewer_->CurrentRequest().viewMatrix;
    const double x = m[0] * image.x() + m[4] * image.y() + m[12];
    const double y = m[1] * image.x() + m[5] * image.y() + m[13];
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
  }
  // Adds the picture control's offset, because the event goes to the viewer itself and not to the
  // picture. `button` is the one that changed and `buttons` those held afterwards, so a move
  // passes no button and a release leaves its own out of `buttons`. Delivery is synchronous, so a
  // test can check the effect at once.
  void Mouse(QEvent::Type type, Point view, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPoint origin = viewer_->Item(D::kPicture)->pos();
    const QPointF local(origin.x() + view.x, origin.y() + view.y);
    QMouseEvent e(type, local, viewer_->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewer_, &e);
  }
  // Moves the pointer to the spot first, as a real mouse would, so the press does not arrive at a
  // place the viewer has had no move for.
  void Click(Point p) {
    Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  // Pixels within two pixels of the segment a-b that are brighter now than in `before`.
  int Brightened(const QImage& before, Point a, Point b) const {
    // `before` has to be a picture of the same size, since both are read at the same coordinates.
    const QImage& shown = viewer_->Shown();
    int n = 0;
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
      for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) {
        // The function returns a squared distance, so 4 stands for two pixels. The scan covers
        // just the bounding box of a and b, which for a horizontal segment is a single row.
        if (SquaredDistancePointToSegment(a, b, {x, y}) > 4.0f) continue;
        // The margin of 40 ignores small changes: a pixel of 100 has to reach 141. One that was
        // already 215 or brighter cannot count, as 255 is not above 255.
        n += qGray(shown.pixel(x, y)) > qGray(before.pixel(x, y)) + 40 ? 1 : 0;
      }
    return n;
  }
  // The panel lies inside the screen's available area and leaves the viewer's tool bar (返回
  // included) and its frame bar free.
  void ExpectPanelClearOfTheViewersControls() {
    const platform::Rect panel = panel_->GetWindowRect();
    const QRect a = viewer_->screen()->availableGeometry();
    EXPECT_GE(panel.left, a.left());
    EXPECT_GE(panel.top, a.top());
    // The right edge is computed as left plus width because QRect::right() is one less than that,
    // while the panel's rectangle has an exclusive right edge.
    EXPECT_LE(panel.right, a.left() + a.width());
    EXPECT_LE(panel.bottom, a.top() + a.height());
    const QRect mine(panel.left, panel.top, panel.Width(), panel.Height());
    for (int id : {D::kReturn, D::kCephalometric, D::kPan, D::kPixelTest}) {
      const QWidget* b = viewer_->Item(id);
      const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
      EXPECT_FALSE(mine.intersects(onScreen)) << "button " << id;
    }
    const QWidget* picture = viewer_->Item(D::kPicture);
    // The frame bar is taken as a strip of kFrameStripWidth along the picture's right edge, over
    // its full height.
    const QPoint corner = picture->mapToGlobal(QPoint(picture->width() - D::kFrameStripWidth, 0));
    EXPECT_FALSE(mine.intersects(QRect(corner, QSize(D::kFrameStripWidth, picture->height()))))
        << "the frame bar";
  }
  // Pumps events first so that pending repaints reach the widgets before the grab.
  void Shot(const std::string& name) {
    test::Pump(80);
    EXPECT_TRUE(test::GrabToPng(host_.get(), test::ScreenshotDir() + name));
  }

  test::TempDir data_{"vx_ceph_window_"};
  SeriesCollection collection_;
  ViewCursorSet cursors_;
  // Declared after the collection and the cursors, so it is destroyed before them even if
  // TearDown() has not reset it.
  std::unique_ptr<QWidget> host_;
  D* viewer_ = nullptr;
  P* panel_ = nullptr;
};

// Runs the whole workflow in order: open the panel, place the points, end the placement, compute,
// then pick measures. The results depend on the points placed before them, so the steps cannot be
// swapped.
TEST_F(CephWindowTest, PlaceTheLandmarksRunTheAnalysisAndDrawAMeasure) {
  QTest::mouseClick(viewer_->Item(D::kCephalometric), Qt::LeftButton);
  test::Pump(30);
  ASSERT_TRUE(panel_->IsWindowVisible());
  EXPECT_EQ(viewer_->Button(D::kCephalometric)->GetCheck(), 1);
  ExpectPanelClearOfTheViewersControls();

  panel_->SendCommand(P::kPlace, platform::BN_CLICKED);
  // The cast gives null both for a missing label and for one of another type, so the assertion
  // covers both before the label is used.
  auto* label = dynamic_cast<LabelHeadCastMeasure*>(panel_->GetLandmarkLabel());
  ASSERT_NE(label, nullptr);

  // Every point landmark in row order; those the drawing does not mark are put where they lie
  // on a real film.
  const CephReferenceOutline& outline = CephOutline();
  const CephVertex extra[] = {{893, 558}, {830, 668}, {930, 760}, {1100, 880}, {815, 604}};
  // Parallel to `extra`: entry k gives the row for position k, so row 4 is placed at (830, 668).
  const int extraRows[] = {1, 4, 30, 31, 56};
  for (int row = 0; row < kCephFirstPlane; ++row) {
    const int v = outline.landmarkVertex[static_cast<std::size_t>(row)];
    // A row with no vertex and no entry in `extraRows` would keep (0, 0), which maps to image
    // (-981.25, -550), well outside the film. A new unmarked landmark therefore needs an entry in
    // both arrays and a larger loop bound.
    CephVertex at{};
    if (v >= 0) {
      at = outline.vertices[static_cast<std::size_t>(v)];
    } else {
      for (int k = 0; k < 5; ++k)
        if (extraRows[k] == row) at = extra[k];
    }
    // The label advances by itself after a click. This stops at the first slip, because otherwise
    // the later clicks would all fill the wrong rows.
    ASSERT_EQ(label->CurrentLandmark(), row);
    Click(View(ToImage(at.x, at.y)));
  }
  // After the last point the selection has moved one past it, onto the first plane row.
  EXPECT_EQ(panel_->SelectedRow(), kCephFirstPlane);
  for (int row = 0; row < kCephFirstPlane; ++row)
    EXPECT_GE(label->GetLandmarkPoint(row, nullptr), 0) << row;
  Shot("ceph_window_placed.png");

  // A right click ends the placement.
  const Point corner = View(ToImage(1150, 480));
  // The spot maps to image (456.25, 50), near the upper right of the film.
  Mouse(QEvent::MouseButtonPress, corner, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, corner, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(label->State(), LabelBase::kStateFinished);
  EXPECT_EQ(P::PlacingFlag(), 0);

  panel_->SendCommand(P::kCompute, platform::BN_CLICKED);
  ASSERT_EQ(panel_->Results().size(), 15u) << panel_->RunMessage();
  for (const HeadMeasureRow& row : panel_->Results()) EXPECT_NE(row[2], "---") << row[0];
  // Shown() refers to the live picture, so a deep copy is needed to compare against after the
  // measure is drawn.
  const QImage before = viewer_->Shown().copy();
  // Five pixels into the row with zero-based index 2, which is the index the label must then
  // report as highlighted.
  panel_->ClickArea(P::kHeaderHeight + P::kRowHeight * 2 + 5);  // IMPA
  EXPECT_EQ(label->GetHighlightedMeasure(), 2);
  // White lines along the mandibular plane and the lower incisor's axis.
  EXPECT_GT(Brightened(before, View(ToImage(886, 855)), View(ToImage(1102, 920))), 100);
  // The limit is lower because the segment is shorter: about 80 image pixels, against about 282
  // for the plane above.
  EXPECT_GT(Brightened(before, View(ToImage(1124, 796)), View(ToImage(1090, 850))), 40);
  Shot("ceph_window_analysed.png");
  panel_->ClickArea(P::kHeaderHeight + P::kRowHeight * 6 + 5);  // Wits
  Shot("ceph_window_wits.png");

  // The panel's X hides it and releases 1224.
  QTest::mouseClick(panel_->Item(P::kClose), Qt::LeftButton);
  EXPECT_FALSE(panel_->IsWindowVisible());
  EXPECT_EQ(viewer_->Button(D::kCephalometric)->GetCheck(), 0);
}

// The panel's place: beside the viewer where the screen has room, else over the picture clear of
// its tool bar and frame bar; never beyond the screen.
TEST(CephPanelPlace, BesideTheViewerOrClearOfItsControls) {
  struct Case {
    const char* name;
    platform::Rect window;
    int toolbarBottom;
    platform::Rect available;
    platform::Rect expected;
  };
  const platform::Size panel{297, 770};
  // Beside the window the panel is centred on its height: (900 - 770) / 2 = 65, and on the left it
  // starts at 600 - 297 = 303. Over the picture its right edge meets the frame bar, 1876 for a
  // window ending at 1900. In the last case centring would give 50 + (750 - 770) / 2 = 40, so the
  // top moves down to 86 and the height is cut to 714.
  const Case cases[] = {
      {"room on the right", {0, 0, 1000, 900}, 36, {0, 0, 1920, 1040}, {1000, 65, 1297, 835}},
      {"room on the left only", {600, 0, 1920, 1000}, 36, {0, 0, 1920, 1040}, {303, 115, 600, 885}},
      {"no room beside: over the picture",
       {0, 0, 1900, 1000},
       36,
       {0, 0, 1920, 1040},
       {1579, 115, 1876, 885}},
      {"lower than the panel: it shrinks below the tool bar",
       {100, 50, 1280, 800},
       86,
       {0, 0, 1280, 800},
       {959, 86, 1256, 800}},
  };
  for (const Case& c : cases) {
    P::ViewerPlaces places;
    places.window = c.window;
    places.toolbarBottom = c.toolbarBottom;
    places.frameStrip = {c.window.right - D::kFrameStripWidth, c.toolbarBottom, c.window.right,
                         c.window.bottom};
    places.available = c.available;
    EXPECT_EQ(P::PlaceBeside(places, panel), c.expected) << c.name;
  }
}

// Closing the panel ends the landmark tool: later clicks, and the pixel test's point, act with the
// viewer's tools and place no landmark.
TEST_F(CephWindowTest, ClosingThePanelEndsTheLandmarkPlacement) {
  QTest::mouseClick(viewer_->Item(D::kCephalometric), Qt::LeftButton);
  test::Pump(30);
  panel_->SendCommand(P::kPlace, platform::BN_CLICKED);
  auto* label = dynamic_cast<LabelHeadCastMeasure*>(panel_->GetLandmarkLabel());
  ASSERT_NE(label, nullptr);
  // The spot does not choose the landmark: the click fills row 0, the current one, and the label
  // moves on to row 1.
  Click(View(ToImage(893, 558)));
  ASSERT_EQ(label->CurrentLandmark(), 1);
  ASSERT_GE(label->GetLandmarkPoint(0, nullptr), 0);

  QTest::mouseClick(panel_->Item(P::kClose), Qt::LeftButton);
  test::Pump(20);
  EXPECT_FALSE(panel_->IsWindowVisible());
  // The placement is recorded in three places, the shared flag, the label's state and the
  // manager's current label, and closing has to clear them together.
  EXPECT_EQ(P::PlacingFlag(), 0);
  EXPECT_EQ(label->State(), LabelBase::kStateFinished);
  EXPECT_EQ(viewer_->Labels().Current(), nullptr);
  Click(View(ToImage(1000, 700)));
  EXPECT_LT(label->GetLandmarkPoint(1, nullptr), 0) << "a click after closing placed a landmark";
  EXPECT_GE(label->GetLandmarkPoint(0, nullptr), 0) << "the placed landmark stays";

  // Placing again with the panel open, then the pixel test's point: the click picks the point.
  QTest::mouseClick(viewer_->Item(D::kCephalometric), Qt::LeftButton);
  test::Pump(20);
  panel_->SendCommand(P::kPlace, platform::BN_CLICKED);
  ASSERT_EQ(viewer_->Labels().Current(), label);
  // The flag is checked before the click, so it is the message itself that has to end the
  // placement.
  platform::SendMessage(viewer_, WM_PIXEL_TEST, 2, 0);
  EXPECT_EQ(P::PlacingFlag(), 0);
  const Point at = View(ToImage(1100, 880));
  Click(at);
  EXPECT_LT(label->GetLandmarkPoint(1, nullptr), 0) << "the pixel test's click placed a landmark";
  // View() rounds to a whole view pixel, so the point read back can differ slightly from (393.75,
  // 550). The tolerance of 2 image pixels absorbs that.
  EXPECT_NEAR(viewer_->PixelTestPoint()[0], ToImage(1100, 880).x(), 2.0);
  EXPECT_NEAR(viewer_->PixelTestPoint()[1], ToImage(1100, 880).y(), 2.0);

  // "返回" with the panel open closes the viewer and the panel with it.
  ASSERT_TRUE(panel_->IsWindowVisible());
  viewer_->SendCommand(D::kReturn, platform::BN_CLICKED);
  test::Pump(20);
  EXPECT_FALSE(viewer_->isVisible());
  EXPECT_FALSE(panel_->IsWindowVisible());
  EXPECT_EQ(viewer_->Button(D::kCephalometric)->GetCheck(), 0);
}

TEST_F(CephWindowTest, AFrameShowsTheReferenceGuide) {
  QTest::mouseClick(viewer_->Item(D::kCephalometric), Qt::LeftButton);
  panel_->SendCommand(P::kNewMeasure, platform::BN_CLICKED);
  auto* label = dynamic_cast<LabelHeadCastMeasure*>(panel_->GetLandmarkLabel());
  ASSERT_NE(label, nullptr);
  // This button starts the label in frame mode, where a drag sets two corners instead of clicks
  // setting single landmarks.
  EXPECT_EQ(label->PlacementMode(), LabelHeadCastMeasure::kModeFrame);
  // Drag the frame from sella to menton of the film.
  const Point from = View(ToImage(kCephReferenceLeft, kCephReferenceTop));
  const Point to = View(
      ToImage(kCephReferenceLeft + kCephReferenceWidth, kCephReferenceTop + kCephReferenceHeight));
  Mouse(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  // A move halfway with the button held makes this a real drag, not a jump from corner to corner.
  Mouse(QEvent::MouseMove, {(from.x + to.x) / 2, (from.y + to.y) / 2}, Qt::NoButton,
        Qt::LeftButton);
  Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  // Releasing the button finishes the frame; point placement needed a right click for that.
  EXPECT_EQ(label->State(), LabelBase::kStateFinished);
  EXPECT_EQ(label->ImagePoints().size(), 2u);
  // The row picked in the list gets the yellow square in the guide.
  panel_->ClickArea(P::kHeaderHeight + P::kRowHeight * 9 + 5);  // A
  // Renders again so the picture scanned below includes the newly selected row.
  viewer_->RenderAndShow();
  const QImage& shown = viewer_->Shown();
  int blue = 0, yellow = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      // Removes the alpha byte, so an opaque 0xFF00A2E8 compares equal to 0x00A2E8. The match is
      // exact, and blended edge pixels are not counted.
      const QRgb p = shown.pixel(x, y) & 0xFFFFFF;
      blue += p == 0x00A2E8;
      yellow += p == 0xFFFF00;
    }
  EXPECT_GT(blue, 1000);
  EXPECT_GT(yellow, 20);
  Shot("ceph_window_guide.png");
}

TEST_F(CephWindowTest, TheWheelScrollsThePanelAndAToolFinishesPlacing) {
  QTest::mouseClick(viewer_->Item(D::kCephalometric), Qt::LeftButton);
  panel_->SendCommand(P::kPlace, platform::BN_CLICKED);
  auto* label = dynamic_cast<LabelHeadCastMeasure*>(panel_->GetLandmarkLabel());
  ASSERT_NE(label, nullptr);
  Click(View(ToImage(1099, 526)));
  EXPECT_EQ(label->GetLandmarkPoint(0, nullptr), 0);

  // While the panel is shown the wheel scrolls its list.
  const QPoint inside = viewer_->Item(D::kPicture)->geometry().center();
  // An angle delta of -120 is one standard notch towards the user, which must move the list by
  // exactly one row.
  QWheelEvent wheel(inside, viewer_->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewer_, &wheel);
  EXPECT_EQ(panel_->ListScroll(), -P::kRowHeight);

  // Picking the pan tool finishes the landmark label.
  QTest::mouseClick(viewer_->Item(D::kPan), Qt::LeftButton);
  EXPECT_EQ(label->State(), LabelBase::kStateFinished);
  EXPECT_EQ(viewer_->Labels().Current(), nullptr);
  EXPECT_EQ(P::PlacingFlag(), 0);
  // The panel's own button has to be released too, or it would still show placement as active.
  EXPECT_EQ(panel_->Button(P::kPlace)->GetCheck(), 0);

  // Hidden, the panel no longer takes the wheel.
  QTest::mouseClick(viewer_->Item(D::kCephalometric), Qt::LeftButton);
  EXPECT_FALSE(panel_->IsWindowVisible());
  QApplication::sendEvent(viewer_, &wheel);
  // Had the hidden panel taken the second notch, the offset would be two rows.
  EXPECT_EQ(panel_->ListScroll(), -P::kRowHeight);
}

}  // namespace
}  // namespace vx
