// What the measurement-label tests share: a slice view of a generated volume (voxel spacing
// 0.5, 0.8, 1.25 mm) whose plane may be turned, with a model matrix from volume millimetres to
// canvas NDC like a slice view's, the volume pick of its plane, a full pick context and a view
// frame; and the press, move and release steps in the order a view hands them over.
#pragma once

#include <cmath>

#include "shared/matrix4.h"
#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_base.h"
#include "workstation/labels/label_measure.h"
#include "workstation/messages.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex::test {

inline constexpr float kSpacing[3] = {0.5f, 0.8f, 1.25f};

inline Point3 VoxelCentre(int i, int j, int k) {
  return {static_cast<float>(i) * kSpacing[0], static_cast<float>(j) * kSpacing[1],
          static_cast<float>(k) * kSpacing[2]};
}

inline float Dot3(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Dist(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

class SliceView : public NeutralWindow {
 public:
  // type 1 slice view, 2 VR, 4 CPR.
  SliceView(RecordingHost* host, int type) : host_(host), type_(type) {
    SetIdentity4x4(view_);
    SetPlane({1, 0, 0}, {0, 1, 0}, 4.0f, 20.0f, 20.0f);
  }

  // The plane through the host's centre spanned by the unit axes u (screen right) and v (screen
  // up), s pixels per millimetre, the volume origin at canvas column ox and row oy from the
  // bottom.
  void SetPlane(Point3 u, Point3 v, float s, float ox, float oy) {
    u_ = u;
    v_ = v;
    n_ = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    s_ = s;
    ox_ = ox;
    oy_ = oy;
    const float w = static_cast<float>(host_->width), h = static_cast<float>(host_->height);
    SetIdentity4x4(model_);
    const float k = 0.001f;
    const float rows[3][3] = {{2 * s / w * u.x, 2 * s / w * u.y, 2 * s / w * u.z},
                              {2 * s / h * v.x, 2 * s / h * v.y, 2 * s / h * v.z},
                              {k * n_.x, k * n_.y, k * n_.z}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) model_[4 * c + r] = rows[r][c];
    model_[12] = ox * 2 / w - 1;
    model_[13] = oy * 2 / h - 1;
    model_[14] = 0.0f;
    frame_.forward[0] = n_.x;
    frame_.forward[1] = n_.y;
    frame_.forward[2] = n_.z;
  }
  // The canvas pixel (x, y down) of a volume point; exact for points of the plane.
  void PixelOf(const Point3& p, float& x, float& y) const {
    x = s_ * Dot3(u_, p) + ox_;
    y = static_cast<float>(host_->height) - 1.0f - (s_ * Dot3(v_, p) + oy_);
  }
  platform::Point At(const Point3& p) const {
    float x, y;
    PixelOf(p, x, y);
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
  }

  platform::Point lastPoint{-1, -1};
  platform::Point pressPoint{0, 0};
  int positionMapRequests = 0;
  bool volumePick = true;
  bool pickFails = false;  // the pick misses while the view still supports it

  int GetType() const override { return type_; }
  int GetId() const override {
    for (std::size_t i = 0; i < host_->windows.size(); ++i)
      if (host_->windows[i] == this) return static_cast<int>(i);
    return -1;
  }
  bool SupportsVolumePick() const override { return volumePick; }
  const float* GetModelMatrix() const override { return model_; }
  const float* GetViewMatrix() const override { return view_; }
  const ViewFrame* GetViewFrame() const override { return type_ == 1 ? &frame_ : nullptr; }
  bool GetSlicePlane(float* normal) const override {
    normal[0] = n_.x;
    normal[1] = n_.y;
    normal[2] = n_.z;
    return type_ == 1;
  }
  void RequestPositionMap() override { ++positionMapRequests; }
  float GetPixelSpacing() const override { return 1.0f / s_; }
  void GetPixelOrigin(int& x, int& y) const override { x = y = 0; }
  void GetPixelSize(int& w, int& h) const override {
    w = host_->width;
    h = host_->height;
  }
  bool HitTest(platform::Point p) const override {
    return p.x >= 0 && p.y >= 0 && p.x < host_->width && p.y < host_->height;
  }
  int ClampToWindow(platform::Point& out, platform::Point p) const override {
    out.x = std::min(std::max(p.x, 0), host_->width - 1);
    out.y = std::min(std::max(p.y, 0), host_->height - 1);
    return out.y;
  }
  void PixelToNormalized(float* out, platform::Point p) const override {
    out[0] = CanvasToNdcX(p.x, host_->width);
    out[1] = CanvasToNdcY(p.y, host_->height);
    out[2] = 0.0f;
  }
  void NormalizedToPixel(platform::Point& out, const float* n) const override {
    out = NdcToCanvas(n[0], n[1], host_->width, host_->height);
  }
  void FillPickContext(LabelPickContext& out) const override {
    const float w = static_cast<float>(host_->width), h = static_cast<float>(host_->height);
    float pixel[16];
    SetIdentity4x4(pixel);
    pixel[0] = w * 0.5f;
    pixel[12] = w * 0.5f;
    pixel[5] = -h * 0.5f;
    pixel[13] = h - h * 0.5f - 1.0f;
    MultiplyMatrix4x4(out.modelToPixel, pixel, model_);
    out.viewWidth = host_->width;
    out.viewHeight = host_->height;
    out.originX = out.originY = 0;
    out.lastPoint = lastPoint;
    out.pressPoint = pressPoint;
    out.hostWindow = host_->HostWindow();
    out.typeBit = type_;
    out.serialNumber = GetId();
    out.canvasWidth = host_->width;
    out.canvasHeight = host_->height;
  }
  bool PickVolumePoint(Point3& out, platform::Point p) override {
    if (!volumePick || pickFails || !HitTest(p)) return false;
    const float x = static_cast<float>(p.x) - ox_;
    const float y = static_cast<float>(host_->height - 1 - p.y) - oy_;
    const Point3 c = host_->centre;
    const float depth = Dot3(n_, c);
    out = {(u_.x * x + v_.x * y) / s_ + n_.x * depth, (u_.y * x + v_.y * y) / s_ + n_.y * depth,
           (u_.z * x + v_.z * y) / s_ + n_.z * depth};
    return true;
  }

 private:
  RecordingHost* host_;
  int type_;
  float model_[16];
  float view_[16];
  ViewFrame frame_;
  Point3 u_, v_, n_;
  float s_ = 1.0f, ox_ = 0.0f, oy_ = 0.0f;
};

// A canvas of slice views.
struct MeasureCanvas {
  RecordingHost host;
  LabelManager manager;
  std::vector<std::unique_ptr<SliceView>> views;
  RecordingPrimitives primitives;

  explicit MeasureCanvas(int w = 400, int h = 300) {
    host.width = w;
    host.height = h;
    host.primitives = &primitives;
    manager.SetHost(&host);
  }
  SliceView* AddView(int type) {
    views.push_back(std::make_unique<SliceView>(&host, type));
    host.windows.push_back(views.back().get());
    return views.back().get();
  }
  int Press(SliceView* v, platform::Point p) {
    v->pressPoint = p;
    v->lastPoint = p;
    return manager.OnLButtonDown(v, 1, p);
  }
  int Move(SliceView* v, platform::Point p, std::uint32_t flags = 1) {
    if (flags == 0) manager.HitTestLabels(v, 0, p);
    const int r = manager.OnMouseMove(v, flags, p);
    v->lastPoint = p;
    return r;
  }
  int Release(SliceView* v, platform::Point p) {
    const int r = manager.OnLButtonUp(v, 0, p);
    v->lastPoint = p;
    return r;
  }
  // Press, one move and release: a drag from a to b.
  void Drag(SliceView* v, platform::Point a, platform::Point b) {
    Press(v, a);
    Move(v, b);
    Release(v, b);
  }
};

}  // namespace vx::tridex::test
