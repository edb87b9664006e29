// The frame the render host draws around a view in the GL overlay pass: a one-pixel line loop
// through the view's corners (EmitFrameVertices), each moved one canvas pixel inwards, in the
// active colour (0.956, 0.627, 0.345) or grey (0.5, 0.5, 0.5).
//
// Contract: UI thread, render context current; draws through the given primitives only.
#pragma once

namespace vx::tridex {

class GlPrimitives;
class WindowInterface;

inline constexpr float kActiveFrameColour[3] = {0.956f, 0.627f, 0.345f};
inline constexpr float kInactiveFrameColour[3] = {0.5f, 0.5f, 0.5f};

// The four corners (canvas NDC, 12 floats) of the frame of a view on a canvas of that size.
void WindowFrameCorners(WindowInterface& view, int canvasWidth, int canvasHeight, float* out);
void DrawWindowFrameGl(GlPrimitives& gl, WindowInterface& view, int canvasWidth, int canvasHeight,
                       bool active);

}  // namespace vx::tridex
