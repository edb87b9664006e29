// The pictures of every mode dialog's skinned buttons: each button that takes pictures has all
// four of them, each exactly as big as the button (a picture is drawn from the top-left corner,
// so a smaller one leaves a bare strip and a larger one is cut off), and each dialog's panel is
// saved as a screenshot to be looked at.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/window.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/app/tridex_dialog_fixture.h"
#include "workstation/modes/mode_dialogs.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_resources.h"

namespace vx::tridex::test {
namespace {

const char* const kSlotNames[] = {"hover", "normal", "pressed", "disabled"};

// Creates the dialog of `mode` on the phantom and checks the pictures of its buttons; the ids of
// the buttons with pictures are returned.
std::set<int> CheckDialog(int mode, const std::string& description) {
  std::set<int> skinned;
  std::unique_ptr<platform::Dialog> dialog = CreateModeDialog(mode, description);
  EXPECT_NE(dialog, nullptr) << mode;
  if (!dialog) return skinned;
  EXPECT_TRUE(dialog->Create()) << mode;
  dialog->move(0, 0);
  dialog->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  vx::test::Pump(150);
  // The button classes carry no meta-object of their own: a cast per child picks them out.
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    auto* b = dynamic_cast<CButtonST*>(child);
    if (!b || !b->BitmapsLoaded()) continue;
    const int id = platform::ControlId(b);
    // The dental dialog's expansion buttons are captions by design: all four pictures empty.
    if (mode == 2 && id >= 1231 && id <= 1234) {
      for (int slot = 0; slot < CButtonST::kSlotCount; ++slot)
        EXPECT_TRUE(b->StateBitmap(slot).isNull()) << id;
      continue;
    }
    skinned.insert(id);
    for (int slot = 0; slot < CButtonST::kSlotCount; ++slot) {
      const QImage& picture = b->StateBitmap(slot);
      EXPECT_FALSE(picture.isNull())
          << "mode " << mode << " button " << id << " " << kSlotNames[slot] << " picture missing";
      if (picture.isNull()) continue;
      EXPECT_EQ(picture.size(), b->size())
          << "mode " << mode << " button " << id << " " << kSlotNames[slot] << " "
          << picture.width() << "x" << picture.height() << " on " << b->width() << "x"
          << b->height();
    }
  }
  EXPECT_TRUE(vx::test::GrabToPng(
      dialog.get(), vx::test::ScreenshotDir() + "mode_buttons_" + std::to_string(mode) + ".png"));
  dialog->DestroyWindow();
  dialog.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return skinned;
}

TEST(ModeButtonPictures, EveryButtonHasItsFourPicturesAtItsSize) {
  GlApp();
  vx::test::TempDir dir("vx_button_pictures_");
  const std::string description = WriteHeadVolume(dir.Path());
  for (int mode = 0; mode <= 8; ++mode) {
    SCOPED_TRACE(mode);
    const std::set<int> skinned = CheckDialog(mode, description);
    // The lung-function dialog's buttons are captions only.
    EXPECT_EQ(skinned.empty(), mode == 1) << mode;
  }
}

}  // namespace
}  // namespace vx::tridex::test
