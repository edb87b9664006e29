// Placing a library model with the mouse, through the views' own handlers: a canvas widget under
// X (Xvfb + Mesa) hands its QTest events to the window manager as the render host's canvas does,
// and the views route their model operations to the host's model manager. A click into the
// volume rendering view places the show at the picked volume point, a 100-pixel horizontal drag
// in rotate mode turns it 0.3 rad about +z around itself, the third handle removes it, and a
// click into a slice view places a show on the slice's plane, whose cut outline the slice view
// then draws. Saves a screenshot of both views with a placed implant.
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/gl_scene_fixture.h"

#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/views/endoscopy_fixture.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/views/model_manager.h"

namespace vx::tridex::test {
namespace {

constexpr int kW = 640, kH = 320;

// The volume and slice host with the model passes and the model input, as the render host has.
class ModelCanvasHost : public EndoscopyHost, public ModelHost, public ModelManagerSource {
 public:
  explicit ModelCanvasHost(WindowManager* manager)
      : EndoscopyHost(manager), models(this), views_(manager) {}
  // ---- the views ----
  void DrawModelsGl(WindowInterface* view) override { models.DrawModelsGl(view); }
  // The outline pen as the render host selects it.
  void DrawModelsGdi(WindowInterface* view, platform::DrawDC& dc) override {
    const platform::Pen previous = dc.SelectPen({platform::PenStyle::Solid, 1, 0xFFFF00});
    models.DrawModelsGdi(view, dc);
    dc.SelectPen(previous);
  }
  ModelManager* GetModelManager() override { return &models; }
  // ---- the model manager: red, lit from the given direction ----
  void SetModelDrawUniforms(const float* mvp, const float* mv, const float* light) override {
    SetRedModelUniforms(*core, mvp, mv, light);
  }
  std::uint32_t ModelProgram() const override { return core->GetProgram(8); }
  Point3 GetCrossPoint() const override { return cross; }
  void InvalidateShownViews() override { views_->InvalidateAll(); }
  void SetModelPass(bool) override {}

  ModelManager models;

 private:
  WindowManager* views_;
};

// The canvas: mouse events in, manager calls out (flags as the render host passes them).
class TestCanvas : public QWidget {
 public:
  explicit TestCanvas(WindowManager& manager) : manager_(manager) {
    setFixedSize(kW, kH);
    setMouseTracking(true);
  }
  // Moves go to the window as events (QTest's pointer warp can be swallowed by the X server).
  void Move(platform::Point p) {
    const QPointF local(p.x, p.y);
    QMouseEvent e(QEvent::MouseMove, local, mapToGlobal(local), Qt::NoButton,
                  held_ ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(this, &e);
  }
  void Click(platform::Point p) {
    Move(p);
    QTest::mouseClick(this, Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
  }
  void Drag(platform::Point from, platform::Point to) {
    Move(from);
    QTest::mousePress(this, Qt::LeftButton, Qt::NoModifier, QPoint(from.x, from.y));
    Move(to);
    QTest::mouseRelease(this, Qt::LeftButton, Qt::NoModifier, QPoint(to.x, to.y));
  }

 protected:
  static platform::Point At(const QPointF& p) { return {int(p.x()), int(p.y())}; }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      held_ = 1;
      manager_.OnLButtonDown(1, At(e->position()));
    } else if (e->button() == Qt::RightButton) {
      manager_.OnRButtonDown(2, At(e->position()));
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      held_ = 0;
      manager_.OnLButtonUp(0, At(e->position()), 0);
    } else if (e->button() == Qt::RightButton) {
      manager_.OnRButtonUp(0, At(e->position()));
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override { manager_.OnMouseMove(held_, At(e->position())); }

 private:
  WindowManager& manager_;
  std::uint32_t held_ = 0;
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
    for (int i = 0; i < 3; ++i) volume.spacing[i] = mm / float(v.w);
    host.AddCubeVolume(0, &volume, mm);
  }
  template <class View>
  View* Add(float x, float y, float w, float h) {
    return AddView<View>(manager, x, y, w, h);
  }
  // The model pass, then every view, then the overlays; top row first.
  QImage Frame() {
    DrawModelsAndViews(gpu.Core(), gpu.Work(), manager, kW, kH);
    return CanvasPicture(gpu.Core(), manager, kW, kH);
  }

  GpuFixture gpu;
  GlBufferPrimitives gl;
  WindowManager manager;
  ModelCanvasHost host;
  VolumeData volume;
};

platform::Point CentreOf(WindowInterface* view) {
  int x, y, w, h;
  view->GetPixelOrigin(x, y);
  view->GetPixelSize(w, h);
  return {x + w / 2, kH - (y + h / 2)};
}

TEST(ModelPlacement, ClickPlacesDragTurnsAndTheThirdHandleRemoves) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  Volume head = HeadPhantom(96);
  for (std::uint16_t& v : head.samples) v = std::uint16_t((v + 5) / 10);
  const float mm = 64.0f;
  s.AddVolume(head, mm);
  s.host.cross = {mm / 2, mm / 2, mm / 2};
  WindowVR* vr = s.Add<WindowVR>(0, 0, 0.5f, 1);
  WindowMpr* mpr = s.Add<WindowMpr>(0.5f, 0, 0.5f, 1);
  vr->ResetViewFrame();
  mpr->SetOrientation(1);  // transverse, through the cross point
  mpr->ResetViewFrame();
  mpr->GetRenderParameters()->words[ViewRenderParams::kWindowWidth] = 1600;
  mpr->GetRenderParameters()->words[ViewRenderParams::kWindowLevel] = 500;
  // Skin clear and bone faint, so the implant inside shows through the skull.
  vr->AddOpacityPoint(-224, 0);
  vr->AddOpacityPoint(576, 0.0f);
  vr->AddOpacityPoint(1176, 0.04f);
  vr->AddOpacityPoint(2076, 0.08f);
  vr->AddColorPoint(-224, 0.8f, 0.5f, 0.4f);
  vr->AddColorPoint(2076, 1.0f, 1.0f, 0.95f);
  s.manager.Activate(0);
  s.Frame();  // the views fit themselves to the volume

  ASSERT_EQ(s.host.models.LoadModelLibrary(VX_PROGRAM_DIR), 4);
  ASSERT_EQ(ModelsShown, 1);
  const int implant = 1;  // guide pin, implant, plate, screw
  TestCanvas canvas(s.manager);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));

  // A click 40 pixels right of and 30 above the VR view's centre. The front view looks along
  // +y with +x to the right and +z up; the pick lies at the depth of the cross point.
  const platform::Point centre = CentreOf(vr);
  const platform::Point at{centre.x + 40, centre.y - 30};
  const float spacing = vr->GetPixelSpacing();
  ASSERT_GT(spacing, 0.0f);
  s.host.models.CreateModelShow(implant);
  canvas.Click(at);
  ASSERT_EQ(s.host.models.Shows().size(), 1u);
  EXPECT_EQ(s.host.models.ShowBeingPlaced(), nullptr);
  ModelShowBase* show = s.host.models.Shows()[0].get();
  EXPECT_EQ(show->State(), ModelShowBase::kPlaced);
  EXPECT_EQ(s.host.models.selectedId, show->GetId());
  const float* m = show->Placement();
  EXPECT_NEAR(m[12], mm / 2 + 40 * spacing, spacing);
  EXPECT_NEAR(m[13], mm / 2, spacing);
  EXPECT_NEAR(m[14], mm / 2 + 30 * spacing, spacing);
  const float placed[3] = {m[12], m[13], m[14]};

  // Rotate mode (the default): a 100-pixel drag to the right from the show turns it by 0.3 rad
  // about +z, about its own position.
  ASSERT_EQ(show->DragModeValue(), ModelShowBase::kRotate);
  canvas.Drag(at, {at.x + 100, at.y});
  const float c = std::cos(0.3f), sn = std::sin(0.3f);
  const float expected[16] = {c, sn, 0, 0, -sn, c, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f) << i;
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m[12 + i], placed[i]);

  // A second show placed by a click into the slice view sits on the slice's plane, and the
  // slice view draws its cut outline.
  s.host.models.CreateModelShow(implant);
  const platform::Point mprAt{CentreOf(mpr).x - 50, CentreOf(mpr).y + 40};
  canvas.Click(mprAt);
  ASSERT_EQ(s.host.models.Shows().size(), 2u);
  ModelShowBase* second = s.host.models.Shows()[1].get();
  float normal[3];
  ASSERT_TRUE(mpr->GetSlicePlane(normal));
  const float* p = second->Placement();
  const float offPlane =
      (p[12] - mm / 2) * normal[0] + (p[13] - mm / 2) * normal[1] + (p[14] - mm / 2) * normal[2];
  EXPECT_NEAR(offPlane, 0.0f, 1e-3f);
  // The first show selected in the active VR view: its frame with the three handles.
  s.host.models.selectedId = show->GetId();
  s.manager.Activate(0);
  const QImage picture = s.Frame();
  EXPECT_TRUE(picture.save(
      QString::fromStdString(vx::test::ScreenshotDir() + "model_views_vr_and_mpr.png")));
  const std::vector<Point3>* outline = second->CachedOutline(mpr, 0);
  ASSERT_NE(outline, nullptr);
  EXPECT_GE(outline->size(), 8u);
  // The outline surrounds the clicked point: the cut goes through the show's middle.
  {
    const float* b = s.host.models.GetModel(implant)->GetBounds();
    float centring[16], centred[16], toPixel[16];
    SetIdentity4x4(centring);
    for (int i = 0; i < 3; ++i) centring[12 + i] = -(b[i] + b[3 + i]) * 0.5f;
    MultiplyMatrix4x4(centred, second->Placement(), centring);
    LabelPickContext context;
    mpr->FillPickContext(context);
    MultiplyMatrix4x4(toPixel, context.modelToPixel, centred);
    double sx = 0, sy = 0;
    for (const Point3& q : *outline) {
      const float in[3] = {q.x, q.y, q.z};
      float out[3];
      TransformPoint3(out, in, toPixel);
      sx += out[0], sy += out[1];
    }
    EXPECT_NEAR(sx / double(outline->size()), mprAt.x, 3.0);
    EXPECT_NEAR(sy / double(outline->size()), mprAt.y, 3.0);
  }
  // The implant shows red in the VR view.
  int red = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      const QRgb q = picture.pixel(x, y);
      red += qRed(q) > 90 && qGreen(q) < qRed(q) / 3 && qBlue(q) < qRed(q) / 3;
    }
  EXPECT_GT(red, 100);

  // The third handle, beside the frame's top right, removes the first show.
  platform::Rect r;
  ASSERT_TRUE(show->ScreenRect(vr, r));
  const int k = show->HandleSize();
  canvas.Click({r.right + 2 + k / 2, r.top + 2 * k + k / 2});
  ASSERT_EQ(s.host.models.Shows().size(), 1u);
  EXPECT_EQ(s.host.models.Shows()[0].get(), second);
  // A right click in the VR view clears the selection.
  s.host.models.selectedId = second->GetId();
  canvas.Move({centre.x - 100, centre.y});
  EXPECT_EQ(vr->HoverOperation(), 19);
  QTest::mouseClick(&canvas, Qt::RightButton, Qt::NoModifier, QPoint(centre.x - 100, centre.y));
  EXPECT_EQ(s.host.models.selectedId, -1);
}

}  // namespace
}  // namespace vx::tridex::test
