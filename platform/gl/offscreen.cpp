/*
 * Draws into a framebuffer object that lives in context 0 of a shared pair, on a surface that is
 * never shown. Making, resizing and deleting that framebuffer each need context 0 current first.
 * An object whose new framebuffer cannot be made stays invalid until a later Resize succeeds.
 */
#include "platform/gl/offscreen.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "platform/gl/context_pair.h"

namespace platform {

GlOffscreen::GlOffscreen(int width, int height)
    : surface_(std::make_unique<QOffscreenSurface>()),
      contexts_(std::make_unique<gl_detail::ContextPair>()),
      framebuffer_(std::make_unique<gl_detail::Framebuffer>()) {
  surface_->setFormat(GlSurfaceFormat());
  surface_->create();
  if (surface_->isValid() && contexts_->Create(surface_.get(), GlSurfaceFormat()))
    Resize(width, height);
}

GlOffscreen::~GlOffscreen() {
  // Deleting the framebuffer needs context 0; whoever else was current stays current.
  QOpenGLContext* previous = QOpenGLContext::currentContext();
  QSurface* previousSurface = previous ? previous->surface() : nullptr;
  // Worked out while the pair still exists: a previous context of ours is destroyed below and must
  // not be made current again.
  const bool ours = previous && contexts_->Current() == previous;
  if (framebuffer_->fbo && contexts_->MakeCurrent(0, surface_.get()))
    gl_detail::DeleteFramebuffer(*framebuffer_);
  contexts_.reset();
  if (previous && !ours && previousSurface) previous->makeCurrent(previousSurface);
}

bool GlOffscreen::IsValid() const { return contexts_->IsValid() && framebuffer_->fbo != 0; }

bool GlOffscreen::MakeCurrent(int which) {
  if (!contexts_->MakeCurrent(which, surface_.get())) return false;
  // The name was made in context 0 and does not exist as a framebuffer in context 1.
  if (which == 0) gl_detail::BindFramebuffer(framebuffer_->fbo);
  return true;
}

void GlOffscreen::DoneCurrent() { contexts_->DoneCurrent(); }

bool GlOffscreen::SwapBuffers() {
  if (!IsValid()) return false;
  if (contexts_->Current()) gl_detail::FlushGl();
  return true;
}

bool GlOffscreen::Resize(int width, int height) {
  // An empty size is refused before anything is deleted, so the old framebuffer and its size
  // survive.
  if (width <= 0 || height <= 0 || !contexts_->MakeCurrent(0, surface_.get())) return false;
  gl_detail::DeleteFramebuffer(*framebuffer_);
  *framebuffer_ = gl_detail::CreateFramebuffer(width, height);
  width_ = framebuffer_->fbo ? width : 0;
  height_ = framebuffer_->fbo ? height : 0;
  gl_detail::BindFramebuffer(framebuffer_->fbo);
  return framebuffer_->fbo != 0;
}

unsigned GlOffscreen::DefaultFramebuffer() const { return framebuffer_->fbo; }

QImage GlOffscreen::GrabFramebuffer() {
  // MakeCurrent may switch the calling thread to context 0, which then stays current.
  if (!IsValid() || !MakeCurrent(0)) return {};
  return gl_detail::ReadColor(framebuffer_->fbo, width_, height_);
}

}  // namespace platform
