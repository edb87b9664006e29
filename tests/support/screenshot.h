// Screenshots of widgets and windows for tests, saved as PNG files to look at.
#pragma once

#include <string>

class QWidget;

namespace vx::test {

// <build dir>/screenshots/ (with the trailing "/"), created when missing.
std::string ScreenshotDir();

// Saves what the widget shows as a PNG file. A widget on a real screen (X server) is taken from
// the screen, so native children such as OpenGL canvases appear; otherwise the widget renders
// itself. Waits for the window to be exposed first. False when nothing could be grabbed or the
// file could not be written.
bool GrabToPng(QWidget* widget, const std::string& path);

}  // namespace vx::test
