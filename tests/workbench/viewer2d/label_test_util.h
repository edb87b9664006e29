// Helpers of the label tests: a viewer stand-in that records the notices labels send it, view
// contexts for a given pan, zoom, rotation and flip, a canvas to draw into, and a probe label that
// logs the calls the manager makes, and a fixture that hands gestures to a label manager.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "shared/matrix4.h"
#include "shared/utility_draw.h"
#include "tests/support/qt_app.h"
#include "workbench/viewer2d/label_interface.h"
#include "workbench/viewer2d/label_manager.h"
#include "workbench/viewer2d/view_context.h"

namespace vx::test {

struct Notice {
  std::uint32_t msg = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  bool operator==(const Notice&) const = default;
};

// Stands in for the viewer window: keeps every message, then runs the optional reaction.
class RecordingWindow : public platform::MessageTarget {
 public:
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
    notices.push_back({msg, wParam, lParam});
    if (react) react(msg, wParam, lParam);
    return 0;
  }
  int Count(std::uint32_t msg) const {
    int n = 0;
    for (const Notice& notice : notices) n += notice.msg == msg ? 1 : 0;
    return n;
  }

  std::vector<Notice> notices;
  std::function<void(std::uint32_t, std::uintptr_t, std::intptr_t)> react;
};

// A view: the image centre (cx, cy) goes to the view point (px, py), turned by `degrees`,
// scaled by `zoom` and mirrored left-right when `flip`.
struct ViewPose {
  float zoom = 1.0f;
  float degrees = 0.0f;
  bool flip = false;
  float px = 0.0f;
  float py = 0.0f;
  float cx = 0.0f;
  float cy = 0.0f;
};

inline void PoseMatrix(float* m, const ViewPose& pose) {
  float toCentre[16], scale[16], turn[16], toView[16], t[16];
  SetIdentity4x4(toCentre);
  toCentre[12] = -pose.cx;
  toCentre[13] = -pose.cy;
  SetIdentity4x4(scale);
  scale[0] = pose.flip ? -pose.zoom : pose.zoom;
  scale[5] = pose.zoom;
  BuildRotation4x4(turn, pose.degrees * 3.14159265358979f / 180.0f, 0.0f, 0.0f, 1.0f);
  SetIdentity4x4(toView);
  toView[12] = pose.px;
  toView[13] = pose.py;
  MultiplyMatrix4x4(t, scale, toCentre);
  MultiplyMatrix4x4(t, turn, t);
  MultiplyMatrix4x4(m, toView, t);
}

inline ViewContext MakeContext(const ViewPose& pose, RecordingWindow* window = nullptr,
                               std::int32_t frame = 0) {
  ViewContext context;
  float m[16];
  PoseMatrix(m, pose);
  context.SetViewTransform(m);
  context.viewWidth = 200;
  context.viewHeight = 150;
  context.window = window;
  context.frameIndex = frame;
  return context;
}

// A black canvas with the viewer's label font selected.
struct Canvas {
  static constexpr int kW = 200;
  static constexpr int kH = 150;
  Canvas() {
    App();
    dc.FillRect({0, 0, kW, kH}, 0);
    dc.SetBkMode(platform::BkMode::Transparent);
    dc.SelectFont(platform::Font("Arial", -12));
  }
  void Clear() { dc.FillRect({0, 0, kW, kH}, 0); }
  platform::COLORREF At(int x, int y) const { return dc.GetPixel(x, y); }
  int CountColour(platform::COLORREF c, const platform::Rect& r = {0, 0, kW, kH}) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == c ? 1 : 0;
    }
    return n;
  }

  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kW * kH);
  platform::DrawDC dc{pixels.data(), kW, kH, kW * 4};
};

// A label manager over a recording viewer and a canvas, with gestures handed over in the
// viewer's order: the points are stored before the call of a press or a release and after the
// call of a move.
class LabelGestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    context = MakeContext({}, &window);
    manager.SetCursorSet(&cursors);
  }
  void Press(platform::Point p) {
    context.lastPoint = context.dragStartPoint = p;
    manager.OnLButtonDown(context, kMouseLeftButton, p);
  }
  void Drag(platform::Point p) {
    manager.OnMouseMove(context, kMouseLeftButton, p);
    context.lastPoint = p;
  }
  void Release(platform::Point p) {
    context.lastPoint = p;
    manager.OnLButtonUp(context, 0, p);
  }
  void Click(platform::Point p) {
    Press(p);
    Release(p);
  }

  RecordingWindow window;
  ViewCursorSet cursors;
  LabelManager manager;
  ViewContext context;
  Canvas canvas;
};

// A label that logs "<name>.<call>" for every call and answers what the test sets.
class ProbeLabel : public LabelBase {
 public:
  ProbeLabel(LabelManager* manager, std::string name, std::vector<std::string>* log,
             std::int32_t kind = 1)
      : LabelBase(manager, kind), name_(std::move(name)), log_(log) {}
  ~ProbeLabel() override { Log("destroyed"); }

  int OnLButtonDown(const ViewContext&, std::uint32_t, platform::Point) override {
    Log("down");
    if (selectOnPress) Manager()->SetSelectedId(GetId());
    return answer;
  }
  int OnLButtonUp(const ViewContext&, std::uint32_t, platform::Point) override {
    Log("up");
    return answer;
  }
  int OnMouseMove(const ViewContext& context, std::uint32_t, platform::Point) override {
    Log("move");
    if (onMove) onMove(context);
    return answer;
  }
  int OnMouseWheel(const ViewContext&, std::uint32_t, std::int16_t, platform::Point) override {
    Log("wheel");
    return answer;
  }
  int OnRButtonUp(const ViewContext& context, std::uint32_t, platform::Point) override {
    Log("rup");
    if (onRightUp) onRightUp(context);
    Log("rup-end");
    return answer;
  }
  int OnRButtonDown(const ViewContext&, std::uint32_t, platform::Point) override {
    Log("rdown");
    return answer;
  }
  int OnLButtonDblClk(const ViewContext&, std::uint32_t, platform::Point) override {
    Log("dblclk");
    return answer;
  }
  int Draw(const ViewContext&, platform::DrawDC&) override {
    Log("draw");
    return 1;
  }
  LabelHitPart HitTest(const ViewContext&, platform::Point) override {
    Log("hit");
    return part;
  }

  void Finish(const ViewContext& context) { Commit(context); }

  int answer = 0;
  LabelHitPart part = kHitNone;
  bool selectOnPress = false;
  std::function<void(const ViewContext&)> onMove;
  std::function<void(const ViewContext&)> onRightUp;

 private:
  void Log(const char* call) {
    if (log_ != nullptr) log_->push_back(name_ + "." + call);
  }
  std::string name_;
  std::vector<std::string>* log_;
};

}  // namespace vx::test
