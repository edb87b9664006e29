// A test program's own home: HOME, XDG_DATA_HOME (its "data" folder) and XDG_RUNTIME_DIR point
// into one temporary folder, removed at exit, so that the programs' settings and user data never
// reach the user's own.
#pragma once

#include <stdlib.h>

#include <string_view>

#include "tests/support/temp_dir.h"

namespace vx::test {

// Makes the folder and sets the environment on the first call (later calls keep the first
// folder); true when the folder exists. Call it from a namespace-scope initializer, before
// anything reads those variables.
inline bool UseSandboxHome(std::string_view prefix) {
  static const TempDir dir(prefix);
  static const bool set = [] {
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    return true;
  }();
  return set && dir.Ok();
}

}  // namespace vx::test
