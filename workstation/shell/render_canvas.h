// A canvas that shows one render host: the GL canvas widget with its display parameters, render
// core and ShowWork, mouse input handed to the host, and the host's notifications routed as the
// canvas routes them (canvas_notices.h): the label text editor and the drag-step screenshot are
// handled here through hooks, every other number above the frame-grab notice goes to the owner.
//
// Pointer moves are collapsed: a move is kept until the event loop has handled the events queued
// behind it, and any other mouse event hands the kept move on first. Moves queued behind a slow
// frame thus reach the views as one step, and a button release never overtakes a move.
//
// The views measure every drag step from the last point they were handed, so a button event at
// another point is preceded by a move there (with the buttons as they were before it): the
// window system drops queued moves while a frame renders, also the one onto a press point and the
// last ones of a drag, and a drag must turn, pan or zoom by the pointer's path alone.
//
// Contract: UI thread only; needs a QApplication made after platform::PrepareOpenGl().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/geometry.h"
#include "platform/gl/canvas.h"
#include "platform/messages.h"

class QMouseEvent;

namespace vx::tridex {

class DisplayParams;
class ShowWork;
class vxViewCore;

class RenderCanvas : public platform::GlCanvas, public platform::MessageTarget {
 public:
  // owner receives the relayed notifications; it may be null.
  explicit RenderCanvas(platform::MessageTarget* owner, QWidget* parent = nullptr);
  ~RenderCanvas() override;

  // Binds the core to this canvas and initialises the host; true when the host is initialised.
  bool Start();

  ShowWork& Host() { return *host_; }
  DisplayParams& Params() { return *params_; }
  vxViewCore& Core() { return *core_; }

  // Hooks of the two notices the canvas handles itself: label id, and nothing.
  void SetLabelTextEditorHook(std::function<void(int)> hook) { editLabel_ = std::move(hook); }
  void SetDragStepHook(std::function<void()> hook) { dragStep_ = std::move(hook); }
  // Called after WM_IMAGE_WRITE_FAILED has reached the owner.
  void SetWriteFailedHook(std::function<void()> hook) { writeFailed_ = std::move(hook); }

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Hands a kept pointer move to the host.
  void FlushMove();
  void HandMove(std::uint32_t flags, platform::Point point);
  // Hands the kept move on, then a move to point when the host was last handed another point.
  void CatchUp(std::uint32_t flags, platform::Point point);

  platform::MessageTarget* owner_;
  std::unique_ptr<DisplayParams> params_;
  std::unique_ptr<vxViewCore> core_;
  std::unique_ptr<ShowWork> host_;
  std::function<void(int)> editLabel_;
  std::function<void()> dragStep_;
  std::function<void()> writeFailed_;
  bool movePending_ = false;
  bool flushQueued_ = false;
  std::uint32_t moveFlags_ = 0;
  platform::Point movePoint_{0, 0};
  std::optional<platform::Point> handedPoint_;
};

// The mouse flag bits of the event (MK_LBUTTON 1, MK_RBUTTON 2, MK_SHIFT 4, MK_CONTROL 8,
// MK_MBUTTON 16).
std::uint32_t MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

}  // namespace vx::tridex
