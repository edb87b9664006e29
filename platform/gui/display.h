// Facts about the display and the system that the programs ask the operating system for.
#pragma once

#include "platform/geometry.h"

namespace platform {

struct Display {
  // Bits per pixel of the primary screen. A depth-24 X visual stores 32-bit pixels and reports
  // 32, so code that insists on 32-bit colour is satisfied by the usual X screen.
  static int BitsPerPixel();
  // The logical dpi of the primary screen (96 on a standard screen), rounded.
  static int LogicalDpi();
  // The work area (without panels and task bars) and the whole area of the screen under the
  // point, in virtual-desktop coordinates; the primary screen when no screen is under it.
  // Empty without a GUI.
  static Rect AvailableGeometry(Point screenPoint);
  static Rect ScreenGeometry(Point screenPoint);
  // All screens together, and how many there are.
  static Rect VirtualGeometry();
  static int ScreenCount();
  // The build is 64-bit only.
  static bool Is64BitOs() { return true; }
  // Programs cannot change the display mode here; the request reports failure.
  static bool SetDisplayBits32() { return false; }
  // The version the programs' "Windows 10 or later" checks compare against: the modern code
  // paths are the ones that apply here.
  static int OsVersionMajor() { return 10; }
};

}  // namespace platform
