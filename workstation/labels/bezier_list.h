// The Bezier line lists: curves given by clicked control points through which a smooth spline is
// sampled. The control points are what the user clicks and drags; the sampled curve is what is
// drawn and what the rest of the workstation reads (GetPoints gives the curve, GetSecondaryPoints
// the control points). LabelBezierDynamicLineList samples each segment in proportion to its
// length (one sample per CurveSamplingStep millimetres) and is the base of the CPR path tools and
// of the endoscopy path; LabelBezierLineList samples every segment N times (fewer, evenly, where
// the list would exceed kMaxPathSamples); its closed form LabelBezierLineListCircle repeats the
// first control point at the end.
//
// Contract: as LabelBase. Creation is the polyline's (click mode, right release finishes). The
// sampled curve is rebuilt at every GL drawing (and, for the dynamic list, at every GetPoints);
// GetCurvePoints and GetCurvePointCount give the curve as last built. CurveSamplingStep is
// workstation-wide: stored dynamic lists carry it and loading one sets it, within bounds.
#pragma once

#include <cstdint>

#include "workstation/labels/label_curve.h"

namespace vx::tridex {

class GlPrimitives;

inline constexpr int kLabelTypeBezierLineList = 19;
inline constexpr int kLabelTypeBezierLineListCircle = 22;
inline constexpr int kLabelTypeBezierDynamicLineList = 25;

// What the path labels need of the render host beyond LabelHost: the slice views' shared centre
// (the MPR centre), the highlighted label ids, and the cross-section views along a path. Found by
// dynamic_cast on the label's host; a host without it leaves those parts out.
class CprPathHost {
 public:
  virtual Point3 GetMprCentre() const = 0;
  virtual void SetMprCentre(const Point3& point) = 0;
  virtual bool IsLabelHighlighted(int /*id*/) const { return false; }
  virtual int CountCprVerticalWindows() const { return 0; }
  // Places the cross-section views around this arc length of the bound path (millimetres).
  virtual void SpreadCprVerticalWindows(float /*arcLength*/) {}

 protected:
  ~CprPathHost() = default;
};
CprPathHost* PathHostOf(LabelHost* host);

// Bounds of the stored sampling values: a stored value outside them is not taken.
inline constexpr float kMinSamplingStep = 0.01f;    // millimetres
inline constexpr float kMaxSamplingStep = 1000.0f;  // millimetres
inline constexpr int kMinSectionSamples = 1;
inline constexpr int kMaxSectionSamples = 1000;

// A length-proportional path never holds more samples than this. A stored list may place its
// points any distance apart; at the finest step (kMinSamplingStep) the cap is a path of 2.6 m,
// which no path through a body comes near.
inline constexpr int kMaxPathSamples = 1 << 18;
// The step a point list is sampled with: CurveSamplingStep, or, where its length over that step
// would ask for more than kMaxPathSamples, the coarser even step that stays within them. A list
// whose segment lengths overflow float (coordinates beyond about 1e19 mm) gets an infinite
// step: no samples between its ends.
float PathSamplingStep(const Point3* points, int count);
// Segment steps of a point list: trunc(segment length / PathSamplingStep), one step 0 for two
// points, nothing below two.
void ComputeSegmentSteps(GrowArray<std::int32_t>& steps, const Point3* points, int count);
// The length-proportional spline of any point list (sum of the steps + 1 points; two for two
// points; none below two; never more than kMaxPathSamples + 1).
void BuildSplineCurve(GrowArray<Point3>& curve, const Point3* points, int count);
// A GL line strip through the vertices (canvas NDC), drawn as line pairs.
void DrawGlLineStrip(GlPrimitives& gl, const Point3* vertices, int count);
// Canvas pixel of a canvas NDC point by the hover rule of the path labels.
platform::Point NdcToHoverPixel(const Point3& ndc, int width, int height);

class LabelBezierDynamicLineList : public LabelPolygonalLine {
 public:
  explicit LabelBezierDynamicLineList(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  // The GL pass draws the lists; the polyline's GDI drawing would lay the control polygon and
  // its text over the spline.
  int DrawGdi(WindowInterface*, platform::DrawDC&) override { return 0; }
  // Hover and selection go through PickForEdit; no text box answers.
  int HitTestPart(const LabelPickContext&, platform::Point) override {
    partCode_ = 0;
    return 0;
  }
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  const Point3* GetPoints(int& count) const override;
  const Point3* GetSecondaryPoints(int& count) const override;
  void ReservePoints(int count) override;
  void RebuildCurve() override;
  void SaveXml(platform::XmlElement& element) const override;
  void LoadXml(const platform::XmlElement& element) override;
  const GrowArray<Point3>* GetCurvePoints() const override { return &curvePoints_; }
  int DragStep(WindowInterface* window, platform::Point point) override;
  void ClearPoints() override;
  virtual int GetCurvePointCount() const { return curvePoints_.count; }

  int HoveredSegment() const { return hoveredSegment_; }
  bool CurveBuilt() const { return curveBuilt_ != 0; }
  const Point3& PressPoint() const { return pressPoint_; }

 protected:
  // Saves the control points and takes the press point for a drag that starts here.
  void StartDrag(WindowInterface* window, platform::Point point);
  // The MPR centre of the host (the rotation centre without a path host).
  Point3 MprCentre() const;
  // The control point pixels and curve pixels of the hover tests, through the model matrix.
  platform::Point PixelOfPoint(const WindowInterface* window, const Point3& point) const;
  // Hover test of the control points (all, or only the first) and of the sampled curve.
  bool HitControlPoints(WindowInterface* window, platform::Point point, int& index, bool onlyFirst,
                        int cursor, bool box);
  bool HitCurve(WindowInterface* window, platform::Point point);
  // The sampled curve as a line strip, the control points and the rubber band of creation.
  void DrawCurveAndPoints(WindowInterface* window, bool highlight);

  std::int32_t hoveredSegment_ = -1;
  std::int32_t curveBuilt_ = 0;
};

class LabelBezierLineList : public LabelPolygonalLine {
 public:
  explicit LabelBezierLineList(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int DrawGdi(WindowInterface*, platform::DrawDC&) override { return 0; }
  int HitTestPart(const LabelPickContext&, platform::Point) override {
    partCode_ = 0;
    return 0;
  }
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  const Point3* GetPoints(int& count) const override;
  const Point3* GetSecondaryPoints(int& count) const override;
  void ReservePoints(int count) override;
  void RebuildCurve() override;
  void SaveXml(platform::XmlElement& element) const override;
  void LoadXml(const platform::XmlElement& element) override;
  const GrowArray<Point3>* GetCurvePoints() const override { return &curvePoints_; }
  int DragStep(WindowInterface* window, platform::Point point) override;
  void ClearPoints() override;

  int SamplesPerSegment() const { return samplesPerSegment_; }
  void SetSamplesPerSegment(int n);
  int HoveredSegment() const { return hoveredSegment_; }
  bool CurveBuilt() const { return curveBuilt_ != 0; }

 protected:
  std::int32_t samplesPerSegment_ = 10;
  std::int32_t hoveredSegment_ = -1;
  std::int32_t curveBuilt_ = 0;
};

class LabelBezierLineListCircle : public LabelBezierLineList {
 public:
  explicit LabelBezierLineListCircle(LabelManager* manager);

  // Closes the list (a copy of the first point) and finishes it, in any view.
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  // The hovered point follows the pointer, and its twin across the seam with it.
  int DragStep(WindowInterface* window, platform::Point point) override;
};

}  // namespace vx::tridex
