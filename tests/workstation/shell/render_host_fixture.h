// What the render-host tests share: a host window that records the notifications (and may act
// inside them), and a view that records the slots the host's commands call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/text.h"
#include "workstation/views/window_base.h"

namespace vx::tridex::test {

struct Notice {
  std::uint32_t msg = 0;
  std::int64_t w = 0;
  std::int64_t l = 0;
  bool operator==(const Notice&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Notice& n) {
  return out << "{" << n.msg << ", " << n.w << ", " << n.l << "}";
}

class RecordingWindow : public platform::MessageTarget {
 public:
  std::vector<Notice> notices;
  // Runs inside every notification, after it was recorded.
  std::function<void(const Notice&)> onNotice;

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    notices.push_back({msg, std::int64_t(w), std::int64_t(l)});
    if (onNotice) onNotice(notices.back());
    return 0;
  }
  std::vector<std::uint32_t> Numbers() const {
    std::vector<std::uint32_t> out;
    for (const Notice& n : notices) out.push_back(n.msg);
    return out;
  }
  std::vector<Notice> Of(std::uint32_t msg) const {
    std::vector<Notice> out;
    for (const Notice& n : notices)
      if (n.msg == msg) out.push_back(n);
    return out;
  }
};

// A view that writes down what the host asks of it.
class RecordingView : public WindowBase {
 public:
  explicit RecordingView(WindowManager* manager, int type = 1) : WindowBase(manager) {
    SetType(type);
  }
  std::vector<std::string> calls;
  float spacing = 0.25f;
  int cprMode = -1;
  int locked = 0;

  void Note(const char* what, double value) {
    calls.push_back(platform::Format("%s %g", what, value));
  }
  void RotateSliceAboutX(float a) override { Note("rx", a); }
  void RotateSliceAboutY(float a) override { Note("ry", a); }
  void SetSlabThickness(float t) override { Note("slab", t); }
  void StepCrossPoint(int step) override { Note("step", step); }
  void SetPendingSlice(int pending) override { Note("pendingSlice", pending); }
  void SetPendingDirection(int direction) override { Note("pendingDirection", direction); }
  int GetCprMode() const override { return cprMode; }
  float GetPixelSpacing() const override { return spacing; }
  void Zoom(float factor) override { Note("zoom", factor); }
  void SetInputLocked(int l) override { locked = l; }
  void Reset(int flags) override {
    Note("reset", flags);
    WindowBase::Reset(flags);
  }
};

}  // namespace vx::tridex::test
