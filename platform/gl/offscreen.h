// A headless stand-in for GlCanvas, for tests and batch rendering: the same pair of shared
// contexts on an offscreen surface, drawing into a framebuffer object of a chosen size.
#pragma once

#include <memory>

#include <QImage>

#include "platform/gl/setup.h"

class QOffscreenSurface;

namespace platform {

namespace gl_detail {
class ContextPair;
struct Framebuffer;
}  // namespace gl_detail

class GlOffscreen {
 public:
  // Needs a QGuiApplication (made after PrepareOpenGl()) and the GUI thread. Context 0 is left
  // current with DefaultFramebuffer() bound.
  explicit GlOffscreen(int width = 256, int height = 256);
  ~GlOffscreen();
  GlOffscreen(const GlOffscreen&) = delete;
  GlOffscreen& operator=(const GlOffscreen&) = delete;

  bool IsValid() const;
  // which 0: the rendering context, with DefaultFramebuffer() bound for drawing and reading;
  // which 1: the loading context (framebuffer objects are not shared, so it draws nowhere useful).
  bool MakeCurrent(int which = 0);
  void DoneCurrent();
  // Nothing is shown; flushes and reports success when valid.
  bool SwapBuffers();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // New size of the framebuffer; its content is lost. False for an empty size or on failure.
  bool Resize(int width, int height);

  // The framebuffer object that stands in for the window: code that binds 0 to reach the window
  // binds this instead.
  unsigned DefaultFramebuffer() const;

  // Its colour (context 0 made current), top row first.
  QImage GrabFramebuffer();

 private:
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<gl_detail::ContextPair> contexts_;
  std::unique_ptr<gl_detail::Framebuffer> framebuffer_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace platform
