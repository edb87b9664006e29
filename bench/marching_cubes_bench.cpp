// Speed of an iso-surface of a 256^3 16-bit volume at one level: the surface view's way, against
// VTK's vtkFlyingEdges3D on the same volume, level and thread count. The surface view's way depends
// on the renderer: on hardware GL the cells the surface passes through are found on the CPU and
// program 14 turns them into triangles with normals in its geometry stage; on a renderer that
// runs shaders on the CPU (Mesa's llvmpipe) the cell search makes the triangles in its own threads
// and a plain program draws them. Either way the vertices and normals the fragment stage would get
// are captured with transform feedback, so the triangles are really made.
//   BM_SurfaceViewMarchingCubes        volume to captured triangles, the path of this renderer
//   BM_SurfaceViewGeometryStage        the same through the geometry stage, for comparison
//   BM_SurfaceCellSearch               the cells alone (the CPU half of the geometry stage's path)
//   BM_SurfaceCellSearchWithTriangles  the cells and their triangles (the CPU triangles' path)
//   BM_VtkFlyingEdges3D                the peer's points, normals and triangles: against the line
//                                      above
//   BM_VtkFlyingEdges3DDrawn           the peer's output turned into the triangle program's form,
//                                      uploaded, drawn and captured through the same list and
//                                      program: against BM_SurfaceViewMarchingCubes on llvmpipe
// Runs on the X server's OpenGL (Mesa's llvmpipe in CI):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_marching_cubes
// LP_NUM_THREADS sets llvmpipe's threads, the search's and the peer's (default: every core).
// Target: within 2 x the peer.
// The VTK peers are built only when VTK is found (scripts/install-deps --bench installs it).
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/gl_bench_scene.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/setup.h"
#include "workstation/gpu/gl_renderer.h"
#include "workstation/gpu/ssd_mesh.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/views/surface_cells.h"

#ifdef VX_BENCH_WITH_VTK
#include "bench/marching_cubes_vtk_peer.h"
#endif

namespace {

using namespace vx::tridex;

constexpr int kN = 256;
// The level: stored 24000, inside the blobs' flanks, so the surface is large and curved.
constexpr double kLevelStored = 24000.0;

class Host : public CanvasHost {
 public:
  explicit Host(vxViewCore& core) : core_(core) {}
  vxViewCoreInterface* RenderCore() override { return &core_; }
  std::int32_t CanvasWidth() const override { return 64; }
  std::int32_t CanvasHeight() const override { return 64; }

 private:
  vxViewCore& core_;
};

struct Scene {
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vxViewCore> core;
  std::unique_ptr<Host> host;
  std::vector<std::uint16_t> samples;
  std::uint32_t data = 0;
  std::unique_ptr<SsdMeshList> list;
  // The programs with their vertices and normals captured instead of drawn: 14 and the list's
  // triangle program (once the list has built it).
  std::uint32_t geometryProgram = 0, triangleProgram = 0;
  GLuint feedback = 0;
  GLsizeiptr feedbackBytes = GLsizeiptr(512) << 20;
  bool ready = false;
  bool cpuOnThisRenderer = false;

  Scene() {
    static int argc = 1;
    static char name[] = "bench_marching_cubes";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    new QApplication(argc, argv);  // lives until exit, with the contexts
    surface = std::make_unique<platform::GlOffscreen>(64, 64);
    core = CreateViewCore();
    if (!surface->IsValid() || !core->Init(surface.get())) return;
    core->CreateWork();
    host = std::make_unique<Host>(*core);
    list = std::make_unique<SsdMeshList>(host.get());
    cpuOnThisRenderer = SurfaceTrianglesOnCpu();
    // Overlapping blobs over a ramp with a ripple: a smooth, large, curved surface.
    samples.resize(std::size_t(kN) * kN * kN);
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
          const double u = (x + 0.5) / kN, v = (y + 0.5) / kN, t = (z + 0.5) / kN;
          auto blob = [&](double cx, double cy, double cz, double r) {
            const double d2 = (u - cx) * (u - cx) + (v - cy) * (v - cy) + (t - cz) * (t - cz);
            return std::exp(-d2 / (r * r));
          };
          const double s = 6000.0 + 8000.0 * u + 30000.0 * blob(0.4, 0.55, 0.5, 0.22) +
                           22000.0 * blob(0.7, 0.3, 0.65, 0.15) +
                           6000.0 * std::sin(14.0 * v + 9.0 * t);
          samples[(std::size_t(z) * kN + y) * kN + x] =
              std::uint16_t(std::lround(std::clamp(s, 0.0, 65535.0)));
        }
    const std::int32_t id = core->AddMemoryObject(kVolumeDataTexture);
    MemoryInterface* t = core->FindMemoryObject(id);
    t->Upload3D(samples.data(), kN, kN, kN);
    data = t->GetTextureName();
    core->SelectVolumeShaders(0);
    geometryProgram = core->GetProgram(14);
    if (!Capture(geometryProgram)) return;
    glGenBuffers(1, &feedback);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, feedback);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, feedbackBytes, nullptr, GL_STATIC_READ);
    ready = true;
  }

  static bool Capture(std::uint32_t program) {
    if (program == kNoGlName) return false;
    const char* varyings[] = {"surfaceEye", "surfaceNormal"};
    glTransformFeedbackVaryings(program, 2, varyings, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked != 0;
  }

  void Uniforms(std::uint32_t program, bool triangles) {
    glUseProgram(program);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "mvMatrix"), 1, GL_FALSE, identity);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE, identity);
    if (triangles) {
      const float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      glUniformMatrix3fv(glGetUniformLocation(program, "normalMatrix"), 1, GL_FALSE, normal);
      return;
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_3D, data);
    glUniform1i(glGetUniformLocation(program, "pixelMap"), 1);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, core->GetMemoryObject(kTriangleTableTexture, 0)->GetTextureName());
    glUniform1i(glGetUniformLocation(program, "triTableTex"), 2);
    glActiveTexture(GL_TEXTURE0);
    VolumeData geometry;
    geometry.size[0] = geometry.size[1] = geometry.size[2] = kN;
    float decals[24];
    GetCellCornerOffsets(geometry, decals);
    glUniform3fv(glGetUniformLocation(program, "vertDecals"), 8, decals);
  }

  // The whole surface view path for one level, the CPU's triangles or the geometry stage's; the
  // triangle count (-1 when the program is missing).
  long Surface(bool cpu) {
    ForceSurfacePath(cpu ? SurfacePath::kCpuTriangles : SurfacePath::kGeometryStage);
    const float level = float(kLevelStored / 65535.0);
    SurfaceCellsResult cells =
        FindSurfaceCells(samples.data(), kN, kN, kN, level, bench::Threads(), cpu);
    auto s = std::make_unique<SsdSurface>();
    s->pointChunks = std::move(cells.chunks);
    s->indices.resize(cpu ? 0 : std::size_t(cells.count));
    for (std::size_t i = 0; i < s->indices.size(); ++i) s->indices[i] = std::uint32_t(i);
    s->triangleChunks = std::move(cells.triangles);
    s->trianglesMade = cpu;
    const long triangles = Draw(std::move(s), cpu);
    ForceSurfacePath(SurfacePath::kAuto);
    return triangles;
  }

#ifdef VX_BENCH_WITH_VTK
  // The peer's way to the same place: vtkFlyingEdges3D's points, normals and triangles in the
  // form the triangle program takes, drawn and captured as the surface view's CPU triangles.
  long PeerSurface(FlyingEdgesPeer& peer) {
    ForceSurfacePath(SurfacePath::kCpuTriangles);
    peer.Run();
    SurfaceTriangles mesh;
    mesh.vertices.resize(std::size_t(peer.PointCount()));
    mesh.indices.resize(std::size_t(peer.IndexCount()));
    peer.CopyPoints(&mesh.vertices.data()->position[0]);
    peer.CopyIndices(mesh.indices.data());
    auto s = std::make_unique<SsdSurface>();
    s->triangleChunks.push_back(std::move(mesh));
    s->trianglesMade = true;
    const long triangles = Draw(std::move(s), true);
    ForceSurfacePath(SurfacePath::kAuto);
    return triangles;
  }
#endif

  // Puts the surface into the list in place of the last and draws it with its vertices and
  // normals captured; the triangle count (-1 when the program is missing).
  long Draw(std::unique_ptr<SsdSurface> s, bool cpu) {
    s->isoValue = float(kLevelStored * 65536.0 / 65535.0);
    list->DeleteMeshes();
    list->surfaces.push_back(std::move(s));
    list->state = SsdMeshList::kStale;
    const std::uint32_t program = list->SurfaceProgram(*core);
    if (cpu && program != kNoGlName && triangleProgram != program) {
      if (!Capture(program)) return -1;
      triangleProgram = program;
    }
    if (program == kNoGlName || program != (cpu ? triangleProgram : geometryProgram)) return -1;
    Uniforms(program, cpu);
    GLuint query = 0;
    glGenQueries(1, &query);
    glEnable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, feedback);
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
    glBeginTransformFeedback(GL_TRIANGLES);
    list->DrawMeshes(program);
    glEndTransformFeedback();
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    glDisable(GL_RASTERIZER_DISCARD);
    GLuint written = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &written);  // waits for the GPU
    glDeleteQueries(1, &query);
    glUseProgram(0);
    return long(written);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Runs `surface` (one whole volume-to-captured-triangles pass, its triangle count) as the
// benchmark's body.
template <class Surface>
void RunCaptured(benchmark::State& state, const char* label, Surface surface) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or program 14 (run under xvfb-run)");
    return;
  }
  long triangles = 0;
  for (auto _ : state) triangles = surface(scene);
  if (triangles < 0) {
    state.SkipWithError("no surface program");
    return;
  }
  if (std::int64_t(triangles) * 72 >= std::int64_t(scene.feedbackBytes))
    state.SkipWithError("feedback buffer full");
  state.counters["triangles"] = double(triangles);
  state.counters["threads"] = bench::Threads();
  state.SetLabel(label);
}

void RunSurface(benchmark::State& state, bool cpu) {
  RunCaptured(state, cpu ? "cpu triangles" : "geometry stage",
              [cpu](Scene& scene) { return scene.Surface(cpu); });
}

// The path the surface view takes on this renderer.
void BM_SurfaceViewMarchingCubes(benchmark::State& state) {
  RunSurface(state, TheScene().cpuOnThisRenderer);
}
BENCHMARK(BM_SurfaceViewMarchingCubes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurfaceViewGeometryStage(benchmark::State& state) { RunSurface(state, false); }
BENCHMARK(BM_SurfaceViewGeometryStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU half of the geometry stage's path alone: the cells the surface passes through.
void BM_SurfaceCellSearch(benchmark::State& state) {
  Scene& scene = TheScene();
  if (scene.samples.empty()) {
    state.SkipWithError("no scene");
    return;
  }
  std::int64_t cells = 0;
  for (auto _ : state)
    cells = FindSurfaceCells(scene.samples.data(), kN, kN, kN, float(kLevelStored / 65535.0),
                             bench::Threads())
                .count;
  state.counters["cells"] = double(cells);
}
BENCHMARK(BM_SurfaceCellSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU half of the CPU triangles' path alone: the cells and their triangles.
void BM_SurfaceCellSearchWithTriangles(benchmark::State& state) {
  Scene& scene = TheScene();
  if (scene.samples.empty()) {
    state.SkipWithError("no scene");
    return;
  }
  std::int64_t triangles = 0;
  for (auto _ : state)
    triangles = FindSurfaceCells(scene.samples.data(), kN, kN, kN, float(kLevelStored / 65535.0),
                                 bench::Threads(), true)
                    .triangleCount;
  state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_SurfaceCellSearchWithTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VX_BENCH_WITH_VTK
void BM_VtkFlyingEdges3D(benchmark::State& state) {
  Scene& scene = TheScene();
  if (scene.samples.empty()) {
    state.SkipWithError("no scene");
    return;
  }
  FlyingEdgesPeer peer(scene.samples.data(), kN, kLevelStored, bench::Threads());
  long triangles = 0;
  for (auto _ : state) triangles = peer.Run();
  state.counters["triangles"] = double(triangles);
  state.counters["threads"] = peer.Threads();
  state.SetLabel(peer.Backend());
}
BENCHMARK(BM_VtkFlyingEdges3D)->Unit(benchmark::kMillisecond)->UseRealTime();

// Like for like with BM_SurfaceViewMarchingCubes on a renderer that runs shaders on the CPU: the
// peer's triangles uploaded and drawn through the same list, triangle program and capture.
void BM_VtkFlyingEdges3DDrawn(benchmark::State& state) {
  Scene& scene = TheScene();
  if (scene.samples.empty()) {
    state.SkipWithError("no scene");
    return;
  }
  FlyingEdgesPeer peer(scene.samples.data(), kN, kLevelStored, bench::Threads());
  RunCaptured(state, peer.Backend(), [&peer](Scene& s) { return s.PeerSurface(peer); });
}
BENCHMARK(BM_VtkFlyingEdges3DDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
