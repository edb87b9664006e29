// Translucent triangles for the shape labels' skin: what a host's GL primitives offer beyond
// points and lines (found by dynamic_cast), and the render host's primitives that draw them from
// a vertex buffer with source-alpha blending.
//
// Contract: UI thread only; GlShapePrimitives needs the render context current for every call
// and for its destruction (it owns GL names). Vertices are canvas NDC, three per triangle, each
// with its own RGBA colour (0..1); blending is on only while the triangles are drawn.
#pragma once

#include <cstdint>

#include "workstation/labels/gl_primitives.h"

namespace vx::tridex {

class GlShadedTriangles {
 public:
  // count vertices (a multiple of three; the rest is ignored), four colour floats per vertex.
  virtual void DrawShadedTriangles(const Point3* vertices, const float* rgba, int count) = 0;

 protected:
  ~GlShadedTriangles() = default;
};

class GlShapePrimitives : public GlBufferPrimitives, public GlShadedTriangles {
 public:
  GlShapePrimitives() = default;
  ~GlShapePrimitives() override;
  GlShapePrimitives(const GlShapePrimitives&) = delete;
  GlShapePrimitives& operator=(const GlShapePrimitives&) = delete;

  void DrawShadedTriangles(const Point3* vertices, const float* rgba, int count) override;

 private:
  bool Prepare();

  std::uint32_t program_ = 0;
  std::uint32_t vertexArray_ = 0;
  std::uint32_t buffers_[2] = {0, 0};
  bool failed_ = false;
};

}  // namespace vx::tridex
