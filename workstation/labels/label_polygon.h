// The closed-outline measurement of the slice views: the user outlines a region by dragging
// (freehand) or vertex by vertex (clicks; the outline is then smoothed), and the label shows the
// enclosed area and the maximum, minimum and mean value of the pixels on and inside the
// outline. It draws with GDI only; its region mask (canvas size, rows bottom-up like the host's
// value maps: 0x80 outline, 0xFF outside, 0 inside) is what the sketch hands to the host.
//
// Contract: as LabelBase. Creation: a click starts vertex mode, a drag freehand; the freehand
// left release closes and lists the outline, the right release finishes vertex mode; both
// without WM_LABEL_FINISHED. The mask is built from the outline's canvas pixels once per change
// of them (points, view matrix or canvas size). The statistics read the host's value map only
// when this label's view filled it at the mask's size.
#pragma once

#include <cstdint>
#include <string>

#include "workstation/labels/label_point.h"
#include "workstation/labels/outline_mask.h"

namespace vx::tridex {

inline constexpr int kLabelTypePolygon = 41;

class LabelPolygon : public LabelPoint {
 public:
  explicit LabelPolygon(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override {
    return FinishClickMode(window, flags, point);
  }
  int DrawGdi(WindowInterface* window, platform::DrawDC& dc) override;
  void DrawGl(WindowInterface*) override {}
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;
  void SetShowProperty(int) override { showProperty_ = 3; }
  bool IsVisibleIn(const WindowInterface* window) const override;
  void RebuildCurve() override;
  int DragStep(WindowInterface* window, platform::Point point) override;

  // Vertex mode while creating: the pointer's point twice, the first vertex again, listed and
  // measured (1); otherwise 0.
  virtual int FinishClickMode(WindowInterface* window, std::uint32_t flags, platform::Point point);
  // The drag offset (canvas pixels) and the region mask.
  virtual const ImageBuffer& GetDragOffset(float* out) const;
  virtual void SetStatisticsText(float max, float min, float mean);
  virtual void DrawFreehandGdi(WindowInterface* window, platform::DrawDC& dc);
  virtual void DrawClickGdi(WindowInterface* window, platform::DrawDC& dc);
  // Builds the region mask from the projected pixels (in the creating view only) and, for the
  // polygon, the statistics.
  virtual void MeasureRegion(WindowInterface* window);

  int DrawingMode() const { return drawingMode_; }
  int PartCode() const { return partCode_; }
  const GrowArray<Point3>& CurvePointList() const { return curvePoints_; }
  const GrowArray<platform::Point>& OutlinePixels() const { return outlinePixels_; }
  platform::Point Anchor() const { return anchor_; }
  // The area the last drawing measured (mm²) and its text.
  float Area() const { return area_; }
  LabelTextArea& AreaText() { return areaText_; }
  LabelText3& StatisticsText() { return statisticsText_; }
  const ImageBuffer& RegionMask() const { return mask_; }
  int MaskBuilds() const { return outline_.Builds(); }

 protected:
  void FinishClickPolygon(WindowInterface* window, platform::Point point);
  // Projects the finished outline (vertices, or the smoothed curve in vertex mode) and measures.
  void MeasureFinished(WindowInterface* window);
  // Projects with the context's volume-to-canvas matrix into outlinePoints_/outlinePixels_ and
  // finds the anchor (the lowest pixel on the screen with y > 0).
  void Project(const LabelPickContext& context, const Point3* points, int count);
  // The outline polyline with the label's pen, yellow while the body is hovered.
  void DrawOutline(platform::DrawDC& dc, bool halo);
  void MeasureArea(const LabelPickContext& context);
  void DrawTexts(platform::DrawDC& dc, const LabelPickContext& context);
  // Whether the sketch's statistics step runs (the polygon's does).
  virtual bool MeasuresValues() const { return true; }
  void SelectPartCursor(const WindowInterface* window, int part, bool pressed) const;

  GrowArray<std::int32_t> segmentSteps_;
  GrowArray<Point3> curvePoints_;
  LabelTextArea areaText_;
  LabelText3 statisticsText_;
  platform::Point anchor_{0, 0};
  std::int32_t drawingMode_ = 0;
  ImageBuffer mask_;
  float dragOffset_[3] = {0.0f, 0.0f, 0.0f};
  float area_ = 0.0f;
  OutlineMask outline_;
};

}  // namespace vx::tridex
