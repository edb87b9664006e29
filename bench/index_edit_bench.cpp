// How soon a label edit of the 3D marking dialog shows: "收缩" (the shrink of the current label,
// one voxel) on a volume of the demo study's size (256 x 256 x 160) in a 1280 x 800 canvas with
// the default views, drawn as that dialog draws them (its label colours and curves, the full
// step asked always), from the command until its handler returns with the edited picture shown
// (the dialog's "撤销" turns bright then), when the host is idle (the full frame made) and right
// after the first picture of a load. Each figure also counts the processor time of the whole
// process (the GL's threads draw), which a loaded machine stretches less than the wall time.
// The peer in the same run is one full frame of the same views. Runs on the X server's OpenGL
// (Mesa's llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_index_edit
// Target: the edit shown within 0.5 s, idle and right after the first picture.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "tests/support/gl_app.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/messages.h"
#include "workstation/modes/sign_tools.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"

namespace {

using namespace vx::tridex;

constexpr int kCanvasWidth = 1280, kCanvasHeight = 800;
constexpr int kSize = 256, kSlices = 160;
constexpr int kMarkingMode = 8, kFullStepAlways = 2;

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The dialog's side of the tools: controls in maps.
struct Controls : SignToolsHost {
  ShowWork* rh = nullptr;
  std::map<int, std::string> texts;
  ShowWork* RenderHost() override { return rh; }
  void CanvasCommand(int, int, int, int) override {}
  int ActiveViewTool() override { return 0; }
  std::string ControlText(int id) override { return texts[id]; }
  void SetControlText(int id, const std::string& text) override { texts[id] = text; }
  void ShowControl(int, bool) override {}
  void EnableControl(int, bool) override {}
  void CheckControl(int, bool) override {}
  bool IsControlChecked(int) override { return false; }
  platform::Size RangeBarSize() override { return {12, 400}; }
  void RedrawRangeBar() override {}
  bool Ask(const std::string&) override { return true; }
  void ExtractSkin() override {}
  void ShowSkinGroup(bool) override {}
};

struct Scene {
  vx::test::TempDir dir{"vx_bench_index_edit_"};
  test::RecordingWindow owner;
  QWidget* top = nullptr;
  RenderCanvas* canvas = nullptr;
  Controls controls;
  std::unique_ptr<SignMarkingTools> tools;
  std::string description;
  bool ready = false;

  Scene() {
    vx::test::GlApp();
    top = new QWidget;  // lives until exit, with the context
    top->resize(kCanvasWidth, kCanvasHeight);
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas = new RenderCanvas(&owner, top);
    layout->addWidget(canvas);
    top->show();
    const QDeadlineTimer exposed(10000);
    while (!canvas->isVisible() && !exposed.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!canvas->Start()) return;
    description = test::WriteBallVolume(dir.Path(), kSize, kSlices);
    controls.rh = &canvas->Host();
    tools = std::make_unique<SignMarkingTools>(controls);
    owner.onNotice = [this](const test::Notice& n) {
      if (n.msg == WM_INDEX_EDIT_STEP) tools->OnEditStepNotice(std::uintptr_t(n.w));
    };
    ready = Load();
    tools->Initialise();
  }

  bool Load() {
    // The marking dialog's product mode and its full step always, from the start.
    canvas->Host().SetProductMode(kMarkingMode);
    canvas->Host().SetQualityMode(kFullStepAlways);
    if (canvas->Host().LoadDataset(description) != 1) return false;
    canvas->Host().RenderFrame();
    return canvas->Host().WasRendered();
  }

  // Until the full frame that follows a quick one is made.
  bool WaitForFullFrame() {
    const QDeadlineTimer deadline(60000);
    while ((canvas->Host().LastFrameCoarse() || canvas->Host().IsFullFrameDeferred()) &&
           !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !canvas->Host().LastFrameCoarse();
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void Shrink(Scene& s, double& cpuMs) {
  const double before = ProcessCpuMs();
  s.tools->HandleCommand(SignMarkingTools::kShrink);
  glFinish();
  cpuMs += ProcessCpuMs() - before;
}

void BM_ShrinkShownWhenIdle(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) return state.SkipWithError("no OpenGL or no volume");
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!s.WaitForFullFrame()) return state.SkipWithError("no full frame");
    state.ResumeTiming();
    Shrink(s, cpuMs);
  }
  state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(BM_ShrinkShownWhenIdle)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ShrinkShownRightAfterTheFirstPicture(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) return state.SkipWithError("no OpenGL or no volume");
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.WaitForFullFrame();
    if (!s.Load()) return state.SkipWithError("the load failed");
    state.ResumeTiming();
    Shrink(s, cpuMs);
  }
  state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(BM_ShrinkShownRightAfterTheFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peer: one full frame of the same views.
void BM_OneFullFrame(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) return state.SkipWithError("no OpenGL or no volume");
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.WaitForFullFrame();
    state.ResumeTiming();
    const double before = ProcessCpuMs();
    s.canvas->Host().Windows().InvalidateAll();
    s.canvas->Host().RenderFrame();
    glFinish();
    cpuMs += ProcessCpuMs() - before;
  }
  state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(BM_OneFullFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
