/*
 * Pure rectangle and pointer arithmetic for moving, restoring and resizing windows; the functions
 * keep no state and do not call each other.
 */
#include "workbench/shell/window_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

platform::Rect AnchoredRect(const platform::Rect& recordedControl,
                            const platform::Rect& recordedWindow, const platform::Rect& now,
                            Anchor anchor) {
  // Each edge has its own shift: a window whose right edge went from 800 to 1000 moves a
  // right-anchored control by 200 at unchanged size.
  const int dLeft = now.left - recordedWindow.left;
  const int dTop = now.top - recordedWindow.top;
  const int dRight = now.right - recordedWindow.right;
  const int dBottom = now.bottom - recordedWindow.bottom;
  platform::Rect r = recordedControl;
  switch (anchor) {
    case Anchor::kRightTop: r.Offset(dRight, dTop); break;
    case Anchor::kRightBottom: r.Offset(dRight, dBottom); break;
    case Anchor::kAllEdges:
      r.left += dLeft;
      r.top += dTop;
      r.right += dRight;
      r.bottom += dBottom;
      break;
  }
  return r;
}

int RestoredLeftUnderPointer(int x, int left, int right, int restoredWidth) {
  // Keeps the pointer at the same relative spot: x 750 in 0 to 1000 is 0.75, so a restored width
  // of 600 starts at 300. Zero width would divide by zero, hence the middle.
  const float fraction = right == left ? 0.5f : float(x - left) / float(right - left);
  return x - int(float(restoredWidth) * fraction);  // int() truncates towards zero
}

platform::Rect FitIntoArea(const platform::Rect& window, const platform::Rect& area) {
  if (area.IsEmpty()) return window;
  if (window.Width() <= area.Width() && window.Height() <= area.Height() &&
      area.Intersected(window) == window)
    return window;
  const int w = std::min(window.Width(), area.Width());
  const int h = std::min(window.Height(), area.Height());
  // Shrinking first keeps the upper bound at or above the lower one, as std::clamp requires.
  const int left = std::clamp(window.left, area.left, area.right - w);
  const int top = std::clamp(window.top, area.top, area.bottom - h);
  return {left, top, left + w, top + h};
}

bool BeyondDragSlop(platform::Point press, platform::Point now, int slop) {
  return std::abs(now.x - press.x) > slop || std::abs(now.y - press.y) > slop;
}

}  // namespace vx
