// Loading 2000 generated 512 x 512 slices (16 bits, one series) through the main window's loader
// on an X server (run it under xvfb-run), against the series collection alone on the same files
// in the same order:
//   BM_CollectionAlone     SeriesCollection::AddFile on every file, then FinishAll, no window:
//                          the least the loader can cost.
//   BM_CollectionNotifying the collection on a worker thread telling an owner on this thread
//                          that does nothing (this thread polling, as the window's does during a
//                          load): what the collection's notices cost by themselves, since it
//                          waits for its owner on every image.
//   BM_LoaderIntoWindow    a real main window: its loader thread walks the folder and reports,
//                          the window handles every report and draws the list as it fills.
// Targets: BM_LoaderIntoWindow within 1.3x of BM_CollectionAlone; the user-interface thread never
// stalls for 50 ms or more during the load (longest_ui_stall_ms: the longest gap between the
// ticks of a 1 ms timer on that thread). first_thumb_ms is the time from the start to the first
// thumbnail on the list. peak_rss_mb (the process' peak during the iteration) is shown beside
// pixel_mb, the pixel bytes of the files, and grew_mb, the peak less the memory held before.
//
// The files are written once and read into the page cache before anything is timed; neither
// side's clean-up is timed, and freed memory goes back to the system between iterations.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "resources/init.h"
#include "shared/buffers.h"
#include "tests/support/dicom_files.h"
#include "workbench/messages.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"

namespace {

constexpr int kFiles = 2000;
constexpr int kSide = 512;

using vx::test::El;
using vx::test::U16;

std::string Slice(int k) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0020, "DA", "20240102") + El(0x0008, 0x0060, "CS", "CT");
  b += El(0x0010, 0x0010, "PN", "Bench^Loader") + El(0x0010, 0x0040, "CS", "F");
  b += El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.7") +
       El(0x0020, 0x0013, "IS", std::to_string(k + 1));
  b += El(0x0020, 0x0032, "DS", "-128\\-128\\" + std::to_string(k * 0.625));
  b += El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += El(0x0028, 0x0002, "US", U16(1)) + El(0x0028, 0x0010, "US", U16(kSide)) +
       El(0x0028, 0x0011, "US", U16(kSide));
  b += El(0x0028, 0x0030, "DS", "0.5\\0.5") + El(0x0028, 0x0100, "US", U16(16)) +
       El(0x0028, 0x0103, "US", U16(1));
  std::string pixels(static_cast<std::size_t>(kSide) * kSide * 2, '\0');
  for (std::size_t i = 0; i < pixels.size(); i += 2)
    pixels[i] = static_cast<char>((i / 2 / kSide + static_cast<std::size_t>(k)) & 0xFF);
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

// A folder of its own (in a sandbox that also holds the window's home, data and runtime
// folders), written once per run; `paths` in the folder's own order, the order the loader walks.
struct Stack {
  std::string sandbox;
  std::string folder;
  std::vector<std::string> paths;
  ~Stack() {
    std::error_code ec;
    if (!sandbox.empty()) std::filesystem::remove_all(sandbox, ec);
  }
};

Stack& GetStack() {
  static Stack s;
  if (!s.paths.empty()) return s;
  char name[] = "/tmp/vx_loader_bench_XXXXXX";
  s.sandbox = std::string(mkdtemp(name)) + "/";
  s.folder = s.sandbox + "slices/";
  std::filesystem::create_directories(s.folder);
  for (int i = 0; i < kFiles; ++i) {
    const int k = (i * 7919) % kFiles;  // a fixed shuffle, so the slice order has work to do
    std::ofstream(s.folder + std::to_string(k) + ".dcm", std::ios::binary) << Slice(k);
  }
  for (const auto& entry : std::filesystem::directory_iterator(s.folder))
    s.paths.push_back(entry.path().string());
  vx::ByteBuffer warm;
  for (const std::string& path : s.paths) warm.LoadFile(path);
  return s;
}

// ---- memory --------------------------------------------------------------------------------

std::int64_t StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return -1;
}

// Starts a new peak: the kernel sets the peak to the present resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Memory {
  double peakMb = 0;
  double grewMb = 0;
  void Before() {
    malloc_trim(0);
    ResetPeak();
    before_ = StatusKb("VmRSS:");
  }
  void After() {
    const std::int64_t peak = StatusKb("VmHWM:");
    peakMb = std::max(peakMb, static_cast<double>(peak) / 1024.0);
    grewMb = std::max(grewMb, static_cast<double>(peak - before_) / 1024.0);
  }

 private:
  std::int64_t before_ = 0;
};

void MemoryCounters(benchmark::State& state, const Memory& m) {
  state.counters["peak_rss_mb"] = m.peakMb;
  state.counters["grew_mb"] = m.grewMb;
  state.counters["pixel_mb"] = static_cast<double>(kFiles) * kSide * kSide * 2 / (1024.0 * 1024.0);
}

// ---- the peer ------------------------------------------------------------------------------

void BM_CollectionAlone(benchmark::State& state) {
  Stack& stack = GetStack();
  vx::Settings().TempSavePath = stack.sandbox + "temp/";
  Memory memory;
  for (auto _ : state) {
    state.PauseTiming();
    memory.Before();
    state.ResumeTiming();
    auto collection = std::make_unique<vx::SeriesCollection>();
    for (const std::string& path : stack.paths) collection->AddFile(path);
    collection->FinishAll();
    benchmark::DoNotOptimize(collection->GetCount());
    state.PauseTiming();
    memory.After();
    collection.reset();
    state.ResumeTiming();
  }
  MemoryCounters(state, memory);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// An owner that takes every notice and does nothing with it.
class IdleOwner : public platform::MessageTarget {
 public:
  intptr_t OnMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
};

void BM_CollectionNotifying(benchmark::State& state) {
  Stack& stack = GetStack();
  vx::Settings().TempSavePath = stack.sandbox + "temp/";
  IdleOwner owner;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    std::unique_ptr<vx::SeriesCollection> collection;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(0);
    poll.start();
    std::thread worker([&] {
      collection = std::make_unique<vx::SeriesCollection>(&owner);
      for (const std::string& path : stack.paths) collection->AddFile(path);
      collection->FinishAll();
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    state.PauseTiming();
    collection.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// ---- the loader into the window --------------------------------------------------------------

// The main window, telling when its load ended and when the first thumbnail was drawn.
class Window : public vx::CvxSlicoraDlg {
 public:
  using CvxSlicoraDlg::CvxSlicoraDlg;
  std::function<void()> onFinished;
  std::function<void()> onFirstThumbnail;  // once the list has drawn a thumbnail
  int rendersBefore = 0;                   // thumbnails drawn before this load

  intptr_t OnMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
    const intptr_t result = CvxSlicoraDlg::OnMessage(msg, w, l);
    if (onFirstThumbnail && ListShow().PanelView()->Thumbnails().RenderCount() > rendersBefore) {
      onFirstThumbnail();
      onFirstThumbnail = nullptr;
    }
    if (msg == vx::WM_LOAD_FINISHED && onFinished) onFinished();
    return result;
  }
};

void BM_LoaderIntoWindow(benchmark::State& state) {
  Stack& stack = GetStack();
  Window window(stack.sandbox + "config/");
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("no window on screen (run under xvfb-run)");
    return;
  }
  vx::Settings().TempSavePath = stack.sandbox + "temp/";
  vx::Settings().AutoDelTempFile = 0;
  Memory memory;
  double firstThumbMs = 0;
  double stallMs = 0;

  for (auto _ : state) {
    // The list and the collection emptied, freed memory given back: a fresh load each time.
    window.ListShow().PanelView()->Clear();
    window.Collection()->Clear();
    window.ListShow().Paint();
    QApplication::processEvents();
    memory.Before();

    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longestGap = std::max(longestGap, now - lastTick);
      lastTick = now;
    });
    qint64 firstThumb = -1;
    window.rendersBefore = window.ListShow().PanelView()->Thumbnails().RenderCount();
    window.onFirstThumbnail = [&] { firstThumb = clock.nsecsElapsed(); };
    window.onFinished = [&] { loop.quit(); };

    clock.start();
    ticker.start();
    if (!window.StartLoader(stack.folder, 0)) {
      state.SkipWithError("the loader did not start");
      break;
    }
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    ticker.stop();
    longestGap = std::max(longestGap, clock.nsecsElapsed() - lastTick);
    state.SetIterationTime(seconds);

    memory.After();
    if (window.Collection()->GetCount() != 1 ||
        window.Collection()->GetAt(0)->GetImageCount() != kFiles) {
      state.SkipWithError("not every file was loaded");
      break;
    }
    firstThumbMs = std::max(firstThumbMs, static_cast<double>(firstThumb) * 1e-6);
    stallMs = std::max(stallMs, static_cast<double>(longestGap) * 1e-6);
  }
  state.counters["first_thumb_ms"] = firstThumbMs;
  state.counters["longest_ui_stall_ms"] = stallMs;
  MemoryCounters(state, memory);
  state.SetItemsProcessed(state.iterations() * kFiles);
  window.ListShow().PanelView()->Clear();
  window.Collection()->Clear();
  window.DestroyWindow();
}

BENCHMARK(BM_CollectionAlone)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectionNotifying)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderIntoWindow)->MinTime(3.0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The window's settings, published title and working folders stay inside the sandbox.
  Stack& stack = GetStack();
  setenv("HOME", stack.sandbox.c_str(), 1);
  setenv("XDG_DATA_HOME", (stack.sandbox + "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", stack.sandbox.c_str(), 1);
  std::filesystem::create_directories(stack.sandbox + "config");
  QApplication app(argc, argv);
  vx::InitResources();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
