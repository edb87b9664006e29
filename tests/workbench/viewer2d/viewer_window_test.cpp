// The 2D viewer in the main window on a real X server: a double click on the demo CT's
// thumbnail opens it over the viewer area, the keys step frames and choose presets through the
// main window, the viewer follows the window's size and the return button hides it; screenshots
// of the demo CT at two window settings with the ruler and the orientation letters.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "resources/init.h"
#include "shared/presets.h"
#include "shared/skinned_controls.h"
#include "tests/support/dicom_files.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/main_window_test_util.h"
#include "tools/demo_study.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/viewer2d/show_image_dialog.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CvxSlicoraDlg;
using V = CShowImageDialog;
using platform::Point;
using platform::Rect;

const bool kSandboxed = test::UseSandboxHome("vx_viewer_window_");

class ViewerWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSandboxed);
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    RemoteProfile() = RemoteArchiveProfile();
    ClearWLPresets();
    LoadBuiltInWLPresets();
    dialog_ = std::make_unique<D>(config_.Path());
    ASSERT_TRUE(test::ShowMainWindow(*dialog_));
    Settings().DumpFilenameToIni = 0;
    ASSERT_NE(dialog_->Viewer(), nullptr);
    EXPECT_FALSE(dialog_->ViewerShown());
  }
  void TearDown() override {
    if (dialog_) {
      dialog_->close();
      dialog_.reset();
    }
    ClearWLPresets();
  }

  void AddDemoStudy(int slices, int size) {
    demo::DemoStudyOptions options;
    options.folder = data_ / "demo";
    options.slices = slices;
    options.size = size;
    std::string message;
    ASSERT_NE(demo::WriteDemoStudy(options, message), demo::DemoWriteResult::kFailed) << message;
    for (const std::string& f : test::DicomFilesUnder(options.folder))
      ASSERT_EQ(dialog_->Collection()->AddFile(f), 0) << f;
    dialog_->Collection()->FinishAll();
    test::Pump(100);
  }
  StudyPanel* CtPanel() {
    ListShowPanel* panels = dialog_->ListShow().PanelView();
    for (int i = 0; panels != nullptr && i < panels->PanelCount(); ++i)
      if (panels->PanelAt(i)->modality.rfind("CT", 0) == 0) return panels->PanelAt(i);
    return nullptr;
  }
  // A list point in the window's client coordinates.
  QPoint InWindow(Point p) const {
    return dialog_->Item(D::kListArea)->mapTo(dialog_.get(), QPoint(p.x, p.y));
  }
  Rect ViewerArea() const { return dialog_->ItemRect(D::kViewerArea); }
  Rect ViewerRect() const {
    const QRect g = dialog_->Viewer()->geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  }
  void Key(Qt::Key key) {
    QTest::keyClick(dialog_.get(), key);
    test::Pump(20);
  }
  void Shot(const std::string& name) {
    test::Pump(150);
    EXPECT_TRUE(test::GrabToPng(dialog_.get(), test::ScreenshotDir() + name));
  }

  test::TempDir config_{"vx_viewer_window_cfg_"};
  test::TempDir data_{"vx_viewer_window_data_"};
  std::unique_ptr<D> dialog_;
};

TEST_F(ViewerWindowTest, TheDemoCtOpensFromTheListAndIsRead) {
  AddDemoStudy(40, 256);
  StudyPanel* ct = CtPanel();
  ASSERT_NE(ct, nullptr);
  const int ctId = ct->series[0]->request.seriesId;
  // A double click on the thumbnail, as the user opens a series.
  const Rect thumb = ct->series[0]->thumbRect;
  const QPoint at = InWindow({(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2});
  QTest::mouseMove(dialog_.get(), at);
  QTest::mouseDClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier, at);
  test::Pump(50);
  ASSERT_TRUE(dialog_->ViewerShown());
  V* viewer = dialog_->Viewer();
  EXPECT_EQ(viewer->CurrentRequest().seriesId, ctId);
  EXPECT_EQ(viewer->SelectedSeriesId(), ctId);
  EXPECT_EQ(ViewerRect(), ViewerArea());
  EXPECT_EQ(viewer->FrameCount(), 40);
  // The demo CT is axial: R left, L right, A top, P bottom.
  ASSERT_TRUE(viewer->HasOrientation());
  EXPECT_EQ(ComputeOrientationLetters(viewer->OrientationMatrix()),
            (OrientationLetters{"R", "L", "A", "P"}));
  // Its first window is the brain window.
  EXPECT_EQ(viewer->CurrentRequest().windowWidth, 80.0f);
  EXPECT_EQ(viewer->CurrentRequest().windowLevel, 40.0f);

  // Page Down through the main window: exactly one frame per press; Page Up back.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(viewer->FrameIndex(), 1);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(viewer->FrameIndex(), 2);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(viewer->FrameIndex(), 1);
  // The wheel over the viewer steps too; on to a slice through the middle of the head.
  const QPointF inside(viewer->rect().center());
  for (int i = 0; i < 20; ++i) {
    QWheelEvent e(inside, viewer->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &e);
  }
  EXPECT_EQ(viewer->FrameIndex(), 21);
  viewer->RenderAndShow();
  // The pointer over the frame-bar strip shows the bar.
  const QPoint strip =
      viewer->Item(V::kPicture)->mapTo(viewer, QPoint(viewer->Item(V::kPicture)->width() - 6, 200));
  QMouseEvent move(QEvent::MouseMove, QPointF(strip), QPointF(viewer->mapToGlobal(strip)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewer, &move);
  EXPECT_TRUE(viewer->FrameBarHovered());
  Shot("viewer2d_ct_frame_bar.png");
  // The pointer back over the picture: the bar goes, the texts and the ruler show whole.
  const QPoint middle = viewer->Item(V::kPicture)->geometry().center();
  QMouseEvent back(QEvent::MouseMove, QPointF(middle), QPointF(viewer->mapToGlobal(middle)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewer, &back);
  EXPECT_FALSE(viewer->FrameBarHovered());
  Shot("viewer2d_ct_brain.png");

  // F9 through the main window: the bone preset.
  Key(Qt::Key_F9);
  EXPECT_EQ(viewer->CurrentRequest().windowWidth, 1600.0f);
  EXPECT_EQ(viewer->CurrentRequest().windowLevel, 500.0f);
  Shot("viewer2d_ct_bone.png");

  // The window grows: the viewer follows its area and the picture keeps its place.
  dialog_->resize(1400, 940);
  dialog_->LayoutControls(dialog_->GetWindowRect());
  test::Pump(50);
  EXPECT_EQ(ViewerRect(), ViewerArea());
  EXPECT_EQ(viewer->ViewWidth(), viewer->Item(V::kPicture)->width());

  // Images arriving for the shown series raise its frame count.
  dialog_->UpdateViewerFrameCount(ctId);
  EXPECT_EQ(viewer->FrameCount(), 40);

  // The return button hides the viewer; the list shows again and takes the keys.
  viewer->Button(V::kReturn)->click();
  test::Pump(20);
  EXPECT_FALSE(dialog_->ViewerShown());
  const int frame = viewer->FrameIndex();
  Key(Qt::Key_PageDown);
  EXPECT_EQ(viewer->FrameIndex(), frame);
}

TEST_F(ViewerWindowTest, OpeningByIndexAndNothingForAMissingSeries) {
  AddDemoStudy(4, 64);
  dialog_->ShowSeriesInViewer(1, 9999);
  EXPECT_FALSE(dialog_->ViewerShown());
  dialog_->ShowSeriesInViewer(0, dialog_->Collection()->GetCount());
  EXPECT_FALSE(dialog_->ViewerShown());
  dialog_->ShowSeriesInViewer(0, 1);
  ASSERT_TRUE(dialog_->ViewerShown());
  EXPECT_EQ(dialog_->Viewer()->CurrentRequest().seriesId, dialog_->Collection()->GetAt(1)->GetId());
  // The slider hides the viewer.
  dialog_->ApplyThumbnailsPerRow(50, true);
  EXPECT_FALSE(dialog_->ViewerShown());
}

}  // namespace
}  // namespace vx
