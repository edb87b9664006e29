// VTK's vtkFlyingEdges3D behind plain types, so the benchmark need not include VTK's headers.
#pragma once

#include <cstdint>

class FlyingEdgesPeer {
 public:
  // A cube volume of n^3 samples (x fastest), the level in sample units, the SMP thread count.
  FlyingEdgesPeer(const std::uint16_t* samples, int n, double level, int threads);
  ~FlyingEdgesPeer();
  FlyingEdgesPeer(const FlyingEdgesPeer&) = delete;
  FlyingEdgesPeer& operator=(const FlyingEdgesPeer&) = delete;

  // One whole run (points, normals, triangles); the triangle count.
  long Run();
  int Threads() const;
  const char* Backend() const;

 private:
  struct State;
  State* state_;
};
