// Importing a transfer-function curve file into the curve editor: one as the editor writes it
// (64 rows a curve) and one of 38 MB whose rows go on far past the point limit. The peer is the
// reading of the same file into a whole profile snapshot: the import reads only the keys it
// needs, no further into the file than they lie, so it must cost far less than that.
// Target: the 38 MB import well under 0.5 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"
#include "workstation/shell/curve_file.h"

namespace {

using namespace vx::tridex;

struct CurveFile {
  std::string dir, path;
  explicit CurveFile(int rows) {
    char tmpl[] = "/tmp/vx-curve-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/curve.ini";
    std::ofstream out(path, std::ios::binary);
    out << "[vxView]\nVersion=20190610\nDate=2026-12-15\n[Color]\n";
    for (int i = 0; i < rows; ++i)
      out << "Color" << i << "=" << i << ", 0.500,0.250,0.125,0.500,0.000\n";
    out << "[Opacity]\n";
    for (int i = 0; i < rows; ++i) out << "Opacity" << i << "=" << i << ", 0.500,0.500,0.000\n";
  }
  ~CurveFile() { std::filesystem::remove_all(dir); }
};

const CurveFile& Small() {
  static const CurveFile file(64);
  return file;
}
// About 38 MB.
const CurveFile& Huge() {
  static const CurveFile file(500000);
  return file;
}

void Import(benchmark::State& state, const CurveFile& file) {
  for (auto _ : state) {
    ColorTransferFunction color;
    OpacityTransferFunction opacity;
    benchmark::DoNotOptimize(ImportCurveFile(file.path, &color, &opacity));
    benchmark::DoNotOptimize(color.count + opacity.count);
  }
}

void BM_ImportEditorsCurveFile(benchmark::State& state) { Import(state, Small()); }
void BM_ImportHugeCurveFile(benchmark::State& state) { Import(state, Huge()); }

// The peer: the same file read into a snapshot, no row looked at.
void BM_SnapshotOfHugeCurveFile(benchmark::State& state) {
  for (auto _ : state) {
    const platform::ProfileSnapshot snapshot(Huge().path);
    benchmark::DoNotOptimize(snapshot.GetString("vxView", "Version", "", 64));
  }
}

BENCHMARK(BM_ImportEditorsCurveFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportHugeCurveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotOfHugeCurveFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
