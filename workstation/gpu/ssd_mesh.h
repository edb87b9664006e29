// The iso-surfaces of the surface view: each surface is a list of cells (the first corner of each
// cell as a point, in the volume's texture coordinates) that the marching-cubes program 14 turns
// into triangles on the GPU. All surfaces share one vertex array, one point buffer and one index
// buffer, filled once per change; translucent surfaces are drawn one by one and composited with
// program 7.
//
// A renderer that runs shaders on the CPU (SurfaceTrianglesOnCpu) pays for a geometry stage on
// one thread. There the surfaces carry the triangles of their cells, made on the CPU by the cell
// search as program 14 would make them, and the list draws those as plain triangles with a plain
// program of its own (the same lighting as program 14) instead.
//
// Contract: UI thread only, with the render context of the host's core current for every
// operation that touches GL (Upload, the draws, SurfaceProgram, ReleaseBuffers and the destructor
// when buffers or the triangle program exist). No error is reported; GL errors after uploads and
// reads are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shared/buffers.h"
#include "workstation/gpu/pixel_snapshot.h"

namespace vx::tridex {

class MemoryInterface;
class ShaderBase;
class vxViewCoreInterface;

// One vertex of a surface's triangles: the point in the volume's texture coordinates and the
// outward normal there (minus the sample gradient per texture unit, not normalised).
struct SurfaceVertex {
  float position[3];
  float normal[3];
};

// Triangles as three indices each into their own vertices.
struct SurfaceTriangles {
  std::vector<SurfaceVertex> vertices;
  std::vector<std::uint32_t> indices;
};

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
  // The cells' triangles made on the CPU, in chunks with their own vertices, in place of the
  // cells (no points or indices then); `trianglesMade` tells "none on this surface" from "not
  // made".
  std::vector<SurfaceTriangles> triangleChunks;
  bool trianglesMade = false;

  virtual ~SsdSurface() = default;

  std::int64_t PointCount() const;
  std::int64_t TriangleVertexCount() const;
  std::int64_t TriangleIndexCount() const;
  // Writes the points, chunk by chunk, into the bound GL_ARRAY_BUFFER from `offset` bytes on;
  // the offset after them.
  std::int64_t UploadPoints(std::int64_t offset) const;
  // Sets "vColor" and "isoLevel" (iso value / 65536) of the bound program and, when the surface
  // is visible with an alpha of at least 0.001, draws its cells as points with the indices from
  // `firstIndex` on and `baseVertex` added. Returns the index count (also when nothing is drawn).
  std::int32_t Draw(std::uint32_t program, std::int64_t firstIndex, std::int64_t baseVertex) const;
  // The same for its triangles: "vColor", then, when visible with an alpha of at least 0.001,
  // its chunks' triangles, whose indices start at `firstIndex` in the bound index buffer and
  // whose vertices start at `firstVertex`, chunk after chunk.
  void DrawTriangles(std::uint32_t program, std::int64_t firstIndex,
                     std::int64_t firstVertex) const;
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
  // The buffers hold the cells, or the triangles when DrawsCpuTriangles.
  void Upload();
  // Whether the surfaces are drawn as their CPU triangles: the renderer wants them
  // (SurfaceTrianglesOnCpu, which needs a current context) and every surface has them made.
  bool DrawsCpuTriangles() const;
  // The program the surfaces are drawn with: the list's triangle program when DrawsCpuTriangles
  // (built on first use, vertex and normal at attributes 0 and 2, fragment stage source 13),
  // else program 14 of the core. kNoGlName when it does not exist.
  std::uint32_t SurfaceProgram(vxViewCoreInterface& core);
  // The triangle program's name once built, else kNoGlName.
  std::uint32_t TriangleProgramName() const;
  // Draws every surface into the bound framebuffer; the caller has bound SurfaceProgram with its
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

  std::uint32_t TriangleProgram();
  // Whether any surface has cells (false) or triangles (true) to draw.
  bool HasVertices(bool triangles) const;
  // Upload's form for the triangles: the chunks' vertices and indices one after the other.
  void UploadTriangles();
  // A new vertex array with its two buffers, bound.
  void MakeBuffers();

  CanvasHost* host_;
  std::uint32_t buffers_[2];
  std::uint32_t vertexArray_;
  // What the buffers hold: the cells (false) or the triangles.
  bool uploadedTriangles_ = false;
  std::unique_ptr<ShaderBase> triangleProgram_;
  bool triangleProgramTried_ = false;
  std::vector<std::int64_t> firstIndex_;
  std::vector<std::int64_t> baseVertex_;
  std::vector<bool> drawable_;
};

}  // namespace vx::tridex
