// The cephalometric landmark-set label (kind 19): one cephalometric analysis on an image. It
// keeps the landmark points the user places (one slot per row of the landmark table) and one
// drawing per measure the analysis script computed; the cephalometric panel drives it.
//
// Modes (SetPlacementMode): 0 frame mode — a press-drag-release draws a frame over the skull, in
// which the reference outline and the reference landmarks are shown as a guide; 2 landmark mode —
// every left press places the current landmark (or reuses a point already there), a right
// release ends placement. Any other mode ignores the mouse. In every mode the highlighted
// measure's drawing is drawn.
//
// Point list: the two frame corners first (when a frame was drawn), then the landmark points in
// placement order; a point used for two landmarks is stored once.
//
// Notices to the viewer (WM_CEPH_ACTION, synchronous): (3, 0) repaint the panel, (4, i) landmark
// i was placed (the viewer advances the panel and the label to i + 1), (5, 0) placement ended.
//
// Owned by the LabelManager like every label; it owns its measure drawings. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/draw/color.h"
#include "workbench/viewer2d/head_measure_show.h"
#include "workbench/viewer2d/label_interface.h"

namespace vx {

class LabelHeadCastMeasure : public LabelBase {
 public:
  static constexpr std::int32_t kModeFrame = 0;
  static constexpr std::int32_t kModeLandmarks = 2;
  // The drawing slots a new label has (all empty).
  static constexpr std::int32_t kInitialMeasureSlots = 128;
  // Points closer than this squared distance (image pixels) are the same point.
  static constexpr float kSamePoint = 0.001f;

  static constexpr platform::COLORREF kOutlineColour = platform::Rgb(0, 162, 232);
  static constexpr platform::COLORREF kGuideColour = platform::Rgb(255, 0, 0);
  static constexpr platform::COLORREF kCurrentColour = platform::Rgb(255, 255, 0);
  static constexpr platform::COLORREF kPlacedTextColour = platform::Rgb(38, 236, 235);

  explicit LabelHeadCastMeasure(LabelManager* manager);
  ~LabelHeadCastMeasure() override;

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  // 1 while the label is being built (the frame follows the pointer), else 0.
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;

  void SetCurrentLandmark(std::int32_t row) override { currentLandmark_ = row; }
  // 0 when the index is the highlighted one already, else stores it and returns 1.
  int SetHighlightedMeasure(std::int32_t index) override;
  int GetHighlightedMeasure() const override { return highlightedMeasure_; }
  void SetPlacementMode(std::int32_t mode) override { headCastMode_ = mode; }
  // The point of landmark i and its index in the point list; -1 for i outside 0 to 60, -2 when
  // the landmark is not placed.
  int GetLandmarkPoint(std::int32_t landmark, Point3* point) const override;
  // The points are looked up in the point list; one that is not there gives index -1, and the
  // drawing then draws nothing.
  void SetMeasureLandmarks(std::int32_t measureKind, const Point3* points, std::int32_t count,
                           std::int32_t measureIndex) override;
  void BeginMeasure(std::int32_t measureKind, std::int32_t measureIndex) override {
    MeasureDrawingAt(measureKind, measureIndex);
  }

  // Null for a kind outside 0 to 4 or a negative index. Otherwise the drawing list takes
  // index + 1 entries, and entry n gets a new empty drawing of the kind unless it holds one of
  // that kind already.
  HeadMeasureShowInterface* MeasureDrawingAt(std::int32_t measureKind, std::int32_t index);
  // MeasureDrawingAt, then the drawing takes the point indices.
  void SetMeasureLandmarkIndices(std::int32_t measureKind, const std::vector<std::int32_t>& indices,
                                 std::int32_t index);

  std::int32_t CurrentLandmark() const { return currentLandmark_; }
  std::int32_t PlacementMode() const { return headCastMode_; }
  const std::vector<std::int32_t>& LandmarkSlots() const { return landmarkSlots_; }
  std::int32_t MeasureSlotCount() const { return static_cast<std::int32_t>(drawings_.size()); }
  // Null when the entry is empty or out of range.
  const HeadMeasureShowInterface* MeasureDrawing(std::int32_t index) const;
  // The smoothed outline of the last polyline drawn.
  const std::vector<Point3>& OutlinePoints() const { return outlinePoints_; }

  // The smoothed polyline through the points: cubic segments with int(|Pi - Pi+1| / 2) samples each
  // (a segment with none adds nothing) and the last point; two points stay as they are, fewer give
  // nothing. `samples` receives the count per segment.
  static void SmoothPolyline(const std::vector<Point3>& points, std::vector<Point3>* out,
                             std::vector<std::int32_t>* samples);

 private:
  // The index of a stored point within kSamePoint of p, or -1.
  std::int32_t FindPoint(const Point3& p) const;
  std::int32_t FindOrAddPoint(const Point3& p);
  void AddCornerAndMaybeCommit(const ViewContext& context, platform::Point point);
  // The guide: the outline and the reference landmarks mapped into the frame.
  void DrawFrame(const ViewContext& context, platform::DrawDC& dc, platform::Point a,
                 platform::Point b);
  int DrawPlacedLandmarks(const ViewContext& context, platform::DrawDC& dc) const;

  std::vector<std::int32_t> segmentSamples_;
  std::vector<Point3> outlinePoints_;
  std::vector<std::int32_t> landmarkSlots_;
  std::int32_t currentLandmark_ = -1;
  std::int32_t headCastMode_ = -1;
  std::vector<std::unique_ptr<HeadMeasureShowInterface>> drawings_;
  std::int32_t highlightedMeasure_ = -1;
};

}  // namespace vx
