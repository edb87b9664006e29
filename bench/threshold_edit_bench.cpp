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
    static int argc = 1;
    static char name[] = "bench_threshold_edit";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    new QApplication(argc, argv);  // lives until exit, with the contexts
    vx::InitResources();
    vx::tridex::InitTridexResources();
    setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
    vx::Settings().TempSavePath = dir.Path() + "temp/";
    auto series = std::make_unique<vx::FileEntity>(3);
    series->size[0] = kSize;
    series->size[1] = kSize;
    series->bitsAllocated = 16;
    series->samplesPerPixel = 1;
    series->spacing[0] = series->spacing[1] = 0.9f;
    series->rescaleIntercept = -1024.0f;
    series->rescaleSlope = 1.0f;
    series->windowWidth = 400.0f;
    series->windowLevel = 40.0f;
    series->attributes.PatientName = "Bench";
    series->attributes.Modality = "CT";
    series->firstFilePath = dir.Path() + "in/0.dcm";
    series->PrepareTempFiles();
    // A head: air, a skull of bone, soft tissue inside.
    for (int z = 0; z < kSlices; ++z) {
      auto* r = new vx::SeriesImageRecord;
      r->columns = r->rows = kSize;
      r->bitsAllocated = 16;
      r->samplesPerPixel = 1;
      r->path = dir.Path() + "in/" + std::to_string(z) + ".dcm";
      r->flags = vx::kImagePathSet | vx::kImageSizeSet | vx::kImagePositionSet;
      r->position[2] = 1.0f * float(z);
      r->pixels.Resize(std::int64_t(kSize) * kSize * 2);
      auto* samples = reinterpret_cast<std::int16_t*>(r->pixels.data);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const int dx = x - 128, dy = y - 128, dz = (z - 80) * 3 / 2,
                    r2 = dx * dx + dy * dy + dz * dz;
          samples[y * kSize + x] = std::int16_t(r2 > 110 * 110   ? 0
                                                : r2 > 100 * 100 ? 2200
                                                                 : 1040 + (x + y + z) % 60);
        }
      series->images.Append(r);
    }
    series->FinishLoading();
    if (series->WriteVolumeFile() != vx::kVolumeOk) return;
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

void BM_ThresholdKeyToAnswer(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) return state.SkipWithError("no dialog or no OpenGL");
  scene.low->setText("1");
  Scene::Settle();
  std::size_t next = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(scene.low, kKeys[next]);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    next = (next + 1) % std::size(kKeys);
  }
  Scene::Settle();
}
BENCHMARK(BM_ThresholdKeyToAnswer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// From a key typed after a pause until the views show its bound (the frame that follows the key).
void BM_ThresholdKeyToViews(benchmark::State& state) {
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
    while (scene.host->FramesRendered() == frames && clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    next = (next + 1) % std::size(kKeys);
  }
  Scene::Settle();
}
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
