/*
 * Hands Qt's paint, resize and mouse events to the render host and routes the messages that come
 * back. Mouse moves are merged: mouseMoveEvent stores only the newest, and a zero timer passes it
 * on. Button and wheel events flush the stored move first, so the host receives input in the order
 * it happened. The canvas owns the host, the core and the display parameters, and the host works
 * on pointers to the other two.
 */
#include "workstation/shell/render_canvas.h"

#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/shell/canvas_notices.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/show_work.h"

namespace vx::tridex {

// The bits add up: the left button with Control gives 1 | 8 = 9.
std::uint32_t MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  std::uint32_t flags = 0;
  if (buttons & Qt::LeftButton) flags |= 1;
  if (buttons & Qt::RightButton) flags |= 2;
  if (modifiers & Qt::ShiftModifier) flags |= 4;
  if (modifiers & Qt::ControlModifier) flags |= 8;
  if (buttons & Qt::MiddleButton) flags |= 16;
  return flags;
}

namespace {

platform::Point PointOf(const QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return {p.x(), p.y()};
}

}  // namespace

RenderCanvas::RenderCanvas(platform::MessageTarget* owner, QWidget* parent)
    : platform::GlCanvas(parent),
      owner_(owner),
      params_(std::make_unique<DisplayParams>()),
      core_(std::make_unique<vxViewCore>()) {
  host_ = std::make_unique<ShowWork>(params_.get(), core_.get());
  // Without tracking, Qt reports moves only while a button is held.
  setMouseTracking(true);
  SetPaintHandler([this] { host_->RenderFrame(); });
  SetResizeHandler([this](int w, int h) {
    // A resize before Start has initialised the host is not passed on.
    if (host_->IsInitialised()) host_->Resize(w, h);
  });
}

RenderCanvas::~RenderCanvas() {
  // The host's GL objects go with the render context current, before the core.
  if (core_->IsInitialised()) core_->MakeCurrent();
  // params_ is released as a member after this body, so the host's pointer to it stays valid up to
  // here.
  host_.reset();
  core_.reset();
}

bool RenderCanvas::Start() {
  host_->Initialise(this, this);
  return host_->IsInitialised();
}

std::intptr_t RenderCanvas::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  switch (RouteCanvasNotice(msg)) {
    case CanvasRoute::kHandle:
      if (msg == WM_LABEL_EDIT_TEXT && editLabel_) editLabel_(int(wParam));
      if (msg == WM_VIEW_DRAG_STEP && dragStep_) dragStep_();
      return 0;
    case CanvasRoute::kRelay: {
      // The owner handles the message before the write-failure callback runs, and its result is
      // what the sender gets; without an owner that is 0.
      const std::intptr_t result = owner_ ? platform::SendMessage(owner_, msg, wParam, lParam) : 0;
      if (msg == WM_IMAGE_WRITE_FAILED && writeFailed_) writeFailed_();
      return result;
    }
    case CanvasRoute::kKeep: return 0;
  }
  return 0;
}

void RenderCanvas::FlushMove() {
  if (!movePending_) return;
  // Cleared before the call, so a flush entered again while the host handles this move does not
  // deliver it twice.
  movePending_ = false;
  HandMove(moveFlags_, movePoint_);
}

void RenderCanvas::HandMove(std::uint32_t flags, platform::Point point) {
  handedPoint_ = point;
  host_->OnMouseMove(flags, point);
}

// Brings the host to the given point before a button event. With the last move handed on at (10,
// 10), a press at (12, 10) sends a move there first; a press at (10, 10) sends none. handedPoint_
// is empty until the first move, so the first press sends one.
void RenderCanvas::CatchUp(std::uint32_t flags, platform::Point point) {
  FlushMove();
  if (handedPoint_ && *handedPoint_ == point) return;
  HandMove(flags, point);
}

void RenderCanvas::mouseMoveEvent(QMouseEvent* event) {
  moveFlags_ = MouseFlags(event->buttons(), event->modifiers());
  movePoint_ = PointOf(event);
  movePending_ = true;
  // One timer serves all moves that arrive before it fires; later ones just overwrite the stored
  // point and flags.
  if (flushQueued_) return;
  flushQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Reset before the flush, so a move arriving while the host works can queue a new timer. If a
    // button event has already flushed, FlushMove finds nothing to do.
    flushQueued_ = false;
    FlushMove();
  });
}

void RenderCanvas::mousePressEvent(QMouseEvent* event) {
  const platform::Point p = PointOf(event);
  // The pointer reaches the press point before the button goes down.
  CatchUp(MouseFlags(event->buttons() & ~event->button(), event->modifiers()), p);
  const std::uint32_t flags = MouseFlags(event->buttons(), event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton: host_->OnLButtonDown(flags, p); break;
    case Qt::RightButton: host_->OnRButtonDown(flags, p); break;
    case Qt::MiddleButton: host_->OnAuxButtonDown(flags, p); break;
    default: break;
  }
}

void RenderCanvas::mouseReleaseEvent(QMouseEvent* event) {
  const platform::Point p = PointOf(event);
  // The drag reaches the release point with the button still held.
  CatchUp(MouseFlags(event->buttons() | event->button(), event->modifiers()), p);
  // On release buttons() no longer contains the released button, so the flags here differ from
  // those of the catch-up move.
  const std::uint32_t flags = MouseFlags(event->buttons(), event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton: host_->OnLButtonUp(flags, p); break;
    case Qt::RightButton: host_->OnRButtonUp(flags, p); break;
    case Qt::MiddleButton: host_->OnAuxButtonUp(flags, p); break;
    default: break;
  }
}

void RenderCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt delivers the second press of a double click here instead of to mousePressEvent, so the same
  // catch-up is needed.
  CatchUp(MouseFlags(event->buttons() & ~event->button(), event->modifiers()), PointOf(event));
  const std::uint32_t flags = MouseFlags(event->buttons(), event->modifiers());
  if (event->button() == Qt::LeftButton) host_->OnLButtonDblClk(flags, PointOf(event));
  if (event->button() == Qt::RightButton) host_->OnRButtonDblClk(flags, PointOf(event));
}

void RenderCanvas::wheelEvent(QWheelEvent* event) {
  FlushMove();
  const QPoint global = event->globalPosition().toPoint();
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  // The wheel point is passed in screen coordinates, unlike the button points, so the canvas
  // origin is renewed before each wheel call in case the window has moved.
  host_->Windows().SetCanvasScreenOrigin({origin.x(), origin.y()});
  host_->OnMouseWheel(MouseFlags(event->buttons(), event->modifiers()), event->angleDelta().y(),
                      {global.x(), global.y()});
}

}  // namespace vx::tridex
