// The GPU side of a mesh model: one vertex array with positions on attribute 0, normals on
// attribute 2 and 32-bit indices. Needs the render context current.
#include <GL/glew.h>

#include "workstation/views/mesh_model.h"

namespace vx::tridex {

ModelDataBase::~ModelDataBase() {
  if (vertexArray != kNoName) Release();
}

// The names go back to kNoName, so a second call deletes nothing, and kReleased lets the next
// UploadToGpu build everything again.
void ModelDataBase::Release() {
  if (vertexArray != kNoName) {
    glDeleteVertexArrays(1, &vertexArray);
    for (std::uint32_t& b : buffers) {
      if (b != kNoName) glDeleteBuffers(1, &b);
    }
  }
  vertexArray = kNoName;
  for (std::uint32_t& b : buffers) b = kNoName;
  gpuState = kReleased;
}

void ModelDataBase::UploadToGpu() {
  if (gpuState == kUploaded) return;
  // Stale objects go first: generating over their names would leave the old buffers with nothing
  // to delete them.
  if (gpuState == kStale) Release();
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  // All four names are made, though buffers[2] gets no data here; Release deletes it with the
  // others.
  glGenBuffers(4, buffers);
  const auto upload = [](GLenum target, GLuint name, GLsizeiptr bytes, const void* data) {
    glBindBuffer(target, name);
    glBufferData(target, bytes, data, GL_STATIC_DRAW);
  };
  upload(GL_ARRAY_BUFFER, buffers[0], static_cast<GLsizeiptr>(12 * vertices.size()),
         vertices.data());
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  upload(GL_ARRAY_BUFFER, buffers[1], static_cast<GLsizeiptr>(12 * normals.size()), normals.data());
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  upload(GL_ELEMENT_ARRAY_BUFFER, buffers[3], static_cast<GLsizeiptr>(4 * indices.size()),
         indices.data());
  // The vertex array has recorded the index buffer binding, so it is unbound before anything else
  // and DrawGl need only bind it again.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  gpuState = kUploaded;
  while (glGetError() != GL_NO_ERROR) {
  }
}

void ModelDataBase::DrawGl() {
  if (vertexArray == kNoName) return;
  glBindVertexArray(vertexArray);
  // The null pointer is a byte offset of 0 into the index buffer that the vertex array carries.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
}

}  // namespace vx::tridex
