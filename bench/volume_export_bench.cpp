// Writing the raw volume of a 512 x 512 x 300 series (16 bits, 150 MiB) against copying a file
// of the same length, and against writing the same bytes from one buffer. All files live in one
// temporary folder and stay in the page cache, so every side measures the same kind of work.
// Target: the volume write within 1.5 times the file copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"

namespace {

constexpr int kColumns = 512;
constexpr int kRows = 512;
constexpr int kFrames = 300;
constexpr std::int64_t kFrameBytes = std::int64_t{kColumns} * kRows * 2;
constexpr std::int64_t kTotalBytes = kFrameBytes * kFrames;

struct Scene {
  std::string folder;
  std::unique_ptr<vx::FileEntity> series;
  std::vector<char> flat;

  Scene() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx_volume_bench_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    folder = tmpl + "/";
    vx::Settings().TempSavePath = folder;
    series = std::make_unique<vx::FileEntity>(1);
    series->size[0] = kColumns;
    series->size[1] = kRows;
    series->PrepareTempFiles();
    for (int i = 0; i < kFrames; ++i) {
      auto* r = new vx::SeriesImageRecord;
      r->columns = kColumns;
      r->rows = kRows;
      r->bitsAllocated = 16;
      r->samplesPerPixel = 1;
      r->position[2] = static_cast<float>(i);
      r->pixels.Resize(static_cast<std::int32_t>(kFrameBytes));
      std::memset(r->pixels.data, i & 0xFF, static_cast<std::size_t>(kFrameBytes));
      series->images.Append(r);
    }
    flat.assign(static_cast<std::size_t>(kTotalBytes), 'v');
    vx::WriteFileBytes(folder + "source.bin", flat.data(), kTotalBytes);
  }
  ~Scene() {
    series.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_WriteVolumeFile(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state)
    if (s.series->WriteVolumeFile() != vx::kVolumeOk) state.SkipWithError("volume not written");
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}
BENCHMARK(BM_WriteVolumeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CopyFileOfSameLength(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state)
    if (!vx::CopyFileData(s.folder + "source.bin", s.folder + "copy.bin"))
      state.SkipWithError("not copied");
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}
BENCHMARK(BM_CopyFileOfSameLength)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WriteSameBytesFromOneBuffer(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state)
    if (!vx::WriteFileBytes(s.folder + "flat.bin", s.flat.data(), kTotalBytes))
      state.SkipWithError("not written");
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}
BENCHMARK(BM_WriteSameBytesFromOneBuffer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
