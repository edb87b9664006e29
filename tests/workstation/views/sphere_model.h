// A model for the placement tests: a closed sphere of separate triangles (as STL gives them),
// centred on its origin, with its bounds and adjacency built as the loader leaves them.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "workstation/views/mesh_model.h"

namespace vx::tridex::test {

inline std::unique_ptr<ModelDataBase> SphereModel(float r, int rings = 60, int segments = 120) {
  auto m = std::make_unique<ModelDataBase>();
  const auto at = [&](int i, int j) {
    const double th = std::numbers::pi * i / rings;
    const double ph = 2 * std::numbers::pi * (j % segments) / segments;
    return Point3{float(r * std::sin(th) * std::cos(ph)), float(r * std::sin(th) * std::sin(ph)),
                  float(r * std::cos(th))};
  };
  const auto tri = [&](Point3 a, Point3 b, Point3 c) {
    for (const Point3& p : {a, b, c}) {
      m->indices.push_back(std::int32_t(m->vertices.size()));
      m->vertices.push_back(p);
      m->normals.push_back(p);
    }
  };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      if (i > 0) tri(at(i, j), at(i + 1, j), at(i, j + 1));
      if (i < rings - 1) tri(at(i, j + 1), at(i + 1, j), at(i + 1, j + 1));
    }
  m->UpdateBounds(m->vertices.data(), m->vertices.size());
  m->BuildAdjacency();
  return m;
}

}  // namespace vx::tridex::test
