// The workbench's drawing routines on a DrawDC (texts with an outline, lines, frames, text that
// fits a width) and the view cursors of the list views, the 2D viewer and the labels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QCursor>

#include "platform/draw/color.h"
#include "platform/geometry.h"

class QWidget;

namespace platform {
class DrawDC;
}

namespace vx {

// ---- drawing on a device context -------------------------------------------------------------

// The text with a one-pixel outline (four neighbours); the DC's text colour ends as textColor.
void DrawOutlinedText(platform::DrawDC& dc, int x, int y, std::string_view text,
                      platform::COLORREF textColor, platform::COLORREF outlineColor);
// A line in `color` over a black one-pixel outline; the DC's pen is kept.
void DrawLineWithOutline(platform::DrawDC& dc, platform::COLORREF color, platform::Point p0,
                         platform::Point p1);
// An antialiased white line, both ends included.
void DrawSmoothWhiteLine(platform::DrawDC& dc, int x0, int y0, int x1, int y1);
// A closed outline with its corners cut by 4 pixels, in the DC's pen.
void DrawChamferedRect(platform::DrawDC& dc, int left, int top, int right, int bottom);
// The closed outline through the four corners, in the DC's pen.
void DrawRectOutline(platform::DrawDC& dc, int left, int top, int right, int bottom);
// Shortens the text to "<first characters>..." narrower than width - 4 in the DC's font
// (at least one character goes; "..." when nothing fits). `size` receives the result's extent.
// The candidates measured are a few dozen at most, none much longer than the result, however long
// the text.
void FitTextWithEllipsis(std::string& text, platform::DrawDC& dc, int width, platform::Size& size);
// The same with another measure of a text's extent.
void FitTextWithEllipsis(std::string& text,
                         const std::function<platform::Size(std::string_view)>& measure, int width,
                         platform::Size& size);

// ---- view cursors ----------------------------------------------------------------------------

// The cursors of the list views, the 2D viewer and the labels by mode (0..28) and state (0, or 1
// while a button is pressed or a target is armed). Callers set mode and state, then Apply.
class ViewCursorSet {
 public:
  static constexpr int kModeCount = 29;

  std::int32_t mode = 0;
  std::int32_t state = 0;
  std::optional<QCursor> cursors[kModeCount][2];

  // Loads the cursor images into their slots (once, at the main window's initialisation); slots
  // without an image stay empty. Needs a QGuiApplication.
  void Load();
  // Shows cursor [mode][state] over the widget, else [mode][0], else the arrow, in which case
  // mode and state both become 0. A null widget only updates mode and state.
  void Apply(QWidget* widget);

  // The resource number of [mode][state] in the table; 0 when there is none.
  static int ResourceId(int mode, int state);
};

}  // namespace vx
