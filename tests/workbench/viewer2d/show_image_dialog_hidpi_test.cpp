// The 2D viewer on a screen of device pixel ratio 2: it renders at device pixels, so the frame
// is as sharp as the screen, while mouse points, the overlay's lengths and texts and the labels'
// handles keep their size on the screen.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "resources/init.h"
#include "shared/presets.h"
#include "shared/utility_draw.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/viewer_test_files.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/show_image_dialog.h"
#include "workbench/viewer2d/view_transform.h"

namespace vx {
namespace {

using D = CShowImageDialog;
using platform::Point;
using viewertest::ViewerImage;

// Set before the application starts, which reads it once.
const bool kScaled = [] {
  setenv("QT_SCALE_FACTOR", "2", 1);
  return true;
}();

// The picture area in widget (logical) pixels: wide enough for the whole toolbar.
constexpr int kW = 1000;
constexpr int kH = 560;

class HiDpiViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    ClearWLPresets();
    LoadBuiltInWLPresets();
    cursors_.Load();
    host_ = std::make_unique<QWidget>();
    viewer_ = new D(host_.get());
    viewer_->Create();
    viewer_->SetOwner({nullptr, [this] { return &collection_; }});
    viewer_->SetCursorSet(&cursors_);
    const platform::Rect picture = viewer_->ItemRect(D::kPicture);
    const platform::Rect window = viewer_->GetClientRect();
    const platform::Rect r{0, 0, kW + window.Width() - picture.Width(),
                           kH + window.Height() - picture.Height()};
    host_->resize(r.Width(), r.Height());
    viewer_->MoveWindow(r);
    viewer_->PlaceInRect(r);
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    viewer_->ShowWindow(true);

    ViewerImage image;
    image.columns = image.rows = 64;
    image.windowWidth = "300";
    image.windowCentre = "60";
    const std::string folder = data_.Path() + "series";
    ASSERT_EQ(collection_.AddFile(viewertest::WriteImage(folder, "1.dcm", image)), 0);
    collection_.FinishAll();
    viewer_->SetSeries(collection_.GetAt(0));
    viewer_->RenderAndShow();
    test::Pump(20);
  }
  void TearDown() override {
    host_.reset();
    ClearWLPresets();
  }

  // A mouse event at a point of the picture area in widget pixels.
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF local(viewer_->Item(D::kPicture)->pos() + at);
    QMouseEvent e(type, local, viewer_->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewer_, &e);
  }
  // The rows of the shown picture in [top, bottom) with a pixel of the colour in columns
  // [left, right).
  int RowsWithColour(int left, int top, int right, int bottom, platform::COLORREF colour) const {
    const QImage& shown = viewer_->Shown();
    int rows = 0;
    for (int y = top; y < bottom; ++y) {
      bool found = false;
      for (int x = left; x < right && !found; ++x) {
        const QRgb p = shown.pixel(x, y);
        found = qRed(p) == static_cast<int>(platform::GetRValue(colour)) &&
                qGreen(p) == static_cast<int>(platform::GetGValue(colour)) &&
                qBlue(p) == static_cast<int>(platform::GetBValue(colour));
      }
      rows += found;
    }
    return rows;
  }

  test::TempDir data_{"vx_viewer2d_hidpi_"};
  SeriesCollection collection_;
  ViewCursorSet cursors_;
  std::unique_ptr<QWidget> host_;
  D* viewer_ = nullptr;  // a child of host_
};

TEST_F(HiDpiViewerTest, TheFrameIsRenderedAtDevicePixels) {
  ASSERT_EQ(viewer_->Scale(), 2.0f);
  EXPECT_EQ(viewer_->Item(D::kPicture)->width(), kW);
  EXPECT_EQ(viewer_->ViewWidth(), 2 * kW);
  EXPECT_EQ(viewer_->ViewHeight(), 2 * kH);
  EXPECT_EQ(viewer_->Frame().width, 2 * kW);
  EXPECT_EQ(viewer_->Shown().width(), 2 * kW);
  EXPECT_EQ(viewer_->SharedImage().Width(), 2 * kW);
  // The fitted frame fills 95 percent of the device pixels' height.
  float fit[16];
  FitViewMatrix(fit, 64, 64, 2 * kW, 2 * kH);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(viewer_->CurrentRequest().viewMatrix[i], fit[i]);
  // The labels see the ratio.
  EXPECT_EQ(viewer_->BuildViewContext().pixelRatio, 2.0f);
  EXPECT_EQ(viewer_->BuildViewContext().viewWidth, 2 * kW);
}

TEST_F(HiDpiViewerTest, MousePointsAreTakenInDevicePixels) {
  const struct {
    QPoint widget;
    Point view;
  } cases[] = {{{0, 0}, {0, 0}}, {{10, 7}, {20, 14}}, {{kW - 1, kH - 1}, {2 * kW - 2, 2 * kH - 2}}};
  for (const auto& c : cases)
    EXPECT_EQ(viewer_->ClientToView({viewer_->Item(D::kPicture)->x() + c.widget.x(),
                                     viewer_->Item(D::kPicture)->y() + c.widget.y()}),
              c.view);
  // A pan of 30 widget pixels moves the picture by 60 device pixels.
  viewer_->PressStickyTool(D::kModePan);
  const float x0 = viewer_->CurrentRequest().viewMatrix[12];
  Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {130, 100}, Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {130, 100}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FLOAT_EQ(viewer_->CurrentRequest().viewMatrix[12] - x0, 60.0f);
}

TEST_F(HiDpiViewerTest, TheOverlayKeepsItsSizeOnTheScreen) {
  // The image line "Im: 1/1" is about 16 widget pixels high: over 20 device rows.
  EXPECT_GT(RowsWithColour(0, 0, 200, 60, kOverlayAccent), 20);
  // The frame bar's hot strip is 24 widget pixels wide.
  Mouse(QEvent::MouseMove, {kW - 20, 100}, Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(viewer_->FrameBarHovered());
  Mouse(QEvent::MouseMove, {kW - 30, 100}, Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(viewer_->FrameBarHovered());
  test::Pump(50);
  EXPECT_TRUE(test::GrabToPng(host_.get(), test::ScreenshotDir() + "viewer2d_hidpi.png"));
}

}  // namespace
}  // namespace vx
