/*
 * Draws overlay texts through one shared state and computes drag steps and a corner anchor for the
 * views. The registered state is a borrowed pointer; each text call leaves its face, font, size
 * and colour in that state. The drag and corner functions use only their arguments and keep
 * nothing between calls.
 */
#include "workstation/render/view_styles.h"

#include <algorithm>
#include <cstdlib>

#include "platform/draw/drawdc.h"
#include "platform/text.h"

namespace vx::tridex {

namespace {

OverlayTextState* gOverlayState = nullptr;

std::uint8_t ColourByte(float c) {
  // Out-of-range (or NaN) components are kept within the byte instead of wrapping.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  // The cast drops the fraction, so 0.5 gives 127.
  return static_cast<std::uint8_t>(static_cast<int>(c * 255.0f));
}

}  // namespace

std::string FitFontFace(std::string_view face) {
  return std::string(platform::FirstUtf8Chars(face, 31));
}

OverlayTextState::~OverlayTextState() {
  font.reset();
  dc = nullptr;
  // A later registration may have replaced this state, and that one must stay registered.
  if (gOverlayState == this) gOverlayState = nullptr;
}

void RegisterOverlayTextState(OverlayTextState* state) { gOverlayState = state; }

OverlayTextState* RegisteredOverlayTextState() { return gOverlayState; }

void DrawOverlayText(int x, int y, std::string_view text, std::string_view face, int size, float r,
                     float g, float b) {
  OverlayTextState* state = gOverlayState;
  if (state == nullptr || state->dc == nullptr) return;
  // A new font on every call: the texts change face and size freely.
  state->face = FitFontFace(face);
  state->font = std::make_unique<platform::Font>(state->face, size, 400);
  state->dc->SelectFont(*state->font);
  state->dc->SetBkMode(platform::BkMode::Transparent);
  state->size = size;
  state->colour = platform::Rgb(ColourByte(r), ColourByte(g), ColourByte(b));
  state->dc->SetTextColor(state->colour);
  state->dc->TextOut(x, y, text);
}

void DrawOverlayTextAt(const float* position, std::string_view text, int size, float r, float g,
                       float b) {
  DrawOverlayText(static_cast<int>(position[0]), static_cast<int>(position[1]), text,
                  OverlayTextStyle.face, size, r, g, b);
}

int DragGain(int axis, int distance) {
  if (axis == 0) {
    if (distance < 200) return 1;
    if (distance < 300) return 2;
    return 4;
  }
  // The y axis speeds up sooner than x: at distance 150 its gain is 10 while x still has 1.
  // Negative distances fall into the first case.
  if (distance < 20) return 1;
  if (distance < 100) return 2;
  if (distance < 200) return 10;
  if (distance < 300) return 20;
  return 50;
}

void AccelerateDragStep(std::int32_t* value, platform::Point start, platform::Point previous,
                        platform::Point current) {
  const int steps[2] = {current.x - previous.x, current.y - previous.y};
  const int distances[2] = {current.x - start.x, current.y - start.y};
  for (int axis = 0; axis < 2; ++axis) {
    const int step = steps[axis];
    if (step == 0) continue;
    // With y going from 240 to 245 in a drag begun at 100, the distance is 145, the gain 10, and
    // value[1] grows by 50.
    const int magnitude = std::abs(step) * DragGain(axis, distances[axis]);
    value[axis] += step > 0 ? magnitude : -magnitude;
  }
}

void MprCornerPoint(const float* m, int width, int height, float* out) {
  float u = 0.0f, v = 0.0f;
  if (width >= 1 && height >= 1) {
    u = 20.0f / static_cast<float>(width);
    v = 20.0f / static_cast<float>(height);
  }
  // The matrix is column-major with its translation in m[12] and m[13]; z is taken as 0 and there
  // is no perspective divide.
  out[0] = m[0] * u + m[4] * v + m[12];
  out[1] = m[1] * u + m[5] * v + m[13];
}

}  // namespace vx::tridex
