/*
 * Turns Qt's events into calls of the virtual handlers and maps the window services onto QWidget
 * calls. Mouse, timer, drop and state events go from Window::event through HandleEvent, which
 * decides whether the widget still sees them, to Dispatch, which converts the arguments. Keys,
 * painting and closing come back from QWidget::event to the overrides at the end, which use
 * HandleKey, PaintThroughHandler and OnClose. These paths share destroyed_, which lets
 * DestroyWindow run once per showing, and the timer map, which ties the programs' numbers to Qt's.
 */
#include "platform/gui/window.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QUrl>
#include <QWheelEvent>

#include "platform/draw/drawdc.h"
#include "platform/draw/qtcolor.h"
#include "platform/draw/qtgeometry.h"

namespace platform {

namespace {

constexpr const char* kIdProperty = "vxControlId";
constexpr int kMinTimerMs = 10;  // USER_TIMER_MINIMUM

// Rounds down, not towards zero: x = -0.5 becomes -1 and stays outside the left edge, where a
// plain cast would give 0.
Point ToPoint(const QPointF& p) { return {int(std::floor(p.x())), int(std::floor(p.y()))}; }
Point ToPoint(const QPoint& p) { return {p.x(), p.y()}; }

// Addresses that are not local files are left out, so a mixed drop yields just its files. An empty
// result makes Dispatch refuse the drag.
std::vector<std::string> LocalPaths(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

}  // namespace

int ControlId(const QWidget* widget) {
  if (!widget) return 0;
  // The id is a dynamic property, so a widget of any class can carry one. Without it the QVariant
  // is invalid and the id reads as 0.
  const QVariant v = widget->property(kIdProperty);
  return v.isValid() ? v.toInt() : 0;
}

void SetControlId(QWidget* widget, int id) {
  if (widget) widget->setProperty(kIdProperty, id);
}

WindowBase::WindowBase(QWidget* self) : self_(self) {
  // Windows always receive mouse moves, not only while a button is held.
  self_->setMouseTracking(true);
}

// Window lists QWidget as its first base, so this part is destroyed before the QWidget and self_
// can still stop its timers.
WindowBase::~WindowBase() { KillAllTimers(); }

// The flag tells PaintThroughHandler that nobody overrides painting. An override must not call
// this, or its drawing is dropped and it is not asked to paint again.
void WindowBase::OnPaint(DrawDC&) { defaultPaintRan_ = true; }

void WindowBase::OnClose() { DefaultClose(); }

intptr_t WindowBase::OnMessage(uint32_t msg, uintptr_t, intptr_t) {
  // Goes through Qt's close event, so for a Window the message takes the same way as the user's
  // close: closeEvent, then OnClose.
  if (msg == WM_CLOSE) self_->close();
  return 0;
}

bool WindowBase::SetTimer(int id, int ms) {
  // Without this the old Qt timer would run on with its id overwritten in the map. If the new one
  // cannot start, the number is left with no timer.
  KillTimer(id);
  const int qtId = self_->startTimer(std::max(ms, kMinTimerMs));
  if (qtId == 0) return false;
  timers_[id] = qtId;
  return true;
}

bool WindowBase::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  self_->killTimer(it->second);
  timers_.erase(it);
  return true;
}

void WindowBase::KillAllTimers() {
  for (const auto& [id, qtId] : timers_) self_->killTimer(qtId);
  timers_.clear();
}

void WindowBase::SetCapture() {
  // Qt refuses (with a warning) to grab for a hidden widget.
  if (self_->isVisible()) self_->grabMouse();
}

void WindowBase::ReleaseCapture() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

bool WindowBase::HasCapture() const { return QWidget::mouseGrabber() == self_; }

void WindowBase::DragAcceptFiles(bool accept) {
  // Both are needed: setAcceptDrops makes Qt deliver drag events, and the flag lets HandleEvent
  // take them.
  acceptFiles_ = accept;
  self_->setAcceptDrops(accept);
}

void WindowBase::SetWindowText(const std::string& utf8) {
  self_->setWindowTitle(QString::fromStdString(utf8));
}

std::string WindowBase::GetWindowText() const { return self_->windowTitle().toStdString(); }

Rect WindowBase::GetClientRect() const { return {0, 0, self_->width(), self_->height()}; }

Rect WindowBase::GetWindowRect() const {
  return FromQRect(self_->isWindow() ? self_->frameGeometry()
                                     : QRect(self_->mapToGlobal(QPoint(0, 0)), self_->size()));
}

Point WindowBase::ClientToScreen(Point p) const {
  return ToPoint(self_->mapToGlobal(QPoint(p.x, p.y)));
}

Point WindowBase::ScreenToClient(Point p) const {
  return ToPoint(self_->mapFromGlobal(QPoint(p.x, p.y)));
}

void WindowBase::MoveWindow(const Rect& r) {
  // A rectangle with right before left has a negative width, which becomes 0 here.
  const QSize size(std::max(0, r.Width()), std::max(0, r.Height()));
  if (self_->isWindow()) {
    // Fixed-size windows keep the size they are given here.
    if (self_->minimumSize() == self_->maximumSize()) self_->setFixedSize(size);
    self_->move(r.left, r.top);  // frame position, as for a top-level window on Windows
    self_->resize(size);
  } else {
    self_->setGeometry(r.left, r.top, size.width(), size.height());
  }
}

void WindowBase::ShowWindow(bool show) { self_->setVisible(show); }

bool WindowBase::IsWindowVisible() const { return self_->isVisible(); }

// Queues a paint; several calls before the event loop runs end in one paintEvent.
void WindowBase::Invalidate() { self_->update(); }

void WindowBase::UpdateWindow() { self_->repaint(); }

void WindowBase::SetBackgroundColor(COLORREF c) {
  QPalette pal = self_->palette();
  // The palette is the one store of the colour: the back buffer's fill, the plain fill in
  // paintEvent and GetBackgroundColor read it from there.
  pal.setColor(QPalette::Window, ToQColor(c));
  self_->setPalette(pal);
}

COLORREF WindowBase::GetBackgroundColor() const {
  return FromQColor(self_->palette().color(QPalette::Window));
}

void WindowBase::DestroyWindow() {
  if (destroyed_) return;
  // Set before the handlers below run, so a DestroyWindow called from one of them returns at once.
  // hide() on a visible window reaches OnShowWindow(false) before OnDestroy.
  destroyed_ = true;
  KillAllTimers();
  if (HasCapture()) self_->releaseMouse();
  self_->hide();
  OnDestroy();
}

// Finds out whether OnPaint is overridden by calling it: if the default ran, paintOverridden_ goes
// false, the buffer is freed and later calls return at the first line.
bool WindowBase::PaintThroughHandler() {
  if (!paintOverridden_) return false;
  const QSize size = self_->size();
  if (size.isEmpty()) return true;
  // The buffer is kept between paints and replaced when the size changes. The fill then wipes the
  // last picture, or the undefined pixels of a new image.
  if (buffer_.size() != size) buffer_ = QImage(size, QImage::Format_RGB32);
  buffer_.fill(self_->palette().color(QPalette::Window));
  {
    // The inner block ends the DC's life before the buffer is drawn to the widget.
    DrawDC dc(buffer_);
    defaultPaintRan_ = false;
    OnPaint(dc);
  }
  if (defaultPaintRan_) {
    paintOverridden_ = false;
    buffer_ = QImage();
    return false;
  }
  QPainter painter(self_);
  painter.drawImage(0, 0, buffer_);
  return true;
}

void WindowBase::HandleKey(QKeyEvent* e) {
  const uint32_t vk = VirtualKey(*e);
  const uint32_t flags = KeyFlags(*e);
  const uint32_t repeat = uint32_t(std::max(1, e->count()));
  if (e->type() == QEvent::KeyRelease) {
    OnKeyUp(vk, repeat, flags);
    return;
  }
  OnKeyDown(vk, repeat, flags);
  // One call per code point, so a character that UTF-16 stores as two units arrives whole. A key
  // without text gives OnKeyDown alone.
  for (char32_t ch : e->text().toStdU32String()) OnChar(uint32_t(ch), repeat, flags);
}

// Sorts events three ways: input, timers and drops are taken here, state changes are reported and
// then left to the widget, and the rest passes untouched.
bool WindowBase::HandleEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Timer:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: break;
    case QEvent::Leave:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      Dispatch(event);
      return false;  // the widget's own handling goes on
    default: return false;
  }
  if (event->type() == QEvent::Timer) {
    const int qtId = static_cast<QTimerEvent*>(event)->timerId();
    for (const auto& [id, running] : timers_) {
      if (running == qtId) {
        const int ours = id;  // the handler may kill or restart it
        OnTimer(ours);
        // Leaves the loop at once, since OnTimer may have changed timers_ and made the iterator
        // invalid.
        return true;
      }
    }
    // A timer that is not in the map, such as one Qt started for the widget itself, goes on to the
    // widget.
    return false;
  }
  if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
       event->type() == QEvent::Drop) &&
      !acceptFiles_) {
    return false;
  }
  Dispatch(event);
  // This stops the widget's own handling. Whether a wheel turn goes on to the parent depends on
  // the accepted flag that Dispatch set.
  return true;
}

void WindowBase::Dispatch(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      // buttons() is the state after the event: a press includes its own button, a release no
      // longer does.
      const uint32_t flags = MouseFlags(e->buttons(), e->modifiers());
      const Point p = ToPoint(e->position());
      const Qt::MouseButton b = e->button();
      if (event->type() == QEvent::MouseButtonPress) {
        OnSetCursor(HTCLIENT, b == Qt::RightButton    ? WM_RBUTTONDOWN
                              : b == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                      : WM_LBUTTONDOWN);
        if (b == Qt::LeftButton)
          OnLButtonDown(flags, p);
        else if (b == Qt::RightButton)
          OnRButtonDown(flags, p);
        else if (b == Qt::MiddleButton)
          OnMButtonDown(flags, p);
      } else if (event->type() == QEvent::MouseButtonRelease) {
        if (b == Qt::LeftButton)
          OnLButtonUp(flags, p);
        else if (b == Qt::RightButton)
          OnRButtonUp(flags, p);
        else if (b == Qt::MiddleButton)
          OnMButtonUp(flags, p);
      } else {
        // Qt sends this in place of the second press, so a double click runs down, up, double
        // click, up.
        if (b == Qt::LeftButton)
          OnLButtonDblClk(flags, p);
        else if (b == Qt::RightButton)
          OnRButtonDblClk(flags, p);
        else if (b == Qt::MiddleButton)
          OnMButtonDblClk(flags, p);
      }
      e->accept();
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      OnSetCursor(HTCLIENT, WM_MOUSEMOVE);
      OnMouseMove(MouseFlags(e->buttons(), e->modifiers()), ToPoint(e->position()));
      e->accept();
      break;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      const int delta = wheel_.Add(e->angleDelta().y());
      if (delta == 0) {
        e->accept();  // a part of a step, kept for the next event
        break;
      }
      const bool handled = OnMouseWheel(MouseFlags(e->buttons(), e->modifiers()), delta,
                                        ToPoint(e->globalPosition()));
      e->setAccepted(handled);
      break;
    }
    case QEvent::Leave: OnMouseLeave(); break;
    case QEvent::Resize: {
      // Minimised is tested first because a window can be minimised and maximised at the same
      // time.
      const uint32_t type = self_->isMinimized()   ? SIZE_MINIMIZED
                            : self_->isMaximized() ? SIZE_MAXIMIZED
                                                   : SIZE_RESTORED;
      OnSize(type, self_->width(), self_->height());
      break;
    }
    case QEvent::WindowStateChange:
      // Minimising need not resize the widget, so it is reported from the state change, with a
      // size of 0 by 0.
      if (self_->isMinimized()) OnSize(SIZE_MINIMIZED, 0, 0);
      break;
    case QEvent::Move: {
      if (self_->isWindow()) {
        // For a top-level window x() and y() give the frame's corner; mapping (0, 0) gives the
        // client origin inside it.
        const QPoint origin = self_->mapToGlobal(QPoint(0, 0));
        OnMove(origin.x(), origin.y());
      } else {
        OnMove(self_->x(), self_->y());
      }
      break;
    }
    case QEvent::Show:
    case QEvent::Hide:
      // Minimising and restoring are not ShowWindow calls.
      if (!event->spontaneous()) OnShowWindow(event->type() == QEvent::Show, 0);
      // Showing the window makes it live again, so a later DestroyWindow does its work and runs
      // OnDestroy once more.
      if (event->type() == QEvent::Show) destroyed_ = false;
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Qt's drag enter and drag move events derive from QDropEvent, so one cast serves both.
      auto* e = static_cast<QDropEvent*>(event);
      if (!LocalPaths(e->mimeData()).empty()) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
      } else {
        e->ignore();
      }
      break;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      std::vector<std::string> paths = LocalPaths(e->mimeData());
      if (paths.empty()) {
        e->ignore();
        break;
      }
      // Reports a copy to the source, which after a move might delete its files.
      e->setDropAction(Qt::CopyAction);
      e->accept();
      OnDropFiles(paths);
      break;
    }
    default: break;
  }
}

// --- Window ---

Window::Window(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), WindowBase(this) {
  // Every pixel comes from the back buffer.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

Window::~Window() = default;

void Window::SetFocus() {
  // The first call changes the policy for good: from then on a click focuses the window too. A
  // policy set by other code stays.
  if (focusPolicy() == Qt::NoFocus) setFocusPolicy(Qt::ClickFocus);
  setFocus(Qt::OtherFocusReason);
}

bool Window::event(QEvent* e) {
  // Paint, key and close events are not taken by HandleEvent; QWidget::event passes them to the
  // overrides below.
  if (HandleEvent(e)) return true;
  return QWidget::event(e);
}

void Window::paintEvent(QPaintEvent*) {
  if (PaintThroughHandler()) return;
  QPainter painter(this);
  // With WA_OpaquePaintEvent Qt does not clear the background, so a window without its own OnPaint
  // must be filled here.
  painter.fillRect(rect(), palette().color(QPalette::Window));
}

void Window::keyPressEvent(QKeyEvent* e) {
  const bool dialogKey =
      e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (dialogKey && !wantAllKeys_ && !isWindow()) {
    // An ignored key press goes on to the parent widget. A top-level window handles these keys
    // itself.
    e->ignore();  // the dialog's Enter and Escape
    return;
  }
  HandleKey(e);
}

void Window::keyReleaseEvent(QKeyEvent* e) { HandleKey(e); }

void Window::closeEvent(QCloseEvent* e) {
  // Reset first, so an earlier close does not count. If OnClose does not reach DefaultClose, the
  // event is refused and the window stays open.
  closeAccepted_ = false;
  OnClose();
  e->setAccepted(closeAccepted_);
}

void Window::DefaultClose() {
  closeAccepted_ = true;
  DestroyWindow();
}

}  // namespace platform
