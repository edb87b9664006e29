// OpenGL set-up shared by the canvas, the headless surface and the code that renders into them.
#pragma once

#include <QSurfaceFormat>

namespace platform {

// What every context of ours asks for: OpenGL 4.5 compatibility profile, RGBA8, depth 24,
// stencil 8, double buffered. A canvas window leaves out the alpha, so it is always opaque.
QSurfaceFormat GlSurfaceFormat();

// Call once before the QApplication/QGuiApplication is constructed: makes GlSurfaceFormat() the
// default format and keeps native child windows from turning their sibling widgets native.
void PrepareOpenGl();

}  // namespace platform
