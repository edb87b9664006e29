// A test canvas under a real GL context: the default layout built into stub views that fill
// their rectangles, the GL overlay pass (frames in the active colour, window/level texts), the
// GDI pass (captions), read back and compared with the colours the frames must have; the
// screenshot is kept. Also the default curves' tables and the CPR path buffers read back from
// the GPU against their CPU values.
#include "tests/workstation/gpu/gpu_fixture.h"

#include <QImage>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/views/views_fixture.h"
#include "workstation/shell/cpr_path_buffer.h"
#include "workstation/shell/display_params.h"

namespace vx::tridex::test {
namespace {

// A stub view: clears its rectangle to its own colour.
class FillView : public WindowBase {
 public:
  FillView(WindowManager* manager, int type, const float* colour) : WindowBase(manager) {
    SetType(type);
    std::memcpy(colour_, colour, sizeof colour_);
  }
  void Render(MemoryInterface*, MemoryInterface*) override {
    int x, y, w, h;
    GetPixelOrigin(x, y);
    GetPixelSize(w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(colour_[0], colour_[1], colour_[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ClearDirty();
  }

 private:
  float colour_[3];
};

TEST(ViewCanvas, DefaultLayoutWithFramesCaptionsAndWindowLevel) {
  const int W = 960, H = 640;
  GpuFixture gpu(W, H);
  ASSERT_TRUE(gpu.Ready());
  GlBufferPrimitives gl;
  ManagerFixture f(W, H);
  f.host.gl = &gl;
  f.host.AddIdentityVolume(0);
  static const float kFills[4][3] = {
      {0.10f, 0.12f, 0.16f}, {0.13f, 0.13f, 0.15f}, {0.12f, 0.14f, 0.13f}, {0.15f, 0.12f, 0.12f}};
  int n = 0;
  f.manager.SetFactory([&](WindowManager& m, int type) -> std::unique_ptr<WindowInterface> {
    return std::make_unique<FillView>(&m, type, kFills[n++ % 4]);
  });
  DisplayParams params;
  for (int i = 0; i < params.layoutCount; ++i) {
    const WindowLayoutSpec& e = params.layouts[i];
    auto view = f.manager.NewWindow(e.type);
    view->SetPosition(e.x, e.y);
    view->SetSize(e.w, e.h);
    view->SetShown(e.shown);
    const std::int32_t wl[4] = {400 + 100 * i, 40 + 10 * i, 0, 0};
    view->SetWindowLevelInfo(wl);
    if (e.type == 1) view->SetOrientation(e.subKind);
    view->ResetViewFrame();
    f.manager.AddWindow(std::move(view));
  }
  // A click activates the top-right (transverse) view.
  f.manager.OnLButtonDown(1, {3 * W / 4, H / 4});
  ASSERT_EQ(f.manager.ActiveIndex(), 1);

  glBindFramebuffer(GL_FRAMEBUFFER, gpu.Surface().DefaultFramebuffer());
  glViewport(0, 0, W, H);
  glClearColor(0.05f, 0.05f, 0.06f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  f.manager.RenderAll();
  f.manager.DrawOverlaysGl();
  for (int i = 0; i < f.manager.WindowCount(); ++i)
    static_cast<WindowBase*>(f.manager.GetWindow(i))->DrawWindowLevelGl();
  glFinish();

  QImage image(W, H, QImage::Format_RGB32);
  std::vector<std::uint8_t> rgba(std::size_t(W) * H * 4);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t(H - 1 - y) * W + x) * 4];
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  // Frames: one pixel inside each view's edge, active colour for view 1, grey for the others.
  // The line lies on a pixel boundary, so either neighbour may carry it: look in a band of three.
  auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
  auto bandHas = [&](int x, int y, bool vertical, QRgb colour) {
    for (int d = -1; d <= 1; ++d)
      if (at(vertical ? x + d : x, vertical ? y : y + d) == (colour & 0xFFFFFF)) return true;
    return false;
  };
  const QRgb active = qRgb(244, 160, 88), grey = qRgb(128, 128, 128);
  EXPECT_TRUE(bandHas(W / 2 + 1, 40, true, active));   // left edge of view 1
  EXPECT_TRUE(bandHas(W / 2 + 40, 1, false, active));  // top edge of view 1
  EXPECT_TRUE(bandHas(1, H / 2 + 40, true, grey));     // left edge of view 2
  EXPECT_FALSE(bandHas(1, H / 2 + 40, true, active));
  // Inside a view, away from texts and frames: its fill.
  EXPECT_EQ(at(W / 4, H / 4), qRgb(26, 31, 41) & 0xFFFFFF);

  // The GDI pass over the read-back frame: captions (and corner texts).
  platform::DrawDC dc(image);
  f.manager.DrawOverlaysGdi(dc);
  // The caption of view 1 starts 4 pixels right of its left edge and 2 below its top: some
  // pixel of its first letters has the caption colour's red.
  bool captionSeen = false;
  for (int y = 2; y < 20 && !captionSeen; ++y)
    for (int x = W / 2 + 4; x < W / 2 + 40 && !captionSeen; ++x)
      captionSeen = qRed(dc.Image().pixel(x, y)) > 200 && qBlue(dc.Image().pixel(x, y)) < 80;
  EXPECT_TRUE(captionSeen);
  const std::string path = vx::test::ScreenshotDir() + "view_canvas_default_layout.png";
  EXPECT_TRUE(dc.Image().save(QString::fromStdString(path)));
}

TEST(ViewCanvas, DefaultCurveTablesReadBackEqualTheCpuSampling) {
  GpuFixture gpu(64, 64);
  ASSERT_TRUE(gpu.Ready());
  DisplayParams params;
  params.renderCore = &gpu.Core();
  EXPECT_EQ(params.UploadOpacityTable(params.defaultOpacity), 0);
  EXPECT_EQ(params.UploadColorTable(params.defaultColor), 0);
  std::vector<float> opacity(1024), colour(3072);
  params.defaultOpacity.BuildTable(params.defaultOpacity.range, 1024, opacity.data());
  params.defaultColor.BuildTable(params.defaultColor.range, 1024, colour.data());
  const std::vector<float> gpuOpacity = ReadTexture(
      gpu.Core().GetMemoryObject(kOpacityTable, 0)->GetTextureName(), GL_RED, 1, 1024, 256);
  const std::vector<float> gpuColour = ReadTexture(
      gpu.Core().GetMemoryObject(kColorTable, 0)->GetTextureName(), GL_RGB, 3, 1024, 256);
  for (int row : {0, 1, 100, 255}) {
    for (int i = 0; i < 1024; ++i) {
      // The core's tables have unsized formats (8 bits per channel): the nearest step.
      ASSERT_NEAR(gpuOpacity[std::size_t(row) * 1024 + i], opacity[std::size_t(i)],
                  0.5f / 255.0f + 1e-6f)
          << i;
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(gpuColour[(std::size_t(row) * 1024 + i) * 3 + c],
                    colour[std::size_t(i) * 3 + c], 0.5f / 255.0f + 1e-6f);
    }
  }
}

TEST(ViewCanvas, CprPathBuffersReadBack) {
  GpuFixture gpu(16, 16);
  ASSERT_TRUE(gpu.Ready());
  CprPathBuffer buffer;
  buffer.owner = &gpu.Core();
  const Point3 points[3] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 2}};
  const float frames[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  buffer.Resize(2);
  buffer.ComputeDistances(points, 3);
  buffer.SetMatrices(frames, 3);
  buffer.Upload();
  auto read = [](MemoryInterface* object, int floats) {
    std::vector<float> out(static_cast<std::size_t>(floats));
    glBindBuffer(GL_TEXTURE_BUFFER, object->GetGlName());
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(floats) * 4, out.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    return out;
  };
  EXPECT_EQ(read(gpu.Core().GetMemoryObject(kCprDistanceBuffer, 0), 2), (std::vector<float>{5, 2}));
  const std::vector<float> matrices = read(gpu.Core().GetMemoryObject(kCprMatrixBuffer, 0), 32);
  EXPECT_EQ(std::vector<float>(matrices.begin(), matrices.begin() + 16),
            std::vector<float>(buffer.matrices[0].m, buffer.matrices[0].m + 16));
  EXPECT_EQ(matrices[16 + 12], 16.0f);
}

}  // namespace
}  // namespace vx::tridex::test
