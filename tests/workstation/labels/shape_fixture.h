// What the shape label tests share: a slice view whose slice depth the test sets (volume picks
// land on that depth, its pick context carries its id as the view number and a real
// volume-to-canvas matrix), GL primitives that also record shaded triangles, and closed circle
// contours.
#pragma once

#include <cmath>
#include <vector>

#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_shape.h"
#include "workstation/labels/label_shape_gl.h"

namespace vx::tridex::test {

inline constexpr double kShapePi = 3.14159265358979323846;

class DepthView : public OrthoView {
 public:
  DepthView(RecordingHost* host, int type, bool volumePick) : OrthoView(host, type, volumePick) {
    SetSlicePlane(true, {0, 0, 1});
  }
  float depth = 0.0f;
  int onSlice = -1;  // -1: within 0.5 of depth; otherwise the answer
  int invalidations = 0;

  float GetSliceDepth() const override { return depth; }
  bool PickVolumePoint(Point3& out, platform::Point p) override {
    if (!OrthoView::PickVolumePoint(out, p)) return false;
    out.z = depth;
    return true;
  }
  int IsOnCurrentSlice(const Point3& p) const override {
    if (onSlice >= 0) return onSlice;
    return (p.z - depth) * (p.z - depth) < 0.25f ? 1 : 0;
  }
  void Invalidate() override { ++invalidations; }
  void FillPickContext(LabelPickContext& out) const override {
    OrthoView::FillPickContext(out);
    out.serialNumber = GetId();
    // Volume point -> NDC (model), then NDC -> canvas pixel, y down.
    const float* m = GetModelMatrix();
    const float w = float(out.canvasWidth), h = float(out.canvasHeight);
    float pixel[16] = {w / 2, 0, 0, 0, 0, -h / 2, 0, 0, 0, 0, 1, 0, w / 2, h / 2 - 1, 0, 1};
    MultiplyMatrix4x4(out.modelToPixel, pixel, m);
    out.pressPoint = press;
  }
  platform::Point press{-1, -1};
};

// Primitives that record the shaded triangles as well.
class ShadedRecorder : public RecordingPrimitives, public GlShadedTriangles {
 public:
  std::vector<Point3> vertices;
  std::vector<float> colours;
  int draws = 0;
  void DrawShadedTriangles(const Point3* v, const float* rgba, int count) override {
    ++draws;
    vertices.insert(vertices.end(), v, v + count);
    colours.insert(colours.end(), rgba, rgba + 4 * count);
  }
};

// n control points on a circle about (cx, cy) at depth z, the first repeated at the end.
inline std::vector<Point3> CircleContour(double cx, double cy, double r, float z, int n = 24) {
  std::vector<Point3> points;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kShapePi * i / n;
    points.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a)), z});
  }
  points.push_back(points.front());
  return points;
}

// A contour line of the manager with these control points (the list finished).
inline Label3DShapeOneLine* NewContour(LabelManager& manager, float depth,
                                       const std::vector<Point3>& points) {
  auto* line = new Label3DShapeOneLine(&manager);
  line->depth = depth;
  if (!points.empty()) line->List().SetPoints(int(points.size()), points.data());
  return line;
}

inline double TriangleArea(const Point3& a, const Point3& b, const Point3& c) {
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// Area of a cap group: the fan over p0 .. pm-2.
inline double CapArea(const Label3DShapeTriangle& g) {
  double area = 0.0;
  for (int k = 1; k + 1 < g.points.count - 1; ++k)
    area += TriangleArea(g.points[0], g.points[k], g.points[k + 1]);
  return area;
}

inline double BandArea(const Label3DShapeTriangle& g) {
  double area = 0.0;
  for (int i = 0; i + 2 < g.points.count; i += 3)
    area += TriangleArea(g.points[i], g.points[i + 1], g.points[i + 2]);
  return area;
}

}  // namespace vx::tridex::test
