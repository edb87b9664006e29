// Loading a series: offering N slices of 512 x 512 (16 bits) to the series
// collection and finishing it, against the least any model that keeps the
// pixels in memory pays: reading the same files into fresh memory that is
// kept. The files are generated once and stay in the page cache, so both
// sides measure work in memory; neither side's clean-up is timed.
// Target: BM_OfferAndFinish within 1.3x of BM_ReadAndKeepFiles at each N.
//
// BM_ReadFiles (one buffer reused, memory already mapped) shows what the
// fresh memory itself costs; BM_ReadAndKeepFilesInPool reads into the pixel
// pool the series use (huge pages where they pay), and
// BM_ReadAndKeepFilesInHugePages forces huge pages, fresh and after idling.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shared/buffers.h"
#include "tests/support/dicom_files.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace {

using vx::test::El;
using vx::test::U16;

std::string Slice(int k) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0060, "CS", "CT") + El(0x0010, 0x0010, "PN", "Bench^Phantom");
  b += El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1") +
       El(0x0020, 0x0013, "IS", std::to_string(k + 1));
  b += El(0x0020, 0x0032, "DS", "-128\\-128\\" + std::to_string(k * 0.625));
  b += El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += El(0x0028, 0x0002, "US", U16(1)) + El(0x0028, 0x0010, "US", U16(512)) +
       El(0x0028, 0x0011, "US", U16(512));
  b += El(0x0028, 0x0030, "DS", "0.5\\0.5") + El(0x0028, 0x0100, "US", U16(16)) +
       El(0x0028, 0x0103, "US", U16(1));
  std::string pixels(512 * 512 * 2, '\0');
  for (std::size_t i = 0; i < pixels.size(); i += 2)
    pixels[i] = static_cast<char>((i / 2 + static_cast<std::size_t>(k)) & 0xFF);
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

// N files in a folder of their own, written once per run; offered in
// shuffled order so that the slice order has work to do.
struct Stack {
  std::string folder;
  std::vector<std::string> paths;
};

struct Stacks {
  std::map<int, Stack> byCount;
  ~Stacks() {
    std::error_code ec;
    for (const auto& [n, s] : byCount) std::filesystem::remove_all(s.folder, ec);
  }
};

const Stack& GetStack(int n) {
  static Stacks stacks;
  Stack& s = stacks.byCount[n];
  if (!s.paths.empty()) return s;
  char name[] = "/tmp/vx_series_bench_XXXXXX";
  s.folder = mkdtemp(name);
  vx::Settings().TempSavePath = s.folder + "/temp/";
  for (int i = 0; i < n; ++i) {
    const int k = (i * 7919) % n;  // a fixed shuffle (7919 is prime)
    const std::string path = s.folder + "/" + std::to_string(k) + ".dcm";
    const std::string bytes = Slice(k);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    s.paths.push_back(path);
  }
  // Into the page cache before anything is timed.
  vx::ByteBuffer warm;
  for (const std::string& path : s.paths) warm.LoadFile(path);
  return s;
}

// Gives the memory freed by the last iteration back to the system, so that every iteration
// loads into fresh memory, as a program's first series does; otherwise the allocator hands
// the next iteration pages that are already mapped and the load looks cheaper than it is.
void ReturnFreedMemory() { malloc_trim(0); }

// One file into `bytes`, opened the way the reader opens it.
void ReadInto(const std::string& path, vx::ByteBuffer& bytes, vx::PixelPool* pool) {
  const platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd) return;
  const auto length = static_cast<std::int32_t>(file.size);
  if (pool != nullptr)
    bytes.AllocateIn(*pool, length);
  else
    bytes.Resize(length);
  vx::ReadFdBytes(file.fd.Get(), bytes.data, length);
}

void BM_ReadFiles(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  vx::ByteBuffer bytes;
  for (auto _ : state) {
    for (const std::string& path : stack.paths) {
      ReadInto(path, bytes, nullptr);
      benchmark::DoNotOptimize(bytes.data);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The honest peer: every file read into fresh memory of its own, all kept.
void BM_ReadAndKeepFiles(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto kept = std::make_unique<std::vector<vx::ByteBuffer>>(stack.paths.size());
    for (std::size_t i = 0; i < stack.paths.size(); ++i)
      ReadInto(stack.paths[i], (*kept)[i], nullptr);
    benchmark::DoNotOptimize(kept->data());
    state.PauseTiming();
    kept.reset();
    ReturnFreedMemory();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same into a fresh pixel pool, with the pool's own choice of pages.
void BM_ReadAndKeepFilesInPool(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto pool = std::make_unique<vx::PixelPool>();
    auto kept = std::make_unique<std::vector<vx::ByteBuffer>>(stack.paths.size());
    for (std::size_t i = 0; i < stack.paths.size(); ++i)
      ReadInto(stack.paths[i], (*kept)[i], pool.get());
    benchmark::DoNotOptimize(kept->data());
    state.PauseTiming();
    kept.reset();
    pool.reset();
    ReturnFreedMemory();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["huge_pages"] = vx::PixelPool::UsesHugePages() ? 1 : 0;
}

// The pool made to ask for huge pages whatever the system, each iteration
// after `range(1)` seconds of idle memory. Under a hypervisor that takes free
// memory back (free page reporting), idle huge pages are gone within seconds
// and the next ones cost far more than small pages; the pool then does
// without them by itself. Not a target, a record of why.
void BM_ReadAndKeepFilesInHugePages(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  const bool saved = vx::PixelPool::UsesHugePages();
  vx::PixelPool::SetUsesHugePages(true);
  for (auto _ : state) {
    state.PauseTiming();
    if (state.range(1) > 0) sleep(static_cast<unsigned>(state.range(1)));
    state.ResumeTiming();
    auto pool = std::make_unique<vx::PixelPool>();
    auto kept = std::make_unique<std::vector<vx::ByteBuffer>>(stack.paths.size());
    for (std::size_t i = 0; i < stack.paths.size(); ++i)
      ReadInto(stack.paths[i], (*kept)[i], pool.get());
    benchmark::DoNotOptimize(kept->data());
    state.PauseTiming();
    kept.reset();
    pool.reset();
    ReturnFreedMemory();
    state.ResumeTiming();
  }
  vx::PixelPool::SetUsesHugePages(saved);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OfferAndFinish(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  vx::Settings().TempSavePath = stack.folder + "/temp/";
  for (auto _ : state) {
    auto collection = std::make_unique<vx::SeriesCollection>();
    for (const std::string& path : stack.paths) collection->AddFile(path);
    collection->FinishAll();
    benchmark::DoNotOptimize(collection->GetCount());
    state.PauseTiming();
    collection.reset();
    ReturnFreedMemory();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same with DumpFilenameToIni, which names every file in the series' description: it should
// cost about what BM_OfferAndFinish does, not a rewrite of the description per file.
void BM_OfferAndFinishNamingFiles(benchmark::State& state) {
  const std::int32_t saved = vx::Settings().DumpFilenameToIni;
  vx::Settings().DumpFilenameToIni = 1;
  BM_OfferAndFinish(state);
  vx::Settings().DumpFilenameToIni = saved;
}

// Two seconds each, so that N = 2000 runs a few times too: fresh memory costs vary from one
// iteration to the next under a hypervisor.
BENCHMARK(BM_ReadFiles)->Arg(200)->Arg(2000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndKeepFiles)->Arg(200)->Arg(2000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndKeepFilesInPool)
    ->Arg(200)
    ->Arg(2000)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndKeepFilesInHugePages)
    ->Args({200, 0})
    ->Args({2000, 0})
    ->Args({2000, 3})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfferAndFinish)->Arg(200)->Arg(2000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfferAndFinishNamingFiles)
    ->Arg(200)
    ->Arg(2000)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
