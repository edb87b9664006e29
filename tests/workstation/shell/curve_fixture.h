// What the curve editor and picker tests share: a volume-rendering test view with curves of its
// own, a render host over a real window manager that counts frames, and an owner window that
// records what it is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/messages.h"
#include "workstation/shell/curve_render_host.h"
#include "workstation/shell/display_params.h"
#include "workstation/views/window_base.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex::test {

// A view with its own transfer functions, as the volume-rendering views keep them.
class CurveTestView : public WindowBase {
 public:
  CurveTestView(WindowManager* manager, int type) : WindowBase(manager) { SetType(type); }
  bool HasTransferFunction() const override { return true; }
  ColorTransferFunction* GetColorFunction() override { return &color; }
  OpacityTransferFunction* GetOpacityFunction() override { return &opacity; }
  void ClearColorPoints() override { color.count = 0; }
  void ClearOpacityPoints() override { opacity.count = 0; }
  void AddColorPoint(float x, float r, float g, float b, float midpoint, float sharpness) override {
    color.AddPoint(x, r, g, b, midpoint, sharpness);
  }
  void AddOpacityPoint(float x, float y, float midpoint, float sharpness) override {
    opacity.AddPoint(x, y, midpoint, sharpness);
  }

  ColorTransferFunction color;
  OpacityTransferFunction opacity;
};

// A view without transfer functions (an MPR view).
class PlainTestView : public WindowBase {
 public:
  PlainTestView(WindowManager* manager, int type) : WindowBase(manager) { SetType(type); }
};

class CurveTestHost : public CurveRenderHost {
 public:
  WindowManager* GetWindowManager() override { return &manager; }
  DisplayParams* GetDisplayParams() override { return &params; }
  void RenderFrame() override { ++frames; }

  CurveTestView* AddVrView() {
    auto v = std::make_unique<CurveTestView>(&manager, 2);
    CurveTestView* raw = v.get();
    manager.AddWindow(std::move(v));
    return raw;
  }
  int AddPlainView(int type) {
    return manager.AddWindow(std::make_unique<PlainTestView>(&manager, type));
  }

  WindowManager manager;
  DisplayParams params;
  int frames = 0;
};

class RecordingOwner : public platform::MessageTarget {
 public:
  struct Message {
    std::uint32_t id;
    std::uintptr_t w;
    std::intptr_t l;
  };
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    messages.push_back({msg, w, l});
    return 0;
  }
  int Count(std::uint32_t id) const {
    int n = 0;
    for (const Message& m : messages) n += m.id == id;
    return n;
  }
  std::vector<Message> messages;
};

}  // namespace vx::tridex::test
