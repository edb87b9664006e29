// Placed models under a real GL context: a library implant placed into a volume rendering view
// is drawn lit (program 8) into the model targets and shows in the composite, a maximum-
// intensity view draws no surface, and the GDI pass draws the frame with its handles. Saves a
// screenshot of both views.
#include "tests/workstation/gpu/gpu_fixture.h"

#include <QImage>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/views/vr_fixture.h"
#include "workstation/views/model_manager.h"

namespace vx::tridex::test {
namespace {

constexpr int kW = 640, kH = 320;

// The VR host with the model passes wired to a manager, as the render host does.
class ModelVrHost : public VrTestHost, public ModelHost {
 public:
  explicit ModelVrHost(WindowManager* manager)
      : VrTestHost(manager), models(this), views_(manager) {}
  void DrawModelsGl(WindowInterface* view) override { models.DrawModelsGl(view); }
  void DrawModelsGdi(WindowInterface* view, platform::DrawDC& dc) override {
    models.DrawModelsGdi(view, dc);
  }
  // As the render host sets them: red, lit from the given direction.
  void SetModelDrawUniforms(const float* mvp, const float* mv, const float* light) override {
    DiffuseLightUniformBlock block;
    const float colour[4] = {1, 0, 0, 1};
    std::memcpy(block.diffuseColor, colour, sizeof colour);
    std::memcpy(block.mvpMatrix, mvp, sizeof block.mvpMatrix);
    std::memcpy(block.mvMatrix, mv, sizeof block.mvMatrix);
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) block.normalMatrix[c * 3 + r] = mv[c * 4 + r];
    std::memcpy(block.lightDir, light, sizeof block.lightDir);
    block.lightMode = 1;
    core->SetDiffuseLightUniforms(block);
  }
  std::uint32_t ModelProgram() const override { return core->GetProgram(8); }
  Point3 GetCrossPoint() const override { return cross; }
  void InvalidateShownViews() override { views_->InvalidateAll(); }
  void SetModelPass(bool on) override { modelPass = on; }

  ModelManager models;
  bool modelPass = false;

 private:
  WindowManager* views_;
};

struct Scene {
  Scene() : gpu(kW, kH), host(&manager) {
    manager.SetHost(&host);
    manager.SetCanvasSize(kW, kH);
    host.canvasW = kW, host.canvasH = kH;
    VrManager::SquareUnitProjection(host.hostMatrix, kW, kH);
    host.core = &gpu.Core();
    host.gl = &gl;
  }
  ~Scene() { manager.DeleteAllWindows(); }
  void AddVolume(const Volume& v, float mm) {
    volume.size[0] = v.w, volume.size[1] = v.h, volume.size[2] = v.n;
    volume.textureOffset = 1024;
    const std::int32_t id = gpu.Core().AddMemoryObject(kVolumeDataTexture);
    MemoryInterface* t = gpu.Core().FindMemoryObject(id);
    t->Upload3D(nullptr, v.w, v.h, v.n);
    for (int z = 0; z < v.n; ++z)
      t->UploadSlices(&v.samples[std::size_t(z) * v.w * v.h], v.w, v.h, 1, z);
    volume.dataTextures.Append(id);
    const std::vector<std::uint8_t> zeros(std::size_t(v.w) * v.h * v.n, 0);
    const std::int32_t cut = gpu.Core().AddMemoryObject(kCutVolumeTexture);
    gpu.Core().FindMemoryObject(cut)->Upload3D(zeros.data(), v.w, v.h, v.n);
    volume.cutTextures.Append(cut);
    for (int ring = 0; ring < 3; ++ring) {
      const std::int32_t index = gpu.Core().AddMemoryObject(kIndexVolumeTexture);
      gpu.Core().FindMemoryObject(index)->Upload3D(zeros.data(), v.w, v.h, v.n);
      volume.indexTextures.Append(index);
    }
    host.AddCubeVolume(0, &volume, mm);
  }
  template <class View>
  View* Add(float x, float y, float w, float h) {
    auto view = std::make_unique<View>(&manager);
    view->SetPosition(x, y);
    view->SetSize(w, h);
    return static_cast<View*>(manager.GetWindow(manager.AddWindow(std::move(view))));
  }
  // The model pass (as the render host runs it while shows are placed), then every view.
  void Frame() {
    MemoryInterface* mesh = gpu.Core().GetMemoryObject(kMeshFramebuffer, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mesh->GetGlName());
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    manager.DrawModelsGl();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    MemoryInterface* canvas = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
    for (int i = 0; i < manager.WindowCount(); ++i)
      if (WindowInterface* v = manager.GetWindow(i)) v->Render(gpu.Work(), canvas);
  }
  // The canvas with the GL and GDI overlays, top row first.
  QImage Picture() {
    MemoryInterface* canvas = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
    glViewport(0, 0, kW, kH);
    manager.DrawOverlaysGl();
    glFinish();
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    QImage image(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* p = &px[(std::size_t(kH - 1 - y) * kW + x) * 4];
        image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
      }
    platform::DrawDC dc(image);
    manager.DrawOverlaysGdi(dc);
    return dc.Image().copy();
  }
  // Strongly red pixels (the model's colour) in columns x0 .. x1.
  static int Red(const QImage& image, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = x0; x < x1; ++x) {
        const QRgb c = image.pixel(x, y);
        n += qRed(c) > 90 && qGreen(c) < qRed(c) / 3 && qBlue(c) < qRed(c) / 3;
      }
    return n;
  }

  GpuFixture gpu;
  GlBufferPrimitives gl;
  WindowManager manager;
  ModelVrHost host;
  VolumeData volume;
};

TEST(ModelRender, APlacedImplantIsLitInTheVrViewAndAbsentFromTheMipView) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  Volume head = HeadPhantom(96);
  for (std::uint16_t& v : head.samples) v = std::uint16_t((v + 5) / 10);
  const float mm = 64.0f;
  s.AddVolume(head, mm);
  s.host.cross = {mm / 2, mm / 2, mm / 2};
  WindowVR* vr = s.Add<WindowVR>(0, 0, 0.5f, 1);
  WindowVR* mip = s.Add<WindowVR>(0.5f, 0, 0.5f, 1);
  for (WindowVR* v : {vr, mip}) v->ResetViewFrame();
  // Skin clear and bone faint, so the implant inside shows through the skull.
  vr->AddOpacityPoint(-224, 0);
  vr->AddOpacityPoint(576, 0.0f);
  vr->AddOpacityPoint(1176, 0.04f);
  vr->AddOpacityPoint(2076, 0.08f);
  vr->AddColorPoint(-224, 0.8f, 0.5f, 0.4f);
  vr->AddColorPoint(2076, 1.0f, 1.0f, 0.95f);
  mip->GetRenderParameters()->words[ViewRenderParams::kMipFlag] = 1;
  s.manager.Activate(0);

  ASSERT_EQ(s.host.models.LoadModelLibrary(VX_PROGRAM_DIR), 4);
  s.Frame();
  const QImage without = s.Picture();
  EXPECT_EQ(Scene::Red(without, 0, kW), 0);

  // Place the implant (library index 1 in name order) at the middle of the VR view, and the
  // same model in the MIP view.
  const int implant = 1;  // guide pin, implant, plate, screw
  ASSERT_GT(s.host.models.GetModel(implant)->indices.size(), 20000u);
  for (WindowInterface* view :
       {static_cast<WindowInterface*>(vr), static_cast<WindowInterface*>(mip)}) {
    int x, y, w, h;
    view->GetPixelOrigin(x, y);
    view->GetPixelSize(w, h);
    const platform::Point centre{x + w / 2, kH - (y + h / 2)};
    s.host.models.CreateModelShow(implant);
    s.host.models.OnLButtonDown(view, 0, centre);
    ASSERT_EQ(s.host.models.OnLButtonUp(view, 0, centre), 1);
  }
  ASSERT_EQ(s.host.models.Shows().size(), 2u);
  EXPECT_TRUE(s.host.modelPass);
  // Turned a little so the threads catch the light: a 100-pixel drag to the right.
  ModelShowBase* show = s.host.models.Shows()[0].get();
  s.host.models.selectedId = show->GetId();
  s.host.models.OnMouseMove(vr, 0, {100, 200});
  s.host.models.OnMouseMove(vr, 1, {200, 200});
  s.Frame();
  const QImage with = s.Picture();
  EXPECT_TRUE(
      with.save(QString::fromStdString(vx::test::ScreenshotDir() + "vr_placed_implant.png")));
  // The implant shows in the VR view around the view's centre, lit (not one flat red) ...
  const int red = Scene::Red(with, 0, kW / 2);
  EXPECT_GT(red, 300);
  int lo = 255, hi = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      const QRgb c = with.pixel(x, y);
      if (qRed(c) > 90 && qGreen(c) < qRed(c) / 3)
        lo = std::min(lo, qRed(c)), hi = std::max(hi, qRed(c));
    }
  EXPECT_GT(hi - lo, 40);
  // ... and not in the maximum-intensity view, which shows only the frame (selected: orange).
  EXPECT_EQ(Scene::Red(with, kW / 2 + 2, kW), 0);
  // The frame with the handles of the selected show in the active view.
  int orange = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 2; ++x) orange += with.pixel(x, y) == qRgb(253, 182, 34);
  EXPECT_GT(orange, 20);
}

}  // namespace
}  // namespace vx::tridex::test
