// The mouse cursor that follows the current tool of the workstation's views: one set per host
// dialog, handed to its render host and reached by the views and labels.
#pragma once

#include <cstdint>
#include <optional>

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace vx::tridex {

class CursorSet {
 public:
  static constexpr int kToolCount = 38;

  // Tool and state of the last selection; both 0 after a fall-back to the arrow.
  std::int32_t currentTool = 0;
  std::int32_t currentState = 0;
  std::optional<QCursor> cursors[kToolCount][2];

  // The window whose cursor the set controls (the canvas); may stay null, then Select only
  // records the choice. A window that goes away is let go of.
  void SetWindow(QWidget* window) { window_ = window; }

  // Loads every cursor of the table from the program's resources. Needs a QGuiApplication.
  void Load();

  // Shows the cursor of (tool, state), else the tool's state-0 cursor, else the arrow, in which
  // case the current tool and state become 0. A tool outside 0..37 or a state other than 0 and 1
  // counts as a tool without cursors. Returns the cursor shown before.
  QCursor Select(int tool, int state);

  // The cursor shown last (the arrow before the first selection).
  const QCursor& Shown() const { return shown_; }

  // The resource number of (tool, state) in the table; 0 when the entry is empty or out of range.
  static int ResourceId(int tool, int state);

 private:
  QPointer<QWidget> window_;
  QCursor shown_{Qt::ArrowCursor};
};

}  // namespace vx::tridex
