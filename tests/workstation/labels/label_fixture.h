// What the label tests share: an orthographic test view, a render host that records what the
// labels hand it (messages, exported points, texts, fills, uploads) and whose message handler a
// test may set, and GL primitives that record their calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "shared/matrix4.h"
#include "tests/workstation/labels/neutral_window.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/render/dose_source.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex::test {

// Gives the label tests a canvas whose geometry is plain arithmetic and whose traffic can be read
// back afterwards. A view reads the canvas size from its host at each call, so a changed width or
// height takes effect in the views at once. The host finds its views through a list of raw
// pointers, and a view's place in that list is its id. What labels send, export or draw is stored
// in public fields for the test to compare. The forward declaration lets views hold a host
// pointer, and the methods that look inside the host are defined after it.
class RecordingHost;

// A view of the canvas whose model matrix maps volume coordinates straight to canvas NDC
// (scale and shift, no rotation), so that the volume point under a pixel is known exactly.
class OrthoView : public NeutralWindow {
 public:
  // The view does not enter itself in the host's window list, so GetId gives -1 until someone adds
  // it. Identity matrices make volume x and y equal to canvas NDC until SetModel is called.
  OrthoView(RecordingHost* host, int type, bool volumePick) : host_(host), type_(type) {
    volumePick_ = volumePick;
    SetIdentity4x4(model_);
    SetIdentity4x4(view_);
  }

  // Fractions of the canvas (x, y from the bottom-left).
  void SetRect(float x, float y, float w, float h) {
    rect_[0] = x;
    rect_[1] = y;
    rect_[2] = w;
    rect_[3] = h;
  }
  // Column-major layout, with the shift in elements 12 and 13. Neither scale may be zero, because
  // PickVolumePoint divides by both. With sx 0.01 and tx 0, volume x 50 lands at NDC 0.5, which is
  // pixel 300 on a canvas 400 wide.
  void SetModel(float sx, float sy, float tx, float ty) {
    SetIdentity4x4(model_);
    model_[0] = sx;
    model_[5] = sy;
    model_[12] = tx;
    model_[13] = ty;
  }
  void SetSlicePlane(bool has, Point3 normal) {
    hasPlane_ = has;
    normal_ = normal;
  }
  void SetVolumeIndex(int index) { volumeIndex_ = index; }
  void SetLabelsShown(int shown) override { labelsShown_ = shown; }
  // Counts the requests only; no position map is produced.
  int positionMapRequests = 0;

  int GetType() const override { return type_; }
  int GetId() const override;
  bool SupportsVolumePick() const override { return volumePick_; }
  const float* GetModelMatrix() const override { return model_; }
  const float* GetViewMatrix() const override { return view_; }
  int AreLabelsShown() const override { return labelsShown_; }
  int GetRenderObjectIndex() const override { return volumeIndex_; }
  void RequestPositionMap() override { ++positionMapRequests; }
  // Without a plane the caller's array is left untouched. The normal is handed out as set, with no
  // normalising.
  bool GetSlicePlane(float* normal) const override {
    if (!hasPlane_) return false;
    normal[0] = normal_.x;
    normal[1] = normal_.y;
    normal[2] = normal_.z;
    return true;
  }
  void GetPixelOrigin(int& x, int& y) const override;
  void GetPixelSize(int& w, int& h) const override;
  bool HitTest(platform::Point p) const override;
  int ClampToWindow(platform::Point& out, platform::Point p) const override;
  void PixelToNormalized(float* out, platform::Point p) const override;
  void NormalizedToPixel(platform::Point& out, const float* ndc) const override;
  void FillPickContext(LabelPickContext& out) const override;
  bool PickVolumePoint(Point3& out, platform::Point p) override;

 private:
  int W() const;
  int H() const;

  // Not owned; the host must outlive the view.
  RecordingHost* host_;
  int type_;
  bool volumePick_ = false;
  // Left, bottom, width and height as canvas fractions; the default covers the whole canvas.
  float rect_[4] = {0, 0, 1, 1};
  float model_[16];
  float view_[16];
  bool hasPlane_ = false;
  Point3 normal_;
  int volumeIndex_ = 0;
  int labelsShown_ = 1;
};

struct SentMessage {
  std::uint32_t msg = 0;
  std::uintptr_t w = 0;
  std::intptr_t l = 0;
};

class RecordingHost : public LabelHost, public platform::MessageTarget {
 public:
  int width = 400;
  int height = 300;
  // Not owned, and order matters: the index here is the window id.
  std::vector<WindowInterface*> windows;
  std::vector<SentMessage> messages;
  std::function<void(const SentMessage&)> onMessage;
  int eventCode = 0;
  std::vector<Point3> exported;
  int exportedWindow = -1;
  std::string text;
  Point3 centre;
  std::optional<Point3> crossPoint;
  bool hasVolume = true;
  std::int16_t valueOffset = 0;
  float volumeMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::pair<int, Point3>> fills;
  // Its size is not checked against the width and height below, so a test sets all three to match.
  std::vector<float> valueMap;
  int valueMapWidth = 0;
  int valueMapHeight = 0;
  int valueMapFilledBy = -1;
  KalvorSourceList sources;
  std::vector<int> uploads;
  GlPrimitives* primitives = nullptr;
  bool hasWindow = true;

  // The message is recorded before the handler runs, so a handler that inspects the list already
  // finds it there.
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    messages.push_back({msg, w, l});
    if (onMessage) onMessage(messages.back());
    return 0;
  }
  // Keeps the order of sending, so a test can compare a whole sequence at once.
  std::vector<std::uint32_t> Numbers() const {
    std::vector<std::uint32_t> numbers;
    for (const SentMessage& m : messages) numbers.push_back(m.msg);
    return numbers;
  }
  int Count(std::uint32_t msg) const {
    int n = 0;
    for (const SentMessage& m : messages) n += m.msg == msg ? 1 : 0;
    return n;
  }

  int WindowCount() const override { return static_cast<int>(windows.size()); }
  WindowInterface* GetWindow(int index) const override {
    return index >= 0 && index < WindowCount() ? windows[static_cast<std::size_t>(index)] : nullptr;
  }
  int CanvasWidth() const override { return width; }
  int CanvasHeight() const override { return height; }
  // The interface is const but must yield a target that can receive messages, hence the cast.
  // Clearing hasWindow lets a test run labels with no host window.
  platform::MessageTarget* HostWindow() const override {
    return hasWindow ? const_cast<RecordingHost*>(this) : nullptr;
  }
  void SetEventCode(int code) override { eventCode = code; }
  // Copies the points, so the caller's buffer need not survive the call; each export replaces the
  // previous one.
  void SetExportedPoints(const Point3* points, int count, int windowId) override {
    exported.assign(points, points + count);
    exportedWindow = windowId;
  }
  void SetHostText(std::string_view t) override { text = std::string(t); }
  Point3 RotationCentre() const override { return centre; }
  // The cross point: the rotation centre unless a test moves it apart.
  Point3 MprCentre() const override { return crossPoint ? *crossPoint : centre; }
  // Only volume 0 exists here; for another index, or with hasVolume off, the output stays
  // unchanged.
  bool GetVolumeValueOffset(int index, std::int16_t& offset) const override {
    if (!hasVolume || index != 0) return false;
    offset = valueOffset;
    return true;
  }
  bool GetVolumeMatrix(int index, float* matrix) const override {
    if (!hasVolume || index != 0) return false;
    for (int i = 0; i < 16; ++i) matrix[i] = volumeMatrix[i];
    return true;
  }
  // Notes the index and seed and reports 1 without filling anything.
  int FloodFillSlice(int index, const Point3& seed) override {
    fills.emplace_back(index, seed);
    return 1;
  }
  // The map points into valueMap rather than copying it, so resizing that vector invalidates a map
  // obtained earlier. An empty vector gives null values, though the dimensions are still passed
  // on.
  SliceValueMap GetSliceValueMap() const override {
    SliceValueMap map;
    map.values = valueMap.empty() ? nullptr : valueMap.data();
    map.width = valueMapWidth;
    map.height = valueMapHeight;
    map.filledByWindow = valueMapFilledBy;
    return map;
  }
  KalvorSourceList* GetKalvorSources() override { return &sources; }
  void UploadKalvorSources(int count) override { uploads.push_back(count); }
  GlPrimitives* GetGlPrimitives() override { return primitives; }
};

inline int OrthoView::W() const { return host_->width; }
inline int OrthoView::H() const { return host_->height; }

// Searches on each call, so the id follows the current order of the list.
inline int OrthoView::GetId() const {
  for (std::size_t i = 0; i < host_->windows.size(); ++i)
    if (host_->windows[i] == this) return static_cast<int>(i);
  return -1;
}

// The origin is the bottom-left corner, and fractions of a pixel are cut off: half of 401 gives
// 200.
inline void OrthoView::GetPixelOrigin(int& x, int& y) const {
  x = static_cast<int>(static_cast<float>(W()) * rect_[0]);
  y = static_cast<int>(static_cast<float>(H()) * rect_[1]);
}

inline void OrthoView::GetPixelSize(int& w, int& h) const {
  w = static_cast<int>(static_cast<float>(W()) * rect_[2]);
  h = static_cast<int>(static_cast<float>(H()) * rect_[3]);
}

inline bool OrthoView::HitTest(platform::Point p) const {
  int left = 0, bottom = 0, w = 0, h = 0;
  GetPixelOrigin(left, bottom);
  GetPixelSize(w, h);
  // Pixel y counts down from the top while the rectangle counts up from the bottom; on a canvas
  // 300 high, y 0 is row 299.
  const int row = H() - p.y - 1;
  // The far edges are excluded, so a pixel on the border of two adjoining views hits just one.
  return left <= p.x && p.x < left + w && bottom <= row && row < bottom + h;
}

inline int OrthoView::ClampToWindow(platform::Point& out, platform::Point p) const {
  int left = 0, bottom = 0, w = 0, h = 0;
  GetPixelOrigin(left, bottom);
  GetPixelSize(w, h);
  // The limit is the last pixel inside: for a view covering 400 columns, x 400 becomes 399.
  out.x = p.x < left ? left : p.x >= left + w ? left + w - 1 : p.x;
  int row = H() - p.y - 1;
  row = row < bottom ? bottom : row >= bottom + h ? bottom + h - 1 : row;
  out.y = H() - row - 1;
  return out.y;
}

// Relative to the whole canvas, not to the view's rectangle. At 400 by 300, pixel (200, 149) is
// row 150 and gives (0, 0).
inline void OrthoView::PixelToNormalized(float* out, platform::Point p) const {
  out[0] = 2.0f * static_cast<float>(p.x) / static_cast<float>(W()) - 1.0f;
  out[1] = 2.0f * static_cast<float>(H() - p.y - 1) / static_cast<float>(H()) - 1.0f;
  out[2] = 0.0f;
}

// Adding 0.5 before the cut absorbs float error, so a pixel survives the round trip through
// PixelToNormalized: NDC 0 on 400 columns gives 200.5, then 200.
inline void OrthoView::NormalizedToPixel(platform::Point& out, const float* n) const {
  out.x = static_cast<int>((n[0] + 1.0f) * static_cast<float>(W()) * 0.5f + 0.5f);
  out.y = H() - static_cast<int>((n[1] + 1.0f) * static_cast<float>(H()) * 0.5f + 0.5f) - 1;
}

inline void OrthoView::FillPickContext(LabelPickContext& out) const {
  GetPixelSize(out.viewWidth, out.viewHeight);
  GetPixelOrigin(out.originX, out.originY);
  out.hostWindow = host_->HostWindow();
  out.typeBit = type_;
  out.canvasWidth = W();
  out.canvasHeight = H();
}

inline bool OrthoView::PickVolumePoint(Point3& out, platform::Point p) {
  if (!volumePick_ || !HitTest(p)) return false;
  float ndc[3];
  PixelToNormalized(ndc, p);
  // Undoes the scale and shift of SetModel; z is 0 whatever slice plane is set. With scale 0.01
  // and no shift, NDC 0.5 gives volume x 50.
  out = {(ndc[0] - model_[12]) / model_[0], (ndc[1] - model_[13]) / model_[5], 0.0f};
  return true;
}

// GL primitives that remember every call.
class RecordingPrimitives : public GlPrimitives {
 public:
  struct Call {
    std::string kind;  // "points", "lines", "loop", "text"
    float color[3] = {0, 0, 0};
    float size = 0;  // point size for points, line width otherwise
    std::vector<Point3> vertices;
    std::string text;
  };
  std::vector<Call> calls;

  // Colour and sizes are only remembered here; Record copies the values in force when something is
  // drawn.
  void SetColor(float r, float g, float b) override {
    color_[0] = r;
    color_[1] = g;
    color_[2] = b;
  }
  void SetLineWidth(float width) override { lineWidth_ = width; }
  void SetPointSize(float size) override { pointSize_ = size; }
  void DrawPoints(const Point3* v, int n) override { Record("points", v, n, pointSize_); }
  void DrawLines(const Point3* v, int n) override { Record("lines", v, n, lineWidth_); }
  void DrawLineLoop(const Point3* v, int n) override { Record("loop", v, n, lineWidth_); }
  // Takes its colour from the style, not from SetColor, and leaves size at 0.
  void DrawText(float x, float y, const TextStyle& style, std::string_view t) override {
    Call call;
    call.kind = "text";
    call.vertices.push_back({x, y, 0});
    call.text = std::string(t);
    call.color[0] = style.r;
    call.color[1] = style.g;
    call.color[2] = style.b;
    calls.push_back(call);
  }

 private:
  void Record(const char* kind, const Point3* v, int n, float size) {
    Call call;
    call.kind = kind;
    for (int i = 0; i < 3; ++i) call.color[i] = color_[i];
    call.size = size;
    // Copied, since the caller may reuse its vertex buffer after the call.
    call.vertices.assign(v, v + n);
    calls.push_back(call);
  }
  float color_[3] = {1, 1, 1};
  float lineWidth_ = 1;
  float pointSize_ = 1;
};

// A canvas of host, manager and views that a test builds in one line.
struct Canvas {
  // Declared first so that it is destroyed last; the manager and the views hold pointers to it.
  RecordingHost host;
  LabelManager manager;
  // Held by pointer so that view addresses in the host's list stay valid as this vector grows.
  std::vector<std::unique_ptr<OrthoView>> views;
  RecordingPrimitives primitives;

  Canvas(int w = 400, int h = 300) {
    host.width = w;
    host.height = h;
    host.primitives = &primitives;
    manager.SetHost(&host);
  }
  // On a fresh canvas, ids follow the order of these calls, starting at 0. The canvas keeps
  // ownership of the returned view.
  OrthoView* AddView(int type, bool volumePick) {
    views.push_back(std::make_unique<OrthoView>(&host, type, volumePick));
    host.windows.push_back(views.back().get());
    return views.back().get();
  }
};

}  // namespace vx::tridex::test
