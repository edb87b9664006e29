// The label kinds in the 2D viewer window, driven by the mouse as a user drives them (QTest
// presses, releases and double clicks, moves with the button held): every toolbar kind is built
// by its own protocol on a series whose pixels are not square, the polygon shows its statistics
// at once against values computed here from the known pixels, the marking labels and tools live
// and go as they should, and screenshots show one label of each kind on the demo CT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "resources/init.h"
#include "shared/presets.h"
#include "shared/skinned_controls.h"
#include "shared/utility_draw.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/viewer_test_files.h"
#include "tools/demo_study.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/label_angle.h"
#include "workbench/viewer2d/label_cross_length.h"
#include "workbench/viewer2d/label_curve.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/label_polygon.h"
#include "workbench/viewer2d/label_sign.h"
#include "workbench/viewer2d/show_image_dialog.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CShowImageDialog;
using platform::Point;
using viewertest::ViewerImage;

class LabelWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    // The series' description files go to the test's folder, not the working directory.
    Settings().TempSavePath = data_.Path();
    ClearWLPresets();
    LoadBuiltInWLPresets();
    cursors_.Load();
    host_ = std::make_unique<QWidget>();
    viewer_ = new D(host_.get());
    viewer_->Create();
    viewer_->SetOwner({nullptr, [this] { return &collection_; }});
    viewer_->SetCursorSet(&cursors_);
    Place(640, 520);
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    viewer_->ShowWindow(true);
  }
  void TearDown() override {
    host_.reset();
    ClearWLPresets();
  }
  void Place(int w, int h) {
    const platform::Rect picture = viewer_->ItemRect(D::kPicture);
    const platform::Rect window = viewer_->GetClientRect();
    const platform::Rect r{0, 0, w + window.Width() - picture.Width(),
                           h + window.Height() - picture.Height()};
    host_->resize(r.Width(), r.Height());
    viewer_->MoveWindow(r);
    viewer_->PlaceInRect(r);
  }
  FileEntity* LoadBuilt(const ViewerImage& image) {
    const std::string folder = data_ / image.seriesUid;
    EXPECT_EQ(collection_.AddFile(viewertest::WriteImage(folder, "0.dcm", image)), 0);
    collection_.FinishAll();
    return collection_.GetAt(collection_.GetCount() - 1);
  }
  void Open(FileEntity* series) {
    viewer_->SetSeries(series);
    viewer_->ClearStickyTool();
    viewer_->RenderAndShow();
    test::Pump(20);
  }

  // The dialog's client point of a view point (the view is at scale 1 here).
  QPoint Client(Point view) const {
    const QPoint origin = viewer_->Item(D::kPicture)->pos();
    return {origin.x() + view.x, origin.y() + view.y};
  }
  void Hover(Point p) { Send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
  void Press(Point p, Qt::MouseButton b = Qt::LeftButton) {
    Hover(p);  // the hover arms the labels for the press, as a real pointer does
    QTest::mousePress(viewer_, b, Qt::NoModifier, Client(p));
  }
  void Drag(Point p) { Send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
  void Release(Point p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(viewer_, b, Qt::NoModifier, Client(p));
  }
  void Click(Point p, Qt::MouseButton b = Qt::LeftButton) {
    Press(p, b);
    Release(p, b);
  }
  // As the window system delivers a double click: press, release, double click, release.
  void DoubleClick(Point p) {
    Click(p);
    QTest::mouseDClick(viewer_, Qt::LeftButton, Qt::NoModifier, Client(p));
    QTest::mouseRelease(viewer_, Qt::LeftButton, Qt::NoModifier, Client(p));
  }
  void RightClick(Point p) {
    // A right press while a label is built is not handed to the labels; the release is.
    Hover(p);
    QTest::mousePress(viewer_, Qt::RightButton, Qt::NoModifier, Client(p));
    QTest::mouseRelease(viewer_, Qt::RightButton, Qt::NoModifier, Client(p));
  }
  void Send(QEvent::Type type, Point view, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local(Client(view));
    QMouseEvent e(type, local, viewer_->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewer_, &e);
  }
  // 镜子 is a plain push button the toolbar keeps hidden.
  void ClickMirrorButton() {
    auto* button = qobject_cast<QAbstractButton*>(viewer_->Item(D::kMirror));
    ASSERT_NE(button, nullptr);
    button->click();
  }
  // The last listed label, of the kind asked for.
  template <class T>
  T* Last(std::int32_t kind) {
    LabelManager& labels = viewer_->Labels();
    if (labels.Count() == 0) return nullptr;
    LabelInterface* label = labels.At(labels.Count() - 1);
    EXPECT_EQ(label->GetKind(), kind);
    return dynamic_cast<T*>(label);
  }
  // Millimetres between two view points with the series' two spacings.
  std::string LengthText(Point a, Point b, float column, float row) {
    const ViewContext context = viewer_->BuildViewContext();
    const Point3 ia = context.ToImage(a), ib = context.ToImage(b);
    char text[64];
    std::snprintf(text, sizeof text, "L: %0.1f mm",
                  std::hypot((ib.x - ia.x) * column, (ib.y - ia.y) * row));
    return text;
  }

  test::TempDir data_{"vx_label_window_"};
  SeriesCollection collection_;
  ViewCursorSet cursors_;
  std::unique_ptr<QWidget> host_;
  D* viewer_ = nullptr;
};

// A 128 x 128 CT frame with pixels 0.5 mm wide and 2 mm high.
ViewerImage NonSquareImage() {
  ViewerImage image;
  image.columns = 128;
  image.rows = 128;
  image.spacing = "2\\0.5";  // row spacing, column spacing
  image.value = [](int c, int r) { return 1000 + 3 * c - 2 * r + (c * r) % 17; };
  return image;
}

TEST_F(LabelWindowTest, EveryToolbarKindIsBuiltByItsMouseProtocol) {
  Open(LoadBuilt(NonSquareImage()));
  LabelManager& labels = viewer_->Labels();

  // 箭头: press at the tip, drag, release at the tail.
  viewer_->Button(D::kArrow)->click();
  Press({100, 100});
  Drag({150, 130});
  Drag({200, 150});
  Release({200, 150});
  ASSERT_NE(Last<LabelBase>(kLabelArrow), nullptr);
  EXPECT_EQ(labels.Current(), nullptr);

  // 直线: press, drag, release; the length with both spacings.
  viewer_->Button(D::kLine)->click();
  Press({100, 300});
  Drag({200, 340});
  Release({300, 380});
  auto* line = Last<LabelLine>(kLabelLine);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->MeasureCaption().Content(), LengthText({100, 300}, {300, 380}, 0.5f, 2.0f));

  // 角度: three clicks; the vertex is the second.
  viewer_->Button(D::kAngle)->click();
  Click({400, 100});
  Click({300, 100});
  EXPECT_EQ(labels.Count(), 2);
  Click({300, 30});
  auto* angle = Last<LabelAngle>(kLabelAngle);
  ASSERT_NE(angle, nullptr);
  EXPECT_EQ(angle->MeasureCaption().Content(), "90.0°");

  // 曲线: a drag draws free-hand.
  viewer_->Button(D::kCurve)->click();
  Press({420, 200});
  for (int x = 430; x <= 520; x += 10) Drag({x, 200 + (x - 420) / 2});
  Release({520, 250});
  auto* freehand = Last<LabelCurve>(kLabelCurve);
  ASSERT_NE(freehand, nullptr);
  EXPECT_EQ(freehand->Mode(), LabelCurve::kFreehand);
  EXPECT_EQ(freehand->ImagePoints().size(), 11u);

  // 曲线 again: a click starts a smooth curve, clicks add control points, a double click ends.
  viewer_->Button(D::kCurve)->click();
  Click({420, 300});
  Click({470, 280});
  DoubleClick({520, 320});
  auto* smooth = Last<LabelCurve>(kLabelCurve);
  ASSERT_NE(smooth, nullptr);
  EXPECT_EQ(smooth->Mode(), LabelCurve::kSmooth);
  EXPECT_GE(smooth->ImagePoints().size(), 3u);

  // 十长: press and release make the long axis, the short one is turned from it.
  viewer_->Button(D::kCrossLength)->click();
  Press({100, 420});
  Drag({180, 420});
  Release({250, 420});
  auto* cross = Last<LabelCrossLength>(kLabelCrossLength);
  ASSERT_NE(cross, nullptr);
  ASSERT_EQ(cross->ImagePoints().size(), 4u);
  // 150 view pixels along a row and, for the short axis, down a column: as many columns and
  // rows as the view's scale along each axis gives (the pixels drawn at their proportions).
  const auto context = viewer_->BuildViewContext();
  const float columns = 150.0f / context.imageToScreen[0];
  const float rows = 150.0f / context.imageToScreen[5];
  char ll[32], ls[32];
  std::snprintf(ll, sizeof ll, "LL: %0.1f mm", columns * 0.5f);
  std::snprintf(ls, sizeof ls, "LS: %0.1f mm", rows * 2.0f);
  EXPECT_EQ(cross->Lengths().Content(), ll);
  EXPECT_EQ(cross->Lengths().Line2(), ls);

  // 镜子 (a hidden button): a line the frame is mirrored about.
  ClickMirrorButton();
  Press({560, 40});
  Release({560, 480});
  ASSERT_NE(Last<LabelBase>(kLabelMirror), nullptr);
  Point ends[2];
  EXPECT_EQ(labels.At(labels.Count() - 1)->GetMirrorLine(ends), 0);

  // 曲面 comes last: its statistics are the next test's.
  viewer_->Button(D::kPolygon)->click();
  Click({300, 200});
  Click({380, 200});
  Click({380, 260});
  DoubleClick({300, 260});
  ASSERT_NE(Last<LabelPolygon>(kLabelPolygon), nullptr);
  EXPECT_EQ(labels.Count(), 8);

  // A right click while an angle is built removes it.
  viewer_->Button(D::kAngle)->click();
  Click({50, 50});
  RightClick({60, 60});
  EXPECT_EQ(labels.Current(), nullptr);
  EXPECT_EQ(labels.Count(), 8);
}

// Statistics of a polygon finished by clicks, at once, against the pixels inside its mask.
TEST_F(LabelWindowTest, PolygonStatisticsAtOnceFromTheKnownPixels) {
  const ViewerImage image = NonSquareImage();
  Open(LoadBuilt(image));
  struct Case {
    const char* how;
    bool clicked;
  };
  for (const Case& each : {Case{"by clicks", true}, Case{"free-hand", false}}) {
    viewer_->Labels().DeleteAll();
    viewer_->Button(D::kPolygon)->click();
    if (each.clicked) {
      Click({250, 180});
      Click({400, 190});
      Click({380, 330});
      DoubleClick({260, 300});
    } else {
      Press({250, 180});
      for (int i = 1; i <= 40; ++i) Drag({250 + 4 * i, 180 + i});
      for (int i = 1; i <= 40; ++i) Drag({410 - 2 * i, 220 + 3 * i});
      Release({330, 340});
    }
    auto* polygon = Last<LabelPolygon>(kLabelPolygon);
    ASSERT_NE(polygon, nullptr) << each.how;
    float origin[3];
    const DibBuffer* mask = polygon->GetRegion(origin);
    ASSERT_NE(mask, nullptr) << each.how;

    // The values computed here: every pixel whose view position falls on an inside cell.
    const float* m = viewer_->CurrentRequest().viewMatrix;
    double maximum = -1e9, minimum = 1e9, sum = 0.0;
    int count = 0;
    for (int r = 0; r < image.rows; ++r) {
      for (int c = 0; c < image.columns; ++c) {
        const float x = m[0] * c + m[4] * r + m[12] - origin[0];
        const float y = m[1] * c + m[5] * r + m[13] - origin[1];
        if (!(x > -1.0f && y > -1.0f && x < mask->width && y < mask->height)) continue;
        if (mask->pixels[static_cast<int>(y) * mask->stride + static_cast<int>(x)] == 255) continue;
        const double v = image.value(c, r) - 1024.0;
        maximum = std::max(maximum, v);
        minimum = std::min(minimum, v);
        sum += v;
        ++count;
      }
    }
    ASSERT_GT(count, 100) << each.how;
    char text[3][64];
    std::snprintf(text[0], sizeof text[0], "Max: %0.0f HU", maximum);
    std::snprintf(text[1], sizeof text[1], "Min: %0.0f HU", minimum);
    std::snprintf(text[2], sizeof text[2], "Avg: %0.0f HU", sum / count);
    EXPECT_EQ(polygon->StatisticsText().Content(), text[0]) << each.how;
    EXPECT_EQ(polygon->StatisticsText().Line2(), text[1]) << each.how;
    EXPECT_EQ(polygon->StatisticsText().Line3(), text[2]) << each.how;
  }
}

TEST_F(LabelWindowTest, MarkingLabelsAndToolsComeAndGo) {
  Open(LoadBuilt(NonSquareImage()));
  LabelManager& labels = viewer_->Labels();
  // A free-hand region mark is handed over at its release and is gone.
  labels.Create(kLabelSign);
  Press({200, 200});
  Drag({300, 200});
  Drag({300, 300});
  Release({200, 300});
  EXPECT_EQ(labels.Current(), nullptr);
  EXPECT_EQ(labels.Count(), 0);
  // A limit outline stays listed.
  labels.Create(kLabelSignLimitPolygon);
  Press({100, 100});
  Drag({300, 100});
  Drag({300, 300});
  Release({100, 300});
  EXPECT_EQ(labels.Count(), 1);
  labels.DeleteAll();
  // A tool stays until a right click.
  for (const std::int32_t kind : {kLabelEraser, kLabelAutoEraser, kLabelAutoGrowth, kLabelPencil}) {
    LabelInterface* tool = labels.Create(kind);
    Press({200, 200});
    Drag({210, 210});
    Release({210, 210});
    EXPECT_EQ(labels.Current(), tool) << kind;
    RightClick({210, 210});
    EXPECT_EQ(labels.Current(), nullptr) << kind;
  }
}

// The demo CT with one label of each kind that draws (the tools draw nothing), for the eye.
TEST_F(LabelWindowTest, ScreenshotOfEveryKindOnTheDemoCt) {
  demo::DemoStudyOptions options;
  options.folder = data_ / "demo";
  options.slices = 6;
  options.size = 256;
  std::string message;
  ASSERT_NE(demo::WriteDemoStudy(options, message), demo::DemoWriteResult::kFailed) << message;
  for (const auto& e : fs::directory_iterator(fs::path(options.folder) / "CT"))
    ASSERT_EQ(collection_.AddFile(e.path().string()), 0);
  collection_.FinishAll();
  FileEntity* ct = collection_.GetAt(collection_.GetCount() - 1);
  ASSERT_NE(ct, nullptr);
  Place(960, 760);
  Open(ct);
  viewer_->Labels().DeleteAll();

  viewer_->Button(D::kArrow)->click();
  Press({250, 140});
  Drag({180, 100});
  Release({150, 80});
  // The caption is set where it shows while the arrow is hovered, as the caption editor does.
  Hover({200, 110});
  viewer_->RenderAndShow();
  viewer_->Labels().At(viewer_->Labels().Count() - 1)->SetCaption("鼻尖");

  viewer_->Button(D::kLine)->click();
  Press({300, 600});
  Drag({500, 620});
  Release({660, 600});

  viewer_->Button(D::kAngle)->click();
  Click({720, 260});
  Click({640, 180});
  Click({760, 150});

  viewer_->Button(D::kCurve)->click();
  Click({300, 250});
  Click({360, 200});
  Click({430, 230});
  DoubleClick({470, 300});

  viewer_->Button(D::kPolygon)->click();
  Click({420, 380});
  Click({520, 360});
  Click({560, 450});
  DoubleClick({450, 480});

  viewer_->Button(D::kCrossLength)->click();
  Press({260, 420});
  Drag({300, 440});
  Release({340, 460});

  viewer_->Labels().Create(kLabelSignLimitPolygon);
  Click({600, 520});
  Click({720, 520});
  Click({740, 640});
  DoubleClick({620, 650});

  EXPECT_EQ(viewer_->Labels().Count(), 7);
  Hover({900, 40});
  viewer_->RenderAndShow();
  test::Pump(50);
  ASSERT_TRUE(test::GrabToPng(viewer_, test::ScreenshotDir() + "viewer_label_kinds.png"));
  // The polygon's texts four times enlarged, to read the square mark.
  viewer_->Shown()
      .copy(400, 440, 240, 140)
      .scaled(960, 560)
      .save(QString::fromStdString(test::ScreenshotDir() + "viewer_label_polygon_texts.png"));

  // Hovering the polygon shows its caption placeholder and the yellow outline.
  Hover({520, 361});
  viewer_->RenderAndShow();
  test::Pump(50);
  ASSERT_TRUE(test::GrabToPng(viewer_, test::ScreenshotDir() + "viewer_label_hovered.png"));

  // The mirror label: the frame blended with its mirror image about the line.
  viewer_->Labels().DeleteAll();
  ClickMirrorButton();
  Press({480, 60});
  Release({480, 700});
  viewer_->RenderAndShow();
  viewer_->RenderAndShow();  // the line of the last draw is the one mirrored about
  test::Pump(50);
  ASSERT_TRUE(test::GrabToPng(viewer_, test::ScreenshotDir() + "viewer_label_mirror.png"));
}

}  // namespace
}  // namespace vx
