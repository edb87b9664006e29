// The per-segment lists of a curved-reformation path that the CPR shader reads: one distance and
// one 4x4 matrix (the two frame points at each end of the segment) per path segment, uploaded to
// the render core's texture buffers of memory types 13 (distances) and 14 (matrices).
//
// Contract: UI thread only; Resize and Upload need the core's render context current (without a
// core they only change the CPU arrays). The CPR views call Resize, ComputeDistances or
// ComputeProjectedDistances, SetMatrices and Upload in that order before their pass.
#pragma once

#include <cstdint>

#include "shared/buffers.h"

namespace vx::tridex {

class vxViewCoreInterface;

struct SegmentMatrix {
  float m[16];
};

class CprPathBuffer {
 public:
  GrowArray<float> distances;
  GrowArray<SegmentMatrix> matrices;
  // Gives the render core for the uploads; not owned.
  vxViewCoreInterface* owner = nullptr;

  CprPathBuffer();

  // Both arrays get n elements; for n > 0 the texture buffers are sized for n distances and n
  // matrices (a buffer of unchanged size is kept).
  void Resize(int n);
  // count - 1 distances between consecutive points; nothing for fewer than two points.
  void ComputeDistances(const Point3* points, int count);
  // The points projected onto the plane through the first one, perpendicular to the unit
  // direction; each distance is the difference of the projected z components only (the
  // projected CPR measures its path along z). Nothing for fewer than two points.
  void ComputeProjectedDistances(const Point3* points, int count, const Point3& direction);
  // frames: count records of two xyz points. Matrix k holds, as four groups of (x, y, z, 1),
  // point 1 and point 2 of frame k, then point 1 and point 2 of frame k + 1. Only the segments
  // the matrix array holds are written; nothing for an empty array, no frames or count < 2.
  void SetMatrices(const float* frames, int count);
  // Writes both arrays into their texture buffers (each cut to its buffer's size) when both are
  // non-empty; texture unit 1 is left active.
  void Upload();
};

}  // namespace vx::tridex
