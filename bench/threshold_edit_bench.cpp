// How soon the 3D marking dialog (mode 8) answers a key typed into the threshold's low bound on a
// volume of the demo study's size (256 x 256 x 160 CT): from the key until the event loop is free
// for the next input (the key handled and everything it queued to run at once), keys coming
// faster than typing pauses. Its peer in the same run is one frame of every view drawn anew, what
// each key cost when every partial bound was drawn at once; and the time from a key until the
// views show its bound. The dialog runs in this process with the size it takes on the screen.
// Needs an X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_threshold_edit
// Target: a key answered within 100 ms, the views showing its bound within 1 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "bench/tridex_bench_series.h"
#include "platform/gl/setup.h"
#include "resources/init.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/modes/sign_dialog.h"
#include "workstation/modes/sign_tools.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/large_pages.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/tridex_resources.h"

namespace {

constexpr int kSize = 256, kSlices = 160;

struct Scene {
  vx::test::TempDir dir{"vx_bench_threshold_"};
  std::unique_ptr<vx::tridex::Cvx3DSignDlg> dialog;
  QLineEdit* low = nullptr;
  vx::tridex::ShowWork* host = nullptr;
  bool ready = false;

  Scene() {
    vx::tridex::bench::StartTridexApp("bench_threshold_edit", dir.Path());
    // A head: air, a skull of bone, soft tissue inside.
    auto series = vx::tridex::bench::MakeCtSeries(
        dir.Path(), kSize, kSlices, 0.9f, 1.0f, [](int x, int y, int z) {
          const int dx = x - 128, dy = y - 128, dz = (z - 80) * 3 / 2,
                    r2 = dx * dx + dy * dy + dz * dz;
          return std::int16_t(r2 > 110 * 110 ? 0 : r2 > 100 * 100 ? 2200 : 1040 + (x + y + z) % 60);
        });
    if (!series) return;
    dialog = std::make_unique<vx::tridex::Cvx3DSignDlg>();
    dialog->SetDescriptionPath(series->descriptionPath);
    if (!dialog->Create()) return;
    dialog->show();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000 &&
           (!dialog->FirstLoadDone() || !dialog->Canvas() || !dialog->Canvas()->Host() ||
            !dialog->Canvas()->Host()->WasRendered()))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    host = dialog->Canvas() ? dialog->Canvas()->Host() : nullptr;
    auto* threshold =
        qobject_cast<QAbstractButton*>(dialog->Item(vx::tridex::SignMarkingTools::kThreshold));
    low = qobject_cast<QLineEdit*>(dialog->Item(vx::tridex::SignMarkingTools::kLowEdit));
    if (!host || !host->WasRendered() || !threshold || !low) return;
    threshold->click();
    low->setFocus();
    low->selectAll();
    Settle();
    ready = true;
  }

  // Runs the event loop until nothing is left to do for a while (typing paused, the views drawn).
  static void Settle() {
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// "150" typed and wiped again, over and over.
constexpr Qt::Key kKeys[] = {Qt::Key_1,         Qt::Key_5,         Qt::Key_0,
                             Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};

// Types the keys over and over, each timed from the key until the event loop is free for the next
// input or, with `untilViews`, until the views show its bound (the frame that follows the key).
void TimeKeys(benchmark::State& state, bool untilViews) {
  Scene& scene = TheScene();
  if (!scene.ready) return state.SkipWithError("no dialog or no OpenGL");
  scene.low->setText("1");
  Scene::Settle();
  std::size_t next = 0;
  for (auto _ : state) {
    const int frames = scene.host->FramesRendered();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(scene.low, kKeys[next]);
    if (untilViews)
      while (scene.host->FramesRendered() == frames && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    else
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    next = (next + 1) % std::size(kKeys);
  }
  Scene::Settle();
}

void BM_ThresholdKeyToAnswer(benchmark::State& state) { TimeKeys(state, false); }
BENCHMARK(BM_ThresholdKeyToAnswer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// From a key typed after a pause until the views show its bound.
void BM_ThresholdKeyToViews(benchmark::State& state) { TimeKeys(state, true); }
BENCHMARK(BM_ThresholdKeyToViews)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

// One frame in which the volume rendering keeps its picture (what a typed bound asks for).
void BM_FrameKeepingTheVolumeRendering(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) return state.SkipWithError("no dialog or no OpenGL");
  for (auto _ : state) scene.host->RenderFrame();
}
BENCHMARK(BM_FrameKeepingTheVolumeRendering)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EveryViewDrawnAnew(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) return state.SkipWithError("no dialog or no OpenGL");
  for (auto _ : state) {
    scene.host->Windows().InvalidateAll();
    scene.host->RenderFrame();
  }
}
BENCHMARK(BM_EveryViewDrawnAnew)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  vx::tridex::RestartOnLargePages(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
