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
#include <optional>
#include <string>
#include <vector>

#include "platform/gl/setup.h"
#include "platform/gui/msgbox.h"
#include "shared/presets.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/app/tridex_dialog_fixture.h"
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

// The suite's dialog, made once: the phantom written, the settings reset, the dialog created,
// shown and loaded.
template <class Dialog>
class ModeDialogSuite : public DialogSuiteBase<Recording<Dialog>> {
 protected:
  using R = Recording<Dialog>;
  using Base = DialogSuiteBase<R>;
  using Base::BitsOf;
  using Base::Button;
  using Base::Checked;
  using Base::Click;
  using Base::dialog_;
  using Base::Host;
  using Base::ToolNotices;
  using Base::Tools;

  // Runs before the dialog is created (settings, ini files).
  static void Prepare(const std::string& programFolder) { (void)programFolder; }

  static void MakeDialog(const std::function<void(const std::string&)>& prepare = {}) {
    GlApp();
    dir_ = new vx::test::TempDir("vx_mode_dialog_");
    description_ = new std::string(WriteHeadVolume(dir_->Path()));
    ClearWLPresets();
    ResetStationConfig();
    InfoDisplayLevel = 1;
    SliceOrderFlag = 1;
    AutoSavePath.Set(dir_->Path() + "auto/");
    const std::string program = dir_->Path() + "program/";
    if (prepare) prepare(program);
    dialog_ = new R;
    if constexpr (requires { dialog_->SetProgramFolder(program); })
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
    SliceOrderFlag = 1;
  }
  void SetUp() override {
    ASSERT_NE(dialog_, nullptr);
    dialog_->heard.clear();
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
};

// The frame shown application-modal for the object's life, as the program runs it (DoModal):
// input to every window outside the frame's own then goes nowhere.
class ModalFrame {
 public:
  explicit ModalFrame(QWidget* frame) : frame_(frame) { Reshow(Qt::ApplicationModal); }
  ~ModalFrame() { Reshow(Qt::NonModal); }

 private:
  void Reshow(Qt::WindowModality modality) {
    frame_->hide();
    frame_->setWindowModality(modality);
    frame_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame_));
    vx::test::Pump(50);
  }
  QWidget* frame_;
};

// A left click at `at` of `item` (its centre by default), given to the window the item lies in
// through the window system, which drops it when a modal window blocks that window.
inline void ClickThroughWindow(QWidget* item, std::optional<QPoint> at = std::nullopt) {
  QWidget* top = item->window();
  ASSERT_NE(top->windowHandle(), nullptr);
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                    item->mapTo(top, at ? *at : item->rect().center()));
  vx::test::Pump(20);
}

}  // namespace vx::tridex::test
