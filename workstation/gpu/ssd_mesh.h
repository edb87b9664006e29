// The iso-surfaces of the surface view: each surface is a list of cells (the first corner of each
// cell as a point, in the volume's texture coordinates) that the marching-cubes program 14 turns
// into triangles on the GPU. All surfaces share one vertex array, one point buffer and one index
// buffer, filled once per change; translucent surfaces are drawn one by one and composited with
// program 7.
//
// Contract: UI thread only, with the render context of the host's core current for every
// operation that touches GL (Upload, the draws, ReleaseBuffers and the destructor when buffers
// exist). No error is reported; GL errors after uploads and reads are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shared/buffers.h"
#include "workstation/gpu/pixel_snapshot.h"

namespace vx::tridex {

class MemoryInterface;

// One iso-surface, filled by the surface view.
class SsdSurface {
 public:
  float isoValue = 0.0f;                      // in the 16-bit units of the volume texture
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // RGBA
  // Cells to draw as indices into this surface's own points (0 .. point count - 1).
  std::vector<std::uint32_t> indices;
  std::vector<std::vector<Point3>> pointChunks;
  std::int32_t visible = 1;
  PixelSnapshot snapshot;

  virtual ~SsdSurface() = default;

  std::int64_t PointCount() const;
  // Writes the points, chunk by chunk, into the bound GL_ARRAY_BUFFER from `offset` bytes on;
  // the offset after them.
  std::int64_t UploadPoints(std::int64_t offset) const;
  // Sets "vColor" and "isoLevel" (iso value / 65536) of the bound program and, when the surface
  // is visible with an alpha of at least 0.001, draws its cells as points with the indices from
  // `firstIndex` on and `baseVertex` added. Returns the index count (also when nothing is drawn).
  std::int32_t Draw(std::uint32_t program, std::int64_t firstIndex, std::int64_t baseVertex) const;
};

// What RenderMixed needs of the surface view.
class SurfaceView {
 public:
  // The view's rectangle in canvas pixels, from the lower left.
  virtual void GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                            std::int32_t& height) = 0;
  // Binds program 14 and sets its view uniforms (matrices, light, volume textures, tables).
  virtual void PrepareSurfacePass(std::uint32_t program) = 0;

 protected:
  ~SurfaceView() = default;
};

class SsdMeshList {
 public:
  enum State : std::int32_t { kNew = 0, kReleased = 1, kUploaded = 2, kStale = 3 };

  explicit SsdMeshList(CanvasHost* host);
  ~SsdMeshList();
  SsdMeshList(const SsdMeshList&) = delete;
  SsdMeshList& operator=(const SsdMeshList&) = delete;

  std::vector<std::unique_ptr<SsdSurface>> surfaces;
  // The owner sets kStale when the surfaces changed, so the next draw builds the buffers again.
  std::int32_t state = kNew;

  void DeleteMeshes();
  // Deletes the vertex array and the buffers; state kReleased.
  void ReleaseBuffers();
  // Sum over the surfaces of their point count x 12 bytes.
  std::int64_t VertexBytes() const;
  // Builds the buffers: nothing in state kUploaded or without surfaces; kStale releases first.
  void Upload();
  // Draws every surface into the bound framebuffer; the caller has bound program 14 with its
  // uniforms, the depth test and culling. Each surface reads its own stretch of the shared index
  // buffer, with the points of the surfaces before it as base vertex.
  void DrawMeshes(std::uint32_t program);
  // Translucent drawing: each surface into `target` (colour and value), read back into its
  // snapshot, then composited in list order (program 7, mode 1 for the first, 4 for the others)
  // and the view's rectangle copied from `target` to `output`.
  void RenderMixed(SurfaceView& view, MemoryInterface* target, MemoryInterface* output);
  // Binds the pool textures (23, 0), (23, 1), (24, 0), (24, 1) as map1, map2, info1, info2 of
  // program 7 on units 1 to 4 and sets mixedModel; the program is left unbound.
  void CompositePass(std::int32_t mode);

  std::uint32_t VertexArray() const { return vertexArray_; }
  std::uint32_t PointBuffer() const { return buffers_[0]; }
  std::uint32_t IndexBuffer() const { return buffers_[1]; }
  // Where surface i's indices start in the index buffer, and its base vertex (valid once
  // uploaded).
  std::int64_t FirstIndex(std::size_t i) const {
    return i < firstIndex_.size() ? firstIndex_[i] : 0;
  }
  std::int64_t BaseVertex(std::size_t i) const {
    return i < baseVertex_.size() ? baseVertex_[i] : 0;
  }

 private:
  // Draws surface i unless its indices reach past its own points.
  void DrawSurface(std::size_t i, std::uint32_t program) const;

  CanvasHost* host_;
  std::uint32_t buffers_[2];
  std::uint32_t vertexArray_;
  std::vector<std::int64_t> firstIndex_;
  std::vector<std::int64_t> baseVertex_;
  std::vector<bool> drawable_;
};

}  // namespace vx::tridex
