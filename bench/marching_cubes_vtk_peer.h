// VTK's vtkFlyingEdges3D behind plain types, so the benchmark need not include VTK's headers.
#pragma once

#include <cstdint>

class FlyingEdgesPeer {
 public:
  // A cube volume of n^3 samples (x fastest), the level in sample units, the SMP thread count.
  // The points come out in the volume's texture coordinates (grid point i at i / (n - 1)), as
  // the surface view's own.
  FlyingEdgesPeer(const std::uint16_t* samples, int n, double level, int threads);
  ~FlyingEdgesPeer();
  FlyingEdgesPeer(const FlyingEdgesPeer&) = delete;
  FlyingEdgesPeer& operator=(const FlyingEdgesPeer&) = delete;

  // One whole run (points, normals, triangles); the triangle count.
  long Run();
  // The last run's output as the surface view's triangle program takes it: per point its
  // position and normal (6 floats), and 32-bit corner indices, 3 per triangle.
  long PointCount() const;
  long IndexCount() const;
  void CopyPoints(float* out) const;
  void CopyIndices(std::uint32_t* out) const;
  int Threads() const;
  const char* Backend() const;

 private:
  struct State;
  State* state_;
};
