// Message boxes with the flag and result values the programs pass and compare.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/gui/results.h"

class QWidget;

namespace platform {

// Buttons (the low four bits).
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
// Icons.
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONSTOP = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
// Default button (the first one otherwise).
inline constexpr uint32_t MB_DEFBUTTON1 = 0x0;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
// Accepted for compatibility; every box is application-modal here.
inline constexpr uint32_t MB_APPLMODAL = 0x0;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

// Shows a modal box and returns IDOK, IDCANCEL, IDYES, ... for the button pressed. Escape (and
// closing the box) gives IDCANCEL where there is a cancel button and IDOK for MB_OK; boxes
// without either (MB_YESNO, MB_ABORTRETRYIGNORE) must be answered with a button. May be called
// from any thread: the box is shown on the GUI thread while the caller waits (so the GUI thread
// must not be blocked waiting for that caller). Without a QApplication nothing is shown: the text
// goes to stderr and the cancelling answer is returned (Escape's, else IDNO, else IDABORT).
int MessageBox(QWidget* parent, std::string_view text, std::string_view caption, uint32_t flags);

// When set, MessageBox shows nothing and returns the responder's answer; {} clears.
using MessageBoxResponder =
    std::function<int(std::string_view text, std::string_view caption, uint32_t flags)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// The system alert sound.
void Beep();

}  // namespace platform
