// Speed of one slice-view frame: a 512 x 512 oblique plane (30 degrees about x) through a
// 512 x 512 x 400 16-bit volume, with the slice pass, the GL overlays (cross-hair, navigator)
// and the blit to the window, against VTK's vtkImageReslice cutting the same plane (trilinear,
// the same number of threads as llvmpipe) in the same run; also the same frame as a 20 mm
// maximum-intensity slab. Runs on the X server's OpenGL (Mesa's llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_mpr_view
// Targets: the frame faster than the reslice alone and under 15 ms. BM_SlicePassProgram sets the
// slice pass with program 2 as such beside the lean copies the view draws with, in the same run.
// The VTK peer is built only when VTK is found (scripts/install-deps --bench installs it).
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/gl_bench_scene.h"
#include "platform/gl/offscreen.h"
#include "shared/matrix4.h"
#include "tests/workstation/views/mpr_fixture.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"

#ifdef VX_BENCH_WITH_VTK
#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#endif

namespace {

using namespace vx::tridex;

constexpr int kW = 512, kH = 512, kN = 400;
constexpr int kTarget = 512;
constexpr float kTilt = 0.5235988f;  // 30 degrees
constexpr float kSpacing = 0.5f;

struct Scene {
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vxViewCore> core;
  std::unique_ptr<vx::tridex::test::MprFixture> canvas;
  std::unique_ptr<GlBufferPrimitives> primitives;
  WindowMpr* view = nullptr;
  std::vector<std::uint16_t> samples;
  bool ready = false;

  Scene() {
    if (!bench::OpenGlBench("bench_mpr_view", kTarget, kTarget, surface, core)) return;
    samples = bench::RingSamples(kW, kH, kN);
    canvas = std::make_unique<vx::tridex::test::MprFixture>(kTarget, kTarget);
    canvas->host.core = core.get();
    primitives = std::make_unique<GlBufferPrimitives>();
    canvas->host.gl = primitives.get();
    VolumeData& record = canvas->Volume(kW, kH, kN, kSpacing, kSpacing, kSpacing);
    const std::int32_t id = core->AddMemoryObject(kVolumeDataTexture);
    core->FindMemoryObject(id)->Upload3D(samples.data(), kW, kH, kN);
    record.dataTextures.Append(id);
    view = canvas->Add(1, 0, 0, 1, 1);
    const float axis[3] = {1, 0, 0};
    view->Frame().RotateAboutAxis(kTilt, axis);
    const std::int32_t words[4] = {30000, 20000, 0, 0};
    view->SetWindowLevelInfo(words);
    ready = true;
  }

  void Frame() {
    MemoryInterface* target = core->GetMemoryObject(kWorkFramebuffer, 0);
    MemoryInterface* destination = core->GetMemoryObject(kCanvasFramebuffer, 0);
    view->Render(target, destination);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination->GetGlName());
    glViewport(0, 0, kTarget, kTarget);
    view->DrawOverlayGl();
    core->BlitToWindow(kTarget, kTarget);
    glFinish();
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

void BM_ObliqueFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  scene.view->SetSlabThickness(0.0f);
  scene.Frame();
  for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_ObliqueFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slice pass alone (render into the target and copy), for the breakdown.
void BM_SlicePassOnly(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  MemoryInterface* target = scene.core->GetMemoryObject(kWorkFramebuffer, 0);
  for (auto _ : state) {
    scene.view->Render(target, nullptr);
    glFinish();
  }
}
BENCHMARK(BM_SlicePassOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slice pass by itself over a single plane and over the 20 mm maximum slab, drawn with
// program 2 as such (lean 0: the pass before the lean copies), with the lean copy the view picks
// for the frame (1), and with that copy also without the model image (2: what the frame takes
// when the host can tell that no model is shown; the scene's model target has storage, as the
// workstation's has).
void BM_SlicePassProgram(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  const std::int64_t lean = state.range(0);
  const bool slab = state.range(1) != 0;
  scene.view->SetSlabThickness(slab ? 20.0f : 0.0f);
  scene.view->SetProjectionType(slab ? 1 : 0);
  scene.view->UpdateSlab();
  SliceUniformBlock block;
  scene.view->FillSliceUniforms(block, 1);
  vxViewCore& core = *scene.core;
  core.SelectVolumeShaders(block.split ? 1 : 0);
  const std::uint32_t bits =
      lean == 0 ? 0 : core.SliceLeanFor(block) | (lean == 2 ? std::uint32_t(kSliceNoModel) : 0u);
  MemoryInterface* target = core.GetMemoryObject(kWorkFramebuffer, 0);
  auto pass = [&] {
    core.BeginTarget(0, 0, kTarget, kTarget, target);
    glViewport(0, 0, kTarget, kTarget);
    if (lean == 0) {
      core.SetSliceUniforms(block);
      core.RunSlicePass();
    } else {
      core.SetSliceUniformsLean(block, bits);
      core.RunSlicePassLean(bits);
    }
    glFinish();
  };
  pass();
  for (auto _ : state) pass();
  state.counters["lean"] = double(bits);
  scene.view->SetSlabThickness(0.0f);
  scene.view->SetProjectionType(0);
}
BENCHMARK(BM_SlicePassProgram)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"lean", "slab"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MipSlab20mmFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  scene.view->SetSlabThickness(20.0f);
  scene.view->SetProjectionType(1);
  scene.Frame();
  for (auto _ : state) scene.Frame();
  state.counters["samples"] = double(2 * scene.view->SlabSampleCount() + 1);
  scene.view->SetSlabThickness(0.0f);
  scene.view->SetProjectionType(0);
}
BENCHMARK(BM_MipSlab20mmFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VX_BENCH_WITH_VTK
// The same plane: 512 x 512 output pixels of the view's pixel size, through the volume centre,
// turned 30 degrees about x, trilinear, on as many threads as llvmpipe uses.
void BM_VtkImageReslice(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no scene");
    return;
  }
  vtkNew<vtkImageData> image;
  image->SetDimensions(kW, kH, kN);
  image->SetSpacing(kSpacing, kSpacing, kSpacing);
  image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
  std::copy(scene.samples.begin(), scene.samples.end(),
            static_cast<std::uint16_t*>(image->GetScalarPointer()));
  const double c[3] = {kW * kSpacing * 0.5, kH * kSpacing * 0.5, kN * kSpacing * 0.5};
  const double cs = std::cos(kTilt), sn = std::sin(kTilt);
  vtkNew<vtkMatrix4x4> axes;
  const double m[16] = {1, 0, 0, c[0], 0, cs, -sn, c[1], 0, sn, cs, c[2], 0, 0, 0, 1};
  axes->DeepCopy(m);
  vtkNew<vtkImageReslice> reslice;
  reslice->SetInputData(image);
  reslice->SetResliceAxes(axes);
  reslice->SetOutputDimensionality(2);
  reslice->SetInterpolationModeToLinear();
  const double pixel = scene.view->GetPixelSpacing();
  reslice->SetOutputSpacing(pixel, pixel, pixel);
  reslice->SetOutputOrigin(-pixel * kTarget / 2, -pixel * kTarget / 2, 0);
  reslice->SetOutputExtent(0, kTarget - 1, 0, kTarget - 1, 0, 0);
  reslice->SetNumberOfThreads(bench::Threads());
  reslice->Update();
  for (auto _ : state) {
    reslice->Modified();
    reslice->Update();
  }
  state.counters["threads"] = bench::Threads();
}
BENCHMARK(BM_VtkImageReslice)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
