// Placed models under a real GL context: a library implant placed into a volume rendering view
// is drawn lit (program 8) into the model targets and shows in the composite, a maximum-
// intensity view draws no surface, and the GDI pass draws the frame with its handles. Saves a
// screenshot of both views.
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/gl_scene_fixture.h"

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
    SetRedModelUniforms(*core, mvp, mv, light);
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
    AttachVrHost(manager, host, kW, kH);
    host.core = &gpu.Core();
    host.gl = &gl;
  }
  ~Scene() { manager.DeleteAllWindows(); }
  void AddVolume(const Volume& v, float mm) {
    UploadVolume(gpu.Core(), v, volume);
    host.AddCubeVolume(0, &volume, mm);
  }
  template <class View>
  View* Add(float x, float y, float w, float h) {
    return AddView<View>(manager, x, y, w, h);
  }
  // The model pass (as the render host runs it while shows are placed), then every view.
  void Frame() { DrawModelsAndViews(gpu.Core(), gpu.Work(), manager, kW, kH); }
  // The canvas with the GL and GDI overlays, top row first.
  QImage Picture() { return CanvasPicture(gpu.Core(), manager, kW, kH); }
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
