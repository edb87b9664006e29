// Speed of the render core's volume passes: composite volume rendering and maximum-intensity
// projection of a 256^3 16-bit head phantom into a 512 x 512 target, timed by the core's GPU timer
// and by the wall clock (the pass plus glFinish), with the slice pass and a bare canvas quad as
// peers. Runs on the X server's OpenGL (Mesa's llvmpipe in CI):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render_core
//   LP_NUM_THREADS=2 xvfb-run ... (llvmpipe on two cores)
// Targets on llvmpipe with 8 threads: maximum intensity >= 10 frames/s, composite >= 5.
// Argument: the ray step in thousandths of a voxel: 353 is the views' base step (0.00138 of the
// volume), 1000 one voxel.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gl/offscreen.h"
#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"

namespace {

using vx::tridex::MemoryInterface;
using vx::tridex::vxViewCore;

constexpr int kSize = 256;
constexpr int kTarget = 512;

// A head-like phantom, generated once: skin, skull, brain, contrast-filled vessels.
std::vector<std::uint16_t> Phantom() {
  std::vector<std::uint16_t> v(std::size_t(kSize) * kSize * kSize);
  const double edge = 1.5 / kSize;
  for (int z = 0; z < kSize; ++z)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double u = (x + 0.5) / kSize, w = (y + 0.5) / kSize, t = (z + 0.5) / kSize;
        const double a = (u - 0.5) / 0.40, b = (w - 0.5) / 0.44, c = (t - 0.5) / 0.42;
        const double r = std::sqrt(a * a + b * b + c * c);
        double value = 0.0;
        auto layer = [&](double target, double inside) {
          value += (target - value) * std::clamp(0.5 + inside / edge, 0.0, 1.0);
        };
        layer(1060.0, (1.0 - r) * 0.40);
        layer(2300.0, (0.92 - r) * 0.40);
        layer(1035.0 + 15.0 * std::sin(20.0 * u) * std::cos(16.0 * t), (0.84 - r) * 0.40);
        const double tube = std::hypot(u - 0.5 - 0.08 * std::sin(9.0 * t), w - 0.62);
        layer(3000.0, r < 0.84 ? 0.022 - tube : -1.0);
        v[(std::size_t(z) * kSize + y) * kSize + x] = std::uint16_t(value * 10.0);
      }
  return v;
}

// One headless canvas with its core, the volume uploaded and the passes' targets sized.
struct Scene {
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vxViewCore> core;
  std::uint32_t data = 0;
  std::uint32_t cut = 0;
  float mvp[16] = {};
  bool ready = false;

  Scene() {
    static int argc = 1;
    static char name[] = "bench_render_core";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    new QApplication(argc, argv);  // lives until exit, with the contexts
    surface = std::make_unique<platform::GlOffscreen>(kTarget, kTarget);
    core = vx::tridex::CreateViewCore();
    if (!surface->IsValid() || !core->Init(surface.get())) return;
    core->CreateWork();
    for (int type : {vx::tridex::kCanvasFramebuffer, vx::tridex::kWorkFramebuffer,
                     vx::tridex::kMeshFramebuffer, vx::tridex::kExitFramebuffer,
                     vx::tridex::kEntryFramebuffer})
      core->GetMemoryObject(type, 0)->CreateFramebuffer(kTarget, kTarget);
    glViewport(0, 0, kTarget, kTarget);
    const std::vector<std::uint16_t> samples = Phantom();
    MemoryInterface* volume =
        core->FindMemoryObject(core->AddMemoryObject(vx::tridex::kVolumeDataTexture));
    volume->Upload3D(samples.data(), kSize, kSize, kSize);
    data = volume->GetTextureName();
    MemoryInterface* cuts =
        core->FindMemoryObject(core->AddMemoryObject(vx::tridex::kCutVolumeTexture));
    cuts->Upload3D(std::vector<std::uint8_t>(samples.size(), 0).data(), kSize, kSize, kSize);
    cut = cuts->GetTextureName();
    // Skin barely there, bone opaque ivory, vessels bright.
    std::vector<float> opacity(1024), colour(1024 * 3);
    for (int i = 0; i < 1024; ++i) {
      const float value = (i + 0.5f) / 1024.0f * 30000.0f;
      opacity[std::size_t(i)] =
          std::max(std::clamp((value - 9000.0f) / 2000.0f, 0.0f, 1.0f) * 0.012f,
                   std::clamp((value - 16000.0f) / 6000.0f, 0.0f, 1.0f) * 0.9f);
      const float b = std::clamp((value - 15000.0f) / 8000.0f, 0.0f, 1.0f);
      colour[std::size_t(i) * 3] = 0.85f + 0.1f * b;
      colour[std::size_t(i) * 3 + 1] = 0.55f + 0.35f * b;
      colour[std::size_t(i) * 3 + 2] = 0.45f + 0.4f * b;
    }
    core->UploadOpacityTable(opacity.data(), 1024, 1);
    core->UploadColorTable(colour.data(), 1024, 1);
    // A three-quarter view with the cube filling most of the target.
    float axes[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    float centre[16], yaw[16], tilt[16], scale[16];
    vx::SetIdentity4x4(centre);
    centre[12] = centre[13] = centre[14] = -0.5f;
    vx::BuildRotation4x4(yaw, 0.6f, 0.0f, 1.0f, 0.0f);
    vx::BuildRotation4x4(tilt, 0.3f, 1.0f, 0.0f, 0.0f);
    vx::SetIdentity4x4(scale);
    scale[0] = scale[5] = scale[10] = 1.2f;
    vx::MultiplyMatrix4x4(mvp, axes, centre);
    vx::MultiplyMatrix4x4(mvp, yaw, mvp);
    vx::MultiplyMatrix4x4(mvp, tilt, mvp);
    vx::MultiplyMatrix4x4(mvp, scale, mvp);
    ready = true;
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

// Runs `pass` once per iteration; reports wall-clock frames per second and the GPU timer.
template <class Pass>
void Measure(benchmark::State& state, const Pass& pass) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  vxViewCore& core = *scene.core;
  double gpuSeconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    core.BeginTimer(0);
    pass(core);
    core.EndTimer();
    glFinish();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    gpuSeconds += core.GetTimerSeconds(0);
  }
  const double frames = double(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["gpu_ms"] = frames > 0 ? gpuSeconds / frames * 1e3 : 0.0;
}

void RunVr(benchmark::State& state, int mip) {
  Scene& scene = TheScene();
  vx::tridex::VrUniformBlock block;
  block.textures.AddData(scene.data, GL_TEXTURE_3D);
  block.textures.AddCut(scene.cut, GL_TEXTURE_3D);
  block.useMip = mip;
  block.shadowType = mip ? 0
                         : (std::getenv("VX_NO_LIGHT")
                                ? 0
                                : 3);  // the views light the composite with both switches on
  block.tinyStep = float(state.range(0)) / 1000.0f / kSize;
  block.invFrameNumber = 1.0f / kSize;
  block.airValue = 0.0f;
  for (int i = 0; i < 128; ++i) block.fa[i] = 65535.0f / 30000.0f;
  std::copy(scene.mvp, scene.mvp + 16, block.mvpMatrix);
  Measure(state, [&](vxViewCore& core) {
    core.DrawDataBoxFaces(block.mvpMatrix);
    core.BeginTarget(0, 0, kTarget, kTarget, core.GetMemoryObject(vx::tridex::kWorkFramebuffer, 0));
    core.SetVrUniforms(block);
    core.RunVrPass();
    core.BlitFramebuffer(0, 0, kTarget, kTarget, nullptr, nullptr);
  });
}

void BM_VolumeRenderMip(benchmark::State& state) { RunVr(state, 1); }
void BM_VolumeRenderComposite(benchmark::State& state) { RunVr(state, 0); }

// Peer: one oblique slice with a 5-sample slab, the cheapest volume pass the views run.
void BM_SlicePass(benchmark::State& state) {
  Scene& scene = TheScene();
  vx::tridex::SliceUniformBlock block;
  block.textures.AddData(scene.data, GL_TEXTURE_3D);
  vx::InvertMatrix4x4(block.invMvpMatrix, scene.mvp);
  block.fa = 65535.0f / 16000.0f;
  block.fb = -6000.0f / 16000.0f;
  block.zThickCount = 2;
  block.zThick[2] = 1.0f / kSize;
  // Canvas fractions to NDC first: the slice pass takes fractions.
  float fractions[16];
  vx::SetIdentity4x4(fractions);
  fractions[0] = fractions[5] = 2.0f;
  fractions[12] = fractions[13] = -1.0f;
  vx::MultiplyMatrix4x4(block.invMvpMatrix, block.invMvpMatrix, fractions);
  Measure(state, [&](vxViewCore& core) {
    core.BeginTarget(0, 0, kTarget, kTarget, core.GetMemoryObject(vx::tridex::kWorkFramebuffer, 0));
    core.SetSliceUniforms(block);
    core.RunSlicePass();
    core.BlitFramebuffer(0, 0, kTarget, kTarget, nullptr, nullptr);
  });
}

// Peer: the canvas quad with the proxy cube's program, the floor of any pass.
void BM_BareQuad(benchmark::State& state) {
  Measure(state, [](vxViewCore& core) {
    core.BeginTarget(0, 0, kTarget, kTarget, core.GetMemoryObject(vx::tridex::kWorkFramebuffer, 0));
    core.RunBoxProgramPass();
    core.BlitFramebuffer(0, 0, kTarget, kTarget, nullptr, nullptr);
  });
}

}  // namespace

BENCHMARK(BM_VolumeRenderMip)->Arg(353)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeRenderComposite)
    ->Arg(353)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlicePass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuad)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
