/*
 * Chooses the mouse cursor for a tool and button state. A fixed table gives the resource numbers,
 * Load turns those that exist into cursors, and Select picks one, remembers it and puts it on the
 * window if there is one. With nothing loaded, Select ends at the arrow.
 */
#include "workstation/render/tool_cursors.h"

#include <QWidget>

#include "platform/gui/resources.h"

namespace vx::tridex {

namespace {

// Cursor resource numbers by tool: {normal, left button held}; 0 = none.
constexpr int kCursorIds[CursorSet::kToolCount][2] = {
    {0, 0},     {213, 217}, {215, 216}, {219, 0},   {0, 218},   {0, 220},   {224, 223}, {230, 231},
    {238, 237}, {211, 212}, {282, 281}, {222, 221}, {0, 0},     {240, 239}, {227, 226}, {229, 228},
    {0, 0},     {0, 0},     {0, 0},     {0, 0},     {233, 234}, {236, 235}, {274, 0},   {233, 234},
    {213, 217}, {244, 243}, {246, 245}, {257, 258}, {260, 0},   {261, 0},   {262, 0},   {270, 269},
    {268, 267}, {266, 265}, {236, 235}, {257, 258}, {0, 0},     {431, 429},
};

}  // namespace

int CursorSet::ResourceId(int tool, int state) {
  if (tool < 0 || tool >= kToolCount || state < 0 || state > 1) return 0;
  return kCursorIds[tool][state];
}

void CursorSet::Load() {
  for (int tool = 0; tool < kToolCount; ++tool) {
    for (int state = 0; state < 2; ++state) {
      const int id = kCursorIds[tool][state];
      // A missing resource leaves the entry empty, which Select treats like a 0 in the table.
      if (id != 0 && platform::HasCursor(id)) cursors[tool][state] = platform::LoadCursor(id);
    }
  }
}

QCursor CursorSet::Select(int tool, int state) {
  currentTool = tool;
  currentState = state;
  const std::optional<QCursor>* chosen = nullptr;
  if (tool >= 0 && tool < kToolCount && state >= 0 && state <= 1) {
    // Tool 3 has only cursor 219, so state 1 shows that too; tool 4 has only 218, so state 0 gives
    // the arrow.
    if (cursors[tool][state])
      chosen = &cursors[tool][state];
    else if (cursors[tool][0])
      chosen = &cursors[tool][0];
  }
  QCursor previous = shown_;
  if (chosen) {
    shown_ = **chosen;
  } else {
    shown_ = QCursor(Qt::ArrowCursor);
    currentTool = 0;
    currentState = 0;
  }
  if (window_) window_->setCursor(shown_);
  return previous;
}

}  // namespace vx::tridex
