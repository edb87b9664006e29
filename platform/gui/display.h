// Facts about the display and the system that the programs ask the operating system for.
#pragma once

#include "platform/geometry.h"
#include "platform/process.h"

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
  static bool Is64BitOs() { return platform::Is64BitOs(); }
  // Programs cannot change the display mode here; the request reports failure.
  static bool SetDisplayBits32() { return false; }
  static int OsVersionMajor() { return platform::OsVersionMajor(); }
};

// Where a window whose outer rectangle (frame included) is `outer` goes so that it lies inside
// the work area `area`: moved in by the least distance; a window wider or taller than the area
// keeps its left or top edge on the area's, so its title bar and first controls stay reachable.
// The size is kept. An empty area leaves the window where it is.
Rect KeepInsideArea(const Rect& outer, const Rect& area);

}  // namespace platform
