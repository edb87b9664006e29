// Triangle-mesh models the user places into the volume (implants, screws, plates): their arrays,
// the three file formats they are read from (the chunked "VX3D" format, binary and ASCII STL),
// the built-in box, their GPU buffers and the adjacency that turns a plane cut into an outline.
//
// Contract: loading, the adjacency and the cross-section are plain CPU work and may run on any
// one thread at a time per model. UploadToGpu, DrawGl, Release and the destructor of an
// uploaded model need the render context current (UI thread). Every reader accepts any bytes:
// it never reads past the buffer, and what it cannot use ends the reading with what was read so
// far kept consistent (indices below the vertex count, an adjacency that refers only to real
// vertices, triangles and edges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/buffers.h"
#include "workstation/render/image_buffer.h"

namespace vx::tridex {

// One edge of the welded mesh. 20 bytes in a VX3D file.
struct MeshEdge {
  std::int32_t triangle0 = -1;
  std::int32_t triangle1 = -1;  // -1 while the edge has only one triangle
  std::int32_t vertexA = -1;    // welded indices, A <= B
  std::int32_t vertexB = -1;
  std::int32_t state = 0;  // kNew, kNotCrossing, kCrossing, kUsed
};
static_assert(sizeof(MeshEdge) == 20);

struct EdgeTriple {
  std::int32_t ab = -1;  // the triangle's edges (a, b), (a, c), (b, c)
  std::int32_t ac = -1;
  std::int32_t bc = -1;
};
static_assert(sizeof(EdgeTriple) == 12);

class MeshAdjacency {
 public:
  enum EdgeState : std::int32_t { kNew = 0, kNotCrossing = 1, kCrossing = 2, kUsed = 3 };

  // Not owned: the model's vertices, or during a cross-section the array being cut.
  const std::vector<Point3>* vertexSource = nullptr;
  std::vector<EdgeTriple> edgeTriples;  // one per triangle
  std::vector<MeshEdge> edges;
  std::vector<std::int32_t> weldedIndices;  // one per entry of the index list

  // Welds the vertices (each index gets the first vertex within squared distance 0.00001 of its
  // own, or its own list position for a vertex that matches nothing, such as a NaN position)
  // and finds the shared edges. Nothing changes when all three lists already hold entries (a
  // VX3D file may carry them). Indices outside `vertices` weld to their own list position.
  // The weld goes through a spatial hash and gives exactly what a linear search would.
  void Build(const std::vector<Point3>& vertices, const std::vector<std::int32_t>& indices);
  // The edge (a, b) that takes triangle t: the first one of that pair with a free triangle
  // slot, or a new one. Returns its index.
  std::int32_t FindOrAddEdge(std::int32_t a, std::int32_t b, std::int32_t t);
  // The outline of the mesh in the plane z = 0 of `planeMatrix`, in model coordinates: one
  // closed chain through the first crossing edge. Matrices are 4 x 4, column-major (GL order);
  // `modelMatrix` takes model to world coordinates, `planeMatrix` plane to world. Edges whose
  // vertices lie outside the vertex source never cross. A singular plane matrix gives nothing.
  void CrossSection(std::vector<Point3>& out, const float* modelMatrix, const float* planeMatrix);
  // The chain of crossing edges from `start`, each edge listed once; stops at the start edge,
  // at a dead end, or at an edge it already listed (a file's adjacency need not be sound).
  void CollectChain(std::vector<std::int32_t>& out, std::int32_t start) const;

  bool Empty() const { return edgeTriples.empty() && edges.empty() && weldedIndices.empty(); }
  void Clear();

 private:
  // Per first vertex, its edges in list order, so a pair is found without a scan of every edge.
  // Rebuilt whenever the edge list changed behind its back.
  std::vector<std::int32_t> firstEdgeOfVertex_;
  std::vector<std::int32_t> lastEdgeOfVertex_;
  std::vector<std::int32_t> nextEdge_;
  void IndexEdges(std::int32_t a);
};

// The shape of every model: see ModelDataBase for the arrays behind it.
class ModelDataInterface {
 public:
  virtual ~ModelDataInterface() = default;
  std::int32_t GetId() const { return id_; }
  // id := the process-wide model counter (from 0), which then advances; returns the new counter.
  std::int32_t AssignId();
  // 1 loaded; -1 the file could not be opened or gave no triangle (the library drops it).
  // `path` is ignored by the built-in box.
  virtual int Load(const std::string& path) = 0;
  virtual const std::vector<Point3>& GetVertices() const = 0;
  virtual const std::vector<std::int32_t>& GetIndices() const = 0;
  virtual float GetScaleValue() const = 0;
  virtual const std::vector<Point3>& GetNormals() const = 0;
  virtual void UploadToGpu() = 0;
  virtual void DrawGl() = 0;
  virtual const float* GetBounds() const = 0;
  // Maximum - minimum per axis; returns the z extent.
  virtual float GetExtent(float& x, float& y, float& z) const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetManufacturer() const = 0;
  virtual MeshAdjacency& GetAdjacency() = 0;
  virtual const ImageBuffer& GetThumbnail() const = 0;
  // k = 1, 2, 3: extra vertex array k; any other k: the vertices.
  virtual const std::vector<Point3>& GetAttributeArray(int k) const = 0;
  virtual void BuildAdjacency() = 0;

 protected:
  std::int32_t id_ = -1;
};

class ModelDataBase : public ModelDataInterface {
 public:
  enum GpuState : std::int32_t { kNeedsUpload = 0, kReleased = 1, kUploaded = 2, kStale = 3 };
  static constexpr int kThumbnailSize = 160;
  static constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

  ModelDataBase() = default;
  ~ModelDataBase() override;
  ModelDataBase(const ModelDataBase&) = delete;
  ModelDataBase& operator=(const ModelDataBase&) = delete;

  // The built-in box of 4 x 2 x 2 units with scale value 0.1.
  int Load(const std::string& path) override;
  const std::vector<Point3>& GetVertices() const override { return vertices; }
  const std::vector<std::int32_t>& GetIndices() const override { return indices; }
  float GetScaleValue() const override { return values.empty() ? 1.0f : values.front(); }
  const std::vector<Point3>& GetNormals() const override { return normals; }
  void UploadToGpu() override;
  void DrawGl() override;
  const float* GetBounds() const override { return bounds; }
  float GetExtent(float& x, float& y, float& z) const override;
  const std::string& GetName() const override { return name; }
  const std::string& GetManufacturer() const override { return manufacturer; }
  MeshAdjacency& GetAdjacency() override { return adjacency; }
  const ImageBuffer& GetThumbnail() const override { return thumbnail; }
  const std::vector<Point3>& GetAttributeArray(int k) const override;
  void BuildAdjacency() override { adjacency.Build(vertices, indices); }

  void Release();
  void UpdateBounds(const Point3* points, std::size_t n);
  void ReadVx3d(const std::uint8_t* bytes, std::size_t size);
  void ReadBinaryStl(const std::uint8_t* bytes, std::size_t size);
  void ReadAsciiStl(const std::uint8_t* bytes, std::size_t size);

  std::vector<Point3> vertices;
  std::vector<Point3> normals;
  std::vector<std::int32_t> indices;
  std::vector<float> values;  // the first is the scale value
  MeshAdjacency adjacency;
  ImageBuffer thumbnail;  // 160 x 160 x 32 bits, top row first, once read
  std::vector<Point3> extraVertices[3];
  std::int32_t gpuState = kNeedsUpload;
  std::uint32_t buffers[4] = {kNoName, kNoName, kNoName, kNoName};
  std::uint32_t vertexArray = kNoName;
  float bounds[6] = {0, 0, 0, 0, 0, 0};
  std::int32_t boundsValid = 0;
  std::string name = "未命名";
  std::string manufacturer = "未知";
};

// A model read from a library file: VX3D, binary STL or, for anything else, ASCII STL.
class ModelDataSTL : public ModelDataBase {
 public:
  int Load(const std::string& path) override;
  // The same on bytes already in memory (what Load does after reading the file).
  void LoadBytes(const std::uint8_t* bytes, std::size_t size);
};

// True when `size` bytes with this triangle count are exactly a binary STL file (64-bit sum).
bool IsBinaryStlSize(std::uint64_t size, std::uint32_t triangleCount);

}  // namespace vx::tridex
