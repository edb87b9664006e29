// The fusion view (type bit 256): one or two other views shown in one rectangle of the canvas.
// Each sub-view renders into a canvas-sized framebuffer of the fusion view; one image is copied
// to the canvas, two are blended by the core's fusion program (program 7) at the mixed model and
// rate. The sub-views belong to the fusion view, not to the manager's list: the fusion view
// forwards geometry, mouse input and matrix operations to them.
//
// Contract: UI thread only. The fusion view owns its sub-views and their targets; the targets
// are kept while the canvas size holds and made again when it changes. Render needs the host's
// render core with its context current. Three or more sub-views render but nothing reaches the
// canvas.
#pragma once

#include <memory>
#include <vector>

#include "workstation/views/window_base.h"

namespace vx::tridex {

class WindowFusion : public WindowBase {
 public:
  explicit WindowFusion(WindowManager* manager);
  ~WindowFusion() override;

  void Render(MemoryInterface* work, MemoryInterface* canvas) override;
  void SetPosition(float x, float y) override;
  void SetSize(float w, float h) override;
  void DrawOverlayGl() override;
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  int OnRButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnAuxButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnAuxButtonUp(std::uint32_t flags, platform::Point point) override;
  int GetOrientation() const override;
  void RotateFrame(const float* rotation) override;
  void MultiplyMatrix(const float* matrix) override;
  void RotateSliceLines(float angle) override;
  // The slot hands a made view over; the type-bit form is AddSubWindowOfType.
  void AddSubWindow(WindowInterface* window) override { AttachSubWindow(window); }
  bool AttachSubWindow(WindowInterface* window) override;
  void SetMixRate(float rate) override { mixedRate_ = rate; }

  // A new view of the type bit from the manager's factory, appended; false for 256 (no
  // nesting) or a type the factory does not know.
  bool AddSubWindowOfType(int type);
  int SubWindowCount() const { return int(subViews_.size()); }
  WindowInterface* SubWindow(int i) const {
    return i >= 0 && i < SubWindowCount() ? subViews_[std::size_t(i)].get() : nullptr;
  }
  int MixedModel() const { return mixedModel_; }
  float MixedRate() const { return mixedRate_; }
  void SetMixedModel(int model) { mixedModel_ = model; }
  // The sub-view targets held now (tests: they survive frames of one canvas size).
  MemoryInterface* Target(int i) const {
    return i >= 0 && i < int(targets_.size()) ? targets_[std::size_t(i)].get() : nullptr;
  }

 private:
  template <class F>
  int ForEachSub(F f);

  std::vector<std::unique_ptr<WindowInterface>> subViews_;
  std::int32_t mixedModel_ = 2;
  float mixedRate_ = 0.5f;
  std::vector<std::unique_ptr<MemoryInterface>> targets_;
  int targetWidth_ = 0, targetHeight_ = 0;
};

}  // namespace vx::tridex
