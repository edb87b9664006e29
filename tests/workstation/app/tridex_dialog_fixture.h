// What the tests that drive a 3D workstation main window for real under X with Mesa share: the
// program's QApplication with GL prepared and the resources loaded, a dialog that writes down every
// notification it receives, waiting on the event loop, and the window manager's close request.
// Main thread only.
#pragma once

#include <GL/glew.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gl/setup.h"
#include "platform/gui/dialog.h"
#include "platform/messages.h"
#include "tests/support/gl_app.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/app/x_atom.h"
#include "workstation/messages.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/tridex_resources.h"

namespace vx::tridex::test {

inline QApplication& GlApp() {
  QApplication& app = vx::test::GlApp();
  InitTridexResources();
  return app;
}

struct Heard {
  std::uint32_t msg;
  std::intptr_t w;
  std::intptr_t l;
};

// The dialog with every notification it receives written down; `onMessage` runs before the
// dialog handles one.
template <class Base>
class Recording : public Base {
 public:
  std::vector<Heard> heard;
  std::function<void(std::uint32_t)> onMessage;
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    heard.push_back({msg, std::intptr_t(w), l});
    if (onMessage) onMessage(msg);
    return Base::OnMessage(msg, w, l);
  }
  std::vector<Heard> Of(std::uint32_t msg) const {
    std::vector<Heard> out;
    for (const Heard& h : heard)
      if (h.msg == msg) out.push_back(h);
    return out;
  }
};

// Pumps the event loop until `done` holds or `ms` milliseconds have passed; the final answer.
// The share (0..1) of a shown widget's pixels that the screen shows as the widget draws them:
// near 1 when nothing covers it (the GL canvas under a popup would).
inline double ShareShownOnScreen(QWidget* widget) {
  vx::test::Pump(150);
  const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  const QImage seen = widget->screen()
                          ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  if (seen.size() != own.size() || own.isNull()) return 0.0;
  int same = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) {
      const QRgb a = own.pixel(x, y), b = seen.pixel(x, y);
      same += std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
              std::abs(qBlue(a) - qBlue(b)) <= 8;
    }
  return double(same) / (double(own.width()) * own.height());
}

inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    vx::test::Pump(20);
  }
  return done();
}

// Sends the window manager's close request (WM_DELETE_WINDOW) to a top-level window, as the
// title bar's close box does.
inline void SendWindowClose(QWidget* window) {
  if (!window) return;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto atom = [&](const char* name) { return InternAtom(c, name); };
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = xcb_window_t(window->winId());
  e.type = atom("WM_PROTOCOLS");
  e.data.data32[0] = atom("WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  xcb_flush(c);
  xcb_disconnect(c);
}

// The close request of the title bar's box until `answered` holds. Qt's X plugin holds a close
// that arrives while the platform pump runs and now and then drops it instead of delivering it
// later (seen in about one run in four under Xvfb, after which later requests of the window
// manager are lost too). The test then closes through the window itself, as WM_CLOSE does: the
// dialog's answer is the same either way.
inline bool CloseUntil(QWidget* window, const std::function<bool()>& answered) {
  SendWindowClose(window);
  if (WaitFor(answered, 1000)) return true;
  platform::SendMessage(dynamic_cast<platform::MessageTarget*>(window), platform::WM_CLOSE, 0, 0);
  return WaitFor(answered, 2500);
}

// What a suite that drives one dialog `R` (a Recording of a main window, made once per suite into
// dialog_) does with it: its canvas's host, its buttons by id, and the views' tools and type bits.
template <class R>
class DialogSuiteBase : public ::testing::Test {
 protected:
  static ShowWork& Host() { return *dialog_->Canvas()->Host(); }
  static TridexButton* Button(int id) { return dialog_->Button(id); }
  static bool Checked(int id) { return Button(id) && Button(id)->GetCheck() != 0; }
  static void Click(int id) {
    QWidget* w = dialog_->Item(id);
    ASSERT_NE(w, nullptr) << id;
    if (w->isVisible() && w->isEnabled()) {
      QTest::mouseClick(w, Qt::LeftButton);
    } else {
      dialog_->SendCommand(id, platform::BN_CLICKED);
    }
    vx::test::Pump(10);
  }
  static std::vector<Heard> ToolNotices() { return dialog_->Of(WM_VIEW_TOOL_CHANGED); }
  // Every view's tool.
  static std::vector<int> Tools() {
    std::vector<int> out;
    for (int i = 0; i < Host().WindowCount(); ++i) out.push_back(Host().GetWindow(i)->GetTool());
    return out;
  }
  static std::uintptr_t BitsOf(int typeMask) {
    std::uintptr_t bits = 0;
    for (int i = 0; i < Host().WindowCount(); ++i)
      if (Host().GetWindow(i)->GetType() & typeMask) bits |= std::uintptr_t(1) << i;
    return bits;
  }

  static inline R* dialog_ = nullptr;
};

}  // namespace vx::tridex::test
