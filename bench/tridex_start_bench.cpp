// Speed of the way into the 3D workstation: the workbench's 3D command on a 512 x 512 x 400 CT
// series (the volume file written, the basic-3D dialog made with the description path, the
// volume loaded and uploaded, the first frame rendered), against its peer in the same run:
// reading the raw volume file whole plus one bare glTexImage3D of it. The dialog runs in this
// process (the command's program start is replaced by making the dialog), so the figure leaves
// out only the program's own start. Needs an X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_tridex_start
// Target: at most 1.5 x the peer plus one second. The bench restarts itself on large memory
// pages first, as the workstation's program does, so that both figures run as the program does.
#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/tridex_bench_series.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/setup.h"
#include "resources/init.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workbench/shell/program_launches.h"
#include "workstation/gpu/view_core.h"
#include "workstation/shell/basic3d_dialog.h"
#include "workstation/shell/large_pages.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/tridex_resources.h"

namespace {

constexpr int kSize = 512, kSlices = 400;
constexpr std::size_t kBytes = std::size_t(kSize) * kSize * kSlices * 2;

struct Scene {
  vx::test::TempDir dir{"vx_bench_tridex_"};
  std::unique_ptr<vx::FileEntity> series;
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vx::tridex::vxViewCore> core;
  std::string rawPath;
  std::vector<std::uint8_t> whole;
  bool ready = false;

  Scene() {
    vx::tridex::bench::StartTridexApp("bench_tridex_start", dir.Path());
    // A program file for the command's existence check; it is never started.
    std::ofstream(dir.Path() + "vxTridex64") << "#!/bin/sh\n";

    series = vx::tridex::bench::MakeCtSeries(
        dir.Path(), kSize, kSlices, 0.5f, 0.5f, [](int x, int y, int z) {
          const int dx = x - 256, dy = y - 256, r2 = dx * dx + dy * dy;
          return std::int16_t(r2 > 200 * 200 ? 0 : r2 > 180 * 180 ? 2200 : 1040 + (x + y + z) % 60);
        });
    if (!series) return;
    rawPath = series->volumePath;
    surface = std::make_unique<platform::GlOffscreen>(64, 64);
    core = std::make_unique<vx::tridex::vxViewCore>();
    if (!surface->IsValid() || !core->Init(surface.get())) return;
    whole.resize(kBytes, 1);
    ready = ReadWhole();  // also warms the page cache
  }

  bool ReadWhole() {
    const int fd = open(rawPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < kBytes) {
      const ssize_t got = pread(fd, whole.data() + done, kBytes - done, off_t(done));
      if (got <= 0) break;
      done += std::size_t(got);
    }
    close(fd);
    return done == kBytes;
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_ThreeDCommandToFirstFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) return state.SkipWithError("no volume or no OpenGL");
  double started = 0, loaded = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<vx::tridex::CvxTridexDlg> dialog;
    vx::LaunchContext context;
    context.programFolder = scene.dir.Path();
    context.start = [&](const std::string&, const std::vector<std::string>& args, bool) {
      dialog = std::make_unique<vx::tridex::CvxTridexDlg>();
      dialog->SetProgramFolder(scene.dir.Path());
      dialog->SetDescriptionPath(args.size() > 1 ? args[1] : "");
      dialog->Create();
      dialog->show();
      return 33;
    };
    if (vx::Start3DForSeries(scene.series.get(), 0, vx::Settings(), context) != vx::k3DStarted)
      return state.SkipWithError("the 3D command failed");
    started += double(clock.nsecsElapsed()) / 1e6;
    while (!dialog->FirstLoadDone() || !dialog->Canvas() || !dialog->Canvas()->Host() ||
           !dialog->Canvas()->Host()->WasRendered())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    loaded += double(clock.nsecsElapsed()) / 1e6;
    state.PauseTiming();
    dialog.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  // Where the time goes: the command itself (volume file written, dialog made) and the whole
  // way to the first frame, in milliseconds per iteration.
  state.counters["command_ms"] = started / double(state.iterations());
  state.counters["first_frame_ms"] = loaded / double(state.iterations());
}
BENCHMARK(BM_ThreeDCommandToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadRawAndBareUpload(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) return state.SkipWithError("no volume or no OpenGL");
  scene.core->MakeCurrent();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  for (auto _ : state) {
    if (!scene.ReadWhole()) return state.SkipWithError("read failed");
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16I, kSize, kSize, kSlices, 0, GL_RED_INTEGER, GL_SHORT,
                 scene.whole.data());
    glFinish();
  }
  glDeleteTextures(1, &texture);
}
BENCHMARK(BM_ReadRawAndBareUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vx::tridex::RestartOnLargePages(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
