// The look of the views' texts: the text-style record with its eight process-wide instances, the
// overlay texts drawn on the canvas's memory device context, the accelerated drag step of
// window/level and similar drags, and the anchor of the slice views' slice number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/draw/color.h"
#include "platform/draw/font.h"
#include "platform/geometry.h"

namespace platform {
class DrawDC;
}

namespace vx::tridex {

struct TextStyle {
  std::string face = "宋体";
  std::int32_t size = 18;  // GDI font height
  float r = 1.0f, g = 1.0f, b = 1.0f;
};

// The face as a font receives it: a LOGFONT face holds at most 31 characters, so a longer name
// is cut at a character boundary.
std::string FitFontFace(std::string_view face);

// Process-wide, constructed with the other global defaults (global_defaults.cpp), all "Consolas".
extern TextStyle WindowLevelGlTextStyle;   // window/level text in GL
extern TextStyle WindowLevelTextStyle;     // window/level text with GDI, view caption
extern TextStyle LabelTextStyle;           // label texts, plain lines of a text box
extern TextStyle LabelHighlightTextStyle;  // label texts, the highlighted line
extern TextStyle SliceNumberTextStyle;     // slice number; first GL text font of a host
extern TextStyle OrientationTextStyle;     // orientation letters
extern TextStyle ThresholdTextStyle;       // threshold range text
extern TextStyle OverlayTextStyle;         // face of DrawOverlayTextAt; scale-bar length text

// What the overlay text routines draw with: a member of every render host. The most recently
// constructed host registers its member.
struct OverlayTextState {
  platform::DrawDC* dc = nullptr;
  std::string face;
  std::int32_t size = 0;
  platform::COLORREF colour = 0;
  std::unique_ptr<platform::Font> font;

  OverlayTextState() = default;
  OverlayTextState(const OverlayTextState&) = delete;
  OverlayTextState& operator=(const OverlayTextState&) = delete;
  // Drops the font, forgets the device context and, when registered, unregisters itself so the
  // routines never reach a destroyed state.
  ~OverlayTextState();
};

void RegisterOverlayTextState(OverlayTextState* state);
OverlayTextState* RegisteredOverlayTextState();

// One text at canvas pixel (x, y) (top-left of the text cell) in a new font of that face and
// height, transparent background. Nothing without a registered state with a device context.
void DrawOverlayText(int x, int y, std::string_view text, std::string_view face, int size, float r,
                     float g, float b);
// The same with the face of OverlayTextStyle, the position truncated to integers.
void DrawOverlayTextAt(const float* position, std::string_view text, int size, float r, float g,
                       float b);

// One step of an accelerated drag: each axis whose coordinate changed from `previous` to
// `current` moves value[axis] by the step times a gain that grows with the signed distance of
// `current` from `start` (a drag towards smaller coordinates is never accelerated).
void AccelerateDragStep(std::int32_t* value, platform::Point start, platform::Point previous,
                        platform::Point current);
// The gain of one axis (0 = x, 1 = y) at a signed distance from the drag start.
int DragGain(int axis, int distance);

// The canvas pixel 20 pixels right of the view's left edge and 20 above its bottom edge: the
// unit-square point (20 / w, 20 / h) mapped by the pixel matrix, or (0, 0) mapped when the view
// is narrower or lower than one pixel.
void MprCornerPoint(const float* pixelMatrix, int width, int height, float* out);

// For any view with GetPixelSize (out w, out h) and GetPixelMatrix (out 4x4).
template <class View>
void GetMprCornerPoint(View&& view, float* out) {
  int w = 0, h = 0;
  float matrix[16];
  view.GetPixelSize(w, h);
  view.GetPixelMatrix(matrix);
  MprCornerPoint(matrix, w, h, out);
}

}  // namespace vx::tridex
