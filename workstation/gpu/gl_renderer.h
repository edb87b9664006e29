// What kind of GL renders: some passes have a cheaper form where the "GPU" is Mesa's software
// rasteriser, which runs shaders on the CPU and pays dearly for 3D texture reads and geometry
// stages.
#pragma once

namespace vx::tridex {

// True when the current context is rendered by llvmpipe, softpipe or swrast. Needs a current
// context (false without one).
bool IsSoftwareGl();

}  // namespace vx::tridex
