// Offering N slices of 512 x 512 (16 bits) to the series collection and
// finishing the series, against merely reading the same files. The files are
// generated once and stay in the page cache, so both sides measure work in
// memory. Target: offering and finishing within twice the plain reading.
// Plain reading reuses one buffer; the series keeps every frame, so reading
// and keeping the files is measured too.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shared/buffers.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace {

std::string U16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string U32(std::uint32_t v) {
  return U16(static_cast<std::uint16_t>(v)) + U16(static_cast<std::uint16_t>(v >> 16));
}

std::string El(std::uint16_t g, std::uint16_t e, const std::string& vr, std::string value) {
  if (value.size() % 2) value += vr == "UI" ? '\0' : ' ';
  std::string s = U16(g) + U16(e) + vr;
  if (vr == "OW")
    return s + std::string(2, '\0') + U32(static_cast<std::uint32_t>(value.size())) + value;
  return s + U16(static_cast<std::uint16_t>(value.size())) + value;
}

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
  return s;
}

void BM_ReadFiles(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& path : stack.paths) {
      vx::ByteBuffer bytes;
      bytes.LoadFile(path);
      benchmark::DoNotOptimize(bytes.data);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reading and keeping every file: the least any model that holds the pixels
// in memory pays, since each slice needs fresh pages that the kernel zeroes.
void BM_ReadAndKeepFiles(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto* kept = new std::vector<vx::ByteBuffer>(stack.paths.size());
    for (std::size_t i = 0; i < stack.paths.size(); ++i) (*kept)[i].LoadFile(stack.paths[i]);
    benchmark::DoNotOptimize(kept->data());
    state.PauseTiming();
    delete kept;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OfferAndFinish(benchmark::State& state) {
  const Stack& stack = GetStack(static_cast<int>(state.range(0)));
  vx::Settings().TempSavePath = stack.folder + "/temp/";
  for (auto _ : state) {
    auto* collection = new vx::SeriesCollection;
    for (const std::string& path : stack.paths) collection->AddFile(path);
    collection->FinishAll();
    benchmark::DoNotOptimize(collection->GetCount());
    state.PauseTiming();
    delete collection;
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

BENCHMARK(BM_ReadFiles)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndKeepFiles)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfferAndFinish)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfferAndFinishNamingFiles)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
