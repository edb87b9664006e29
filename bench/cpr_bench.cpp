// Speed of one CPR frame: a curved reformation along a 200 mm helix (40 control points) through a
// 512 x 512 x 400 16-bit volume into a 1024 x 512 view: the path build from the tool, the upload of
// the path lists and the pass, against a CPU sampler of the same points (the same fit matrix,
// segment walk and trilinear sampling) with 8 threads, in the same run. Runs on the X server's
// OpenGL (Mesa's llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_cpr
// Target: the frame at least 5 times faster than the CPU sampler and under 20 ms.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "bench/gl_bench_scene.h"
#include "platform/gl/offscreen.h"
#include "shared/matrix4.h"
#include "tests/workstation/views/cpr_fixture.h"
#include "workstation/gpu/view_core.h"

namespace {

using namespace vx::tridex;

constexpr int kW = 512, kH = 512, kN = 400;
constexpr float kSpacing = 0.5f;
constexpr int kViewW = 1024, kViewH = 512;
constexpr int kThreads = 8;

// 0.9 turns of radius 30 mm rising 106 mm: 200 mm long, 40 points.
std::vector<Point3> Helix() {
  std::vector<Point3> p;
  const float turn = 2.0f * 3.14159265f * 0.9f;
  for (int i = 0; i < 40; ++i) {
    const float t = float(i) / 39.0f;
    p.push_back({128 + 30 * std::cos(turn * t), 128 + 30 * std::sin(turn * t), 47 + 106 * t});
  }
  return p;
}

struct Scene {
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vxViewCore> core;
  std::unique_ptr<vx::tridex::test::CprFixture> canvas;
  WindowCpr* view = nullptr;
  std::vector<std::uint16_t> samples;
  std::vector<float> cpu;
  bool ready = false;

  Scene() {
    if (!bench::OpenGlBench("bench_cpr", kViewW, kViewH, surface, core)) return;
    samples = bench::RingSamples(kW, kH, kN);
    canvas = std::make_unique<vx::tridex::test::CprFixture>(kViewW, kViewH);
    canvas->host.core = core.get();
    VolumeData& record = canvas->Volume(kW, kH, kN, kSpacing);
    const std::int32_t id = core->AddMemoryObject(kVolumeDataTexture);
    core->FindMemoryObject(id)->Upload3D(samples.data(), kW, kH, kN);
    record.dataTextures.Append(id);
    auto* tool = canvas->Tool(Helix());
    tool->parameters.normal[0] = 1, tool->parameters.normal[1] = 0, tool->parameters.normal[2] = 0;
    view = canvas->Add<WindowCpr>(4);
    view->SetCprMode(0);
    view->SetCprToolId(7);
    const std::int32_t words[4] = {30000, 20000, 0, 0};
    view->SetWindowLevelInfo(words);
    Frame();
    view->ZoomCpr(0.25f);  // the whole path in the view
    cpu.resize(std::size_t(kViewW) * kViewH);
    ready = true;
  }

  void Frame() {
    view->Render(core->GetMemoryObject(kWorkFramebuffer, 0), nullptr);
    glFinish();
  }

  float Sample(float x, float y, float z) const {
    // Trilinear, texel centres at half voxels, zero outside (as the texture's border).
    const float fx = x / kSpacing - 0.5f, fy = y / kSpacing - 0.5f, fz = z / kSpacing - 0.5f;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy)), z0 = int(std::floor(fz));
    const float ax = fx - float(x0), ay = fy - float(y0), az = fz - float(z0);
    auto at = [&](int i, int j, int k) -> float {
      if (i < 0 || j < 0 || k < 0 || i >= kW || j >= kH || k >= kN) return 0.0f;
      return samples[(std::size_t(k) * kH + j) * kW + i];
    };
    float v = 0;
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
          v += (i ? ax : 1 - ax) * (j ? ay : 1 - ay) * (k ? az : 1 - az) *
               at(x0 + i, y0 + j, z0 + k);
    return v;
  }

  // The same points on the CPU: fit matrix, segment walk, band point, trilinear sample.
  void CpuFrame() {
    const float* fit = view->FitMatrix();
    const std::vector<float>& d = view->PathDistances();
    const std::vector<Point3>& strip = view->StripPoints();
    const int segments = view->ListCount();
    auto rows = [&](int from, int to) {
      for (int j = from; j < to; ++j)
        for (int i = 0; i < kViewW; ++i) {
          const float u = (float(i) + 0.5f) / kViewW, v = (float(j) + 0.5f) / kViewH;
          const float x = fit[0] * u + fit[4] * v + fit[12], y = fit[1] * u + fit[5] * v + fit[13];
          float out = 0;
          float walked = 0;
          for (int k = 0; k < segments && x >= 0; ++k) {
            const float m = d[std::size_t(k)];
            if (m <= 0) continue;
            if (x - walked > m) {
              walked += m;
              continue;
            }
            const float o = (x - walked) / m;
            const Point3 &a0 = strip[std::size_t(2 * k)], &b0 = strip[std::size_t(2 * k + 1)],
                         &a1 = strip[std::size_t(2 * k + 2)], &b1 = strip[std::size_t(2 * k + 3)];
            const Point3 a{a0.x + (a1.x - a0.x) * o, a0.y + (a1.y - a0.y) * o,
                           a0.z + (a1.z - a0.z) * o};
            const Point3 b{b0.x + (b1.x - b0.x) * o, b0.y + (b1.y - b0.y) * o,
                           b0.z + (b1.z - b0.z) * o};
            out = Sample(a.x + (b.x - a.x) * y, a.y + (b.y - a.y) * y, a.z + (b.z - a.z) * y);
            break;
          }
          cpu[std::size_t(j) * kViewW + i] = out;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back(rows, kViewH * t / kThreads, kViewH * (t + 1) / kThreads);
    for (std::thread& t : threads) t.join();
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

void BM_CprFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  scene.Frame();
  for (auto _ : state) scene.Frame();
  state.counters["segments"] = scene.view->ListCount();
}
BENCHMARK(BM_CprFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame drawn in one pass that finds each pixel's segment by bisection.
void BM_CprFrameSearching(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  scene.view->SetSegmentDraws(false);
  scene.Frame();
  for (auto _ : state) scene.Frame();
  scene.view->SetSegmentDraws(true);
}
BENCHMARK(BM_CprFrameSearching)->Unit(benchmark::kMillisecond)->UseRealTime();

// The path build and upload alone (no pass).
void BM_CprPathBuild(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    scene.view->BuildCprPath();
    glFinish();
  }
}
BENCHMARK(BM_CprPathBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame along the helix's chord (one segment): the cost of the sampling alone.
void BM_CprFrameOneSegment(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  const std::vector<Point3> helix = Helix();
  auto* tool = static_cast<vx::tridex::test::PathTool*>(scene.canvas->labels.FindLabel(7));
  tool->SetPoints({helix.front(), helix.back()});
  scene.Frame();
  for (auto _ : state) scene.Frame();
  tool->SetPoints(helix);
  scene.Frame();
}
BENCHMARK(BM_CprFrameOneSegment)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuSampler8Threads(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  scene.Frame();
  for (auto _ : state) scene.CpuFrame();
  std::size_t drawn = 0;
  for (float v : scene.cpu) drawn += v > 0 ? 1 : 0;
  state.counters["pixels_on_path"] = double(drawn);
}
BENCHMARK(BM_CpuSampler8Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
