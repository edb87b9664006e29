// Internal: the two contexts of one surface (rendering and loading) that share their objects.
#pragma once

#include <memory>

#include <QImage>
#include <QSurfaceFormat>

class QObject;
class QOpenGLContext;
class QSurface;

namespace platform::gl_detail {

class ContextPair {
 public:
  ContextPair();
  ~ContextPair();
  ContextPair(const ContextPair&) = delete;
  ContextPair& operator=(const ContextPair&) = delete;

  // Creates both contexts with the surface's format and initialises GLEW in each; leaves context
  // 0 current. False when a context cannot be made, they do not share, or GLEW fails.
  bool Create(QSurface* surface, const QSurfaceFormat& format);
  bool IsValid() const { return valid_; }
  bool MakeCurrent(int which, QSurface* surface);
  void DoneCurrent();
  // The context of ours that is current on this thread, or null.
  QOpenGLContext* Current() const;
  // Mesa's software rasterisers take a window's new size only at a buffer swap.
  bool SoftwareRenderer() const { return software_; }

 private:
  std::unique_ptr<QOpenGLContext> contexts_[2];
  bool valid_ = false;
  bool software_ = false;
};

// The share group (a QOpenGLContextGroup) of the current context, or null when none is current.
QObject* CurrentShareGroup();

// Implemented next to the GL calls (they need GLEW's headers, which Qt's GL headers clash with).
// glewInit for the current context; true when the GL entry points are usable.
bool InitGlewForCurrentContext();
bool IsSoftwareRenderer();
// Draws once into a throwaway framebuffer, so that a software rasteriser has begun its first frame.
void PrimeRasteriser();

// Colour RGBA8 and depth 24 / stencil 8 renderbuffers in one framebuffer object, for a surface
// without a window. Zero names when it cannot be made complete.
struct Framebuffer {
  unsigned fbo = 0;
  unsigned color = 0;
  unsigned depthStencil = 0;
};
Framebuffer CreateFramebuffer(int width, int height);
void DeleteFramebuffer(Framebuffer& names);
void BindFramebuffer(unsigned fbo);
void FlushGl();
// Waits until the current context's commands are complete.
void FinishGl();
// The colour of framebuffer fbo (0: the window's back buffer), top row first.
QImage ReadColor(unsigned fbo, int width, int height);

}  // namespace platform::gl_detail
