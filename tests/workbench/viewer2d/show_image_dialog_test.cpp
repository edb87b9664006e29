// The 2D viewer window on byte-built series with known pixels: the rendered frame for a window,
// zoom and pan against values computed here, navigation with the wheel, the keys and the frame
// bar, playback, the mouse's drag modes, reset and relayout, and the overlay texts and
// orientation letters of known files.
#include "workbench/viewer2d/show_image_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "platform/gui/input.h"
#include "platform/text.h"
#include "resources/init.h"
#include "shared/matrix4.h"
#include "shared/presets.h"
#include "shared/skinned_controls.h"
#include "shared/utility_draw.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/viewer_test_files.h"
#include "workbench/series/marks.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/view_transform.h"

namespace vx {
namespace {

using D = CShowImageDialog;
using platform::Point;
using viewertest::ViewerImage;

constexpr int kViewW = 640;
constexpr int kViewH = 520;

class ViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    ClearWLPresets();
    LoadBuiltInWLPresets();
    cursors_.Load();
    host_ = std::make_unique<QWidget>();
    host_->resize(kViewW + 40, kViewH + 120);
    viewer_ = new D(host_.get());
    viewer_->Create();
    viewer_->SetOwner({nullptr, [this] { return &collection_; }});
    viewer_->SetCursorSet(&cursors_);
    Place(kViewW, kViewH);
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    viewer_->ShowWindow(true);
  }
  void TearDown() override {
    host_.reset();
    ClearWLPresets();
  }

  // The viewer on a window rectangle whose picture area is w x h.
  void Place(int w, int h) {
    const platform::Rect picture = viewer_->ItemRect(D::kPicture);
    const platform::Rect window = viewer_->GetClientRect();
    const int extraW = window.Width() - picture.Width();
    const int extraH = window.Height() - picture.Height();
    const platform::Rect r{0, 0, w + extraW, h + extraH};
    viewer_->MoveWindow(r);
    viewer_->PlaceInRect(r);
  }

  // A series of `frames` files; frame f's pixels are the image's function plus 100 f.
  FileEntity* Load(ViewerImage image, int frames = 1) {
    const auto base = image.value;
    const std::string folder = data_ / image.seriesUid;
    for (int f = 0; f < frames; ++f) {
      ViewerImage one = image;
      one.instance = f + 1;
      one.z = image.z + 5.0f * static_cast<float>(f);
      one.value = [base, f](int c, int r) { return base(c, r) + 100 * f; };
      EXPECT_EQ(
          collection_.AddFile(viewertest::WriteImage(folder, std::to_string(f) + ".dcm", one)), 0);
    }
    collection_.FinishAll();
    return collection_.GetAt(collection_.GetCount() - 1);
  }
  void Open(FileEntity* series) {
    viewer_->SetSeries(series);
    viewer_->ClearStickyTool();
    viewer_->RenderAndShow();
    test::Pump(20);
  }

  // Mouse events as the window system delivers them to the dialog, at view points.
  QPoint Client(Point view) const {
    const QPoint origin = viewer_->Item(D::kPicture)->pos();
    return {origin.x() + view.x, origin.y() + view.y};
  }
  void Mouse(QEvent::Type type, Point view, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local(Client(view));
    QMouseEvent e(type, local, viewer_->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewer_, &e);
  }
  void Press(Point p, Qt::MouseButton b) { Mouse(QEvent::MouseButtonPress, p, b, b); }
  void Move(Point p, Qt::MouseButtons held) { Mouse(QEvent::MouseMove, p, Qt::NoButton, held); }
  void Release(Point p, Qt::MouseButton b) {
    Mouse(QEvent::MouseButtonRelease, p, b, Qt::NoButton);
  }
  void Wheel(int delta) {
    const QPointF local(Client({100, 100}));
    QWheelEvent e(local, viewer_->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer_, &e);
  }

  std::uint32_t FramePixel(int x, int y) const {
    const DibBuffer& f = viewer_->Frame();
    std::uint32_t v;
    std::memcpy(&v, f.pixels + static_cast<std::size_t>(y) * f.stride + 4 * x, 4);
    return v & 0xFFFFFF;
  }
  // How many pixels of the shown picture in the rectangle have the colour (COLORREF), within
  // `tolerance` in each channel (antialiased text reaches its colour only inside strokes).
  int CountColour(const platform::Rect& r, platform::COLORREF colour, int tolerance = 0) const {
    const QImage& shown = viewer_->Shown();
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(shown.height(), r.bottom); ++y)
      for (int x = std::max(0, r.left); x < std::min(shown.width(), r.right); ++x) {
        const QRgb p = shown.pixel(x, y);
        n += std::abs(qRed(p) - static_cast<int>(platform::GetRValue(colour))) <= tolerance &&
             std::abs(qGreen(p) - static_cast<int>(platform::GetGValue(colour))) <= tolerance &&
             std::abs(qBlue(p) - static_cast<int>(platform::GetBValue(colour))) <= tolerance;
      }
    return n;
  }

  test::TempDir data_{"vx_viewer2d_"};
  SeriesCollection collection_;
  ViewCursorSet cursors_;
  std::unique_ptr<QWidget> host_;
  D* viewer_ = nullptr;  // a child of host_
};

// Grey of a rescaled value for a window, as the renderers map it.
int Grey(double value, double width, double level) {
  return static_cast<int>(std::clamp((value - (level - width / 2.0)) * 256.0 / width, 0.0, 255.0));
}

TEST_F(ViewerTest, TheFrameIsRenderedForTheWindowZoomAndPan) {
  // Rescaled value of a pixel: c + 2r - 24, linear, so the bilinear samples are exact.
  ViewerImage image;
  FileEntity* series = Load(image);
  Open(series);
  ASSERT_EQ(viewer_->ViewWidth(), kViewW);
  ASSERT_EQ(viewer_->ViewHeight(), kViewH);
  ASSERT_EQ(viewer_->Frame().width, kViewW);

  const struct {
    float width, level, zoom;
    Point pan;
  } cases[] = {
      {400, 40, 1.0f, {0, 0}},    {100, 20, 1.0f, {0, 0}},  {60, 10, 2.0f, {0, 0}},
      {100, 20, 1.5f, {-70, 45}}, {30, 20, 0.5f, {100, 0}},
  };
  for (const auto& c : cases) {
    viewer_->ResetView();
    viewer_->CurrentRequest().windowWidth = c.width;
    viewer_->CurrentRequest().windowLevel = c.level;
    viewer_->ZoomBy(c.zoom);
    if (c.pan.x != 0 || c.pan.y != 0) {
      // Pan with the sticky tool through the mouse.
      viewer_->PressStickyTool(D::kModePan);
      Press({300, 300}, Qt::LeftButton);
      Move({300 + c.pan.x, 300 + c.pan.y}, Qt::LeftButton);
      Release({300 + c.pan.x, 300 + c.pan.y}, Qt::LeftButton);
      viewer_->PressStickyTool(D::kModePan);
    }
    viewer_->RenderAndShow();
    // The view computed here: the fit, the zoom about the centre, the pan.
    const double s = std::min(kViewW / 32.0, kViewH / 32.0) * 0.95 * c.zoom;
    int checked = 0;
    for (int y = 0; y < kViewH; y += 7) {
      for (int x = 0; x < kViewW; x += 11) {
        const double col = (x - c.pan.x - kViewW / 2.0) / s + 16.0;
        const double row = (y - c.pan.y - kViewH / 2.0) / s + 16.0;
        const std::uint32_t got = FramePixel(x, y);
        // Every cell of the frame is drawn, the outer ones too; the blend holds at the last
        // column and row.
        if (col < 0.001 || col >= 31.999 || row < 0.001 || row >= 31.999) {
          if (col < -0.001 || col >= 32.001 || row < -0.001 || row >= 32.001) {
            EXPECT_EQ(got, 0u) << x << "," << y;
          }
          continue;
        }
        const int expected =
            Grey(std::min(col, 31.0) + 2 * std::min(row, 31.0) - 24, c.width, c.level);
        EXPECT_NEAR(static_cast<int>(got & 0xFF), expected, 1)
            << "view " << x << "," << y << " window " << c.width << "/" << c.level;
        EXPECT_EQ(got, (got & 0xFF) * 0x010101u);
        ++checked;
      }
    }
    EXPECT_GT(checked, 100);
  }
}

// A window drag keeps the resampled frame between its steps and only maps it to grey again:
// every step must show what a fresh render at the step's window shows, and the grey the window's
// formula gives the pixel's value.
TEST_F(ViewerTest, WindowDragStepsShowTheFrameAtEachStepsWindow) {
  FileEntity* series = Load(ViewerImage());
  Open(series);
  const platform::Rect inner{150, 100, 490, 420};  // inside the picture, clear of the texts
  const double s = std::min(kViewW / 32.0, kViewH / 32.0) * 0.95;
  Press({200, 200}, Qt::RightButton);
  ASSERT_EQ(viewer_->DragMode(), D::kModeWindowLevel);
  const Point steps[] = {{230, 200}, {260, 230}, {180, 150}, {181, 150}, {120, 260}, {200, 200}};
  std::vector<std::pair<float, float>> windows;
  for (const Point& p : steps) {
    Move(p, Qt::RightButton);
    const float width = viewer_->CurrentRequest().windowWidth;
    const float level = viewer_->CurrentRequest().windowLevel;
    windows.emplace_back(width, level);
    const QImage& shown = viewer_->Shown();
    ASSERT_EQ(shown.width(), kViewW);

    FrameRenderRequest request = viewer_->CurrentRequest();
    DibBuffer fresh;
    fresh.Resize(kViewW, kViewH);
    std::memset(fresh.pixels, 0, static_cast<std::size_t>(fresh.size));
    ASSERT_EQ(series->RenderFrame(&fresh, &request), 0);
    int differing = 0, checked = 0;
    for (int y = inner.top; y < inner.bottom; ++y) {
      for (int x = inner.left; x < inner.right; ++x) {
        std::uint32_t want;
        std::memcpy(&want, fresh.pixels + static_cast<std::size_t>(y) * fresh.stride + 4 * x, 4);
        const std::uint32_t got = shown.pixel(x, y) & 0xFFFFFFu;
        differing += got != (want & 0xFFFFFFu);
        if (x % 11 != 0 || y % 7 != 0) continue;
        const double col = (x - kViewW / 2.0) / s + 16.0;
        const double row = (y - kViewH / 2.0) / s + 16.0;
        EXPECT_NEAR(static_cast<int>(got & 0xFF), Grey(col + 2 * row - 24, width, level), 1)
            << "view " << x << "," << y << " window " << width << "/" << level;
        EXPECT_EQ(got, (got & 0xFF) * 0x010101u);
        ++checked;
      }
    }
    EXPECT_EQ(differing, 0) << "window " << width << "/" << level;
    EXPECT_GT(checked, 1000);
  }
  Release({200, 200}, Qt::RightButton);
  // The steps really moved the window, and back: the last shows the window of the first press.
  EXPECT_NE(windows[0], windows[1]);
  EXPECT_NE(windows[1], windows[2]);
  EXPECT_EQ(windows.back(), std::make_pair(400.0f, 40.0f));
}

TEST_F(ViewerTest, OpeningASeriesFitsItAndTakesItsWindowSpacingAndOrientation) {
  ViewerImage image;
  image.spacing = "0.7\\0.4";
  FileEntity* series = Load(image, 3);
  Open(series);
  const FrameRenderRequest& r = viewer_->CurrentRequest();
  EXPECT_EQ(r.frameIndex, 0);
  EXPECT_EQ(r.frameCount, 3);
  EXPECT_EQ(r.windowWidth, 400.0f);
  EXPECT_EQ(r.windowLevel, 40.0f);
  EXPECT_EQ(r.seriesId, series->GetId());
  EXPECT_FLOAT_EQ(viewer_->PixelSpacing(), 0.7f);  // the row spacing
  EXPECT_TRUE(viewer_->HasOrientation());
  // Fitted at the pixels' true proportions: 0.4 mm wide, 0.7 mm high.
  float fit[16];
  FitViewMatrix(fit, 32, 32, kViewW, kViewH, 0.4f / 0.7f);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.viewMatrix[i], fit[i]);
  EXPECT_NEAR(r.viewMatrix[0] / r.viewMatrix[5], 0.4 / 0.7, 1e-5);
  EXPECT_TRUE(viewer_->Item(D::kPlay)->isEnabled());
  // The ruler's scale: spacing over the fitted scale.
  EXPECT_NEAR(viewer_->MmPerScreenPixel(), 0.7 / (kViewH / 32.0 * 0.95), 1e-4);

  // A series without a row direction shows no orientation letters.
  ViewerImage flat;
  flat.seriesUid = "1.2.826.0.1.3680043.2.2";
  flat.orientation = "0\\0\\0\\0\\0\\0";
  Open(Load(flat));
  EXPECT_FALSE(viewer_->HasOrientation());
}

TEST_F(ViewerTest, TheWheelAndThePageKeysStepFramesWithinTheSeries) {
  FileEntity* series = Load(ViewerImage(), 4);
  Open(series);
  viewer_->CurrentRequest().windowWidth = 1000;
  viewer_->RenderAndShow();
  const int centreGrey = static_cast<int>(FramePixel(kViewW / 2, kViewH / 2) & 0xFF);
  Wheel(-120);  // towards the user: the next frame
  EXPECT_EQ(viewer_->FrameIndex(), 1);
  EXPECT_EQ(viewer_->PreviousFrameIndex(), 0);
  EXPECT_EQ(viewer_->StepDirection(), 1);
  // Neighbouring frames differ by 100 in every value: 25.6 grey levels in a 1000 wide window.
  EXPECT_NEAR(std::abs(static_cast<int>(FramePixel(kViewW / 2, kViewH / 2) & 0xFF) - centreGrey),
              25.6, 1.0);
  Wheel(-120);
  Wheel(-120);
  Wheel(-120);  // on the last frame while paused: stays
  EXPECT_EQ(viewer_->FrameIndex(), 3);
  Wheel(120);
  EXPECT_EQ(viewer_->FrameIndex(), 2);
  EXPECT_EQ(viewer_->StepDirection(), -1);

  // Page Up / Page Down: one frame, clamped, never consumed.
  EXPECT_FALSE(viewer_->PreTranslateKeyDown(platform::VK_NEXT));
  EXPECT_EQ(viewer_->FrameIndex(), 3);
  EXPECT_FALSE(viewer_->PreTranslateKeyDown(platform::VK_NEXT));
  EXPECT_EQ(viewer_->FrameIndex(), 3);
  for (int i = 0; i < 5; ++i) viewer_->PreTranslateKeyDown(platform::VK_PRIOR);
  EXPECT_EQ(viewer_->FrameIndex(), 0);
  EXPECT_EQ(viewer_->PreviousFrameIndex(), 0);
  // Enter and Escape are taken and change nothing; the viewer stays.
  EXPECT_TRUE(viewer_->PreTranslateKeyDown(platform::VK_RETURN));
  EXPECT_TRUE(viewer_->PreTranslateKeyDown(platform::VK_ESCAPE));
  QTest::keyClick(viewer_, Qt::Key_Escape);
  EXPECT_TRUE(viewer_->isVisible());
  EXPECT_EQ(viewer_->CurrentCornerTexts().imageLine, "Im: 1/4");
}

TEST_F(ViewerTest, ASingleFrameSeriesHasNoPlaybackNoStepsAndNoFrameBar) {
  Open(Load(ViewerImage()));
  EXPECT_FALSE(viewer_->Item(D::kPlay)->isEnabled());
  Wheel(-120);
  viewer_->PreTranslateKeyDown(platform::VK_NEXT);
  EXPECT_EQ(viewer_->FrameIndex(), 0);
  viewer_->TogglePlay();
  EXPECT_EQ(viewer_->PlayState(), D::kNeverPlayed);
  EXPECT_EQ(viewer_->CurrentCornerTexts().imageLine, "Im: 1/1");
  Move({kViewW - 5, 200}, Qt::NoButton);
  EXPECT_TRUE(viewer_->FrameBarHovered());
  EXPECT_EQ(viewer_->FrameBarThumb(), platform::Rect{});
  EXPECT_EQ(CountColour({kViewW - 14, 0, kViewW - 10, kViewH}, 0x242424), 0);
}

TEST_F(ViewerTest, PlaybackRunsOnTheTimerWrapsAndFollowsTheWheel) {
  Open(Load(ViewerImage(), 3));
  viewer_->TogglePlay();
  EXPECT_EQ(viewer_->PlayState(), D::kPlaying);
  EXPECT_EQ(viewer_->Button(D::kPlay)->TipText(), "暂停播放");
  std::vector<int> seen;
  for (int i = 0; i < 80 && seen.size() < 5; ++i) {
    test::Pump(25);
    if (seen.empty() || seen.back() != viewer_->FrameIndex()) seen.push_back(viewer_->FrameIndex());
  }
  ASSERT_GE(seen.size(), 5u);
  // Forwards, wrapping from the last frame to the first.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 3);
  // The frame bar shows while playing.
  EXPECT_GT(CountColour({kViewW - 14, 0, kViewW - 10, kViewH}, 0x242424), 100);

  // A wheel turn away from the user reverses it.
  Wheel(120);
  seen.clear();
  for (int i = 0; i < 80 && seen.size() < 4; ++i) {
    test::Pump(25);
    if (seen.empty() || seen.back() != viewer_->FrameIndex()) seen.push_back(viewer_->FrameIndex());
  }
  ASSERT_GE(seen.size(), 4u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], (seen[i - 1] + 2) % 3);

  viewer_->TogglePlay();
  EXPECT_EQ(viewer_->PlayState(), D::kPaused);
  EXPECT_EQ(viewer_->Button(D::kPlay)->TipText(), "播放多帧");
  const int stopped = viewer_->FrameIndex();
  test::Pump(300);
  EXPECT_EQ(viewer_->FrameIndex(), stopped);
  // Paused on the first frame, a wheel turn back does not wrap.
  while (viewer_->FrameIndex() > 0) Wheel(120);
  Wheel(120);
  EXPECT_EQ(viewer_->FrameIndex(), 0);
  // The return button stops playback and hides the viewer.
  viewer_->TogglePlay();
  viewer_->Button(D::kReturn)->click();
  EXPECT_EQ(viewer_->PlayState(), D::kPaused);
  EXPECT_FALSE(viewer_->isVisible());
}

TEST_F(ViewerTest, TheFrameBarIsDraggedToAFrame) {
  Open(Load(ViewerImage(), 5));
  // The pointer onto the strip: the bar shows; onto the thumb: the next press drags it.
  Move({kViewW - 30, 10}, Qt::NoButton);
  EXPECT_FALSE(viewer_->FrameBarHovered());
  Move({kViewW - 6, 200}, Qt::NoButton);
  EXPECT_TRUE(viewer_->FrameBarHovered());
  EXPECT_GT(CountColour({kViewW - 14, 0, kViewW - 10, kViewH}, 0x242424), 100);
  const platform::Rect thumb = viewer_->FrameBarThumb();
  EXPECT_EQ(thumb.left, kViewW - 22);
  EXPECT_EQ(thumb.top, 0);
  Move({kViewW - 6, thumb.top + 5}, Qt::NoButton);
  EXPECT_EQ(viewer_->HoverMode(), D::kModeFrameBar);
  Press({kViewW - 6, thumb.top + 5}, Qt::LeftButton);
  EXPECT_EQ(viewer_->DragMode(), D::kModeFrameBar);
  Move({kViewW - 6, kViewH - 30}, Qt::LeftButton);
  EXPECT_EQ(viewer_->FrameIndex(), 4);
  EXPECT_EQ(viewer_->FrameBarThumb().top, kViewH - 60);
  Move({kViewW - 6, 30 + (kViewH - 60) / 2}, Qt::LeftButton);
  EXPECT_EQ(viewer_->FrameIndex(), 2);
  Move({kViewW - 6, 3}, Qt::LeftButton);
  EXPECT_EQ(viewer_->FrameIndex(), 0);
  Release({kViewW - 6, 3}, Qt::LeftButton);
  EXPECT_EQ(viewer_->DragMode(), D::kModeNone);
}

TEST_F(ViewerTest, DragsAdjustTheWindowZoomAndRotationAndResetUndoesThem) {
  FileEntity* series = Load(ViewerImage(), 2);
  Open(series);
  EXPECT_EQ(viewer_->CurrentCornerTexts().windowLine, "WW:400 WL:40 [D]");

  // A right drag outside any label adjusts the window: right widens, down raises the level.
  Press({200, 200}, Qt::RightButton);
  EXPECT_EQ(viewer_->DragMode(), D::kModeWindowLevel);
  Move({230, 200}, Qt::RightButton);
  const float width = viewer_->CurrentRequest().windowWidth;
  EXPECT_GT(width, 400.0f);
  EXPECT_EQ(viewer_->CurrentRequest().windowLevel, 40.0f);
  Move({230, 220}, Qt::RightButton);
  EXPECT_EQ(viewer_->CurrentRequest().windowWidth, width);
  EXPECT_GT(viewer_->CurrentRequest().windowLevel, 40.0f);
  Release({230, 220}, Qt::RightButton);
  EXPECT_EQ(viewer_->CurrentCornerTexts().windowLine.find("[D]"), std::string::npos);

  // Zoom with its sticky tool: ten moves up, whatever their size, zoom by 1.025^10.
  viewer_->PressStickyTool(D::kModeZoom);
  EXPECT_EQ(viewer_->StickyTool(), D::kModeZoom);
  const float before = viewer_->CurrentRequest().viewMatrix[0];
  Press({300, 400}, Qt::LeftButton);
  for (int i = 1; i <= 10; ++i) Move({300, 400 - i * i}, Qt::LeftButton);
  Release({300, 300}, Qt::LeftButton);
  EXPECT_NEAR(viewer_->CurrentRequest().viewMatrix[0] / before, std::pow(1.025, 10.0), 1e-4);

  // Rotate a quarter turn about the view centre with its sticky tool.
  viewer_->PressStickyTool(D::kModeRotate);
  EXPECT_EQ(viewer_->StickyTool(), D::kModeRotate);
  EXPECT_EQ(viewer_->Button(D::kZoom)->GetCheck(), 0);
  EXPECT_EQ(viewer_->Button(D::kRotate)->GetCheck(), 1);
  const Point c{kViewW / 2, kViewH / 2};
  Press({c.x + 100, c.y}, Qt::LeftButton);
  Move({c.x, c.y + 100}, Qt::LeftButton);
  Release({c.x, c.y + 100}, Qt::LeftButton);
  const float* m = viewer_->CurrentRequest().viewMatrix;
  EXPECT_NEAR(m[0], 0.0f, 1e-4f);  // the image's x axis now points down
  EXPECT_GT(m[1], 0.0f);
  viewer_->PressStickyTool(D::kModeRotate);  // pressed again: released
  EXPECT_EQ(viewer_->StickyTool(), D::kModeNone);

  viewer_->FlipHorizontal();
  viewer_->StepFrame();
  ASSERT_EQ(viewer_->FrameIndex(), 1);

  // Reset: the fitted view, frame 0 and the series' window.
  viewer_->Button(D::kReset)->click();
  const FrameRenderRequest& r = viewer_->CurrentRequest();
  float fit[16];
  FitViewMatrix(fit, 32, 32, kViewW, kViewH);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.viewMatrix[i], fit[i]);
  EXPECT_EQ(r.frameIndex, 0);
  EXPECT_EQ(r.windowWidth, 400.0f);
  EXPECT_EQ(r.windowLevel, 40.0f);
  EXPECT_EQ(viewer_->StickyTool(), D::kModeNone);
  EXPECT_EQ(viewer_->CurrentCornerTexts().windowLine, "WW:400 WL:40 [D]");
}

TEST_F(ViewerTest, PresetKeysAndThePresetListSetTheWindow) {
  Open(Load(ViewerImage()));
  ASSERT_NE(viewer_->PresetPopup(), nullptr);
  EXPECT_EQ(viewer_->GetCount(D::kPresetCombo), 12);
  viewer_->ApplyPresetKey(platform::VK_F1 + 4);  // F5: "肺"
  EXPECT_EQ(viewer_->CurrentRequest().windowWidth, 1500.0f);
  EXPECT_EQ(viewer_->CurrentRequest().windowLevel, -700.0f);
  EXPECT_TRUE(viewer_->PreTranslateKeyDown(platform::VK_F1 + 8));  // F9: "骨窗"
  EXPECT_EQ(viewer_->CurrentRequest().windowWidth, 1600.0f);
  EXPECT_EQ(viewer_->CurrentRequest().windowLevel, 500.0f);
  viewer_->ApplyPresetKey(platform::VK_F12 + 1);  // F13 does nothing
  EXPECT_EQ(viewer_->CurrentRequest().windowWidth, 1600.0f);
  // Hidden, the viewer leaves the function keys alone.
  viewer_->ShowWindow(false);
  EXPECT_FALSE(viewer_->PreTranslateKeyDown(platform::VK_F1));
  EXPECT_EQ(viewer_->CurrentRequest().windowWidth, 1600.0f);
}

TEST_F(ViewerTest, ResizingScalesThePictureAboutTheNewCentre) {
  Open(Load(ViewerImage()));
  const int gapBefore = viewer_->GetClientRect().right - viewer_->ItemRect(D::kReturn).right;
  float before[16];
  std::copy_n(viewer_->CurrentRequest().viewMatrix, 16, before);
  Place(kViewW * 2, kViewH * 3 / 2);
  viewer_->RenderAndShow();
  EXPECT_EQ(viewer_->Frame().width, kViewW * 2);
  EXPECT_EQ(viewer_->SharedImage().Width(), kViewW * 2);
  const float* m = viewer_->CurrentRequest().viewMatrix;
  EXPECT_NEAR(m[0] / before[0], 1.5f, 1e-5f);
  float centre[3];
  ImageToView(centre, m, 16, 16);
  EXPECT_NEAR(centre[0], kViewW, 1e-3f);
  EXPECT_NEAR(centre[1], kViewH * 3 / 4.0f, 1e-3f);
  // The return button keeps its distance from the right edge.
  EXPECT_EQ(viewer_->GetClientRect().right - viewer_->ItemRect(D::kReturn).right, gapBefore);
  Place(kViewW / 2, kViewH / 2);
  EXPECT_EQ(viewer_->GetClientRect().right - viewer_->ItemRect(D::kReturn).right, gapBefore);
}

TEST_F(ViewerTest, TheCornerTextsOfAKnownFile) {
  ViewerImage image;
  image.z = -12.5f;
  FileEntity* series = Load(image, 2);
  Open(series);
  viewer_->StepFrame();
  const CornerTexts t = viewer_->CurrentCornerTexts();
  EXPECT_EQ(t.imageLine, "Im: 2/2");
  EXPECT_EQ(t.seriesLine, "Se: 3");
  EXPECT_EQ(t.windowLine, "WW:400 WL:40 [D]");
  // Each frame shows its own slice location.
  EXPECT_EQ(t.thicknessLine, platform::Format("T:5.00mm L:%0.2f mm",
                                              static_cast<double>(series->GetSliceLocation(1))));
  EXPECT_EQ(std::abs(series->GetSliceLocation(1) - series->GetSliceLocation(0)), 5.0f);
  EXPECT_TRUE(series->GetSliceLocation(1) == -12.5f || series->GetSliceLocation(1) == -7.5f);
  EXPECT_EQ(t.topRight, (std::vector<std::string>{"ZHANG^SAN", "S1234", "045Y M", "First Hospital",
                                                  "", "Head routine", "Axial 5mm"}));
  EXPECT_EQ(t.acquisitionLine, "Kv:120 Ma:250");
  EXPECT_EQ(t.dateLine, "2021/06/06 09:30:05");

  // Drawn: the image number and the window line in the accent colour at the left, the others
  // in grey at the right.
  EXPECT_GT(CountColour({0, 0, 120, 30}, 0xC5DC00), 10);
  EXPECT_GT(CountColour({0, kViewH - 60, 200, kViewH}, 0xC5DC00), 10);
  EXPECT_GT(CountColour({kViewW - 200, 0, kViewW, 60}, 0xB1B1B1), 10);

  // Anonymised, then hidden: the accent texts go only when hidden.
  viewer_->Button(D::kInfoMode)->click();
  EXPECT_EQ(viewer_->InfoMode(), kInfoAnonymised);
  EXPECT_EQ(viewer_->CurrentCornerTexts().topRight[0], "******");
  EXPECT_EQ(viewer_->Button(D::kInfoMode)->TipText(), "匿名信息");
  viewer_->Button(D::kInfoMode)->click();
  EXPECT_EQ(viewer_->InfoMode(), kInfoHidden);
  EXPECT_EQ(CountColour({0, 0, 120, 30}, 0xC5DC00), 0);
  EXPECT_EQ(CountColour({kViewW - 200, 0, kViewW, 60}, 0xB1B1B1), 0);
  viewer_->Button(D::kInfoMode)->click();
  EXPECT_EQ(viewer_->InfoMode(), kInfoShown);
  EXPECT_EQ(viewer_->Button(D::kInfoMode)->TipText(), "显示信息");

  // An MR file shows TR and TE.
  ViewerImage mr = image;
  mr.modality = "MR";
  mr.seriesUid = "1.2.826.0.1.3680043.2.9";
  Open(Load(mr));
  EXPECT_EQ(viewer_->CurrentCornerTexts().acquisitionLine, "TR:500 TE:15");
}

TEST_F(ViewerTest, OrientationLettersFollowTheFileNotTheView) {
  const struct {
    const char* orientation;
    OrientationLetters letters;
  } cases[] = {
      {"1\\0\\0\\0\\1\\0", {"R", "L", "A", "P"}},
      {"0\\1\\0\\0\\0\\-1", {"A", "P", "S", "I"}},
      {"1\\0\\0\\0\\0\\-1", {"R", "L", "S", "I"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    ViewerImage image;
    image.orientation = c.orientation;
    image.seriesUid = "1.2.826.0.1.3680043.3." + std::to_string(++n);
    Open(Load(image));
    ASSERT_TRUE(viewer_->HasOrientation());
    EXPECT_EQ(ComputeOrientationLetters(viewer_->OrientationMatrix()), c.letters) << c.orientation;
    // Drawn in the middle of the left and top edges.
    EXPECT_GT(CountColour({0, kViewH / 2 - 12, 30, kViewH / 2 + 12}, 0xB1B1B1, 24), 3);
    EXPECT_GT(CountColour({kViewW / 2 - 12, 0, kViewW / 2 + 12, 30}, 0xB1B1B1, 24), 3);
    viewer_->FlipHorizontal();
    viewer_->ZoomBy(1.7f);
    viewer_->RenderAndShow();
    EXPECT_EQ(ComputeOrientationLetters(viewer_->OrientationMatrix()), c.letters);
  }
}

TEST_F(ViewerTest, ACaptureRendersItsFrameBottomRowFirstAndLeavesTheShownPicture) {
  Open(Load(ViewerImage(), 3));
  viewer_->CurrentRequest().windowWidth = 1000;
  viewer_->RenderAndShow();
  const QImage before = viewer_->Shown().copy();
  const std::uint32_t centre = FramePixel(kViewW / 2, kViewH / 2);

  FrameRenderRequest request = viewer_->CurrentRequest();
  request.frameIndex = 2;
  platform::SharedImage* image = viewer_->RenderToSharedImage(request);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(viewer_->SharedImage().Width(), kViewW);
  ASSERT_EQ(viewer_->SharedImage().Height(), kViewH);
  // Nothing changed on the screen, and the overlay drawn again is still over frame 0.
  EXPECT_EQ(viewer_->Shown(), before);
  viewer_->RedrawOverlay();
  EXPECT_EQ(viewer_->Shown(), before);
  EXPECT_EQ(FramePixel(kViewW / 2, kViewH / 2), centre);
  EXPECT_EQ(viewer_->FrameIndex(), 0);

  // The same request shown: the capture is that picture with its rows in BMP order.
  viewer_->StepFrame();
  viewer_->StepFrame();
  ASSERT_EQ(viewer_->FrameIndex(), 2);
  const QImage& shown = viewer_->Shown();
  EXPECT_NE(shown, before);
  const std::uint8_t* pixels = viewer_->SharedImage().View();
  int differing = 0;
  for (int y = 0; y < kViewH; ++y)
    differing += std::memcmp(pixels + static_cast<std::size_t>(kViewH - 1 - y) * kViewW * 4,
                             shown.constScanLine(y), static_cast<std::size_t>(kViewW) * 4) != 0;
  EXPECT_EQ(differing, 0);
}

// The overlay is drawn onto the rendered frame itself: a window step, and an overlay drawn again
// any number of times, still show one overlay over the frame of the current window, and the
// frame asked for is the series' own rendering of the request, without the overlay.
TEST_F(ViewerTest, WindowStepsAndOverlayRedrawsShowOneOverlayOverTheCurrentFrame) {
  FileEntity* series = Load(ViewerImage());
  Open(series);
  std::vector<QImage> shown;
  for (const float width : {1000.0f, 300.0f, 1000.0f}) {
    viewer_->CurrentRequest().windowWidth = width;
    viewer_->RenderAndShow();
    const QImage once = viewer_->Shown().copy();
    viewer_->RedrawOverlay();
    viewer_->RedrawOverlay();
    EXPECT_EQ(viewer_->Shown(), once) << "an overlay drawn again is not drawn twice";
    shown.push_back(once);

    FrameRenderRequest request = viewer_->CurrentRequest();
    DibBuffer own;
    own.Resize(kViewW, kViewH);
    std::memset(own.pixels, 0, static_cast<std::size_t>(own.size));
    series->RenderFrame(&own, &request);
    const DibBuffer& frame = viewer_->Frame();
    ASSERT_EQ(frame.width, kViewW);
    int differing = 0, overlaid = 0;
    for (int y = 0; y < kViewH; ++y) {
      differing += std::memcmp(frame.pixels + static_cast<std::size_t>(y) * frame.stride,
                               own.pixels + static_cast<std::size_t>(y) * own.stride,
                               static_cast<std::size_t>(kViewW) * 4) != 0;
      overlaid += std::memcmp(viewer_->Shown().constScanLine(y),
                              own.pixels + static_cast<std::size_t>(y) * own.stride,
                              static_cast<std::size_t>(kViewW) * 4) != 0;
    }
    EXPECT_EQ(differing, 0) << "Frame() is the rendering alone";
    EXPECT_GT(overlaid, 0) << "the shown picture carries the overlay";
    EXPECT_EQ(viewer_->Shown().pixel(kViewW / 2, kViewH / 2) & 0xFFFFFFu,
              FramePixel(kViewW / 2, kViewH / 2));
  }
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_EQ(shown[0], shown[2]);
}

TEST_F(ViewerTest, TheLimitHatchMarksEveryEighthRowOverTheProtectedArea) {
  Open(Load(ViewerImage()));
  // The left half of the 32 x 32 frame is protected.
  LimitMask.Resize(32 * 32);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) LimitMask.data[r * 32 + c] = c < 16 ? 1 : 0;
  const struct {
    int setting;
    bool hatched;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    Settings().SignShowLimitLine = c.setting;
    viewer_->RenderAndShow();
    const double s = std::min(kViewW / 32.0, kViewH / 32.0) * 0.95;
    const int left = static_cast<int>(kViewW / 2 - 8 * s);   // column 8 of the frame
    const int right = static_cast<int>(kViewW / 2 + 8 * s);  // column 24
    const int row = (kViewH / 2 / 8) * 8;                    // a row of the hatch
    EXPECT_EQ(FramePixel(left, row) == 0x00A2E8u, c.hatched) << c.setting;
    EXPECT_NE(FramePixel(left, row + 3), 0x00A2E8u);
    EXPECT_NE(FramePixel(right, row), 0x00A2E8u);
  }
  Settings().SignShowLimitLine = 0;
  LimitMask.Free();
}

TEST_F(ViewerTest, ALineIsDrawnWithTheMouseAndDeletedOnTheDeleteArea) {
  Open(Load(ViewerImage()));
  viewer_->Button(D::kLine)->click();
  ASSERT_NE(viewer_->Labels().Current(), nullptr);
  // Hovering with a label under construction hands the press to the labels.
  Move({200, 200}, Qt::NoButton);
  EXPECT_EQ(viewer_->HoverMode(), D::kModeLabels);
  Press({200, 200}, Qt::LeftButton);
  EXPECT_EQ(viewer_->DragMode(), D::kModeLabels);
  Move({300, 260}, Qt::LeftButton);
  Release({300, 260}, Qt::LeftButton);
  ASSERT_EQ(viewer_->Labels().Count(), 1);
  EXPECT_EQ(viewer_->Labels().Current(), nullptr);
  EXPECT_GT(CountColour({240, 214, 262, 238}, LabelLine::kLineColour), 0);

  const struct {
    Point drop;
    int stateWhileOver;
    int left;
  } cases[] = {
      {{400, 300}, 1, 1},  // dropped elsewhere: the line stays
      {{56, 116}, 2, 0},   // dropped on the delete area: deleted
  };
  Point grip{250, 230};
  for (const auto& c : cases) {
    Move(grip, Qt::NoButton);
    ASSERT_EQ(viewer_->HoverMode(), D::kModeLabels);
    Press(grip, Qt::LeftButton);
    Move(c.drop, Qt::LeftButton);
    Move({c.drop.x + 1, c.drop.y}, Qt::LeftButton);
    EXPECT_EQ(viewer_->DeleteAreaState(), c.stateWhileOver);
    Release({c.drop.x + 1, c.drop.y}, Qt::LeftButton);
    EXPECT_EQ(viewer_->DeleteAreaState(), 0);
    EXPECT_EQ(viewer_->Labels().Count(), c.left);
    grip = {c.drop.x + 1, c.drop.y};  // the line moved with the pointer
  }
}

TEST_F(ViewerTest, TheFrameCountFollowsArrivingImages) {
  FileEntity* series = Load(ViewerImage(), 1);
  Open(series);
  EXPECT_FALSE(viewer_->Item(D::kPlay)->isEnabled());
  viewer_->SetFrameCount(3);
  viewer_->UpdatePlayButton();
  viewer_->RedrawOverlay();
  EXPECT_TRUE(viewer_->Item(D::kPlay)->isEnabled());
  EXPECT_EQ(viewer_->CurrentCornerTexts().imageLine, "Im: 1/3");
  // A series that left the collection shows nothing, and nothing breaks.
  collection_.RemoveById(series->GetId());
  viewer_->RenderAndShow();
  EXPECT_EQ(FramePixel(kViewW / 2, kViewH / 2), 0u);
  viewer_->FlipHorizontal();
  Wheel(-120);
}

}  // namespace
}  // namespace vx
