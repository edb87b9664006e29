/*
 * Draws points, lines and loops through one vertex array, one buffer and a flat-colour program,
 * all built at the first draw that has vertices. Each draw uploads its vertices afresh and puts
 * the caller's program, vertex array and array buffer back afterwards. Colour is held here until a
 * draw sends it to the program, while line width and point size go straight into GL state and stay
 * there. Text takes a separate route through the shared GL text helpers.
 */
#include "workstation/labels/gl_primitives.h"

#include <GL/glew.h>

#include <cstdio>

#include "workstation/render/draw_utils.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex {

namespace {

// Positions pass through untouched with w = 1, so vertices must already be in NDC and no matrix is
// applied.
const char* const kVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec3 position;\n"
    "void main() { gl_Position = vec4(position, 1.0); }\n";
const char* const kFragmentShader =
    "#version 330 core\n"
    "uniform vec3 colour;\n"
    "out vec4 fragment;\n"
    "void main() { fragment = vec4(colour, 1.0); }\n";

GLuint Compile(GLenum kind, const char* source, const char* who) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    std::fprintf(stderr, "%s: shader not built: %s\n", who, log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Restores the program, vertex array and array buffer that were bound before a draw.
class BindingGuard {
 public:
  BindingGuard() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer_);
  }
  ~BindingGuard() {
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer_));
    glBindVertexArray(static_cast<GLuint>(vertexArray_));
    glUseProgram(static_cast<GLuint>(program_));
  }
  BindingGuard(const BindingGuard&) = delete;
  BindingGuard& operator=(const BindingGuard&) = delete;

 private:
  GLint program_ = 0;
  GLint vertexArray_ = 0;
  GLint buffer_ = 0;
};

}  // namespace

std::uint32_t BuildGlProgram(const char* vertexSource, const char* fragmentSource,
                             const char* who) {
  // Both stages are compiled before either is tested, so one call reports the errors of both. If
  // only one fails, the other shader is deleted here.
  const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource, who);
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource, who);
  if (vertex == 0 || fragment == 0) {
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Deleting an attached shader only marks it; GL frees it together with the program, so neither
  // outcome of the link leaks one.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::fprintf(stderr, "%s: program not linked\n", who);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// An object that never drew still holds zeros and makes no GL call here.
GlBufferPrimitives::~GlBufferPrimitives() {
  if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
  if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
  if (program_ != 0) glDeleteProgram(program_);
}

bool GlBufferPrimitives::Prepare() {
  if (program_ != 0) return true;
  // A failed build is remembered, so later draws return at once instead of compiling and printing
  // the error again.
  if (failed_) return false;
  const GLuint program = BuildGlProgram(kVertexShader, kFragmentShader, "label primitives");
  if (program == 0) {
    failed_ = true;
    return false;
  }
  program_ = program;
  colorLocation_ = glGetUniformLocation(program_, "colour");
  // Prepare runs before Draw takes its own guard, so it must restore the caller's bindings itself;
  // otherwise Draw would save this object's array and buffer as the caller's.
  BindingGuard guard;
  glGenVertexArrays(1, &vertexArray_);
  glGenBuffers(1, &buffer_);
  glBindVertexArray(vertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glEnableVertexAttribArray(0);
  // The attribute records the buffer bound at this moment, so the buffer must be bound first. The
  // stride is a whole Point3, with the position at its start.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Point3), nullptr);
  return true;
}

void GlBufferPrimitives::SetColor(float r, float g, float b) {
  color_[0] = r;
  color_[1] = g;
  color_[2] = b;
}

// GL rejects widths and sizes of zero or less with an error, so 1 is used in their place.
void GlBufferPrimitives::SetLineWidth(float width) { glLineWidth(width > 0.0f ? width : 1.0f); }

void GlBufferPrimitives::SetPointSize(float size) { glPointSize(size > 0.0f ? size : 1.0f); }

void GlBufferPrimitives::Draw(std::uint32_t mode, const Point3* vertices, int count) {
  // Empty input is turned away before Prepare, so it never triggers the build.
  if (vertices == nullptr || count <= 0 || !Prepare()) return;
  BindingGuard guard;
  glUseProgram(program_);
  glUniform3fv(colorLocation_, 1, color_);
  glBindVertexArray(vertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  // A fresh store per draw: the labels draw a handful of vertices at a time.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Point3)) * count, vertices,
               GL_STREAM_DRAW);
  glDrawArrays(mode, 0, count);
}

void GlBufferPrimitives::DrawPoints(const Point3* vertices, int count) {
  Draw(GL_POINTS, vertices, count);
}

void GlBufferPrimitives::DrawLines(const Point3* vertices, int count) {
  // Seven vertices draw as six, and a single one becomes zero, which Draw ignores.
  Draw(GL_LINES, vertices, count - count % 2);
}

void GlBufferPrimitives::DrawLineLoop(const Point3* vertices, int count) {
  Draw(GL_LINE_LOOP, vertices, count);
}

void GlBufferPrimitives::DrawText(float x, float y, const TextStyle& style, std::string_view text) {
  // The font is selected before the text is drawn, on every call. Colour comes from the style, so
  // SetColor has no effect on text.
  SelectGlTextFont(style.size, style.face);
  // Outlined: the texts over the images (letters, window/level, labels) stay readable on white.
  DrawGlTextOutlined(x, y, style.r, style.g, style.b, text);
}

}  // namespace vx::tridex
