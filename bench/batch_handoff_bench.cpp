// The hand-off of a long cine loop, N frames of one compressed file, at both ends:
//  - writing the batch job for the simple viewer (two keys a frame but the first), against the
//    peer, a plain write of the same bytes (open, write, fsync, close). lock_wait_ms is the
//    longest that a second thread, standing in for the window's thumbnail cache, waited for the
//    series' lock meanwhile: the window waits as long.
//  - reading the decoded volume back into the records (8 x 8 8-bit frames), which the window's
//    thread does at the end report, against a plain read of the file into one buffer.
// Target: both linear in N; the job within a few times the plain write with lock_wait_ms a few
// ms at most; the read-back within 50 ms at 70,000 frames (the window answers within 0.2 s).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "workbench/series/batch_handoff.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/vx-handoff-bench-XXXXXX";
    path = std::string(::mkdtemp(tmpl)) + "/";
    vx::Settings().TempSavePath = path;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

Folder& Temp() {
  static Folder folder;
  return folder;
}

// One multi-frame file's N frames, as the reader makes their records.
std::unique_ptr<vx::FileEntity> CineLoop(int frames) {
  auto series = std::make_unique<vx::FileEntity>(3);
  for (int i = 0; i < frames; ++i) {
    auto* r = new vx::SeriesImageRecord;
    r->path = "/data/studies/2024/ultrasound/cine/US000123.dcm";
    r->frame = i;
    r->instanceNumber = i;
    r->flags = vx::kImagePathSet | vx::kImageInstanceSet;
    series->images.Append(r);
  }
  return series;
}

void BM_WriteBatchJob(benchmark::State& state) {
  Temp();
  auto series = CineLoop(static_cast<int>(state.range(0)));
  double longestWaitMs = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread thumbnails([&] {
      while (!done.load()) {
        const auto asked = Clock::now();
        { const vx::SeriesLock hold = series->Lock(); }
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const std::int32_t result = series->WriteBatchJob();
    done = true;
    thumbnails.join();
    if (result != vx::kBatchJobWritten) return state.SkipWithError("the job was not written");
    longestWaitMs = std::max(longestWaitMs, longest);
  }
  state.counters["job_kb"] = static_cast<double>(fs::file_size(series->batchJobPath)) / 1024.0;
  state.counters["lock_wait_ms"] = longestWaitMs;
}
BENCHMARK(BM_WriteBatchJob)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(70000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same bytes written plainly.
void BM_PlainWrite(benchmark::State& state) {
  Temp();
  auto series = CineLoop(static_cast<int>(state.range(0)));
  if (series->WriteBatchJob() != vx::kBatchJobWritten)
    return state.SkipWithError("the job was not written");
  std::ifstream in(series->batchJobPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string path = Temp().path + "plain.ini";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) return state.SkipWithError("the plain write failed");
  }
  state.counters["job_kb"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_PlainWrite)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(70000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr int kSide = 8;

// The cine loop's records as the simple viewer leaves them: no pixels yet, the volume written.
std::unique_ptr<vx::FileEntity> DecodedLoop(int frames) {
  auto series = CineLoop(frames);
  series->PrepareTempFiles();
  for (vx::SeriesImageRecord* r : series->images) {
    r->columns = r->rows = kSide;
    r->bitsAllocated = 8;
    r->samplesPerPixel = 1;
    r->flags |= vx::kImageSizeSet;
  }
  std::ofstream(series->volumePath, std::ios::binary)
      << std::string(static_cast<std::size_t>(frames) * kSide * kSide, '\x5A');
  return series;
}

void BM_ReloadDecodedVolume(benchmark::State& state) {
  Temp();
  auto series = DecodedLoop(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (series->ReloadPixelsFromVolumeFile() != state.range(0))
      return state.SkipWithError("the volume was not read back");
  }
}
BENCHMARK(BM_ReloadDecodedVolume)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(70000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same file read into one buffer.
void BM_PlainRead(benchmark::State& state) {
  Temp();
  auto series = DecodedLoop(static_cast<int>(state.range(0)));
  std::string bytes(static_cast<std::size_t>(state.range(0)) * kSide * kSide, '\0');
  for (auto _ : state) {
    const int fd = ::open(series->volumePath.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok =
        fd >= 0 && ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) ::close(fd);
    if (!ok) return state.SkipWithError("the plain read failed");
  }
}
BENCHMARK(BM_PlainRead)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(70000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
