// The canvas window and its render host on a real canvas under X with Mesa: the host builds the
// slice and volume views of the layout itself, a load puts the cross point at the volume centre,
// the slice views fill the host's value map with the volume's samples, a volume split into two
// textures renders as the whole one, and the nerve colours of the settings reach the labels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/setup.h"
#include "tests/support/gl_app.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {
namespace {

constexpr int kSize = 40;    // pixels per row and column
constexpr int kSlices = 64;  // more slices than a row: a depth limit of 40 splits the volume
constexpr int kSplitLimit = 40;
constexpr float kSpacing = 1.0f;
constexpr float kStep = 1.5f;
constexpr int kBallCentre[3] = {28, 26, 44};
constexpr int kBallRadius = 8;

// The stored value (HU + 1024): a gentle ramp (exact under trilinear sampling) with a bone ball
// away from the volume centre.
std::int16_t Stored(int i, int j, int k) {
  const double d = std::hypot(i - kBallCentre[0], j - kBallCentre[1], k - kBallCentre[2]);
  if (d <= kBallRadius) return 2024;
  return std::int16_t(1024 + i + j + k);
}

std::string WriteVolume(const std::string& root) {
  test::UseFoldersUnder(root);
  auto s = std::make_unique<vx::FileEntity>(7);
  s->size[0] = kSize;
  s->size[1] = kSize;
  s->bitsAllocated = 16;
  s->samplesPerPixel = 1;
  s->spacing[0] = kSpacing;
  s->spacing[1] = kSpacing;
  s->rescaleIntercept = -1024.0f;
  s->rescaleSlope = 1.0f;
  s->windowWidth = 400.0f;
  s->windowLevel = 40.0f;
  s->attributes.PatientName = "体模";
  s->attributes.PatientID = "P-27B";
  s->attributes.Modality = "CT";
  s->attributes.SeriesNumber = "2";
  s->attributes.SliceThickness = "1.5";
  s->attributes.StudyDate = "20261215";
  s->attributes.StudyTime = "080000";
  s->firstFilePath = root + "in/0.dcm";
  s->PrepareTempFiles();
  return test::WriteSlices(
      *s, root, kSize, kSlices, [](int k) { return kStep * float(k); }, Stored);
}

using vx::test::GlApp;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;  // canvas pixels, y from the bottom
};

Rect ViewRect(WindowInterface* view) {
  Rect r;
  view->GetPixelOrigin(r.x, r.y);
  view->GetPixelSize(r.w, r.h);
  return r;
}

class CanvasWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GlApp();
    dir_ = new vx::test::TempDir("vx_canvas_window_");
    description_ = new std::string(WriteVolume(dir_->Path()));
  }
  static void TearDownTestSuite() {
    delete description_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_FALSE(description_->empty());
    owner_ = std::make_unique<test::RecordingWindow>();
    window_ = std::make_unique<CShowDialog>(owner_.get(), nullptr);
    window_->setWindowTitle("vxTridex canvas");
    window_->resize(800, 560);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    vx::test::Pump(30);
    ASSERT_TRUE(window_->CreateRenderHost());
  }
  void TearDown() override {
    window_.reset();
    owner_.reset();
  }

  ShowWork& Host() { return *window_->Host(); }

  // Loads the volume, whole or split into two textures, and renders the first frame (which
  // builds the layout's views).
  void Load(bool split) {
    Host().Upload().SetTextureDepthLimit(split ? kSplitLimit : 0);
    ASSERT_EQ(Host().LoadDataset(*description_), 1) << Host().ErrorText();
    ASSERT_EQ(Host().CurrentVolume()->split, split ? 1 : 0);
    window_->ResetViewsAfterLoad();
    Host().RenderFrame();
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
  std::unique_ptr<test::RecordingWindow> owner_;
  std::unique_ptr<CShowDialog> window_;
};

TEST(ViewFactory, BuildsTheClassOfEachTypeBit) {
  WindowManager manager;
  struct Case {
    int type;
    bool slice;
    bool volume;
    int mip;
  } cases[] = {{1, true, false, 0}, {2, false, true, 0}, {16, false, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::unique_ptr<WindowInterface> view = ShowWork::MakeView(manager, c.type);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetType(), c.type);
    EXPECT_EQ(dynamic_cast<WindowMpr*>(view.get()) != nullptr, c.slice);
    EXPECT_EQ(dynamic_cast<WindowVR*>(view.get()) != nullptr, c.volume);
    EXPECT_EQ(view->GetRenderParameters()->words[ViewRenderParams::kMipFlag], c.mip);
  }
}

TEST_F(CanvasWindowTest, TheHostBuildsTheLayoutsViewsAndServesThemItself) {
  Load(false);
  ASSERT_EQ(Host().WindowCount(), 4);
  EXPECT_NE(dynamic_cast<WindowVR*>(Host().GetWindow(0)), nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_NE(dynamic_cast<WindowMpr*>(Host().GetWindow(i)), nullptr);
  // The views reach the host's own services: no go-between.
  EXPECT_EQ(Host().Windows().Host(), static_cast<ViewHost*>(&Host()));
  EXPECT_EQ(dynamic_cast<MprViewHost*>(Host().Windows().Host()),
            static_cast<MprViewHost*>(&Host()));
  EXPECT_EQ(dynamic_cast<VrViewHost*>(Host().Windows().Host()), static_cast<VrViewHost*>(&Host()));
}

// The reset after a load hands every slice view tool 0 and tells the owner which views those
// are, after the first load (the views are not built yet when it starts) as after a reload.
TEST_F(CanvasWindowTest, EveryLoadTellsWhichViewsAreSliceViews) {
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    owner_->notices.clear();
    Load(false);
    const std::vector<test::Notice> told = owner_->Of(WM_VIEW_TOOL_CHANGED);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].w, 0b1110);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Host().GetWindow(i)->GetTool(), 0);
  }
  // After a reload the first slice view is the active one.
  EXPECT_EQ(Host().Windows().ActiveIndex(), 1);
}

TEST_F(CanvasWindowTest, ALoadPutsTheCrossPointAtTheVolumeCentre) {
  Load(false);
  const Point3 centre = Host().VolumeCentre();
  // Model space starts at a corner of the volume: the centre is half the volume's extent away.
  EXPECT_NEAR(std::abs(centre.x), 0.5f * kSpacing * (kSize - 1), 1.0f);
  EXPECT_NEAR(std::abs(centre.z), 0.5f * kStep * (kSlices - 1), 1.5f);
  EXPECT_EQ(Host().GetCrossPoint(), centre);
  EXPECT_EQ(Host().RotationCentre(), centre);

  // Moved, then a second load (the views exist now and are reset): back at the centre.
  Host().SetCrossPoint({centre.x + 5, centre.y - 3, centre.z + 7});
  ASSERT_EQ(Host().LoadDataset(*description_), 1);
  EXPECT_EQ(Host().GetCrossPoint(), centre);
  Host().RenderFrame();
  EXPECT_EQ(Host().GetCrossPoint(), centre);

  // The reset of the cross point (flag 0x20) goes to the centre as well.
  Host().SetCrossPoint({0, 0, 0});
  Host().ResetViews(0, 0x20, 0);
  EXPECT_EQ(Host().GetCrossPoint(), centre);
}

// The active slice view's value map at the view's centre holds the sample at the cross point.
TEST_F(CanvasWindowTest, TheActiveSliceViewFillsTheHostsValueMap) {
  Load(false);
  const VolumeData& volume = *Host().CurrentVolume();
  for (int index = 1; index < 4; ++index) {
    SCOPED_TRACE(index);
    WindowInterface* view = Host().GetWindow(index);
    Host().Windows().SetActiveWindow(view);
    Host().RenderFrame();
    const SliceValueMap map = Host().GetSliceValueMap();
    ASSERT_NE(map.values, nullptr);
    EXPECT_EQ(map.filledByWindow, view->GetId());
    const Rect r = ViewRect(view);
    // The four pixels round the view's centre average to the sample at its centre.
    const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    double t = 0;
    for (int dy = -1; dy <= 0; ++dy)
      for (int dx = -1; dx <= 0; ++dx) t += map.values[std::size_t(cy + dy) * map.width + cx + dx];
    t /= 4;
    // The map holds t with t x 65536 - offset the value in HU (stored - 1024). At the centre of
    // the volume the ramp gives i + j + k there (linear, so trilinear sampling is exact).
    const double expected = 0.5 * (kSize - 1) * 2 + 0.5 * (kSlices - 1);
    EXPECT_NEAR(t * 65536.0 - volume.textureOffset, expected, 1.5);
    // Outside the view's rectangle the map stays zero.
    EXPECT_EQ(map.values[std::size_t(r.y + r.h / 2) * map.width + (r.x > 0 ? 0 : r.w + 1)], 0.0f);
  }
}

// Light-grey pixels of the ball in the volume view: its upper half, away from the edges (texts)
// and the orientation cube (lower right).
int BallPixels(const std::vector<std::uint8_t>& rgba, int width, const Rect& r) {
  int count = 0;
  for (int y = r.y + r.h / 2; y < r.y + r.h - 30; ++y)
    for (int x = r.x + 30; x < r.x + r.w - 30; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
      count += p[0] > 120 && p[1] > 120 && p[2] > 120;
    }
  return count;
}

// The layout command builds the views outside a frame, whatever context is current then: no
// context at all (a widget's paint released it), or another one. The views still draw.
TEST_F(CanvasWindowTest, ViewsBuiltOutsideAFrameDraw) {
  Load(false);
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext other;
  ASSERT_TRUE(other.create());
  for (const bool otherCurrent : {false, true}) {
    SCOPED_TRACE(otherCurrent ? "another context current" : "no context current");
    ASSERT_EQ(window_->Command(1006, 0, 0, 0), 0);
    window_->Params()->SetDefaultLayout();
    if (otherCurrent) {
      ASSERT_TRUE(other.makeCurrent(&surface));
    } else if (QOpenGLContext* current = QOpenGLContext::currentContext()) {
      current->doneCurrent();
    }
    ASSERT_EQ(window_->Command(1007, 0, 0, 0), 0);
    ASSERT_EQ(Host().WindowCount(), 4);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> pixels = window_->ReadCanvasPixels(w, h);
    ASSERT_FALSE(pixels.empty());
    EXPECT_GT(BallPixels(pixels, w, ViewRect(Host().GetWindow(0))), 1000);
  }
}

double MeanAbsoluteDifference(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b, int width, const Rect& r,
                              int& largest) {
  double sum = 0;
  largest = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * width + x) * 4 + c;
        const int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        largest = std::max(largest, d);
      }
  return sum / (double(r.w) * r.h * 3);
}

TEST_F(CanvasWindowTest, ASplitVolumeRendersAsTheWholeOne) {
  // The same view is active in both pictures (a reload makes the first slice view active).
  Load(false);
  Host().Windows().SetActiveWindow(Host().GetWindow(1));
  int w = 0, h = 0;
  const std::vector<std::uint8_t> whole = window_->ReadCanvasPixels(w, h);
  ASSERT_FALSE(whole.empty());
  // The ball shows in the volume view.
  EXPECT_GT(BallPixels(whole, w, ViewRect(Host().GetWindow(0))), 1000);
  EXPECT_TRUE(vx::test::GrabToPng(window_.get(), vx::test::ScreenshotDir() + "canvas_whole.png"));

  Load(true);
  Host().Windows().SetActiveWindow(Host().GetWindow(1));
  int w2 = 0, h2 = 0;
  const std::vector<std::uint8_t> split = window_->ReadCanvasPixels(w2, h2);
  ASSERT_EQ(w2, w);
  ASSERT_EQ(h2, h);
  EXPECT_TRUE(vx::test::GrabToPng(window_.get(), vx::test::ScreenshotDir() + "canvas_split.png"));
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    int largest = 0;
    const double mean =
        MeanAbsoluteDifference(whole, split, w, ViewRect(Host().GetWindow(index)), largest);
    RecordProperty("view" + std::to_string(index) + "_mean", std::to_string(mean));
    RecordProperty("view" + std::to_string(index) + "_largest", largest);
    // Mesa draws both bit for bit alike; a little room for other drivers at the seam.
    EXPECT_LT(mean, 0.1);
    EXPECT_LE(largest, 8);
  }
}

// The window system drops queued pointer moves while a frame renders, also the one onto a press
// point and the last ones of a drag; the press and the release still carry their points. A
// horizontal drag of 100 pixels in the volume view turns it by 0.3 rad about its up axis, without
// tilt, wherever the pointer was seen last before the press.
TEST_F(CanvasWindowTest, ARotateDragTurnsByThePointersPathAlone) {
  Load(false);
  auto* vr = dynamic_cast<WindowVR*>(Host().GetWindow(0));
  ASSERT_NE(vr, nullptr);
  ASSERT_EQ(vr->GetTool(), 4);
  RenderCanvas* canvas = window_->Canvas();
  const Rect r = ViewRect(vr);
  const int H = canvas->height();
  const QPoint start(r.x + r.w / 2 - 50, H - (r.y + r.h / 2));
  const QPoint elsewhere(r.x + 10, H - (r.y + r.h - 10));  // the view's top-left corner
  ASSERT_GT(r.w, 160);
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), canvas->mapToGlobal(QPointF(at)), button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  };
  struct Case {
    const char* name;
    bool moveOntoPress;  // the move onto the press point arrives
    bool lastMove;       // the drag's last move (onto the release point) arrives
  } cases[] = {{"every move arrives", true, true},
               {"no move onto the press point", false, true},
               {"no last move", true, false},
               {"neither", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer seen last somewhere else in the view, the drag from a fresh orientation.
    send(QEvent::MouseMove, elsewhere, Qt::NoButton, Qt::NoButton);
    vx::test::Pump(20);
    Host().ResetViews(0, 9, 0);
    const ViewFrame before = *vr->GetViewFrame();
    if (c.moveOntoPress) send(QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int dx = 10; dx < 100; dx += 10)
      send(QEvent::MouseMove, start + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    if (c.lastMove) send(QEvent::MouseMove, start + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
    vx::test::Pump(20);
    const ViewFrame& after = *vr->GetViewFrame();
    // Expected: forward turned by 0.3 rad about -up (Rodrigues), up unchanged.
    const float* u = before.up;
    const float* f = before.forward;
    const double a = -0.3;
    const double ux = u[0], uy = u[1], uz = u[2];
    const double cross[3] = {uy * f[2] - uz * f[1], uz * f[0] - ux * f[2], ux * f[1] - uy * f[0]};
    const double dot = ux * f[0] + uy * f[1] + uz * f[2];
    for (int i = 0; i < 3; ++i) {
      const double want =
          f[i] * std::cos(a) + cross[i] * std::sin(a) + u[i] * dot * (1 - std::cos(a));
      EXPECT_NEAR(after.forward[i], want, 1e-4) << i;
      EXPECT_NEAR(after.up[i], u[i], 1e-4) << i;
    }
  }
}

TEST_F(CanvasWindowTest, TheSettingsNerveColoursReachTheLabels) {
  struct Case {
    const char* ini;  // null: no shared ini
    std::uint8_t normal[3];
    std::uint8_t select[3];
  } cases[] = {
      {nullptr, {33, 133, 133}, {0, 175, 255}},
      {"[Voxamo]\nNerveToolColorNormal=10,20,30\nNerveToolColorSelect=200/100/50\n",
       {10, 20, 30},
       {200, 100, 50}},
      {"[Voxamo]\nNerveToolColorSelect=1，2，3\n", {33, 133, 133}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no ini");
    vx::test::TempDir folder("vx_nerve_colours_");
    if (c.ini) std::ofstream(GetSharedIniPath(folder.Path()), std::ios::binary) << c.ini;
    ResetStationConfig();
    ReadNerveToolColors(folder.Path());
    std::fill(NerveToolColorNormal, NerveToolColorNormal + 3, 7);
    std::fill(NerveToolColorSelect, NerveToolColorSelect + 3, 7);
    // A canvas made after the settings were read hands them to the labels when its host starts,
    // before any nerve tool can exist.
    window_.reset();
    window_ = std::make_unique<CShowDialog>(owner_.get(), nullptr);
    window_->resize(320, 240);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(window_->CreateRenderHost());
    EXPECT_TRUE(std::equal(c.normal, c.normal + 3, NerveToolColorNormal));
    EXPECT_TRUE(std::equal(c.select, c.select + 3, NerveToolColorSelect));
  }
  ResetStationConfig();
}

}  // namespace
}  // namespace vx::tridex
