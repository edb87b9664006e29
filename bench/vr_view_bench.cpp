// Speed of the volume rendering view while the user turns it: a 512 x 512 x 400 16-bit head
// phantom in a 1024 x 768 view, one frame per one-pixel rotate drag step (the drag switches the
// adaptive ray step on: twice the base step here), composite with the default curves and as a
// maximum-intensity projection, each frame with the entry/exit pass, the ray pass, the GL
// overlays (frame, centre marker, orientation box) and the blit to the window. The peer in the
// same run is a bare ray march: the same entry/exit pass and the same step count per ray, only
// the volume samples and their maximum (no curves, shading, cut, index or overlays). The still
// frames at the base step after the release are measured too. Runs on the X server's OpenGL
// (Mesa's llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_vr_view
//   LP_NUM_THREADS=2 xvfb-run ... (llvmpipe on two cores)
// The composite skips the blocks its curves leave empty; BM_RotateDragFrameUnskipped is the same
// drag marching every sample.
// Targets: the interactive frame within 1.3 times the bare march and at least 8 frames/s.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/gl_bench_scene.h"
#include "platform/gl/offscreen.h"
#include "shared/matrix4.h"
#include "tests/workstation/views/vr_fixture.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/views/vr_block_grid.h"

namespace {

using namespace vx::tridex;
using vx::SetIdentity4x4;

constexpr int kW = 512, kH = 512, kN = 400;
constexpr int kCanvasW = 1024, kCanvasH = 768;
constexpr float kSpacing = 0.5f;
// The render host's base ray step (texture units); the adaptive step doubles it here.
constexpr float kBaseStep = 0.00138f;

// Stored values of a head: CT value + 1024 (air 0, skin and brain about 1060, skull 2300,
// contrast-filled vessels 3000), x fastest.
std::vector<std::uint16_t> Head() {
  std::vector<std::uint16_t> v(std::size_t(kW) * kH * kN);
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double u = (x + 0.5) / kW, w = (y + 0.5) / kH, t = (z + 0.5) / kN;
        const double a = (u - 0.5) / 0.42, b = (w - 0.5) / 0.46, c = (t - 0.5) / 0.44;
        const double r = std::sqrt(a * a + b * b + c * c);
        double value = 0.0;
        if (r < 1.0) value = 1060.0;
        if (r < 0.93 && r >= 0.86) value = 2300.0;
        if (r < 0.86) value = 1035.0 + 12.0 * std::sin(40.0 * u) * std::cos(30.0 * t);
        if (r < 0.8 && std::hypot(u - 0.5 - 0.08 * std::sin(9.0 * t), w - 0.6) < 0.02)
          value = 3000.0;
        v[(std::size_t(z) * kH + y) * kW + x] = std::uint16_t(value);
      }
  return v;
}

// The bare march: entry and exit from the core's images, the same jitter-free step count.
constexpr const char* kBareVertex = R"(#version 450 core
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
constexpr const char* kBareFragment = R"(#version 450 core
layout(location = 0) out vec4 colour;
uniform sampler3D volumeMap;
uniform sampler2D entryMap;
uniform sampler2D exitMap;
uniform float stepLength;
void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec4 front = texelFetch(entryMap, pixel, 0), back = texelFetch(exitMap, pixel, 0);
  if (front.a <= 0.0 || back.a <= 0.0) { colour = vec4(0.0); return; }
  vec3 ray = back.xyz - front.xyz;
  float len = length(ray);
  vec3 dir = len > 0.0 ? ray / len : vec3(0.0, 0.0, 1.0);
  float best = 0.0;
  for (int i = 0; i < 4096; ++i) {
    float t = float(i) * stepLength;
    if (t > len) break;
    best = max(best, textureLod(volumeMap, front.xyz + dir * t, 0.0).r);
  }
  colour = vec4(vec3(best), 1.0);
}
)";

GLuint Compile(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  return ok ? shader : 0;
}

struct Scene {
  std::unique_ptr<platform::GlOffscreen> surface;
  std::unique_ptr<vxViewCore> core;
  std::unique_ptr<vx::tridex::test::VrManager> canvas;
  std::unique_ptr<GlBufferPrimitives> primitives;
  VolumeData volume;
  WindowVR* view = nullptr;
  GLuint bare = 0, vao = 0;
  GLuint volumeTexture = 0;
  int dragX = kCanvasW / 2, dragDirection = 1;
  bool ready = false;

  Scene() {
    static int argc = 1;
    static char name[] = "bench_vr_view";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    new QApplication(argc, argv);  // lives until exit, with the contexts
    surface = std::make_unique<platform::GlOffscreen>(kCanvasW, kCanvasH);
    core = CreateViewCore();
    if (!surface->IsValid() || !core->Init(surface.get())) return;
    core->CreateWork();
    for (int type : {kCanvasFramebuffer, kWorkFramebuffer, kMeshFramebuffer, kEntryFramebuffer,
                     kExitFramebuffer})
      core->GetMemoryObject(type, 0)->CreateFramebuffer(kCanvasW, kCanvasH);
    glViewport(0, 0, kCanvasW, kCanvasH);
    // The volume as the loader lays it out: data, an empty cut volume, an index volume of slot 0.
    volume.size[0] = kW, volume.size[1] = kH, volume.size[2] = kN;
    for (float& s : volume.spacing) s = kSpacing;
    volume.textureOffset = 1024;
    {
      const std::vector<std::uint16_t> samples = Head();
      const std::int32_t id = core->AddMemoryObject(kVolumeDataTexture);
      MemoryInterface* data = core->FindMemoryObject(id);
      data->Upload3D(samples.data(), kW, kH, kN);
      volume.dataTextures.Append(id);
      volumeTexture = data->GetTextureName();
    }
    {
      const std::vector<std::uint8_t> zeros(std::size_t(kW) * kH * kN, 0);
      for (int type : {kCutVolumeTexture, kIndexVolumeTexture}) {
        const std::int32_t id = core->AddMemoryObject(type);
        core->FindMemoryObject(id)->Upload3D(zeros.data(), kW, kH, kN);
        (type == kCutVolumeTexture ? volume.cutTextures : volume.indexTextures).Append(id);
      }
    }
    canvas = std::make_unique<vx::tridex::test::VrManager>(kCanvasW, kCanvasH);
    canvas->host.core = core.get();
    primitives = std::make_unique<GlBufferPrimitives>();
    canvas->host.gl = primitives.get();
    canvas->host.rayStep = kBaseStep;
    ViewVolumeGeometry g;
    SetIdentity4x4(g.fitting);
    g.fitting[0] = kW * kSpacing, g.fitting[5] = kH * kSpacing, g.fitting[10] = kN * kSpacing;
    std::memcpy(g.texture, g.fitting, sizeof g.texture);
    SetIdentity4x4(g.patientOrientation);
    canvas->host.volumes[0] = g;
    canvas->host.data[0] = &volume;
    canvas->host.volumeCentre = canvas->host.rotationCentre = {
        g.fitting[0] * 0.5f, g.fitting[5] * 0.5f, g.fitting[10] * 0.5f};
    view = canvas->Add<WindowVR>(0, 0, 1, 1);
    view->ResetViewFrame();
    const float axis[3] = {0.2f, 0.1f, 1.0f};
    view->RotateAboutAxis(axis, 0.6f);
    canvas->manager.Activate(0);
    // The bare march program.
    const GLuint vs = Compile(GL_VERTEX_SHADER, kBareVertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kBareFragment);
    if (!vs || !fs) return;
    bare = glCreateProgram();
    glAttachShader(bare, vs);
    glAttachShader(bare, fs);
    glLinkProgram(bare);
    GLint linked = 0;
    glGetProgramiv(bare, GL_LINK_STATUS, &linked);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!linked) return;
    glGenVertexArrays(1, &vao);
    ready = true;
  }

  void SetMip(bool on) {
    ViewRenderParams* p = view->GetRenderParameters();
    p->words[ViewRenderParams::kMipFlag] = on ? 1 : 0;
    p->words[ViewRenderParams::kWindowWidth] = 2000;
    p->words[ViewRenderParams::kWindowLevel] = 600;
  }

  // What the canvas shows after a redraw of the view: its pass, its GL overlays, the window.
  void Frame() {
    MemoryInterface* work = core->GetMemoryObject(kWorkFramebuffer, 0);
    MemoryInterface* destination = core->GetMemoryObject(kCanvasFramebuffer, 0);
    view->Invalidate();
    view->Render(work, destination);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination->GetGlName());
    glViewport(0, 0, kCanvasW, kCanvasH);
    canvas->manager.DrawOverlaysGl();
    core->BlitToWindow(kCanvasW, kCanvasH);
    glFinish();
  }

  // One step of a rotate drag: the pointer moves one pixel (back and forth over 200 pixels).
  void DragStep() {
    if (dragX > kCanvasW / 2 + 100 || dragX < kCanvasW / 2 - 100) dragDirection = -dragDirection;
    dragX += dragDirection;
    view->OnMouseMove(1, {dragX, kCanvasH / 2});
  }
  void BeginDrag() {
    view->OnMouseMove(0, {dragX, kCanvasH / 2});
    view->OnLButtonDown(1, {dragX, kCanvasH / 2});
  }
  void EndDrag() { view->OnLButtonUp(0, {dragX, kCanvasH / 2}); }

  // The bare march over the view's current rays at `step`.
  void BareFrame(float step) {
    float m[16];
    view->ComputeMatrix(m);
    core->DrawDataBoxFaces(m);
    MemoryInterface* work = core->GetMemoryObject(kWorkFramebuffer, 0);
    core->BeginTarget(0, 0, kCanvasW, kCanvasH, work);
    glUseProgram(bare);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, volumeTexture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, core->GetMemoryObject(kEntryFramebuffer, 0)->GetTextureName());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, core->GetMemoryObject(kExitFramebuffer, 0)->GetTextureName());
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(bare, "volumeMap"), 0);
    glUniform1i(glGetUniformLocation(bare, "entryMap"), 1);
    glUniform1i(glGetUniformLocation(bare, "exitMap"), 2);
    glUniform1f(glGetUniformLocation(bare, "stepLength"), step);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glFinish();
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

void Report(benchmark::State& state, float step) {
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["step"] = step;
  state.counters["threads"] = bench::Threads();
}

// Argument: 1 for the projection, 0 for the composite.
void BM_RotateDragFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  scene.SetMip(state.range(0) != 0);
  scene.BeginDrag();
  scene.DragStep();
  scene.Frame();
  for (auto _ : state) {
    scene.DragStep();
    scene.Frame();
  }
  Report(state, scene.canvas->host.GetRayStep());
  scene.EndDrag();
}
BENCHMARK(BM_RotateDragFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The composite's peer: the same drag frames marching every sample, no empty-space skipping.
void BM_RotateDragFrameUnskipped(benchmark::State& state) {
  VrEmptySpaceSkipping = false;
  BM_RotateDragFrame(state);
  VrEmptySpaceSkipping = true;
}
BENCHMARK(BM_RotateDragFrameUnskipped)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same rays and step count with nothing but the samples and their maximum.
void BM_BareMarch(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  const float step = kBaseStep * float(state.range(0));
  scene.BareFrame(step);
  for (auto _ : state) scene.BareFrame(step);
  Report(state, step);
}
BENCHMARK(BM_BareMarch)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the first composite of a volume waits for: the empty-space grid and the smoothed copy
// of the whole 512 x 512 x 400 volume, made afresh.
void BM_BlockGridBuild(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  auto* data = dynamic_cast<Texture3D*>(scene.core->FindMemoryObject(scene.volume.dataTextures[0]));
  const float table[2] = {0, 1};
  VrSampleClass c;
  c.table = table, c.tableSize = 2;
  for (auto _ : state) {
    VrBlockGrid grid;
    benchmark::DoNotOptimize(grid.Update(*scene.core, *data, c));
    glFinish();
    grid.Release();
  }
  state.counters["threads"] = bench::Threads();
}
BENCHMARK(BM_BlockGridBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The still frame after the release: the base step, and the value map read for picks.
void BM_StillFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  scene.SetMip(state.range(0) != 0);
  scene.Frame();
  for (auto _ : state) scene.Frame();
  Report(state, scene.canvas->host.GetRayStep());
}
BENCHMARK(BM_StillFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
