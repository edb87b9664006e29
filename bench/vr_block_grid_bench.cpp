// Memory and time of the volume rendering's empty-space grid and smoothed copy for a 512 x 512 x
// 600 16-bit volume, made as the workstation makes it after a load: started in the background by
// the quick first frame, moved on from the event loop's idle turns once the input rests (30 ms
// of each, one after the other), taken over when done. The figures are the process's peak resident
// size while it is made (VmHWM after resetting it) above the resident size before and after,
// against the volume's own size (the peer: the bytes the data texture holds), and the time against
// reading the volume back from its texture once. Runs on the X server's OpenGL (Mesa's llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_vr_block_grid
// Target: the peak within 10% of the resident size after it is made (peak_over_after <= 1.10),
// that is a small share of the volume above what stays (peak_above_after_per_volume).
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gl_bench_scene.h"
#include "bench/process_memory.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/views/vr_block_grid.h"

namespace {

using namespace vx::tridex;

constexpr int kW = 512, kH = 512, kN = 600;
constexpr double kVolumeBytes = double(kW) * kH * kN * 2.0;
constexpr int kUploadSlices = 16;

using vx::bench::ResetPeak;
using vx::bench::StatusBytes;

// A class in which every sample but the lowest counts.
VrSampleClass EverySample() {
  static const float table[4] = {0, 1, 1, 1};
  VrSampleClass c;
  c.table = table, c.tableSize = 4;
  return c;
}

struct Scene {
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vxViewCore> core;
  std::int32_t dataId = -1;
  Texture3D* data = nullptr;
  bool ready = false;

  Scene() {
    if (!bench::OpenGlBench("bench_vr_block_grid", 64, 64, surface, core)) return;
    dataId = core->AddMemoryObject(kVolumeDataTexture);
    data = dynamic_cast<Texture3D*>(core->FindMemoryObject(dataId));
    if (!data || data->Upload3D(nullptr, kW, kH, kN) != 0) return;
    // Filled a few slices at a time, as the loader does: no whole copy stays in the process.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int z = 0; z < kN; z += kUploadSlices) {
      const int count = std::min(kUploadSlices, kN - z);
      std::vector<std::uint16_t> part = bench::RingSamples(kW, kH, count);
      data->UploadSlices(part.data(), kW, kH, count, z);
    }
    glFinish();
    ready = true;
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_GridBuiltAfterLoad(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) return state.SkipWithError("no OpenGL");
  s.core->MakeCurrent();
  const VrSampleClass c = EverySample();
  double before = 0, peak = 0, after = 0, held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VrBlockGridsRelease(*s.core);
    int f, e;
    s.data->TakeChangedSlices(f, e);
    before = StatusBytes("VmRSS");
    if (!ResetPeak()) return state.SkipWithError("no /proc/self/clear_refs");
    state.ResumeTiming();
    VrBlockGrid& grid = VrBlockGridFor(*s.core, s.dataId);
    grid.Update(*s.core, *s.data, c, true);
    // The render host's idle turns while the input rests.
    while (VrBlockGridsAdvance(*s.core, true,
                               std::chrono::steady_clock::now() + std::chrono::milliseconds(30))) {
    }
    grid.Update(*s.core, *s.data, c);
    glFinish();
    state.PauseTiming();
    peak = StatusBytes("VmHWM");
    after = StatusBytes("VmRSS");
    held = double(grid.PeakScanBytes());
    state.ResumeTiming();
  }
  state.counters["volume_mb"] = kVolumeBytes / 1e6;
  state.counters["rss_before_mb"] = before / 1e6;
  state.counters["peak_mb"] = peak / 1e6;
  state.counters["rss_after_mb"] = after / 1e6;
  state.counters["peak_over_after"] = after > 0 ? peak / after : 0.0;
  state.counters["peak_above_after_per_volume"] = (peak - after) / kVolumeBytes;
  state.counters["scan_held_mb"] = held / 1e6;
}
BENCHMARK(BM_GridBuiltAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same made at once on this thread, slab by slab (a frame that cannot wait for the
// background: the time is the scan's own, without the idle poll's pauses).
void BM_GridBuiltAtOnce(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) return state.SkipWithError("no OpenGL");
  s.core->MakeCurrent();
  const VrSampleClass c = EverySample();
  for (auto _ : state) {
    state.PauseTiming();
    VrBlockGridsRelease(*s.core);
    state.ResumeTiming();
    VrBlockGridFor(*s.core, s.dataId).Update(*s.core, *s.data, c);
    glFinish();
  }
}
BENCHMARK(BM_GridBuiltAtOnce)->Unit(benchmark::kMillisecond)->Iterations(2);

// The peer: the volume read back from its texture once, into one buffer.
void BM_ReadBackWhole(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) return state.SkipWithError("no OpenGL");
  s.core->MakeCurrent();
  std::vector<std::uint16_t> whole(std::size_t(kW) * kH * kN);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (auto _ : state) {
    glGetTextureSubImage(s.data->GetTextureName(), 0, 0, 0, 0, kW, kH, kN, GL_RED,
                         GL_UNSIGNED_SHORT, GLsizei(whole.size() * 2), whole.data());
    benchmark::DoNotOptimize(whole.data());
  }
}
BENCHMARK(BM_ReadBackWhole)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
