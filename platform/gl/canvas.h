// The OpenGL canvas of a window: a native child window with a rendering context and a loading
// context that share their objects (textures, buffers, programs).
#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QWidget>

#include "platform/gl/setup.h"

namespace platform {

namespace gl_detail {
class ContextPair;
class CanvasWindow;
}  // namespace gl_detail

class GlCanvas : public QWidget {
 public:
  // Creates the native window and both contexts at once (GLEW initialised in each); context 0 is
  // left current. Needs a QApplication made after PrepareOpenGl().
  explicit GlCanvas(QWidget* parent = nullptr);
  ~GlCanvas() override;

  // Both contexts exist, share, and have their GL entry points.
  bool IsValid() const;
  // which: 0 the rendering context, 1 the loading context; both on this canvas's window.
  bool MakeCurrent(int which = 0);
  void DoneCurrent();
  // Shows the back buffer. False when there is nothing to show (invalid, or not on screen).
  bool SwapBuffers();

  // Size of the drawable in device pixels.
  int Width() const;
  int Height() const;
  // The window is mapped and can be drawn into.
  bool IsExposed() const;
  // The framebuffer that stands for the window (0 here; see GlOffscreen).
  unsigned DefaultFramebuffer() const { return 0; }

  // Called with context 0 current: on an expose or after Update() (the handler renders and calls
  // SwapBuffers), and when the size changes (device pixels). Both run on the UI thread.
  void SetPaintHandler(std::function<void()> handler) { paint_ = std::move(handler); }
  void SetResizeHandler(std::function<void(int width, int height)> handler) {
    resize_ = std::move(handler);
  }
  // Asks for a paint on the next frame.
  void Update();

  // The back buffer's colour (context 0 made current), top row first; call before SwapBuffers.
  QImage GrabFramebuffer();

 private:
  friend class gl_detail::CanvasWindow;
  void Paint();
  void Resized();

  gl_detail::CanvasWindow* window_ = nullptr;
  QSize swappedSize_;  // drawable size at the last buffer swap
  std::unique_ptr<gl_detail::ContextPair> contexts_;
  std::function<void()> paint_;
  std::function<void(int, int)> resize_;
};

}  // namespace platform
