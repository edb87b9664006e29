// Places and pictures of the workbench's main window that the study journeys share.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {

// A point of the right column (it follows the window's right edge) by its place in units.
inline std::pair<int, int> RightColumn(const Desktop::Window& w, double ux, double uy) {
  return {w.x + w.width - int((657 - ux) * kMainUnitX), w.y + int(uy * kMainUnitY)};
}

// The series list as it shows now.
inline QImage ListArea(Desktop& desktop, const Desktop::Window& w) {
  return desktop.Grab(w).copy(kListLeft, kListTop, kListRight - kListLeft, kListBottom - kListTop);
}

// A file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How often `part` occurs in `text`, overlaps counted.
inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace vx::test::journey
