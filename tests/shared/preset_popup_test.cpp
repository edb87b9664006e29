#include "shared/preset_popup.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "shared/presets.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "workbench/messages.h"

namespace {

// Pixels as the widget shows them (0xRRGGBB) for the popup's COLORREF colours.
constexpr std::uint32_t kBackground = 0x323232;
constexpr std::uint32_t kFrame = 0xB1B1B1;
constexpr std::uint32_t kHighlight = 0x22AEAD;  // COLORREF 0xADAE22
constexpr std::uint32_t kKey = 0xCF5E63;        // COLORREF 0x635ECF

// The owner's side: records what arrives and reads the choice while handling it, as a viewer does.
struct Owner : platform::MessageTarget {
  struct Got {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::string name;
  };
  vx::CWLListDialog* popup = nullptr;
  std::vector<Got> got;

  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    got.push_back({msg, w, l, popup ? popup->GetSelectedName() : std::string()});
    return 0;
  }
};

std::vector<std::string> BuiltInNames() {
  vx::ClearWLPresets();
  vx::LoadBuiltInWLPresets();
  std::vector<std::string> names;
  for (const vx::WLPreset* p : vx::WLPresetTable()) names.push_back(p->name);
  vx::ClearWLPresets();
  return names;
}

std::uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

int Channel(std::uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// True when the pixel is the colour, or text of that colour at least half covering the grey
// background (text is antialiased).
bool IsInk(std::uint32_t pixel, std::uint32_t colour) {
  if (pixel == colour) return true;
  int strongest = 0;
  for (int shift : {0, 8, 16}) {
    const int d = Channel(colour, shift) - Channel(kBackground, shift);
    if (std::abs(d) > std::abs(Channel(colour, strongest) - Channel(kBackground, strongest)))
      strongest = shift;
  }
  const int span = Channel(colour, strongest) - Channel(kBackground, strongest);
  if (span == 0) return false;
  const double t = double(Channel(pixel, strongest) - Channel(kBackground, strongest)) / span;
  if (t < 0.5) return false;
  for (int shift : {0, 8, 16}) {
    const double blend =
        Channel(kBackground, shift) + t * (Channel(colour, shift) - Channel(kBackground, shift));
    if (std::abs(Channel(pixel, shift) - blend) > 16) return false;
  }
  return true;
}

// How many pixels of the colour lie in rows [top, bottom) and columns [left, right).
int CountInk(const QImage& image, std::uint32_t colour, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += IsInk(Rgb(image, x, y), colour);
  return n;
}

class PresetPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    parent_ = std::make_unique<QWidget>();
    popup_ = new vx::CWLListDialog(parent_.get());
    owner_.popup = popup_;
    popup_->SetNames(BuiltInNames());
    popup_->SetNotifyWindow(&owner_, vx::WM_PRESET_CHOSEN);
    popup_->move(100, 100);
    popup_->show();
    vx::test::Pump(20);
  }

  void TearDown() override { parent_.reset(); }

  void Send(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::NoButton) {
    const QPointF local(x, y);
    QMouseEvent e(type, local, popup_->mapToGlobal(local), button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(popup_, &e);
  }
  void Move(int x, int y) { Send(QEvent::MouseMove, x, y); }
  void Click(int x, int y) {
    Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton);
  }
  QImage Shot() { return popup_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  std::unique_ptr<QWidget> parent_;
  vx::CWLListDialog* popup_ = nullptr;  // owned by parent_
  Owner owner_;
};

TEST_F(PresetPopup, IsABorderlessPopupLongEnoughForTheBuiltIns) {
  EXPECT_TRUE(popup_->isWindow());
  EXPECT_TRUE(popup_->windowFlags() & Qt::FramelessWindowHint);
  const platform::Rect du = popup_->MapDialogRect({0, 0, 83, 153});
  EXPECT_EQ(popup_->width(), du.right);
  EXPECT_EQ(popup_->height(), du.bottom);
  EXPECT_GT(popup_->height(), 12 * vx::CWLListDialog::kRowHeight);
  EXPECT_EQ(popup_->CurrentRow(), -1);
  EXPECT_EQ(popup_->GetSelectedName(), "");
}

TEST_F(PresetPopup, ItemNamesOutsideTheListAreEmpty) {
  EXPECT_EQ(popup_->GetItemName(0), "脑");
  EXPECT_EQ(popup_->GetItemName(4), "肺");
  EXPECT_EQ(popup_->GetItemName(11), "CTA");
  EXPECT_EQ(popup_->GetItemName(12), "");
  EXPECT_EQ(popup_->GetItemName(-1), "");
}

TEST_F(PresetPopup, DrawsFrameNamesAndRightAlignedKeys) {
  const QImage image = Shot();
  const int w = image.width();
  const int h = image.height();
  EXPECT_EQ(Rgb(image, 0, 0), kFrame);
  EXPECT_EQ(Rgb(image, w - 1, h - 1), kFrame);
  EXPECT_EQ(Rgb(image, w / 2, h - 1), kFrame);
  EXPECT_EQ(Rgb(image, 1, h - 2), kBackground);
  // Nothing is highlighted before the pointer comes.
  EXPECT_EQ(CountInk(image, kHighlight, 0, 0, w, h), 0);

  for (int row = 0; row < 12; ++row) {
    SCOPED_TRACE(row);
    const int top = row * vx::CWLListDialog::kRowHeight;
    // The name in grey from x = 3.
    int inkTop = -1;
    for (int y = top + 1; y < top + 20 && inkTop < 0; ++y)
      if (CountInk(image, kFrame, 1, y, w / 2, y + 1) > 0) inkTop = y - top;
    // The text cell starts 4 pixels into the row; the glyphs a little lower.
    EXPECT_GE(inkTop, 4);
    EXPECT_LE(inkTop, 7);
    EXPECT_EQ(CountInk(image, kFrame, 1, top + 1, 3, top + 20), 0) << "names start at x = 3";
    // The key right-aligned 2 pixels before the frame, give or take the glyph's side bearing.
    int rightmost = -1;
    for (int x = 0; x < w; ++x)
      if (CountInk(image, kKey, x, top, x + 1, top + 20) > 0) rightmost = x;
    EXPECT_GE(rightmost, w - 6);
    EXPECT_LE(rightmost, w - 3);
  }
  // No row beyond the names.
  EXPECT_EQ(CountInk(image, kKey, 1, 12 * 20, w - 1, h - 1), 0);
}

TEST_F(PresetPopup, HighlightFollowsThePointerEveryTwentyPixels) {
  struct Case {
    int y;
    int row;
  };
  for (const Case c : {Case{0, 0}, Case{19, 0}, Case{20, 1}, Case{45, 2}, Case{239, 11}}) {
    SCOPED_TRACE(c.y);
    Move(30, c.y);
    EXPECT_EQ(popup_->CurrentRow(), c.row);
    const QImage image = Shot();
    const int w = image.width();
    const int top = c.row * 20;
    EXPECT_EQ(Rgb(image, w / 2, top), kHighlight);
    EXPECT_EQ(Rgb(image, w / 2, top + 19), kHighlight);
    EXPECT_EQ(Rgb(image, 0, top + 10), kHighlight);
    EXPECT_EQ(Rgb(image, w - 1, top + 10), kHighlight);
    EXPECT_NE(Rgb(image, w / 2, top + 20), kHighlight);
    if (top > 0) {
      EXPECT_NE(Rgb(image, w / 2, top - 1), kHighlight);
    }
    // The highlighted name turns teal; the others stay grey.
    EXPECT_GT(CountInk(image, kHighlight, 3, top + 4, w / 2, top + 19), 0);
    EXPECT_EQ(CountInk(image, kHighlight, 1, 0, w - 1, top), 0);
  }
  // Below the last name the row still follows the pointer, but nothing is highlighted.
  Move(30, 12 * 20 + 5);
  EXPECT_EQ(popup_->CurrentRow(), 12);
  const QImage image = Shot();
  EXPECT_EQ(CountInk(image, kHighlight, 0, 0, image.width(), image.height()), 0);
}

TEST_F(PresetPopup, ClickTellsTheOwnerAndHides) {
  Move(30, 45);
  Click(30, 47);
  ASSERT_EQ(owner_.got.size(), 1u);
  EXPECT_EQ(owner_.got[0].msg, vx::WM_PRESET_CHOSEN);
  EXPECT_EQ(owner_.got[0].wParam, 0u);
  EXPECT_EQ(owner_.got[0].lParam, 0);
  EXPECT_EQ(owner_.got[0].name, "鼻窦");
  EXPECT_FALSE(popup_->isVisible());
  EXPECT_EQ(popup_->GetSelectedName(), "鼻窦");

  // Shown again, a click below the last name still tells the owner, who finds no name.
  popup_->show();
  Click(30, 12 * 20 + 5);
  ASSERT_EQ(owner_.got.size(), 2u);
  EXPECT_EQ(owner_.got[1].msg, vx::WM_PRESET_CHOSEN);
  EXPECT_EQ(owner_.got[1].name, "");
  EXPECT_FALSE(popup_->isVisible());
}

TEST_F(PresetPopup, PointerOutsideThePopupChoosesNothing) {
  // Qt hands a button release (and moves while held) to the window pressed in, wherever the
  // pointer went; above the popup y / 20 would still be row 0.
  Move(30, 65);
  Send(QEvent::MouseButtonPress, 30, 65, Qt::LeftButton);
  Send(QEvent::MouseMove, 30, -5);
  EXPECT_EQ(popup_->CurrentRow(), 3);
  Send(QEvent::MouseButtonRelease, 30, -5, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, popup_->width() + 10, 65, Qt::LeftButton);
  EXPECT_TRUE(owner_.got.empty());
  EXPECT_TRUE(popup_->isVisible());
}

TEST_F(PresetPopup, WorksWithoutNotifyWindowAndDeletesItselfWhenDestroyed) {
  popup_->SetNotifyWindow(nullptr, vx::WM_PRESET_CHOSEN);
  Click(30, 5);
  EXPECT_FALSE(popup_->isVisible());
  EXPECT_TRUE(owner_.got.empty());

  QPointer<vx::CWLListDialog> watch(popup_);
  popup_->DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

TEST_F(PresetPopup, Screenshot) {
  popup_->SetNames(BuiltInNames());
  Move(30, 4 * 20 + 8);
  vx::test::Pump(20);
  EXPECT_TRUE(vx::test::GrabToPng(popup_, vx::test::ScreenshotDir() + "preset_popup.png"));
}

}  // namespace
