// The GL side of the contexts and surfaces. GLEW's header must come before any other GL header,
// and Qt's GL headers warn after it, so this file keeps away from QOpenGLContext.
#include <GL/glew.h>

#include "platform/gl/context_pair.h"

#include <string_view>
#include <utility>

namespace platform::gl_detail {

bool InitGlewForCurrentContext() {
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  // glewInit probes with calls that may leave an error behind; callers should not see it.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  if (result == GLEW_OK) return true;
  // Debian's GLEW is built for GLX. On an EGL context glewInit resolves every GL entry point and
  // only then fails to find a GLX display; the GL side is complete, so that result is usable.
  return result == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader && glBindFramebuffer &&
         glGenQueries && glTexImage3D;
}

bool IsSoftwareRenderer() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer) return false;
  const std::string_view r(renderer);
  return r.starts_with("llvmpipe") || r.starts_with("softpipe") || r.starts_with("swrast");
}

void PrimeRasteriser() {
  // Into a framebuffer of its own: a surfaceless context has no default framebuffer to clear.
  Framebuffer f = CreateFramebuffer(1, 1);
  if (!f.fbo) return;
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  DeleteFramebuffer(f);
}

Framebuffer CreateFramebuffer(int width, int height) {
  Framebuffer f;
  if (width <= 0 || height <= 0 || !glGenFramebuffers) return f;
  glGenRenderbuffers(1, &f.color);
  glBindRenderbuffer(GL_RENDERBUFFER, f.color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenRenderbuffers(1, &f.depthStencil);
  glBindRenderbuffer(GL_RENDERBUFFER, f.depthStencil);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &f.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.color);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            f.depthStencil);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) DeleteFramebuffer(f);
  return f;
}

void DeleteFramebuffer(Framebuffer& f) {
  if (f.fbo) glDeleteFramebuffers(1, &f.fbo);
  if (f.color) glDeleteRenderbuffers(1, &f.color);
  if (f.depthStencil) glDeleteRenderbuffers(1, &f.depthStencil);
  f = {};
}

void BindFramebuffer(unsigned fbo) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // Like a window's default framebuffer, draw into and read from the colour.
  if (fbo) {
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  }
}

void FlushGl() { glFlush(); }

void FinishGl() { glFinish(); }

QImage ReadColor(unsigned fbo, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  GLint oldRead = 0, oldBuffer = 0, oldPack = 0, oldAlign = 0, oldRow = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &oldPack);
  glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlign);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &oldRow);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glGetIntegerv(GL_READ_BUFFER, &oldBuffer);
  glReadBuffer(fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  glReadBuffer(GLenum(oldBuffer));
  glPixelStorei(GL_PACK_ROW_LENGTH, oldRow);
  glPixelStorei(GL_PACK_ALIGNMENT, oldAlign);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(oldPack));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(oldRead));
  // GL rows run bottom-up, an image's top-down.
  return std::move(image).mirrored();
}

}  // namespace platform::gl_detail
