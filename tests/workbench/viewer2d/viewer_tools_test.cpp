// The 2D viewer's tools in a real window: its messages by number, marking a region over three
// frames and reading the masks back, the mark exchange through the export and import commands,
// convolution against a kernel computed here, the pixel test's grid and colour list, the
// convolution dialog's weights, the capture's file names, and screenshots of the region-marking
// panel, the convolution dialog and the pixel test.
#include "workbench/viewer2d/show_image_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QTest>

#include "platform/gui/filedialogs.h"
#include "platform/gui/input.h"
#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "resources/init.h"
#include "shared/presets.h"
#include "shared/utility.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/viewer_test_files.h"
#include "workbench/messages.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/marks.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/series_file_export.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/convolution_dialog.h"
#include "workbench/viewer2d/label_sign.h"
#include "workbench/viewer2d/mark_panel.h"
#include "workbench/viewer2d/pixel_test_dialog.h"
#include "workbench/viewer2d/viewer_services.h"

namespace vx {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using D = CShowImageDialog;
using viewertest::ViewerImage;

constexpr int kViewW = 400;
constexpr int kViewH = 320;

// A caption editor that remembers what it was opened with.
class FakeCaptions : public CaptionEditor {
 public:
  void Open(const std::string& text, std::int32_t id, platform::Point screen) override {
    opened = text;
    openedId = id;
    at = screen;
  }
  std::string Text() const override { return text; }
  std::string opened;
  std::int32_t openedId = -1;
  platform::Point at{-1, -1};
  std::string text;
};

class ViewerToolsTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    Settings().EnableSignDialog = 1;
    CurrentMarkValue = 1;
    InterpolationMode = kBilinearSampling;
    ClearWLPresets();
    LoadBuiltInWLPresets();
    ViewerServices& services = InstalledViewerServices();
    services = ViewerServices();
    services.makeCaptionEditor = [this](QWidget*, platform::MessageTarget*) { return &captions_; };
    services.askOkCancel = [](const std::string&, const std::string&) { return true; };
    services.start3D = [this](int mode) { started3D_ = mode; };
    ShowMarkMessage = [this](const std::string& first, const std::string&) {
      messages_.push_back(first);
    };
    host_ = std::make_unique<QWidget>();
    host_->resize(kViewW + 40, kViewH + 80);
    viewer_ = new D(host_.get());
    viewer_->Create();
    viewer_->SetOwner({nullptr, [this] { return &collection_; }});
    const platform::Rect picture = viewer_->ItemRect(D::kPicture);
    const platform::Rect window = viewer_->GetClientRect();
    const platform::Rect r{0, 0, kViewW + window.Width() - picture.Width(),
                           kViewH + window.Height() - picture.Height()};
    viewer_->MoveWindow(r);
    viewer_->PlaceInRect(r);
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    viewer_->ShowWindow(true);
  }
  void TearDown() override {
    host_.reset();
    InstalledViewerServices() = ViewerServices();
    ShowMarkMessage = nullptr;
    platform::SetSaveFileResponder({});
    platform::SetOpenFilesResponder({});
    ClearWLPresets();
    InterpolationMode = kBilinearSampling;
  }

  FileEntity* Load(ViewerImage image, int frames) {
    const auto base = image.value;
    for (int f = 0; f < frames; ++f) {
      ViewerImage one = image;
      one.instance = f + 1;
      one.z = 5.0f * static_cast<float>(f);
      one.value = [base, f](int c, int r) { return base(c, r) + 100 * f; };
      EXPECT_EQ(collection_.AddFile(viewertest::WriteImage(dir_ / image.seriesUid,
                                                           std::to_string(f) + ".dcm", one)),
                0);
    }
    collection_.FinishAll();
    FileEntity* series = collection_.GetAt(collection_.GetCount() - 1);
    viewer_->SetSeries(series);
    viewer_->RenderAndShow();
    test::Pump(10);
    return series;
  }
  // Image pixels map one to one onto view pixels.
  void IdentityView() {
    float* m = viewer_->CurrentRequest().viewMatrix;
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
  }
  intptr_t Send(std::uint32_t msg, std::uintptr_t w = 0, std::intptr_t l = 0) {
    return platform::SendMessage(viewer_, msg, w, l);
  }
  std::uint32_t Grey(int x, int y) const {
    const DibBuffer& f = viewer_->Frame();
    std::uint32_t v;
    std::memcpy(&v, f.pixels + static_cast<std::size_t>(y) * f.stride + 4 * x, 4);
    return v & 0xFF;
  }
  ByteBuffer& Working() { return *viewer_->PrepareMarkRequest(); }

  test::TempDir dir_{"vx_viewer_tools_"};
  SeriesCollection collection_;
  std::unique_ptr<QWidget> host_;
  D* viewer_ = nullptr;
  FakeCaptions captions_;
  int started3D_ = -1;
  std::vector<std::string> messages_;
};

TEST_F(ViewerToolsTest, MessagesByNumberDriveLabelsCaptionsAndThe3DLaunch) {
  Load(ViewerImage{}, 1);
  // 7025: a label of the kind becomes the current one.
  Send(7025, kLabelLine);
  ASSERT_NE(viewer_->Labels().Current(), nullptr);
  EXPECT_EQ(viewer_->Labels().Current()->GetKind(), kLabelLine);
  // 1130 opens the editor over a listed label's caption; 1131 takes the edited text.
  LabelInterface* label = viewer_->Labels().Create(kLabelArrow);
  ASSERT_NE(label, nullptr);
  viewer_->Labels().AddFinished(label);
  label->SetCaption("old");
  Send(1130, static_cast<std::uintptr_t>(label->GetId()));
  EXPECT_EQ(captions_.opened, "old");
  EXPECT_EQ(captions_.openedId, label->GetId());
  captions_.text = "new";
  Send(1131, static_cast<std::uintptr_t>(label->GetId()));
  EXPECT_EQ(label->GetCaption(), "new");
  // A label deleted meanwhile changes nothing and breaks nothing.
  Send(1131, 987654);
  // 7043 asks the main window for the marking volume in 3D.
  Send(7043);
  EXPECT_EQ(started3D_, 1);
}

TEST_F(ViewerToolsTest, PixelTestMessagesSwitchSamplingZoomAndTheStickyTool) {
  Load(ViewerImage{}, 1);
  viewer_->SendCommand(D::kPixelTest, platform::BN_CLICKED);
  EXPECT_EQ(InterpolationMode, kNearestSampling);
  EXPECT_TRUE(viewer_->PixelTest()->isVisible());
  struct Case {
    int n;
  } zooms[] = {{1}, {2}, {3}};
  for (const Case& c : zooms) {
    Send(WM_PIXEL_TEST, 1, c.n);
    const float* m = viewer_->CurrentRequest().viewMatrix;
    EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[1] * m[1]), c.n, 1e-3) << c.n;
  }
  Send(WM_PIXEL_TEST, 2);
  EXPECT_EQ(viewer_->StickyTool(), D::kModePixelTest);
  Send(WM_PIXEL_TEST, 7);  // other codes do nothing
  EXPECT_EQ(InterpolationMode, kNearestSampling);
  // Closing the window ends the test.
  viewer_->PixelTest()->close();
  test::Pump(5);
  EXPECT_FALSE(viewer_->PixelTest()->isVisible());
  EXPECT_EQ(InterpolationMode, kBilinearSampling);
}

TEST_F(ViewerToolsTest, APixelTestPointFillsTheGridWithItsNeighbourhood) {
  ViewerImage image;
  image.intercept = "0";
  image.value = [](int c, int r) { return 10 * r + c; };
  Load(image, 1);
  IdentityView();
  CPixelTestDialog* test = viewer_->PixelTest();
  ASSERT_EQ(test->SetGridSide(5), true);
  viewer_->SetPixelTestPoint(10.4f, 20.6f);  // rounds to (10, 21)
  // A mark near the point shows in the mark grid.
  Working().data[22 * 32 + 11] = 7;
  viewer_->SamplePixelTest();
  ASSERT_TRUE(test->HasData());
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_FLOAT_EQ(test->ValueGrid()[i * 5 + j], static_cast<float>(10 * (19 + i) + 8 + j));
  EXPECT_EQ(test->MarkGrid()[3 * 5 + 3], 7);
  EXPECT_EQ(test->MarkGrid()[0], 0);
  // 8025: cell (column 1, row 2) of the grid is pixel (9, 21); the grid shows the new mark.
  Send(WM_PIXEL_TEST_SET_MARK, 1 + 2 * 65536, 4);
  EXPECT_EQ(Working().data[21 * 32 + 9], 4);
  EXPECT_EQ(test->MarkGrid()[2 * 5 + 1], 4);
  // A negative row offset (high half signed) reaches rows above.
  Send(WM_PIXEL_TEST_SET_MARK, 0 + (0xFFFFu << 16), 5);
  EXPECT_EQ(Working().data[18 * 32 + 8], 5);
  // A locked mark stays.
  Settings().SignColors.entries[7].locked = 1;
  Send(WM_PIXEL_TEST_SET_MARK, 3 + 3 * 65536, 2);
  EXPECT_EQ(Working().data[22 * 32 + 11], 7);
}

// A grid side the grid cannot draw is refused with a message; before, 23171 asked for more
// than a buffer holds and the failed allocation ended the workbench.
TEST_F(ViewerToolsTest, APixelTestGridTooLargeToDrawIsRefused) {
  Load(ViewerImage{}, 1);
  CPixelTestDialog* test = viewer_->PixelTest();
  ASSERT_TRUE(test->SetGridSide(25));
  const platform::Rect grid = test->GridRect();
  ASSERT_GT(grid.Width(), 0);
  ASSERT_GT(grid.Height(), 0);
  EXPECT_EQ(test->MaxGridSide(), std::min(grid.Width(), grid.Height()));
  std::vector<std::string> boxes;
  platform::SetMessageBoxResponder(
      [&boxes](std::string_view text, std::string_view, std::uint32_t) {
        boxes.emplace_back(text);
        return platform::IDOK;
      });
  for (const char* typed : {"23171", "100000", "2147483647"}) {
    boxes.clear();
    test->SetItemText(CPixelTestDialog::kGridSide, typed);
    test->SendCommand(CPixelTestDialog::kApplySide, platform::BN_CLICKED);
    EXPECT_EQ(test->GridSide(), 25) << typed;
    ASSERT_EQ(boxes.size(), 1u) << typed;
    EXPECT_EQ(boxes[0], "显示方块的边长最大为" + std::to_string(test->MaxGridSide()));
    EXPECT_EQ(test->GetItemText(CPixelTestDialog::kGridSide), "25");
  }
  // The largest side is taken, one more is not.
  const int most = test->MaxGridSide();
  EXPECT_TRUE(test->SetGridSide(most));
  EXPECT_EQ(test->GridSide(), most);
  EXPECT_FALSE(test->SetGridSide(most + 1));
  EXPECT_EQ(test->GridSide(), most);
  platform::SetMessageBoxResponder({});
}

// The sampling square on the viewer's overlay, read back from the shown picture. The view is
// 2 x image + (30, 40) and the grid side 5, so the square around image point (20, 15) has the
// view corners (70 - 4z, 70 - 4z) and (70 + 4z, 70 + 4z) for zoom level z.
TEST_F(ViewerToolsTest, ThePixelTestSquareIsOutlinedAroundThePointOnTheOverlay) {
  ViewerImage image;
  image.columns = image.rows = 64;
  image.intercept = "0";
  image.value = [](int c, int r) { return 3 * c + 2 * r + 40 * ((c / 4 + r / 4) % 2); };
  Load(image, 1);
  CPixelTestDialog* test = viewer_->PixelTest();
  ASSERT_TRUE(test->SetGridSide(5));
  const auto knownView = [this] {
    float* m = viewer_->CurrentRequest().viewMatrix;
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = 2.0f;
    m[10] = m[15] = 1.0f;
    m[12] = 30.0f;
    m[13] = 40.0f;
  };
  const QRgb square = qRgb(0xFF, 0x7F, 0x27);  // COLORREF 0x277FFF
  const auto at = [this](int x, int y) { return viewer_->Shown().pixel(x, y) | 0xFF000000u; };

  // Hidden window: no square anywhere.
  knownView();
  viewer_->SetPixelTestPoint(20.0f, 15.0f);
  viewer_->RedrawOverlay();
  for (int y = 0; y < kViewH; ++y)
    for (int x = 0; x < kViewW; ++x) ASSERT_NE(at(x, y), square) << x << "," << y;

  struct Step {
    int button;  // 0: none pressed yet (zoom level 0), else the dialog's button
    int zoom;
  } steps[] = {{0, 0},
               {CPixelTestDialog::kArmCursor, 1},
               {CPixelTestDialog::kZoom2, 2},
               {CPixelTestDialog::kZoom3, 3}};
  viewer_->SendCommand(D::kPixelTest, platform::BN_CLICKED);
  for (const Step& c : steps) {
    SCOPED_TRACE(c.zoom);
    if (c.button != 0) test->SendCommand(c.button, platform::BN_CLICKED);
    knownView();
    if (c.button == CPixelTestDialog::kArmCursor) {
      // The armed cursor: a click at view (70, 70) picks image point (20, 15).
      viewer_->SetPixelTestPoint(0.0f, 0.0f);
      QTest::mouseClick(viewer_->Item(D::kPicture), Qt::LeftButton, {}, QPoint(70, 70));
      test::Pump(5);
      EXPECT_FLOAT_EQ(viewer_->PixelTestPoint()[0], 20.0f);
      EXPECT_FLOAT_EQ(viewer_->PixelTestPoint()[1], 15.0f);
    }
    viewer_->RedrawOverlay();
    EXPECT_EQ(test->Zoom(), c.zoom);
    if (c.zoom == 0) {
      // Before a zoom level is chosen the square has no size: lines of no length draw nothing.
      EXPECT_NE(at(70, 70), square);
      continue;
    }
    const int lo = 70 - 4 * c.zoom, hi = 70 + 4 * c.zoom;
    for (int k = lo; k <= hi; ++k) {
      EXPECT_EQ(at(k, lo), square) << "top " << k;
      EXPECT_EQ(at(k, hi), square) << "bottom " << k;
      EXPECT_EQ(at(lo, k), square) << "left " << k;
      EXPECT_EQ(at(hi, k), square) << "right " << k;
      // One pixel outside the outline stays the picture.
      EXPECT_NE(at(k, lo - 1), square) << "above " << k;
      EXPECT_NE(at(hi + 1, k), square) << "right of " << k;
    }
    EXPECT_NE(at(lo + 1, lo + 1), square);
    EXPECT_NE(at(70, 70), square);
  }
  EXPECT_TRUE(test::GrabToPng(viewer_, test::ScreenshotDir() + "viewer2d_pixel_test_square.png"));

  // Closing the window takes the square away.
  test->close();
  test::Pump(5);
  knownView();
  viewer_->RedrawOverlay();
  EXPECT_NE(at(58, 58), square);
  EXPECT_NE(at(82, 70), square);
}

TEST_F(ViewerToolsTest, MarksPaintedOnThreeFramesComeBackFrameByFrame) {
  FileEntity* series = Load(ViewerImage{}, 3);
  ASSERT_EQ(viewer_->FrameCount(), 3);
  Settings().PixelSize = 3;
  for (int f = 0; f < 3; ++f) {
    CurrentMarkValue = static_cast<std::uint8_t>(f + 1);
    Send(WM_MARK_BRUSH_PAINT, 5 + 5 * f, 6);  // a 3 x 3 square per frame
    EXPECT_EQ(std::count(Working().data, Working().data + Working().size, f + 1), 9);
    if (f < 2) {
      ASSERT_FALSE(viewer_->PreTranslateKeyDown(platform::VK_NEXT));
    }
  }
  // Back to the first frame: its own marks, not the last frame's.
  viewer_->PreTranslateKeyDown(platform::VK_PRIOR);
  viewer_->PreTranslateKeyDown(platform::VK_PRIOR);
  EXPECT_EQ(viewer_->FrameIndex(), 0);
  EXPECT_EQ(Working().data[6 * 32 + 5], 1);
  EXPECT_EQ(std::count(Working().data, Working().data + Working().size, 3), 0);
  // The series holds every frame's marks.
  viewer_->PreTranslateKeyDown(platform::VK_NEXT);  // stores frame 0
  for (int f = 0; f < 3; ++f) {
    FrameRenderRequest request;
    request.frameIndex = f;
    ByteBuffer mask;
    request.markMask = &mask;
    ASSERT_EQ(series->LoadSign(&request), 0);
    ASSERT_EQ(mask.size, 32 * 32);
    EXPECT_EQ(mask.data[6 * 32 + 5 + 5 * f], f + 1) << f;
    EXPECT_EQ(std::count(mask.data, mask.data + mask.size, f + 1), 9) << f;
  }
  // Copying the previous frame's marks (7041, all values) into frame 1 takes frame 0's bytes,
  // its empty pixels too.
  EXPECT_EQ(viewer_->PreviousFrameIndex(), 0);
  Send(WM_MARK_COPY_PREVIOUS, 1);
  EXPECT_EQ(Working().data[6 * 32 + 5], 1);
  EXPECT_EQ(Working().data[6 * 32 + 10], 0);
  // Undo returns to the frame's own marks.
  viewer_->SignPanel()->Undo();
  EXPECT_EQ(Working().data[6 * 32 + 5], 0);
  EXPECT_EQ(Working().data[6 * 32 + 10], 2);
}

TEST_F(ViewerToolsTest, TheGuardsAndTheFeatureSwitchStopTheActions) {
  Load(ViewerImage{}, 1);
  Working();
  // A protected seed pixel: nothing.
  LimitMask.data[6 * 32 + 5] = 128;
  Send(WM_MARK_BRUSH_PAINT, 5, 6);
  EXPECT_EQ(Working().data[6 * 32 + 5], 0);
  LimitMask.data[6 * 32 + 5] = 0;
  // A locked current value: no paint, no dilation, no inversion.
  Settings().SignColors.entries[1].locked = 1;
  Send(WM_MARK_BRUSH_PAINT, 5, 6);
  Send(WM_MARK_INVERT_VALUE);
  EXPECT_EQ(std::count(Working().data, Working().data + Working().size, 1), 0);
  Settings().SignColors.entries[1].locked = 0;
  // The feature off: the brush does nothing.
  Settings().EnableSignDialog = 0;
  Send(WM_MARK_BRUSH_PAINT, 5, 6);
  EXPECT_EQ(Working().data[6 * 32 + 5], 0);
  Settings().EnableSignDialog = 1;
  Send(WM_MARK_BRUSH_PAINT, 5, 6);
  EXPECT_EQ(Working().data[6 * 32 + 5], 1);
  // Dilation by SwellSize 2 from one pixel.
  Settings().SwellSize = 1;
  Send(WM_MARK_DILATE);
  EXPECT_EQ(std::count(Working().data, Working().data + Working().size, 1), 7);
}

// A quick pencil stroke: the press paints its point, each move the segment from the last one.
TEST_F(ViewerToolsTest, APencilStrokeMarksEveryPixelBetweenItsEvents) {
  Load(ViewerImage{}, 1);
  Settings().PixelSize = 1;
  CurrentMarkValue = 3;
  Send(WM_MARK_BRUSH_PAINT, 2, 5);
  Send(WM_MARK_BRUSH_STROKE, PackMarkPoint(2, 5), static_cast<std::intptr_t>(PackMarkPoint(28, 5)));
  Send(WM_MARK_BRUSH_STROKE, PackMarkPoint(28, 5),
       static_cast<std::intptr_t>(PackMarkPoint(28, 20)));
  EXPECT_EQ(std::count(Working().data, Working().data + Working().size, 3), 27 + 15);
  for (int x = 2; x <= 28; ++x) EXPECT_EQ(Working().data[5 * 32 + x], 3) << x;
  for (int y = 5; y <= 20; ++y) EXPECT_EQ(Working().data[y * 32 + 28], 3) << y;
  // A locked value, or the feature off, paints no stroke.
  Settings().SignColors.entries[4].locked = 1;
  CurrentMarkValue = 4;
  Send(WM_MARK_BRUSH_STROKE, PackMarkPoint(0, 0), static_cast<std::intptr_t>(PackMarkPoint(9, 9)));
  Settings().SignColors.entries[4].locked = 0;
  Settings().EnableSignDialog = 0;
  Send(WM_MARK_BRUSH_STROKE, PackMarkPoint(0, 0), static_cast<std::intptr_t>(PackMarkPoint(9, 9)));
  Settings().EnableSignDialog = 1;
  EXPECT_EQ(std::count(Working().data, Working().data + Working().size, 4), 0);
}

// "反向" turns the limit round, and the limit labels draw the side they guard from it.
TEST_F(ViewerToolsTest, TheLimitInversionTurnsTheLimitOutlineGreen) {
  Load(ViewerImage{}, 1);
  Working();
  CSignSettingDialog* panel = viewer_->SignPanel();
  ClearMarkLimit();
  ASSERT_EQ(LimitDirection, 1);
  panel->SendCommand(CSignSettingDialog::kLimitInvert, platform::BN_CLICKED);
  EXPECT_EQ(LimitDirection, 0);
  EXPECT_EQ(LimitMask.data[0], 128);
  panel->SendCommand(CSignSettingDialog::kLimitInvert, platform::BN_CLICKED);
  EXPECT_EQ(LimitDirection, 1);
  EXPECT_EQ(LimitMask.data[0], 0);
}

// Typing into a number edit of the tools and ending the edit with Enter: the value in effect
// is the typed number clamped to the field's range (0 for text that is not a number; an edit
// that breaks the order of a pair is not taken), and the edit then shows that value.
TEST_F(ViewerToolsTest, ANumberEditShowsTheValueInEffectOnceTheEditEnds) {
  Load(ViewerImage{}, 1);
  CSignSettingDialog* panel = viewer_->SignPanel();
  CConvolutionDialog* convolution = viewer_->Convolution();
  CPixelTestDialog* pixelTest = viewer_->PixelTest();
  WorkbenchSettings& s = Settings();
  using P = CSignSettingDialog;
  using C = CConvolutionDialog;
  struct Case {
    platform::Dialog* dialog;
    int id;
    const char* typed;
    std::function<double()> inEffect;
    double expected;
    const char* shown;
  };
  const auto pixelSize = [&s] { return double(s.PixelSize); };
  const auto swellSize = [&s] { return double(s.SwellSize); };
  const auto transparency = [&s] { return double(s.Transparency); };
  const auto valueRange = [&s] { return double(s.SignValueRange); };
  const auto weight = [&s] { return double(s.ConvolutionRate[0]); };
  const Case cases[] = {
      {panel, P::kPixelSize, "2147483648", pixelSize, 999, "999"},
      {panel, P::kPixelSize, "1e308", pixelSize, 999, "999"},
      {panel, P::kPixelSize, "abc", pixelSize, 1, "1"},
      {panel, P::kPixelSize, "", pixelSize, 1, "1"},
      {panel, P::kPixelSize, "-7", pixelSize, 1, "1"},
      {panel, P::kPixelSize, "12", pixelSize, 12, "12"},
      {panel, P::kPixelSize, "9.9", pixelSize, 9, "9"},
      {panel, P::kSwellSize, "99999999999", swellSize, 999, "999"},
      {panel, P::kSwellSize, "0", swellSize, 1, "1"},
      {panel, P::kTransparency, "250", transparency, 100, "100"},
      {panel, P::kTransparency, "-3", transparency, 0, "0"},
      {panel, P::kValueRange, "1e308", valueRange, 10000000, "10000000"},
      {panel, P::kValueRange, "-1", valueRange, 0, "0"},
      {panel, P::kRangeMin, "-1e308", [] { return double(MarkRangeMin); }, -10000000, "-10000000"},
      {panel, P::kRangeMax, "5000", [] { return double(MarkRangeMax); }, 5000, "5000"},
      // Each key is taken as it is typed: 9, 99 and 999 are below the maximum, 9999 is not.
      {panel, P::kRangeMin, "9999", [] { return double(MarkRangeMin); }, 999, "999"},
      {panel, P::kThresholdHigh, "1e308", [] { return double(ThresholdHigh); }, 10000000,
       "10000000"},
      {panel, P::kThresholdLow, "12.5", [] { return double(ThresholdLow); }, 12.5, "12.5"},
      {panel, P::kThresholdLow, "abc", [] { return double(ThresholdLow); }, 0, "0"},
      {panel, P::kGrowHigh, "-5", [] { return double(GrowRangeHigh); }, 100, "100"},
      {panel, P::kGrowLow, "-1e39", [] { return double(GrowRangeLow); }, -10000000, "-10000000"},
      {panel, P::kScopeFirst, "-4", [] { return double(GrowFrameFirst); }, 1, "1"},
      {convolution, C::kValue, "1e308", weight, 1000, "1000.000"},
      {convolution, C::kValue, "-0.25", weight, -0.25, "-0.250"},
      {convolution, C::kStep, "abc", nullptr, 0, "0.000"},
      {convolution, C::kStep, "-1e400", nullptr, 0, "-1000.000"},
      {pixelTest, CPixelTestDialog::kMarkValue, "300", nullptr, 0, "44"},
      {pixelTest, CPixelTestDialog::kMarkValue, "2147483648", nullptr, 0, "0"},
  };
  MarkRangeMin = -1024, MarkRangeMax = 4096;
  ThresholdLow = 0.0f, ThresholdHigh = 100.0f;
  GrowRangeLow = 0.0f, GrowRangeHigh = 100.0f;
  GrowFrameFirst = 1, GrowFrameLast = 1;
  panel->RefreshControls();
  convolution->SelectAt({convolution->Cell(0).left + 1, convolution->Cell(0).top + 1});
  for (const Case& c : cases) {
    auto* edit = qobject_cast<QLineEdit*>(c.dialog->Item(c.id));
    ASSERT_NE(edit, nullptr) << c.id;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, c.typed);
    QTest::keyClick(edit, Qt::Key_Return);
    if (c.inEffect) {
      EXPECT_DOUBLE_EQ(c.inEffect(), c.expected) << c.id << " " << c.typed;
    }
    EXPECT_EQ(c.dialog->GetItemText(c.id), c.shown) << c.id << " " << c.typed;
  }
  // The brush in effect is the one that paints: 2147483648 is the widest brush, not one pixel.
  auto* brush = qobject_cast<QLineEdit*>(panel->Item(P::kPixelSize));
  brush->selectAll();
  QTest::keyClicks(brush, "2147483648");
  QTest::keyClick(brush, Qt::Key_Return);
  Send(WM_MARK_BRUSH_PAINT, 3, 4);
  const ByteBuffer& mask = Working();
  EXPECT_EQ(std::count(mask.data, mask.data + mask.size, 1), mask.size);
  // The pixel test's side: what cannot be taken is refused and the side in effect shown again.
  ASSERT_TRUE(pixelTest->SetGridSide(25));
  std::vector<std::string> boxes;
  platform::SetMessageBoxResponder(
      [&boxes](std::string_view text, std::string_view, std::uint32_t) {
        boxes.emplace_back(text);
        return platform::IDOK;
      });
  for (const char* typed : {"2147483648", "1e308", "abc", "", "0", "-3"}) {
    pixelTest->SetItemText(CPixelTestDialog::kGridSide, typed);
    pixelTest->SendCommand(CPixelTestDialog::kApplySide, platform::BN_CLICKED);
    EXPECT_EQ(pixelTest->GridSide(), 25) << typed;
    EXPECT_EQ(pixelTest->GetItemText(CPixelTestDialog::kGridSide), "25") << typed;
  }
  EXPECT_EQ(boxes.size(), 2u);  // the two too large for the grid
  platform::SetMessageBoxResponder({});
}

TEST_F(ViewerToolsTest, MarksLeaveAndReturnThroughTheExchangeFile) {
  FileEntity* series = Load(ViewerImage{}, 2);
  Send(WM_MARK_BRUSH_PAINT, 3, 4);
  Settings().SignColors.entries[1].name = "肿瘤";
  const std::string path = dir_ / "out/marks.VXSIGNINFO";
  std::filesystem::create_directories(dir_ / "out");
  platform::SetSaveFileResponder([&](std::string_view, std::string_view, std::string_view,
                                     std::string_view name, std::string_view ext) {
    EXPECT_EQ(name, series->GetSeriesUid());
    EXPECT_EQ(ext, ".nii");
    return std::optional<std::string>(path);
  });
  Send(WM_MARK_EXPORT);
  EXPECT_EQ(Settings().SignFileDefaultExt, ".VXSIGNINFO");
  ASSERT_TRUE(FileExists(path));
  EXPECT_EQ(platform::Profile(path).GetString("vxSign", "Version", ""), "20210601");

  // Another name, and cleared marks; the import brings both back.
  Settings().SignColors.entries[1].name = "x";
  series->ClearSigns();
  std::fill(Working().data, Working().data + Working().size, std::uint8_t{0});
  platform::SetOpenFilesResponder([&](std::string_view, std::string_view, std::string_view, bool) {
    return std::vector<std::string>{path};
  });
  Send(WM_MARK_IMPORT);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Settings().SignColors.entries[1].name, "肿瘤");
  EXPECT_EQ(Working().data[4 * 32 + 3], 1);

  // The same file for a series of another frame count is refused with its message.
  platform::Profile(path).WriteString("vxSign", "ImageCount", "7");
  Send(WM_MARK_IMPORT);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "标注文件与数据张数");

  // ".txt" writes nothing.
  const std::string text = dir_ / "out/marks.txt";
  platform::SetSaveFileResponder(
      [&](std::string_view, std::string_view, std::string_view, std::string_view,
          std::string_view) { return std::optional<std::string>(text); });
  Send(WM_MARK_EXPORT);
  EXPECT_FALSE(FileExists(text));
}

TEST_F(ViewerToolsTest, ConvolutionGivesTheKernelComputedHere) {
  ViewerImage image;
  image.intercept = "0";
  image.value = [](int c, int r) { return (c * 7 + r * 13) % 50 + 100; };
  Load(image, 1);
  IdentityView();
  viewer_->CurrentRequest().windowWidth = 256.0f;
  viewer_->CurrentRequest().windowLevel = 128.0f;
  InterpolationMode = kNearestSampling;
  Settings().EnableConvolution = 0;
  viewer_->RenderAndShow();
  EXPECT_EQ(Grey(10, 10), static_cast<std::uint32_t>(image.value(10, 10)));

  const float w[3] = {0.2f, 0.15f, 0.05f};
  std::copy(w, w + 3, Settings().ConvolutionRate);
  viewer_->SendCommand(D::kConvolution, platform::BN_CLICKED);  // flips to 1 and renders
  ASSERT_EQ(Settings().EnableConvolution, 1);
  for (int y = 5; y < 12; ++y)
    for (int x = 5; x < 12; ++x) {
      auto v = [&](int dx, int dy) { return static_cast<float>(image.value(x + dx, y + dy)); };
      float sum = v(0, 0) * w[0];
      sum += v(-1, 0) * w[1] + v(1, 0) * w[1] + v(0, -1) * w[1] + v(0, 1) * w[1] +
             v(-1, -1) * w[2] + v(1, -1) * w[2] + v(-1, 1) * w[2] + v(1, 1) * w[2];
      const int expected = std::clamp(static_cast<int>(static_cast<std::int16_t>(sum)), 0, 255);
      EXPECT_NEAR(static_cast<int>(Grey(x, y)), expected, 1) << x << "," << y;
    }
  viewer_->SendCommand(D::kConvolution, platform::BN_CLICKED);
  EXPECT_EQ(Settings().EnableConvolution, 0);
}

TEST_F(ViewerToolsTest, TheConvolutionDialogRoundsStepsAndNormalises) {
  Load(ViewerImage{}, 1);
  // Made with the viewer: the centre weight was rounded to three decimals.
  EXPECT_FLOAT_EQ(Settings().ConvolutionRate[0], 0.148f);
  CConvolutionDialog* dialog = viewer_->Convolution();
  dialog->SelectAt({dialog->Cell(5).left + 1, dialog->Cell(5).top + 1});  // a corner
  EXPECT_EQ(dialog->SelectedGroup(), 2);
  EXPECT_EQ(dialog->GetItemText(CConvolutionDialog::kValue), "0.095");
  EXPECT_FLOAT_EQ(Settings().ConvolutionRate[2], 0.095f);
  dialog->SelectAt({dialog->Cell(0).left, dialog->Cell(0).top});
  EXPECT_EQ(dialog->SelectedGroup(), 0);
  dialog->SendCommand(CConvolutionDialog::kAdd, platform::BN_CLICKED);
  EXPECT_NEAR(Settings().ConvolutionRate[0], 0.248f, 1e-6);
  dialog->SendCommand(CConvolutionDialog::kSubtract, platform::BN_CLICKED);
  dialog->SendCommand(CConvolutionDialog::kSubtract, platform::BN_CLICKED);
  EXPECT_NEAR(Settings().ConvolutionRate[0], 0.048f, 1e-6);
  // Right-drag: five moves of one pixel up with step 0.05 add 0.25; sideways adds nothing.
  dialog->SetItemText(CConvolutionDialog::kStep, "0.05");
  dialog->MoveOver(0, {60, 60});
  for (int i = 1; i <= 5; ++i) dialog->MoveOver(platform::MK_RBUTTON, {60, 60 - i});
  EXPECT_NEAR(Settings().ConvolutionRate[0], 0.298f, 1e-5);
  dialog->MoveOver(platform::MK_RBUTTON, {70, 55});
  EXPECT_NEAR(Settings().ConvolutionRate[0], 0.298f, 1e-5);
  // A step that is not a number adds 0.
  dialog->SetItemText(CConvolutionDialog::kStep, "abc");
  dialog->SendCommand(CConvolutionDialog::kAdd, platform::BN_CLICKED);
  EXPECT_NEAR(Settings().ConvolutionRate[0], 0.298f, 1e-5);
  // Normalising: a sum of 0 changes nothing; 1, 1, 1 becomes 1/9 each.
  float zero[3] = {0.4f, -0.1f, 0.0f};
  CConvolutionDialog::Normalise(zero);
  EXPECT_FLOAT_EQ(zero[0], 0.4f);
  float ones[3] = {1.0f, 1.0f, 1.0f};
  CConvolutionDialog::Normalise(ones);
  EXPECT_FLOAT_EQ(ones[1], 1.0f / 9.0f);
  // The mode radios.
  dialog->SendCommand(CConvolutionDialog::kModeUnsharp, platform::BN_CLICKED);
  EXPECT_EQ(Settings().EnableConvolution, 2);
}

TEST(PixelTestColours, TheListInterpolatesKeepsOrderAndRemovesNearValues) {
  test::App();
  CPixelTestDialog dialog;
  dialog.AddColour(100.0f, 0x0000FF);
  dialog.AddColour(0.0f, 0xFF0000);
  struct Case {
    float value;
    std::uint32_t colour;
  } cases[] = {
      {50.0f, 0x80007F},     {100.0f, 0x0000FF},   {0.0f, 0xFF0000},
      {100.5f, 0xFF000000u}, {-1.0f, 0xFF000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog.ColourOfValue(c.value), c.colour) << c.value;
  dialog.AddColour(50.0f, 0x111111);
  dialog.AddColour(50.0f, 0x222222);
  ASSERT_EQ(dialog.ColourList().count, 3);
  EXPECT_EQ(dialog.ColourList().data[1].colour, 0x222222u);
  dialog.RemoveColour(50.7f);
  EXPECT_EQ(dialog.ColourList().count, 2);
  dialog.RemoveColour(0.0f);
  EXPECT_EQ(dialog.ColourOfValue(100.0f), 0xFF000000u);  // one entry colours nothing
}

TEST(PixelTestColours, ColourListFilesAndTheGridExport) {
  test::App();
  test::TempDir dir("vx_pixel_test_");
  CPixelTestDialog dialog;
  dialog.AddColour(0.0f, 0x010203);
  dialog.AddColour(50.0f, 0x0A0B0C);
  dialog.AddColour(100.0f, 0xFFFFFF);
  const std::string path = dir / "colours.vxCL";
  ASSERT_EQ(dialog.SaveColourList(path), 0);
  EXPECT_EQ(platform::Profile(path).GetString("Voxamo", "PixelColorList_1", ""), "50,10,11,12");
  {
    // A shorter list saved over it is the whole file: no row of the longer one is read back.
    CPixelTestDialog shorter;
    shorter.AddColour(7.0f, 0x070707);
    const std::string again = dir / "again.vxCL";
    ASSERT_EQ(dialog.SaveColourList(again), 0);
    ASSERT_EQ(shorter.SaveColourList(again), 0);
    CPixelTestDialog back;
    ASSERT_TRUE(back.LoadColourList(again));
    EXPECT_EQ(back.ColourList().count, 1);
    // An empty list is not saved and makes no file; a folder that is not there is said.
    CPixelTestDialog empty;
    EXPECT_EQ(empty.SaveColourList(dir / "empty.vxCL"), ENODATA);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.vxCL"));
    EXPECT_EQ(dialog.SaveColourList(dir / "missing/c.vxCL"), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  }
  CPixelTestDialog other;
  ASSERT_TRUE(other.LoadColourList(path));
  ASSERT_EQ(other.ColourList().count, 3);
  EXPECT_EQ(other.ColourList().data[1].colour, 0x0A0B0Cu);

  // Separators: full-width comma, slash, backslash; three fields are skipped.
  const std::string odd = dir / "odd.vxCL";
  platform::Profile(odd).WriteString("Voxamo", "PixelColorList_0", "100，10/20\\30");
  platform::Profile(odd).WriteString("Voxamo", "PixelColorList_1", "5,6,7");
  platform::Profile(odd).WriteString("Voxamo", "PixelColorList_2", "300,266,1,2");
  ASSERT_TRUE(other.LoadColourList(odd));
  ASSERT_EQ(other.ColourList().count, 2);
  EXPECT_FLOAT_EQ(other.ColourList().data[0].value, 100.0f);
  EXPECT_EQ(other.ColourList().data[0].colour, 0x0A141Eu);
  EXPECT_EQ(other.ColourList().data[1].colour, 0x0A0102u);  // 266 modulo 256
  // A file without PixelColorList_0 changes nothing.
  const std::string none = dir / "none.vxCL";
  platform::Profile(none).WriteString("Voxamo", "PixelColorList_1", "1,2,3,4");
  EXPECT_FALSE(other.LoadColourList(none));
  EXPECT_EQ(other.ColourList().count, 2);

  // Grid side 3: three lines of three values, each followed by a blank.
  ASSERT_TRUE(dialog.SetGridSide(3));
  EXPECT_FALSE(dialog.SetGridSide(0));
  for (int i = 0; i < 9; ++i) dialog.ValueGrid()[i] = static_cast<float>(i * 10);
  const std::string grid = dir / "sub/grid.txt";
  ASSERT_TRUE(dialog.ExportGrid(grid));
  std::ifstream in(grid, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0 10 20 \r\n30 40 50 \r\n60 70 80 \r\n");
}

TEST(ScreenshotNames, TheNameSaysTheFormat) {
  struct Case {
    const char* chosen;
    bool converter;
    ScreenshotTarget written;
  } cases[] = {
      {"/a/shot.jpg", true, {"/a/shot.bmp", false}},
      {"/a/shot.JPG", true, {"/a/shot.bmp", false}},
      {"/a/shot.jpg", false, {"/a/shot.jpg", true}},
      {"/a/shot.JPEG", false, {"/a/shot.JPEG", true}},
      {"/a/shot.jpeg", true, {"/a/shot.jpeg", true}},
      {"/a/shot.bmp", true, {"/a/shot.bmp", false}},
      {"/a/shot.bmp", false, {"/a/shot.bmp", false}},
      {"/a/shot", false, {"/a/shot.bmp", false}},
      {"/a/shot.png", false, {"/a/shot.png.bmp", false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScreenshotFile(c.chosen, c.converter), c.written) << c.chosen << " " << c.converter;
}

// The screenshot named ".jpg" is a JPEG file, read back by Qt's own JPEG reader and by the
// bytes: it opens with the JPEG start-of-image and JFIF markers, and shows the viewer's
// picture the right way up (the viewer's rows are stored bottom-up).
TEST_F(ViewerToolsTest, AScreenshotNamedJpgIsAJpegOfThePicture) {
  ViewerImage image;
  image.columns = image.rows = 64;
  // Dark upper half, bright lower half.
  image.value = [](int, int r) { return r < 32 ? 0 : 1000; };
  Load(image, 1);
  const std::string shot = viewer_->CaptureToFile(dir_ / "cap2.jpg");
  ASSERT_EQ(shot, dir_ / "cap2.jpg");
  EXPECT_FALSE(FileExists(dir_ / "cap2.jpg.bmp"));
  std::ifstream in(shot, std::ios::binary);
  unsigned char head[4] = {};
  in.read(reinterpret_cast<char*>(head), 4);
  EXPECT_EQ(head[0], 0xFF);
  EXPECT_EQ(head[1], 0xD8);
  EXPECT_EQ(head[2], 0xFF);
  QImageReader reader(QString::fromStdString(shot));
  reader.setDecideFormatFromContent(true);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage read = reader.read();
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.width(), viewer_->ViewWidth());
  EXPECT_EQ(read.height(), viewer_->ViewHeight());
  // The same capture as BMP, compared pixel by pixel within JPEG's loss.
  const std::string bmp = viewer_->CaptureToFile(dir_ / "cap2.bmp");
  const QImage reference(QString::fromStdString(bmp), "BMP");
  ASSERT_FALSE(reference.isNull());
  long long error = 0;
  for (int y = 0; y < read.height(); ++y)
    for (int x = 0; x < read.width(); ++x)
      error += std::abs(qGray(read.pixel(x, y)) - qGray(reference.pixel(x, y)));
  EXPECT_LT(double(error) / (read.width() * read.height()), 4.0);
  // Upside down would differ by far more: the halves differ.
  int differing = 0;
  for (int y = 0; y < read.height(); ++y)
    differing += std::abs(qGray(read.pixel(read.width() / 2, y)) -
                          qGray(read.pixel(read.width() / 2, read.height() - 1 - y))) > 40;
  EXPECT_GT(differing, read.height() / 4);
}

// A proposed name is never written over: a picture already there (another copy's of the same
// second) keeps its bytes and the capture takes the next free name; a name the user chose is
// written as chosen.
TEST_F(ViewerToolsTest, AProposedScreenshotNameTakenByAnotherPictureIsLeftToIt) {
  Load(ViewerImage{}, 1);
  const std::string proposed = dir_ / "Voxamo_20260101_120000.bmp";
  std::ofstream(proposed, std::ios::binary) << "another copy's picture";
  const std::string shot = viewer_->CaptureToFile(proposed, true);
  EXPECT_EQ(shot, dir_ / "Voxamo_20260101_120000(1).bmp");
  EXPECT_EQ(ReadFile(proposed), "another copy's picture");
  EXPECT_EQ(QImage(QString::fromStdString(shot), "BMP").width(), viewer_->ViewWidth());
  // Free, the proposed name itself.
  EXPECT_EQ(viewer_->CaptureToFile(dir_ / "Voxamo_20260101_120001.bmp", true),
            dir_ / "Voxamo_20260101_120001.bmp");
  // The user's own name is the user's to replace.
  EXPECT_EQ(viewer_->CaptureToFile(proposed), proposed);
  EXPECT_EQ(QImage(QString::fromStdString(proposed), "BMP").width(), viewer_->ViewWidth());
}

TEST_F(ViewerToolsTest, EveryFrameIsCapturedUnderOneStampWithItsProgress) {
  Load(ViewerImage{}, 3);
  std::vector<std::string> texts;
  viewer_->SetProgressText([&texts](const std::string& t) { texts.push_back(t); });
  // A folder that is not there takes nothing, though the progress runs its course.
  EXPECT_TRUE(viewer_->CaptureEveryFrame(dir_ / "shots", "20260101_120000").empty());
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "正在处理 1/3...");
  EXPECT_EQ(texts[3], "正在处理 3/3...");
  std::filesystem::create_directories(dir_ / "shots");
  // The folder with or without its closing slash.
  for (const char* folder : {"shots", "shots/"}) {
    const std::vector<std::string> written =
        viewer_->CaptureEveryFrame(dir_ / folder, "20260101_120000");
    ASSERT_EQ(written.size(), 3u) << folder;
    for (int i = 0; i < 3; ++i) {
      const std::string mark = folder[5] == '/' ? "(1)" : "";  // the second capture's
      EXPECT_EQ(written[i],
                dir_ / ("shots/20260101_120000_000" + std::to_string(i) + mark + ".bmp"));
      EXPECT_TRUE(FileExists(written[i])) << written[i];
    }
  }
  // Pictures already at the names (another copy's of the same second) keep them: each frame takes
  // the next free name, and every name written is a new file.
  const std::vector<std::string> again =
      viewer_->CaptureEveryFrame(dir_ / "shots", "20260101_120000");
  ASSERT_EQ(again.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(again[i], dir_ / ("shots/20260101_120000_000" + std::to_string(i) + "(2).bmp"));
    EXPECT_EQ(QImage(QString::fromStdString(again[i]), "BMP").width(), viewer_->ViewWidth());
  }
  // The export window is what the viewer shows.
  viewer_->CurrentRequest().windowWidth = 333.0f;
  viewer_->PublishExportWindow();
  EXPECT_FLOAT_EQ(ExportWindowWidth, 333.0f);
}

TEST_F(ViewerToolsTest, ScreenshotsOfThePanelTheConvolutionAndThePixelTest) {
  ViewerImage image;
  image.columns = image.rows = 64;
  image.value = [](int c, int r) { return 1000 + ((c / 8 + r / 8) % 2) * 60 + c; };
  Load(image, 1);
  CSignSettingDialog* panel = viewer_->SignPanel();
  Settings().SignColors.entries[1].name = "肝脏";
  Settings().SignColors.entries[2].name = "肿瘤";
  Settings().SignColors.entries[3].locked = 1;
  CurrentMarkValue = 2;
  panel->RefreshControls();
  panel->ShowWindow(true);
  panel->Redraw();
  test::Pump(30);
  EXPECT_TRUE(test::GrabToPng(panel, test::ScreenshotDir() + "viewer2d_mark_panel.png"));

  CConvolutionDialog* convolution = viewer_->Convolution();
  convolution->ShowWindow(true);
  convolution->SelectAt({convolution->Cell(1).left + 2, convolution->Cell(1).top + 2});
  test::Pump(30);
  EXPECT_TRUE(test::GrabToPng(convolution, test::ScreenshotDir() + "viewer2d_convolution.png"));

  CPixelTestDialog* pixel = viewer_->PixelTest();
  viewer_->SendCommand(D::kPixelTest, platform::BN_CLICKED);
  pixel->SetGridSide(15);
  pixel->AddColour(0.0f, 0x2060FF);
  pixel->AddColour(70.0f, 0xFFC040);
  Working().data[30 * 64 + 30] = 2;
  viewer_->SetPixelTestPoint(30.0f, 30.0f);
  viewer_->SamplePixelTest();
  pixel->Refill();
  test::Pump(30);
  EXPECT_TRUE(test::GrabToPng(pixel, test::ScreenshotDir() + "viewer2d_pixel_test.png"));
}

// Leaving the viewer with its return button ends the marking steps of that showing: an undo
// after the next opening cannot bring back marks of the frame left behind.
TEST_F(ViewerToolsTest, TheReturnButtonEmptiesTheMarkingHistory) {
  Load(ViewerImage{}, 2);
  CSignSettingDialog* panel = viewer_->SignPanel();
  panel->ClearHistory();
  panel->PushUndo();
  panel->PushUndo();
  ASSERT_EQ(panel->UndoCounterText(), "2/2");
  viewer_->SendCommand(D::kReturn, platform::BN_CLICKED);
  EXPECT_FALSE(viewer_->isVisible());
  EXPECT_EQ(panel->UndoCounterText(), "0/0");
}

TEST_F(ViewerToolsTest, ThePanelsUndoRingKeepsFourStepsAndItsCounter) {
  Load(ViewerImage{}, 1);
  CSignSettingDialog* panel = viewer_->SignPanel();
  panel->ClearHistory();
  EXPECT_EQ(panel->UndoCounterText(), "0/0");
  for (int i = 0; i < 6; ++i) panel->PushUndo();
  EXPECT_EQ(panel->UndoCounterText(), "4/4");
  for (int i = 0; i < 4; ++i) panel->Undo();
  EXPECT_EQ(panel->UndoCounterText(), "0/4");
  panel->Undo();
  EXPECT_EQ(panel->UndoCounterText(), "0/4");
  panel->Redo();
  EXPECT_EQ(panel->UndoCounterText(), "1/4");
  // The threshold scroll bar: defaults span 0 ... 5120 at 1074; page up moves to 100 ... 200.
  ThresholdLow = 0.0f;
  ThresholdHigh = 100.0f;
  MarkRangeMin = -1024;
  MarkRangeMax = 4096;
  panel->RefreshControls();
  EXPECT_EQ(panel->GetPos(CSignSettingDialog::kThresholdScroll), 1074);
  panel->ScrollThreshold(platform::SB_PAGEUP, 0);
  EXPECT_FLOAT_EQ(ThresholdLow, 100.0f);
  EXPECT_FLOAT_EQ(ThresholdHigh, 200.0f);
  // Paging the value list stays within 1 ... 20.
  panel->SendCommand(CSignSettingDialog::kPageUp, platform::BN_CLICKED);
  EXPECT_EQ(panel->FirstShownValue(), 1);
  panel->SendCommand(CSignSettingDialog::kPageDown, platform::BN_CLICKED);
  panel->SendCommand(CSignSettingDialog::kPageDown, platform::BN_CLICKED);
  EXPECT_EQ(panel->FirstShownValue(), 17);
  panel->SendCommand(CSignSettingDialog::kPageDown, platform::BN_CLICKED);
  EXPECT_EQ(panel->FirstShownValue(), 17);
}

}  // namespace
}  // namespace vx
