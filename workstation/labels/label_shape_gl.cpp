/*
 * Draws batches of coloured triangles through a pass-through shader, so positions and colours
 * reach the screen as the caller computed them. The GL objects are made on the first draw that has
 * something to show and are reused afterwards. Each draw replaces the contents of both buffers,
 * inside a stack guard that hands the caller's bindings and blending back on return.
 */
#include "workstation/labels/label_shape_gl.h"

#include <GL/glew.h>

namespace vx::tridex {

namespace {

const char* const kVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec4 colour;\n"
    "out vec4 vColour;\n"
    "void main() { vColour = colour; gl_Position = vec4(position, 1.0); }\n";
const char* const kFragmentShader =
    "#version 330 core\n"
    "in vec4 vColour;\n"
    "out vec4 fragment;\n"
    "void main() { fragment = vColour; }\n";

// Puts back what the caller had bound and whether it blended, and its blend factors.
class StateGuard {
 public:
  StateGuard() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer_);
    blend_ = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb_);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha_);
  }
  ~StateGuard() {
    // Colour and alpha factors are restored separately because the caller may have set them apart,
    // while the draw's glBlendFunc overwrites both pairs.
    glBlendFuncSeparate(GLenum(srcRgb_), GLenum(dstRgb_), GLenum(srcAlpha_), GLenum(dstAlpha_));
    if (blend_ == GL_TRUE)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer_));
    glBindVertexArray(static_cast<GLuint>(vertexArray_));
    glUseProgram(static_cast<GLuint>(program_));
  }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  GLint program_ = 0, vertexArray_ = 0, buffer_ = 0;
  GLboolean blend_ = GL_FALSE;
  GLint srcRgb_ = GL_ONE, dstRgb_ = GL_ZERO, srcAlpha_ = GL_ONE, dstAlpha_ = GL_ZERO;
};

}  // namespace

GlShapePrimitives::~GlShapePrimitives() {
  if (buffers_[0] != 0) glDeleteBuffers(2, buffers_);
  if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
  if (program_ != 0) glDeleteProgram(program_);
}

bool GlShapePrimitives::Prepare() {
  // A non-zero program stands for the whole setup, as the vertex array and buffers are created in
  // the same call that sets it.
  if (program_ != 0) return true;
  // A failed build is remembered, so later draws return at once instead of compiling again.
  if (failed_) return false;
  const GLuint program = BuildGlProgram(kVertexShader, kFragmentShader, "shape skin");
  if (program == 0) {
    failed_ = true;
    return false;
  }
  program_ = program;
  StateGuard guard;
  glGenVertexArrays(1, &vertexArray_);
  glGenBuffers(2, buffers_);
  glBindVertexArray(vertexArray_);
  // glVertexAttribPointer records the buffer bound at that moment, so each buffer must be bound
  // before its own pointer call.
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Point3), nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  return true;
}

void GlShapePrimitives::DrawShadedTriangles(const Point3* vertices, const float* rgba, int count) {
  // Drops an incomplete last triangle: 8 becomes 6 and 2 becomes 0, which the next line rejects
  // before Prepare can create anything.
  count -= count % 3;
  if (vertices == nullptr || rgba == nullptr || count <= 0 || !Prepare()) return;
  StateGuard guard;
  glUseProgram(program_);
  glBindVertexArray(vertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  // Refilling keeps the buffer's name, so the attribute setup held by the vertex array stays
  // valid.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Point3)) * count, vertices,
               GL_STREAM_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(4 * sizeof(float)) * count, rgba,
               GL_STREAM_DRAW);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDrawArrays(GL_TRIANGLES, 0, count);
}

}  // namespace vx::tridex
