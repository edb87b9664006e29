// The window/level preset popup: rows of 20 pixels, the highlight, the notification with the
// row number (also below the last name) and the case-blind look-up of the chosen name.
#include "workstation/shell/wl_preset_list.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <string>

#include <gtest/gtest.h>

#include "shared/presets.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/shell/curve_fixture.h"

namespace vx::tridex {
namespace {

class WlPresetListTest : public ::testing::Test {
 protected:
  void SetUp() override { vx::test::App(); }
  void TearDown() override {
    delete list;
    ClearWLPresets();
  }
  void Open(int names) {
    list = new CWLListDialog;
    list->SetOwnerWindow(&owner);
    for (int i = 0; i < names; ++i) list->Names().push_back("预设" + std::to_string(i + 1));
    const platform::Rect r = list->PopupRect({300, 100, 360, 124});
    list->ShowAt(r);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  }
  // A pointer move without a button, as the window system delivers it.
  void Hover(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, list->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(list, &e);
  }
  test::RecordingOwner owner;
  CWLListDialog* list = nullptr;
};

TEST_F(WlPresetListTest, PointerHighlightsTheRowAndAClickSendsIt) {
  Open(12);
  EXPECT_EQ(list->height(), 240);
  EXPECT_EQ(list->width(), 60);
  EXPECT_EQ(list->geometry().topRight(), QPoint(359, 124));
  Hover({20, 45});
  EXPECT_EQ(list->SelectedRow(), 2);
  EXPECT_EQ(list->GetSelectedName(), "预设3");
  // The highlight frame of row 2: rows 40..59, teal.
  EXPECT_EQ(list->Pixel(30, 40), 0x22AEADu);
  EXPECT_EQ(list->Pixel(30, 59), 0x22AEADu);
  EXPECT_EQ(list->Pixel(30, 60), 0x323232u);
  EXPECT_TRUE(vx::test::GrabToPng(list, vx::test::ScreenshotDir() + "wl_preset_list.png"));
  QTest::mouseClick(list, Qt::LeftButton, {}, {20, 239});
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].id, WM_WL_PRESET_CHOSEN);
  EXPECT_EQ(owner.messages[0].w, 11u);
  EXPECT_EQ(list->GetSelectedName(), "预设12");
  EXPECT_FALSE(list->isVisible());
}

TEST_F(WlPresetListTest, RowZeroFrameCoversTheBorder) {
  Open(3);
  EXPECT_EQ(list->Pixel(30, 0), 0xB1B1B1u);  // the border before any highlight
  Hover({20, 5});
  EXPECT_EQ(list->Pixel(30, 0), 0x22AEADu);
  EXPECT_EQ(list->Pixel(0, 10), 0x22AEADu);
}

TEST_F(WlPresetListTest, WithoutNamesAClickAppliesNothing) {
  Open(0);
  EXPECT_EQ(list->height(), 60);
  QTest::mouseClick(list, Qt::LeftButton, {}, {20, 50});
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].w, 2u);
  EXPECT_EQ(list->GetSelectedName(), "");
  EXPECT_EQ(FindSelectedWlPreset(*list), nullptr);
}

TEST_F(WlPresetListTest, ReleaseOutsideTheListIsIgnored) {
  Open(3);
  // Pressed inside, released above: Qt still sends the release here, with y < 0.
  QTest::mousePress(list, Qt::LeftButton, {}, {20, 30});
  QTest::mouseRelease(list, Qt::LeftButton, {}, {20, -5});
  EXPECT_TRUE(owner.messages.empty());
  EXPECT_TRUE(list->isVisible());
}

TEST_F(WlPresetListTest, ChosenNameIsLookedUpIgnoringCase) {
  ASSERT_EQ(ParseWLPreset("Bone,2000,500"), 1);
  ASSERT_EQ(ParseWLPreset("Lung,1500,-700"), 1);
  list = new CWLListDialog;
  list->SetOwnerWindow(&owner);
  list->Names() = {"lung", "BONE", "brain"};
  list->ShowAt({100, 100, 160, 160});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  QTest::mouseClick(list, Qt::LeftButton, {}, {10, 25});
  const WLPreset* p = FindSelectedWlPreset(*list);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Bone");
  EXPECT_EQ(p->width, 2000.0f);
  list->show();
  QTest::mouseClick(list, Qt::LeftButton, {}, {10, 45});
  EXPECT_EQ(FindSelectedWlPreset(*list), nullptr);  // "brain" is no preset
}

}  // namespace
}  // namespace vx::tridex
