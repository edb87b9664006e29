// What the curve, outline and nerve label tests share: a slice view on the orthographic test
// canvas that behaves like the real views towards the labels (pick context with its
// volume-to-pixel matrix, the press point and the pointer of the previous event, updated after
// the labels' handlers ran; the current slice; the pixel spacing; a view frame), a gesture
// driver that hands mouse events to the label manager as the views do, a host that also takes
// finished sketches, and a CPU fill of a pixel polygon to check masks against.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/render/image_buffer.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex::test {

inline constexpr double kPi = 3.14159265358979323846;

// A slice view whose volume point under a pixel is known: volume (x, y) in millimetres maps to
// NDC by scale and shift; the slice is the plane z = sliceZ.
class SliceView : public OrthoView {
 public:
  SliceView(RecordingHost* host, int type = 1) : OrthoView(host, type, true), host_(host) {}

  // mm per pixel `spacing`, volume origin (0, 0) at canvas pixel (ox, oy).
  void SetScale(float spacing, float ox, float oy) {
    spacing_ = spacing;
    const float w = static_cast<float>(host_->width);
    const float h = static_cast<float>(host_->height);
    sx_ = 2.0f / (w * spacing);
    sy_ = -2.0f / (h * spacing);
    tx_ = 2.0f * ox / w - 1.0f;
    ty_ = 2.0f * (h - oy - 1.0f) / h - 1.0f;
    SetModel(sx_, sy_, tx_, ty_);
  }
  // The volume point at the centre of pixel p (z = sliceZ).
  Point3 VolumeAt(platform::Point p) const {
    const float w = static_cast<float>(host_->width);
    const float h = static_cast<float>(host_->height);
    const float nx = 2.0f * static_cast<float>(p.x) / w - 1.0f;
    const float ny = 2.0f * (h - static_cast<float>(p.y) - 1.0f) / h - 1.0f;
    return {(nx - tx_) / sx_, (ny - ty_) / sy_, sliceZ};
  }

  float sliceZ = 0.0f;
  platform::Point pressPoint{0, 0};
  platform::Point lastPoint{-1, -1};
  ViewFrame frame;
  float fullMatrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};

  void FillPickContext(LabelPickContext& out) const override {
    OrthoView::FillPickContext(out);
    const float w = static_cast<float>(host_->width);
    const float h = static_cast<float>(host_->height);
    SetIdentity4x4(out.modelToPixel);
    out.modelToPixel[0] = sx_ * w * 0.5f;
    out.modelToPixel[12] = (tx_ + 1.0f) * w * 0.5f;
    out.modelToPixel[5] = -sy_ * h * 0.5f;
    out.modelToPixel[13] = h - 1.0f - (ty_ + 1.0f) * h * 0.5f;
    out.lastPoint = lastPoint;
    out.pressPoint = pressPoint;
    out.serialNumber = 7;
  }
  bool PickVolumePoint(Point3& out, platform::Point p) override {
    if (!OrthoView::PickVolumePoint(out, p)) return false;
    out.z = sliceZ;
    return true;
  }
  int IsOnCurrentSlice(const Point3& p) const override {
    return std::fabs(p.z - sliceZ) < 0.5f ? 1 : 0;
  }
  // What the view reports as mm per pixel; negative: the scale's own.
  float reportedSpacing = -1.0f;
  float GetPixelSpacing() const override {
    return reportedSpacing >= 0.0f ? reportedSpacing : spacing_;
  }
  const ViewFrame* GetViewFrame() const override { return &frame; }
  void ComputeMatrix(float* out) override {
    for (int i = 0; i < 16; ++i) out[i] = fullMatrix[i];
  }

 private:
  RecordingHost* host_;
  float spacing_ = 1.0f;
  float sx_ = 1.0f, sy_ = 1.0f, tx_ = 0.0f, ty_ = 0.0f;
};

// Mouse events as a view hands them to the label manager: the labels see the previous pointer
// as the context's last point, and the view records the new one after they ran.
struct Gestures {
  LabelManager& manager;
  SliceView* view;

  void Press(platform::Point p) {
    view->pressPoint = p;
    manager.OnLButtonDown(view, 1, p);
    view->lastPoint = p;
  }
  void Drag(platform::Point p) {
    manager.OnMouseMove(view, 1, p);
    view->lastPoint = p;
  }
  void Hover(platform::Point p) {
    manager.OnMouseMove(view, 0, p);
    view->lastPoint = p;
  }
  void Release(platform::Point p) {
    manager.OnLButtonUp(view, 0, p);
    view->lastPoint = p;
  }
  void Click(platform::Point p) {
    Press(p);
    Release(p);
  }
  void RightClick(platform::Point p) {
    manager.OnRButtonDown(view, 2, p);
    manager.OnRButtonUp(view, 0, p);
    view->lastPoint = p;
  }
};

// What a host receiving sketches records.
class SketchHost : public RecordingHost, public SketchReceiver {
 public:
  struct Applied {
    int volume = -1;
    float view[16] = {};
    float sketch[16] = {};
    Point3 first;
    std::size_t messagesBefore = 0;
  };
  int currentVolume = 2;
  std::vector<std::uint8_t> uploaded;
  int uploadedWidth = 0;
  int uploadedHeight = 0;
  int uploads = 0;
  std::vector<Applied> applied;

  int CurrentVolumeIndex() const override { return currentVolume; }
  void UploadCutMask(const ImageBuffer& mask) override {
    ++uploads;
    uploadedWidth = mask.width;
    uploadedHeight = mask.height;
    uploaded.assign(mask.data, mask.data + static_cast<std::size_t>(mask.stride) * mask.height);
  }
  void ApplySketchToIndex(int volume, const float* view, const float* sketch,
                          const Point3& first) override {
    Applied a;
    a.volume = volume;
    for (int i = 0; i < 16; ++i) {
      a.view[i] = view[i];
      a.sketch[i] = sketch[i];
    }
    a.first = first;
    a.messagesBefore = messages.size();
    applied.push_back(a);
  }
};

// The canvas of these tests: host (optionally a sketch host), manager, one slice view.
template <class Host = RecordingHost>
struct SliceCanvas {
  Host host;
  LabelManager manager;
  RecordingPrimitives primitives;
  std::unique_ptr<SliceView> view;

  SliceCanvas(int w, int h, float spacing, float ox, float oy) {
    host.width = w;
    host.height = h;
    host.primitives = &primitives;
    manager.SetHost(&host);
    view = std::make_unique<SliceView>(&host);
    host.windows.push_back(view.get());
    view->SetScale(spacing, ox, oy);
  }
  Gestures Drive() { return Gestures{manager, view.get()}; }
};

// Pixel points of a circle (centre, radius, n points; clockwise on the screen).
inline std::vector<platform::Point> CirclePixels(double cx, double cy, double r, int n) {
  std::vector<platform::Point> out;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * i / n;
    out.push_back({static_cast<int>(std::lround(cx + r * std::cos(a))),
                   static_cast<int>(std::lround(cy + r * std::sin(a)))});
  }
  return out;
}

// Shoelace area of pixel points (square pixels).
inline double ShoelaceArea(const std::vector<platform::Point>& p) {
  double s = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const platform::Point a = p[i], b = p[(i + 1) % p.size()];
    s += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return std::fabs(s) * 0.5;
}

// Even-odd test of the pixel centre against the polygon.
inline bool InsidePolygon(const std::vector<platform::Point>& p, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double xi = p[i].x, yi = p[i].y, xj = p[j].x, yj = p[j].y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Distance from (x, y) to the polygon's nearest edge.
inline double DistanceToOutline(const std::vector<platform::Point>& p, double x, double y) {
  double best = 1e30;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double ax = p[i].x, ay = p[i].y;
    const double bx = p[(i + 1) % p.size()].x, by = p[(i + 1) % p.size()].y;
    const double dx = bx - ax, dy = by - ay;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((x - ax) * dx + (y - ay) * dy) / len : 0.0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = ax + t * dx - x, ey = ay + t * dy - y;
    best = std::min(best, std::sqrt(ex * ex + ey * ey));
  }
  return best;
}

}  // namespace vx::tridex::test
