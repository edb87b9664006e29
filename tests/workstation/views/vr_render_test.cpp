// The volume rendering view, the opacity panel and the fusion view under a real GL context: the
// view's projection and composite images against rays cast on the CPU from the view's documented
// frame and fit (reference_camera.h) through tables sampled here from linear curves, the Ctrl-click
// pick of a bright voxel while zoomed in, a curve of no width, the curve tables uploaded only when
// they change, the fusion of two views against a CPU mix with its window/level text clear of the
// orientation box, the overlay texts readable on a white projection, lit spheres without rings
// on soft and hard edges and on slices thicker than their pixels, the empty-space skipping that
// changes no pixel and its grid and smoothed volume against sums made here, the same kinds of
// texture bound from a load's first picture through its first edit to its full frame (stand-ins
// that change no pixel); and screenshots of each.
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/gl_scene_fixture.h"
#include "tests/workstation/views/reference_camera.h"

#include <QImage>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/draw/drawdc.h"
#include "platform/gl/background.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/views/vr_fixture.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_tool.h"
#include "workstation/views/fusion_view.h"
#include "workstation/views/opacity_panel_view.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_block_grid.h"

namespace vx::tridex::test {
namespace {

constexpr int kW = 160, kH = 160;

// A canvas with a real core, the VR host and volumes uploaded as the loader lays them out.
struct Scene {
  explicit Scene(int w = kW, int h = kH, std::unique_ptr<vxViewCore> core = nullptr)
      : gpu(w, h, std::move(core)), f(w, h) {
    f.host.core = &gpu.Core();
    f.host.gl = &gl;
  }
  // Registers the volume's textures (split into two halves of (n + 1) / 2 + 4 slices when asked),
  // an empty cut volume and the ring of three index volumes of slot 0, as the loader makes them,
  // and hands the record to the host.
  // A whole volume may come with its cut bits and the labels of its first index volume (one
  // byte a voxel each; empty: all 0).
  // With `asLoaded`, the cut and index volumes are only sized, as the loader leaves them until
  // an edit needs them.
  void AddVolume(const Volume& v, bool split, float mm, int offset,
                 const std::vector<std::uint8_t>& cutBits = {},
                 const std::vector<std::uint8_t>& labels = {}, bool asLoaded = false) {
    volume.size[0] = v.w, volume.size[1] = v.h, volume.size[2] = v.n;
    volume.split = split ? 1 : 0;
    volume.textureOffset = std::int16_t(offset);
    const int half = (v.n + 1) / 2, m = half + 4;
    const int starts[2] = {0, half - 4};
    for (int k = 0; k < (split ? 2 : 1); ++k) {
      const int first = split ? starts[k] : 0, count = split ? m : v.n;
      const std::int32_t id = gpu.Core().AddMemoryObject(kVolumeDataTexture);
      MemoryInterface* t = gpu.Core().FindMemoryObject(id);
      t->Upload3D(nullptr, v.w, v.h, count);
      for (int z = 0; z < count; ++z)
        if (first + z < v.n)
          t->UploadSlices(&v.samples[std::size_t(first + z) * v.w * v.h], v.w, v.h, 1, z);
      volume.dataTextures.Append(id);
      const std::int32_t cut = gpu.Core().AddMemoryObject(kCutVolumeTexture);
      if (asLoaded)
        gpu.Core().FindMemoryObject(cut)->Defer3D(v.w, v.h, count);
      else
        gpu.Core().FindMemoryObject(cut)->Upload3D(
            split || cutBits.empty()
                ? std::vector<std::uint8_t>(std::size_t(v.w) * v.h * count, 0).data()
                : cutBits.data(),
            v.w, v.h, count);
      volume.cutTextures.Append(cut);
    }
    for (int ring = 0; ring < 3; ++ring)
      for (int k = 0; k < (split ? 2 : 1); ++k) {
        const int count = split ? half + 4 : v.n;
        const std::int32_t id = gpu.Core().AddMemoryObject(kIndexVolumeTexture);
        if (asLoaded)
          gpu.Core().FindMemoryObject(id)->Defer3D(v.w, v.h, count);
        else
          gpu.Core().FindMemoryObject(id)->Upload3D(
              split || labels.empty() || ring > 0
                  ? std::vector<std::uint8_t>(std::size_t(v.w) * v.h * count, 0).data()
                  : labels.data(),
              v.w, v.h, count);
        volume.indexTextures.Append(id);
      }
    f.host.AddCubeVolume(0, &volume, mm);
  }
  // One frame of every view into the work framebuffer and the canvas framebuffer.
  void Frame() { RenderViews(gpu.Core(), gpu.Work(), f.manager); }
  // Attachment 0 of the canvas framebuffer, bottom row first.
  std::vector<std::uint8_t> Canvas() { return ReadCanvas(gpu.Core(), gpu.Width(), gpu.Height()); }
  // The canvas with the GL overlays drawn over it, then the GDI overlays; top row first.
  QImage Picture() { return CanvasPicture(gpu.Core(), f.manager, gpu.Width(), gpu.Height()); }

  GpuFixture gpu;
  GlBufferPrimitives gl;
  VrManager f;
  VolumeData volume;
};

struct Ray {
  bool hit = false;
  float e[3], d[3], len = 0;
};

// A view as its documented state places it over a cube volume of `mm` a side: frame centre at
// the cube's centre and at the middle of the view's rectangle, looking along `forward` with `up`
// at the top, the cube fitted at the first build to 95 % of the view.
ReferenceCamera CubeCamera(double mm, const Vec3& forward, const Vec3& up, int w, int h) {
  ReferenceCamera camera;
  camera.centre = {mm / 2, mm / 2, mm / 2};
  camera.forward = forward, camera.up = up;
  camera.width = w, camera.height = h;
  camera.FitBox({mm, mm, mm});
  return camera;
}

// The parallel rays of every pixel (bottom row first) through the cube, in texture coordinates.
std::vector<Ray> ReferenceRays(const ReferenceCamera& camera, double mm, int w, int h) {
  std::vector<Ray> rays(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Vec3 p = Scale(camera.PointAt(x, y, camera.centre), 1.0 / mm);
      double tIn, tOut;
      Ray& r = rays[std::size_t(y) * w + x];
      if (!ClipToUnitCube(p, camera.forward, tIn, tOut) || tOut - tIn < 0.2) continue;
      for (int k = 0; k < 3; ++k) {
        r.e[k] = float(p[k] + tIn * camera.forward[k]);
        r.d[k] = float(camera.forward[k]);
      }
      r.len = float(tOut - tIn);
      r.hit = true;
    }
  return rays;
}

// The default VR view looks along +y with +z up (no snap for volume axes along the patient's).
const Vec3 kFront{0, 1, 0}, kTop{0, 0, 1};

bool AwayFromEdges(const std::vector<Ray>& rays, int w, int h, int x, int y) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= w || py >= h || !rays[std::size_t(py) * w + px].hit)
        return false;
    }
  return true;
}

template <class Visit>
void March(const Ray& r, float jitter, float step, const Visit& visit) {
  for (int n = 0; n < 4096; ++n) {
    const float t = jitter * step + float(n) * step;
    if (t > r.len) break;
    if (!visit(r.e[0] + r.d[0] * t, r.e[1] + r.d[1] * t, r.e[2] + r.d[2] * t)) break;
  }
}

std::vector<float> Noise(vxViewCore& core) {
  return ReadTexture(core.GetMemoryObject(kNoiseTexture, 0)->GetTextureName(), GL_RED, 1, 32, 32);
}

// A one-channel 3D texture's texels as floats, x fastest.
std::vector<float> ReadTexture3D(std::uint32_t name, int w, int h, int n) {
  std::vector<float> texels(std::size_t(w) * h * n);
  glBindTexture(GL_TEXTURE_3D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_3D, 0);
  return texels;
}

// A separable Gaussian of `sigma` pixels over a w x h image, the border pixels repeated.
std::vector<double> GaussianBlur(const std::vector<double>& in, int w, int h, double sigma) {
  const int r = int(std::ceil(3 * sigma));
  std::vector<double> k(std::size_t(2 * r + 1));
  double total = 0;
  for (int i = -r; i <= r; ++i)
    total += k[std::size_t(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
  std::vector<double> rows(in.size()), out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int i = -r; i <= r; ++i)
        sum += k[std::size_t(i + r)] * in[std::size_t(y) * w + std::clamp(x + i, 0, w - 1)];
      rows[std::size_t(y) * w + x] = sum / total;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int i = -r; i <= r; ++i)
        sum += k[std::size_t(i + r)] * rows[std::size_t(std::clamp(y + i, 0, h - 1)) * w + x];
      out[std::size_t(y) * w + x] = sum / total;
    }
  return out;
}

int Grey(float g) { return int(std::lround(std::clamp(g, 0.0f, 1.0f) * 255.0f)); }

// The lit disc of a sphere on black: its pixels' centre and the radius of a circle of its area.
struct LitDisc {
  double cx = 0, cy = 0, count = 0, radius = 0;
};
LitDisc FindLitDisc(const std::vector<std::uint8_t>& image, int w, int h) {
  LitDisc d;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (image[(std::size_t(y) * w + x) * 4] > 20) d.cx += x, d.cy += y, ++d.count;
  if (d.count == 0) return d;
  d.cx /= d.count, d.cy /= d.count;
  d.radius = std::sqrt(d.count / 3.14159265);
  return d;
}

// The bone preset's opacity curve (its steep start on the bone's edge is what shows rings) over
// one flat grey.
void SetBoneOpacityInGrey(WindowVR& view, float grey) {
  for (const auto& p : std::vector<std::array<float, 2>>{{-1000, 0},
                                                         {129, 0},
                                                         {130, 0.098f},
                                                         {174, 0.67f},
                                                         {256, 0.857f},
                                                         {585, 0.866f},
                                                         {3000, 1}})
    view.AddOpacityPoint(p[0], p[1]);
  view.AddColorPoint(-1000, grey, grey, grey);
  view.AddColorPoint(3000, grey, grey, grey);
}

// A fresh view over a freshly loaded volume (index volumes of slot 0, the index tables at their
// start) shows the volume in both modes: no slot is hidden until a dialog hides it.
TEST(VrRender, AFreshViewShowsTheVolumeWithTheIndexTablesAtTheirStart) {
  for (int k = 0; k < kIndexSlotCount; ++k) ASSERT_EQ(IndexSlotEnabled[k], 1) << k;
  for (const bool mip : {false, true}) {
    SCOPED_TRACE(mip ? "projection" : "composite");
    Scene s;
    ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
    // Soft tissue in the default curves' range (data value = stored - 1024).
    const Volume v = MakeVolume(24, 24, 24, [](double, double, double) { return 1024.0 + 600.0; });
    s.AddVolume(v, false, 400.0f, 1024);
    WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();  // as the host does when a volume arrives
    if (mip) {
      ViewRenderParams* p = view->GetRenderParameters();
      p->words[ViewRenderParams::kMipFlag] = 1;
      p->words[ViewRenderParams::kWindowWidth] = 2000;
      p->words[ViewRenderParams::kWindowLevel] = 0;
    }
    s.Frame();
    const std::vector<std::uint8_t> image = s.Canvas();
    const std::size_t centre = (std::size_t(kH / 2) * kW + kW / 2) * 4;
    EXPECT_GT(image[centre] + image[centre + 1] + image[centre + 2], 60);
    // Hiding slot 0 hides the whole unmarked volume, as the index dialogs mean it to.
    IndexSlotEnabled[0] = 0;
    view->Invalidate();
    s.Frame();
    const std::vector<std::uint8_t> hidden = s.Canvas();
    IndexSlotEnabled[0] = 1;
    EXPECT_EQ(hidden[centre] + hidden[centre + 1] + hidden[centre + 2], 0);
  }
}

TEST(VrRender, ProjectionThroughTheViewEqualsTheCpuMaximumWholeAndSplit) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "whole");
    Scene s;
    ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
    const Volume v = SmoothVolume(40, 36, 32);
    s.AddVolume(v, split, 400.0f, 1024);
    WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();
    ViewRenderParams* p = view->GetRenderParameters();
    p->words[ViewRenderParams::kMipFlag] = 1;
    p->words[ViewRenderParams::kWindowWidth] = 40000;
    p->words[ViewRenderParams::kWindowLevel] = 25000 - 1024;  // 5000 .. 45000 stored
    // Turned off the axes, so the rays cross the seam of the halves obliquely.
    const Vec3 turn = Unit({0.3, 1.0, 0.2});
    const float axis[3] = {float(turn[0]), float(turn[1]), float(turn[2])};
    view->RotateAboutAxis(axis, 0.5f);
    s.f.host.rayStep = 1.0f / 128.0f;
    // The projection's window/level text is drawn into the image; leave it out here.
    WindowLevelTextShown = false;
    s.Frame();
    WindowLevelTextShown = true;
    float m[16];
    view->ComputeMatrix(m);
    ASSERT_GE(view->GetPixelSpacing(), 1.0f);  // no smoothing
    const std::vector<std::uint8_t> image = s.Canvas();
    const std::vector<Ray> rays = ReferenceRays(
        CubeCamera(400, Turn(kFront, turn, 0.5), Turn(kTop, turn, 0.5), kW, kH), 400, kW, kH);
    const std::vector<float> noise = Noise(s.gpu.Core());
    const float fa = 65535.0f / 40000.0f, fb = -5000.0f / 40000.0f;
    int compared = 0, bad = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Ray& r = rays[std::size_t(y) * kW + x];
        if (!r.hit || !AwayFromEdges(rays, kW, kH, x, y)) continue;
        float best = -1;
        March(r, noise[std::size_t(y & 31) * 32 + (x & 31)], 1.0f / 128.0f,
              [&](float a, float b, float c) {
                best = std::max(best, v.Sample(a, b, c));
                return true;
              });
        const int got = image[(std::size_t(y) * kW + x) * 4];
        if (std::abs(got - Grey(best * fa + fb)) > 1 && bad++ < 5)
          ADD_FAILURE() << x << "," << y << " got " << got << " want " << Grey(best * fa + fb);
        ++compared;
      }
    EXPECT_GT(compared, kW * kH / 5);
    EXPECT_EQ(bad, 0);
  }
}

// The projection skips cut voxels and voxels of hidden slots: with the brightest blob cut away
// (or labelled with a hidden slot) each ray shows the largest sample of what is left, as a CPU
// maximum over the kept samples gives it.
TEST(VrRender, ProjectionLeavesOutCutAndHiddenVoxels) {
  const int w = 40, h = 36, n = 32;
  const Volume v = SmoothVolume(w, h, n);
  // A ball around the brightest blob: every ray through the blob has its maximum inside.
  std::vector<std::uint8_t> marked(v.samples.size(), 0);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double du = (x + 0.5) / w - 0.4, dv = (y + 0.5) / h - 0.55, dt = (z + 0.5) / n - 0.5;
        if (du * du + dv * dv + dt * dt < 0.2 * 0.2) marked[(std::size_t(z) * h + y) * w + x] = 1;
      }
  auto isMarked = [&](float a, float b, float c) {
    const int x = int(std::floor(a * w)), y = int(std::floor(b * h)), z = int(std::floor(c * n));
    if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= n) return false;
    return marked[(std::size_t(z) * h + y) * w + x] != 0;
  };
  std::vector<std::uint8_t> labels = marked;
  for (std::uint8_t& l : labels) l *= 5;
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut" : "hidden slot 5");
    Scene s;
    ASSERT_TRUE(s.gpu.Ready());
    s.AddVolume(v, false, 400.0f, 1024, cut ? marked : std::vector<std::uint8_t>{},
                cut ? std::vector<std::uint8_t>{} : labels);
    if (!cut) IndexSlotEnabled[5] = 0;
    WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();
    ViewRenderParams* p = view->GetRenderParameters();
    p->words[ViewRenderParams::kMipFlag] = 1;
    p->words[ViewRenderParams::kWindowWidth] = 40000;
    p->words[ViewRenderParams::kWindowLevel] = 25000 - 1024;
    const Vec3 turn = Unit({0.3, 1.0, 0.2});
    const float axis[3] = {float(turn[0]), float(turn[1]), float(turn[2])};
    view->RotateAboutAxis(axis, 0.5f);
    s.f.host.rayStep = 1.0f / 128.0f;
    WindowLevelTextShown = false;
    s.Frame();
    WindowLevelTextShown = true;
    IndexSlotEnabled[5] = 1;
    const std::vector<std::uint8_t> image = s.Canvas();
    const std::vector<Ray> rays = ReferenceRays(
        CubeCamera(400, Turn(kFront, turn, 0.5), Turn(kTop, turn, 0.5), kW, kH), 400, kW, kH);
    const std::vector<float> noise = Noise(s.gpu.Core());
    const float fa = 65535.0f / 40000.0f, fb = -5000.0f / 40000.0f;
    int compared = 0, bad = 0, changed = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Ray& r = rays[std::size_t(y) * kW + x];
        if (!r.hit || !AwayFromEdges(rays, kW, kH, x, y)) continue;
        float best = -1, all = -1;
        March(r, noise[std::size_t(y & 31) * 32 + (x & 31)], 1.0f / 128.0f,
              [&](float a, float b, float c) {
                const float sample = v.Sample(a, b, c);
                all = std::max(all, sample);
                if (!isMarked(a, b, c)) best = std::max(best, sample);
                return true;
              });
        const int want = best < 0 ? 0 : Grey(best * fa + fb);
        // Samples right on the ball's surface may fall either side of a voxel face.
        if (std::abs(image[(std::size_t(y) * kW + x) * 4] - want) > 1) ++bad;
        changed += Grey(all * fa + fb) - want > 8;
        ++compared;
      }
    EXPECT_GT(compared, kW * kH / 5);
    EXPECT_GT(changed, compared / 20);  // the marked ball held many rays' maximum
    EXPECT_LE(bad, compared / 100);
  }
}

// Piecewise-linear curve through (x, value) points: the end values outside.
struct LinearCurve {
  std::vector<std::array<float, 4>> points;  // x, then one or three values
  float At(float x, int channel) const {
    if (x <= points.front()[0]) return points.front()[std::size_t(1 + channel)];
    for (std::size_t i = 1; i < points.size(); ++i)
      if (x <= points[i][0]) {
        const float s = (x - points[i - 1][0]) / (points[i][0] - points[i - 1][0]);
        return (1 - s) * points[i - 1][std::size_t(1 + channel)] +
               s * points[i][std::size_t(1 + channel)];
      }
    return points.back()[std::size_t(1 + channel)];
  }
};

// Front-to-back composition through two linear curves, turned off the axes: the tables are the
// curves sampled here at 1024 points over their common range, the rays the reference camera's.
TEST(VrRender, CompositeThroughLinearCurvesAgreesWithCpuFrontToBack) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  // Data values (stored - 1024) from -900 to about 2000.
  const Volume v = MakeVolume(40, 40, 36, [](double u, double w, double t) {
    auto blob = [&](double cx, double cy, double cz, double r) {
      return std::exp(-((u - cx) * (u - cx) + (w - cy) * (w - cy) + (t - cz) * (t - cz)) / (r * r));
    };
    return 1024.0 - 900.0 + 1500.0 * blob(0.45, 0.5, 0.5, 0.3) + 1400.0 * blob(0.6, 0.4, 0.6, 0.12);
  });
  s.AddVolume(v, false, 400.0f, 1024);
  s.f.host.shading = false;
  s.f.host.rayStep = 1.0f / 150.0f;
  WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
  view->ResetViewFrame();
  const LinearCurve opacity{
      {{-900, 0, 0, 0}, {100, 0, 0, 0}, {700, 0.6f, 0, 0}, {2100, 0.95f, 0, 0}}};
  const LinearCurve colour{
      {{-900, 0.2f, 0.1f, 0.0f}, {300, 0.9f, 0.4f, 0.2f}, {2100, 1.0f, 1.0f, 0.8f}}};
  for (const auto& p : opacity.points) view->AddOpacityPoint(p[0], p[1]);
  for (const auto& p : colour.points) view->AddColorPoint(p[0], p[1], p[2], p[3]);
  const Vec3 turn = Unit({0.2, 0.1, 1.0});
  const float axis[3] = {float(turn[0]), float(turn[1]), float(turn[2])};
  view->RotateAboutAxis(axis, 0.35f);
  s.Frame();
  float m[16];
  view->ComputeMatrix(m);
  ASSERT_GE(view->GetPixelSpacing(), 1.0f);
  const std::vector<std::uint8_t> image = s.Canvas();
  const std::vector<Ray> rays = ReferenceRays(
      CubeCamera(400, Turn(kFront, turn, 0.35), Turn(kTop, turn, 0.35), kW, kH), 400, kW, kH);
  const std::vector<float> noise = Noise(s.gpu.Core());
  const float start = -900, end = 2100;
  std::vector<float> alphaTable(1024), colourTable(3072);
  for (int k = 0; k < 1024; ++k) {
    const float x = start + (end - start) * float(k) / 1023.0f;
    alphaTable[std::size_t(k)] = opacity.At(x, 0);
    for (int ch = 0; ch < 3; ++ch) colourTable[std::size_t(3 * k + ch)] = colour.At(x, ch);
  }
  const float exponent = (1.0f / 150.0f) / (1.0f / 36.0f);
  int compared = 0, visible = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Ray& r = rays[std::size_t(y) * kW + x];
      if (!r.hit || !AwayFromEdges(rays, kW, kH, x, y)) continue;
      float c[3] = {0, 0, 0}, a = 0;
      March(r, noise[std::size_t(y & 31) * 32 + (x & 31)], 1.0f / 150.0f,
            [&](float p, float q, float w) {
              const float sample = v.Sample(p, q, w);
              if (sample <= 0.0f) return true;
              const float value = sample * 65535.0f - 1024.0f;
              const float u = std::clamp((value - start) / (end - start), 0.0f, 1.0f);
              const std::size_t k = std::size_t(std::min(1023, int(u * 1024.0f)));
              if (alphaTable[k] <= 0) return true;
              const float alpha =
                  1.0f - std::pow(1.0f - std::min(alphaTable[k], 0.9999f), exponent);
              for (int ch = 0; ch < 3; ++ch) c[ch] += (1 - a) * alpha * colourTable[3 * k + ch];
              a += (1 - a) * alpha;
              return a < 0.99f;
            });
      const std::size_t i = (std::size_t(y) * kW + x) * 4;
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_NEAR(image[i + ch], Grey(c[ch]), 4) << x << "," << y << " channel " << ch;
      visible += a > 0.1f;
      ++compared;
    }
  EXPECT_GT(compared, kW * kH / 5);
  EXPECT_GT(visible, compared / 10);
}

TEST(VrRender, CtrlClickWhileZoomedInPicksTheBrightVoxelFromTheRenderedImage) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  const int n = 40;
  const int bx = 14, by = 25, bz = 22;  // a bright 2-voxel cube in dim tissue
  const Volume v = MakeVolume(n, n, n, [&](double u, double w, double t) {
    const int x = int(u * n), y = int(w * n), z = int(t * n);
    return (x >= bx && x < bx + 2 && y >= by && y < by + 2 && z >= bz && z < bz + 2) ? 40000.0
                                                                                     : 3000.0;
  });
  s.AddVolume(v, false, 40.0f, 1024);  // 1 mm voxels: s < 1 on a 160-pixel view
  WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
  s.f.manager.Activate(0);
  view->ResetViewFrame();
  ViewRenderParams* p = view->GetRenderParameters();
  p->words[ViewRenderParams::kMipFlag] = 1;
  p->words[ViewRenderParams::kWindowWidth] = 40000;
  p->words[ViewRenderParams::kWindowLevel] = 20000;
  const float axis[3] = {1.0f, 0.4f, 0.2f};
  view->RotateAboutAxis(axis, 0.6f);
  s.Frame();
  float m[16];
  view->ComputeMatrix(m);
  ASSERT_LT(view->GetPixelSpacing(), 1.0f);
  ASSERT_NE(view->ZoomTarget(), nullptr);
  EXPECT_EQ(s.f.host.mapReads, 1);
  // Where the bright cube's centre projects.
  const float centre[3] = {bx + 1.0f, by + 1.0f, bz + 1.0f};
  float ndc[3];
  TransformPoint3(ndc, centre, view->GetModelMatrix());
  const platform::Point pixel{int((ndc[0] + 1) * 0.5f * kW), int(kH - (ndc[1] + 1) * 0.5f * kH)};
  view->OnLButtonDown(8 | 1, pixel);
  view->OnLButtonUp(8, pixel);
  const Point3 c = s.f.host.cross;
  EXPECT_NEAR(c.x, centre[0], 1.0f);
  EXPECT_NEAR(c.y, centre[1], 1.0f);
  EXPECT_NEAR(c.z, centre[2], 1.0f);
}

TEST(VrRender, ACurveOfNoWidthDrawsItsOneColourAndTablesGoUpOnlyOnChange) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  const Volume v = MakeVolume(24, 24, 24, [](double, double, double) { return 1024.0 + 500.0; });
  s.AddVolume(v, false, 400.0f, 1024);
  s.f.host.shading = false;
  WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
  view->ResetViewFrame();
  // One colour point (a colour range of no width); the opacity runs 0 .. 1 over 100 .. 300.
  view->AddColorPoint(200.0f, 0.0f, 1.0f, 0.0f);
  view->AddOpacityPoint(100.0f, 0.0f);
  view->AddOpacityPoint(300.0f, 1.0f);
  s.Frame();
  const int uploads = view->TableUploads();
  EXPECT_EQ(uploads, 1);
  std::vector<std::uint8_t> image = s.Canvas();
  const std::size_t centre = (std::size_t(kH / 2) * kW + kW / 2) * 4;
  EXPECT_EQ(image[centre + 0], 0);
  EXPECT_GE(image[centre + 1], 200);
  EXPECT_EQ(image[centre + 2], 0);
  // Unchanged curves: no upload however often the view renders.
  for (int i = 0; i < 3; ++i) {
    view->Invalidate();
    s.Frame();
  }
  EXPECT_EQ(view->TableUploads(), uploads);
  // A changed curve goes up once, and the image follows it.
  view->AddColorPoint(200.0f, 1.0f, 0.0f, 0.0f);
  s.Frame();
  s.Frame();
  EXPECT_EQ(view->TableUploads(), uploads + 1);
  image = s.Canvas();
  EXPECT_GE(image[centre + 0], 200);
  EXPECT_EQ(image[centre + 1], 0);
}

// The nerve tool's segments reach the GPU whole: every end point, four floats each, in a buffer
// of exactly that size (a buffer sized 12 bytes an end point would refuse the upload).
TEST(VrRender, TheNerveSegmentsArriveInTheBufferThePassReads) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  const Volume v = SmoothVolume(16, 16, 16);
  s.AddVolume(v, false, 400.0f, 1024);
  LabelManager labels;
  s.f.host.labels = &labels;
  WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
  view->ResetViewFrame();
  struct Case {
    std::vector<Point3> points;
  };
  const Case cases[] = {{{{10, 20, 30}}},
                        {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {-1, 0.5f, 120}}},
                        {{{5, 5, 5}, {50, 60, 70}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points.size());
    labels.DeleteAll();
    LabelInterface* tool = labels.CreateLabel(kLabelTypeNerveTool, 0);
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->SetPoints(int(c.points.size()), c.points.data()));
    labels.AddFinished(tool);
    ASSERT_EQ(labels.FindNerveTool(), tool);
    view->Invalidate();
    s.Frame();
    MemoryInterface* buffer = s.gpu.Core().GetMemoryObject(kBoneKeyBuffer, 0);
    ASSERT_NE(buffer, nullptr);
    const int n = int(c.points.size());
    std::vector<float> want;
    auto add = [&](const Point3& p) { want.insert(want.end(), {p.x, p.y, p.z, 0.0f}); };
    if (n == 1) add(c.points[0]);
    for (int i = 0; i + 1 < n; ++i)
      add(c.points[std::size_t(i)]), add(c.points[std::size_t(i) + 1]);
    GLint64 size = 0;
    glBindBuffer(GL_TEXTURE_BUFFER, buffer->GetGlName());
    glGetBufferParameteri64v(GL_TEXTURE_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, GLint64(want.size() * 4));
    std::vector<float> got(want.size(), -7.0f);
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(got.size() * 4), got.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(got, want);
    EXPECT_EQ(s.f.host.nerveDiameter, tool->GetNerveDiameter());
  }
  s.f.host.labels = nullptr;
}

TEST(VrRender, FusionOfTwoViewsEqualsTheCpuMixAndKeepsItsTargets) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  const Volume v = SmoothVolume(32, 32, 32);
  s.AddVolume(v, false, 400.0f, 1024);
  s.f.host.shading = false;
  WindowFusion* fusion = s.f.Add<WindowFusion>(0, 0, 1, 1);
  auto* a = new WindowVR(&s.f.manager);
  auto* b = new WindowVR(&s.f.manager);
  ASSERT_TRUE(fusion->AttachSubWindow(a));
  ASSERT_TRUE(fusion->AttachSubWindow(b));
  a->ResetViewFrame();
  b->ResetViewFrame();
  b->GetRenderParameters()->words[ViewRenderParams::kMipFlag] = 1;
  b->GetRenderParameters()->words[ViewRenderParams::kWindowWidth] = 30000;
  b->GetRenderParameters()->words[ViewRenderParams::kWindowLevel] = 20000;
  s.Frame();
  MemoryInterface* t0 = fusion->Target(0);
  MemoryInterface* t1 = fusion->Target(1);
  ASSERT_NE(t0, nullptr);
  ASSERT_NE(t1, nullptr);
  auto read = [&](MemoryInterface* m) {
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  const std::vector<std::uint8_t> ia = read(t0), ib = read(t1), mixed = s.Canvas();
  int differing = 0;
  for (std::size_t i = 0; i < ia.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_NEAR(mixed[i], (ia[i] + ib[i]) * 0.5, 1.01) << i;
    differing += std::abs(ia[i] - ib[i]) > 20;
  }
  EXPECT_GT(differing, 1000);  // both images show in the mix
  s.Frame();
  EXPECT_EQ(fusion->Target(0), t0);  // kept while the canvas size holds
  const QImage picture = s.Picture();
  // The window/level text of the projection keeps off the orientation box and its letters: the
  // text's pixels (the canvas with and without it) and the overlays' (the picture against the
  // canvas) are never within two pixels of each other.
  WindowLevelTextShown = false;
  b->Invalidate();
  s.Frame();
  const std::vector<std::uint8_t> bare = s.Canvas();
  WindowLevelTextShown = true;
  b->Invalidate();
  s.Frame();
  const std::vector<std::uint8_t> withText = s.Canvas();
  const QImage overlays = s.Picture();
  std::vector<bool> text(std::size_t(kW) * kH), marks(std::size_t(kW) * kH);
  int textPixels = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = (std::size_t(kH - 1 - y) * kW + x) * 4;  // bottom row first
      text[std::size_t(y) * kW + x] = std::abs(int(bare[i]) - int(withText[i])) > 8;
      textPixels += text[std::size_t(y) * kW + x];
      const QRgb c = overlays.pixel(x, y);
      marks[std::size_t(y) * kW + x] = std::abs(qRed(c) - int(withText[i])) > 8 ||
                                       std::abs(qGreen(c) - int(withText[i + 1])) > 8;
    }
  EXPECT_GT(textPixels, 40);
  int touching = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!text[std::size_t(y) * kW + x]) continue;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px >= 0 && py >= 0 && px < kW && py < kH && marks[std::size_t(py) * kW + px]) {
            ++touching;
            dx = dy = 3;
          }
        }
    }
  EXPECT_EQ(touching, 0);
  EXPECT_TRUE(picture.save(QString::fromStdString(vx::test::ScreenshotDir() + "vr_fusion.png")));
}

// A projection under a narrow window (80 / 40) over bone is white: the orientation box's white
// letters and the window/level text keep a dark outline there.
TEST(VrRender, OverlayTextsReadOnAWhiteProjection) {
  const int W = 320, H = 320;
  Scene s(W, H);
  ASSERT_TRUE(s.gpu.Ready());
  const Volume v = MakeVolume(24, 24, 24, [](double, double, double) { return 1024.0 + 1000.0; });
  s.AddVolume(v, false, 200.0f, 1024);
  WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
  view->ResetViewFrame();
  ViewRenderParams* p = view->GetRenderParameters();
  p->words[ViewRenderParams::kMipFlag] = 1;
  p->words[ViewRenderParams::kWindowWidth] = 80;
  p->words[ViewRenderParams::kWindowLevel] = 40;
  s.Frame();
  const QImage picture = s.Picture();
  picture.save(QString::fromStdString(vx::test::ScreenshotDir() + "vr_mip_white_overlays.png"));
  ASSERT_GT(qGray(picture.pixel(W / 2 + 30, H / 2 + 30)), 240);  // the image is white
  // Dark pixels (outline) in the box's corner and along the window/level text.
  auto dark = [&](int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += qGray(picture.pixel(x, y)) < 60;
    return count;
  };
  const int bx = int(0.8 * W), by = H - int(0.2 * H);
  EXPECT_GT(dark(bx - 40, by - 40, bx + 40, by + 40), 60);
  EXPECT_GT(dark(2, H - 52, 160, H - 20), 100);
}

TEST(VrRender, ScreenshotsOfTheHeadPhantomAndThePanel) {
  const int W = 900, H = 520;
  Scene s(W, H);
  ASSERT_TRUE(s.gpu.Ready());
  // The phantom brought to CT-like stored values (a tenth), counted from 1024 as the loader
  // does: air -1024, soft tissue about 40, bone about 1280, vessels about 1980.
  Volume head = HeadPhantom(128);
  for (std::uint16_t& v : head.samples) v = std::uint16_t((v + 5) / 10);
  // Its boundaries are sharper than the voxel spacing, as bone is in a thin-slice CT: the
  // shading normals must not show the voxel layers as rings on the lit bone.
  s.AddVolume(head, false, 256.0f, 1024);
  WindowVR* vr = s.f.Add<WindowVR>(0, 0, 0.4f, 1);
  WindowVR* mip = s.f.Add<WindowVR>(0.4f, 0, 0.4f, 1);
  WindowOpacity* panel = s.f.Add<WindowOpacity>(0.8f, 0, 0.2f, 1);
  for (WindowVR* v : {vr, mip}) v->ResetViewFrame();
  // Curves for the phantom's skin and bone.
  vr->AddOpacityPoint(-224, 0);
  vr->AddOpacityPoint(76, 0.02f);
  vr->AddOpacityPoint(576, 0.0f);
  vr->AddOpacityPoint(1176, 0.9f);
  vr->AddOpacityPoint(2076, 1.0f);
  vr->AddColorPoint(-224, 0.8f, 0.5f, 0.4f);
  vr->AddColorPoint(576, 0.9f, 0.8f, 0.6f);
  vr->AddColorPoint(2076, 1.0f, 1.0f, 0.95f);
  // The panel's range (0 .. 1000 at first) widened by sixty wheel steps: -600 .. 1600.
  for (int i = 0; i < 60; ++i) panel->OnMouseWheel(0, 120, {0, 0});
  ASSERT_EQ(panel->RangeLow(), -600.0f);
  ViewRenderParams* p = mip->GetRenderParameters();
  p->words[ViewRenderParams::kMipFlag] = 1;
  p->words[ViewRenderParams::kWindowWidth] = 2400;
  p->words[ViewRenderParams::kWindowLevel] = 776;
  const float yaw[3] = {0, 0, 1};
  vr->RotateAboutAxis(yaw, 0.5f);
  mip->RotateAboutAxis(yaw, -0.4f);
  s.f.manager.Activate(0);
  VrPlaneCutEnabled = true;
  MeshGridShown = true;
  s.Frame();
  // The pointer over the VR view's depth-bar strip shows the bar.
  vr->OnMouseMove(0, {int(0.4f * W) - 8, H / 2});
  const QImage picture = s.Picture();
  VrPlaneCutEnabled = false;
  MeshGridShown = false;
  EXPECT_TRUE(picture.save(QString::fromStdString(vx::test::ScreenshotDir() + "vr_views.png")));
  // Something of the head shows in both views, and the panel's chart has colour.
  auto lit = [&](int x0, int x1) {
    int count = 0;
    for (int y = 0; y < H; y += 4)
      for (int x = x0; x < x1; x += 4) count += qGray(picture.pixel(x, y)) > 60;
    return count;
  };
  EXPECT_GT(lit(20, int(0.4f * W) - 30), 500);
  EXPECT_GT(lit(int(0.4f * W) + 20, int(0.8f * W) - 20), 500);
  EXPECT_GT(lit(int(0.8f * W) + 20, W - 20), 50);
  // The range numbers stay inside the panel: nothing green within 12 pixels of the canvas's
  // right edge along their line (the high number used to start 12 pixels before the chart's
  // edge and run off the canvas).
  int green = 0, labelGreen = 0;
  for (int y = H - 75; y < H - 25; ++y)
    for (int x = int(0.8f * W) + 20; x < W; ++x) {
      const QRgb c = picture.pixel(x, y);
      const bool isGreen = qGreen(c) > 150 && qRed(c) < 120 && qBlue(c) < 120;
      green += isGreen && x >= W - 12;
      labelGreen += isGreen;
    }
  EXPECT_EQ(green, 0);
  EXPECT_GT(labelGreen, 40);  // the numbers are there
}

// A lit sphere seen along a volume axis, its boundary as smooth as a scanner makes it: the ring
// averages of the image follow the headlight's law (grey 255 c (0.3 + 0.7 cos) plus the highlight
// 64 cos^32, cos = sqrt(1 - (rho / R)^2)) and fall off without rings. A gradient measured half a
// voxel off the sample (forward differences) tilts the normals by where the surface sits between
// the voxel layers: rings around the pole and a falloff far from the law.
TEST(VrRender, ALitSphereFollowsTheHeadlightLawWithoutRings) {
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  const int n = 64;
  const Volume v = MakeVolume(n, n, n, [&](double u, double w, double t) {
    const double r = std::sqrt((u - .5) * (u - .5) + (w - .5) * (w - .5) + (t - .5) * (t - .5));
    return 24.0 + 2300.0 * 0.5 * (1.0 + std::tanh((0.4 - r) * n));
  });
  s.AddVolume(v, false, 400.0f, 1024);
  s.f.host.rayStep = 1.0f / 128.0f;
  WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
  view->ResetViewFrame();
  // Bone opaque, one grey, so only the light varies.
  const float c = 0.6f;
  view->AddOpacityPoint(576, 0.0f);
  view->AddOpacityPoint(1176, 0.9f);
  view->AddOpacityPoint(2076, 1.0f);
  view->AddColorPoint(576, c, c, c);
  view->AddColorPoint(2076, c, c, c);
  s.Frame();
  ASSERT_GE(view->GetPixelSpacing(), 1.0f);
  const std::vector<std::uint8_t> image = s.Canvas();
  double cx = 0, cy = 0, count = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (image[(std::size_t(y) * kW + x) * 4] > 20) cx += x, cy += y, ++count;
  ASSERT_GT(count, 2000);
  cx /= count, cy /= count;
  const double radius = std::sqrt(count / 3.14159265);
  const int rings = int(radius * 0.8);
  std::vector<double> sum(std::size_t(rings) + 1, 0.0), hits(std::size_t(rings) + 1, 0.0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int r = int(std::lround(std::hypot(x - cx, y - cy)));
      if (r > rings) continue;
      sum[std::size_t(r)] += image[(std::size_t(y) * kW + x) * 4];
      hits[std::size_t(r)] += 1;
    }
  const auto mean = [&](int r) { return sum[std::size_t(r)] / hits[std::size_t(r)]; };
  double roughness = 0;
  for (int r = 2; r <= rings; ++r) {
    const double cosine = std::sqrt(1.0 - (r / radius) * (r / radius));
    const double want = 255.0 * c * (0.3 + 0.7 * cosine) + 255.0 * 0.25 * std::pow(cosine, 32.0);
    EXPECT_NEAR(mean(r), want, 6.0) << "ring " << r << " of " << radius;
    if (r < rings) roughness += std::fabs(mean(r) - 0.5 * (mean(r - 1) + mean(r + 1)));
  }
  // Bright and dark rings show as a rough profile; the law's own curvature is far below this.
  EXPECT_LT(roughness / (rings - 2), 0.6);
}

// Empty-space skipping changes no pixel: a phantom of air, tissue the curves leave clear and a
// few bright blobs (so most blocks show nothing), turned off the axes and rendered lit with the
// skipping on and off, with and without the threshold range.
TEST(VrRender, SkippingEmptyBlocksLeavesThePictureAsMarchingEverySample) {
  const int n = 80;
  const Volume v = MakeVolume(n, n, n, [](double u, double w, double t) {
    auto blob = [&](double cx, double cy, double cz, double r) {
      const double d = std::sqrt((u - cx) * (u - cx) + (w - cy) * (w - cy) + (t - cz) * (t - cz));
      return 0.5 * (1.0 + std::tanh((r - d) * 60.0));
    };
    // Air (stored 0) around a body of tissue at 40, which the curves leave clear.
    return 1064.0 * blob(0.5, 0.5, 0.5, 0.42) + 1200.0 * blob(0.35, 0.4, 0.55, 0.1) +
           1800.0 * blob(0.62, 0.6, 0.4, 0.07) + 900.0 * blob(0.5, 0.3, 0.3, 0.05);
  });
  for (const bool threshold : {false, true}) {
    SCOPED_TRACE(threshold ? "threshold" : "curves");
    Scene s;
    ASSERT_TRUE(s.gpu.Ready());
    s.AddVolume(v, false, 400.0f, 1024);
    s.f.host.rayStep = 1.0f / 200.0f;
    WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();
    view->AddOpacityPoint(-1024, 0);
    view->AddOpacityPoint(300, 0);
    view->AddOpacityPoint(700, 0.4f);
    view->AddOpacityPoint(1600, 0.9f);
    view->AddColorPoint(-1024, 0.9f, 0.5f, 0.3f);
    view->AddColorPoint(1800, 1.0f, 1.0f, 0.9f);
    const float axis[3] = {0.3f, 0.2f, 1.0f};
    view->RotateAboutAxis(axis, 0.7f);
    ThresholdShown = threshold;
    const float low = ThresholdLow, high = ThresholdHigh;
    ThresholdLow = 900, ThresholdHigh = 1500;  // the brightest blob drops out
    std::vector<std::uint8_t> images[2];
    for (const bool skip : {false, true}) {
      VrEmptySpaceSkipping = skip;
      view->Invalidate();
      s.Frame();
      images[skip] = s.Canvas();
    }
    VrEmptySpaceSkipping = true;
    ThresholdShown = false;
    ThresholdLow = low, ThresholdHigh = high;
    int shown = 0, worst = 0;
    for (std::size_t i = 0; i < images[0].size(); ++i) {
      worst = std::max(worst, std::abs(int(images[0][i]) - int(images[1][i])));
      shown += i % 4 == 0 && images[0][i] > 40;
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(shown, 300);  // the blobs show
    // The grid of 16-voxel blocks was made for the volume.
    const VrBlockGrid& grid = VrBlockGridFor(s.gpu.Core(), s.volume.dataTextures[0]);
    const int* b = grid.Blocks();
    EXPECT_EQ(b[0] * b[1] * b[2], 125);
  }
}

// Lit spheres under a bone curve whose opacity starts low on the edge (130 over a background of
// 40, bone 1200), as the default preset puts it: one with a soft edge, one with an edge as hard
// as bone in a thin-slice CT (each voxel the covered fraction of its volume, no blur). Seen along
// an axis, the ring averages of the picture follow the headlight's law (computed here from the
// disc's radius) within a few grey levels and show no rings: the profile's wobble about its own
// trend stays under a bound that normals from the raw samples of the hard edge (which ring once
// per voxel layer) exceed four times over.
TEST(VrRender, LitSpheresWithSoftAndHardEdgesShowNoRings) {
  struct Case {
    const char* name;
    bool hard;
    double lawTolerance;
  };
  const Case cases[] = {{"soft edge", false, 6.0}, {"hard edge", true, 12.0}};
  const int n = 96, W = 240, H = 240;
  const double R = 0.38;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Volume v{n, n, n, std::vector<std::uint16_t>(std::size_t(n) * n * n)};
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          double inside = 0;
          if (c.hard) {
            // The covered fraction, from 4 x 4 x 4 points of the voxel.
            for (int k = 0; k < 64; ++k) {
              const double u = (x + ((k & 3) + 0.5) / 4) / n - 0.5,
                           w = (y + (((k >> 2) & 3) + 0.5) / 4) / n - 0.5,
                           t = (z + ((k >> 4) + 0.5) / 4) / n - 0.5;
              inside += (u * u + w * w + t * t < R * R) / 64.0;
            }
          } else {
            const double u = (x + 0.5) / n - 0.5, w = (y + 0.5) / n - 0.5, t = (z + 0.5) / n - 0.5;
            inside = 0.5 * (1.0 + std::tanh((R - std::sqrt(u * u + w * w + t * t)) * n * 0.5));
          }
          v.samples[(std::size_t(z) * n + y) * n + x] =
              std::uint16_t(std::lround(1024 + 40 + 1160 * inside));
        }
    Scene s(W, H);
    ASSERT_TRUE(s.gpu.Ready());
    s.AddVolume(v, false, 400.0f, 1024);
    s.f.host.rayStep = 1.0f / 256.0f;
    WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();
    const float grey = 0.7f;
    SetBoneOpacityInGrey(*view, grey);
    s.Frame();
    const std::vector<std::uint8_t> image = s.Canvas();
    const LitDisc disc = FindLitDisc(image, W, H);
    ASSERT_GT(disc.count, 10000);
    const double cx = disc.cx, cy = disc.cy, radius = disc.radius;
    const int rings = int(radius * 0.85);
    std::vector<double> sum(std::size_t(rings) + 1, 0.0), hits(std::size_t(rings) + 1, 0.0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int r = int(std::lround(std::hypot(x - cx, y - cy)));
        if (r > rings) continue;
        sum[std::size_t(r)] += image[(std::size_t(y) * W + x) * 4];
        hits[std::size_t(r)] += 1;
      }
    const auto mean = [&](int r) { return sum[std::size_t(r)] / hits[std::size_t(r)]; };
    double roughness = 0, worst = 0;
    for (int r = 2; r <= rings; ++r) {
      const double cosine = std::sqrt(1.0 - (r / radius) * (r / radius));
      const double law =
          255.0 * grey * (0.3 + 0.7 * cosine) + 255.0 * 0.25 * std::pow(cosine, 32.0);
      worst = std::max(worst, std::fabs(mean(r) - law));
      if (r > 2 && r < rings) roughness += std::fabs(mean(r) - 0.5 * (mean(r - 1) + mean(r + 1)));
    }
    roughness /= rings - 3;
    EXPECT_LT(worst, c.lawTolerance);
    EXPECT_LT(roughness, 0.3);
  }
}

// A lit sphere in a volume of slices 1.8 times thicker than its pixels are wide (as a head CT's
// often are), the whole volume a 96 mm cube: seen along the slice axis and across it. Each voxel
// holds the covered fraction of its box, so the slices blur the sphere's edge as a scanner's slice
// profile does. The picture follows the headlight's law of the round sphere in millimetres
// (computed here from the disc's radius) and shows no contours: the law's residual has no more
// fine structure than on cubic voxels. Normals taken in voxel units tilt towards the slice axis
// and miss the law by more than a dozen grey levels. When the slices are point samples (a hard
// terrace at every slice) the same measure sees the terraces: it would not pass them unnoticed.
TEST(VrRender, ALitSphereOnThickSlicesFollowsTheLawInMillimetresWithoutContours) {
  const int n = 96, W = 240, H = 240;
  const double R = 0.38 * n;  // mm, and pixel widths
  struct Case {
    const char* name;
    int slices;
    int samplesPerSlice;  // along z within a slice; 1: the slice's middle only
    bool terraced;
  };
  const Case cases[] = {{"cubic voxels", n, 4, false},
                        {"thick slices", 54, 4, false},
                        {"thick slices, point-sampled", 54, 1, true}};
  double cubicEnergy[2] = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double thickness = double(n) / c.slices;
    Volume v{n, n, c.slices, std::vector<std::uint16_t>(std::size_t(n) * n * c.slices)};
    for (int z = 0; z < c.slices; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          int inside = 0;
          for (int k = 0; k < 16 * c.samplesPerSlice; ++k) {
            const double u = x + ((k & 3) + 0.5) / 4 - n / 2.0,
                         w = y + (((k >> 2) & 3) + 0.5) / 4 - n / 2.0,
                         t = (z + ((k >> 4) + 0.5) / c.samplesPerSlice) * thickness - n / 2.0;
            inside += u * u + w * w + t * t < R * R;
          }
          v.samples[(std::size_t(z) * n + y) * n + x] =
              std::uint16_t(std::lround(1024 + 40 + 1160.0 * inside / (16.0 * c.samplesPerSlice)));
        }
    Scene s(W, H);
    ASSERT_TRUE(s.gpu.Ready());
    s.AddVolume(v, false, float(n), 1024);
    s.f.host.rayStep = 1.0f / 256.0f;
    WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();
    const float grey = 0.7f;
    SetBoneOpacityInGrey(*view, grey);
    // Across the slices (from the front), then along them (from the top).
    const float directions[2] = {1, 5};
    for (int d = 0; d < 2; ++d) {
      SCOPED_TRACE(d == 0 ? "across the slices" : "along the slice axis");
      const float direction[3] = {directions[d], 0, 0};
      view->SetViewDirection(direction);
      s.Frame();
      const std::vector<std::uint8_t> image = s.Canvas();
      const LitDisc disc = FindLitDisc(image, W, H);
      ASSERT_GT(disc.count, 10000);
      const double cx = disc.cx, cy = disc.cy, radius = disc.radius;
      // The residual from the law inside 0.9 of the disc; its mean size, and the energy of its
      // fine structure (the residual less its Gaussian blur of 2 pixels) inside 0.8.
      std::vector<double> residual(std::size_t(W) * H, 0.0);
      double off = 0, offCount = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const double rho = std::hypot(x - cx, y - cy) / radius;
          if (rho > 0.9) continue;
          const double cosine = std::sqrt(1.0 - rho * rho);
          const double law =
              255.0 * grey * (0.3 + 0.7 * cosine) + 255.0 * 0.25 * std::pow(cosine, 32.0);
          const std::size_t i = std::size_t(y) * W + x;
          residual[i] = image[i * 4] - law;
          off += std::fabs(residual[i]), ++offCount;
        }
      const std::vector<double> blurred = GaussianBlur(residual, W, H, 2.0);
      double energy = 0, energyCount = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          if (std::hypot(x - cx, y - cy) > 0.8 * radius) continue;
          const std::size_t i = std::size_t(y) * W + x;
          energy += (residual[i] - blurred[i]) * (residual[i] - blurred[i]), ++energyCount;
        }
      energy = std::sqrt(energy / energyCount);
      off /= offCount;
      if (c.terraced) {
        // Only along the slice axis do the terraces face the viewer as rings.
        if (d == 1) {
          EXPECT_GT(energy, 2.0 * cubicEnergy[d]);
        }
        continue;
      }
      EXPECT_LT(off, 7.0);
      if (c.slices == n) {
        cubicEnergy[d] = energy;
      } else {
        EXPECT_LT(energy, std::max(0.8, 1.5 * cubicEnergy[d]));
      }
      EXPECT_LT(energy, 1.2);
      s.Picture().save(QString::fromStdString(vx::test::ScreenshotDir() + "vr_sphere_" +
                                              (c.slices == n ? "cubic" : "thick_slices") +
                                              (d == 0 ? "_front.png" : "_top.png")));
    }
  }
}

// The grid's minima and maxima and the smoothed copy against sums computed here: each block's
// extremes over its voxels and one voxel around (0 for blocks on a face, whose samples read the
// zero border), and a Gaussian of one voxel (weights exp(-k^2 / 2) over -3 .. 3, normalised;
// zero outside) of every voxel. Again after three slices were rewritten, as a volume arriving
// slice by slice writes them: only what they reach is redone, and everything still agrees. And
// for voxels of unequal edges, with a Gaussian of the same width in millimetres on every axis.
// Made in the background too: nothing is offered before the scan is done, and slices written
// while it runs are redone after it.
TEST(VrRender, TheBlockGridAndTheSmoothedCopyFollowTheVolume) {
  const int w = 37, h = 20, n = 40;  // blocks of 16: 3 x 2 x 3, the last ones partial
  for (const auto& [split, background] :
       {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(split ? "split in two textures" : "one texture");
    SCOPED_TRACE(background ? "in the background" : "at once");
    Scene s;
    ASSERT_TRUE(s.gpu.Ready());
    Volume v = MakeVolume(w, h, n, [](double u, double q, double t) {
      return 3000.0 + 20000.0 * u * q + 9000.0 * std::sin(17.0 * t + 5.0 * u) +
             ((int(u * 37) * 7 + int(q * 20) * 3 + int(t * 40)) % 11) * 800.0;
    });
    s.AddVolume(v, split, 400.0f, 1024);
    Texture3D* data[2] = {nullptr, nullptr};
    for (int k = 0; k < (split ? 2 : 1); ++k) {
      data[k] = dynamic_cast<Texture3D*>(s.gpu.Core().FindMemoryObject(s.volume.dataTextures[k]));
      ASSERT_NE(data[k], nullptr);
    }
    const float table[4] = {0, 1, 1, 1};
    VrSampleClass c;
    c.table = table, c.tableSize = 4;
    VrBlockGrid grid;
    double sigma[3] = {1, 1, 1};  // voxels
    // A whole scan started in the background offers nothing until it is done.
    auto start = [&] {
      if (!background) return;
      EXPECT_EQ(grid.Update(s.gpu.Core(), *data[0], data[1], n, c, true), 0u);
      EXPECT_EQ(grid.SmoothTexture(), 0u);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Moved on as the render host's idle poll does.
      while (grid.Advance() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE(grid.Working());
    };
    auto rewrite = [&](int first, int count, std::uint16_t value) {
      for (int z = first; z < first + count; ++z)
        for (int i = 0; i < w * h; ++i) v.samples[std::size_t(z) * w * h + i] = value;
      const std::uint16_t* bright = &v.samples[std::size_t(first) * w * h];
      if (split && first >= 16)
        data[1]->UploadSlices(bright, w, h, count, first - 16);
      else
        data[0]->UploadSlices(bright, w, h, count, first);
    };
    auto check = [&] {
      ASSERT_NE(grid.Update(s.gpu.Core(), *data[0], data[1], n, c), 0u);
      const int* b = grid.Blocks();
      ASSERT_EQ(b[0], 3);
      ASSERT_EQ(b[1], 2);
      ASSERT_EQ(b[2], 3);
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 3; ++i) {
            int lo = 65535, hi = 0;
            for (int z = std::max(0, 16 * k - 1); z <= std::min(n - 1, 16 * k + 17); ++z)
              for (int y = std::max(0, 16 * j - 1); y <= std::min(h - 1, 16 * j + 17); ++y)
                for (int x = std::max(0, 16 * i - 1); x <= std::min(w - 1, 16 * i + 17); ++x)
                  lo = std::min<int>(lo, v.At(x, y, z)), hi = std::max<int>(hi, v.At(x, y, z));
            if (k == 0 || k == 2 || j == 0 || j == 1 || i == 0 || i == 2) lo = 0;
            const std::size_t at = (std::size_t(k) * 2 + j) * 3 + i;
            EXPECT_EQ(grid.Min(at), lo) << i << "," << j << "," << k;
            EXPECT_EQ(grid.Max(at), hi) << i << "," << j << "," << k;
          }
      const std::vector<float> smooth = ReadTexture3D(grid.SmoothTexture(), w, h, n);
      // Per axis: exp(-k^2 / (2 sigma^2)) over -ceil(3 sigma) .. ceil(3 sigma), normalised.
      std::vector<double> weights[3];
      int radius[3];
      for (int a = 0; a < 3; ++a) {
        radius[a] = int(std::ceil(3.0 * sigma[a]));
        double total = 0;
        for (int k = -radius[a]; k <= radius[a]; ++k)
          total += std::exp(-0.5 * k * k / (sigma[a] * sigma[a]));
        for (int k = 0; k <= radius[a]; ++k)
          weights[a].push_back(std::exp(-0.5 * k * k / (sigma[a] * sigma[a])) / total);
      }
      int bad = 0;
      for (int z = 0; z < n; ++z)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            double want = 0;
            for (int dz = -radius[2]; dz <= radius[2]; ++dz)
              for (int dy = -radius[1]; dy <= radius[1]; ++dy)
                for (int dx = -radius[0]; dx <= radius[0]; ++dx) {
                  const int px = x + dx, py = y + dy, pz = z + dz;
                  if (px < 0 || py < 0 || pz < 0 || px >= w || py >= h || pz >= n) continue;
                  want += weights[0][std::size_t(std::abs(dx))] *
                          weights[1][std::size_t(std::abs(dy))] *
                          weights[2][std::size_t(std::abs(dz))] * v.At(px, py, pz);
                }
            const double got = smooth[(std::size_t(z) * h + y) * w + x] * 65535.0;
            if (std::fabs(got - want) > 2.0 && bad++ < 5)
              ADD_FAILURE() << x << "," << y << "," << z << " got " << got << " want " << want;
          }
    };
    start();
    check();
    // Slices 30 .. 32 rewritten bright (split: in the second texture, which starts at 16).
    rewrite(30, 3, 60000);
    check();
    // Voxels of 0.5 x 1 x 1.5 mm: a Gaussian as wide in millimetres on every axis, one voxel
    // along z, the copy redone though no slice changed.
    const float spacing[3] = {0.5f, 1.0f, 1.5f};
    grid.SetVoxelSpacing(spacing);
    sigma[0] = 3, sigma[1] = 1.5, sigma[2] = 1;
    if (background) {
      // Slices 5 and 6 written while the scan runs in the background.
      ASSERT_EQ(grid.Update(s.gpu.Core(), *data[0], data[1], n, c, true), 0u);
      rewrite(5, 2, 100);
    }
    check();
    grid.Release();
  }
}

// What a pass binds for each sampler its program uses: the unit and, of the texture there, its
// internal format, filters, wraps and which sides are powers of two (the traits a software GL
// builds its program variants for), or none; and the texture's GL name.
struct BoundSamplers {
  std::map<std::string, std::string> traits;
  std::map<std::string, GLuint> names;
};

BoundSamplers SamplersOf(GLuint program) {
  BoundSamplers out;
  GLint active = 0, count = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
    GLenum target = 0, binding = 0;
    switch (type) {
      case GL_SAMPLER_1D: target = GL_TEXTURE_1D, binding = GL_TEXTURE_BINDING_1D; break;
      case GL_SAMPLER_2D: target = GL_TEXTURE_2D, binding = GL_TEXTURE_BINDING_2D; break;
      case GL_SAMPLER_3D: target = GL_TEXTURE_3D, binding = GL_TEXTURE_BINDING_3D; break;
      case GL_SAMPLER_BUFFER:
        target = GL_TEXTURE_BUFFER, binding = GL_TEXTURE_BINDING_BUFFER;
        break;
      default: continue;
    }
    GLint unit = 0, texture = 0;
    glGetUniformiv(program, glGetUniformLocation(program, name), &unit);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGetIntegerv(binding, &texture);
    std::string traits = "unit " + std::to_string(unit);
    GLint width = 0;
    if (texture != 0 && target != GL_TEXTURE_BUFFER)
      glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
    if (texture == 0) {
      traits += ", none";
    } else if (target == GL_TEXTURE_BUFFER) {
      traits += ", a buffer";
    } else if (width <= 0) {
      traits += ", no storage";
    } else {
      GLint format = 0, height = 0, depth = 0, p[6] = {};
      glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
      glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
      glGetTexLevelParameteriv(target, 0, GL_TEXTURE_DEPTH, &depth);
      const GLenum parameters[6] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER,
                                    GL_TEXTURE_WRAP_S,     GL_TEXTURE_WRAP_T,
                                    GL_TEXTURE_WRAP_R,     GL_TEXTURE_COMPARE_MODE};
      for (int k = 0; k < 6; ++k) glGetTexParameteriv(target, parameters[k], &p[k]);
      auto powerOfTwo = [](GLint v) { return (v & (v - 1)) == 0 ? "2^k" : "not 2^k"; };
      char text[256];
      std::snprintf(text, sizeof text,
                    ", target %#x format %#x filters %#x %#x wrap %#x %#x %#x compare %#x sides %s "
                    "%s %s",
                    target, format, p[0], p[1], p[2], p[3], p[4], p[5], powerOfTwo(width),
                    powerOfTwo(height), powerOfTwo(depth));
      traits += text;
    }
    out.traits[name] = traits;
    out.names[name] = GLuint(texture);
  }
  glActiveTexture(GLenum(active));
  return out;
}

// A core that notes what every volume rendering pass binds before it draws.
class PassRecordingCore : public vxViewCore {
 public:
  void RunVrPass() override {
    vrPasses.push_back(SamplersOf(GetProgram(1)));
    vxViewCore::RunVrPass();
  }
  std::vector<BoundSamplers> vrPasses;
};

// Every texel of a 3D texture of one byte or two a texel set to `value` in each byte.
void FillTexture3D(GLuint name, std::uint8_t value) {
  GLint bound = 0, w = 0, h = 0, d = 0, format = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  glBindTexture(GL_TEXTURE_3D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &h);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &d);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  const bool wide = format == GL_R16;
  std::vector<std::uint8_t> bytes(std::size_t(w) * h * d * (wide ? 2 : 1), value);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, w, h, d, GL_RED,
                  wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_3D, GLuint(bound));
}

// From the first picture of a load on, the volume rendering binds the same kinds of texture on
// every sampler of its program: through the frame of the first label edit (an index volume gets
// its storage) and the full frame (the grid and the smoothed copy exist), so a software GL that
// builds a program variant for every new kind of bound texture (as long as a frame) builds none
// when the first edit is shown. The stand-ins bound meanwhile are never read: filled with other
// values, they change no pixel.
TEST(VrRender, TheFirstPictureTheEditAndTheFullFrameBindTheSameKindsOfTexture) {
  struct Case {
    const char* name;
    int productMode;
    bool split;
  };
  const Case cases[] = {{"3D marking dialog", 8, false},
                        {"volume rendering, empty blocks skipped", 0, false},
                        {"3D marking dialog, volume in two textures", 8, true}};
  // 48 and 40 are no powers of two, 32 is; blocks of 16: 3 x 2 x 3.
  const int w = 48, h = 32, n = 40;
  const Volume v = MakeVolume(w, h, n, [](double u, double q, double t) {
    const double d =
        std::sqrt((u - 0.5) * (u - 0.5) + (q - 0.5) * (q - 0.5) + (t - 0.5) * (t - 0.5));
    return d < 0.35 ? 1024.0 + 1500.0 * (0.35 - d) / 0.35 : 0.0;
  });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto recording = std::make_unique<PassRecordingCore>();
    PassRecordingCore* core = recording.get();
    Scene s(kW, kH, std::move(recording));
    ASSERT_TRUE(s.gpu.Ready());
    s.AddVolume(v, k.split, 400.0f, 1024, {}, {}, true);
    s.f.host.productMode = k.productMode;
    WindowVR* view = s.f.Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();
    view->AddOpacityPoint(-1024, 0);
    view->AddOpacityPoint(300, 0);
    view->AddOpacityPoint(1200, 0.6f);
    view->AddColorPoint(-1024, 0.9f, 0.5f, 0.3f);
    view->AddColorPoint(1800, 1.0f, 1.0f, 0.9f);
    const float axis[3] = {0.3f, 0.2f, 1.0f};
    view->RotateAboutAxis(axis, 0.7f);

    // The first picture: the quick frame of the load, which starts the grid in the background.
    s.f.host.quickFirstFrame = true;
    s.Frame();
    ASSERT_FALSE(core->vrPasses.empty());
    const BoundSamplers first = core->vrPasses.back();
    const std::vector<std::uint8_t> picture = s.Canvas();
    for (const char* standIn : {"pixelMapCut", "pixelMapCut2", "pixelMapIndex", "pixelMapIndex2",
                                "blockMap", "smoothMap"})
      if (first.names.count(standIn) && first.names.at(standIn) != 0)
        FillTexture3D(first.names.at(standIn), 0xA5);
    view->Invalidate();
    s.Frame();
    EXPECT_EQ(s.Canvas(), picture) << "a stand-in was read";
    for (const char* standIn : {"pixelMapCut", "pixelMapCut2", "pixelMapIndex", "pixelMapIndex2",
                                "blockMap", "smoothMap"})
      if (first.names.count(standIn) && first.names.at(standIn) != 0)
        FillTexture3D(first.names.at(standIn), 0);

    // The first edit: the next ring slot's index volume gets its storage and is shown.
    const int per = k.split ? 2 : 1;
    GLuint labels = 0;
    for (int i = 0; i < per; ++i) {
      auto* index =
          dynamic_cast<Texture3D*>(s.gpu.Core().FindMemoryObject(s.volume.indexTextures[per + i]));
      ASSERT_NE(index, nullptr);
      ASSERT_NE(index->EnsureStorage(), kNoGlName);
      if (i == 0) labels = index->GetTextureName();
    }
    s.f.host.editStep = 1;
    view->Invalidate();
    s.Frame();
    ASSERT_TRUE(core->vrPasses.back().names.count("pixelMapIndex"));
    EXPECT_EQ(core->vrPasses.back().names.at("pixelMapIndex"), labels);

    // The full frame: the grid and the smoothed copy are done and bound.
    s.f.host.quickFirstFrame = false;
    view->Invalidate();
    s.Frame();
    const VrBlockGrid& grid = VrBlockGridFor(s.gpu.Core(), s.volume.dataTextures[0]);
    ASSERT_NE(grid.SmoothTexture(), 0u);
    ASSERT_TRUE(core->vrPasses.back().names.count("smoothMap"));
    EXPECT_EQ(core->vrPasses.back().names.at("smoothMap"), grid.SmoothTexture());
    // Without labels shown, the grid of empty blocks is bound in place of its stand-in.
    if (k.productMode == 0 && !k.split) {
      ASSERT_TRUE(first.names.count("blockMap") && core->vrPasses.back().names.count("blockMap"));
      EXPECT_NE(core->vrPasses.back().names.at("blockMap"), first.names.at("blockMap"));
    }

    for (std::size_t i = 0; i < core->vrPasses.size(); ++i)
      EXPECT_EQ(core->vrPasses[i].traits, first.traits) << "pass " << i;
  }
}

// A volume of 48 x 40 x 640 (40 slabs of 16 slices) in a scene, its data texture, and a class in
// which every sample but the lowest counts: what the background scans are watched on.
struct FortySlabs {
  Scene s;
  Texture3D* data = nullptr;
  float table[4] = {0, 1, 1, 1};
  VrSampleClass c;

  FortySlabs() {
    c.table = table, c.tableSize = 4;
    if (!s.gpu.Ready()) return;
    s.AddVolume(MakeVolume(48, 40, 640,
                           [](double u, double q, double t) {
                             return 2000.0 + 30000.0 * u * q + 9000.0 * std::sin(23.0 * t);
                           }),
                false, 400.0f, 1024);
    data = dynamic_cast<Texture3D*>(s.gpu.Core().FindMemoryObject(s.volume.dataTextures[0]));
  }
  bool Ready() const { return s.gpu.Ready() && data; }
};

// A scan in the background reads nothing when it starts (the frame that starts it pays nothing
// for it), then works slab by slab: each slab of 16 slices read once with the three slices the
// Gaussian reaches on either side, and what it holds at a time (one slab's texels, sums and
// results) a small share of the volume however deep it is. A scan no longer wanted (a
// new kernel, the grid released) stops before its next slab instead of running to the end.
TEST(VrRender, ABackgroundScanWorksSlabBySlabAndStopsWhenDropped) {
  const int w = 48, h = 40, n = 640;  // 40 slabs
  FortySlabs forty;
  ASSERT_TRUE(forty.Ready());
  Scene& s = forty.s;
  Texture3D* data = forty.data;
  const VrSampleClass& c = forty.c;
  auto runOut = [&](VrBlockGrid& grid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (grid.Advance() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(grid.Working());
  };
  const std::size_t volumeBytes = std::size_t(w) * h * n * 2;
  {
    VrBlockGrid grid;
    EXPECT_EQ(grid.Update(s.gpu.Core(), *data, c, true), 0u);
    EXPECT_EQ(grid.SlicesRead(), 0u) << "the frame that started the scan read the volume back";
    runOut(grid);
    EXPECT_NE(grid.Update(s.gpu.Core(), *data, c), 0u);
    EXPECT_NE(grid.SmoothTexture(), 0u);
    EXPECT_EQ(grid.SlabsMade(), 40u);
    EXPECT_EQ(grid.SlicesRead(), std::size_t(40 * (16 + 2 * 3) - 2 * 3));
    EXPECT_GT(grid.PeakScanBytes(), 0u);
    EXPECT_LT(grid.PeakScanBytes(), volumeBytes / 4)
        << "the scan held " << grid.PeakScanBytes() << " bytes for a volume of " << volumeBytes;
    grid.Release();
  }
  for (const bool byKernel : {true, false}) {
    SCOPED_TRACE(byKernel ? "a new kernel" : "released");
    VrBlockGrid grid;
    EXPECT_EQ(grid.Update(s.gpu.Core(), *data, c, true), 0u);
    // Its first slabs are read and made; then it is no longer wanted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (grid.SlicesRead() == 0 && std::chrono::steady_clock::now() < deadline) grid.Advance();
    ASSERT_GT(grid.SlicesRead(), 0u);
    if (byKernel) {
      const float spacing[3] = {1.0f, 1.0f, 2.0f};
      grid.SetVoxelSpacing(spacing);
      EXPECT_EQ(grid.Update(s.gpu.Core(), *data, c, true), 0u);
    } else {
      grid.Release();
    }
    EXPECT_LE(grid.SlabsMade(), 1u) << "the stale scan ran on through the volume";
    if (byKernel) {
      runOut(grid);
      EXPECT_NE(grid.Update(s.gpu.Core(), *data, c), 0u);
      EXPECT_LE(grid.SlabsMade(), 41u);
      EXPECT_GE(grid.SlabsMade(), 40u);
    }
    grid.Release();
  }
}

// While the input rests the render host gives a scan time in each idle turn: the scan takes over
// and reads slab after slab in it, waiting for its worker between them, as fast as the worker
// makes them. A turn without time (one that has run out, or none given while the input is in
// use) reads one slab and returns.
TEST(VrRender, AScanGivenTimeTakesSlabAfterSlabInOneTurn) {
  FortySlabs forty;
  ASSERT_TRUE(forty.Ready());
  Scene& s = forty.s;
  Texture3D* data = forty.data;
  const VrSampleClass& c = forty.c;
  VrBlockGrid grid;
  EXPECT_EQ(grid.Update(s.gpu.Core(), *data, c, true), 0u);
  constexpr std::size_t kFirstSlab = 16 + 3;  // its slices and the three the Gaussian reaches
  // Turns without time: the first slab is read, and a turn whose time is up reads no further
  // than the slab after the one it takes over.
  EXPECT_TRUE(grid.Advance());
  EXPECT_EQ(grid.SlicesRead(), kFirstSlab);
  EXPECT_TRUE(grid.Advance(false, true, std::chrono::steady_clock::now()));
  EXPECT_LE(grid.SlicesRead(), kFirstSlab + 16 + 6);
  // One turn with time to spare makes the rest of the scan.
  EXPECT_FALSE(
      grid.Advance(false, true, std::chrono::steady_clock::now() + std::chrono::minutes(2)))
      << "the turn returned with " << grid.SlabsMade() << " slabs made and time left";
  EXPECT_FALSE(grid.Working());
  EXPECT_EQ(grid.SlabsMade(), 40u);
  EXPECT_NE(grid.Update(s.gpu.Core(), *data, c), 0u);
  EXPECT_NE(grid.SmoothTexture(), 0u);
  grid.Release();
}

// Watches the tasks the grids hand to the storage thread, through the background tasks' test
// hook: on which thread each runs and whether it made what it was given. It can refuse their
// context (as a platform without a second context on another thread does), or hold each task
// until the thread that started it waits for it (so the test can act while it is in flight).
class StorageThreadWatch {
 public:
  enum Mode { kRun, kRefuseContext, kHoldUntilAwaited };
  explicit StorageThreadWatch(Mode mode) : mode_(mode) {
    platform::GlBackgroundTask::SetTestHook(
        [this](const std::function<bool()>& run, const std::atomic<bool>& awaited) {
          {
            std::lock_guard<std::mutex> lock(m_);
            ++started_;
            if (std::this_thread::get_id() == testThread_) onTestThread_ = true;
          }
          bool wasAwaited = true;
          if (mode_ == kHoldUntilAwaited) {
            // Bounded: a grid that never waits for its task leaves it held until then.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!awaited.load() && std::chrono::steady_clock::now() < until)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            wasAwaited = awaited.load();
          }
          const bool ok = mode_ != kRefuseContext && run();
          {
            std::lock_guard<std::mutex> lock(m_);
            ++ended_;
            made_ += ok ? 1 : 0;
            heldUntilAwaited_ += wasAwaited ? 1 : 0;
          }
          return ok;
        });
  }
  ~StorageThreadWatch() { platform::GlBackgroundTask::SetTestHook({}); }
  StorageThreadWatch(const StorageThreadWatch&) = delete;
  StorageThreadWatch& operator=(const StorageThreadWatch&) = delete;

  int Started() {
    std::lock_guard<std::mutex> lock(m_);
    return started_;
  }
  int Ended() {
    std::lock_guard<std::mutex> lock(m_);
    return ended_;
  }
  // Tasks that made their storage there.
  int Made() {
    std::lock_guard<std::mutex> lock(m_);
    return made_;
  }
  // Held tasks let go because their starter waited for them (not by the time-out).
  int HeldUntilAwaited() {
    std::lock_guard<std::mutex> lock(m_);
    return heldUntilAwaited_;
  }
  bool RanOnTestThread() {
    std::lock_guard<std::mutex> lock(m_);
    return onTestThread_;
  }

 private:
  const Mode mode_;
  const std::thread::id testThread_ = std::this_thread::get_id();
  std::mutex m_;
  int started_ = 0, ended_ = 0, made_ = 0, heldUntilAwaited_ = 0;
  bool onTestThread_ = false;
};

// The sample of a smoothed copy, read back, against one voxel's Gaussian on every axis computed
// here (exp(-d^2 / 2) over -3 .. 3, normalised; zero outside): voxels spread over the volume,
// faces and the last slab included.
void ExpectSmoothedCopy(const std::vector<float>& smooth, const Volume& v) {
  double weights[4], total = 0;
  for (int d = -3; d <= 3; ++d) total += std::exp(-0.5 * d * d);
  for (int d = 0; d <= 3; ++d) weights[d] = std::exp(-0.5 * d * d) / total;
  int bad = 0;
  for (int i = 0; i < 400; ++i) {
    const int x = (i * 97) % v.w, y = (i * 61 + i / 7) % v.h, z = (i * 13) % v.n;
    double want = 0;
    for (int dz = -3; dz <= 3; ++dz)
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          const int px = x + dx, py = y + dy, pz = z + dz;
          if (px < 0 || py < 0 || pz < 0 || px >= v.w || py >= v.h || pz >= v.n) continue;
          want += weights[std::abs(dx)] * weights[std::abs(dy)] * weights[std::abs(dz)] *
                  v.At(px, py, pz);
        }
    const double got = smooth[(std::size_t(z) * v.h + y) * v.w + x] * 65535.0;
    if (std::fabs(got - want) > 2.0 && bad++ < 5)
      ADD_FAILURE() << x << "," << y << "," << z << " got " << got << " want " << want;
  }
}

// A volume whose smoothed copy is larger than the storage made at any time (512 x 512 x 72).
Volume LargeVolume() {
  return MakeVolume(512, 512, 72, [](double u, double q, double t) {
    return 2000.0 + 30000.0 * u * q + 9000.0 * std::sin(23.0 * t) + 6000.0 * std::sin(41.0 * u);
  });
}

// The frame that starts a scan makes no storage for the smoothed copy: the driver clears it in
// one go, which on a large volume costs as much as the frame. A copy of over 32 MiB gets it on a
// thread of its own (watched there: one task, not on this thread, that made it), so its scan
// runs to the end while the input never rests, and the copy holds what the slabs wrote there;
// a smaller one gets it here as soon as its first slab is taken over, with no task.
TEST(VrRender, TheSmoothedCopyGetsItsStorageFromTheScanNotTheFrameThatStartsIt) {
  const float table[4] = {0, 1, 1, 1};
  VrSampleClass c;
  c.table = table, c.tableSize = 4;
  struct Case {
    int w, h, n;
    int tasks;  // storage made on the storage thread
  };
  for (const Case& k : {Case{512, 512, 72, 1}, Case{64, 64, 48, 0}}) {
    SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h) + " x " + std::to_string(k.n));
    StorageThreadWatch watch(StorageThreadWatch::kRun);
    Scene s;
    ASSERT_TRUE(s.gpu.Ready());
    const Volume v = MakeVolume(k.w, k.h, k.n, [](double u, double q, double t) {
      return 2000.0 + 30000.0 * u * q + 9000.0 * std::sin(23.0 * t) + 6000.0 * std::sin(41.0 * u);
    });
    s.AddVolume(v, false, 400.0f, 1024);
    auto* data = dynamic_cast<Texture3D*>(s.gpu.Core().FindMemoryObject(s.volume.dataTextures[0]));
    ASSERT_NE(data, nullptr);
    VrBlockGrid grid;
    EXPECT_EQ(grid.Update(s.gpu.Core(), *data, c, true), 0u);
    EXPECT_TRUE(grid.SmoothStorageOwed()) << "the frame that started the scan made the storage";
    // Moved on as the render host does while the input is in use: never allowed to make a large
    // storage on this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (grid.Advance(false, false) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(grid.Working()) << "the scan waited for the input to rest";
    EXPECT_FALSE(grid.SmoothStorageOwed());
    EXPECT_EQ(watch.Started(), k.tasks);
    EXPECT_EQ(watch.Made(), k.tasks) << "the storage thread did not make the storage";
    EXPECT_FALSE(watch.RanOnTestThread());
    ASSERT_NE(grid.Update(s.gpu.Core(), *data, c), 0u);
    ASSERT_NE(grid.SmoothTexture(), 0u);
    ExpectSmoothedCopy(ReadTexture3D(grid.SmoothTexture(), k.w, k.h, k.n), v);
    grid.Release();
  }
}

// Where the storage thread gets no context, the large copy's storage is made here, and only once
// the input rests: neither the turns while the user acts nor a quick frame drawn then make it
// (the driver's clear would hold the input for as long as a frame); the first turn of rest does,
// and the scan ends with the copy the Gaussian makes.
TEST(VrRender, WithoutAContextOnTheStorageThreadTheStorageWaitsForTheInputToRest) {
  const float table[4] = {0, 1, 1, 1};
  VrSampleClass c;
  c.table = table, c.tableSize = 4;
  StorageThreadWatch watch(StorageThreadWatch::kRefuseContext);
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  const Volume v = LargeVolume();
  s.AddVolume(v, false, 400.0f, 1024);
  auto* data = dynamic_cast<Texture3D*>(s.gpu.Core().FindMemoryObject(s.volume.dataTextures[0]));
  ASSERT_NE(data, nullptr);
  VrBlockGrid grid;
  EXPECT_EQ(grid.Update(s.gpu.Core(), *data, c, true), 0u);
  // The input in use: turns until the storage thread has been refused.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (watch.Ended() == 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(grid.Advance(false, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(watch.Ended(), 1) << "the scan never asked the storage thread";
  // Further turns take the refusal over (the first that finds the task ended) and still make
  // nothing; nor does a quick frame.
  for (int turn = 0; turn < 50; ++turn) {
    SCOPED_TRACE(turn);
    ASSERT_TRUE(grid.Advance(false, false));
    ASSERT_TRUE(grid.SmoothStorageOwed()) << "made while the user acts";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(grid.Update(s.gpu.Core(), *data, c, true), 0u);
  EXPECT_TRUE(grid.SmoothStorageOwed()) << "made by a quick frame while the user acts";
  EXPECT_TRUE(grid.Working());
  // The input rests.
  while (grid.Advance(false, true) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(grid.Working()) << "the scan did not end once the input rested";
  EXPECT_FALSE(grid.SmoothStorageOwed());
  EXPECT_EQ(watch.Started(), 1) << "the refused thread was asked again";
  EXPECT_EQ(watch.Made(), 0);
  ASSERT_NE(grid.Update(s.gpu.Core(), *data, c), 0u);
  ASSERT_NE(grid.SmoothTexture(), 0u);
  ExpectSmoothedCopy(ReadTexture3D(grid.SmoothTexture(), v.w, v.h, v.n), v);
  grid.Release();
}

// A grid dropped while its storage is being made on the other thread (the task held there until
// the grid waits for it): released, destroyed, given new kernels, or its volume replaced by
// another. Each waits for the task before it returns; once released, nothing of the grid stays
// in the core (a grid destroyed unreleased leaves its textures to the core's end, as its core
// may be gone); and the grid that follows works as the first.
TEST(VrRender, AGridReleasedWhileItsStorageIsMadeLeavesNothingBehind) {
  const float table[4] = {0, 1, 1, 1};
  VrSampleClass c;
  c.table = table, c.tableSize = 4;
  StorageThreadWatch watch(StorageThreadWatch::kHoldUntilAwaited);
  Scene s;
  ASSERT_TRUE(s.gpu.Ready());
  const Volume v = LargeVolume();
  s.AddVolume(v, false, 400.0f, 1024);
  vxViewCoreInterface& core = s.gpu.Core();
  auto* data = dynamic_cast<Texture3D*>(core.FindMemoryObject(s.volume.dataTextures[0]));
  ASSERT_NE(data, nullptr);
  // Memory object ids only grow: a probe's id before and after brackets what was made between.
  auto nextId = [&] {
    const std::int32_t id = core.AddMemoryObject(kVolumeDataTexture);
    core.RemoveMemoryObject(id);
    return id;
  };
  enum Round { kReleased, kDestroyed, kKernels, kReplaced };
  for (const Round round : {kReleased, kDestroyed, kKernels, kReplaced}) {
    SCOPED_TRACE(round == kReleased    ? "released"
                 : round == kDestroyed ? "destroyed"
                 : round == kKernels   ? "kernels changed"
                                       : "volume replaced");
    const std::int32_t first = nextId();
    // The volume replaced is one of its own, which the grids' registry follows.
    std::int32_t ownId = -1;
    Texture3D* source = data;
    if (round == kReplaced) {
      ownId = core.AddMemoryObject(kVolumeDataTexture);
      source = dynamic_cast<Texture3D*>(core.FindMemoryObject(ownId));
      ASSERT_NE(source, nullptr);
      source->Upload3D(v.samples.data(), v.w, v.h, v.n);
    }
    std::unique_ptr<VrBlockGrid> own =
        round == kReplaced ? nullptr : std::make_unique<VrBlockGrid>();
    VrBlockGrid& grid = own ? *own : VrBlockGridFor(core, ownId);
    const int tasks = watch.Started();
    EXPECT_EQ(grid.Update(core, *source, c, true), 0u);
    // Moved on while the user acts until the storage thread has its task, held there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (watch.Started() == tasks && std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(grid.Advance(false, false));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(watch.Started(), tasks + 1) << "no storage was asked of the thread";
    ASSERT_EQ(watch.Ended(), tasks) << "the task was not held";
    switch (round) {
      case kReleased: grid.Release(); break;
      case kDestroyed: own.reset(); break;
      case kKernels: {
        const float spacing[3] = {1.0f, 1.0f, 2.0f};
        grid.SetVoxelSpacing(spacing);
        EXPECT_NE(grid.Update(core, *source, c), 0u);
        EXPECT_NE(grid.SmoothTexture(), 0u);
        break;
      }
      case kReplaced:
        // The loader drops the volume's textures; the next turn drops its grid.
        core.RemoveMemoryObject(ownId);
        EXPECT_FALSE(VrBlockGridsAdvance(core, false));
        break;
    }
    EXPECT_EQ(watch.Ended(), tasks + 1) << "the task was still under way when the call returned";
    EXPECT_EQ(watch.HeldUntilAwaited(), tasks + 1) << "the task was never waited for";
    EXPECT_EQ(watch.Made(), tasks + 1) << "the task found its texture gone";
    if (round == kDestroyed) continue;
    if (own) own->Release();
    const std::int32_t last = nextId();
    for (std::int32_t id = first + 1; id < last; ++id)
      EXPECT_EQ(core.FindMemoryObject(id), nullptr) << "object " << id << " stayed behind";
  }
  VrBlockGridsRelease(core);
  VrBlockGrid next;
  EXPECT_NE(next.Update(core, *data, c), 0u);
  EXPECT_NE(next.SmoothTexture(), 0u);
  ExpectSmoothedCopy(ReadTexture3D(next.SmoothTexture(), v.w, v.h, v.n), v);
  next.Release();
}

}  // namespace
}  // namespace vx::tridex::test
