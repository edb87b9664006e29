// The freehand measurements drawn with one drag (press, drag along the structure, release):
// the plain curve line, its length in the GL overlay, the area it encloses, the closed outline
// that can be reshaped with a brush, and the closed outline that shows the minimum, maximum and
// mean value of the pixels it encloses. All keep the point store, XML form, 2D drawing, hit test
// and slice rule of the polygonal line (label_curve.h).
//
// Contract: as LabelBase. A closed outline is rasterised with its closing segment from three
// points on, for the brush edit and for the statistics. The statistics read the host's value
// map only when this label's view filled it at the canvas size of the mask; the mask is built
// once per change of the outline's pixels (points, view matrix or canvas size), not per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workstation/labels/label_curve.h"
#include "workstation/labels/outline_mask.h"

namespace vx::tridex {

inline constexpr int kLabelTypeCurveLine = 4;
inline constexpr int kLabelTypeCurveLineLength = 9;
inline constexpr int kLabelTypeCurveCircle = 11;
inline constexpr int kLabelTypeCurveLineArea = 12;

// Canvas pixels (y down) of volume points under the view's model matrix and canvas size, as the
// closed outlines round them: x = trunc((x' + 1) W / 2 + 0.5), y = trunc(H - (y' + 1) H / 2 -
// 1 + 0.5).
platform::Point NdcToOutlinePixel(const Point3& ndc, int w, int h);

class LabelCurveLine : public LabelPolygonalLine {
 public:
  explicit LabelCurveLine(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void SetState(int state) override { state_ = state; }
  void SetCurveMode(int mode) override { curveMode_ = mode; }
  int CurveMode() const { return curveMode_; }

 protected:
  // Each GL segment from point i-1 to i in the line style (hover part 9).
  void DrawGlSegments(WindowInterface* window, bool closing);
  // The text at (x, y) in canvas NDC, style 2 while the whole label is hovered.
  void DrawGlText(float x, float y, const std::string& text);

  std::int32_t curveMode_ = 3;
};

class LabelCurveLineLength : public LabelCurveLine {
 public:
  explicit LabelCurveLineLength(LabelManager* manager);
  void DrawGl(WindowInterface* window) override;
  void SetShowProperty(int) override { showProperty_ = 1; }
};

class LabelCurveLineArea : public LabelCurveLine {
 public:
  explicit LabelCurveLineArea(LabelManager* manager);
  // Only a slice view (type 1) starts or edits an area.
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  // The segments, the closing one from three points on, and "%0.3f mm^2".
  void DrawGl(WindowInterface* window) override;
  // |PolygonArea3D| of the points, as the GL pass writes it.
  float Area() const;
};

class LabelCurveCircle : public LabelCurveLine {
 public:
  explicit LabelCurveCircle(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  // 2 only from the brush edit (4); 4 only from creating (1) or finished (2).
  void SetState(int state) override;

  // The edit mask of the brush: sized to the canvas and cleared, the outline drawn with 255 and
  // its inside filled with 128. False without a view or canvas.
  bool PrepareEditMask(WindowInterface* window);
  // One brush step at the pointer: the footprint set to 255, the mask traced at 100 and the
  // points replaced by the longest contour (mapped back into the outline's plane). 1 when the
  // points were replaced.
  int BrushStep(WindowInterface* window, platform::Point point);

  // Top row first, one float per canvas pixel.
  const ImageBuffer& EditMask() const { return regionMask_; }
  // The outline's pixels as the mask and the hover test see them.
  std::vector<platform::Point> OutlinePixelsIn(const WindowInterface* window) const;
};

class LabelCurveCircleValueMeasure : public LabelCurveCircle {
 public:
  explicit LabelCurveCircleValueMeasure(LabelManager* manager);

  // The press that starts the outline asks the view for its value map.
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  void SetShowProperty(int) override { showProperty_ = 1; }

  // The text of the last GL pass; empty when it drew none.
  const std::string& LastValueText() const { return lastValueText_; }
  const OutlineMask& Mask() const { return mask_; }

 private:
  OutlineMask mask_;
  std::string lastValueText_;
};

}  // namespace vx::tridex
