// The series list in the main window on a real X server: the demo study's panels and thumbnails,
// mouse input routed from the window to the list, the fold, sort and filter commands, the tile
// view, a search clearing the panels under the tile view, and screenshots of each.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "platform/gui/dialog.h"
#include "resources/init.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/list_show_fixtures.h"
#include "tests/workbench/shell/main_window_test_util.h"
#include "tools/demo_study.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CvxSlicoraDlg;
using platform::Point;
using platform::Rect;

// The user data, home and runtime folders of this test.
const bool kSandboxed = test::UseSandboxHome("vx_list_window_");

using test::DicomFilesUnder;

class ListWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSandboxed);
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    RemoteProfile() = RemoteArchiveProfile();
    dialog_ = std::make_unique<D>(config_.Path());
    ASSERT_TRUE(test::ShowMainWindow(*dialog_));
    Settings().DumpFilenameToIni = 0;
  }
  void TearDown() override {
    if (dialog_) {
      dialog_->ListShow().ShowPanels();
      dialog_->close();
      dialog_.reset();
    }
  }

  // Files added on the UI thread, as single files are, then every series finished.
  void AddFiles(const std::vector<std::string>& files) {
    for (const std::string& f : files) ASSERT_EQ(dialog_->Collection()->AddFile(f), 0) << f;
    dialog_->Collection()->FinishAll();
    test::Pump(100);
  }
  void AddDemoStudy(const std::string& name, int slices, int size) {
    demo::DemoStudyOptions options;
    options.folder = data_ / name;
    options.slices = slices;
    options.size = size;
    std::string message;
    ASSERT_NE(demo::WriteDemoStudy(options, message), demo::DemoWriteResult::kFailed) << message;
    AddFiles(DicomFilesUnder(options.folder));
  }
  // A second patient: interleaved series, a multi-frame file and a series whose pixels are
  // still JPEG lossless.
  void AddSecondPatient() {
    listtest::TestImage a;
    a.patientName = "LI^SI";
    a.patientSex = "F";
    a.studyDate = "20210606";
    a.modality = "CT";
    a.size = 64;
    a.seriesUid = "1.2.3.1";
    a.description = "Abdomen";
    listtest::TestImage b = a;
    b.seriesUid = "1.2.3.2";
    b.description = "Abdomen bone";
    b.frameValues = {1600};
    std::vector<std::string> files;
    const std::string folder = data_ / "second";
    for (int i = 0; i < 3; ++i) {
      a.instance = b.instance = i + 1;
      a.z = b.z = static_cast<float>(i);
      a.frameValues = {static_cast<std::uint16_t>(700 + 150 * i)};
      files.push_back(listtest::WriteImage(folder, "a" + std::to_string(i) + ".dcm", a));
      files.push_back(listtest::WriteImage(folder, "b" + std::to_string(i) + ".dcm", b));
    }
    listtest::TestImage multi = a;
    multi.seriesUid = "1.2.3.3";
    multi.description = "Cine";
    multi.frameValues = {300, 1000, 1700};
    files.push_back(listtest::WriteImage(folder, "multi.dcm", multi));
    listtest::TestImage jpeg = a;
    jpeg.seriesUid = "1.2.3.4";
    jpeg.description = "Lossless";
    jpeg.encapsulated = true;
    files.push_back(listtest::WriteImage(folder, "jpeg.dcm", jpeg));
    AddFiles(files);
  }

  QWidget* ListArea() const { return dialog_->Item(D::kListArea); }
  ListShowManager& List() { return dialog_->ListShow(); }
  ListShowPanel& Panels() { return *List().PanelView(); }
  // A list point in the window's client coordinates.
  QPoint InWindow(Point p) const { return ListArea()->mapTo(dialog_.get(), QPoint(p.x, p.y)); }
  static Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

  // A pointer move without buttons, delivered as the window system delivers it: to the widget
  // under the pointer (the list area), which hands it on to the window.
  void MoveTo(Point p) {
    const QPoint at = InWindow(p);
    QWidget* target = dialog_->childAt(at);
    if (target == nullptr) target = dialog_.get();
    const QPointF local = target->mapFrom(dialog_.get(), QPointF(at));
    QMouseEvent e(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    test::Pump(30);
  }
  void ClickAt(Point p) {
    MoveTo(p);
    QTest::mouseClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier, InWindow(p));
    test::Pump(30);
  }
  void DoubleClickAt(Point p) {
    MoveTo(p);
    QTest::mouseDClick(dialog_.get(), Qt::LeftButton, Qt::NoModifier, InWindow(p));
    test::Pump(30);
  }
  StudyPanel* PanelNamed(const std::string& prefix) {
    for (int i = 0; i < Panels().PanelCount(); ++i)
      if (Panels().PanelAt(i)->patientName.rfind(prefix, 0) == 0 &&
          Panels().PanelAt(i)->modality.rfind("CT", 0) == 0)
        return Panels().PanelAt(i);
    return nullptr;
  }
  // The grey of the list area as shown on screen at p; -1 when not grey.
  int ScreenGrey(Point p) {
    const QImage shot = ListArea()->grab().toImage();
    const QRgb c = shot.pixel(p.x, p.y);
    return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) ? qRed(c) : -1;
  }
  void Shot(const std::string& name) {
    test::Pump(150);
    EXPECT_TRUE(test::GrabToPng(dialog_.get(), test::ScreenshotDir() + name));
  }

  test::TempDir config_{"vx_list_window_cfg_"};
  test::TempDir data_{"vx_list_window_data_"};
  std::unique_ptr<D> dialog_;
};

TEST_F(ListWindowTest, TheDemoStudyAppearsAsPanelsAndTheMouseDrivesTheList) {
  AddDemoStudy("demo1", 24, 128);
  AddDemoStudy("demo2", 16, 96);
  AddSecondPatient();
  // CT and MR of the demo patient, the second patient's CT.
  ASSERT_EQ(Panels().PanelCount(), 3);
  EXPECT_EQ(dialog_->GetItemText(D::kPatientCount), "患者卡数：3");
  StudyPanel* demoCt = PanelNamed(demo::kDemoPatientName);
  ASSERT_NE(demoCt, nullptr);
  ASSERT_EQ(demoCt->series.count, 2);
  StudyPanel* second = PanelNamed("LI^SI");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->series.count, 4);
  // Show a slice through the middle of the head rather than the skull base.
  for (StudyPanel* p : {demoCt, Panels().PanelAt(1)})
    for (int i = 0; i < p->series.count; ++i)
      p->series[i]->request.frameIndex = p->series[i]->request.frameCount / 2;
  List().Paint();
  test::Pump(50);

  // The picture on screen is the composed one: the head's middle is not black.
  const Rect ct = demoCt->series[0]->thumbRect;
  EXPECT_GT(ScreenGrey(Centre(ct)), 20);
  Shot("list_show_demo.png");

  // Sorting by name through the button: LI^SI comes before the demo patient's name (王).
  dialog_->OnCommand(D::kSortName, platform::BN_CLICKED);
  EXPECT_EQ(Panels().PanelAt(0), second);
  test::Pump(50);
  // The encapsulated series' thumbnail is the flat placeholder (0x2E2E2E) below its label.
  const Rect jpeg = second->series[3]->thumbRect;
  const QImage shown = ListArea()->grab().toImage();
  EXPECT_EQ(shown.pixel(jpeg.left + 12, jpeg.top + jpeg.Height() * 2 / 3) & 0xFFFFFFu, 0x2E2E2Eu);

  // Hover from the window's own mouse moves, then a press selects.
  MoveTo(Centre(second->series[1]->thumbRect));
  EXPECT_EQ(Panels().HoverHit()->code, kHitThumb);
  EXPECT_EQ(Panels().HoverHit()->seriesIndex, 1);
  ClickAt(Centre(second->series[2]->thumbRect));
  EXPECT_EQ(Panels().SelectedSeriesId(), second->series[2]->request.seriesId);
  // Page Down steps the selected multi-frame thumbnail, Page Up back.
  QTest::keyClick(dialog_.get(), Qt::Key_PageDown);
  test::Pump(30);
  EXPECT_EQ(second->series[2]->request.frameIndex, 1);
  QTest::keyClick(dialog_.get(), Qt::Key_PageUp);
  test::Pump(30);
  EXPECT_EQ(second->series[2]->request.frameIndex, 0);
  // A click on the patient name shows the study's details over the list.
  ClickAt(Centre(Panels().PanelAt(1)->nameRect));
  EXPECT_EQ(Panels().InfoPopup(), 1);
  Shot("list_show_info.png");
  // A double click on a thumbnail asks the window to open its series.
  DoubleClickAt(Centre(second->series[0]->thumbRect));
  EXPECT_EQ(Panels().SelectedSeriesId(), second->series[0]->request.seriesId);

  // The filter keeps the panels whose texts hold the text; the empty text shows all again.
  dialog_->SetItemText(D::kFilterEdit, "LI^");
  dialog_->OnCommand(D::kFilter, platform::BN_CLICKED);
  int visible = 0;
  for (int i = 0; i < Panels().PanelCount(); ++i) visible += Panels().PanelAt(i)->visible;
  EXPECT_EQ(visible, 1);
  dialog_->SetItemText(D::kFilterEdit, "");
  dialog_->OnCommand(D::kFilter, platform::BN_CLICKED);

  // Folded through the fold button: only the headers, and the button shows the unfold look.
  dialog_->OnCommand(D::kFold, platform::BN_CLICKED);
  test::Pump(50);
  for (int i = 0; i < Panels().PanelCount(); ++i) EXPECT_EQ(Panels().PanelAt(i)->folded, 1);
  EXPECT_EQ(Panels().PanelAt(1)->panelRect.top, 26);
  Shot("list_show_folded.png");
  // A double click on one header opens that panel alone.
  DoubleClickAt({400, Panels().PanelAt(0)->headerRect.top + 10});
  EXPECT_EQ(Panels().PanelAt(0)->folded, 0);
  EXPECT_EQ(Panels().PanelAt(1)->folded, 1);
  dialog_->OnCommand(D::kFold, platform::BN_CLICKED);
  test::Pump(50);
  EXPECT_EQ(Panels().PanelAt(0)->folded, 0);
}

TEST_F(ListWindowTest, TheTileViewAndASearchThatClearsThePanelsUnderIt) {
  AddDemoStudy("demo1", 24, 128);
  AddDemoStudy("demo2", 16, 96);
  AddSecondPatient();
  StudyPanel* second = PanelNamed("LI^SI");
  ASSERT_NE(second, nullptr);
  StudyPanel* demoCt = PanelNamed(demo::kDemoPatientName);
  ASSERT_NE(demoCt, nullptr);
  for (int i = 0; i < demoCt->series.count; ++i)
    demoCt->series[i]->request.frameIndex = demoCt->series[i]->request.frameCount / 2 + i * 2;
  List().Paint();
  test::Pump(50);

  // Two checked series of the demo CT side by side, through the window's mouse.
  ClickAt(Centre(demoCt->series[0]->checkRect));
  ClickAt(Centre(demoCt->series[1]->checkRect));
  EXPECT_EQ(demoCt->CheckedCount(), 2);
  ClickAt(Centre(demoCt->tileRect));
  ASSERT_TRUE(List().TileViewActive());
  test::Pump(50);
  const Rect tile0 = demoCt->series[0]->thumbRect;
  const Rect tile1 = demoCt->series[1]->thumbRect;
  EXPECT_EQ(tile0.top, 26);
  EXPECT_EQ(tile1.left, tile0.right) << "side by side in a wide area";
  EXPECT_GT(ScreenGrey(Centre(tile0)), 20);
  // The selection in the main window finds no series while tiles show.
  EXPECT_EQ(List().ActiveView()->SelectedSeriesId(), -1);
  ClickAt(Centre(tile1));
  Shot("list_show_tiles.png");

  // Back through the back icon.
  ClickAt(Centre(demoCt->tileRect));
  EXPECT_FALSE(List().TileViewActive());

  // Four series of the second patient, one of them still encapsulated.
  for (int i = 0; i < 4; ++i) ClickAt(Centre(second->series[i]->checkRect));
  ClickAt(Centre(second->tileRect));
  ASSERT_TRUE(List().TileViewActive());
  Shot("list_show_tiles_four.png");

  // A remote search clears the panels while the tiles show one of them: the list goes back to
  // the (now empty) panel view and paints without touching the deleted records.
  Panels().Clear();
  Panels().AddRemoteRecords({{"REMOTE^PATIENT", "M", "CT", "20210606", "R001", "52428800",
                              "19700101", "S-1", "1048576", "2021-06-06", "09:30"}});
  dialog_->UpdatePatientCount();
  List().Paint();
  test::Pump(100);
  EXPECT_FALSE(List().TileViewActive());
  EXPECT_EQ(List().TileView()->SourcePanel(), nullptr);
  EXPECT_EQ(Panels().PanelCount(), 1);
  EXPECT_EQ(dialog_->Collection()->GetCount(), 0);
  EXPECT_EQ(dialog_->GetItemText(D::kPatientCount), "患者卡数：1");
  // Input reaching the list afterwards finds only the remote panel.
  ClickAt({300, 300});
  QTest::keyClick(dialog_.get(), Qt::Key_PageDown);
  Shot("list_show_after_search.png");
}

}  // namespace
}  // namespace vx
