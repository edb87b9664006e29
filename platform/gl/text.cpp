// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "platform/gl/text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QString>

#include "platform/gl/context_pair.h"

namespace platform {
namespace {

// The width never changes, so growing the atlas only appends rows and glyph positions already
// handed out stay valid. With the one-texel gap, 1023 texels is the widest glyph that Place
// accepts.
constexpr int kAtlasWidth = 1024;
constexpr int kAtlasMaxHeight = 8192;  // GL 4.5 guarantees 16384; more glyphs than this is absurd
constexpr int kPad = 2;                // room for pixels a glyph paints outside its bounds

// Maps window pixels to clip space so that the viewport transform lands them on the same pixels.
// With viewport (100, 0, 800, 600), position (100, 300) becomes (0/800*2-1, 300/600*2-1) = (-1,
// 0), which the viewport puts back at x = 100, y = 300.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;  // window pixels
layout(location = 1) in vec2 texel;     // atlas texels
uniform vec4 viewport;
uniform vec2 atlasSize;
out vec2 uv;
void main() {
  uv = texel / atlasSize;
  gl_Position = vec4((position - viewport.xy) / viewport.zw * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The atlas has a single channel holding coverage, so red scales the alpha and the colour comes
// from the uniform; one atlas therefore serves every text colour.
const char* const kFragmentShader = R"(#version 330 core
uniform sampler2D atlas;
uniform vec4 colour;
in vec2 uv;
out vec4 fragColour;
void main() { fragColour = vec4(colour.rgb, colour.a * texture(atlas, uv).r); }
)";

// Returns 0 when a shader does not compile or the program does not link, with nothing left behind.
// Prepare then fails and, as program stays 0, tries again on the next Draw.
GLuint CompileProgram() {
  auto compile = [](GLenum type, const char* source) -> GLuint {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      glDeleteShader(s);
      return 0;
    }
    return s;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  return program;
}

}  // namespace

struct GlText::Impl {
  struct Glyph {
    int advance = 0;
    // Bitmap in the atlas (texels, top row first) and its place relative to the pen on the
    // baseline, y down as in the font's own metrics.
    int atlasX = 0, atlasY = 0, width = 0, height = 0;
    int left = 0, top = 0;
  };

  QFont font;
  QFontMetrics metrics;
  std::unordered_map<char32_t, Glyph> glyphs;

  // The atlas lives on the CPU as well, so it can be rebuilt in another share group or grown.
  std::vector<uint8_t> atlas;
  int atlasHeight = 0;
  int shelfX = 0, shelfY = 0, shelfHeight = 0;
  int dirtyTop = 0, dirtyBottom = 0;  // rows not yet in the texture

  // QPointer turns null when the group object is destroyed, so a later group at the same address
  // is not mistaken for this one.
  QPointer<QObject> group;  // share group the GL names belong to
  GLuint texture = 0;
  // Height of the storage behind texture, 0 while it has none; a difference from atlasHeight makes
  // Prepare upload the whole atlas.
  int textureHeight = 0;
  GLuint program = 0;
  GLint viewportLoc = -1, atlasSizeLoc = -1, colourLoc = -1, samplerLoc = -1;

  explicit Impl(const QFont& f) : font(f), metrics(f) {}

  // Rasterises a character on first use and keeps the result, blanks included, so a glyph that
  // found no room is not tried again. The references stay valid while the map grows, because
  // unordered_map does not move its elements on a rehash; Draw relies on that when it collects
  // pointers.
  const Glyph& GlyphFor(char32_t code) {
    auto it = glyphs.find(code);
    if (it != glyphs.end()) return it->second;
    Glyph g = Rasterise(code);
    return glyphs.emplace(code, g).first->second;
  }

  Glyph Rasterise(char32_t code) {
    Glyph g;
    const QString s = QString::fromUcs4(&code, 1);
    g.advance = metrics.horizontalAdvance(s);
    const QRect bounds = metrics.boundingRect(s);
    // A character with empty bounds ends here: its width stays 0, so Draw emits no quad but still
    // moves the pen by the advance.
    if (bounds.isEmpty()) return g;
    QImage image(bounds.width() + 2 * kPad, bounds.height() + 2 * kPad,
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return g;
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QPoint(kPad - bounds.left(), kPad - bounds.top()), s);
    }
    // Keep only the rows and columns that were painted.
    int x0 = image.width(), x1 = 0, y0 = image.height(), y1 = 0;
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(row[x]) == 0) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
    }
    if (x1 <= x0 || y1 <= y0) return g;
    const int w = x1 - x0, h = y1 - y0;
    if (!Place(w, h, g.atlasX, g.atlasY)) return g;  // atlas full: drawn as a blank
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y0 + y));
      uint8_t* out = &atlas[size_t(g.atlasY + y) * kAtlasWidth + g.atlasX];
      for (int x = 0; x < w; ++x) out[x] = uint8_t(qAlpha(row[x0 + x]));
    }
    MarkDirty(g.atlasY, g.atlasY + h);
    g.width = w;
    g.height = h;
    // Undoes the offset given to drawText. With bounds.left() = -1 the pen stood at column 3, so a
    // bitmap starting at x0 = 2 gets -1 - 2 + 2 = -1, one pixel left of the pen.
    g.left = bounds.left() - kPad + x0;
    g.top = bounds.top() - kPad + y0;
    return g;
  }

  // Shelf packing with a one-texel gap; the atlas doubles in height as it fills.
  bool Place(int w, int h, int& x, int& y) {
    if (w + 1 > kAtlasWidth) return false;
    // Starts a new shelf when the glyph and its gap no longer fit: at shelfX = 1010 a glyph 20
    // wide needs 1031 of the 1024 columns.
    if (shelfX + w + 1 > kAtlasWidth) {
      shelfY += shelfHeight;
      shelfX = 0;
      shelfHeight = 0;
    }
    // The row just past the shelf once this glyph is on it. A glyph taller than the open shelf
    // raises the shelf, which works because nothing lies below the last one yet.
    int need = shelfY + std::max(shelfHeight, h + 1);
    if (need > kAtlasMaxHeight) return false;
    if (need > atlasHeight) {
      // Starts at 256 rows and doubles, so need = 300 gives 512. Since 8192 is 256 doubled five
      // times, grown never passes kAtlasMaxHeight.
      int grown = std::max(atlasHeight, 256);
      while (grown < need) grown *= 2;
      atlas.resize(size_t(grown) * kAtlasWidth, 0);
      atlasHeight = grown;
    }
    x = shelfX;
    y = shelfY;
    shelfX += w + 1;
    shelfHeight = std::max(shelfHeight, h + 1);
    return true;
  }

  // Widens one half-open row range, empty when dirtyTop >= dirtyBottom. Rows 0-12 and then 40-52
  // become 0-52; the rows between are uploaded again, which costs time but changes nothing.
  void MarkDirty(int top, int bottom) {
    if (dirtyTop >= dirtyBottom) {
      dirtyTop = top;
      dirtyBottom = bottom;
    } else {
      dirtyTop = std::min(dirtyTop, top);
      dirtyBottom = std::max(dirtyBottom, bottom);
    }
  }

  // Makes the program and texture in the current share group and brings the texture up to date.
  // Texture unit 0 is active, the texture bound and unpacking set to tight rows from memory.
  bool Prepare(QObject* current) {
    if (group != current) {
      // Names from another (or a destroyed) share group mean nothing here.
      group = current;
      texture = 0;
      textureHeight = 0;
      program = 0;
    }
    if (!program) {
      program = CompileProgram();
      if (!program) return false;
      viewportLoc = glGetUniformLocation(program, "viewport");
      atlasSizeLoc = glGetUniformLocation(program, "atlasSize");
      colourLoc = glGetUniformLocation(program, "colour");
      samplerLoc = glGetUniformLocation(program, "atlas");
    }
    if (!texture) {
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      // The quads cover exactly one pixel per texel, so nearest filtering reproduces the bitmap
      // and does not pull in neighbouring glyphs.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // No visible glyph so far: there is nothing to upload, and textureHeight stays 0, which tells
    // Draw to skip the drawing.
    if (atlasHeight == 0) return true;
    if (textureHeight != atlasHeight) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasWidth, atlasHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
                   atlas.data());
      textureHeight = atlasHeight;
    } else if (dirtyTop < dirtyBottom) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirtyTop, kAtlasWidth, dirtyBottom - dirtyTop, GL_RED,
                      GL_UNSIGNED_BYTE, &atlas[size_t(dirtyTop) * kAtlasWidth]);
    }
    dirtyTop = dirtyBottom = 0;
    return true;
  }

  void DeleteGlObjects() {
    if (!group || group != gl_detail::CurrentShareGroup()) return;
    if (texture) glDeleteTextures(1, &texture);
    if (program) glDeleteProgram(program);
    texture = 0;
    program = 0;
  }
};

GlText::GlText(const Font& font) : impl_(std::make_unique<Impl>(font.ToQFont())) {}

GlText::~GlText() { impl_->DeleteGlObjects(); }

int GlText::Ascent() const { return impl_->metrics.ascent(); }

int GlText::Descent() const { return impl_->metrics.descent(); }

// Needs no GL context: glyphs are rasterised into the CPU atlas and their rows wait as dirty for
// the next Draw.
Size GlText::Extent(std::string_view utf8) const {
  int width = 0;
  for (char32_t code : QString::fromUtf8(utf8).toUcs4()) width += impl_->GlyphFor(code).advance;
  return {width, impl_->metrics.height()};
}

bool GlText::Draw(int x, int y, std::string_view utf8, COLORREF colour) {
  QObject* group = gl_detail::CurrentShareGroup();
  if (!group) return false;
  const QList<uint> codes = QString::fromUtf8(utf8).toUcs4();
  std::vector<const Impl::Glyph*> line;
  line.reserve(size_t(codes.size()));
  // Done before Prepare, so that one upload covers every glyph of this line.
  for (char32_t code : codes) line.push_back(&impl_->GlyphFor(code));

  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // Nothing can show, and the vertex shader would divide by the zero size.
  if (viewport[2] <= 0 || viewport[3] <= 0) return true;

  // Everything changed below goes back as it was.
  GLint oldProgram = 0, oldArray = 0, oldActive = 0, oldTexture = 0, oldSampler = 0;
  GLint oldUnpackBuffer = 0, oldAlign = 0, oldRowLength = 0, oldSkipRows = 0, oldSkipPixels = 0;
  GLfloat oldTexel[4] = {};
  glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &oldArray);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &oldActive);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
  glGetIntegerv(GL_SAMPLER_BINDING, &oldSampler);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &oldUnpackBuffer);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &oldRowLength);
  glGetIntegerv(GL_UNPACK_SKIP_ROWS, &oldSkipRows);
  glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &oldSkipPixels);
  glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, oldTexel);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT);

  // With an unpack buffer bound, GL would read the atlas pointer as an offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glBindSampler(0, 0);
  const bool ready = impl_->Prepare(group);
  if (ready && impl_->textureHeight > 0) {
    glBindVertexArray(0);
    glUseProgram(impl_->program);
    glUniform4f(impl_->viewportLoc, GLfloat(viewport[0]), GLfloat(viewport[1]),
                GLfloat(viewport[2]), GLfloat(viewport[3]));
    glUniform2f(impl_->atlasSizeLoc, GLfloat(kAtlasWidth), GLfloat(impl_->textureHeight));
    glUniform4f(impl_->colourLoc, GetRValue(colour) / 255.0f, GetGValue(colour) / 255.0f,
                GetBValue(colour) / 255.0f, 1.0f);
    glUniform1i(impl_->samplerLoc, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The alpha channel uses GL_ONE so that it gathers coverage: half-covered text over alpha 1
    // gives 0.5 + 1 * 0.5 = 1, where GL_SRC_ALPHA would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // Immediate mode leaves the caller's vertex arrays and buffers alone.
    glBegin(GL_QUADS);
    int penX = x;
    for (const Impl::Glyph* g : line) {
      if (g->width > 0) {
        const float x0 = float(penX + g->left), x1 = x0 + float(g->width);
        // Window y goes up while the glyph's top counts down from the baseline: y = 100, top = -12
        // and height 12 give y1 = 112 and y0 = 100.
        const float y1 = float(y - g->top), y0 = y1 - float(g->height);
        const float u0 = float(g->atlasX), u1 = u0 + float(g->width);
        const float v0 = float(g->atlasY), v1 = v0 + float(g->height);
        // Writing attribute 0 emits the vertex, so the texel goes first. The atlas stores the top
        // row first, so the lower edge y0 takes v1.
        glVertexAttrib2f(1, u0, v1);
        glVertexAttrib2f(0, x0, y0);
        glVertexAttrib2f(1, u1, v1);
        glVertexAttrib2f(0, x1, y0);
        glVertexAttrib2f(1, u1, v0);
        glVertexAttrib2f(0, x1, y1);
        glVertexAttrib2f(1, u0, v0);
        glVertexAttrib2f(0, x0, y1);
      }
      penX += g->advance;
    }
    glEnd();
  }

  glPopAttrib();
  glVertexAttrib4fv(1, oldTexel);
  glUseProgram(GLuint(oldProgram));
  glBindVertexArray(GLuint(oldArray));
  glBindSampler(0, GLuint(oldSampler));
  // Comes before the active unit is restored, since this texture was taken from unit 0.
  glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
  glActiveTexture(GLenum(oldActive));
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, oldSkipPixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, oldSkipRows);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, oldRowLength);
  glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(oldUnpackBuffer));
  return ready;
}

}  // namespace platform
