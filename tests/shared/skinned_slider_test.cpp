/*
 * Drives a skinned slider with simulated mouse input and checks its value, its painting and what
 * its dialog hears. The fixture sets up a plain slider in a recording dialog, attaches the skinned
 * one in its place and shows the dialog. From then on a click or drag changes the value first and
 * sends the message afterwards, and the tests count those messages against the input they gave.
 */
#include "shared/skinned_slider.h"

#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <QTest>

#include "platform/draw/color.h"
#include "platform/gui/dialog.h"
#include "tests/support/qt_app.h"

namespace vx {
namespace {

using platform::COLORREF;

// The number handed to Attach and the one the dialog listens for must be the same.
constexpr uint32_t kMoved = 1138;
constexpr int kSlider = 1042, kOther = 1043;

constexpr platform::ControlSpec kControls[] = {
    {kSlider, platform::ControlKind::Slider, nullptr, 4, 4, 100, 12, platform::CtlStyle::TabStop},
    {kOther, platform::ControlKind::Slider, nullptr, 4, 20, 100, 12, platform::CtlStyle::TabStop},
};
constexpr platform::DialogSpec kSpec{
    "滑块", 108, 36, "MS Shell Dlg", 9, platform::DlgStyle::Popup, kControls};

// Records what the slider reports: the private message through OnMessage and any ordinary scroll
// notification through OnHScroll, so that a test can tell the two apart.
class SliderDialog : public platform::Dialog {
 public:
  SliderDialog() : Dialog(kSpec) {}
  int moved = 0;
  std::vector<int> positionsSeen;  // the slider's position when each message arrived
  std::vector<std::tuple<int, int, int>> scrolls;
  intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    // Only a message with both parameters zero counts; one carrying other values goes to the base
    // class and leaves the count short.
    if (msg == kMoved && wParam == 0 && lParam == 0) {
      ++moved;
      // Reading the position inside the handler shows whether the slider had already moved when
      // the message came.
      positionsSeen.push_back(GetPos(kSlider));
      return 0;
    }
    return Dialog::OnMessage(msg, wParam, lParam);
  }
  void OnHScroll(int code, int pos, int id) override { scrolls.push_back({code, pos, id}); }
};

COLORREF At(const QImage& image, int x, int y) {
  return platform::PixelToColorref(image.pixel(x, y));
}

class SkinnedSliderTest : public ::testing::Test {
 protected:
  // Range and position go to the plain slider before Attach, so the tests start from carried-over
  // values. A failed assertion here keeps the test body from running with a null slider.
  void SetUp() override {
    test::App();
    dialog = std::make_unique<SliderDialog>();
    ASSERT_TRUE(dialog->Create());
    dialog->SetRange(kSlider, 20, 110);
    dialog->SetPos(kSlider, 50);
    slider = CSliderCtrlST::Attach(*dialog, kSlider, kMoved);
    ASSERT_NE(slider, nullptr);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  // Turns a fraction of the channel's width into a point at the slider's mid height, with x
  // rounded down to a whole pixel.
  QPoint OnChannel(double fraction) const {
    const platform::Rect c = slider->ChannelRect();
    return QPoint(c.left + int(fraction * (c.right - c.left)), slider->height() / 2);
  }

  std::unique_ptr<SliderDialog> dialog;
  // Points at the dialog's own item, so the fixture does not delete it.
  CSliderCtrlST* slider = nullptr;
};

TEST_F(SkinnedSliderTest, AttachKeepsRangeAndPosition) {
  EXPECT_EQ(dialog->Item(kSlider), slider);
  EXPECT_EQ(slider->minimum(), 20);
  EXPECT_EQ(slider->maximum(), 110);
  EXPECT_EQ(slider->value(), 50);
  EXPECT_EQ(dialog->GetPos(kSlider), 50);
  EXPECT_EQ(CSliderCtrlST::Attach(*dialog, 4242, kMoved), nullptr);
}

TEST_F(SkinnedSliderTest, AClickJumpsToThePointAndTellsTheParentOnce) {
  const platform::Rect channel = slider->ChannelRect();
  ASSERT_GT(channel.right - channel.left, 50);
  ASSERT_GT(channel.left, 0) << "there is room left of the channel";
  struct Case {
    QPoint at;
    int pos;
  };
  // Inside the channel the position is proportional and rounded down. On a channel 180 pixels wide
  // the middle lies 90 in, which gives 20 + 90 * 90 / 180 = 65. Points outside are held to the
  // ends of the range.
  const Case cases[] = {
      {QPoint(1, 5), 20},                     // left of the channel: the minimum
      {QPoint(slider->width() - 2, 5), 110},  // right of it: the maximum
      {QPoint(channel.left, 5), 20},          //
      {QPoint(channel.right, 5), 110},        //
      {OnChannel(0.5),
       20 + 90 * (OnChannel(0.5).x() - channel.left) / (channel.right - channel.left)},
  };
  int clicks = 0;
  for (const Case& c : cases) {
    QTest::mouseClick(slider, Qt::LeftButton, {}, c.at);
    ++clicks;
    EXPECT_EQ(slider->value(), c.pos) << c.at.x();
    EXPECT_EQ(dialog->moved, clicks) << "once per click";
    EXPECT_EQ(dialog->positionsSeen.back(), c.pos) << "the message follows the change";
  }
  // The slider still stands at the last case, the middle of 20 to 110; the tolerance covers the
  // rounding of both pixel and position.
  EXPECT_NEAR(slider->value(), 65, 1);
  EXPECT_TRUE(dialog->scrolls.empty()) << "no page steps, no trackbar notifications";
  // The thumb sits where it was clicked.
  const platform::Rect thumb = slider->ThumbRect();
  EXPECT_NEAR((thumb.left + thumb.right) / 2.0, OnChannel(0.5).x(), 1.5);
}

TEST_F(SkinnedSliderTest, ADragFollowsThePointerWithOneMessagePerStep) {
  // The press already jumps and sends the first message; the four moves below bring the count to
  // five.
  QTest::mousePress(slider, Qt::LeftButton, {}, OnChannel(0.1));
  EXPECT_EQ(dialog->moved, 1);
  // 1.5 stands for a point past the widget's right edge, where the value must stop at the maximum.
  const double steps[] = {0.3, 0.6, 0.9, 1.5};
  int last = slider->value();
  for (double f : steps) {
    QTest::mouseMove(slider, f <= 1.0 ? OnChannel(f) : QPoint(slider->width() + 30, 5));
    EXPECT_GT(slider->value(), last) << f;
    last = slider->value();
  }
  EXPECT_EQ(slider->value(), 110) << "beyond the end: the maximum";
  EXPECT_EQ(dialog->moved, 5);
  // The release lies at 0.9, short of the end, yet must neither move the slider back nor send a
  // message, as the checks after it show.
  QTest::mouseRelease(slider, Qt::LeftButton, {}, OnChannel(0.9));
  // Moves without the button do nothing.
  QTest::mouseMove(slider, OnChannel(0.2));
  EXPECT_EQ(dialog->moved, 5);
  EXPECT_EQ(slider->value(), 110);
  // Nor does the right button.
  QTest::mouseClick(slider, Qt::RightButton, {}, OnChannel(0.2));
  EXPECT_EQ(dialog->moved, 5);
  EXPECT_EQ(slider->value(), 110);
}

// Leaves out Attach's message argument: the click still moves the slider, but the dialog's count
// stays at zero.
TEST_F(SkinnedSliderTest, WithoutAMessageNumberNothingIsSent) {
  CSliderCtrlST* other = CSliderCtrlST::Attach(*dialog, kOther);
  ASSERT_NE(other, nullptr);
  QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(other->width() - 2, 5));
  EXPECT_EQ(other->value(), other->maximum());
  EXPECT_EQ(dialog->moved, 0);
}

TEST_F(SkinnedSliderTest, PaintsADarkChannelAndATealThumb) {
  // The minimum sends the thumb to the left, clear of the column sampled near the right edge.
  dialog->SetPos(kSlider, 20);
  const QImage img = slider->grab().toImage();
  // The channel is a quarter of the height and centred. For a height of 24, q is 6 and t is 9, so
  // rows 9 to 14 are channel, row 15 its edge and row 16 background.
  const int h = img.height(), q = h / 4, t = (h - q) / 2;
  const int x = img.width() - 3;  // far from the thumb
  EXPECT_EQ(At(img, x, 0), CSliderCtrlST::kBackground);
  EXPECT_EQ(At(img, x, t), CSliderCtrlST::kChannel);
  EXPECT_EQ(At(img, x, t + q - 1), CSliderCtrlST::kChannel);
  EXPECT_EQ(At(img, x, t + q), CSliderCtrlST::kChannelEdge);
  EXPECT_EQ(At(img, x, t + q + 1), CSliderCtrlST::kBackground);
  const platform::Rect thumb = slider->ThumbRect();
  EXPECT_EQ(At(img, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2),
            CSliderCtrlST::kThumb);
  EXPECT_LT(thumb.left, 4) << "at the minimum the thumb is at the left end";
}

}  // namespace
}  // namespace vx
