/*
 * Draws text, circles and lines over a view, partly through OpenGL and partly through a device
 * context. The OpenGL text shares one font, which SelectGlTextFont builds and both text functions
 * use through a common helper; until a font is selected they draw nothing. The OpenGL functions
 * work in the coordinates of the current context, while the device context ones take the context's
 * own.
 */
#include "workstation/render/draw_utils.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "platform/draw/drawdc.h"
#include "platform/gl/text.h"
#include "platform/messages.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {

namespace {

// Null until the first selection and again after ReleaseGlFont; the reference lets callers replace
// or reset the shared font.
std::unique_ptr<platform::GlText>& GlFont() {
  static std::unique_ptr<platform::GlText> font;
  return font;
}

// The font's glyph atlas holds Qt fonts, which must go before the application does.
void ReleaseGlFont() { GlFont().reset(); }

platform::COLORREF ToColour(float r, float g, float b) {
  auto byte = [](float c) -> std::uint8_t {
    // Written as a negated test so that NaN also gives 0; 0.5 gives 128.
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
  };
  return platform::Rgb(byte(r), byte(g), byte(b));
}

}  // namespace

void SelectGlTextFont(int height, std::string_view face) {
  // The font is rebuilt only when face or height changes or none is held, so repeated selections
  // are cheap.
  if (face != GlTextFontFace || height != GlTextFontHeight || !GlFont()) {
    static bool registered = false;
    // The clean-up is registered once, and only when an application exists whose end can trigger
    // it.
    if (!registered && QCoreApplication::instance()) {
      qAddPostRoutine(ReleaseGlFont);
      registered = true;
    }
    GlFont() = std::make_unique<platform::GlText>(platform::Font(std::string(face), height, 500));
  }
  // Recorded after the build, so if that throws, the names still describe the previous selection.
  GlTextFontFace = std::string(face);
  GlTextFontHeight = height;
}

namespace {

// Draws the text where glRasterPos would put it, in window pixels; with an edge colour, first an
// outline all round rather than one offset copy, so a white letter on a white image keeps its
// edge on every side.
void DrawAtRasterPosition(float x, float y, std::string_view text, platform::COLORREF colour,
                          const platform::COLORREF* edge) {
  platform::GlText* font = GlFont().get();
  if (font == nullptr) return;
  glRasterPos2f(x, y);
  GLint valid = GL_FALSE;
  glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  // OpenGL marks the position invalid when the point is clipped, so a text starting outside the
  // view is dropped whole.
  if (!valid) return;
  GLfloat position[4] = {};
  glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
  const int px = static_cast<int>(std::floor(position[0] + 0.5f));
  const int py = static_cast<int>(std::floor(position[1] + 0.5f));
  // The eight neighbouring copies come first, so the letters drawn last cover them and only a
  // one-pixel rim remains.
  if (edge != nullptr)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) font->Draw(px + dx, py + dy, text, *edge);
  font->Draw(px, py, text, colour);
}

}  // namespace

void DrawGlText(float x, float y, float r, float g, float b, std::string_view text, bool shadow) {
  // The edge is the inverse colour: (1, 0.8, 0) gets (0, 0.2, 1).
  const platform::COLORREF edge = ToColour(1.0f - r, 1.0f - g, 1.0f - b);
  DrawAtRasterPosition(x, y, text, ToColour(r, g, b), shadow ? &edge : nullptr);
}

void DrawGlTextOutlined(float x, float y, float r, float g, float b, std::string_view text) {
  // Brightness decides between a black and a white edge: yellow (1, 1, 0) weighs 0.886 and gets
  // black, pure red 0.299 and gets white.
  const bool light = 0.299f * r + 0.587f * g + 0.114f * b > 0.5f;
  const float e = light ? 0.0f : 1.0f;
  const platform::COLORREF edge = ToColour(e, e, e);
  DrawAtRasterPosition(x, y, text, ToColour(r, g, b), &edge);
}

void DrawGlCircle(int radius, float cx, float cy, int canvasWidth, int canvasHeight) {
  if (radius <= 0 || canvasWidth <= 0 || canvasHeight <= 0) return;
  const int count = 3 * radius;
  // Converts the pixel radius to a coordinate range 2 units wide, as from -1 to 1: 50 pixels on a
  // 400-pixel canvas become 0.25. Scaling each axis by its own size keeps the circle round on a
  // canvas that is not square.
  const float sx = static_cast<float>(radius) * 2.0f / static_cast<float>(canvasWidth);
  const float sy = static_cast<float>(radius) * 2.0f / static_cast<float>(canvasHeight);
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < count; ++i) {
    const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
    glVertex2f(cx + std::cos(angle) * sx, cy + std::sin(angle) * sy);
  }
  glEnd();
}

void DrawLineWithPen(platform::DrawDC& dc, platform::COLORREF colour, platform::Point from,
                     platform::Point to, int width) {
  const platform::Pen previous =
      dc.SelectPen(platform::Pen{platform::PenStyle::Solid, width, colour});
  dc.MoveTo(from.x, from.y);
  dc.LineTo(to.x, to.y);
  // Puts the caller's pen back.
  dc.SelectPen(previous);
}

void DrawOutlinedText(platform::DrawDC& dc, int x, int y, std::string_view text) {
  static constexpr int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                         {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
  dc.SetTextColor(platform::Rgb(0, 0, 0));
  for (const auto& o : kOffsets) dc.TextOut(x + o[0], y + o[1], text);
  // White goes on last, over the black copies, and stays set as the context's text colour
  // afterwards.
  dc.SetTextColor(platform::Rgb(255, 255, 255));
  dc.TextOut(x, y, text);
}

int PumpMessages() {
  platform::PumpMessages();
  return 0;
}

}  // namespace vx::tridex
