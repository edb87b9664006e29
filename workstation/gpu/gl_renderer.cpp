#include <GL/glew.h>

#include "workstation/gpu/gl_renderer.h"

#include <string_view>

namespace vx::tridex {

bool IsSoftwareGl() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer) return false;
  const std::string_view r(renderer);
  return r.starts_with("llvmpipe") || r.starts_with("softpipe") || r.starts_with("swrast");
}

}  // namespace vx::tridex
