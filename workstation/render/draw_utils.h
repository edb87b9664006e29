// Text and line drawing over the canvas: GL text at a raster position and GL circles in the
// render context (compatibility profile), lines and outlined texts on a device context, and the
// event pump run during long loads.
#pragma once

#include <string_view>

#include "platform/draw/color.h"
#include "platform/geometry.h"

namespace platform {
class DrawDC;
}

namespace vx::tridex {

// Draws the text at the raster position (GL normalised coordinates, through the current matrices
// and viewport) in the font of the last SelectGlTextFont. With `shadow` the text is drawn first
// one pixel off on every side in the inverted colour, an outline that keeps it readable on any
// image. Needs a current context; nothing is drawn
// before a font is selected or when the position is clipped away.
void DrawGlText(float x, float y, float r, float g, float b, std::string_view text, bool shadow);
// The same with an outline in black behind light text and in white behind dark text: the
// overlay texts over the images, readable whatever lies under them.
void DrawGlTextOutlined(float x, float y, float r, float g, float b, std::string_view text);

// Makes (height, face) the GL text font, medium weight; a call with the cached face and height
// keeps the font as it is. Needs a QGuiApplication.
void SelectGlTextFont(int height, std::string_view face);

// A GL line loop of 3r vertices around the centre (GL normalised coordinates), radius r pixels on
// a canvas of w x h pixels.
void DrawGlCircle(int radius, float cx, float cy, int canvasWidth, int canvasHeight);

// A solid line of that width and colour; the DC's pen is restored.
void DrawLineWithPen(platform::DrawDC& dc, platform::COLORREF colour, platform::Point from,
                     platform::Point to, int width);

// The text in black at the eight neighbours of (x, y), then in white at (x, y); the DC's text
// colour is left white. (The workbench's form with chosen colours is vx::DrawOutlinedText.)
void DrawOutlinedText(platform::DrawDC& dc, int x, int y, std::string_view text);

// Lets paints, timers and posted messages run during long work. Clicks and keys are not
// delivered (they could re-enter the work), so no button release is ever reported: always 0.
int PumpMessages();

}  // namespace vx::tridex
