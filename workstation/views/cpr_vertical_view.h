// The CPR cross-section view: the plane perpendicular to a CPR path at one arc length along it
// (the cross-section of a vessel, a nerve canal or a dental arch), drawn by the slice pass. The
// path is the CPR tool label the view is bound to by id; the position is moved by the wheel (all
// cross-section views by 0.1 together) and spread by the tools through the window manager.
//
// Contract: UI thread only, as WindowMpr. Each render recomputes the plane from the tool's curve
// frame at the position, so an edited path moves the cross-section at once; without a bound tool
// or a position the view renders with draw type 0 and keeps its last frame. The frame is always
// orthonormal: the up axis is the volume's +z made perpendicular to the tangent, or -y when the
// tangent runs along z (a vessel from head to foot). The zoom is fitted on the next frame after
// every SetCprOffset and RequestFit so that CprCrossSectionWidth millimetres fill the shorter
// side (a width of 0 or less counts as the default 25).
#pragma once

#include "workstation/views/mpr_view.h"

namespace vx::tridex {

// Site setting "CprWindowWidth" (millimetres across the shorter side of a cross-section view).
extern float CprCrossSectionWidth;
// The tilt shared with the CPR tools (radians, about the tangent x z) and its sign switch.
extern float CprCrossSectionTilt;
extern bool CprTiltSignFlip;

class WindowCprVertical : public WindowMpr {
 public:
  explicit WindowCprVertical(WindowManager* manager);

  void Render(MemoryInterface* target, MemoryInterface* destination) override;
  void DrawOverlayGl() override;
  void DrawOverlayGdi(platform::DrawDC& dc) override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  float GetSliceDepth() const override;
  void RequestFit() override { zoomFitted_ = 0; }
  int GetCprToolId() const override { return cprToolId_; }
  void SetCprToolId(int id) override;
  int GetCprMode() const override { return 4; }
  void CollectCprToolId(std::vector<float>& positions) override {
    positions.push_back(curvePosition_);
  }
  void AddCprOffset(float delta) override { curvePosition_ += delta; }
  float GetCprOffset() const override { return curvePosition_; }
  void SetCprOffset(float position) override;
  int IsCprVerticalReady() const override;
  void GetViewName(std::string& out) const override { out = "CPR"; }
  void ApplyObjectMatrix(const float* frameMatrix) override;
  void PanByDrag(platform::Point point) override;
  void FitToVolume(const float* matrix) override { WindowBase::FitToVolume(matrix); }
  void UpdateView(float*) override {}
  int OnLeftDrag(std::uint32_t flags, platform::Point point) override;

  // Sets the frame from the bound tool's curve at the position; false (frame kept) without one.
  bool UpdateFrameFromCurve();
  bool IsPositionSet() const { return positionSet_ != 0; }
  int ZoomFitted() const { return zoomFitted_; }
  // The draw type of the last render (1 a valid plane, 0 none).
  int LastDrawType() const { return lastDrawType_; }
  // "L" or "B" for the side letter; empty without a bound tool.
  std::string SideLetter() const;

 private:
  float curvePosition_ = 0.0f;
  std::uint8_t positionSet_ = 0;
  std::int32_t cprToolId_ = -1;
  std::int32_t zoomFitted_ = -1;
  std::int32_t lastDrawType_ = 0;
};

}  // namespace vx::tridex
