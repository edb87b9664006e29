// The colour preset picker: its pages and cells, applying a preset to the active view through
// the window manager's text commands, and what happens without a suitable view or host.
#include "workstation/shell/preset_picker.h"

#include <QTest>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/shell/curve_fixture.h"

namespace vx::tridex {
namespace {

using test::CurveTestHost;
using test::CurveTestView;

// Shows a picker inside a dark owner widget and connects it to a test host whose views, curves and
// frame count the tests inspect. Tests add the views they need themselves, so each one starts with
// a host that has no view from the fixture.
class PresetPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application must exist before the first widget is made.
    vx::test::App();
    owner = std::make_unique<QWidget>();
    owner->resize(480, 560);
    owner->setPalette(platform::DarkPalette());
    owner->setAutoFillBackground(true);
    picker = new CVRColorListDialog(owner.get());
    picker->SetRenderHost(&host);
    picker->Create();
    picker->move(20, 20);
    owner->show();
    picker->show();
    // Clicks and screenshots need a window that is really on screen. A failure here is fatal, so
    // the test body does not run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
  }

  // Takes the cell number from 1 to 9, while the id array counts from 0. The click is delivered
  // before the call returns, so its effects can be checked at once.
  void Press(int n) {
    QTest::mouseClick(picker->Item(CVRColorListDialog::kButtonIds[n - 1]), Qt::LeftButton);
  }

  // Declared before the owner and so destroyed after it: the picker, which was given this host's
  // address, goes first.
  CurveTestHost host;
  std::unique_ptr<QWidget> owner;
  CVRColorListDialog* picker = nullptr;  // deleted with its owner
};

TEST_F(PresetPickerTest, FirstPageShowsTheCommonPresets) {
  EXPECT_EQ(picker->GetItemText(CVRColorListDialog::kPageText), "1/4");
  const char* names[9] = {"常用",   "灰度",   "皮肤", "内固定1", "内固定2",
                          "肺表面", "肺透明", "血管", "心脏"};
  const int bitmaps[9] = {402, 401, 400, 396, 397, 398, 399, 394, 395};
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(picker->CellName(n), names[n - 1]) << n;
    EXPECT_EQ(picker->CellBitmap(n), bitmaps[n - 1]) << n;
  }
  // The bottom row runs from the right: cell 7 lies right of cell 9.
  EXPECT_GT(picker->Item(CVRColorListDialog::kButtonIds[6])->x(),
            picker->Item(CVRColorListDialog::kButtonIds[8])->x());
  EXPECT_TRUE(vx::test::GrabToPng(owner.get(), vx::test::ScreenshotDir() + "vr_preset_picker.png"));
}

TEST_F(PresetPickerTest, PagesStopAtBothEnds) {
  QTest::mouseClick(picker->Item(CVRColorListDialog::kPrevious), Qt::LeftButton);
  EXPECT_EQ(picker->Page(), 0);
  // Five clicks on a picker of four pages: the index must stop at 3, which the text shows as 4/4.
  for (int i = 0; i < 5; ++i)
    QTest::mouseClick(picker->Item(CVRColorListDialog::kNext), Qt::LeftButton);
  EXPECT_EQ(picker->Page(), 3);
  EXPECT_EQ(picker->GetItemText(CVRColorListDialog::kPageText), "4/4");
  const char* names[3] = {"肿瘤4", "肿瘤5", "肿瘤6"};
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(picker->CellName(n), names[n - 1]);
  // The last page has only three presets, so the other six cells must be cleared of what the page
  // before showed.
  for (int n = 4; n <= 9; ++n) {
    EXPECT_EQ(picker->CellName(n), "") << n;
    EXPECT_EQ(picker->CellBitmap(n), kEmptyPresetBitmap) << n;
  }
  // An empty cell does nothing at all: no frame, the picker stays.
  host.AddVrView();
  Press(5);
  QTest::mouseClick(picker->Item(CVRColorListDialog::kPictureIds[8]), Qt::LeftButton);
  EXPECT_EQ(host.frames, 0);
  EXPECT_TRUE(picker->isVisible());
  vx::test::GrabToPng(owner.get(), vx::test::ScreenshotDir() + "vr_preset_picker_page4.png");
}

TEST_F(PresetPickerTest, CommonOnTheActiveVolumeViewGivesTheDefaultCurves) {
  CurveTestView* view = host.AddVrView();
  // A point of the view's own beforehand: the count of 7 below, not 8, shows that the preset
  // replaces the curve.
  view->color.AddPoint(5, 1, 1, 1, 0.5f, 0);
  Press(1);
  const ColorTransferFunction& dc = host.params.defaultColor;
  const OpacityTransferFunction& dop = host.params.defaultOpacity;
  // These checks are fatal because the loop below indexes seven points in both curves.
  ASSERT_EQ(view->color.count, 7);
  ASSERT_EQ(view->opacity.count, 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(view->color.points[i].x, dc.points[i].x);
    EXPECT_EQ(view->color.points[i].red, dc.points[i].red);
    EXPECT_EQ(view->color.points[i].green, dc.points[i].green);
    EXPECT_EQ(view->color.points[i].blue, dc.points[i].blue);
    EXPECT_EQ(view->opacity.points[i].x, dop.points[i].x);
    EXPECT_EQ(view->opacity.points[i].y, dop.points[i].y);
    // Midpoint and sharpness get a small tolerance, whereas positions, colours and opacities must
    // match exactly.
    EXPECT_NEAR(view->color.points[i].midpoint, dc.points[i].midpoint, 1e-5f);
    EXPECT_NEAR(view->color.points[i].sharpness, dc.points[i].sharpness, 1e-5f);
    EXPECT_NEAR(view->opacity.points[i].midpoint, dop.points[i].midpoint, 1e-5f);
    EXPECT_NEAR(view->opacity.points[i].sharpness, dop.points[i].sharpness, 1e-5f);
  }
  // Both curves change, but only one frame is rendered for them.
  EXPECT_EQ(host.frames, 1);
  EXPECT_FALSE(picker->isVisible());
}

TEST_F(PresetPickerTest, HeartPresetAppliesSixColourPoints) {
  CurveTestView* view = host.AddVrView();
  // The heart is cell 9 of the first page. Its two curves differ in length, so neither count may
  // be taken from the other.
  picker->ApplyPreset(9);
  EXPECT_EQ(view->color.count, 6);
  EXPECT_EQ(view->opacity.count, 7);
}

TEST_F(PresetPickerTest, AnotherActiveViewKeepsItsCurvesButAFrameIsRendered) {
  CurveTestView* vr = host.AddVrView();
  // A single marker point: a count still at 1 shows that the inactive volume view was neither
  // replaced nor extended.
  vr->color.AddPoint(5, 1, 1, 1, 0.5f, 0);
  host.AddPlainView(1);
  host.manager.Activate(1);
  Press(1);
  EXPECT_EQ(vr->color.count, 1);
  EXPECT_EQ(host.frames, 1);
  EXPECT_FALSE(picker->isVisible());
}

TEST_F(PresetPickerTest, WithoutARenderHostNothingHappens) {
  picker->SetRenderHost(nullptr);
  Press(1);
  // Without a host the picker stays open, unlike the case of an unsuitable active view, where it
  // closes.
  EXPECT_TRUE(picker->isVisible());
}

TEST_F(PresetPickerTest, GroupsReplaceTheOfferedPresets) {
  picker->SetPresetGroup(4);
  // Thirteen presets at nine to a page give two pages.
  EXPECT_EQ(picker->VisibleList().size(), 13u);
  EXPECT_EQ(picker->PageCount(), 2);
  picker->RefreshPage();
  EXPECT_EQ(picker->CellName(1), "普通");
  EXPECT_EQ(picker->CellName(9), "玫瑰红");
  picker->SetPresetGroup(7);
  // An empty group is allowed. It has no pages, but the page index 0 is still shown as 1, hence
  // the text 1/0, and the cells fall back to the empty picture.
  EXPECT_TRUE(picker->VisibleList().empty());
  picker->RefreshPage();
  EXPECT_EQ(picker->GetItemText(CVRColorListDialog::kPageText), "1/0");
  EXPECT_EQ(picker->CellBitmap(1), kEmptyPresetBitmap);
}

TEST(PresetThumbnails, EveryPresetHasItsPicture) {
  vx::test::App();
  for (const VrColorPreset& p : BuiltinVrPresets()) {
    const QImage image = LoadPresetThumbnail(p.bitmap);
    EXPECT_EQ(image.size(), QSize(64, 64)) << p.bitmap;
    // Only pictures numbered above the empty one carry an alpha channel.
    EXPECT_EQ(image.hasAlphaChannel(), p.bitmap > kEmptyPresetBitmap) << p.bitmap;
  }
  EXPECT_EQ(LoadPresetThumbnail(kEmptyPresetBitmap).size(), QSize(64, 64));
  // A number without a picture gives a null image.
  EXPECT_TRUE(LoadPresetThumbnail(1).isNull());
}

}  // namespace
}  // namespace vx::tridex
