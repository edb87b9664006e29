/*
 * Checks a progress window built on a plain parent widget: its starting state, how a fraction
 * becomes a bar position, where it appears and how it goes away. Each test gets a fresh parent and
 * window from SetUp, which brings up the Qt application before creating any widget, and TearDown
 * frees them through the parent.
 */
#include "workbench/shell/progress_dialog.h"

#include <cmath>
#include <limits>
#include <memory>

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include "shared/skinned_progress.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workbench/shell/dialog_test_util.h"

namespace vx {
namespace {

// The main window's way: one hidden progress window with itself as parent.
class ProgressDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    main_ = std::make_unique<QWidget>();
    main_->resize(800, 600);
    progress_ = new CProgressDialog(main_.get());
    ASSERT_TRUE(progress_->Create());
  }
  // Deletes the window with its parent. If the window is already gone, it has left the parent's
  // child list, so nothing is deleted twice.
  void TearDown() override { main_.reset(); }

  std::unique_ptr<QWidget> main_;
  CProgressDialog* progress_ = nullptr;  // owned by main_
};

TEST_F(ProgressDialogTest, StartsHiddenAtZeroOfAThousandWithTheSkinnedBar) {
  EXPECT_FALSE(progress_->isVisible());
  CProgressCtrlST* bar = progress_->Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar, progress_->Item(CProgressDialog::kBarId));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(progress_->Position(), 0);
  auto* text = progress_->ItemAs<QLabel>(CProgressDialog::kTextId);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(0xB1, 0xB1, 0xB1));
  EXPECT_EQ(text->palette().color(QPalette::Window), QColor(0x24, 0x24, 0x24));
}

TEST_F(ProgressDialogTest, SetProgressWritesTheTextAndRoundsTheFractionToThousandths) {
  struct Case {
    float fraction;
    int position;
  };
  // The position is the fraction times 1000, rounded and held within 0 to 1000: 0.0006 gives 0.6,
  // so 1; 0.2494 gives 249.4, so 249. NaN compares false with every bound, so it needs its own
  // case.
  const Case cases[] = {
      {0.0f, 0},
      {0.5f, 500},
      {0.0004f, 0},
      {0.0006f, 1},
      {0.2494f, 249},
      {0.9996f, 1000},
      {1.0f, 1000},
      {1.5f, 1000},
      {-0.25f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    progress_->SetProgress(c.fraction, "正在解码 12/160");
    EXPECT_EQ(progress_->Position(), c.position);
  }
  EXPECT_EQ(progress_->GetItemText(CProgressDialog::kTextId), "正在解码 12/160");
}

TEST_F(ProgressDialogTest, ShowsCentredOverTheAreaOnlyWhenHidden) {
  const platform::Rect area{100, 80, 700, 580};
  progress_->ShowCentredOver(area);
  EXPECT_TRUE(progress_->isVisible());
  const platform::Rect r = progress_->GetWindowRect();
  // The area is 700 - 100 = 600 wide and 580 - 80 = 500 high; half the space left over goes before
  // the window.
  EXPECT_EQ(r.left, 100 + (600 - r.Width()) / 2);
  EXPECT_EQ(r.top, 80 + (500 - r.Height()) / 2);
  EXPECT_EQ(r.Width(), progress_->width());

  // Shown already: left where it is.
  progress_->MoveWindow({10, 10, 10 + r.Width(), 10 + r.Height()});
  progress_->ShowCentredOver(area);
  EXPECT_EQ(progress_->GetWindowRect().left, 10);

  progress_->SetProgress(0.42f, "正在加载：CT 头部 (67/160)");
  test::Pump(20);
  EXPECT_TRUE(test::GrabToPng(progress_, test::ScreenshotDir() + "progress_dialog.png"));
  progress_->ShowWindow(false);
  EXPECT_FALSE(progress_->isVisible());
}

TEST_F(ProgressDialogTest, DeletesItselfWhenItsWindowIsDestroyed) {
  // Turns null when the object dies, whereas progress_ would dangle.
  QPointer<CProgressDialog> watch(progress_);
  progress_->DestroyWindow();
  // Deferred deletes wait for an event loop, and none runs here, so they are delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

}  // namespace
}  // namespace vx
