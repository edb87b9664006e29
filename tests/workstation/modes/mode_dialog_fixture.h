// One mode dialog for real under X with Mesa on the CT head phantom, created once per suite, with
// every notification it receives written down, and the helpers its tests share: clicks by id,
// the views' tools and type bits, the window manager's close request, screenshots.
#pragma once

#include <GL/glew.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gl/setup.h"
#include "platform/gui/msgbox.h"
#include "shared/presets.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "workstation/messages.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/render/global_defaults.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"

namespace vx::tridex::test {

inline QApplication& GlApp() {
  static bool prepared = [] {
    platform::PrepareOpenGl();
    return true;
  }();
  (void)prepared;
  QApplication& app = vx::test::App();
  InitTridexResources();
  return app;
}

struct Heard {
  std::uint32_t msg;
  std::intptr_t w;
  std::intptr_t l;
};

// The dialog with every notification it receives written down.
template <class Base>
class Recording : public Base {
 public:
  std::vector<Heard> heard;
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    heard.push_back({msg, std::intptr_t(w), l});
    return Base::OnMessage(msg, w, l);
  }
  std::vector<Heard> Of(std::uint32_t msg) const {
    std::vector<Heard> out;
    for (const Heard& h : heard)
      if (h.msg == msg) out.push_back(h);
    return out;
  }
};

inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    vx::test::Pump(20);
  }
  return done();
}

// The title bar's close box: the window manager's WM_DELETE_WINDOW.
inline void SendWindowClose(QWidget* window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  };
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

// The close box until `answered` holds; Qt's X plugin now and then drops a close that arrives
// while the platform pump runs, so the test then closes through the window itself, as WM_CLOSE
// does (the dialog's answer is the same either way).
inline bool CloseUntil(QWidget* window, const std::function<bool()>& answered) {
  SendWindowClose(window);
  if (WaitFor(answered, 2500)) return true;
  platform::SendMessage(dynamic_cast<platform::MessageTarget*>(window), platform::WM_CLOSE, 0, 0);
  return WaitFor(answered, 2500);
}

// The suite's dialog, made once: the phantom written, the settings reset, the dialog created,
// shown and loaded.
template <class Dialog>
class ModeDialogSuite : public ::testing::Test {
 protected:
  using R = Recording<Dialog>;

  // Runs before the dialog is created (settings, ini files).
  static void Prepare(const std::string& programFolder) { (void)programFolder; }

  static void MakeDialog(const std::function<void(const std::string&)>& prepare = {}) {
    GlApp();
    dir_ = new vx::test::TempDir("vx_mode_dialog_");
    description_ = new std::string(WriteHeadVolume(dir_->Path()));
    ClearWLPresets();
    ResetStationConfig();
    InfoDisplayLevel = 1;
    SliceOrderForward = 1;
    AutoSavePath.Set(dir_->Path() + "auto/");
    const std::string program = dir_->Path() + "program/";
    if (prepare) prepare(program);
    dialog_ = new R;
    dialog_->SetProgramFolder(program);
    dialog_->SetDescriptionPath(*description_);
    ASSERT_TRUE(dialog_->Create());
    dialog_->move(0, 0);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
    ASSERT_TRUE(WaitFor([] { return dialog_->FirstLoadDone(); }));
    vx::test::Pump(100);
  }
  static void TearDownTestSuite() {
    platform::SetMessageBoxResponder({});
    CInquiryDialog::SetResponder({});
    delete dialog_;
    dialog_ = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete description_;
    delete dir_;
    SliceOrderForward = 1;
  }
  void SetUp() override {
    ASSERT_NE(dialog_, nullptr);
    dialog_->heard.clear();
  }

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
  // The first view whose type has a bit of the mask; -1 when none.
  static int ViewOf(int typeMask) {
    for (int i = 0; i < Host().WindowCount(); ++i)
      if (Host().GetWindow(i)->GetType() & typeMask) return i;
    return -1;
  }
  static void Activate(int index) { Host().Windows().SetActiveWindow(Host().GetWindow(index)); }
  static void Shot(const std::string& name) {
    // The pointer off the panel, so no button shows its hover look.
    QTest::mouseMove(dialog_->Canvas()->Canvas(), QPoint(20, 20));
    vx::test::Pump(80);
    Host().RenderFrame();
    vx::test::Pump(80);
    EXPECT_TRUE(vx::test::GrabToPng(dialog_, vx::test::ScreenshotDir() + name));
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
  static inline R* dialog_ = nullptr;
};

}  // namespace vx::tridex::test
