// The polygon label (kind 4, 曲面): a closed outline on the shown frame with its area
// "A:%0.1f mm²" and the maximum, minimum and mean pixel value inside it ("Max: %0.0f HU" on CT,
// "... GS" otherwise).
//
// Drawn free-hand (press, drag, release) or vertex by vertex (a click starts; clicks add
// vertices; a double click or a right release finishes, and the clicked vertices are joined by a
// smooth curve). When it is finished, and while its body is dragged, the label rasterises its
// outline into a region mask in view pixels (255 outside, 128 on the outline, 0 inside; GetRegion)
// and asks the viewer for the statistics (WM_LABEL_REGION_STATS with its id), on either way of
// finishing. The area uses both pixel spacings.
//
// It is also the base of the region-marking labels (label_sign.h), which reuse its outline,
// smoothing and region mask through the protected hooks below.
// UI thread only, owned by the LabelManager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/buffers.h"
#include "workbench/viewer2d/label_interface.h"

namespace vx {

class FileEntity;
struct FrameRenderRequest;

class LabelPolygon : public LabelBase {
 public:
  static constexpr platform::COLORREF kLineColour = 0xFFFFFF;
  static constexpr platform::COLORREF kHoverColour = 0x00FFFF;  // yellow
  static constexpr std::int32_t kFreehand = 0;
  static constexpr std::int32_t kClicked = 1;
  // Mask cells.
  static constexpr std::uint8_t kInside = 0;
  static constexpr std::uint8_t kOutline = 128;
  static constexpr std::uint8_t kOutside = 255;
  // A mask is made for outlines up to this many cells (an 8192 x 8192 view); a larger outline,
  // only reached at extreme zoom, gets none (and so no statistics).
  static constexpr std::int64_t kMaxMaskCells = 8192LL * 8192LL;

  explicit LabelPolygon(LabelManager* manager) : LabelPolygon(manager, kLabelPolygon) {}

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnLButtonDblClk(const ViewContext& context, std::uint32_t flags,
                      platform::Point point) override;
  int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;
  // The region mask (null while there is none) and its origin in view pixels.
  const DibBuffer* GetRegion(float* origin) override;
  // "Max: %0.0f HU" ... on CT (modality code 0), "... GS" otherwise.
  void SetStatistics(float maximum, float minimum, float mean) override;

  // The outline in view pixels from the vertices as they stand (smoothed in click mode), then
  // the region mask from it; no mask below three points or for an outline too large.
  void BuildRegionMask(const ViewContext& context);
  // The smoothed outline of the vertices (click mode).
  void SmoothOutline();

  std::int32_t ClickMode() const { return clickMode_; }
  const std::vector<Point3>& SmoothedPoints() const { return smoothedPoints_; }
  const std::vector<std::int32_t>& SegmentSamples() const { return segmentSamples_; }
  const LabelTextArea& AreaText() const { return areaText_; }
  const LabelText3& StatisticsText() const { return statisticsText_; }
  platform::Point CaptionAnchor() const { return captionAnchor_; }
  const DibBuffer& RegionMask() const { return regionMask_; }
  // The area in square millimetres of the last draw.
  float AreaMm2() const { return areaMm2_; }
  // "A:%0.1f mm".
  static std::string FormatArea(float mm2);
  // Absolute shoelace area in square image pixels of the points' x and y (a closed outline
  // repeats its first point; crossing parts cancel).
  static double OutlineArea(const std::vector<Point3>& points);

 protected:
  LabelPolygon(LabelManager* manager, std::int32_t kind);

  // ---- hooks of the region-marking labels ----
  // Click mode joins the vertices by a smooth curve (else straight segments).
  virtual bool SmoothsClicks() const { return true; }
  // The points shown after the vertices while a click-mode outline is built: the pointer twice
  // and then the first vertex, so the outline shows closed.
  virtual void AppendBuildingPoints(const ViewContext& context, std::vector<Point3>* points) const;
  // The polygon shows its area, caption and statistics; the marking labels show no texts.
  virtual bool ShowsTexts() const { return true; }
  // Finishing asks the viewer for the statistics.
  virtual bool AsksForStatistics() const { return true; }
  // Draws the outline of the handle points.
  virtual void DrawOutline(const ViewContext& context, platform::DrawDC& dc);

  // Closes the outline (a copy of the first vertex).
  void Close();
  // The outline for a draw: the vertices, with the building points while in state 1, smoothed
  // in click mode when the kind smooths.
  std::vector<Point3> OutlineFor(const ViewContext& context, bool building);
  // The screen points, handles and caption anchor of an outline.
  void ProjectOutline(const ViewContext& context, const std::vector<Point3>& outline);
  // Click mode, state 1: the pointer twice, closed, finished (Commit) with its mask.
  void FinishClicked(const ViewContext& context);
  void AskForStatistics(const ViewContext& context) const;
  // Moves every vertex by a view displacement.
  void MoveBy(const ViewContext& context, int dx, int dy);

  std::vector<std::int32_t> segmentSamples_;
  std::vector<Point3> smoothedPoints_;
  LabelTextArea areaText_;
  LabelText3 statisticsText_;
  platform::Point captionAnchor_{0, 0};
  std::int32_t clickMode_ = kFreehand;
  DibBuffer regionMask_;
  float regionOrigin_[3] = {0.0f, 0.0f, 0.0f};
  float areaMm2_ = 0.0f;

 private:
  void DrawTexts(platform::DrawDC& dc);
};

// The viewer's answer to WM_LABEL_REGION_STATS: the statistics of the label's region on the
// shown frame, its modality code and the values handed to the label. Nothing when the label,
// its region or the series is missing. `request` is the viewer's current render request (view
// transform, window, frame).
void UpdateRegionStatistics(LabelManager& labels, std::int32_t id, FileEntity* series,
                            FrameRenderRequest& request);

}  // namespace vx
