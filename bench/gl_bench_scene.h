// What the view benches that draw into an offscreen GL surface share: the test volume and the
// program's QApplication, surface and render core with the canvas, work and model targets.
// Call on the main thread, once per program.
#pragma once

#include <GL/glew.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl/offscreen.h"
#include "workstation/gpu/view_core.h"

namespace vx::tridex::bench {

// As many threads as llvmpipe runs, so a CPU peer gets the same share of the machine.
inline int Threads() {
  if (const char* n = std::getenv("LP_NUM_THREADS")) return std::max(1, std::atoi(n));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

// A smooth 16-bit volume with some structure (rings about the centre, a ramp along x), x fastest.
inline std::vector<std::uint16_t> RingSamples(int w, int h, int n) {
  std::vector<std::uint16_t> v(std::size_t(w) * h * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double u = (x + 0.5) / w, s = (y + 0.5) / h, t = (z + 0.5) / n;
        const double r = std::hypot(std::hypot(u - 0.5, s - 0.5), t - 0.5);
        v[(std::size_t(z) * h + y) * w + x] =
            std::uint16_t(20000.0 + 15000.0 * std::cos(18.0 * r) + 5000.0 * std::sin(9.0 * u));
      }
  return v;
}

// The QApplication (it lives until exit, with the contexts), an offscreen surface of the given size
// and a render core on it with its work set and the canvas, work and model framebuffers. Returns
// false, leaving `core` unusable, when the X server offers no usable OpenGL.
inline bool OpenGlBench(const char* program, int width, int height,
                        std::unique_ptr<platform::GlOffscreen>& surface,
                        std::unique_ptr<vxViewCore>& core) {
  static int argc = 1;
  static std::string name = program;
  static char* argv[] = {name.data(), nullptr};
  platform::PrepareOpenGl();
  new QApplication(argc, argv);
  surface = std::make_unique<platform::GlOffscreen>(width, height);
  core = CreateViewCore();
  if (!surface->IsValid() || !core->Init(surface.get())) return false;
  core->CreateWork();
  for (int type : {kCanvasFramebuffer, kWorkFramebuffer, kMeshFramebuffer})
    core->GetMemoryObject(type, 0)->CreateFramebuffer(width, height);
  return true;
}

}  // namespace vx::tridex::bench
