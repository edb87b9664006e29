// One lasso cut of a 512 x 512 x 400 volume: the render host's cut pass (on a hardware GL one
// draw, a read-back into a pixel buffer and a write into the cut texture per slice; on a software
// GL the same rule on the CPU over a read-back copy of the cut texture, written back whole)
// against the same rule on the CPU over the same voxels with 8 threads (project every voxel
// centre, look up the mask, write the new bits), in the same run.
// Needs an X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_volume_cut
// Target on llvmpipe: the GPU cut faster than the CPU pass and under 2 s.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gl/setup.h"
#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"

namespace {

using vx::MultiplyMatrix4x4;
using vx::SetIdentity4x4;
using vx::tridex::RenderCanvas;

constexpr int kW = 512, kH = 512, kN = 400;
constexpr int kCanvasW = 800, kCanvasH = 600;

// A turned, perspective view of the volume: texture coordinates to clip space.
void ViewMatrix(float* out) {
  float t[16], r[16], p[16], a[16];
  SetIdentity4x4(t);
  t[12] = t[13] = t[14] = -0.5f;
  SetIdentity4x4(r);
  const float c = std::cos(0.4f), s = std::sin(0.4f);
  r[0] = 1.5f * c, r[1] = 1.5f * s, r[4] = -1.5f * s, r[5] = 1.5f * c, r[10] = 1.5f;
  SetIdentity4x4(p);
  p[11] = 0.3f;
  MultiplyMatrix4x4(a, r, t);
  MultiplyMatrix4x4(out, p, a);
}

// A disc of half the canvas height, rows bottom-up.
std::vector<std::uint8_t> DiscMask() {
  std::vector<std::uint8_t> mask(std::size_t(kCanvasW) * kCanvasH);
  for (int y = 0; y < kCanvasH; ++y)
    for (int x = 0; x < kCanvasW; ++x)
      mask[std::size_t(y) * kCanvasW + x] =
          std::hypot(x - kCanvasW / 2.0, y - kCanvasH / 2.0) < kCanvasH / 4.0 ? 255 : 0;
  return mask;
}

struct Scene {
  std::unique_ptr<RenderCanvas> canvas;
  float matrix[16];
  std::vector<std::uint8_t> mask = DiscMask();
  bool ready = false;

  Scene() {
    static int argc = 1;
    static char name[] = "bench_volume_cut";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    new QApplication(argc, argv);  // lives until exit, with the contexts
    ViewMatrix(matrix);
    canvas = std::make_unique<RenderCanvas>(nullptr);
    canvas->setWindowFlag(Qt::FramelessWindowHint);
    canvas->resize(kCanvasW, kCanvasH);
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get()) || !canvas->Start()) return;
    vx::tridex::ShowWork& host = canvas->Host();
    host.Resize(kCanvasW, kCanvasH);
    canvas->Core().MakeCurrent();
    auto* v = new vx::tridex::VolumeData();
    v->owner = &host;
    v->size[0] = kW;
    v->size[1] = kH;
    v->size[2] = kN;
    if (host.Upload().CreateTextures(*v) != 1) {
      delete v;
      return;
    }
    host.Volumes().volumes.Reserve(1);
    host.Volumes().volumes[0] = v;
    host.Volumes().volumes.count = 1;
    host.SelectVolume(0);
    host.ResetCutHistory();  // clears the cut texture
    vx::tridex::ImageBuffer buffer;
    buffer.Resize8(kCanvasW, kCanvasH, true);
    for (int y = 0; y < kCanvasH; ++y)
      std::copy_n(&mask[std::size_t(y) * kCanvasW], kCanvasW,
                  buffer.data + std::size_t(y) * buffer.stride);
    host.UploadCutMask(buffer);
    // The programs are built and compiled on first use: that is not the cut's cost.
    host.ApplyVolumeCut(0, matrix, 0);
    glFinish();
    ready = true;
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The GPU cut: commit pass of a new layer over every slice.
void BM_GpuLassoCut(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no canvas or no textures");
    return;
  }
  vx::tridex::ShowWork& host = scene.canvas->Host();
  for (auto _ : state) {
    host.CutLayers().current = 0;
    host.ApplyVolumeCut(0, scene.matrix, 0);
    glFinish();
  }
  state.counters["voxels"] = double(kW) * kH * kN;
}
BENCHMARK(BM_GpuLassoCut)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The peer: the same rule on the CPU, 8 threads over slices.
void BM_CpuLassoCut8Threads(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<std::uint8_t> bits(std::size_t(kW) * kH * kN, 0);
  const float* m = scene.matrix;
  const std::uint8_t* mask = scene.mask.data();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int z = t; z < kN; z += 8) {
          const float pz = (z + 0.5f) / kN;
          for (int y = 0; y < kH; ++y) {
            const float py = (y + 0.5f) / kH;
            std::uint8_t* row = &bits[(std::size_t(z) * kH + y) * kW];
            for (int x = 0; x < kW; ++x) {
              const float px = (x + 0.5f) / kW;
              const float cx = m[0] * px + m[4] * py + m[8] * pz + m[12];
              const float cy = m[1] * px + m[5] * py + m[9] * pz + m[13];
              const float cw = m[3] * px + m[7] * py + m[11] * pz + m[15];
              const float fx = cx / cw * 0.5f + 0.5f, fy = cy / cw * 0.5f + 0.5f;
              bool in = false;
              if (fx >= 0 && fx < 1 && fy >= 0 && fy < 1)
                in = mask[std::size_t(fy * kCanvasH) * kCanvasW + std::size_t(fx * kCanvasW)] != 0;
              const std::uint8_t old = row[x];
              const std::uint8_t folded = (old & 1) ? 0x80 : 0;
              row[x] = std::uint8_t((old & ~1) | folded | (in ? 1 : 0));
            }
          }
        }
      });
    for (std::thread& t : threads) t.join();
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
  }
  state.counters["voxels"] = double(kW) * kH * kN;
}
BENCHMARK(BM_CpuLassoCut8Threads)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
