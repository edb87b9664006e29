// What kind of GL renders: some passes have a cheaper form where the "GPU" is Mesa's software
// rasteriser, which runs shaders on the CPU and pays dearly for 3D texture reads and geometry
// stages.
#pragma once

namespace vx::tridex {

// True when the current context is rendered by llvmpipe, softpipe or swrast. Needs a current
// context (false without one).
bool IsSoftwareGl();

// How iso-surfaces become triangles: by program 14's geometry stage from their cells, or on the
// CPU by the cell search (for renderers that run a geometry stage on one CPU thread).
enum class SurfacePath { kAuto, kGeometryStage, kCpuTriangles };

// Process-wide choice; kAuto (the default) takes the CPU where IsSoftwareGl. Tests and benchmarks
// force one path to compare both on the same renderer.
void ForceSurfacePath(SurfacePath path);
// Whether surfaces are made and drawn as CPU triangles; kAuto needs a current context.
bool SurfaceTrianglesOnCpu();

}  // namespace vx::tridex
