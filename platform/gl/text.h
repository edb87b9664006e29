// Text in OpenGL at a raster position, in place of bitmap-font display lists: each character is
// rasterised once with the substituted font into a texture atlas, then drawn as a textured quad.
#pragma once

#include <memory>
#include <string_view>

#include "platform/draw/color.h"
#include "platform/draw/font.h"
#include "platform/geometry.h"

namespace platform {

class GlText {
 public:
  // Needs a QGuiApplication. GL objects are made on the first Draw, in the current context.
  explicit GlText(const Font& font);
  // Frees the GL objects when a context of their share group is current; otherwise they go with
  // the contexts.
  ~GlText();
  GlText(const GlText&) = delete;
  GlText& operator=(const GlText&) = delete;

  // Draws utf8 with the pen starting at (x, y) in window pixels of the bound draw framebuffer:
  // origin at the bottom-left, y up, y on the baseline -- where glRasterPos2i(x, y) would put
  // it under glOrtho(0, w, 0, h) with the viewport covering the window. The current matrices and
  // viewport offset do not move it; the viewport and scissor clip it. Characters advance by
  // whole pixels, one after another, without kerning. Blends colour over what is there; depth
  // test and face culling are off while it draws and every state it touches is restored.
  // False when no context is current or the GL objects cannot be made.
  bool Draw(int x, int y, std::string_view utf8, COLORREF colour);

  // Width (sum of the advances) and height (ascent + descent) of utf8, in pixels.
  Size Extent(std::string_view utf8) const;
  int Ascent() const;
  int Descent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
