// The cells an iso-surface of a volume passes through, found on the CPU so that the marching-cubes
// program only visits cells that can give triangles. A cell is the box between grid points
// (i, j, k) and (i + 1, j + 1, k + 1) of the grid the surface program samples: point i along x at
// texture coordinate i / (w - 1) (the steps of GetCellCornerOffsets), and so on.
//
// The program samples each corner with trilinear filtering from a texture clamped to a border of
// 0, so a corner's value lies between the smallest and the largest stored sample of the voxels
// (and the border) its filter reads. A cell is listed when that range over its eight corners holds
// a sample below the level and one at or above it: every cell the program can emit a triangle for
// is listed, whatever the filter's precision, and the few extra cells emit nothing.
//
// The search can also make the triangles of the listed cells itself, in its own threads, as
// program 14 would make them from the same cells: the same corner samples (the texture's filter,
// border 0, at the grid points), the same case table, vertices where the samples cross the level
// along each edge, and normals mixed along the edge from central differences at its two corners.
// A renderer that runs shaders on the CPU then draws them as plain triangles. The layers are
// searched in equal slabs, one per worker; the listed cells are then shared out in equal runs for
// their triangles, so that workers whose slabs the surface misses still make their share. Each
// grid sample is filtered once per worker, each edge's vertex made once per worker.
//
// Contract: pure computation on the caller's samples (x fastest, then y, then z); no GL. Any
// thread; `threads` workers are started and joined inside the call (twice with triangles). The
// workers' scratch is kept between calls (at most one set per core).
#pragma once

#include <cstdint>
#include <vector>

#include "shared/buffers.h"
#include "workstation/gpu/ssd_mesh.h"

namespace vx::tridex {

struct SurfaceCellsResult {
  // The first corner of every listed cell in texture coordinates, z slowest, one chunk per worker
  // in order; empty when the triangles were asked for (they take the cells' place).
  std::vector<std::vector<Point3>> chunks;
  // The listed cells, also when they are not kept.
  std::int64_t count = 0;
  // Only when asked for: the triangles of the listed cells, in the cells' order, one chunk per
  // worker in order (each worker's a run of the listed cells; a vertex on an edge between two
  // runs is in both chunks).
  std::vector<SurfaceTriangles> triangles;
  std::int64_t triangleCount = 0;
};

// The level is the program's "isoLevel": a sample s counts as inside when s / 65535 < level.
// Sizes below 2 on any axis give no cell. `threads` below 1 counts as 1. `withTriangles` makes
// the triangles instead of keeping the cells.
SurfaceCellsResult FindSurfaceCells(const std::uint16_t* samples, int width, int height, int slices,
                                    float level, int threads, bool withTriangles = false);

// Whether cell (i, j, k) is listed, by the rule above, reading every voxel on its own: the
// reference the fast search is held to.
bool IsSurfaceCellSlow(const std::uint16_t* samples, int width, int height, int slices, float level,
                       int i, int j, int k);

}  // namespace vx::tridex
