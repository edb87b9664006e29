// The test program's QApplication with OpenGL prepared first (the GL format must be set before
// the application exists). For programs that link the platform layer.
#pragma once

#include <QApplication>

#include "platform/gl/setup.h"
#include "tests/support/qt_app.h"

namespace vx::test {

inline QApplication& GlApp() {
  static bool prepared = [] {
    platform::PrepareOpenGl();
    return true;
  }();
  (void)prepared;
  return App();
}

}  // namespace vx::test
