// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/ssd_mesh.h"

#include <algorithm>
#include <cstddef>

#include "workstation/gpu/gl_renderer.h"
#include "workstation/gpu/shader_programs.h"
#include "workstation/gpu/view_core.h"

namespace vx::tridex {
namespace {

// glUniform1f writes to the bound program, so `program` must be the one in use. A uniform the
// linked program lacks has location -1 and is skipped.
void SetFloat(std::uint32_t program, const char* name, float value) {
  if (const GLint l = glGetUniformLocation(program, name); l >= 0) glUniform1f(l, value);
}

// The vertex stage of the triangle program: what program 14's geometry stage hands its fragment
// stage (source 13) per vertex, from a vertex made on the CPU. normalMatrix is the inverse
// transpose of mvMatrix's upper 3 x 3, which the geometry stage computes per cell.
constexpr const char* kTriangleVertexStage = R"glsl(#version 450 compatibility
layout(location = 0) in vec3 vVertex;
layout(location = 2) in vec3 vNormal;

uniform mat4 mvpMatrix;
uniform mat4 mvMatrix;
uniform mat3 normalMatrix;

out vec3 surfaceNormal;
out vec3 surfaceEye;

void main() {
  surfaceNormal = normalMatrix * vNormal;
  surfaceEye = (mvMatrix * vec4(vVertex, 1.0)).xyz;
  gl_Position = mvpMatrix * vec4(vVertex, 1.0);
}
)glsl";

// Source 13 declares the volume sampler it does not call; a stand-in keeps the link independent
// of how the driver treats an unused declaration.
constexpr const char* kNoVolumeSampler = R"glsl(#version 450 compatibility
float vxSampleData(vec3 p) { return 0.0; }
)glsl";

}  // namespace

// ---------------------------------------------------------------------------------------------
// SsdSurface

std::int64_t SsdSurface::PointCount() const {
  std::int64_t n = 0;
  for (const std::vector<Point3>& chunk : pointChunks) n += std::int64_t(chunk.size());
  return n;
}

// Counts stored vertices, not triangle corners: two triangles sharing an edge can be 4 vertices
// but 6 indices. UploadTriangles needs both sums, one for each buffer.
std::int64_t SsdSurface::TriangleVertexCount() const {
  std::int64_t n = 0;
  for (const SurfaceTriangles& chunk : triangleChunks) n += std::int64_t(chunk.vertices.size());
  return n;
}

std::int64_t SsdSurface::TriangleIndexCount() const {
  std::int64_t n = 0;
  for (const SurfaceTriangles& chunk : triangleChunks) n += std::int64_t(chunk.indices.size());
  return n;
}

// With 12-byte points, chunks of 10 and 5 points from offset 0 are written at bytes 0 and 120, and
// 180 comes back. Upload passes that on as the next surface's start, so the points lie in list
// order, as baseVertex_ assumes.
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
  // An iso value of 32768 becomes 0.5, the scale of normalised 16-bit samples.
  SetFloat(program, "isoLevel", isoValue / 65536.0f);
  const auto count = std::int32_t(indices.size());
  if (visible && color[3] >= 0.001f && count > 0) {
    // With an index buffer bound, the pointer argument is a byte offset into it: firstIndex 100
    // becomes 400. GL adds baseVertex to each index after reading it, so the stored indices can
    // stay relative to the surface.
    glDrawElementsBaseVertex(
        GL_POINTS, count, GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(firstIndex) * sizeof(GLuint)),
        GLint(baseVertex));
  }
  glGetError();
  return count;
}

void SsdSurface::DrawTriangles(std::uint32_t program, std::int64_t firstIndex,
                               std::int64_t firstVertex) const {
  if (const GLint l = glGetUniformLocation(program, "vColor"); l >= 0) glUniform4fv(l, 1, color);
  if (visible && color[3] >= 0.001f) {
    // Chunk indices count from the chunk's own first vertex, so each chunk needs its own draw call
    // and base vertex.
    for (const SurfaceTriangles& chunk : triangleChunks) {
      if (!chunk.indices.empty())
        glDrawElementsBaseVertex(
            GL_TRIANGLES, GLsizei(chunk.indices.size()), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(firstIndex) * sizeof(GLuint)),
            GLint(firstVertex));
      // Both positions advance even when the chunk had no indices to draw, because UploadTriangles
      // still stored its vertices. After a chunk of 4 vertices and 6 indices, the next one starts
      // 6 indices and 4 vertices further on.
      firstIndex += std::int64_t(chunk.indices.size());
      firstVertex += std::int64_t(chunk.vertices.size());
    }
  }
  glGetError();
}

// ---------------------------------------------------------------------------------------------
// SsdMeshList

SsdMeshList::SsdMeshList(CanvasHost* host)
    : host_(host), buffers_{kNoGlName, kNoGlName}, vertexArray_(kNoGlName) {}

SsdMeshList::~SsdMeshList() {
  DeleteMeshes();
  ReleaseBuffers();
}

// Leaves the buffers and `state` as they are. The draws then stop early because HasVertices finds
// nothing, but surfaces added later are only uploaded if `state` is no longer kUploaded.
void SsdMeshList::DeleteMeshes() { surfaces.clear(); }

// Each name is reset once deleted, so a second call deletes nothing.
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

// All surfaces share one vertex layout and one program, so a single surface without CPU triangles
// puts the whole list back on cells. The renderer is asked last, so an empty list returns false
// without needing a context.
bool SsdMeshList::DrawsCpuTriangles() const {
  bool any = false;
  for (const std::unique_ptr<SsdSurface>& s : surfaces) {
    if (!s) continue;
    // Tests the flag and not the triangle count: a surface whose search found no triangles still
    // counts as made.
    if (!s->trianglesMade) return false;
    any = true;
  }
  return any && SurfaceTrianglesOnCpu();
}

// The triangle form tests indices, since vertices without indices draw nothing.
bool SsdMeshList::HasVertices(bool triangles) const {
  for (const std::unique_ptr<SsdSurface>& s : surfaces)
    if (s && (triangles ? s->TriangleIndexCount() : s->PointCount()) > 0) return true;
  return false;
}

std::uint32_t SsdMeshList::TriangleProgramName() const {
  return triangleProgram_ && triangleProgram_->IsLinked() ? triangleProgram_->GetProgramName()
                                                          : kNoGlName;
}

std::uint32_t SsdMeshList::TriangleProgram() {
  if (!triangleProgramTried_) {
    // Set before the build, so a failed link is not tried again on every draw; later calls just
    // get kNoGlName.
    triangleProgramTried_ = true;
    auto program = std::make_unique<ShaderNormal>();
    // Two fragment shaders are linked into one stage: the first holds the lighting, the second
    // supplies the body of vxSampleData.
    const GLuint shaders[3] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER),
                               glCreateShader(GL_FRAGMENT_SHADER)};
    SetShaderSourceText(kTriangleVertexStage, shaders[0]);
    SetShaderSourceText(GetEmbeddedShaderSource(13), shaders[1]);
    SetShaderSourceText(kNoVolumeSampler, shaders[2]);
    program->Link(3, shaders);
    // A shader that is still attached is only marked here; GL frees it once it is detached or its
    // program is deleted.
    for (const GLuint shader : shaders) glDeleteShader(shader);
    glGetError();
    triangleProgram_ = std::move(program);
  }
  return TriangleProgramName();
}

// Makes the same choice as Upload, so the bound program matches the vertex layout as long as the
// surfaces do not change between the two calls.
std::uint32_t SsdMeshList::SurfaceProgram(vxViewCoreInterface& core) {
  return DrawsCpuTriangles() ? TriangleProgram() : core.GetProgram(14);
}

std::int64_t SsdMeshList::VertexBytes() const {
  std::int64_t bytes = 0;
  for (const std::unique_ptr<SsdSurface>& s : surfaces)
    if (s) bytes += s->PointCount() * std::int64_t(sizeof(Point3));
  return bytes;
}

void SsdMeshList::Upload() {
  // Buffers of the other kind (cells against triangles) are built again.
  const bool triangles = DrawsCpuTriangles();
  // For example, cells were uploaded and every surface has since been given triangles: the old
  // buffers have the wrong layout although nobody set kStale.
  if (state == kUploaded && triangles != uploadedTriangles_) state = kStale;
  // An empty list returns before the release below, so existing buffers stay until a later upload
  // with surfaces, or until ReleaseBuffers.
  if (state == kUploaded || surfaces.empty()) return;
  // `state` is public and may not reflect live buffers, so the name is tested too; MakeBuffers
  // would otherwise overwrite names that were never deleted.
  if (state == kStale || vertexArray_ != kNoGlName) ReleaseBuffers();
  if (triangles) {
    UploadTriangles();
    return;
  }
  uploadedTriangles_ = false;
  MakeBuffers();

  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  glEnableVertexAttribArray(0);
  // Null data only reserves the storage; the surfaces then fill it piece by piece.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(VertexBytes()), nullptr, GL_STATIC_DRAW);
  std::int64_t offset = 0;
  for (const std::unique_ptr<SsdSurface>& s : surfaces)
    if (s) offset = s->UploadPoints(offset);
  // The attribute takes the buffer bound to GL_ARRAY_BUFFER at this call, so buffers_[0] must
  // still be bound. Stride 0 means tightly packed points.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

  // Each surface keeps its own stretch of the index buffer and counts its indices from its own
  // first point; an index past its points would read another surface's points or past the
  // buffer, so such a surface is not drawn.
  firstIndex_.assign(surfaces.size(), 0);
  baseVertex_.assign(surfaces.size(), 0);
  drawable_.assign(surfaces.size(), false);
  std::int64_t indices = 0, points = 0;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    // Take surfaces of 100 points with 80 indices and 50 points with 40 indices: the second gets
    // first index 80 and base vertex 100, so its index 49 reads point 149. A null surface takes no
    // space but keeps its entry, so the lists stay parallel to `surfaces`.
    firstIndex_[i] = indices;
    baseVertex_[i] = points;
    if (!surfaces[i]) continue;
    const std::int64_t own = surfaces[i]->PointCount();
    const std::vector<std::uint32_t>& list = surfaces[i]->indices;
    // With 50 points, index 49 passes and 50 fails. An empty list passes as well, and Draw then
    // issues nothing.
    drawable_[i] = std::all_of(list.begin(), list.end(),
                               [own](std::uint32_t k) { return std::int64_t(k) < own; });
    indices += std::int64_t(list.size());
    points += own;
  }
  // The index buffer binding is part of the vertex array's state, so this must happen while the
  // new vertex array is bound; the draws then only bind the vertex array.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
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

// Overwrites the stored names without deleting them, so the caller must have released the old
// ones. The vertex array stays bound to record the bindings and attributes that follow.
void SsdMeshList::MakeBuffers() {
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  vertexArray_ = vertexArray;
  glBindVertexArray(vertexArray);
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  buffers_[0] = buffers[0];
  buffers_[1] = buffers[1];
}

void SsdMeshList::UploadTriangles() {
  MakeBuffers();
  std::int64_t vertices = 0, indices = 0;
  firstIndex_.assign(surfaces.size(), 0);
  baseVertex_.assign(surfaces.size(), 0);
  drawable_.assign(surfaces.size(), true);
  // The first pass sums the sizes and notes where each surface starts; the buffers can then be
  // allocated once at full size and filled by the second pass.
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    firstIndex_[i] = indices;
    baseVertex_[i] = vertices;
    if (!surfaces[i]) continue;
    vertices += surfaces[i]->TriangleVertexCount();
    indices += surfaces[i]->TriangleIndexCount();
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  constexpr auto kStride = GLsizei(sizeof(SurfaceVertex));
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices * kStride), nullptr, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices * 4), nullptr, GL_STATIC_DRAW);
  // These offsets are in bytes, while firstIndex_ and baseVertex_ count elements. The loop must
  // keep the order of surfaces and chunks that DrawTriangles steps through.
  std::int64_t vertexOffset = 0, indexOffset = 0;
  for (const std::unique_ptr<SsdSurface>& s : surfaces) {
    if (!s) continue;
    for (const SurfaceTriangles& chunk : s->triangleChunks) {
      if (!chunk.vertices.empty()) {
        const auto bytes = GLsizeiptr(chunk.vertices.size() * sizeof(SurfaceVertex));
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(vertexOffset), bytes, chunk.vertices.data());
        vertexOffset += bytes;
      }
      if (!chunk.indices.empty()) {
        const auto bytes = GLsizeiptr(chunk.indices.size() * sizeof(std::uint32_t));
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(indexOffset), bytes,
                        chunk.indices.data());
        indexOffset += bytes;
      }
    }
  }
  glEnableVertexAttribArray(0);
  // Attributes 0 and 2 match the locations in kTriangleVertexStage. A vertex is six floats, so the
  // stride is 24 bytes and the normal starts at byte 12.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(offsetof(SurfaceVertex, normal)));
  glGetError();
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  uploadedTriangles_ = true;
  state = kUploaded;
}

// Relies on the offsets of the last Upload, so `surfaces` must not have changed in length or order
// since then.
void SsdMeshList::DrawSurface(std::size_t i, std::uint32_t program) const {
  if (!surfaces[i]) return;
  // Follows what the buffers hold, not what DrawsCpuTriangles would answer now.
  if (uploadedTriangles_) {
    surfaces[i]->DrawTriangles(program, firstIndex_[i], baseVertex_[i]);
    return;
  }
  if (!drawable_[i]) {
    SsdSurface hidden;  // sets the uniforms as a drawn surface would, draws nothing
    hidden.visible = 0;
    hidden.Draw(program, 0, 0);
    return;
  }
  surfaces[i]->Draw(program, firstIndex_[i], baseVertex_[i]);
}

void SsdMeshList::DrawMeshes(std::uint32_t program) {
  if (!HasVertices(DrawsCpuTriangles())) return;
  Upload();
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
  // Slot 0 holds the surface being added and slot 1 the result so far, as RenderMixed fills them.
  static constexpr Input kInputs[4] = {{kColorSnapshot, 0, "map1"},
                                       {kColorSnapshot, 1, "map2"},
                                       {kValueSnapshot, 0, "info1"},
                                       {kValueSnapshot, 1, "info2"}};
  for (int i = 0; i < 4; ++i) {
    const MemoryInterface* texture = core->GetMemoryObject(kInputs[i].type, kInputs[i].slot);
    glActiveTexture(GLenum(GL_TEXTURE1 + i));
    const std::uint32_t name = texture ? texture->GetTextureName() : kNoGlName;
    // 0 is GL's own name for no texture, so a missing input unbinds whatever the unit held before.
    glBindTexture(GL_TEXTURE_2D, name == kNoGlName ? 0 : name);
    if (const GLint l = glGetUniformLocation(program, kInputs[i].sampler); l >= 0)
      glUniform1i(l, i + 1);
  }
  if (const GLint l = glGetUniformLocation(program, "mixedModel"); l >= 0) glUniform1i(l, mode);
  glActiveTexture(GL_TEXTURE0);
  // Uniform values stay in the program object and textures stay on their units, so both outlast
  // the unbinding.
  glUseProgram(0);
}

// Works in two rounds: first every surface is drawn alone and read back, then the snapshots are
// blended one after another. Both rounds use `target` as scratch space.
void SsdMeshList::RenderMixed(SurfaceView& view, MemoryInterface* target, MemoryInterface* output) {
  vxViewCoreInterface* core = host_ ? host_->RenderCore() : nullptr;
  if (!core || !target) return;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  view.GetPixelRect(x, y, w, h);
  const std::uint32_t program = SurfaceProgram(*core);
  if (program == kNoGlName || !HasVertices(DrawsCpuTriangles())) return;
  Upload();
  if (vertexArray_ == kNoGlName) return;
  const std::int32_t canvasWidth = host_->CanvasWidth(), canvasHeight = host_->CanvasHeight();

  glBindVertexArray(vertexArray_);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Clockwise triangles count as front faces here, so the counter-clockwise ones are culled. GL's
  // default winding is restored after the loop.
  glFrontFace(GL_CW);
  glEnable(GL_DEPTH_TEST);
  static const GLenum kBoth[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (!surfaces[i]) continue;
    PixelSnapshot& snapshot = surfaces[i]->snapshot;
    if (i == 0) {
      // Both compositing inputs start black and empty.
      snapshot.Clear(canvasWidth, canvasHeight);
      // The first surface's snapshot serves as the blank image for both slots; its own ReadBack
      // below replaces that content.
      snapshot.UploadToPool(0, core);
      snapshot.UploadToPool(1, core);
    }
    core->BeginTarget(x, y, w, h, target);
    view.PrepareSurfacePass(program);
    // Bound again because PrepareSurfacePass is the view's code and may leave another vertex array
    // bound.
    glBindVertexArray(vertexArray_);
    glDrawBuffers(2, kBoth);
    DrawSurface(i, program);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The next surface is drawn into the same target, so these pixels must be saved before the
    // loop goes on.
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
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping.
  // HasVertices has already ensured that at least one surface is not null.
  for (std::size_t i = surfaces.size(); i-- > 0;)
    if (surfaces[i]) {
      last = i;
      break;
    }
  bool first = true;
  // With surfaces A, B and C, A is composited with mode 1 and read back into slot 1, B is
  // composited with that, and C with the result of both.
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (!surfaces[i]) continue;
    core->BeginTarget(x, y, w, h, target);
    surfaces[i]->snapshot.UploadToPool(0, core);
    CompositePass(first ? 1 : 4);
    first = false;
    core->RunFusionPass();
    // The final result has to stay in `target` for the blit, so the last surface needs no
    // read-back.
    if (i == last) break;
    accumulator.ReadBack(canvasWidth, canvasHeight, target->GetGlName());
    accumulator.UploadToPool(1, core);
  }
  core->BlitFramebuffer(x, y, w, h, target, output);
  accumulator.Free();
}

}  // namespace vx::tridex
