// The endoscopy view under a real GL context (Xvfb + Mesa): program 11 casts the rays from the
// eye on the path. A ball straight ahead on a straight path must cover the disc of its angular
// size (focal length -eyeHeight canvas heights), centred on the view, before and after the wheel
// flies the eye closer; the parallel form shows the ball at its size in millimetres. Saves a
// screenshot of a flight down a folded tube.
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/gl_scene_fixture.h"

#include <QImage>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/views/endoscopy_fixture.h"
#include "workstation/labels/gl_primitives.h"

namespace vx::tridex::test {
namespace {

// The canvas with an endoscopy host, a render core and one uploaded volume.
struct Scene {
  Scene(int w, int h) : width(w), height(h), gpu(w, h), canvas(w, h) {
    canvas.host.core = &gpu.Core();
    canvas.host.gl = &gl;
  }
  // The volume as the loader uploads it: data, an empty cut texture and three index slots.
  void AddVolume(const Volume& v, float mm) {
    UploadVolume(gpu.Core(), v, volume);
    canvas.host.AddCubeVolume(0, &volume, mm);
  }
  void Render() {
    MemoryInterface* target = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
    for (int i = 0; i < canvas.manager.WindowCount(); ++i)
      canvas.manager.GetWindow(i)->Render(gpu.Work(), target);
    glFinish();
  }
  // Pixels of the work image whose opacity is over one half: count and centroid.
  struct Coverage {
    int count = 0;
    double cx = 0, cy = 0;
    double Radius() const { return std::sqrt(count / 3.14159265358979); }
  };
  Coverage Covered() {
    const std::vector<std::uint8_t> px = gpu.ReadColour();
    Coverage c;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (px[(std::size_t(y) * width + x) * 4 + 3] > 127) {
          ++c.count;
          c.cx += x + 0.5, c.cy += y + 0.5;
        }
    if (c.count) c.cx /= c.count, c.cy /= c.count;
    return c;
  }
  // The canvas with the GL and GDI overlays, top row first.
  QImage Picture() { return CanvasPicture(gpu.Core(), canvas.manager, width, height); }

  int width, height;
  GpuFixture gpu;
  GlBufferPrimitives gl;
  EndoscopyCanvas canvas;
  VolumeData volume;
};

// A 64 mm cube of n^3 voxels holding a ball of radius r (mm) at c, its edge a linear ramp one
// voxel wide centred on the radius, so the half-way value lies on the sphere.
Volume BallVolume(int n, double r, double cx, double cy, double cz) {
  const double mm = 64.0, voxel = mm / n;
  return MakeVolume(n, n, n, [&](double u, double v, double t) {
    const double d = std::sqrt((u * mm - cx) * (u * mm - cx) + (v * mm - cy) * (v * mm - cy) +
                               (t * mm - cz) * (t * mm - cz));
    return 30000.0 * std::clamp(0.5 + (r - d) / voxel, 0.0, 1.0);
  });
}

// Opaque from half the ball's value up, white.
void StepCurves(WindowVE* view) {
  const float half = 15000.0f - 1024.0f;
  for (const auto& p :
       {std::pair{-1024.0f, 0.0f}, {half - 60.0f, 0.0f}, {half + 60.0f, 1.0f}, {28976.0f, 1.0f}})
    view->AddOpacityPoint(p.first, p.second, 0.5f, 0.0f);
  view->AddColorPoint(-1024.0f, 1, 1, 1, 0.5f, 0.0f);
  view->AddColorPoint(28976.0f, 1, 1, 1, 0.5f, 0.0f);
}

TEST(EndoscopyRender, ABallAheadCoversTheDiscOfItsAngularSize) {
  constexpr int kSize = 256;
  Scene s(kSize, kSize);
  ASSERT_TRUE(s.gpu.Ready());
  const double r = 6.0;
  s.AddVolume(BallVolume(96, r, 32, 40, 32), 64.0f);
  WindowVE* view = s.canvas.Add();
  StepCurves(view);
  // A straight way along +y through the ball's centre; the eye 20 mm before the centre.
  const int way = s.canvas.host.AddPath(kLabelTypeVeWay, {{32, 4, 32}, {32, 60, 32}});
  view->SetPathLabel(way);
  view->SetFlyDistance(16.0f);
  view->SetFlyStep(5.0f);
  const double focal = 0.6 * kSize;  // -eyeHeight canvas heights, in pixels
  for (double distance : {20.0, 10.0}) {
    s.Render();
    const Scene::Coverage c = s.Covered();
    const double expected = focal * std::tan(std::asin(r / distance));
    EXPECT_NEAR(c.Radius(), expected, 1.0) << "eye " << distance << " mm from the centre";
    EXPECT_NEAR(c.cx, kSize / 2.0, 1.0);
    EXPECT_NEAR(c.cy, kSize / 2.0, 1.0);
    if (distance < 20.0) break;
    // Two wheel steps forward: 10 mm closer.
    view->OnMouseWheel(0, 120, {kSize / 2, kSize / 2});
    view->OnMouseWheel(0, 120, {kSize / 2, kSize / 2});
    EXPECT_FLOAT_EQ(view->FlyDistance(), 26.0f);
  }
  // The parallel form: the ball at its size in millimetres, still centred on the eye's line.
  view->SetFlyParameter(1, 0.0f);
  s.Render();
  const Scene::Coverage c = s.Covered();
  const double expected = r / view->GetPixelSpacing();
  EXPECT_NEAR(c.Radius(), expected, 1.0);
  EXPECT_NEAR(c.cx, kSize / 2.0, 1.0);
  EXPECT_NEAR(c.cy, kSize / 2.0, 1.0);
  // Unbound, the view renders empty.
  view->SetPathLabel(-1);  // not a label: the binding stays
  s.canvas.host.labelManager.DeleteLabel(s.canvas.host.labelManager.FindLabel(way));
  s.Render();
  EXPECT_EQ(s.Covered().count, 0);
}

TEST(EndoscopyRender, ScreenshotOfAFlightDownAFoldedTube) {
  constexpr int kW = 480, kH = 360;
  Scene s(kW, kH);
  ASSERT_TRUE(s.gpu.Ready());
  // A bowel-like tube along y, winding in x, with a fold every 7 mm; tissue around it.
  const int n = 128;
  const double mm = 64.0, voxel = mm / n;
  auto centreX = [](double y) { return 32.0 + 6.0 * std::sin(y / 12.0); };
  const Volume tube = MakeVolume(n, n, n, [&](double u, double v, double t) {
    const double x = u * mm, y = v * mm, z = t * mm;
    const double fold = 1.6 * std::pow(std::max(0.0, std::cos(y * 2.0 * 3.14159265 / 7.0)), 6.0);
    const double radius = 9.0 - fold;
    const double d = std::hypot(x - centreX(y), z - 32.0);
    const double lumen = std::clamp(0.5 + (radius - d) / voxel, 0.0, 1.0);
    return 1024.0 + 100.0 - 1100.0 * lumen;  // tissue 100, air -1000
  });
  s.AddVolume(tube, float(mm));
  WindowVE* view = s.canvas.Add();
  // Opaque from the wall's value, pink to pale.
  for (const auto& p :
       {std::pair{-1024.0f, 0.0f}, {-500.0f, 0.0f}, {-300.0f, 1.0f}, {200.0f, 1.0f}})
    view->AddOpacityPoint(p.first, p.second, 0.5f, 0.0f);
  view->AddColorPoint(-1024.0f, 0.9f, 0.45f, 0.4f, 0.5f, 0.0f);
  view->AddColorPoint(200.0f, 1.0f, 0.75f, 0.65f, 0.5f, 0.0f);
  const int way = s.canvas.host.AddPath(kLabelTypeVeWay, {{centreX(4), 4, 32},
                                                          {centreX(16), 16, 32},
                                                          {centreX(30), 30, 32},
                                                          {centreX(44), 44, 32},
                                                          {centreX(60), 60, 32}});
  view->SetPathLabel(way);
  view->SetFlyDistance(6.0f);
  s.canvas.manager.Activate(0);
  s.Render();
  const QImage picture = s.Picture();
  EXPECT_TRUE(
      picture.save(QString::fromStdString(vx::test::ScreenshotDir() + "endoscopy_view.png")));
  // The wall beside the eye is lit; the lumen far ahead is darker (the lamp's fall-off).
  auto mean = [&](int x0, int y0, int size) {
    double sum = 0;
    for (int y = y0; y < y0 + size; ++y)
      for (int x = x0; x < x0 + size; ++x) sum += qRed(picture.pixel(x, y));
    return sum / (size * size);
  };
  const double wall = mean(20, kH / 2 - 10, 20);
  EXPECT_GT(wall, 60.0);
  EXPECT_LT(mean(kW / 2 - 10, kH / 2 - 10, 20), wall);
  EXPECT_EQ(view->PathKindValue(), WindowVE::kWay);
}

}  // namespace
}  // namespace vx::tridex::test
