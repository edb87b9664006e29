// The view cursors by mode and state.
#include <QWidget>

#include "platform/gui/resources.h"
#include "shared/utility_draw.h"

namespace vx {

namespace {

// Cursor resource numbers by mode: {released or idle, pressed or armed}; 0 = none.
constexpr int kCursorIds[ViewCursorSet::kModeCount][2] = {
    {0, 0},        // 0 nothing special
    {151, 150},    // 1 pan
    {165, 0},      // 2 zoom
    {0, 164},      // 3 zooming in
    {0, 166},      // 4 zooming out
    {163, 162},    // 5 window/level
    {161, 160},    // 6 rotate
    {135, 134},    // 7 browse frames
    {137, 136},    // 8 frame bar
    {0, 0},        // 9
    {143, 142},    // 10 placing a label
    {145, 144},    // 11 moving a label
    {147, 146},    // 12 a label's handle
    {148, 0},      // 13
    {188, 187},    // 14 cross-length line
    {161, 160},    // 15 rotate
    {167, 0},      // 16 a label's caption
    {139, 138},    // 17
    {141, 140},    // 18
    {147, 146},    // 19 a handle
    {149, 0},      // 20
    {152, 0},      // 21
    {153, 0},      // 22
    {159, 158},    // 23
    {157, 156},    // 24
    {155, 154},    // 25
    {0, 173},      // 26 dragging a thumbnail
    {0, 185},      // 27
    {1232, 1232},  // 28 pixel test point
};

}  // namespace

int ViewCursorSet::ResourceId(int mode, int state) {
  if (mode < 0 || mode >= kModeCount || state < 0 || state > 1) return 0;
  return kCursorIds[mode][state];
}

void ViewCursorSet::Load() {
  for (int m = 0; m < kModeCount; ++m) {
    for (int s = 0; s < 2; ++s) {
      const int id = kCursorIds[m][s];
      if (id != 0 && platform::HasCursor(id)) cursors[m][s] = platform::LoadCursor(id);
    }
  }
}

void ViewCursorSet::Apply(QWidget* widget) {
  const std::optional<QCursor>* chosen = nullptr;
  if (mode >= 0 && mode < kModeCount) {
    if (state >= 0 && state < 2 && cursors[mode][state]) {
      chosen = &cursors[mode][state];
    } else if (cursors[mode][0]) {
      chosen = &cursors[mode][0];
    }
  }
  if (chosen == nullptr) {
    mode = 0;
    state = 0;
  }
  if (widget == nullptr) return;
  widget->setCursor(chosen != nullptr ? **chosen : QCursor(Qt::ArrowCursor));
}

}  // namespace vx
