/*
 * Translates Qt mouse, keyboard and wheel input into Windows-style flag bits, virtual-key codes
 * and 120-unit wheel steps. A key event goes through VirtualKey, which tries the keypad table
 * before the general one, and KeyFlags then uses that code to decide on the extended bit. These
 * conversions keep no state; only WheelAccumulator remembers something between calls.
 */
#include "platform/gui/input.h"

#include <QKeyEvent>

namespace platform {

// Buttons and modifiers combine freely: the left button held with Ctrl gives 0x01 | 0x08 = 0x09,
// while Alt has no bit here.
uint32_t MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  uint32_t flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

namespace {

// Returns 0 for a key with no keypad code of its own, which sends VirtualKey on to its general
// table, so keypad Enter still becomes VK_RETURN. Keypad 7 gives 0x60 + 7 = 0x67.
uint32_t KeypadKey(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + uint32_t(key - Qt::Key_0);
  switch (key) {
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Period:
    case Qt::Key_Comma: return VK_DECIMAL;
    case Qt::Key_Slash: return VK_DIVIDE;
    default: return 0;
  }
}

}  // namespace

uint32_t VirtualKey(int key, bool keypad) {
  if (keypad) {
    if (uint32_t vk = KeypadKey(key)) return vk;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + uint32_t(key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + uint32_t(key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + uint32_t(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as Key_Backtab, yet both come from the same physical key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    // Shifted digits on a US keyboard.
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    // Reached only for a non-keypad asterisk, since KeypadKey has already turned the keypad one
    // into VK_MULTIPLY.
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    // Punctuation keys, either shift state.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    default: return 0;
  }
}

uint32_t VirtualKey(const QKeyEvent& event) {
  // Qt uses the same key values for both sets of digits, so this modifier alone separates
  // VK_NUMPAD5 from '5'.
  return VirtualKey(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0);
}

// A repeating Left arrow with scan code 0x4B, for example, gives 0x4B | KF_EXTENDED | KF_REPEAT =
// 0x414B.
uint32_t KeyFlags(uint32_t scanCode, uint32_t vk, bool altDown, bool autoRepeat, bool keyUp) {
  uint32_t flags = scanCode & 0xFF;
  switch (vk) {
    // The keys of the separate navigation block are "extended" on a PC keyboard.
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_APPS: flags |= KF_EXTENDED; break;
    default: break;
  }
  if (altDown) flags |= KF_ALTDOWN;
  // A key-up always reports the key as previously down.
  if (autoRepeat || keyUp) flags |= KF_REPEAT;
  if (keyUp) flags |= KF_UP;
  return flags;
}

uint32_t KeyFlags(const QKeyEvent& event) {
  // X11 key codes are the PC scan codes plus 8 for the main block.
  const quint32 native = event.nativeScanCode();
  // Codes below 8 would wrap around in the unsigned subtraction, so they give 0; 38 gives 30
  // (0x1E).
  const uint32_t scan = native >= 8 ? (native - 8) & 0xFF : 0;
  return KeyFlags(scan, VirtualKey(event), (event.modifiers() & Qt::AltModifier) != 0,
                  event.isAutoRepeat(), event.type() == QEvent::KeyRelease);
}

// Starting from no remainder, three deltas of 50 return 0, 0 and 120 and leave 30 in rest_.
int WheelAccumulator::Add(int angleDelta) {
  if (angleDelta == 0) return 0;
  // Without dropping the old remainder, the first part of a reversed turn would be spent
  // cancelling it: 90 left over and then -120 would give 0 instead of -120.
  if ((rest_ > 0 && angleDelta < 0) || (rest_ < 0 && angleDelta > 0)) rest_ = 0;
  rest_ += angleDelta;
  const int steps = rest_ / WHEEL_DELTA;  // truncates toward zero for either sign
  // The remainder keeps its sign and stays below 120 in magnitude: -150 delivers -120 and leaves
  // -30.
  rest_ -= steps * WHEEL_DELTA;
  return steps * WHEEL_DELTA;
}

}  // namespace platform
