// The arithmetic of the main window's own window management: controls anchored to the window's
// edges, and where a maximised window goes when it is dragged back to its normal size. Plain
// functions of rectangles (screen coordinates, right and bottom exclusive), so they are tested
// without windows.
#pragma once

#include "platform/geometry.h"

namespace vx {

// How a control follows the window's edges when the window changes size.
enum class Anchor {
  kRightTop,     // moves with the right and the top edge, keeps its size
  kRightBottom,  // moves with the right and the bottom edge, keeps its size
  kAllEdges,     // each of its edges follows the window edge on its side (stretches)
};

// The control's rectangle for the window rectangle `now`, given both as they were recorded.
platform::Rect AnchoredRect(const platform::Rect& recordedControl,
                            const platform::Rect& recordedWindow, const platform::Rect& now,
                            Anchor anchor);

// A maximised window dragged by its caption strip comes back at its normal width `restoredWidth`
// so that the pointer at screen x keeps its relative horizontal place in it; `left` and `right`
// are the maximised window's edges. Returns the new left edge (the product truncated towards
// zero; a window of zero width counts as the pointer in its middle).
int RestoredLeftUnderPointer(int x, int left, int right, int restoredWidth);

// The window as it opens on a work area smaller than itself: cut to the area's size where it is
// larger and moved into the area; a window that fits stays as it is.
platform::Rect FitIntoArea(const platform::Rect& window, const platform::Rect& area);

// True when the point is more than `slop` pixels away from the press point in x or in y.
bool BeyondDragSlop(platform::Point press, platform::Point now, int slop);

}  // namespace vx
