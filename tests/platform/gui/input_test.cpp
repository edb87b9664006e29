/*
 * Checks the translation of Qt mouse, wheel and keyboard input into the Windows-style codes and
 * flag words that message handlers expect. Most tests run a table of cases through one function
 * and print the inputs on a mismatch, so a failing row can be found. The wheel is the part with
 * state: an accumulator carries the remainder of one delta into the next. Key codes and key flags
 * are checked first from plain values and then from real QKeyEvent objects, which need the
 * application to exist.
 */
#include "platform/gui/input.h"

#include <vector>

#include <gtest/gtest.h>
#include <QKeyEvent>

#include "tests/support/qt_app.h"

namespace platform {
namespace {

TEST(MouseFlags, ButtonsAndModifiersBecomeMkBits) {
  struct Case {
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    uint32_t flags;
  };
  // Each button and modifier sets its own bit and the bits are ORed, so left plus right gives
  // both. Input without a bit must add nothing, rather than disturb the others.
  const Case cases[] = {
      {Qt::NoButton, Qt::NoModifier, 0},
      {Qt::LeftButton, Qt::NoModifier, MK_LBUTTON},
      {Qt::RightButton, Qt::NoModifier, MK_RBUTTON},
      {Qt::MiddleButton, Qt::NoModifier, MK_MBUTTON},
      {Qt::LeftButton | Qt::RightButton, Qt::NoModifier, MK_LBUTTON | MK_RBUTTON},
      {Qt::NoButton, Qt::ShiftModifier, MK_SHIFT},
      {Qt::NoButton, Qt::ControlModifier, MK_CONTROL},
      {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, MK_LBUTTON | MK_SHIFT | MK_CONTROL},
      // Alt and the keypad have no MK bit; extra buttons neither.
      {Qt::BackButton, Qt::AltModifier | Qt::KeypadModifier, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MouseFlags(c.buttons, c.modifiers), c.flags)
        << int(c.buttons) << " " << int(c.modifiers);
}

TEST(WheelAccumulator, DeliversWholeStepsOf120) {
  struct Case {
    const char* what;
    std::vector<int> deltas;
    std::vector<int> delivered;
  };
  // Each delta adds to a remainder, and only whole multiples of 120 come out. For 100, 100, 100,
  // 40 the sums are 100, 200, 180 and 100: deliver 0 and keep 100, deliver 120 and keep 80,
  // deliver 120 and keep 60, deliver 0. On a reversal the old remainder is dropped: after 100, the
  // deltas -30 and -90 reach -120 at once.
  const Case cases[] = {
      {"one notch each way", {120, -120}, {120, -120}},
      {"two notches at once", {240}, {240}},
      {"fine steps add up", {40, 40, 40, 40}, {0, 0, 120, 0}},
      {"the rest carries over", {100, 100, 100, 40}, {0, 120, 120, 0}},
      {"more than a step keeps its rest", {150, 90}, {120, 120}},
      {"towards the user", {-60, -60, -30}, {0, -120, 0}},
      {"a reversal starts afresh", {100, -30, -90}, {0, 0, -120}},
      {"zero is nothing", {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    // A fresh accumulator for each case, since a remainder left by one row would shift the results
    // of the next.
    WheelAccumulator wheel;
    std::vector<int> got;
    for (int d : c.deltas) got.push_back(wheel.Add(d));
    EXPECT_EQ(got, c.delivered) << c.what;
  }
}

TEST(VirtualKey, QtKeysMapToWindowsCodes) {
  struct Case {
    int key;
    bool keypad;
    uint32_t vk;
  };
  // The same Qt key can need two codes, so the keypad flag decides: Key_7 is VK_NUMPAD0 + 7 on the
  // keypad and would be '7' on the main row, and Key_Asterisk is VK_MULTIPLY there but '8' here. A
  // key without a counterpart gives 0.
  const Case cases[] = {
      {Qt::Key_Backspace, false, VK_BACK},
      {Qt::Key_Tab, false, VK_TAB},
      {Qt::Key_Backtab, false, VK_TAB},
      {Qt::Key_Return, false, VK_RETURN},
      {Qt::Key_Enter, true, VK_RETURN},
      {Qt::Key_Shift, false, VK_SHIFT},
      {Qt::Key_Control, false, VK_CONTROL},
      {Qt::Key_Alt, false, VK_MENU},
      {Qt::Key_Escape, false, VK_ESCAPE},
      {Qt::Key_Space, false, VK_SPACE},
      {Qt::Key_PageUp, false, VK_PRIOR},
      {Qt::Key_PageDown, false, VK_NEXT},
      {Qt::Key_End, false, VK_END},
      {Qt::Key_Home, false, VK_HOME},
      {Qt::Key_Left, false, VK_LEFT},
      {Qt::Key_Up, false, VK_UP},
      {Qt::Key_Right, false, VK_RIGHT},
      {Qt::Key_Down, false, VK_DOWN},
      {Qt::Key_Insert, false, VK_INSERT},
      {Qt::Key_Delete, false, VK_DELETE},
      {Qt::Key_0, false, '0'},
      {Qt::Key_9, false, '9'},
      {Qt::Key_A, false, 'A'},
      {Qt::Key_Z, false, 'Z'},
      {Qt::Key_0, true, VK_NUMPAD0},
      {Qt::Key_7, true, VK_NUMPAD0 + 7},
      {Qt::Key_Asterisk, true, VK_MULTIPLY},
      {Qt::Key_Plus, true, VK_ADD},
      {Qt::Key_Minus, true, VK_SUBTRACT},
      {Qt::Key_Period, true, VK_DECIMAL},
      {Qt::Key_Slash, true, VK_DIVIDE},
      {Qt::Key_F1, false, VK_F1},
      {Qt::Key_F12, false, VK_F12},
      {Qt::Key_Plus, false, VK_OEM_PLUS},
      {Qt::Key_Equal, false, VK_OEM_PLUS},
      {Qt::Key_Minus, false, VK_OEM_MINUS},
      {Qt::Key_Underscore, false, VK_OEM_MINUS},
      // Shifted symbols report the key that carries them.
      {Qt::Key_Exclam, false, '1'},
      {Qt::Key_ParenRight, false, '0'},
      {Qt::Key_Asterisk, false, '8'},
      {Qt::Key_Question, false, VK_OEM_2},
      // Navigation keys of the keypad stay navigation keys.
      {Qt::Key_Home, true, VK_HOME},
      {Qt::Key_unknown, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VirtualKey(c.key, c.keypad), c.vk) << std::hex << c.key << " keypad " << c.keypad;
}

TEST(VirtualKey, FromKeyEventUsesTheKeypadModifier) {
  vx::test::App();  // key events belong to the application's keyboard device
  // The first two events agree in key and text, so only the modifier can tell them apart.
  const QKeyEvent keypad(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
  const QKeyEvent main(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
  const QKeyEvent shifted(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
  EXPECT_EQ(VirtualKey(keypad), VK_NUMPAD0 + 5);
  EXPECT_EQ(VirtualKey(main), uint32_t('5'));
  EXPECT_EQ(VirtualKey(shifted), uint32_t('A'));
}

TEST(KeyFlags, CarryScanCodeExtendedAltRepeatAndRelease) {
  EXPECT_EQ(KeyFlags(0x1E, 'A', false, false, false), 0x1Eu);
  // The extended bit follows from the virtual key, not from the scan code passed with it.
  EXPECT_EQ(KeyFlags(0x48, VK_UP, false, false, false), 0x48u | KF_EXTENDED);
  EXPECT_EQ(KeyFlags(0x1E, 'A', true, false, false), 0x1Eu | KF_ALTDOWN);
  EXPECT_EQ(KeyFlags(0x1E, 'A', false, true, false), 0x1Eu | KF_REPEAT);
  // A release also carries KF_REPEAT, although the repeat argument is false, because the key was
  // down before it.
  EXPECT_EQ(KeyFlags(0x1E, 'A', false, false, true), 0x1Eu | KF_REPEAT | KF_UP);
  EXPECT_EQ(KeyFlags(0x11E, 'A', false, false, false), 0x1Eu) << "only the low byte is a scan code";

  // An X11 key code is the PC scan code plus 8.
  vx::test::App();
  // Native scan code 38 minus 8 is 30, or 0x1E, the same PC scan code for A as in the checks
  // above.
  const QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0,
                          QStringLiteral("a"));
  EXPECT_EQ(KeyFlags(release), 30u | KF_REPEAT | KF_UP);
}

}  // namespace
}  // namespace platform
