// The free curve of the slice views and what every curve-like label shares with it: the
// smoothing spline through clicked points, the rule that shows a curve in a slice view only on
// its own slice, and the 2D overlay drawing (the polyline, its length text and the user text).
// LabelCurve is drawn freehand (drag) or point by point (clicks, joined by the spline);
// LabelPolygonalLine is the same curve with a large point store, an XML point list and the
// finish notice; LabelPolygonalLineLength also writes its length in the GL overlay.
//
// Contract: as LabelBase. Points are volume points picked through the view. The drawing mode is
// fixed by the first gesture: a click (press and release at one pixel) starts click mode, a drag
// freehand. A freehand curve ends with the left release and is listed without
// WM_LABEL_FINISHED; click mode ends with the right release (the polyline kinds then send
// WM_LABEL_FINISHED).
#pragma once

#include <cstdint>

#include "workstation/labels/label_measure.h"
#include "workstation/labels/label_point.h"

namespace vx::tridex {

inline constexpr int kLabelTypePolygonalLine = 3;
inline constexpr int kLabelTypePolygonalLineLength = 6;
inline constexpr int kLabelTypeCurve = 40;

// Spline samples per millimetre of chord: one sample every this many millimetres (> 0).
extern float CurveSamplingStep;

// Spline through the points (n >= 3): segment i becomes a cubic Bezier from Pi to Pi+1 with the
// inner controls Pi + (Pi+1 - Pi-1)/4 and Pi+1 - (Pi+2 - Pi)/4 (P0 and Pn-1 at the ends),
// sampled trunc(length / step) times; the last point closes the list. Two points give one step
// 0 and the two points; fewer give nothing. Segment steps are bounded (and NaN lengths give 0)
// so that absurd coordinates cannot ask for unbounded memory.
void BuildCurveSpline(const Point3* points, int count, float step, GrowArray<std::int32_t>& steps,
                      GrowArray<Point3>& curve);
// Sum of the distances between consecutive points; 0 below two points.
float PolylineLength(const Point3* points, int count);
// Canvas position (x, y down, depth) of a volume point under a column-major volume-to-canvas
// matrix, and its pixel rounded as the labels round (add 0.5, truncate).
Point3 ProjectToCanvas(const float* matrix, const Point3& point);
platform::Point PixelOf(const Point3& canvas);
// Canvas NDC of a volume point under the view's model matrix (w = 1).
Point3 ProjectToNdc(const WindowInterface* window, const Point3& point);
// The curve visibility rule for slice views: true outside slice views, with KeepLabelsShown
// (label_measure.h), for an empty list, or when the view finds every point on its current slice
// (the plane through the slice views' shared cross point, which is what the view shows).
bool CurvePointsOnSlice(const WindowInterface* window, const Point3* points, int count);
// The first segment of the pixel polyline within 4 pixels of `point` (the outline labels' grab
// distance), or -1.
int OutlineSegmentAt(const GrowArray<platform::Point>& pixels, platform::Point point);
// A label text box laid out at the anchor the GDI pass gives it: user-placed boxes go to their
// offset with a dotted leader back to `anchor`, others to `automatic`.
void DrawTextBoxAt(platform::DrawDC& dc, const LabelPickContext& context, LabelText& box,
                   platform::Point anchor, platform::Point automatic, int hoverPart);

class LabelCurve : public LabelPoint {
 public:
  explicit LabelCurve(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int DrawGdi(WindowInterface* window, platform::DrawDC& dc) override;
  void DrawGl(WindowInterface*) override {}
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;
  void SetShowProperty(int) override { showProperty_ = 3; }
  bool IsVisibleIn(const WindowInterface* window) const override;
  void RebuildCurve() override;
  int DragStep(WindowInterface* window, platform::Point point) override;
  // Click mode while creating: listed without WM_LABEL_FINISHED (1); otherwise 0.
  virtual int FinishClickMode();

  int DrawingMode() const { return drawingMode_; }
  const GrowArray<Point3>& CurvePointList() const { return curvePoints_; }
  const GrowArray<std::int32_t>& SegmentSteps() const { return segmentSteps_; }
  // The length the last GDI pass wrote into text box 2.
  float DrawnLength() const { return drawnLength_; }
  int PartCode() const { return partCode_; }
  int PartIndex() const { return partIndex_; }
  const GrowArray<platform::Point>& OutlinePixels() const { return outlinePixels_; }

 protected:
  // Projects the points into outlinePoints_ and outlinePixels_ with the context's matrix.
  void ProjectOutline(const LabelPickContext& context, const Point3* points, int count);
  // Tool cursor of a hovered (pressed = sub-state 1) part: 35 handle, 36 text 1, 34 others.
  void SelectPartCursor(const WindowInterface* window, int part, bool pressed) const;

  std::int32_t drawingMode_ = 0;
  GrowArray<std::int32_t> segmentSteps_;
  GrowArray<Point3> curvePoints_;
  float drawnLength_ = 0.0f;
};

class LabelPolygonalLine : public LabelCurve {
 public:
  explicit LabelPolygonalLine(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void ReservePoints(int count) override;
  void SaveXml(platform::XmlElement& element) const override;
  // The base form, then the "PointList" child; the label always ends finished (state 2).
  void LoadXml(const platform::XmlElement& element) override;
  void AppendPoint(const Point3& point) override { points_.Append(point); }
  void RemoveLastPoint() override;
  void FinishFromCommand() override;
  virtual void ClearPoints();
};

class LabelPolygonalLineLength : public LabelPolygonalLine {
 public:
  explicit LabelPolygonalLineLength(LabelManager* manager);
  // "%0.3f mm" of the length at the midpoint of the first and last point.
  void DrawGl(WindowInterface* window) override;
};

}  // namespace vx::tridex
