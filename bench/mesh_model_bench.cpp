// Loading a mesh model: a binary STL of about one million triangles (a finely tessellated
// sphere, every triangle with its own three vertices as STL stores them) read, welded and given
// its edge adjacency, against assimp's importer with vertex joining on the same file in the same
// run. Target: within 2 times of assimp. The assimp peer is built only when assimp is found
// (scripts/install-deps --bench installs it).
//   build/bench/bench_mesh_model
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "workstation/views/mesh_model.h"

#ifdef VX_BENCH_WITH_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#endif

namespace {

using vx::Point3;

// rings x segments quads, two triangles each (the pole rows one): 1000 x 500 gives ~1M.
constexpr int kRings = 500;
constexpr int kSegments = 1000;

const std::string& StlPath() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "vx_bench_sphere_1m.stl").string();
    const auto at = [](int i, int j) {
      const double th = std::numbers::pi * i / kRings;
      const double ph = 2 * std::numbers::pi * (j % kSegments) / kSegments;
      return Point3{static_cast<float>(50 * std::sin(th) * std::cos(ph)),
                    static_cast<float>(50 * std::sin(th) * std::sin(ph)),
                    static_cast<float>(50 * std::cos(th))};
    };
    std::vector<std::uint8_t> bytes(84, ' ');
    std::uint32_t count = 0;
    const auto put = [&](Point3 a, Point3 b, Point3 c) {
      float rec[12] = {0, 0, 0, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
      const std::size_t at0 = bytes.size();
      bytes.resize(at0 + 50, 0);
      std::memcpy(&bytes[at0], rec, 48);
      ++count;
    };
    for (int i = 0; i < kRings; ++i) {
      for (int j = 0; j < kSegments; ++j) {
        if (i > 0) put(at(i, j), at(i + 1, j), at(i, j + 1));
        if (i < kRings - 1) put(at(i, j + 1), at(i + 1, j), at(i + 1, j + 1));
      }
    }
    std::memcpy(&bytes[80], &count, 4);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

void BM_ModelLoad(benchmark::State& state) {
  const std::string& path = StlPath();
  std::size_t edges = 0;
  for (auto _ : state) {
    vx::tridex::ModelDataSTL model;
    if (model.Load(path) != 1) state.SkipWithError("load failed");
    edges = model.adjacency.edges.size();
    benchmark::DoNotOptimize(edges);
  }
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->MinTime(3.0);

#ifdef VX_BENCH_WITH_ASSIMP
void BM_AssimpJoinVertices(benchmark::State& state) {
  const std::string& path = StlPath();
  std::size_t vertices = 0;
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_JoinIdenticalVertices);
    if (scene == nullptr || scene->mNumMeshes == 0) state.SkipWithError("assimp failed");
    vertices = scene != nullptr && scene->mNumMeshes ? scene->mMeshes[0]->mNumVertices : 0;
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_AssimpJoinVertices)->Unit(benchmark::kMillisecond)->MinTime(3.0);
#endif

}  // namespace

BENCHMARK_MAIN();
