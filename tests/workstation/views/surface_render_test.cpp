// The surface view and the multi-object volume view under a real GL context (Mesa): the
// iso-surface of a sphere phantom seen straight on covers the disc of the analytic radius within a
// pixel and shows its near side; a sphere with a soft edge lit without rings; the CPU's triangles
// drawing the picture of program 14's geometry stage; a translucent surface over an opaque one; a
// maximum-intensity view beside a surface view draws no surface; two render objects with their own
// curves against the plain volume view and a CPU composition, their tables sent to the GPU only
// when their curves change; and pictures of both views.
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/gl_scene_fixture.h"

#include <QImage>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/views/surface_fixture.h"
#include "workstation/gpu/gl_renderer.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/views/surface_cells.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

struct Scene {
  Scene(int w, int h) : gpu(w, h), f(w, h) {
    f.host.core = &gpu.Core();
    f.host.gl = &gl;
  }
  ~Scene() { f.manager.DeleteAllWindows(); }
  // The volume's data texture, an empty cut volume and the ring of three empty index volumes, as
  // the loader makes them; the record goes to the host as a cube of `mm` millimetres.
  void AddVolume(const Volume& v, float mm) {
    source = v;
    volume.size[0] = v.w, volume.size[1] = v.h, volume.size[2] = v.n;
    volume.dataTextures.Append(AddTexture(kVolumeDataTexture));
    gpu.Core()
        .FindMemoryObject(volume.dataTextures.data[0])
        ->Upload3D(v.samples.data(), v.w, v.h, v.n);
    const std::vector<std::uint8_t> empty(v.samples.size(), 0);
    volume.cutTextures.Append(AddTexture(kCutVolumeTexture));
    gpu.Core().FindMemoryObject(volume.cutTextures.data[0])->Upload3D(empty.data(), v.w, v.h, v.n);
    for (int ring = 0; ring < 3; ++ring) {
      volume.indexTextures.Append(AddTexture(kIndexVolumeTexture));
      gpu.Core()
          .FindMemoryObject(volume.indexTextures.data[ring])
          ->Upload3D(empty.data(), v.w, v.h, v.n);
    }
    f.host.AddCubeVolume(0, &volume, mm);
  }
  std::int32_t AddTexture(std::int32_t type) { return gpu.Core().AddMemoryObject(type); }
  // A surface of the phantom at a stored value, from the cells the view's host would list (with
  // their triangles where the surfaces are drawn as the CPU's).
  SsdSurface& AddSurface(double stored, const float* rgba) {
    const float level = float(stored / 65535.0);
    const bool triangles = SurfaceTrianglesOnCpu();
    SurfaceCellsResult cells =
        FindSurfaceCells(source.samples.data(), source.w, source.h, source.n, level, 4, triangles);
    auto s = std::make_unique<SsdSurface>();
    s->isoValue = float(stored * 65536.0 / 65535.0);
    std::copy(rgba, rgba + 4, s->color);
    s->pointChunks = std::move(cells.chunks);
    s->triangleChunks = std::move(cells.triangles);
    s->trianglesMade = triangles;
    for (std::uint32_t i = 0; i < std::uint32_t(s->PointCount()); ++i) s->indices.push_back(i);
    f.host.meshes->surfaces.push_back(std::move(s));
    f.host.meshes->state = SsdMeshList::kStale;
    return *f.host.meshes->surfaces.back();
  }
  void Frame() { RenderViews(gpu.Core(), gpu.Work(), f.manager); }
  std::vector<std::uint8_t> Canvas() { return ReadCanvas(gpu.Core(), gpu.Width(), gpu.Height()); }
  // The canvas with the GL overlays and then the GDI overlays drawn over it; top row first.
  QImage Picture() { return CanvasPicture(gpu.Core(), f.manager, gpu.Width(), gpu.Height()); }

  GpuFixture gpu;
  GlBufferPrimitives gl;
  SurfaceCanvas f;
  VolumeData volume;
  Volume source;
};

// Forces one way of making the surfaces for a scope.
struct ForcedPath {
  explicit ForcedPath(SurfacePath path) { ForceSurfacePath(path); }
  ~ForcedPath() { ForceSurfacePath(SurfacePath::kAuto); }
  ForcedPath(const ForcedPath&) = delete;
  ForcedPath& operator=(const ForcedPath&) = delete;
};

constexpr SurfacePath kBothPaths[2] = {SurfacePath::kGeometryStage, SurfacePath::kCpuTriangles};
const char* PathName(SurfacePath p) {
  return p == SurfacePath::kCpuTriangles ? "cpu triangles" : "geometry stage";
}

// ---- the sphere phantom ----

constexpr int kBall = 64;
constexpr double kCentre[3] = {31.3, 32.6, 30.8};  // voxels
constexpr double kInside = 32768.0, kRamp = 1500.0, kOuterRadius = 20.0;

// A linear ramp across the spheres about the centre: the surface of stored value
// kInside + kRamp (20 - r) is the sphere of radius r voxels.
Volume BallPhantom() {
  Volume v{kBall, kBall, kBall, std::vector<std::uint16_t>(std::size_t(kBall) * kBall * kBall)};
  for (int z = 0; z < kBall; ++z)
    for (int y = 0; y < kBall; ++y)
      for (int x = 0; x < kBall; ++x) {
        const double r = std::hypot(x - kCentre[0], y - kCentre[1], z - kCentre[2]);
        v.samples[(std::size_t(z) * kBall + y) * kBall + x] = std::uint16_t(
            std::lround(std::clamp(kInside + kRamp * (kOuterRadius - r), 0.0, 65535.0)));
      }
  return v;
}

double StoredForRadius(double r) { return kInside + kRamp * (kOuterRadius - r); }

// Where the sphere of radius r (voxels) lands in the view: centre in canvas pixels (from the lower
// left), radius in pixels, and the NDC depth of its nearest point.
struct Disc {
  double x, y, radius, nearDepth;
};

Disc Project(WindowSSD& view, double r) {
  float m[16];
  view.ComputeMatrix(m);
  // Voxel centres sit at (v + 0.5) / n in texture coordinates.
  const float c[3] = {float((kCentre[0] + 0.5) / kBall), float((kCentre[1] + 0.5) / kBall),
                      float((kCentre[2] + 0.5) / kBall)};
  float p[3];
  TransformPoint3(p, c, m);
  Disc d{};
  const double W = view.CanvasWidth(), H = view.CanvasHeight();
  d.x = (p[0] + 1.0) * 0.5 * W;
  d.y = (p[1] + 1.0) * 0.5 * H;
  d.nearDepth = p[2];
  double radius = 0.0;
  for (int axis = 0; axis < 3; ++axis)
    for (double sign : {-1.0, 1.0}) {
      float q[3] = {c[0], c[1], c[2]}, t[3];
      q[axis] += float(sign * r / kBall);
      TransformPoint3(t, q, m);
      radius = std::max(radius, std::hypot((t[0] - p[0]) * 0.5 * W, (t[1] - p[1]) * 0.5 * H));
      d.nearDepth = std::min(d.nearDepth, double(t[2]));
    }
  d.radius = radius;
  return d;
}

const float kRed[4] = {1.0f, 0.15f, 0.1f, 1.0f};
const float kGreen[4] = {0.1f, 1.0f, 0.2f, 0.4f};

TEST(SurfaceRender, TheSphereSeenStraightOnCoversItsDiscWithinAPixelAndShowsItsNearSide) {
  Scene s(240, 200);
  ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
  s.AddVolume(BallPhantom(), 64.0f);
  WindowSSD* view = s.f.Add<WindowSSD>(0.0f, 0.0f, 1.0f, 1.0f);
  for (const double radius : {15.0, 8.5}) {
    s.f.host.meshes->DeleteMeshes();
    s.AddSurface(StoredForRadius(radius), kRed);
    view->Invalidate();
    s.Frame();
    const std::vector<std::uint8_t> px = s.Canvas();
    const std::vector<float> depth = s.gpu.ReadValues(1);
    const Disc d = Project(*view, radius);
    ASSERT_GT(d.radius, 20.0);
    int inside = 0, missing = 0, stray = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 240; ++x) {
        const std::uint8_t* p = &px[(std::size_t(y) * 240 + x) * 4];
        const bool lit = p[0] > 8 || p[1] > 8 || p[2] > 8;
        const double r = std::hypot(x + 0.5 - d.x, y + 0.5 - d.y);
        if (r < d.radius - 1.0) {
          ++inside;
          missing += !lit;
          if (lit) {
            EXPECT_GT(p[0], p[1]) << x << "," << y;  // the surface's red, lit
          }
        } else if (r > d.radius + 1.0) {
          stray += lit;
        }
      }
    EXPECT_GT(inside, 400) << radius;
    EXPECT_EQ(missing, 0) << radius;
    EXPECT_EQ(stray, 0) << radius;
    // The nearest point of the sphere, not its far side: back faces are culled the right way.
    const int cx = int(d.x), cy = int(d.y);
    EXPECT_NEAR(depth[std::size_t(cy) * 240 + cx], d.nearDepth, 0.01) << radius;
    // Lit from the eye's side: the middle, facing the light, is brighter than the rim, which
    // the normals turn away from it.
    const int rim = int(d.x + 0.9 * d.radius);
    EXPECT_GT(int(px[(std::size_t(cy) * 240 + cx) * 4]),
              int(px[(std::size_t(cy) * 240 + rim) * 4]) + 40)
        << radius;
  }
}

// A sphere whose edge is as soft as a scanner makes it (about a voxel), its iso-surface at the
// middle of the edge, seen straight on: the ring averages of the lit image fall off smoothly from
// the middle to the rim. Normals taken from one cell's corners alone measure the slope half a cell
// off the surface, so they tilt by where the surface crosses the voxel layers: rings of a few grey
// levels, one per layer, around the pole.
void SoftSphereIsLitWithoutRings();

TEST(SurfaceRender, ASoftSphereIsLitWithoutRings) {
  for (const SurfacePath path : kBothPaths) {
    SCOPED_TRACE(PathName(path));
    const ForcedPath forced(path);
    SoftSphereIsLitWithoutRings();
  }
}

// The same surfaces drawn both ways on one renderer: the CPU's triangles give the geometry
// stage's picture (opaque and translucent surfaces, turned), and as many triangles.
TEST(SurfaceRender, TheCpuTrianglesDrawThePictureOfTheGeometryStage) {
  constexpr int kW = 320, kH = 260;
  std::vector<std::uint8_t> pictures[2];
  std::int64_t cpuTriangles = 0;
  GLuint generated = 0;
  for (int p = 0; p < 2; ++p) {
    const ForcedPath forced(kBothPaths[p]);
    Scene s(kW, kH);
    ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
    s.AddVolume(HeadPhantom(80), 220.0f);
    WindowSSD* view = s.f.Add<WindowSSD>(0.0f, 0.0f, 1.0f, 1.0f);
    const float bone[4] = {0.93f, 0.88f, 0.78f, 1.0f};
    s.AddSurface(17000.0, bone);
    float r[16];
    BuildRotation4x4(r, 0.7f, 0.0f, 0.0f, 1.0f);
    view->RotateFrame(r);
    BuildRotation4x4(r, -0.4f, 1.0f, 0.0f, 0.0f);
    view->RotateFrame(r);
    // Program 14 reports the triangles it emits; the CPU's are counted where they were made.
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    s.Frame();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    if (kBothPaths[p] == SurfacePath::kGeometryStage)
      glGetQueryObjectuiv(query, GL_QUERY_RESULT, &generated);
    glDeleteQueries(1, &query);
    if (kBothPaths[p] == SurfacePath::kCpuTriangles) {
      ASSERT_TRUE(s.f.host.meshes->DrawsCpuTriangles());
      cpuTriangles = s.f.host.meshes->surfaces[0]->TriangleIndexCount() / 3;
    } else {
      ASSERT_FALSE(s.f.host.meshes->DrawsCpuTriangles());
    }
    // A translucent surface over it goes through the composited path.
    const float skin[4] = {0.95f, 0.7f, 0.55f, 0.35f};
    s.AddSurface(5000.0, skin);
    view->Invalidate();
    s.Frame();
    pictures[p] = s.Canvas();
    if (p == 1) {
      const QImage picture = s.Picture();
      picture.save(
          QString::fromStdString(vx::test::ScreenshotDir() + "surface_view_cpu_triangles.png"));
    }
  }
  ASSERT_GT(generated, 1000u);
  EXPECT_NEAR(double(cpuTriangles), double(generated), 0.002 * generated);
  const std::size_t pixels = std::size_t(kW) * kH;
  ASSERT_EQ(pictures[0].size(), pixels * 4);
  ASSERT_EQ(pictures[1].size(), pixels * 4);
  int lit = 0, off = 0, worst = 0;
  double total = 0.0;
  for (std::size_t i = 0; i < pixels; ++i) {
    int d = 0;
    for (int c = 0; c < 3; ++c)
      d = std::max(d, std::abs(int(pictures[0][4 * i + std::size_t(c)]) -
                               int(pictures[1][4 * i + std::size_t(c)])));
    lit += pictures[0][4 * i] > 20;
    off += d > 4;
    total += d;
    worst = std::max(worst, d);
  }
  EXPECT_GT(lit, 5000);
  // Single pixels along silhouettes may flip; the surface's shading is the same.
  EXPECT_LT(off, int(pixels / 1000)) << "worst " << worst;
  EXPECT_LT(total / double(pixels), 0.1);
}

void SoftSphereIsLitWithoutRings() {
  constexpr int kSize = 240;
  Scene s(kSize, kSize);
  ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
  constexpr double kRadius = 22.0;  // voxels
  Volume v{kBall, kBall, kBall, std::vector<std::uint16_t>(std::size_t(kBall) * kBall * kBall)};
  for (int z = 0; z < kBall; ++z)
    for (int y = 0; y < kBall; ++y)
      for (int x = 0; x < kBall; ++x) {
        const double r = std::hypot(x - kCentre[0], y - kCentre[1], z - kCentre[2]);
        v.samples[(std::size_t(z) * kBall + y) * kBall + x] =
            std::uint16_t(std::lround(2000.0 + 30000.0 * 0.5 * (1.0 + std::tanh(kRadius - r))));
      }
  s.AddVolume(v, 64.0f);
  WindowSSD* view = s.f.Add<WindowSSD>(0.0f, 0.0f, 1.0f, 1.0f);
  const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  s.AddSurface(17000.0, grey);
  s.Frame();
  const std::vector<std::uint8_t> px = s.Canvas();
  const Disc d = Project(*view, kRadius);
  ASSERT_GT(d.radius, 60.0);
  const int rings = int(d.radius * 0.85);
  std::vector<double> sum(std::size_t(rings) + 1, 0.0), hits(std::size_t(rings) + 1, 0.0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int r = int(std::lround(std::hypot(x + 0.5 - d.x, y + 0.5 - d.y)));
      if (r > rings) continue;
      sum[std::size_t(r)] += px[(std::size_t(y) * kSize + x) * 4];
      hits[std::size_t(r)] += 1;
    }
  const auto mean = [&](int r) { return sum[std::size_t(r)] / hits[std::size_t(r)]; };
  double roughness = 0.0;
  for (int r = 3; r < rings; ++r)
    roughness += std::fabs(mean(r) - 0.5 * (mean(r - 1) + mean(r + 1)));
  roughness /= rings - 3;
  // Ring averages a grey level off their neighbours' mean on average; the falloff itself bends
  // by far less over a pixel.
  EXPECT_LT(roughness, 0.3);
  EXPECT_GT(mean(2), mean(rings) + 30.0);  // lit from the eye: the middle brighter than the rim
}

TEST(SurfaceRender, AnOpaqueSurfaceShowsThroughATranslucentOne) {
  Scene s(200, 200);
  ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
  s.AddVolume(BallPhantom(), 64.0f);
  WindowSSD* view = s.f.Add<WindowSSD>(0.0f, 0.0f, 1.0f, 1.0f);
  s.AddSurface(StoredForRadius(8.0), kRed);
  s.AddSurface(StoredForRadius(18.0), kGreen);
  s.Frame();
  const std::vector<std::uint8_t> px = s.Canvas();
  const Disc inner = Project(*view, 8.0), outer = Project(*view, 18.0);
  auto at = [&](double x, double y) { return &px[(std::size_t(y) * 200 + std::size_t(x)) * 4]; };
  // In the middle the red surface behind the green one: both show.
  const std::uint8_t* middle = at(inner.x, inner.y);
  EXPECT_GT(middle[0], 60);
  EXPECT_GT(middle[1], 60);
  // In the ring between the two only the green surface.
  const double ringRadius = 0.5 * (inner.radius + outer.radius);
  const std::uint8_t* ring = at(inner.x + ringRadius, inner.y);
  EXPECT_GT(ring[1], 40);
  EXPECT_LT(ring[0], ring[1] / 2);
  // Outside both: the cleared background.
  const std::uint8_t* corner = at(3, 3);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}

TEST(SurfaceRender, AMaximumIntensityViewBesideASurfaceViewDrawsNoSurface) {
  Scene s(240, 120);
  ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
  s.AddVolume(BallPhantom(), 64.0f);
  s.f.Add<WindowSSD>(0.0f, 0.0f, 0.5f, 1.0f);
  WindowVR* mip = s.f.Add<WindowVR>(0.5f, 0.0f, 0.5f, 1.0f);
  mip->SetType(16);
  mip->GetRenderParameters()->words[ViewRenderParams::kMipFlag] = 1;
  mip->GetRenderParameters()->words[ViewRenderParams::kWindowWidth] = 40000;
  mip->GetRenderParameters()->words[ViewRenderParams::kWindowLevel] = 30000;
  s.AddSurface(StoredForRadius(12.0), kRed);
  s.Frame();
  const std::vector<std::uint8_t> px = s.Canvas();
  int red = 0, grey = 0, coloured = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 240; ++x) {
      const std::uint8_t* p = &px[(std::size_t(y) * 240 + x) * 4];
      if (x < 120) {
        red += p[0] > 60 && p[0] > 2 * p[1];
      } else {
        grey += p[0] > 30;
        coloured += std::abs(p[0] - p[1]) > 2 || std::abs(p[1] - p[2]) > 2;
      }
    }
  EXPECT_GT(red, 500);
  EXPECT_GT(grey, 500);  // the projection of the ball
  EXPECT_EQ(coloured, 0);
}

TEST(SurfaceRender, PictureOfASurfaceView) {
  Scene s(520, 420);
  ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
  s.AddVolume(HeadPhantom(96), 220.0f);
  WindowSSD* view = s.f.Add<WindowSSD>(0.0f, 0.0f, 1.0f, 1.0f);
  const float bone[4] = {0.93f, 0.88f, 0.78f, 1.0f};
  const float vessel[4] = {0.9f, 0.15f, 0.12f, 1.0f};
  const float skin[4] = {0.95f, 0.7f, 0.55f, 0.3f};
  s.AddSurface(17000.0, bone);
  s.AddSurface(26500.0, vessel);
  s.AddSurface(5000.0, skin);
  // Turned a little, as a user would look at it.
  float r[16];
  BuildRotation4x4(r, 2.0f, 0.0f, 0.0f, 1.0f);
  float m[16];
  view->ComputeMatrix(m);
  view->RotateFrame(r);
  BuildRotation4x4(r, -0.3f, 1.0f, 0.0f, 0.0f);
  view->RotateFrame(r);
  s.Frame();
  const QImage picture = s.Picture();
  picture.save(QString::fromStdString(vx::test::ScreenshotDir() + "surface_view.png"));
  int lit = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) lit += qGray(picture.pixel(x, y)) > 40;
  EXPECT_GT(lit, 20000);
}

// ---- two render objects ----

// Program 7's mode 3 on the CPU: premultiplied layers, the nearer (smaller NDC depth) over the
// farther, a layer with alpha 0 absent.
void CompositeCpu(const PixelSnapshot& layer, std::vector<std::uint8_t>& rgba,
                  std::vector<float>& depth) {
  for (std::size_t i = 0; i < depth.size(); ++i) {
    const std::uint8_t* l = layer.colour.data + 4 * i;  // B, G, R, A
    float lv = 0.0f;
    std::memcpy(&lv, layer.value.data + 4 * i, 4);
    const double front[4] = {l[2] / 255.0, l[1] / 255.0, l[0] / 255.0, l[3] / 255.0};
    double back[4];
    for (int k = 0; k < 4; ++k) back[k] = rgba[4 * i + std::size_t(k)] / 255.0;
    const bool inFront = front[3] > 0.0 && (back[3] <= 0.0 || lv <= depth[i]);
    const double* near = inFront ? front : back;
    const double* far = inFront ? back : front;
    for (int k = 0; k < 4; ++k)
      rgba[4 * i + std::size_t(k)] = std::uint8_t(
          std::lround(std::clamp(near[k] + (1.0 - near[3]) * far[k], 0.0, 1.0) * 255.0));
    if (inFront) depth[i] = lv;
  }
}

int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// A snapshot's colour as RGBA bytes, bottom row first.
std::vector<std::uint8_t> SnapshotRgba(const PixelSnapshot& s, std::size_t pixels) {
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = s.colour.data + 4 * i;
    out[4 * i] = p[2], out[4 * i + 1] = p[1], out[4 * i + 2] = p[0], out[4 * i + 3] = p[3];
  }
  return out;
}

void SetCurves(RenderObjAttribute& a, float start, float peak, const float* rgb) {
  a.ClearOpacityPoints();
  a.ClearColorPoints();
  a.AddOpacityPoint(start, 0.0f, 0.5f, 0.0f);
  a.AddOpacityPoint(peak, 0.6f, 0.5f, 0.0f);
  a.AddColorPoint(0.0f, rgb[0], rgb[1], rgb[2], 0.5f, 0.0f);
  a.AddColorPoint(65535.0f, rgb[0], rgb[1], rgb[2], 0.5f, 0.0f);
}

TEST(MultiObjectRender, TwoObjectsWithTheirOwnCurvesAgainstTheVolumeViewAndACpuComposition) {
  constexpr int kW = 200, kH = 160;
  Scene s(kW, kH);
  ASSERT_TRUE(s.gpu.Ready()) << "no OpenGL context (run under xvfb-run)";
  // Large enough in millimetres that the views never take the zoomed-in (smoothed) path.
  s.AddVolume(SmoothVolume(40, 36, 32), 600.0f);
  WindowVrMulti* view = s.f.Add<WindowVrMulti>(0.0f, 0.0f, 1.0f, 1.0f);
  WindowVR* plain = s.f.Add<WindowVR>(0.0f, 0.0f, 1.0f, 1.0f);
  plain->SetShown(0);
  for (int i = 0; i < 2; ++i) s.f.host.objects->Append(std::make_unique<VolumeRenderObject>(i));
  view->ResetViewFrame();
  plain->ResetViewFrame();
  view->RefreshObjects();
  ASSERT_EQ(view->AttributeCount(), 2);
  const float warm[3] = {1.0f, 0.35f, 0.1f}, cold[3] = {0.1f, 0.4f, 1.0f};
  SetCurves(*view->Attribute(0), 15000.0f, 45000.0f, warm);
  SetCurves(*view->Attribute(1), 20000.0f, 40000.0f, cold);
  view->Attribute(1)->objectMatrix[12] = 0.15f;  // beside the first, and nearer
  view->Attribute(1)->objectMatrix[14] = -0.2f;
  const std::size_t pixels = std::size_t(kW) * kH;
  MemoryInterface* canvas = s.gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);

  // The plain volume view with the first object's curves: the same image as that object's.
  auto plainImage = [&](const RenderObjAttribute& a) {
    plain->SetOpacityFunction(a.opacity);
    plain->SetColorFunction(a.color);
    plain->MarkTransferFunctionsSet();
    plain->Invalidate();
    plain->Render(s.gpu.Work(), canvas);
    return s.gpu.ReadColour();
  };

  for (int frame = 0; frame < 2; ++frame) view->Render(s.gpu.Work(), canvas);
  // Two objects, two frames: each object's tables went to the GPU once.
  EXPECT_EQ(view->ObjectTableUploads(), 2);
  const std::vector<std::uint8_t> shown = s.Canvas();
  const std::vector<std::uint8_t> first =
      SnapshotRgba(s.f.host.objects->At(0)->GetSnapshot(), pixels);
  EXPECT_LE(LargestDifference(first, plainImage(*view->Attribute(0))), 2);

  std::vector<std::uint8_t> expected(pixels * 4, 0);
  std::vector<float> depth(pixels, 0.0f);
  CompositeCpu(s.f.host.objects->At(0)->GetSnapshot(), expected, depth);
  CompositeCpu(s.f.host.objects->At(1)->GetSnapshot(), expected, depth);
  EXPECT_LE(LargestDifference(shown, expected), 2);
  int warmOnly = 0, coldOnly = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    warmOnly += shown[4 * i] > shown[4 * i + 2] + 20;
    coldOnly += shown[4 * i + 2] > shown[4 * i] + 20;
  }
  EXPECT_GT(warmOnly, 200);
  EXPECT_GT(coldOnly, 200);

  // One object's curve changes: only its tables go again, and its image follows the new curve.
  const float green[3] = {0.2f, 1.0f, 0.3f};
  SetCurves(*view->Attribute(0), 25000.0f, 50000.0f, green);
  view->Render(s.gpu.Work(), canvas);
  EXPECT_EQ(view->ObjectTableUploads(), 3);
  const std::vector<std::uint8_t> changed =
      SnapshotRgba(s.f.host.objects->At(0)->GetSnapshot(), pixels);
  EXPECT_GT(LargestDifference(changed, first), 40);
  EXPECT_LE(LargestDifference(changed, plainImage(*view->Attribute(0))), 2);
  // A plain view in between (its own tables in the core) does not leave them for the objects.
  view->Render(s.gpu.Work(), canvas);
  EXPECT_EQ(view->ObjectTableUploads(), 3);
  EXPECT_LE(
      LargestDifference(SnapshotRgba(s.f.host.objects->At(0)->GetSnapshot(), pixels), changed), 1);

  // The view's own curves came through the objects' draws unchanged.
  EXPECT_EQ(view->GetColorFunction()->count, 0);
  const QImage picture = s.Picture();
  picture.save(QString::fromStdString(vx::test::ScreenshotDir() + "multi_object_vr_view.png"));
}

}  // namespace
}  // namespace vx::tridex::test
