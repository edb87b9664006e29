// The nerve tool: the course of a nerve canal as a polyline of clicked points, shown in slice
// and volume-rendering views as a green tube of the nerve diameter around it (two parallel
// outlines along every segment, a circle for a single point). Creation and editing are the
// curve label's, always in click mode: clicks add points, the right release lists the tool.
//
// Contract: as LabelBase. The tube is GetNerveDiameter() wide: each outline lies half the
// diameter from the polyline, measured in the screen plane, so a segment that runs into the
// depth keeps its width (one that runs straight into the depth shows as a circle). It draws
// no text and answers no text part.
#pragma once

#include <cstdint>

#include "workstation/labels/label_curve.h"

namespace vx::tridex {

inline constexpr int kLabelTypeNerveTool = 45;

class LabelNerveTool : public LabelCurve {
 public:
  // Millimetres.
  static constexpr float kDiameter = 10.0f;

  explicit LabelNerveTool(LabelManager* manager);

  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface*, std::uint32_t, platform::Point) override {
    return FinishClickMode();
  }
  int DrawGdi(WindowInterface* window, platform::DrawDC& dc) override;
  float GetNerveDiameter() const override { return kDiameter; }
  // The polyline only: the tool lays out no text box, so the fresh boxes at the canvas corner
  // must not catch clicks there.
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;

  // An ellipse of radius r (pixels) about (cx, cy) when r >= 1.
  virtual void DrawCircle(platform::DrawDC& dc, float cx, float cy, float r);
  // The two outlines of the tube from a to b (canvas x, y, depth) at half-width s (pixels).
  virtual void DrawTubeSegment(platform::DrawDC& dc, const Point3& a, const Point3& b, float s);

  // Half the diameter in pixels of the view (0 when the view reports no pixel spacing).
  static float HalfWidthInPixels(const WindowInterface* window);
};

}  // namespace vx::tridex
