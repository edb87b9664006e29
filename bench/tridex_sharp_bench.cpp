// How soon the workstation's pictures come after the workbench's 3D command, with no input at
// all: the first picture (the quick one), the end of the scan that makes the volume rendering's
// grid and smoothed copy, and the sharp picture (the full frame that follows once they are made
// and the input has rested), in the basic 3D dialog (product mode 0) and the 3D marking dialog
// (mode 8), on CT series of 512 x 512 x 400, 512 x 512 x 600 and 256 x 256 x 2010. Each figure
// is counted from the dialog's making (the volume file is written by the command before it), and
// with it the process's peak resident size over the way (VmHWM after resetting it) against its
// resident size at the sharp picture, and the longest turn of the event loop while the scan runs,
// but for a frame's (how long an input could wait then). The peer in the same run: reading the raw
// volume file whole plus one bare glTexImage3D of it. The dialogs run in this process (the
// command's program start is replaced by making the dialog). Needs an X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_tridex_sharp
// Targets: the first picture in mode 8 as soon as in mode 0; the sharp picture as soon as the
// scan can be made, not held by the idle poll's pace; an input answered within 0.1 s while the
// scan runs; the peak no higher than before.
#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/tridex_bench_series.h"
#include "platform/gl/offscreen.h"
#include "tests/support/temp_dir.h"
#include "workbench/shell/program_launches.h"
#include "workstation/gpu/view_core.h"
#include "workstation/modes/mode_dialogs.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/large_pages.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/vr_block_grid.h"

namespace {

using vx::tridex::ModeFrameDialog;

using vx::bench::ResetPeak;
using vx::bench::StatusBytes;

struct Folder {
  vx::test::TempDir dir{"vx_bench_tridex_sharp_"};
  Folder() {
    vx::tridex::bench::StartTridexApp("bench_tridex_sharp", dir.Path());
    // A program file for the command's existence check; it is never started.
    std::ofstream(dir.Path() + "vxTridex64") << "#!/bin/sh\n";
  }
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// One series at a time: the last one asked for is kept.
struct Series {
  int size = 0, slices = 0;
  std::unique_ptr<vx::FileEntity> entity;
  std::vector<std::uint8_t> whole;

  std::size_t Bytes() const { return std::size_t(size) * size * slices * 2; }

  bool ReadWhole() {
    const int fd = open(entity->volumePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < Bytes()) {
      const ssize_t got = pread(fd, whole.data() + done, Bytes() - done, off_t(done));
      if (got <= 0) break;
      done += std::size_t(got);
    }
    close(fd);
    return done == Bytes();
  }
};

Series* SeriesOf(int size, int slices) {
  static Series series;
  if (series.size == size && series.slices == slices && series.entity) return &series;
  series.entity.reset();
  series.whole.clear();
  series.whole.shrink_to_fit();
  series.size = size, series.slices = slices;
  const int centre = size / 2, skull = size * 200 / 512, brain = size * 180 / 512;
  series.entity = vx::tridex::bench::MakeCtSeries(
      TheFolder().dir.Path(), size, slices, 0.5f, 0.5f, [=](int x, int y, int z) {
        const int dx = x - centre, dy = y - centre, r2 = dx * dx + dy * dy;
        return std::int16_t(r2 > skull * skull   ? 0
                            : r2 > brain * brain ? 2200
                                                 : 1040 + (x + y + z) % 60);
      });
  return series.entity ? &series : nullptr;
}

vx::tridex::ShowWork* HostOf(const ModeFrameDialog* dialog) {
  return dialog && dialog->FirstLoadDone() && dialog->Canvas() ? dialog->Canvas()->Host() : nullptr;
}

// Args: product mode, slice size, slices.
void BM_CommandToFirstAndSharpPicture(benchmark::State& state) {
  const int mode = int(state.range(0)), size = int(state.range(1)), slices = int(state.range(2));
  Folder& folder = TheFolder();
  Series* series = SeriesOf(size, slices);
  if (!series) return state.SkipWithError("no volume");
  double first = 0, scanned = 0, sharp = 0, longest = 0, peak = 0, resident = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!ResetPeak()) return state.SkipWithError("no /proc/self/clear_refs");
    state.ResumeTiming();
    QElapsedTimer clock;
    std::unique_ptr<platform::Dialog> made;
    vx::LaunchContext context;
    context.programFolder = folder.dir.Path();
    context.start = [&](const std::string&, const std::vector<std::string>& args, bool) {
      clock.start();
      made = vx::tridex::CreateModeDialog(mode, args.size() > 1 ? args[1] : "");
      if (auto* d = dynamic_cast<ModeFrameDialog*>(made.get())) {
        d->SetProgramFolder(folder.dir.Path());
        d->Create();
        d->show();
      }
      return 33;
    };
    if (vx::Start3DForSeries(series->entity.get(), 0, vx::Settings(), context) != vx::k3DStarted)
      return state.SkipWithError("the 3D command failed");
    auto* dialog = dynamic_cast<ModeFrameDialog*>(made.get());
    if (!dialog) return state.SkipWithError("no dialog of the mode");
    vx::tridex::ShowWork* host = nullptr;
    while (!(host = HostOf(dialog)) || !host->WasRendered())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    first += double(clock.nsecsElapsed()) / 1e6;
    // An input that comes while the scan runs waits at most as long as one turn of the loop
    // (the full frame that takes the scan over, once the input has rested, aside).
    while (vx::tridex::VrBlockGridsWorking()) {
      const int frames = host->FramesRendered();
      QElapsedTimer turn;
      turn.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (host->FramesRendered() == frames)
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    scanned += double(clock.nsecsElapsed()) / 1e6;
    while (host->LastFrameCoarse() || host->IsFullFrameDeferred())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    sharp += double(clock.nsecsElapsed()) / 1e6;
    state.PauseTiming();
    peak = std::max(peak, StatusBytes("VmHWM"));
    resident = std::max(resident, StatusBytes("VmRSS"));
    made.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["first_ms"] = first / n;
  state.counters["scan_done_ms"] = scanned / n;
  state.counters["sharp_ms"] = sharp / n;
  state.counters["longest_turn_ms"] = longest;
  state.counters["peak_mb"] = peak / 1e6;
  state.counters["rss_at_sharp_mb"] = resident / 1e6;
  state.counters["peak_over_rss"] = resident > 0 ? peak / resident : 0.0;
}

// The peer: the raw volume file read whole and uploaded in one bare call. Args: slice size,
// slices.
void BM_ReadRawAndBareUpload(benchmark::State& state) {
  TheFolder();
  Series* series = SeriesOf(int(state.range(0)), int(state.range(1)));
  if (!series) return state.SkipWithError("no volume");
  series->whole.resize(series->Bytes(), 1);
  platform::GlOffscreen surface(64, 64);
  vx::tridex::vxViewCore core;
  if (!surface.IsValid() || !core.Init(&surface)) return state.SkipWithError("no OpenGL");
  core.MakeCurrent();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  for (auto _ : state) {
    if (!series->ReadWhole()) return state.SkipWithError("read failed");
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16I, series->size, series->size, series->slices, 0,
                 GL_RED_INTEGER, GL_SHORT, series->whole.data());
    glFinish();
  }
  glDeleteTextures(1, &texture);
  series->whole.clear();
  series->whole.shrink_to_fit();
}

}  // namespace

int main(int argc, char** argv) {
  vx::tridex::RestartOnLargePages(argv);
  // Each series' cases and its peer together, so that each series is made once.
  for (const auto& [size, slices] : {std::pair{512, 400}, {512, 600}, {256, 2010}}) {
    for (const int mode : {0, 8})
      benchmark::RegisterBenchmark("BM_CommandToFirstAndSharpPicture",
                                   BM_CommandToFirstAndSharpPicture)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2)
          ->ArgNames({"mode", "size", "slices"})
          ->Args({mode, size, slices});
    benchmark::RegisterBenchmark("BM_ReadRawAndBareUpload", BM_ReadRawAndBareUpload)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->ArgNames({"size", "slices"})
        ->Args({size, slices});
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
