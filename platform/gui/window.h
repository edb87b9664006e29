// Windows of the programs on Qt widgets: one set of handlers with the classic arguments (client
// points, MK_* flags, wheel steps of 120, virtual keys), timers by number, mouse capture and
// dropped files. platform::Window is a plain (owner-drawn) window; platform::Dialog (dialog.h)
// shares the same handlers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "platform/draw/color.h"
#include "platform/geometry.h"
#include "platform/gui/input.h"
#include "platform/messages.h"

class QEvent;
class QKeyEvent;

namespace platform {

class DrawDC;

// OnSize types.
inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;

// The control id of a widget created from a dialog's control table (or given one with
// SetControlId); 0 for any other widget.
int ControlId(const QWidget* widget);
void SetControlId(QWidget* widget, int id);

// The handlers and services shared by Window and Dialog. The handlers do nothing unless said.
class WindowBase : public MessageTarget {
 public:
  ~WindowBase() override;

  QWidget* Widget() const { return self_; }

  // Painting: the DC draws into a 32-bit back buffer of the client size, filled with the
  // background colour beforehand and shown when the handler returns. A Dialog that does not
  // override OnPaint paints as a plain dialog.
  virtual void OnPaint(DrawDC& dc);

  // Mouse: flags are MK_* bits, points are client coordinates.
  virtual void OnLButtonDown(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnLButtonUp(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnLButtonDblClk(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnRButtonDown(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnRButtonUp(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnRButtonDblClk(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnMButtonDown(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnMButtonUp(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnMButtonDblClk(uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnMouseMove(uint32_t /*flags*/, Point /*client*/) {}
  // delta: a multiple of 120, positive when the wheel turns away from the user. Return false to
  // pass the turn on to the parent window.
  virtual bool OnMouseWheel(uint32_t /*flags*/, int /*delta*/, Point /*screen*/) { return false; }
  virtual void OnMouseLeave() {}
  // Runs before every mouse move and button press over the client area (hitTest HTCLIENT,
  // message WM_MOUSEMOVE, WM_LBUTTONDOWN, ...). True when the handler set the cursor.
  virtual bool OnSetCursor(uint32_t /*hitTest*/, uint32_t /*message*/) { return false; }

  // Keyboard: vk from VirtualKey, flags from KeyFlags. OnChar receives each typed character as a
  // Unicode code point.
  virtual void OnKeyDown(uint32_t /*vk*/, uint32_t /*repeat*/, uint32_t /*flags*/) {}
  virtual void OnKeyUp(uint32_t /*vk*/, uint32_t /*repeat*/, uint32_t /*flags*/) {}
  virtual void OnChar(uint32_t /*ch*/, uint32_t /*repeat*/, uint32_t /*flags*/) {}

  // Window state. OnSize gets the client size; OnMove the client origin (screen coordinates for
  // a top-level window, parent coordinates for a child).
  virtual void OnSize(uint32_t /*type*/, int /*cx*/, int /*cy*/) {}
  virtual void OnMove(int /*x*/, int /*y*/) {}
  virtual void OnShowWindow(bool /*show*/, uint32_t /*status*/) {}
  // The user or WM_CLOSE asks the window to close. The default closes it: a Window is destroyed
  // (DestroyWindow), a Dialog cancels (IDCANCEL). An override that does not call it keeps the
  // window open.
  virtual void OnClose();
  // Runs once when the window is destroyed (DestroyWindow, the end of a modal dialog).
  virtual void OnDestroy() {}

  virtual void OnTimer(int /*id*/) {}
  // Dropped local files and folders, UTF-8 paths; only while DragAcceptFiles(true).
  virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}

  // WM_CLOSE closes the window (through OnClose); other messages return 0. Overrides handle their
  // own numbers and pass the rest here.
  intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  // A timer by number: starting one that runs restarts it with the new period. Periods below
  // 10 ms count as 10 ms. Timers stop when the window is destroyed.
  bool SetTimer(int id, int ms);
  bool KillTimer(int id);

  // Mouse capture: all mouse input comes here until released. ReleaseCapture releases whichever
  // window holds it.
  void SetCapture();
  static void ReleaseCapture();
  bool HasCapture() const;

  void DragAcceptFiles(bool accept);

  void SetWindowText(const std::string& utf8);
  std::string GetWindowText() const;

  Rect GetClientRect() const;
  // Screen coordinates of the window (its frame for a top-level window).
  Rect GetWindowRect() const;
  Point ClientToScreen(Point p) const;
  Point ScreenToClient(Point p) const;
  // Parent client coordinates for a child, screen coordinates (of the frame) for a top-level one.
  void MoveWindow(const Rect& r);
  void ShowWindow(bool show);
  bool IsWindowVisible() const;
  void Invalidate();
  void UpdateWindow();  // paints pending parts now
  int GetDlgCtrlID() const { return ControlId(self_); }

  // The colour the back buffer is filled with before OnPaint (and the widget's background).
  void SetBackgroundColor(COLORREF c);
  COLORREF GetBackgroundColor() const;

  // Hides the window, stops its timers and runs OnDestroy (once until it is shown again). The
  // object stays; its owner deletes it.
  void DestroyWindow();

 protected:
  explicit WindowBase(QWidget* self);

  // Called by the widget's event(); true when the event was fully taken here.
  bool HandleEvent(QEvent* event);
  // Key events, called from keyPressEvent / keyReleaseEvent.
  void HandleKey(QKeyEvent* event);
  // Paints through OnPaint; false (and nothing painted) when OnPaint is not overridden.
  bool PaintThroughHandler();
  // What OnClose does by default.
  virtual void DefaultClose() = 0;
  // Marks the window live again after DestroyWindow (it was shown anew).
  void Revive() { destroyed_ = false; }
  bool Destroyed() const { return destroyed_; }

 private:
  void Dispatch(QEvent* event);
  void KillAllTimers();

  QWidget* self_;
  std::map<int, int> timers_;  // our id -> Qt timer id
  WheelAccumulator wheel_;
  QImage buffer_;
  bool paintOverridden_ = true;  // until the default OnPaint runs once
  bool defaultPaintRan_ = false;
  bool acceptFiles_ = false;
  bool destroyed_ = false;
};

// A plain window (top-level or child) that paints itself through OnPaint.
class Window : public QWidget, public WindowBase {
 public:
  explicit Window(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
  ~Window() override;

  // Inside a dialog, Enter and Escape go to the dialog unless the window wants them (as a window
  // answering WM_GETDLGCODE with DLGC_WANTALLKEYS).
  void SetWantAllKeys(bool want) { wantAllKeys_ = want; }
  // Lets the window take the keyboard focus (clicks do not give it focus by themselves).
  void SetFocus();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void DefaultClose() override;

 private:
  bool wantAllKeys_ = false;
  bool closeAccepted_ = false;
};

}  // namespace platform
