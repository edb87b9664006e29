/*
 * Decides whether iso-surfaces are triangulated on the CPU or by a geometry stage: a forced
 * process-wide choice wins, otherwise the renderer name of the current GL context is searched for
 * software rasterisers.
 */
#include <GL/glew.h>

#include "workstation/gpu/gl_renderer.h"

#include <atomic>
#include <string_view>

namespace vx::tridex {
namespace {

std::atomic<SurfacePath> forcedSurfacePath{SurfacePath::kAuto};

}  // namespace

bool IsSoftwareGl() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer) return false;
  const std::string_view r(renderer);
  for (const std::string_view name : {"llvmpipe", "softpipe", "swrast"})
    if (r.find(name) != std::string_view::npos) return true;
  return false;
}

void ForceSurfacePath(SurfacePath path) { forcedSurfacePath.store(path); }

// A forced path is answered without asking the GL.
bool SurfaceTrianglesOnCpu() {
  switch (forcedSurfacePath.load()) {
    case SurfacePath::kGeometryStage: return false;
    case SurfacePath::kCpuTriangles: return true;
    case SurfacePath::kAuto: break;
  }
  return IsSoftwareGl();
}

}  // namespace vx::tridex
