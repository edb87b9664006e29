// The GL primitives the labels draw in the GL pass: points, line pairs and line loops in canvas
// NDC, and GL text. GlBufferPrimitives draws them from one vertex buffer with a small program of
// its own, so the labels' drawing needs neither immediate mode nor the caller's matrices.
//
// Contract: UI thread only; GlBufferPrimitives needs the render context current for every call
// and for its destruction (it owns GL names). Vertices are (x, y, z) in canvas NDC; z is used
// for depth only where the caller's depth test is on.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/buffers.h"

namespace vx::tridex {

using vx::Point3;
struct TextStyle;

class GlPrimitives {
 public:
  virtual ~GlPrimitives() = default;

  virtual void SetColor(float r, float g, float b) = 0;
  virtual void SetLineWidth(float width) = 0;
  virtual void SetPointSize(float size) = 0;
  virtual void DrawPoints(const Point3* vertices, int count) = 0;
  // Pairs of vertices; an odd last vertex is ignored.
  virtual void DrawLines(const Point3* vertices, int count) = 0;
  virtual void DrawLineLoop(const Point3* vertices, int count) = 0;
  // Text with its baseline start at (x, y) in canvas NDC, in the style's face, size and colour.
  virtual void DrawText(float x, float y, const TextStyle& style, std::string_view text) = 0;
};

// Compiles and links a program from two GLSL sources; 0 when either stage or the link fails, with
// the reason printed to stderr after `who`. Needs a current context; the caller owns the program.
std::uint32_t BuildGlProgram(const char* vertexSource, const char* fragmentSource, const char* who);

class GlBufferPrimitives : public GlPrimitives {
 public:
  GlBufferPrimitives() = default;
  ~GlBufferPrimitives() override;
  GlBufferPrimitives(const GlBufferPrimitives&) = delete;
  GlBufferPrimitives& operator=(const GlBufferPrimitives&) = delete;

  void SetColor(float r, float g, float b) override;
  void SetLineWidth(float width) override;
  void SetPointSize(float size) override;
  void DrawPoints(const Point3* vertices, int count) override;
  void DrawLines(const Point3* vertices, int count) override;
  void DrawLineLoop(const Point3* vertices, int count) override;
  void DrawText(float x, float y, const TextStyle& style, std::string_view text) override;

 private:
  // Builds the program and buffers on first use; false when the program cannot be built.
  bool Prepare();
  void Draw(std::uint32_t mode, const Point3* vertices, int count);

  std::uint32_t program_ = 0;
  std::uint32_t vertexArray_ = 0;
  std::uint32_t buffer_ = 0;
  std::int32_t colorLocation_ = -1;
  bool failed_ = false;
  float color_[3] = {1.0f, 1.0f, 1.0f};
};

}  // namespace vx::tridex
