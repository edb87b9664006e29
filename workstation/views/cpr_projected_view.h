// The projected CPR view of the nerve-canal tool ("Cast-CPR"): the curve is flattened and the band
// is turned about the vertical axis, so the wheel and the slider at the right edge turn the band
// around z; distances along the path are the z differences of the curve unless the projection
// parameter is 3 (then it measures as a CPR view, caption "CPR").
//
// Contract: as WindowCpr. In mode 4 the view draws nothing: its band is never a cross-section.
// Messages: WM_WINDOW_LEVEL_CHANGED from the window/level drag, WM_VIEW_DRAG_STEP (1183) after
// each slider step (the host's automatic screenshot).
#pragma once

#include "workstation/views/cpr_view.h"

namespace vx::tridex {

inline constexpr int kLabelTypeNerveCpr = 44;

class WindowProjectCpr : public WindowCpr {
 public:
  explicit WindowProjectCpr(WindowManager* manager);

  bool IsShown() const override { return shown_ != 0 && w_ > 0.0f && h_ > 0.0f; }
  void DrawOverlayGdi(platform::DrawDC& dc) override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  void ToggleMaximiseMpr(int) override {}
  void RotateCpr(float delta) override;
  // Band width per canvas pixel; -1 without a band.
  float GetPixelSpacing() const override;
  void GetViewName(std::string& out) const override;
  void SetProjectionParameter(int kind, float) override { projectionParameter_ = kind; }
  void UpdateView(float* out) override;
  void DrawOrientationLetters2(platform::DrawDC& dc) override;
  void DrawSliderGdi(platform::DrawDC& dc) override;
  int OnLeftDrag(std::uint32_t flags, platform::Point point) override;
  void DragSlider(platform::Point point) override;

  bool BuildCprPath() override;
  float GetCurveLength() const override;
  bool GetCprPlacement(float* out, const float* m) override;
  void ProjectCurvePoints(const Point3* points, int n, std::vector<Point3>& out) const override;
  void BuildStrip(const Point3* points, int n) override;
  void BuildCurveStrip(const Point3* points, int n) override;
  void ComputePathDistances() override;

  int ProjectionParameter() const { return projectionParameter_; }
  // The letter indices of the left, right, bottom, top edges (-1 when not determined).
  const int* EdgeLetters() const { return letters_; }

 private:
  std::int32_t projectionParameter_ = 2;
  int letters_[4] = {-1, -1, -1, -1};
};

}  // namespace vx::tridex
