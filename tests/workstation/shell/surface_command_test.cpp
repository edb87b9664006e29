// The iso-surface command of the render host on a real canvas under X with Mesa: a ball phantom
// written by the workbench's own writer is loaded, a surface view and a maximum-intensity view are
// laid out, and the surface added at a data value shows as the disc of the analytic radius, within
// a pixel, in the surface view alone; values outside the volume's range and a canvas without a
// volume add nothing.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/setup.h"
#include "shared/matrix4.h"
#include "tests/support/gl_app.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/gpu/view_core.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"

namespace vx::tridex {
namespace {

constexpr int kCanvasWidth = 640, kCanvasHeight = 320;
constexpr int kSize = 64, kSlices = 48;
constexpr double kCentre[3] = {31.0, 33.0, 23.0};  // voxels (1 mm each)
constexpr int kAir = -1000;

// HU of the ball phantom: 1000 at the centre, falling by 60 a millimetre, air beyond.
int HuAt(double r) { return std::max(kAir, int(std::lround(1000.0 - 60.0 * r))); }

using vx::test::GlApp;

std::string WriteBall(const std::string& root) {
  test::UseFoldersUnder(root);
  auto s = std::make_unique<vx::FileEntity>(9);
  s->size[0] = kSize;
  s->size[1] = kSize;
  s->bitsAllocated = 16;
  s->samplesPerPixel = 1;
  s->spacing[0] = 1.0f;
  s->spacing[1] = 1.0f;
  s->rescaleIntercept = 0.0f;
  s->rescaleSlope = 1.0f;
  s->windowWidth = 2000.0f;
  s->windowLevel = 0.0f;
  s->attributes.Modality = "CT";
  s->attributes.PatientName = "Ball";
  s->firstFilePath = root + "in/0.dcm";
  s->PrepareTempFiles();
  return test::WriteSlices(
      *s, root, kSize, kSlices, [](int z) { return float(z); },
      [](int x, int y, int z) {
        return std::int16_t(HuAt(std::hypot(x - kCentre[0], y - kCentre[1], z - kCentre[2])));
      });
}

class SurfaceCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GlApp();
    dir_ = new vx::test::TempDir("vx_surface_command_");
    description_ = new std::string(WriteBall(dir_->Path()));
    owner_ = new test::RecordingWindow;
    top_ = new QWidget;
    top_->resize(kCanvasWidth, kCanvasHeight);
    auto* layout = new QVBoxLayout(top_);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new RenderCanvas(owner_, top_);
    layout->addWidget(canvas_);
    top_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top_));
    vx::test::Pump(50);
  }
  static void TearDownTestSuite() {
    delete top_;
    delete owner_;
    delete description_;
    delete dir_;
  }
  ShowWork& Host() { return canvas_->Host(); }

  std::vector<std::uint8_t> ReadCanvas() {
    canvas_->Core().MakeCurrent();
    const int w = Host().CanvasWidth(), h = Host().CanvasHeight();
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER,
                      canvas_->Core().GetMemoryObject(kCanvasFramebuffer, 0)->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas_->Core().WindowFramebuffer());
    return out;
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
  static inline test::RecordingWindow* owner_ = nullptr;
  static inline QWidget* top_ = nullptr;
  static inline RenderCanvas* canvas_ = nullptr;
};

TEST_F(SurfaceCommandTest, A_WithoutAVolumeNothingIsAdded) {
  ASSERT_TRUE(canvas_->Start());
  EXPECT_EQ(Host().AddIsoSurface(100, 0xFF0000, 1.0f), -1);
}

TEST_F(SurfaceCommandTest, B_TheSurfaceAtAValueIsTheDiscOfItsRadiusInTheSurfaceViewOnly) {
  ASSERT_FALSE(description_->empty());
  ASSERT_EQ(Host().LoadDataset(*description_), 1);
  DisplayParams& params = *Host().Params();
  Host().Windows().DeleteAllWindows();
  params.layoutCount = 0;
  for (const auto& [type, x] : {std::pair{32, 0.0f}, std::pair{16, 0.5f}}) {
    WindowLayoutSpec& spec = params.layouts[params.AddLayoutSpec(type, 0, 0)];
    spec.x = x, spec.y = 0.0f, spec.w = 0.5f, spec.h = 1.0f;
  }
  Host().BuildWindowsFromLayout();
  ASSERT_EQ(Host().WindowCount(), 2);
  auto* view = dynamic_cast<WindowSSD*>(Host().GetWindow(0));
  ASSERT_NE(view, nullptr);
  ASSERT_NE(dynamic_cast<WindowVR*>(Host().GetWindow(1)), nullptr);
  Host().GetWindow(1)->GetRenderParameters()->words[ViewRenderParams::kWindowWidth] = 2000;
  Host().GetWindow(1)->GetRenderParameters()->words[ViewRenderParams::kWindowLevel] = 0;
  Host().GetWindow(1)->ResetViewFrame();

  const VolumeData* volume = Host().CurrentVolume();
  ASSERT_NE(volume, nullptr);
  // The volume's data values are the HU the phantom was written with.
  ASSERT_EQ(volume->minValue, kAir);
  // Out of the stored range: nothing.
  EXPECT_EQ(Host().AddIsoSurface(70000, 0xFF2010, 1.0f), -1);
  EXPECT_EQ(Host().AddIsoSurface(kAir - 40000, 0xFF2010, 1.0f), -1);

  const double radius = 14.0;  // 1000 - 60 r = 160 HU
  ASSERT_EQ(Host().AddIsoSurface(160, 0xFF2010, 1.0f), 0);
  Host().RenderFrame();
  const std::vector<std::uint8_t> px = ReadCanvas();
  vx::test::GrabToPng(top_, vx::test::ScreenshotDir() + "surface_command.png");

  float m[16];
  view->ComputeMatrix(m);
  const float c[3] = {float((kCentre[0] + 0.5) / kSize), float((kCentre[1] + 0.5) / kSize),
                      float((kCentre[2] + 0.5) / kSlices)};
  float p[3];
  TransformPoint3(p, c, m);
  const double cx = (p[0] + 1.0) * 0.5 * kCanvasWidth, cy = (p[1] + 1.0) * 0.5 * kCanvasHeight;
  double r = 0.0;
  const int sizes[3] = {kSize, kSize, kSlices};
  for (int axis = 0; axis < 3; ++axis) {
    float q[3] = {c[0], c[1], c[2]}, t[3];
    q[axis] += float(radius / sizes[axis]);
    TransformPoint3(t, q, m);
    r = std::max(
        r, std::hypot((t[0] - p[0]) * 0.5 * kCanvasWidth, (t[1] - p[1]) * 0.5 * kCanvasHeight));
  }
  ASSERT_GT(r, 20.0);
  int inside = 0, missing = 0, stray = 0, mipColoured = 0, mipLit = 0;
  for (int y = 0; y < kCanvasHeight; ++y)
    for (int x = 0; x < kCanvasWidth; ++x) {
      const std::uint8_t* q = &px[(std::size_t(y) * kCanvasWidth + x) * 4];
      if (x >= kCanvasWidth / 2) {
        mipLit += q[0] > 30;
        mipColoured += std::abs(q[0] - q[1]) > 2 || std::abs(q[1] - q[2]) > 2;
        continue;
      }
      // The view's frame line runs along its edges.
      if (x < 3 || y < 3 || x >= kCanvasWidth / 2 - 3 || y >= kCanvasHeight - 3) continue;
      // The surface's red; the overlay's texts (caption, corner texts) are white or orange.
      const bool lit = q[0] > 8 && q[0] > q[1] + 20 && q[1] < 100;
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d < r - 1.0) {
        ++inside;
        missing += !lit;
      } else if (d > r + 1.0 && d < r + 40.0) {  // the caption lies farther out
        stray += lit;
      }
    }
  EXPECT_GT(inside, 1000);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(stray, 0);
  EXPECT_GT(mipLit, 1000);
  // The frame of the active view may be coloured; the projection itself is grey.
  EXPECT_LT(mipColoured, 4 * kCanvasHeight);

  Host().ClearIsoSurfaces();
  Host().RenderFrame();
  const std::vector<std::uint8_t> cleared = ReadCanvas();
  int surfaceLeft = 0;
  for (int y = int(cy - r * 0.7); y < int(cy + r * 0.7); ++y)
    for (int x = int(cx - r * 0.7); x < int(cx + r * 0.7); ++x) {
      const std::uint8_t* q = &cleared[(std::size_t(y) * kCanvasWidth + std::size_t(x)) * 4];
      surfaceLeft += q[0] > q[1] + 30;  // the surface's red; overlays are white or grey
    }
  EXPECT_EQ(surfaceLeft, 0);
}

}  // namespace
}  // namespace vx::tridex
