// The curve label (kind 3, 曲线): a free-hand or smooth open curve with its length
// "L: %0.1f mm".
//
// The first action after the first press chooses the mode: a drag draws free-hand (the points
// are the curve, the release finishes it); a click starts a smooth curve whose presses add
// control points, finished by a right release (which adds its point) or a double click. A smooth
// curve is sampled as cubic segments through its control points (SmoothControlPoints). Once
// finished its body and captions are dragged (a body drag sends WM_LABEL_DELETE_AREA (0, 1)) and
// a click on the length shows or hides it. Lengths use both pixel spacings.
// UI thread only, owned by the LabelManager.
#pragma once

#include <string>
#include <vector>

#include "workbench/viewer2d/label_interface.h"

namespace vx {

// Samples a smooth curve through the control points (image pixels): `counts` receives one
// sample count per pair of neighbours, the whole image distance truncated (one 0 for exactly
// two points); `out` the samples: empty below two points, the two points for two, otherwise
// each segment's samples at t = j / count (a segment of count 0 adds none) and the last point.
void SmoothControlPoints(const std::vector<Point3>& points, std::vector<std::int32_t>* counts,
                         std::vector<Point3>* out);

// The polyline through the points four times in black, shifted by one pixel up, down, left and
// right, then once in the colour; the pens have the CurveLineWidth setting's width.
void DrawOutlinedPolyline(platform::DrawDC& dc, const std::vector<platform::Point>& points,
                          platform::COLORREF colour);

class LabelCurve : public LabelBase {
 public:
  static constexpr platform::COLORREF kLineColour = 0xFFFFFF;
  static constexpr platform::COLORREF kHoverColour = 0x00FFFF;  // yellow
  static constexpr std::int32_t kFreehand = 0;
  static constexpr std::int32_t kSmooth = 1;

  explicit LabelCurve(LabelManager* manager) : LabelBase(manager, kLabelCurve) {}

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  // A smooth curve being built takes the release point and is finished; 1. Otherwise 0.
  int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  // A smooth curve being built is finished; 1. Otherwise 0.
  int OnLButtonDblClk(const ViewContext& context, std::uint32_t flags,
                      platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;

  // The segment counts and the sampled curve from the control points (smooth mode).
  void RebuildCurve();

  std::int32_t Mode() const { return mode_; }
  const std::vector<Point3>& SampledCurve() const { return sampled_; }
  const std::vector<std::int32_t>& SegmentCounts() const { return segmentCounts_; }
  // The length in millimetres of the curve as it stands.
  float LengthMm(const ViewContext& context) const;

 private:
  std::int32_t mode_ = kFreehand;
  std::vector<std::int32_t> segmentCounts_;
  std::vector<Point3> sampled_;
};

}  // namespace vx
