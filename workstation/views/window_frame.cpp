/*
 * Turns the corner vertices a view emits into a drawable outline. WindowFrameCorners fills the
 * caller's 12 floats, and DrawWindowFrameGl regroups them into points, setting colour and line
 * width before the loop is drawn.
 */
#include "workstation/views/window_frame.h"

#include "shared/buffers.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/window_interface.h"

namespace vx::tridex {

void WindowFrameCorners(WindowInterface& view, int canvasWidth, int canvasHeight, float* out) {
  view.EmitFrameVertices(out);
  // Corners (0, 0), (0, 1), (1, 1), (1, 0) of the view: move each one pixel towards the inside.
  static constexpr float kInward[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  // Normalised device coordinates span 2 units across the canvas, so a width of 800 makes one
  // pixel 0.0025; neither size may be zero.
  const float px = 2.0f / float(canvasWidth), py = 2.0f / float(canvasHeight);
  for (int i = 0; i < 4; ++i) {
    out[3 * i] += kInward[i][0] * px;
    out[3 * i + 1] += kInward[i][1] * py;
  }
}

void DrawWindowFrameGl(GlPrimitives& gl, WindowInterface& view, int canvasWidth, int canvasHeight,
                       bool active) {
  float corners[12];
  WindowFrameCorners(view, canvasWidth, canvasHeight, corners);
  Point3 loop[4];
  for (int i = 0; i < 4; ++i) loop[i] = {corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]};
  const float* colour = active ? kActiveFrameColour : kInactiveFrameColour;
  gl.SetColor(colour[0], colour[1], colour[2]);
  gl.SetLineWidth(1.0f);
  gl.DrawLineLoop(loop, 4);
}

}  // namespace vx::tridex
