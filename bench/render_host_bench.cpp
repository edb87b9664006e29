// The render host's cost around the views: one 1920 x 1080 frame of the default four-view layout
// with the series corner texts in every view (GDI overlay drawn, uploaded, laid over the views,
// GL overlays, blit to the window, swap), against a bare clear and blit of the same canvas.
// The views themselves draw nothing here, so the difference is the host's own work.
// Needs an X server with a 1920 x 1080 screen:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render_host
// On a busy machine interleave the two and compare medians:
//   ... bench_render_host --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// Target on llvmpipe: the host frame at most 3 ms above the bare frame.
#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gl/setup.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/gpu/view_core.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"

namespace {

using vx::tridex::RenderCanvas;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A small CT volume written as the workbench writes it; its description's path.
std::string WriteVolume(const std::string& root) {
  setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
  vx::Settings().TempSavePath = root + "temp/";
  auto s = std::make_unique<vx::FileEntity>(3);
  s->size[0] = s->size[1] = 64;
  s->bitsAllocated = 16;
  s->samplesPerPixel = 1;
  s->attributes.PatientName = "Bench";
  s->attributes.Modality = "CT";
  s->attributes.InstitutionName = "vxsuite";
  s->attributes.SeriesDescription = "Frame cost";
  s->firstFilePath = root + "in/0.dcm";
  s->PrepareTempFiles();
  for (int z = 0; z < 16; ++z) {
    auto* r = new vx::SeriesImageRecord;
    r->columns = r->rows = 64;
    r->bitsAllocated = 16;
    r->samplesPerPixel = 1;
    r->path = root + "in/" + std::to_string(z) + ".dcm";
    r->flags = vx::kImagePathSet | vx::kImageSizeSet | vx::kImagePositionSet;
    r->position[2] = float(z);
    r->pixels.Resize(64 * 64 * 2);
    s->images.Append(r);
  }
  s->FinishLoading();
  return s->WriteVolumeFile() == vx::kVolumeOk ? s->descriptionPath : std::string();
}

struct Scene {
  std::string root;
  std::unique_ptr<RenderCanvas> canvas;
  bool ready = false;

  Scene() {
    static int argc = 1;
    static char name[] = "bench_render_host";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    new QApplication(argc, argv);  // lives until exit, with the contexts
    root = (std::filesystem::temp_directory_path() / "vx_bench_render_host/").string();
    std::filesystem::create_directories(root);
    const std::string description = WriteVolume(root);
    canvas = std::make_unique<RenderCanvas>(nullptr);
    canvas->setWindowFlag(Qt::FramelessWindowHint);
    canvas->resize(kWidth, kHeight);
    canvas->move(0, 0);
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get()) || !canvas->Start()) return;
    canvas->Host().Resize(canvas->Width(), canvas->Height());
    if (description.empty() || !canvas->Host().LoadDataset(description)) return;
    canvas->Host().RenderFrame();  // builds the layout's views
    canvas->Host().AddSeriesCornerTexts();
    ready = canvas->Host().WindowCount() == 4;
  }
  ~Scene() {
    canvas.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void Report(benchmark::State& state) {
  const Scene& scene = TheScene();
  state.counters["width"] = scene.canvas->Width();
  state.counters["height"] = scene.canvas->Height();
}

// The whole host frame.
void BM_HostFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no canvas");
    return;
  }
  for (auto _ : state) {
    scene.canvas->Host().RenderFrame();
    glFinish();
  }
  Report(state);
}
BENCHMARK(BM_HostFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The peer: clear the canvas framebuffer, blit it to the window, swap.
void BM_BareClearAndBlit(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no canvas");
    return;
  }
  vx::tridex::vxViewCore& core = scene.canvas->Core();
  vx::tridex::MemoryInterface* target = core.GetMemoryObject(vx::tridex::kCanvasFramebuffer, 0);
  const int w = scene.canvas->Host().CanvasWidth(), h = scene.canvas->Host().CanvasHeight();
  for (auto _ : state) {
    core.MakeCurrent();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->GetGlName());
    core.Clear();
    core.BlitToWindow(w, h);
    core.SwapBuffers();
    glFinish();
  }
  Report(state);
}
BENCHMARK(BM_BareClearAndBlit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
