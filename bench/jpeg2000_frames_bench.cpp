// Loading a multi-frame JPEG 2000 file: 24 frames of 256 x 256 (16 bits, lossless code streams
// of OpenJPEG's opj_compress) offered to the series collection and finished, each code stream in
// one fragment or split over four (decoded from a joined copy), against the bare decode of the
// same code streams by the workbench's decoder, which any reader pays.
// Target: BM_SeriesOfJpeg2000Frames within 1.3x of BM_BareJpeg2000Decode (the rest is reading the
// file and writing the series' description and order files), and frames split over four
// fragments within 1.05x of frames in one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "workbench/series/jpeg2000.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace {

constexpr int kSide = 256, kFrames = 24;

std::string U16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string U32(std::uint32_t v) {
  return U16(static_cast<std::uint16_t>(v)) + U16(static_cast<std::uint16_t>(v >> 16));
}
std::string El(std::uint16_t g, std::uint16_t e, const std::string& vr, std::string value) {
  if (value.size() % 2) value += vr == "UI" ? '\0' : ' ';
  return U16(g) + U16(e) + vr + U16(static_cast<std::uint16_t>(value.size())) + value;
}
std::string Item(const std::string& content) {
  return U16(0xFFFE) + U16(0xE000) + U32(static_cast<std::uint32_t>(content.size())) + content;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
  std::string folder;
  std::vector<std::string> streams;  // one per frame
  std::string whole, split;          // the files: one fragment per frame, four per frame

  Fixture() {
    char name[] = "/tmp/vx_j2k_frames_bench_XXXXXX";
    folder = mkdtemp(name);
    vx::Settings().TempSavePath = folder + "/temp/";
    // Frames of a smooth picture with some texture, as scanners' images are.
    for (int k = 0; k < kFrames; ++k) {
      std::string pgm = "P5\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n4095\n";
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const int v = (8 * x + 5 * y + 40 * k + (x * y * 31 + k) % 97) % 4096;
          pgm += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
        }
      const std::string base = folder + "/" + std::to_string(k);
      std::ofstream(base + ".pgm", std::ios::binary) << pgm;
      const std::string command =
          "opj_compress -i " + base + ".pgm -o " + base + ".j2k >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "opj_compress failed\n");
      std::string stream = ReadAll(base + ".j2k");
      if (stream.size() % 2) stream += '\0';
      streams.push_back(stream);
    }
    whole = Write("whole.dcm", 1);
    split = Write("split.dcm", 4);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::string Write(const std::string& name, int parts) {
    std::string b =
        std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.90");
    b += El(0x0008, 0x0060, "CS", "XA") + El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.9");
    b += El(0x0028, 0x0002, "US", U16(1)) + El(0x0028, 0x0004, "CS", "MONOCHROME2");
    b += El(0x0028, 0x0008, "IS", std::to_string(kFrames));
    b += El(0x0028, 0x0010, "US", U16(kSide)) + El(0x0028, 0x0011, "US", U16(kSide));
    b += El(0x0028, 0x0100, "US", U16(16)) + El(0x0028, 0x0101, "US", U16(12)) +
         El(0x0028, 0x0103, "US", U16(0));
    b += U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') + U32(0xFFFFFFFF) + Item("");
    for (const std::string& stream : streams) {
      const std::size_t step = stream.size() / parts / 2 * 2;
      for (int i = 0; i < parts; ++i)
        b += Item(i + 1 < parts ? stream.substr(i * step, step) : stream.substr(i * step));
    }
    b += U16(0xFFFE) + U16(0xE0DD) + U32(0);
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << b;
    return path;
  }
};

const Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

// The peer: each code stream decoded into a frame of its own, all kept.
void BM_BareJpeg2000Decode(benchmark::State& state) {
  const Fixture& f = GetFixture();
  const vx::Jpeg2kFrame frame{kSide, kSide, 1};
  for (auto _ : state) {
    std::vector<std::vector<std::uint8_t>> frames(f.streams.size());
    for (std::size_t i = 0; i < f.streams.size(); ++i) {
      frames[i].resize(std::size_t{kSide} * kSide * 2);
      vx::Jpeg2k decoder;
      decoder.Decode(reinterpret_cast<const std::uint8_t*>(f.streams[i].data()),
                     f.streams[i].size(), frame, frames[i].data(), frames[i].size());
    }
    benchmark::DoNotOptimize(frames.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// range(0): fragments per frame.
void BM_SeriesOfJpeg2000Frames(benchmark::State& state) {
  const Fixture& f = GetFixture();
  const std::string& path = state.range(0) == 1 ? f.whole : f.split;
  std::int32_t images = 0;
  for (auto _ : state) {
    auto collection = std::make_unique<vx::SeriesCollection>();
    collection->AddFile(path);
    collection->FinishAll();
    images = collection->GetCount() > 0 ? collection->GetAt(0)->GetImageCount() : 0;
    benchmark::DoNotOptimize(images);
    state.PauseTiming();
    collection.reset();
    state.ResumeTiming();
  }
  state.counters["frames"] = images;
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_BareJpeg2000Decode)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesOfJpeg2000Frames)->Arg(1)->Arg(4)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
