// The arrow label (kind 0, 箭头): an arrow from a tip to a tail with a user caption at its tail
// end. Built by a press (the tip) and a release (the tail); the pointer serves as the tail while
// the button is held. Its outline is at least 32 view pixels long, so a click or a short drag
// still gives a visible arrow (a click points it to the upper right of the tip). Once finished,
// the tip and tail handles and the body are dragged (a body drag sends WM_LABEL_DELETE_AREA
// (0, 1)); the head corners show the handle cursor but do not move. No measurement.
// UI thread only, owned by the LabelManager.
#pragma once

#include "workbench/viewer2d/label_interface.h"

namespace vx {

class LabelArrow : public LabelBase {
 public:
  static constexpr platform::COLORREF kFillColour = 0xFFFFFF;
  static constexpr platform::COLORREF kHoverColour = 0x00FFFF;  // yellow
  static constexpr float kMinimumLength = 32.0f;                // view pixels
  static constexpr int kOutlinePoints = 8;

  explicit LabelArrow(LabelManager* manager) : LabelBase(manager, kLabelArrow) {}

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;

  // The eight outline points H0 (tip) ... H6 and H7 (tail end) of the arrow from `tip` to `tail`
  // in view pixels; `theta` receives the direction used and `placement` (16 floats) the
  // placement matrix (either may be null).
  void BuildOutline(const Point3& tip, const Point3& tail, platform::Point* out, float* theta,
                    float* placement) const;
  const float* PlacementMatrix() const { return placement_; }

 private:
  float placement_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float headWidthRatio_ = 0.5f;
  float headLengthRatio_ = 0.4f;
};

}  // namespace vx
