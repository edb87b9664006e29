/*
 * Checks a pop-up list of study types by sending it mouse events directly and by reading the
 * pixels it draws. A click inside the list sends its owner window a message that carries no text;
 * the owner reads the choice back from the list while handling it, and the fixture stores what it
 * read. The fixture places the list at 140 by 60 pixels, which is three rows of 20, and the
 * expected rows and frame positions follow from that height.
 */
#include "workbench/shell/study_type_list.h"

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workbench/shell/dialog_test_util.h"
#include "workbench/messages.h"

namespace vx {
namespace {

constexpr std::uint32_t kGrey = test::PixelOf(0x323232);
constexpr std::uint32_t kFrame = test::PixelOf(0xB1B1B1);
constexpr std::uint32_t kHot = test::PixelOf(0xADAE22);

// The main window's way: one hidden list, itself parent and owner window; the query bar places
// it three rows high under its edit.
class StudyTypeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    main_ = std::make_unique<QWidget>();
    list_ = new CStudyTypeList(main_.get());
    ASSERT_TRUE(list_->Create());
    list_->SetOwnerWindow(&owner_);
    owner_.onMessage = [this] { chosen_.push_back(list_->GetChosenText()); };
    // The empty text is dropped, so this makes three rows, not four.
    list_->Fill({"CT", "", "MR", "DR"});
    list_->MoveWindow({200, 200, 340, 260});
    list_->show();
    test::Pump(20);
  }
  // The list goes with its parent here, while the owner it points to still exists. Left to the
  // member destructors, owner_ would go first, as it is declared later.
  void TearDown() override { main_.reset(); }

  void Send(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::NoButton) {
    const QPointF local(x, y);
    // Only a press reports its button as held; on a release the button is already up, and a move
    // holds none.
    QMouseEvent e(type, local, list_->mapToGlobal(local), button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    // Delivered at once and without hit testing, so results can be checked on the next line and
    // points outside the list can be sent too.
    QApplication::sendEvent(list_, &e);
  }
  void Move(int x, int y) { Send(QEvent::MouseMove, x, y); }
  void Click(int x, int y) {
    Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton);
  }

  std::unique_ptr<QWidget> main_;
  CStudyTypeList* list_ = nullptr;  // owned by main_
  test::Recorder owner_;
  std::vector<std::string> chosen_;  // what the owner read while handling each message
};

TEST_F(StudyTypeListTest, FillKeepsTheNonEmptyTextsInOrderAndAppends) {
  EXPECT_EQ(list_->Entries(), (std::vector<std::string>{"CT", "MR", "DR"}));
  list_->Fill({"", "US"});
  EXPECT_EQ(list_->Entries(), (std::vector<std::string>{"CT", "MR", "DR", "US"}));
  EXPECT_EQ(list_->HotRow(), -1);
  EXPECT_EQ(list_->GetChosenText(), "");
}

TEST_F(StudyTypeListTest, AClickChoosesTheRowUnderItTellsTheOwnerAndHides) {
  struct Case {
    int y;
    int row;
    const char* text;
  };
  // The row is y divided by 20, rounded down: 19 gives 0, 20 gives 1 and 59 gives 2.
  const Case cases[] = {
      {0, 0, "CT"},  {19, 0, "CT"}, {20, 1, "MR"}, {39, 1, "MR"},  // the second entry: y 20..39
      {40, 2, "DR"}, {59, 2, "DR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    owner_.got.clear();
    chosen_.clear();
    // The click of the previous case hid the list.
    list_->show();
    Move(30, c.y);
    Click(30, c.y);
    EXPECT_EQ(list_->HotRow(), c.row);
    ASSERT_EQ(owner_.got.size(), 1u);
    EXPECT_EQ(owner_.got[0].msg, WM_STUDY_TYPE_CHOSEN);
    EXPECT_EQ(owner_.got[0].msg, 1146u);
    EXPECT_EQ(owner_.got[0].wParam, 0u);
    EXPECT_EQ(owner_.got[0].lParam, 0);
    EXPECT_EQ(chosen_, std::vector<std::string>{c.text});
    EXPECT_FALSE(list_->isVisible());
  }
}

TEST_F(StudyTypeListTest, AClickBelowTheLastEntryStillTellsTheOwnerWithNoChoice) {
  list_->MoveWindow({200, 200, 340, 300});  // room below the three entries
  Click(30, 65);
  // 65 / 20 is 3, one past the last entry. The row is still taken as hot, but it has no text. No
  // move came first, so the click alone sets the row.
  EXPECT_EQ(list_->HotRow(), 3);
  ASSERT_EQ(owner_.got.size(), 1u);
  EXPECT_EQ(owner_.got[0].msg, WM_STUDY_TYPE_CHOSEN);
  EXPECT_EQ(chosen_, std::vector<std::string>{""});
  EXPECT_FALSE(list_->isVisible());
}

TEST_F(StudyTypeListTest, PointerOutsideTheListChoosesNothing) {
  Move(30, 25);
  Send(QEvent::MouseButtonPress, 30, 25, Qt::LeftButton);
  Send(QEvent::MouseMove, 30, -5);
  Send(QEvent::MouseButtonRelease, 30, -5, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, list_->width() + 4, 25, Qt::LeftButton);
  // Still the row from y 25. Neither the move above the list nor the releases above and to the
  // right of it change the row, send a message or hide the list.
  EXPECT_EQ(list_->HotRow(), 1);
  EXPECT_TRUE(owner_.got.empty());
  EXPECT_TRUE(list_->isVisible());
}

TEST_F(StudyTypeListTest, DrawsGreyFramedRowsAndFramesTheHotOne) {
  QImage shot = test::Grab(list_);
  const int w = shot.width();
  const int h = shot.height();
  ASSERT_EQ(h, 60);
  EXPECT_EQ(test::Rgb(shot, 0, 0), kFrame);
  EXPECT_EQ(test::Rgb(shot, w - 1, h - 1), kFrame);
  // One pixel in from the corner is already grey, so the frame is one pixel wide.
  EXPECT_EQ(test::Rgb(shot, w - 2, h - 2), kGrey);
  // Texts from x 4 in grey, nothing in teal before the pointer comes.
  EXPECT_EQ(test::CountOther(shot, kGrey, 1, 1, 4, h - 1), 0);
  EXPECT_GT(test::CountOther(shot, kGrey, 4, 21, w - 1, 39), 0);
  int teal = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) teal += test::Rgb(shot, x, y) == kHot;
  EXPECT_EQ(teal, 0);

  // 27 / 20 is row 1, whose frame starts at y 20; y 19 still belongs to row 0 and must not be
  // teal.
  Move(30, 27);  // row 1
  // The earlier image is a copy, so the list has to be grabbed again to see the change.
  shot = test::Grab(list_);
  EXPECT_EQ(list_->HotRow(), 1);
  EXPECT_EQ(test::Rgb(shot, w / 2, 20), kHot);
  EXPECT_EQ(test::Rgb(shot, w / 2, 38), kHot);  // the frame's bottom edge: y 20 + 18
  EXPECT_EQ(test::Rgb(shot, 0, 30), kHot);
  EXPECT_EQ(test::Rgb(shot, w - 1, 30), kHot);
  EXPECT_NE(test::Rgb(shot, w / 2, 19), kHot);
  EXPECT_TRUE(test::GrabToPng(list_, test::ScreenshotDir() + "study_type_list.png"));
}

TEST_F(StudyTypeListTest, DeletesItselfWhenItsWindowIsDestroyed) {
  // Turns null when the list is deleted; list_ itself would be left dangling and must not be used
  // after that.
  QPointer<CStudyTypeList> watch(list_);
  list_->DestroyWindow();
  // The deletion is deferred, so it has to be delivered by hand. The list leaves its parent as it
  // goes, so TearDown does not delete it twice.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

}  // namespace
}  // namespace vx
