// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/ssd_mesh.h"

#include <algorithm>

#include "workstation/gpu/view_core.h"

namespace vx::tridex {
namespace {

void SetFloat(std::uint32_t program, const char* name, float value) {
  if (const GLint l = glGetUniformLocation(program, name); l >= 0) glUniform1f(l, value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SsdSurface

std::int64_t SsdSurface::PointCount() const {
  std::int64_t n = 0;
  for (const std::vector<Point3>& chunk : pointChunks) n += std::int64_t(chunk.size());
  return n;
}

std::int64_t SsdSurface::UploadPoints(std::int64_t offset) const {
  for (const std::vector<Point3>& chunk : pointChunks) {
    const auto bytes = GLsizeiptr(chunk.size() * sizeof(Point3));
    if (bytes == 0) continue;
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), bytes, chunk.data());
    offset += bytes;
  }
  return offset;
}

std::int32_t SsdSurface::Draw(std::uint32_t program, std::int64_t firstIndex,
                              std::int64_t baseVertex) const {
  if (const GLint l = glGetUniformLocation(program, "vColor"); l >= 0) glUniform4fv(l, 1, color);
  SetFloat(program, "isoLevel", isoValue / 65536.0f);
  const auto count = std::int32_t(indices.size());
  if (visible && color[3] >= 0.001f && count > 0) {
    glDrawElementsBaseVertex(
        GL_POINTS, count, GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(firstIndex) * sizeof(GLuint)),
        GLint(baseVertex));
  }
  glGetError();
  return count;
}

// ---------------------------------------------------------------------------------------------
// SsdMeshList

SsdMeshList::SsdMeshList(CanvasHost* host)
    : host_(host), buffers_{kNoGlName, kNoGlName}, vertexArray_(kNoGlName) {}

SsdMeshList::~SsdMeshList() {
  DeleteMeshes();
  ReleaseBuffers();
}

void SsdMeshList::DeleteMeshes() { surfaces.clear(); }

void SsdMeshList::ReleaseBuffers() {
  if (vertexArray_ != kNoGlName) {
    const GLuint name = vertexArray_;
    glDeleteVertexArrays(1, &name);
    vertexArray_ = kNoGlName;
  }
  for (std::uint32_t& buffer : buffers_) {
    if (buffer == kNoGlName) continue;
    const GLuint name = buffer;
    glDeleteBuffers(1, &name);
    buffer = kNoGlName;
  }
  state = kReleased;
}

std::int64_t SsdMeshList::VertexBytes() const {
  std::int64_t bytes = 0;
  for (const std::unique_ptr<SsdSurface>& s : surfaces)
    if (s) bytes += s->PointCount() * std::int64_t(sizeof(Point3));
  return bytes;
}

void SsdMeshList::Upload() {
  if (state == kUploaded || surfaces.empty()) return;
  if (state == kStale || vertexArray_ != kNoGlName) ReleaseBuffers();
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  vertexArray_ = vertexArray;
  glBindVertexArray(vertexArray);
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  buffers_[0] = buffers[0];
  buffers_[1] = buffers[1];

  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glEnableVertexAttribArray(0);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(VertexBytes()), nullptr, GL_STATIC_DRAW);
  std::int64_t offset = 0;
  for (const std::unique_ptr<SsdSurface>& s : surfaces)
    if (s) offset = s->UploadPoints(offset);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

  // Each surface keeps its own stretch of the index buffer and counts its indices from its own
  // first point; an index past its points would read another surface's points or past the
  // buffer, so such a surface is not drawn.
  firstIndex_.assign(surfaces.size(), 0);
  baseVertex_.assign(surfaces.size(), 0);
  drawable_.assign(surfaces.size(), false);
  std::int64_t indices = 0, points = 0;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    firstIndex_[i] = indices;
    baseVertex_[i] = points;
    if (!surfaces[i]) continue;
    const std::int64_t own = surfaces[i]->PointCount();
    const std::vector<std::uint32_t>& list = surfaces[i]->indices;
    drawable_[i] = std::all_of(list.begin(), list.end(),
                               [own](std::uint32_t k) { return std::int64_t(k) < own; });
    indices += std::int64_t(list.size());
    points += own;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices * 4), nullptr, GL_STATIC_DRAW);
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (!surfaces[i] || surfaces[i]->indices.empty()) continue;
    const std::vector<std::uint32_t>& list = surfaces[i]->indices;
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(firstIndex_[i] * 4),
                    GLsizeiptr(list.size() * 4), list.data());
  }
  glGetError();
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  state = kUploaded;
}

void SsdMeshList::DrawSurface(std::size_t i, std::uint32_t program) const {
  if (!surfaces[i]) return;
  if (!drawable_[i]) {
    SsdSurface hidden;  // sets the uniforms as a drawn surface would, draws nothing
    hidden.visible = 0;
    hidden.Draw(program, 0, 0);
    return;
  }
  surfaces[i]->Draw(program, firstIndex_[i], baseVertex_[i]);
}

void SsdMeshList::DrawMeshes(std::uint32_t program) {
  if (VertexBytes() <= 0) return;
  if (state != kUploaded) Upload();
  if (vertexArray_ == kNoGlName) return;
  glBindVertexArray(vertexArray_);
  for (std::size_t i = 0; i < surfaces.size(); ++i) DrawSurface(i, program);
  glBindVertexArray(0);
}

void SsdMeshList::CompositePass(std::int32_t mode) {
  vxViewCoreInterface* core = host_ ? host_->RenderCore() : nullptr;
  if (!core) return;
  const std::uint32_t program = core->GetProgram(7);
  if (program == kNoGlName) return;
  glUseProgram(program);
  struct Input {
    std::int32_t type;
    std::int32_t slot;
    const char* sampler;
  };
  static constexpr Input kInputs[4] = {{kColorSnapshot, 0, "map1"},
                                       {kColorSnapshot, 1, "map2"},
                                       {kValueSnapshot, 0, "info1"},
                                       {kValueSnapshot, 1, "info2"}};
  for (int i = 0; i < 4; ++i) {
    const MemoryInterface* texture = core->GetMemoryObject(kInputs[i].type, kInputs[i].slot);
    glActiveTexture(GLenum(GL_TEXTURE1 + i));
    const std::uint32_t name = texture ? texture->GetTextureName() : kNoGlName;
    glBindTexture(GL_TEXTURE_2D, name == kNoGlName ? 0 : name);
    if (const GLint l = glGetUniformLocation(program, kInputs[i].sampler); l >= 0)
      glUniform1i(l, i + 1);
  }
  if (const GLint l = glGetUniformLocation(program, "mixedModel"); l >= 0) glUniform1i(l, mode);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
}

void SsdMeshList::RenderMixed(SurfaceView& view, MemoryInterface* target, MemoryInterface* output) {
  vxViewCoreInterface* core = host_ ? host_->RenderCore() : nullptr;
  if (!core || !target) return;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  view.GetPixelRect(x, y, w, h);
  const std::uint32_t program = core->GetProgram(14);
  if (program == kNoGlName || VertexBytes() <= 0) return;
  if (state != kUploaded) Upload();
  if (vertexArray_ == kNoGlName) return;
  const std::int32_t canvasWidth = host_->CanvasWidth(), canvasHeight = host_->CanvasHeight();

  glBindVertexArray(vertexArray_);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glEnable(GL_DEPTH_TEST);
  static const GLenum kBoth[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (!surfaces[i]) continue;
    PixelSnapshot& snapshot = surfaces[i]->snapshot;
    if (i == 0) {
      // Both compositing inputs start black and empty.
      snapshot.Clear(canvasWidth, canvasHeight);
      snapshot.UploadToPool(0, core);
      snapshot.UploadToPool(1, core);
    }
    core->BeginTarget(x, y, w, h, target);
    view.PrepareSurfacePass(program);
    glBindVertexArray(vertexArray_);
    glDrawBuffers(2, kBoth);
    DrawSurface(i, program);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    snapshot.ReadBack(canvasWidth, canvasHeight, target->GetGlName());
  }
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glBindVertexArray(0);
  glUseProgram(0);

  PixelSnapshot accumulator;
  accumulator.Clear(canvasWidth, canvasHeight);
  std::size_t last = surfaces.size();
  for (std::size_t i = surfaces.size(); i-- > 0;)
    if (surfaces[i]) {
      last = i;
      break;
    }
  bool first = true;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (!surfaces[i]) continue;
    core->BeginTarget(x, y, w, h, target);
    surfaces[i]->snapshot.UploadToPool(0, core);
    CompositePass(first ? 1 : 4);
    first = false;
    core->RunFusionPass();
    if (i == last) break;
    accumulator.ReadBack(canvasWidth, canvasHeight, target->GetGlName());
    accumulator.UploadToPool(1, core);
  }
  core->BlitFramebuffer(x, y, w, h, target, output);
  accumulator.Free();
}

}  // namespace vx::tridex
