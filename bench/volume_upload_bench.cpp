// Speed of the volume upload: a 512 x 512 x 400 16-bit raw file (200 MiB, in the page cache) read
// in 10 MiB chunks, scanned for its minimum, rescaled and written into the data texture, against
// its peer in the same run: reading the same bytes whole into memory and one bare glTexImage3D of
// them. Runs on the X server's OpenGL (Mesa's llvmpipe in CI):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_volume_upload
// Target: the upload (textures made inside it) within 1.3 x the peer.
#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/gl/offscreen.h"
#include "tests/support/temp_dir.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"

namespace {

using vx::tridex::VolumeData;

constexpr int kWidth = 512, kHeight = 512, kSlices = 400;
constexpr std::size_t kBytes = std::size_t(kWidth) * kHeight * kSlices * 2;

class Host : public vx::tridex::VolumeUploadHost {
 public:
  explicit Host(vx::tridex::vxViewCore& core) : core_(core) {}
  vx::tridex::vxViewCoreInterface& UploadCore() override { return core_; }
  void Notify(std::uint32_t, std::intptr_t, std::intptr_t) override {}
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  void SetRenderError(const std::string& text) override {
    std::fprintf(stderr, "render error: %s\n", text.c_str());
  }
  void PumpMessages() override {}
  void RenderLoadingFrame() override {}

 private:
  vx::tridex::vxViewCore& core_;
};

// The canvas, its core and the raw file, made once.
struct Scene {
  vx::test::TempDir dir{"vx_bench_volume_"};
  std::string path;
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vx::tridex::vxViewCore> core;
  std::unique_ptr<Host> host;
  std::vector<std::uint8_t> whole;  // the peer's buffer, touched once before timing
  bool ready = false;

  Scene() {
    static int argc = 1;
    static char name[] = "bench_volume_upload";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    new QApplication(argc, argv);  // lives until exit, with the contexts
    surface = std::make_unique<platform::GlOffscreen>(64, 64);
    core = vx::tridex::CreateViewCore();
    if (!dir.Ok() || !surface->IsValid() || !core->Init(surface.get())) return;
    core->CreateWork();
    host = std::make_unique<Host>(*core);
    // A CT-like volume: air, soft tissue and bone, as raw signed samples.
    path = dir / "volume.raw";
    std::vector<std::int16_t> slice(std::size_t(kWidth) * kHeight);
    std::ofstream out(path, std::ios::binary);
    for (int z = 0; z < kSlices; ++z) {
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const int dx = x - 256, dy = y - 256, r2 = dx * dx + dy * dy;
          slice[std::size_t(y) * kWidth + x] =
              std::int16_t(r2 > 200 * 200   ? 0
                           : r2 > 180 * 180 ? 2200
                                            : 1040 + (x + y + z) % 60);
        }
      out.write(reinterpret_cast<const char*>(slice.data()), std::streamsize(slice.size() * 2));
    }
    out.close();
    whole.resize(kBytes, 1);
    ReadWhole();  // warms the page cache
    ready = true;
  }

  bool ReadWhole() {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

  std::unique_ptr<VolumeData> Record() const {
    auto v = std::make_unique<VolumeData>();
    v->size[0] = kWidth;
    v->size[1] = kHeight;
    v->size[2] = kSlices;
    v->bitsAllocated = 16;
    v->dataPath = path;
    v->rescale = 1;
    v->slope = 1.0f;
    v->intercept = -1024;
    return v;
  }

  void Release(VolumeData& v) {
    for (auto* list : {&v.dataTextures, &v.cutTextures, &v.indexTextures}) {
      for (std::int32_t id : *list) core->RemoveMemoryObject(id);
      list->Free();
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The upload as the host runs it: the record's five textures are made inside the load.
void BM_VolumeUpload(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no file");
    return;
  }
  vx::tridex::VolumeUpload upload(*scene.host);
  for (auto _ : state) {
    std::unique_ptr<VolumeData> v = scene.Record();
    if (upload.LoadDataFile(*v) != 1) {
      state.SkipWithError("load failed");
      break;
    }
    glFinish();
    state.PauseTiming();
    scene.Release(*v);
    glFinish();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}
BENCHMARK(BM_VolumeUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The data load alone, into textures made before the clock starts.
void BM_VolumeUploadIntoMadeTextures(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no file");
    return;
  }
  vx::tridex::VolumeUpload upload(*scene.host);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<VolumeData> v = scene.Record();
    upload.CreateTextures(*v);
    glFinish();
    state.ResumeTiming();
    if (upload.LoadDataFile(*v) != 1) {
      state.SkipWithError("load failed");
      break;
    }
    glFinish();
    state.PauseTiming();
    scene.Release(*v);
    glFinish();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}
BENCHMARK(BM_VolumeUploadIntoMadeTextures)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The peer: the same bytes read whole, then one glTexImage3D into a new 16-bit texture.
void BM_ReadAndTexImage3D(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no file");
    return;
  }
  for (auto _ : state) {
    if (!scene.ReadWhole()) {
      state.SkipWithError("read failed");
      break;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, kWidth, kHeight, kSlices, 0, GL_RED, GL_UNSIGNED_SHORT,
                 scene.whole.data());
    glFinish();
    state.PauseTiming();
    glDeleteTextures(1, &texture);
    glFinish();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}
BENCHMARK(BM_ReadAndTexImage3D)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The peer of the whole load: the same read and glTexImage3D, plus the four empty 8-bit textures
// (cut and the three index textures) that the layout makes beside the data texture.
void BM_ReadAndTexImage3DWithLayout(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no file");
    return;
  }
  for (auto _ : state) {
    if (!scene.ReadWhole()) {
      state.SkipWithError("read failed");
      break;
    }
    GLuint textures[5] = {};
    glGenTextures(5, textures);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_3D, textures[0]);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, kWidth, kHeight, kSlices, 0, GL_RED, GL_UNSIGNED_SHORT,
                 scene.whole.data());
    for (int i = 1; i < 5; ++i) {
      glBindTexture(GL_TEXTURE_3D, textures[i]);
      glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, kWidth, kHeight, kSlices, 0, GL_RED, GL_UNSIGNED_BYTE,
                   nullptr);
    }
    glFinish();
    state.PauseTiming();
    glDeleteTextures(5, textures);
    glFinish();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}
BENCHMARK(BM_ReadAndTexImage3DWithLayout)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// What making one texture of the volume's size costs without data (the driver clears it): the
// share of the first benchmark that the second leaves out, once for each of the five textures.
void BM_MakeOneEmptyTexture(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no file");
    return;
  }
  for (auto _ : state) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, kWidth, kHeight, kSlices, 0, GL_RED, GL_UNSIGNED_SHORT,
                 nullptr);
    glFinish();
    state.PauseTiming();
    glDeleteTextures(1, &texture);
    glFinish();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MakeOneEmptyTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
