// The canvas window and its render host on a real canvas under X with Mesa: the host builds the
// slice and volume views of the layout itself, a load puts the cross point at the volume centre,
// the slice views fill the host's value map with the volume's samples, a volume split into two
// textures renders as the whole one, the nerve colours of the settings reach the labels, the
// slice views name their popup of the host's context menu, and nerve paths and models take the
// slice views' hover as their switches allow.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/free_name.h"
#include "platform/gl/setup.h"
#include "platform/gui/msgbox.h"
#include "tests/support/gl_app.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "tests/workstation/views/sphere_model.h"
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
#include "workstation/views/context_menu.h"
#include "workstation/views/fusion_view.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/opacity_panel_view.h"
#include "workstation/views/vr_block_grid.h"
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

  // The canvas once its picture has finished refining: the full frame that follows a quick one
  // (a load's, an edit's) drawn and no scan running, waited for (bounded).
  std::vector<std::uint8_t> FinishedPixels(int& w, int& h) {
    Host().RenderFrame();
    const auto refining = [&] {
      return Host().LastFrameCoarse() || Host().IsFullFrameDeferred() || VrBlockGridsWorking();
    };
    const QDeadlineTimer deadline(60000);
    while (refining() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(refining()) << "the picture never finished";
    return window_->ReadCanvasPixels(w, h);
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
  std::unique_ptr<test::RecordingWindow> owner_;
  std::unique_ptr<CShowDialog> window_;
};

TEST(ViewFactory, BuildsTheClassOfEachTypeBit) {
  WindowManager manager;
  enum Class { kSlice, kVolume, kOpacity, kFusion };
  struct Case {
    int type;
    Class kind;
    int mip;
  } cases[] = {
      {1, kSlice, 0}, {2, kVolume, 0}, {16, kVolume, 1}, {128, kOpacity, 0}, {256, kFusion, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::unique_ptr<WindowInterface> view = ShowWork::MakeView(manager, c.type);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetType(), c.type);
    EXPECT_EQ(dynamic_cast<WindowMpr*>(view.get()) != nullptr, c.kind == kSlice);
    EXPECT_EQ(dynamic_cast<WindowVR*>(view.get()) != nullptr, c.kind == kVolume);
    EXPECT_EQ(dynamic_cast<WindowOpacity*>(view.get()) != nullptr, c.kind == kOpacity);
    EXPECT_EQ(dynamic_cast<WindowFusion*>(view.get()) != nullptr, c.kind == kFusion);
    EXPECT_EQ(view->GetRenderParameters()->words[ViewRenderParams::kMipFlag], c.mip);
  }
}

// A layout entry of the opacity panel or the fusion view builds that view through the canvas's
// layout commands.
TEST_F(CanvasWindowTest, LayoutEntriesOfThePanelAndTheFusionViewBuildThem) {
  Load(false);
  ASSERT_EQ(window_->Command(1006, 0, 0, 0), 0);
  ASSERT_EQ(window_->Command(1007, 2, 0, 0), 0);
  ASSERT_EQ(window_->Command(1007, 128, 0, 0), 1);
  ASSERT_EQ(window_->Command(1007, 256, 0, 0), 2);
  // Three columns of the canvas, shown (fractions in hundredths).
  for (int i = 0; i < 3; ++i) {
    window_->Command(1008, i, 3, 0, platform::Format("%d|0|33|100", i * 33));
    window_->Command(1008, i, 15, 1);
  }
  ASSERT_EQ(window_->Command(1007, 0, 0, 0), 0);
  ASSERT_EQ(Host().WindowCount(), 3);
  EXPECT_NE(dynamic_cast<WindowVR*>(Host().GetWindow(0)), nullptr);
  EXPECT_NE(dynamic_cast<WindowOpacity*>(Host().GetWindow(1)), nullptr);
  EXPECT_NE(dynamic_cast<WindowFusion*>(Host().GetWindow(2)), nullptr);
  Host().RenderFrame();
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

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// The canvas's pixels in the byte order of a 32-bit bitmap (BGRA, bottom row first), from GL's
// RGBA read-back.
std::vector<std::uint8_t> AsBgra(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  return out;
}

// Command 1004 renders a fresh frame and writes what the canvas shows: the whole canvas as a
// bitmap (making the folders of the path), one view as a bitmap or bare pixels, and the 16-bit
// values of a slice view that is not the active one.
// A screenshot that cannot be written is said, naming the file and the reason; a name reserved
// for a picture that was not written is removed, while a file another put there is kept; a
// chosen name that was free is taken before the picture is written, and one that cannot be
// taken is said.
TEST_F(CanvasWindowTest, AScreenshotThatCannotBeWrittenIsSaidAndLeavesNothing) {
  const std::string root = dir_->Path() + "failing/";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::vector<std::string> boxes;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    boxes.emplace_back(text);
    return platform::IDOK;
  });
  auto waitForBox = [&] {
    const QDeadlineTimer deadline(20000);
    while (boxes.empty() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };

  // Before a load nothing can be written: the empty reserved file goes, another's stays.
  const platform::FreeName reserved = platform::ReserveFreeName(root + "shot", ".bmp");
  ASSERT_FALSE(reserved.path.empty());
  EXPECT_NE(window_->ScreenshotIntoReserved(reserved.path), 0);
  EXPECT_FALSE(std::filesystem::exists(reserved.path)) << "an empty picture left behind";
  std::ofstream(root + "others.bmp") << "another copy's picture";
  EXPECT_NE(window_->ScreenshotIntoReserved(root + "others.bmp"), 0);
  EXPECT_EQ(std::filesystem::file_size(root + "others.bmp"), 22u);

  Load(false);
  // A folder in the path that is a file: the writer fails and the canvas says so.
  std::ofstream(root + "plain") << "x";
  const std::string blocked = root + "plain/shot.bmp";
  ASSERT_NE(window_->Command(1004, 2, 0, 0, blocked), 0);
  waitForBox();
  EXPECT_EQ(boxes, std::vector<std::string>{"无法保存 " + blocked + "：路径中有一项不是文件夹"});

  // A chosen name: free, it is taken and written; one that cannot be taken is said.
  boxes.clear();
  ASSERT_EQ(window_->ScreenshotAs(root + "chosen.bmp"), 0);
  EXPECT_GT(std::filesystem::file_size(root + "chosen.bmp"), 54u);
  EXPECT_TRUE(boxes.empty());
  boxes.clear();
  ASSERT_NE(window_->ScreenshotAs(blocked), 0);
  waitForBox();
  EXPECT_EQ(boxes, std::vector<std::string>{"无法保存 " + blocked + "：路径中有一项不是文件夹"});
  platform::SetMessageBoxResponder({});
}

TEST_F(CanvasWindowTest, ScreenshotCommandWritesTheCanvasOrOneView) {
  Load(false);
  const std::string root = dir_->Path() + "shots/";
  std::filesystem::remove_all(root);
  // A frame that is no longer what the canvas shows: the screenshot must not reuse it.
  Host().GrabFrame();
  const Point3 centre = Host().VolumeCentre();
  Host().SetCrossPoint({centre.x + 6, centre.y - 4, centre.z + 9});
  Host().Windows().InvalidateAll();
  int w = 0, h = 0;
  const std::vector<std::uint8_t> shown = AsBgra(window_->ReadCanvasPixels(w, h));
  ASSERT_EQ(shown.size(), std::size_t(w) * h * 4);

  owner_->notices.clear();
  const std::string whole = root + "a/b/whole.bmp";
  ASSERT_EQ(window_->Command(1004, 2, 0, 0, whole), 0);
  const std::vector<std::uint8_t> bmp = ReadBytes(whole);
  ASSERT_EQ(bmp.size(), 54 + shown.size());
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(U32At(bmp, 18), std::uint32_t(w));
  EXPECT_EQ(U32At(bmp, 22), std::uint32_t(h));
  EXPECT_EQ(U32At(bmp, 28) & 0xFFFF, 32u);
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), bmp.begin() + 54))
      << "the bitmap is the frame shown now, bottom row first";
  EXPECT_EQ(owner_->Of(WM_IMAGE_WRITTEN), (std::vector<test::Notice>{{WM_IMAGE_WRITTEN, w, h}}));

  // One view: its rectangle of the same frame, as a bitmap and as bare pixels.
  const Rect r = ViewRect(Host().GetWindow(2));
  std::vector<std::uint8_t> crop;
  for (int row = 0; row < r.h; ++row)
    crop.insert(crop.end(), shown.begin() + (std::size_t(r.y + row) * w + r.x) * 4,
                shown.begin() + (std::size_t(r.y + row) * w + r.x + r.w) * 4);
  owner_->notices.clear();
  ASSERT_EQ(window_->Command(1004, 3, 0, 2, root + "view.bmp"), 0);
  const std::vector<std::uint8_t> viewBmp = ReadBytes(root + "view.bmp");
  ASSERT_EQ(viewBmp.size(), 54 + crop.size());
  EXPECT_EQ(U32At(viewBmp, 18), std::uint32_t(r.w));
  EXPECT_TRUE(std::equal(crop.begin(), crop.end(), viewBmp.begin() + 54));
  ASSERT_EQ(window_->Command(1004, 3, 1, 2, root + "view.raw"), 0);
  EXPECT_EQ(ReadBytes(root + "view.raw"), crop);
  EXPECT_EQ(
      owner_->Of(WM_IMAGE_WRITTEN),
      (std::vector<test::Notice>{{WM_IMAGE_WRITTEN, r.w, r.h}, {WM_IMAGE_WRITTEN, r.w, r.h}}));

  // Values of slice view 1 while view 3, drawn after it, is the active one: the file holds view
  // 1's samples in HU. At the view's centre lies the cross point, where the ramp gives i + j + k.
  Host().SetCrossPoint(Host().VolumeCentre());
  Host().Windows().SetActiveWindow(Host().GetWindow(3));
  const Rect v = ViewRect(Host().GetWindow(1));
  owner_->notices.clear();
  ASSERT_EQ(window_->Command(1004, 3, 2, 1, root + "values.raw"), 0);
  const std::vector<std::uint8_t> values = ReadBytes(root + "values.raw");
  ASSERT_EQ(values.size(), std::size_t(v.w) * v.h * 2);
  EXPECT_EQ(owner_->Of(WM_IMAGE_WRITTEN),
            (std::vector<test::Notice>{{WM_IMAGE_WRITTEN, v.w, v.h}}));
  double sum = 0;
  for (int dy = -1; dy <= 0; ++dy)
    for (int dx = -1; dx <= 0; ++dx) {
      const std::size_t at = (std::size_t(v.h / 2 + dy) * v.w + v.w / 2 + dx) * 2;
      sum += std::int16_t(std::uint16_t(values[at] | values[at + 1] << 8));
    }
  const double expected = 0.5 * (kSize - 1) * 2 + 0.5 * (kSlices - 1);
  EXPECT_NEAR(sum / 4, expected, 2.0);
  // The active view keeps its own map after the screenshot.
  Host().RenderFrame();
  EXPECT_EQ(Host().GetSliceValueMap().filledByWindow, Host().GetWindow(3)->GetId());

  // What cannot be written: a volume view's values, a view that does not exist, another a.
  owner_->notices.clear();
  EXPECT_EQ(window_->Command(1004, 3, 2, 0, root + "vr.raw"), -1);
  EXPECT_FALSE(std::filesystem::exists(root + "vr.raw"));
  EXPECT_TRUE(owner_->Of(WM_IMAGE_WRITTEN).empty());
  EXPECT_EQ(window_->Command(1004, 3, 0, 99, root + "none.bmp"), -1);
  EXPECT_EQ(owner_->Of(WM_IMAGE_WRITE_FAILED),
            (std::vector<test::Notice>{{WM_IMAGE_WRITE_FAILED, 1, 0}}));
  EXPECT_EQ(window_->Command(1004, 4, 0, 0, root + "other.bmp"), -1);
  EXPECT_FALSE(std::filesystem::exists(root + "other.bmp"));
  EXPECT_FALSE(std::filesystem::exists(root + "none.bmp"));
  // The grab is off again: frames post nothing.
  EXPECT_EQ(FrameGrabEnabled, 0);
  EXPECT_EQ(FrameGrabPost, 1);
}

// With the grab switched on, every frame lands in the mapping, top row first in RGBA, and is
// posted to the host window with the mapping and its size.
TEST_F(CanvasWindowTest, TheFrameGrabPostsEachFrameInItsMapping) {
  Load(false);
  int w = 0, h = 0;
  const std::vector<std::uint8_t> rgba = window_->ReadCanvasPixels(w, h);
  test::RecordingWindow grabs;
  platform::MessageTarget* canvasHost = Host().HostWindow();
  Host().SetHostWindow(&grabs);
  FrameGrabEnabled = 1;
  Host().RenderFrame();
  FrameGrabEnabled = 0;
  Host().SetHostWindow(canvasHost);
  EXPECT_TRUE(grabs.Of(WM_FRAME_GRABBED).empty()) << "posted, not sent";
  for (int i = 0; i < 100 && grabs.Of(WM_FRAME_GRABBED).empty(); ++i) vx::test::Pump(10);
  const std::vector<test::Notice> posted = grabs.Of(WM_FRAME_GRABBED);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].w,
            std::int64_t(reinterpret_cast<std::uintptr_t>(Host().FrameMapping().Mapping())));
  EXPECT_EQ(posted[0].l, (std::int64_t(w) << 16) | h);
  const std::vector<std::uint8_t> mapped = Host().GrabbedFrame();
  ASSERT_EQ(mapped.size(), rgba.size());
  int wrongRows = 0;
  for (int row = 0; row < h; ++row)
    wrongRows += std::memcmp(&mapped[std::size_t(row) * w * 4],
                             &rgba[std::size_t(h - 1 - row) * w * 4], std::size_t(w) * 4) != 0;
  EXPECT_EQ(wrongRows, 0);
  // Off again: a frame posts nothing.
  Host().SetHostWindow(&grabs);
  Host().RenderFrame();
  vx::test::Pump(30);
  Host().SetHostWindow(canvasHost);
  EXPECT_EQ(grabs.Of(WM_FRAME_GRABBED).size(), 1u);
}

// A dose tool made through the label command puts its dose into the views: red over the slice
// views round its point, fading with the distance, and the iso-dose surface in the volume view;
// without the tool the views are as before. Each picture is the finished one (the full frame
// after the quick one of the load or of the edit).
TEST_F(CanvasWindowTest, ADoseToolShowsItsDoseInTheSliceAndVolumeViews) {
  Load(false);
  Host().Windows().SetActiveWindow(Host().GetWindow(1));
  int w = 0, h = 0;
  const std::vector<std::uint8_t> before = FinishedPixels(w, h);
  // One source at the cross point (the command's points are offsets from it).
  const int id = Host().LabelCommand(1000, -1, 1, "0,0,0");
  ASSERT_GT(id, 0);
  const std::vector<std::uint8_t> dosed = FinishedPixels(w, h);
  ASSERT_EQ(Host().GetKalvorSources()->count, 1);
  auto pixel = [&](const std::vector<std::uint8_t>& rgba, int x, int y) {
    return &rgba[(std::size_t(y) * w + x) * 4];
  };
  for (int index = 1; index < 4; ++index) {
    SCOPED_TRACE(index);
    const Rect r = ViewRect(Host().GetWindow(index));
    // Beside the source (clear of the cross-hair through it) the dose is far above the target:
    // the full dose colour.
    const std::uint8_t* near = pixel(dosed, r.x + r.w / 2 + 6, r.y + r.h / 2 + 6);
    EXPECT_GE(near[0], 250);
    EXPECT_LE(near[1], 5);
    EXPECT_LE(near[2], 5);
    // Far from it the slice shows through with a faint tint at most.
    const std::uint8_t* far = pixel(dosed, r.x + 12, r.y + 12);
    const std::uint8_t* was = pixel(before, r.x + 12, r.y + 12);
    EXPECT_LE(std::abs(int(far[1]) - int(was[1])), 40);
    EXPECT_GE(far[0], was[0]);
  }
  // The volume view: the dose colour where the rays through the source's surroundings reach
  // the target dose.
  const Rect vr = ViewRect(Host().GetWindow(0));
  int red = 0;
  for (int y = vr.y + vr.h / 2 - 10; y < vr.y + vr.h / 2 + 10; ++y)
    for (int x = vr.x + vr.w / 2 - 10; x < vr.x + vr.w / 2 + 10; ++x) {
      const std::uint8_t* p = pixel(dosed, x, y);
      red += p[0] > p[1] + 60 && p[0] > p[2] + 60;
    }
  EXPECT_GT(red, 200);
  EXPECT_TRUE(vx::test::GrabToPng(window_.get(), vx::test::ScreenshotDir() + "canvas_dose.png"));

  // The tool gone: no source, and the views as before.
  Host().LabelCommand(0, 0, 0, "");
  const std::vector<std::uint8_t> after = FinishedPixels(w, h);
  EXPECT_EQ(Host().GetKalvorSources()->count, 0);
  EXPECT_EQ(after, before);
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

// The host loads its context menu when it starts; every slice view names the "MPR右键" popup of
// it, whose check marks follow the tool the canvas command gives the slice views.
TEST_F(CanvasWindowTest, TheSliceViewsNameTheirPopupOfTheHostsMenu) {
  const ContextMenu* menu = Host().GetCanvasContextMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->SubmenuCount(), 10);
  Load(false);
  window_->Command(1005, 0, 2002, 1);  // 移动 for the slice views
  int sliceViews = 0;
  for (int i = 0; i < Host().WindowCount(); ++i) {
    auto* view = dynamic_cast<WindowMpr*>(Host().GetWindow(i));
    if (!view || view->GetType() != 1) continue;
    ++sliceViews;
    const MenuPopup* popup = view->GetContextMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup, menu->Submenu(0));
    EXPECT_EQ(popup->title, "MPR右键");
    std::vector<MprMenuEntry> items = popup->items;
    view->PrepareContextMenu(items);
    auto checked = [&](const std::string& text) {
      for (const MprMenuEntry& e : items)
        if (e.text == text) return e.checked;
      ADD_FAILURE() << "no item " << text;
      return false;
    };
    EXPECT_TRUE(checked("移动"));
    EXPECT_FALSE(checked("窗宽窗位"));
    EXPECT_TRUE(checked("0 mm"));
    EXPECT_TRUE(checked("平均值"));
  }
  EXPECT_EQ(sliceViews, 3);
}

// A nerve path being drawn takes the pointer over a slice view only while the nerve tools are
// switched on; otherwise the move is nobody's and asks for no frame.
TEST_F(CanvasWindowTest, ANervePathTakesThePointerOnlyWhileTheNerveToolsAreOn) {
  Load(false);
  auto* view = dynamic_cast<WindowMpr*>(Host().GetWindow(1));
  ASSERT_NE(view, nullptr);
  Host().LabelCommand(103, -1, 0, "");
  LabelInterface* tool = Host().GetLabelManager()->CurrentLabel();
  ASSERT_NE(tool, nullptr);
  ASSERT_EQ(tool->GetType(), kLabelTypeCprToolForNerve);
  const Rect r = ViewRect(view);
  // Canvas pixels with y down, a quarter into the view (clear of the cross mark and the slider).
  const int canvasH = window_->height();
  const platform::Point inside{r.x + r.w / 4, canvasH - (r.y + r.h / 4) - 1};
  NerveToolActive = 0;
  EXPECT_EQ(Host().OnMouseMove(0, inside), 0);
  EXPECT_NE(view->HoverOperation(), 5);
  NerveToolActive = 1;
  EXPECT_EQ(Host().OnMouseMove(0, {inside.x + 3, inside.y}), 1);
  EXPECT_EQ(view->HoverOperation(), 5);
  NerveToolActive = 0;
}

// With the models on, a model being placed takes every hover of a slice view; once placed, the
// slice view hands the pointer to it over its frame only.
TEST_F(CanvasWindowTest, ModelsTakeTheSliceViewsHoverWhileTheyAreOn) {
  Load(false);
  auto* view = dynamic_cast<WindowMpr*>(Host().GetWindow(1));
  ASSERT_NE(view, nullptr);
  // The host's manager reads the (empty) model library when first asked, which sets the switch.
  Host().Models().AddModel(test::SphereModel(3));
  ModelsShown = 1;
  ASSERT_NE(Host().Models().CreateModelShow(0), nullptr);
  const Rect r = ViewRect(view);
  const int canvasH = window_->height();
  auto pixel = [&](float fx, float fy) {
    return platform::Point{r.x + int(fx * r.w), canvasH - (r.y + int(fy * r.h)) - 1};
  };
  const platform::Point centre = pixel(0.4f, 0.6f), corner = pixel(0.1f, 0.1f);
  Host().OnMouseMove(0, corner);
  EXPECT_EQ(view->HoverOperation(), 19) << "a show being placed";
  // A press and release place it at the centre point.
  Host().OnLButtonDown(1, centre);
  Host().OnLButtonUp(0, centre);
  ASSERT_EQ(Host().Models().Shows().size(), 1u);
  ASSERT_EQ(Host().Models().ShowBeingPlaced(), nullptr);
  Host().RenderFrame();
  Host().OnMouseMove(0, corner);
  EXPECT_NE(view->HoverOperation(), 19) << "away from the placed model";
  Host().OnMouseMove(0, centre);
  EXPECT_EQ(view->HoverOperation(), 19) << "over the placed model";
  ModelsShown = 0;
  Host().OnMouseMove(0, {centre.x + 1, centre.y});
  EXPECT_NE(view->HoverOperation(), 19) << "models off";
  ModelsShown = 1;
  Host().Models().ClearModelShows();
}

}  // namespace
}  // namespace vx::tridex
