/*
 * Checks the drawing helpers by drawing offscreen and reading the pixels back. The GL tests take
 * one path: App() prepares OpenGL and the application, a GlOffscreen is made current, ResetGl
 * clears it, the helper draws, and Find reduces the pixels from ReadPixels to a count and a
 * bounding box for one colour. The GDI tests draw into a QImage through a DrawDC instead. The
 * selected GL font is global, so the first step of the text test needs a process in which no font
 * has been selected before.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <QImage>
#include <QTimer>

#include <cmath>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/setup.h"
#include "tests/support/qt_app.h"
#include "workstation/render/draw_utils.h"
#include "workstation/render/file_utils.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {
namespace {

void App() {
  // The static keeps this to one run per process, with PrepareOpenGl ahead of the application
  // object.
  static bool prepared = [] {
    platform::PrepareOpenGl();
    vx::test::App();
    return true;
  }();
  (void)prepared;
}

// Pixels read back from the framebuffer, bottom row first, RGBA.
std::vector<std::uint8_t> ReadPixels(int w, int h) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
  // Rows come without padding, as the (y * w + x) * 4 indexing of the callers expects.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

struct Box {
  // The edges start inside out, so the first matching pixel sets all four through min and max.
  // With count 0 they mean nothing, which is why the tests check the count first.
  int count = 0, left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
};

// The GL pixels (x right, y up) close to that colour (each channel within 40: glyph edges are
// smoothed, so only the inner pixels count).
Box Find(const std::vector<std::uint8_t>& p, int w, int h, std::uint8_t r, std::uint8_t g,
         std::uint8_t b) {
  Box box;
  // Takes int so that want - 40 and want + 40 can leave the range 0 to 255 without wrapping.
  auto near = [](int a, int want) { return a >= want - 40 && a <= want + 40; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* q = &p[static_cast<std::size_t>((y * w + x) * 4)];
      if (!near(q[0], r) || !near(q[1], g) || !near(q[2], b)) continue;
      ++box.count;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.bottom = std::min(box.bottom, y);
      box.top = std::max(box.top, y);
    }
  return box;
}

// With both matrices at identity, vertex coordinates run from -1 to 1 across the viewport: x =
// -0.5 on a width of 200 is (-0.5 + 1) / 2 * 200 = 50.
void ResetGl(int w, int h) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

TEST(DrawGl, TextAtARasterPositionWithShadow) {
  App();
  platform::GlOffscreen surface(200, 100);
  ASSERT_TRUE(surface.IsValid());
  ASSERT_TRUE(surface.MakeCurrent(0));
  ResetGl(200, 100);
  // No font yet: nothing drawn.
  DrawGlText(0, 0, 1, 1, 1, "X", false);
  EXPECT_EQ(Find(ReadPixels(200, 100), 200, 100, 255, 255, 255).count, 0);

  SelectGlTextFont(20, "Consolas");
  EXPECT_EQ(GlTextFontFace, "Consolas");
  EXPECT_EQ(GlTextFontHeight, 20);
  // Normalised (-0.5, 0) is window pixel (50, 50): the baseline at y 50, starting at x 50.
  DrawGlText(-0.5f, 0.0f, 0.0f, 1.0f, 0.0f, "HH", true);
  const auto pixels = ReadPixels(200, 100);
  const Box text = Find(pixels, 200, 100, 0, 255, 0);
  // Magenta is the complement of the green text, so no pixel can count as both within the
  // tolerance of Find.
  const Box shadow = Find(pixels, 200, 100, 255, 0, 255);
  ASSERT_GT(text.count, 10);
  ASSERT_GT(shadow.count, 3);
  // H has no part below the baseline, so its lowest row is the baseline itself. The left edge gets
  // four pixels of slack for the blank margin of the glyph.
  EXPECT_EQ(text.bottom, 50);
  EXPECT_GE(text.left, 50);
  EXPECT_LE(text.left, 54);
  // The shadow outlines the text: one pixel beyond its edges on every side.
  EXPECT_EQ(shadow.right, text.right + 1);
  EXPECT_EQ(shadow.top, text.top + 1);
  EXPECT_EQ(shadow.left, text.left - 1);
  EXPECT_EQ(shadow.bottom, text.bottom - 1);

  // A position clipped away draws nothing.
  ResetGl(200, 100);
  // x = 2 is beyond the right edge at 1. OpenGL then marks the raster position invalid and ignores
  // what is drawn there, without raising an error.
  DrawGlText(2.0f, 0.0f, 1, 1, 1, "HH", false);
  EXPECT_EQ(Find(ReadPixels(200, 100), 200, 100, 255, 255, 255).count, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(DrawGl, CircleVerticesMatchTheRadiusInPixels) {
  App();
  platform::GlOffscreen surface(100, 80);
  ASSERT_TRUE(surface.MakeCurrent(0));
  ResetGl(100, 80);
  glColor3f(1, 0, 0);
  DrawGlCircle(20, 0.0f, 0.0f, 100, 80);  // centre pixel (50, 40)
  const auto pixels = ReadPixels(100, 80);
  const Box ring = Find(pixels, 100, 80, 255, 0, 0);
  ASSERT_GT(ring.count, 60);
  // The centre 50, 40 and radius 20 give 30 to 70 across and 20 to 60 up. The surface is not
  // square, so scaling the radius by one side only would give an ellipse and fail here.
  EXPECT_NEAR(ring.left, 30, 1);
  EXPECT_NEAR(ring.right, 70, 1);
  EXPECT_NEAR(ring.bottom, 20, 1);
  EXPECT_NEAR(ring.top, 60, 1);
  // Every lit pixel lies on the circle, the centre stays dark.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x)
      if (pixels[static_cast<std::size_t>((y * 100 + x) * 4)] == 255) {
        // Pixel centres lie at half coordinates, hence the + 0.5.
        EXPECT_NEAR(std::hypot(x + 0.5 - 50, y + 0.5 - 40), 20.0, 1.6) << x << "," << y;
      }
  ResetGl(100, 80);
  DrawGlCircle(0, 0.0f, 0.0f, 100, 80);  // no vertices
  EXPECT_EQ(Find(ReadPixels(100, 80), 100, 80, 255, 0, 0).count, 0);
}

TEST(DrawGl, UniformsAreSetByNameAndMissingOnesSkipped) {
  App();
  platform::GlOffscreen surface(16, 16);
  ASSERT_TRUE(surface.MakeCurrent(0));
  const char* vertex = "#version 330 compatibility\nvoid main() { gl_Position = gl_Vertex; }\n";
  // Both uniforms feed the output, because a linker may drop an unused one, and its name would
  // then be missing too.
  const char* fragment =
      "#version 330 compatibility\nuniform int count; uniform float gain; out vec4 colour;\n"
      "void main() { colour = vec4(float(count) * gain, 0.0, 0.0, 1.0); }\n";
  const GLuint program = glCreateProgram();
  for (auto [kind, source] :
       {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // This only marks the shader: it lives on while attached and goes with the program.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  // Plain glUniform calls write to the program in use, so it is bound before the setters run.
  glUseProgram(program);
  SetUniformInt(program, "count", 3);
  SetUniformFloat(program, "gain", 0.25f);
  SetUniformInt(program, "missing", 1);  // nothing set, nothing reported
  SetUniformFloat(program, "missing", 1.0f);
  // A name the program lacks has location -1, which OpenGL ignores silently.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GLint count = 0;
  GLfloat gain = 0;
  glGetUniformiv(program, glGetUniformLocation(program, "count"), &count);
  glGetUniformfv(program, glGetUniformLocation(program, "gain"), &gain);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(gain, 0.25f);
  glUseProgram(0);
  glDeleteProgram(program);
}

TEST(DrawGdi, LineWithPenRestoresThePen) {
  App();
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::black);
  platform::DrawDC dc(image);
  // Differs from the drawn line in width and colour, so a pen left selected would show.
  const platform::Pen before{platform::PenStyle::Dot, 1, platform::Rgb(1, 2, 3)};
  dc.SelectPen(before);
  DrawLineWithPen(dc, platform::Rgb(255, 0, 0), {5, 10}, {35, 10}, 3);
  EXPECT_EQ(dc.CurrentPen(), before);
  EXPECT_EQ(dc.GetPixel(20, 10), platform::Rgb(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(20, 9), platform::Rgb(255, 0, 0));  // three pixels wide
  EXPECT_EQ(dc.GetPixel(20, 11), platform::Rgb(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(20, 14), platform::Rgb(0, 0, 0));
}

TEST(DrawGdi, OutlinedTextIsWhiteOverABlackEdge) {
  App();
  QImage image(60, 30, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 200));
  platform::DrawDC dc(image);
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.SelectFont(platform::Font("Consolas", 20));
  DrawOutlinedText(dc, 10, 5, "I");
  // SetTextColor returns the colour it replaces, which reveals that the helper left white
  // selected.
  EXPECT_EQ(dc.SetTextColor(0), platform::Rgb(255, 255, 255));
  int white = 0, black = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const auto c = dc.GetPixel(x, y);
      white += c == platform::Rgb(255, 255, 255);
      black += c == platform::Rgb(0, 0, 0);
      // Every white pixel has black or white all around: the outline closes the text.
      if (c != platform::Rgb(255, 255, 255)) continue;
      // Blue next to white would be background showing through a gap in the outline.
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          EXPECT_NE(dc.GetPixel(x + dx, y + dy), platform::Rgb(0, 0, 200)) << x << "," << y;
        }
      }
    }
  EXPECT_GT(white, 5);
  EXPECT_GT(black, white);
}

TEST(DrawPump, RunsTimersAndReportsNoButtons) {
  App();
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  int result = -1;
  // The timer may need more than one round, so up to 50 are allowed. The start value -1 would
  // betray a loop that did not run.
  for (int i = 0; i < 50 && !fired; ++i) result = PumpMessages();
  EXPECT_TRUE(fired);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace vx::tridex
