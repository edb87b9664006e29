#include "platform/gl/canvas.h"

#include <cmath>

#include <QEvent>
#include <QExposeEvent>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/gl/context_pair.h"

namespace platform {
namespace gl_detail {

// The window itself has no alpha: what a renderer leaves with alpha 0 must not let a compositor
// show through the canvas.
QSurfaceFormat CanvasFormat() {
  QSurfaceFormat f = GlSurfaceFormat();
  f.setAlphaBufferSize(0);
  return f;
}

// The native window the contexts draw into. It takes no input: mouse and keys go through to the
// canvas widget (and its parents) as with any other widget.
class CanvasWindow : public QWindow {
 public:
  explicit CanvasWindow(GlCanvas* canvas) : canvas_(canvas) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(CanvasFormat());
    setFlag(Qt::WindowTransparentForInput);
  }

 protected:
  void exposeEvent(QExposeEvent*) override {
    if (isExposed()) canvas_->Paint();
  }
  void resizeEvent(QResizeEvent*) override { canvas_->Resized(); }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::UpdateRequest) {
      canvas_->Paint();
      return true;
    }
    return QWindow::event(e);
  }

 private:
  GlCanvas* canvas_;
};

}  // namespace gl_detail

GlCanvas::GlCanvas(QWidget* parent)
    : QWidget(parent), contexts_(std::make_unique<gl_detail::ContextPair>()) {
  window_ = new gl_detail::CanvasWindow(this);
  QWidget* container = QWidget::createWindowContainer(window_, this);
  // The container only shows the window: the pointer goes to the canvas itself. As a widget of
  // its own under the pointer it would take the moves, and without mouse tracking of its own it
  // drops every move made with no button held, so a canvas that tracks the pointer never saw one.
  container->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(container);
  // The native window exists from here on, so the contexts can be made before the first show.
  window_->create();
  contexts_->Create(window_, gl_detail::CanvasFormat());
}

GlCanvas::~GlCanvas() {
  // The contexts go before the window they were current on.
  contexts_.reset();
}

bool GlCanvas::IsValid() const { return contexts_->IsValid(); }

bool GlCanvas::MakeCurrent(int which) {
  if (!contexts_->MakeCurrent(which, window_)) return false;
  // A software rasteriser keeps drawing at the old size until a swap shows it the new one; the
  // frame about to be drawn replaces whatever this swap puts on screen.
  const QSize size(Width(), Height());
  if (contexts_->SoftwareRenderer() && size != swappedSize_ && window_->isExposed()) {
    contexts_->Current()->swapBuffers(window_);
    swappedSize_ = size;
  }
  return true;
}

void GlCanvas::DoneCurrent() { contexts_->DoneCurrent(); }

bool GlCanvas::SwapBuffers() {
  if (!IsValid() || !window_->isExposed()) return false;
  QOpenGLContext* c = contexts_->Current();
  if (!c) {
    if (!MakeCurrent(0)) return false;
    c = contexts_->Current();
  }
  c->swapBuffers(window_);
  swappedSize_ = QSize(Width(), Height());
  return true;
}

int GlCanvas::Width() const {
  return int(std::lround(window_->width() * window_->devicePixelRatio()));
}

int GlCanvas::Height() const {
  return int(std::lround(window_->height() * window_->devicePixelRatio()));
}

bool GlCanvas::IsExposed() const { return window_->isExposed(); }

void GlCanvas::Update() { window_->requestUpdate(); }

QImage GlCanvas::GrabFramebuffer() {
  if (!MakeCurrent(0)) return {};
  return gl_detail::ReadColor(0, Width(), Height());
}

void GlCanvas::Paint() {
  if (paint_ && MakeCurrent(0)) paint_();
}

void GlCanvas::Resized() {
  if (resize_ && MakeCurrent(0)) resize_(Width(), Height());
}

}  // namespace platform
