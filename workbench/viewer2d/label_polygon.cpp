/*
 * Turns mouse actions into a closed outline in image coordinates, draws it with its area and
 * texts, and rasterises it into a mask for pixel statistics. The first press only stores a point;
 * the next move or release picks free-hand or clicked mode. Drawing and mask building both run
 * OutlineFor and then ProjectOutline, which refills the shared screen points, handles and caption
 * anchor. HitTest records the hovered part that OnDrag and Draw use later. A finished outline
 * needs BuildRegionMask before AskForStatistics, because UpdateRegionStatistics reads that mask
 * back through the label's id.
 */
#include "workbench/viewer2d/label_polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "shared/mask_fill.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/region_stats.h"
#include "workbench/viewer2d/label_curve.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

namespace {

// Sets the cells of the line from a to b (both included) in a width x height mask; cells
// outside the mask are skipped.
void PlotLine(DibBuffer& mask, int x0, int y0, int x1, int y1, std::uint8_t value) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // Bresenham's line for all directions: dy is kept negative, so one error term serves both axes
  // and a pass may step in x, in y or in both. From (0,0) to (3,1), dx is 3, dy is -1 and error
  // starts at 2; the cells set are (0,0), (1,0), (2,1) and (3,1).
  int error = dx + dy;
  for (;;) {
    if (x0 >= 0 && y0 >= 0 && x0 < mask.width && y0 < mask.height)
      mask.pixels[static_cast<std::size_t>(y0) * static_cast<std::size_t>(mask.stride) +
                  static_cast<std::size_t>(x0)] = value;
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

}  // namespace

LabelPolygon::LabelPolygon(LabelManager* manager, std::int32_t kind)
    : LabelBase(manager, kind),
      areaText_("", LabelText::kMeasurePlaceholder, LabelText::kAnchored, kHitMeasure),
      statisticsText_("", LabelText::kMeasurePlaceholder, LabelText::kAnchored, kHitStatistics) {}

std::string LabelPolygon::FormatArea(float mm2) {
  char text[64];
  std::snprintf(text, sizeof text, "A:%0.1f mm", static_cast<double>(mm2));
  return text;
}

// Sums the cross products of neighbouring points and halves the result; the absolute value makes
// the drawing direction irrelevant. The square (0,0), (2,0), (2,2), (0,2) sums to 8 and gives 4.
// The wrap to index 0 closes an open list; when the list already repeats its first point, that
// last pair adds 0.
double LabelPolygon::OutlineArea(const std::vector<Point3>& points) {
  const std::size_t n = points.size();
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point3& a = points[i];
    const Point3& b = points[(i + 1) % n];
    sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return std::fabs(sum) / 2.0;
}

void LabelPolygon::SetStatistics(float maximum, float minimum, float mean) {
  const char* unit = modalityCode_ == 0 ? "HU" : "GS";
  char lines[3][64];
  std::snprintf(lines[0], sizeof lines[0], "Max: %0.0f %s", static_cast<double>(maximum), unit);
  std::snprintf(lines[1], sizeof lines[1], "Min: %0.0f %s", static_cast<double>(minimum), unit);
  std::snprintf(lines[2], sizeof lines[2], "Avg: %0.0f %s", static_cast<double>(mean), unit);
  statisticsText_.SetLines(lines[0], lines[1], lines[2]);
}

// Copies the origin, three floats, even when there is no mask, so only the returned pointer tells
// whether a region exists. The mask stays the label's own, and the next BuildRegionMask changes
// it.
const DibBuffer* LabelPolygon::GetRegion(float* origin) {
  if (origin != nullptr) std::memcpy(origin, regionOrigin_, sizeof regionOrigin_);
  if (regionMask_.pixels == nullptr || regionMask_.width <= 0 || regionMask_.height <= 0)
    return nullptr;
  return &regionMask_;
}

void LabelPolygon::SmoothOutline() {
  SmoothControlPoints(imagePoints_, &segmentSamples_, &smoothedPoints_);
}

void LabelPolygon::AppendBuildingPoints(const ViewContext& context,
                                        std::vector<Point3>* points) const {
  const Point3 pointer = context.ToImage(context.lastPoint);
  points->push_back(pointer);
  points->push_back(pointer);
  if (!imagePoints_.empty()) points->push_back(imagePoints_[0]);
}

void LabelPolygon::Close() {
  if (!imagePoints_.empty()) imagePoints_.push_back(imagePoints_[0]);
}

std::vector<Point3> LabelPolygon::OutlineFor(const ViewContext& context, bool building) {
  if (clickMode_ == kFreehand) {
    std::vector<Point3> outline = imagePoints_;
    // A free-hand outline shows closed while it is drawn.
    if (building && !outline.empty()) outline.push_back(outline[0]);
    return outline;
  }
  // SmoothOutline reads imagePoints_, so the building points are put there for the moment and cut
  // off again below. Without the resize every draw would add the pointer to the real vertices. In
  // the smoothing case smoothedPoints_ is left holding the curve of this call.
  const std::size_t placed = imagePoints_.size();
  if (building) AppendBuildingPoints(context, &imagePoints_);
  std::vector<Point3> outline;
  if (SmoothsClicks()) {
    SmoothOutline();
    outline = smoothedPoints_;
  } else {
    outline = imagePoints_;
  }
  imagePoints_.resize(placed);
  return outline;
}

void LabelPolygon::ProjectOutline(const ViewContext& context, const std::vector<Point3>& outline) {
  screenPoints_.clear();
  handlePoints_.clear();
  captionAnchor_ = {0, 0};
  for (const Point3& p : outline) {
    screenPoints_.push_back(context.ToScreen(p));
    const platform::Point h = RoundToHandle(screenPoints_.back());
    handlePoints_.push_back(h);
    // The anchor becomes the lowest handle on the screen, the first one on a tie, and stays at
    // (0,0) when no handle has a positive y.
    if (h.y > 0 && h.y > captionAnchor_.y) captionAnchor_ = h;
  }
}

void LabelPolygon::BuildRegionMask(const ViewContext& context) {
  ProjectOutline(context, OutlineFor(context, false));
  // The sizes go to zero before the early returns, so GetRegion then reports no region instead of
  // the mask of an earlier outline.
  regionMask_.width = regionMask_.height = 0;
  regionMask_.size = 0;
  regionOrigin_[0] = regionOrigin_[1] = regionOrigin_[2] = 0.0f;
  // A closed outline repeats its first point; below three corners it encloses nothing.
  std::size_t corners = screenPoints_.size();
  if (corners > 1 && RoundToHandle(screenPoints_.front()) == RoundToHandle(screenPoints_.back()))
    --corners;
  if (corners < 3) return;
  float minX = screenPoints_[0].x, maxX = minX, minY = screenPoints_[0].y, maxY = minY;
  for (const Point3& p : screenPoints_) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // The extent gets two spare cells on each side, so the outline does not touch the border and the
  // fill can run round it. With x from 10 to 20 the width is 15 and the origin 8; the outline
  // takes columns 2 to 12 and leaves 0, 1, 13 and 14 free.
  const double w = std::floor(static_cast<double>(maxX) - minX + 1.0 + 4.0);
  const double h = std::floor(static_cast<double>(maxY) - minY + 1.0 + 4.0);
  // Checked in double before the casts, so neither the product nor the conversion to int32 can
  // overflow; the negated tests also turn away NaN.
  if (!(w > 0.0) || !(h > 0.0) || w * h > static_cast<double>(kMaxMaskCells)) return;
  const std::int32_t width = static_cast<std::int32_t>(w);
  const std::int32_t height = static_cast<std::int32_t>(h);
  regionOrigin_[0] = minX - 2.0f;
  regionOrigin_[1] = minY - 2.0f;
  ResizeMask8(regionMask_, width, height, false);
  // Every cell starts as inside. The outline is drawn next and the fill then turns what lies
  // beyond it to outside, so the order of these three steps matters.
  std::memset(regionMask_.pixels, kInside, static_cast<std::size_t>(regionMask_.size));
  auto cell = [&](const Point3& p, int* x, int* y) {
    *x = static_cast<int>(p.x - regionOrigin_[0]);
    *y = static_cast<int>(p.y - regionOrigin_[1]);
  };
  // Starting from the last point joins it to the first, which closes an outline whose end is open;
  // for a closed one this first line is a single cell.
  int px = 0, py = 0;
  cell(screenPoints_.back(), &px, &py);
  for (const Point3& p : screenPoints_) {
    int x = 0, y = 0;
    cell(p, &x, &y);
    PlotLine(regionMask_, px, py, x, y, kOutline);
    px = x;
    py = y;
  }
  // Everything reached from the margin is outside; the fill's span stack grows as needed.
  MaskRegionFill fill;
  fill.width = width;
  fill.height = height;
  fill.data = regionMask_.pixels;
  fill.fillValue = kOutside;
  fill.targetValue = kInside;
  fill.outlineValue = kOutline;
  fill.FillFirstRegion();
}

void LabelPolygon::AskForStatistics(const ViewContext& context) const {
  Notify(context, WM_LABEL_REGION_STATS, static_cast<std::uintptr_t>(id_), 0);
}

void LabelPolygon::MoveBy(const ViewContext& context, int dx, int dy) {
  TranslateBy(context, dx, dy);
}

void LabelPolygon::FinishClicked(const ViewContext& context) {
  const Point3 pointer = context.ToImage(context.lastPoint);
  imagePoints_.push_back(pointer);
  imagePoints_.push_back(pointer);
  Close();
  if (SmoothsClicks()) SmoothOutline();
  Commit(context);
  BuildRegionMask(context);
}

int LabelPolygon::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                                platform::Point point) {
  // The first press stores a point but leaves the state new; OnMouseMove then chooses free-hand,
  // or OnLButtonUp at the same spot chooses clicks.
  if (state_ == kStateNew) {
    AddScreenPoint(context, point);
    return 1;
  }
  if (state_ == kStateCreating) {
    AddScreenPoint(context, point);
    if (clickMode_ == kClicked) return 1;
    Commit(context);
    BuildRegionMask(context);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  return PressFinished(context, point);
}

int LabelPolygon::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                              platform::Point point) {
  const bool left = (flags & kMouseLeftButton) != 0;
  if (state_ == kStateNew) {
    if (!left || imagePoints_.empty() || point == context.dragStartPoint) return 0;
    AddScreenPoint(context, point);
    state_ = kStateCreating;
    clickMode_ = kFreehand;
    return 1;
  }
  if (state_ == kStateCreating) {
    if (clickMode_ != kFreehand) return 0;
    // Positions equal to the last one are skipped, so a resting pointer does not pile up identical
    // vertices.
    if (left && point != context.lastPoint) AddScreenPoint(context, point);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  return MoveFinished(context, flags, point);
}

int LabelPolygon::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                              platform::Point point) {
  if (state_ == kStateNew) {
    if (imagePoints_.empty() || point != context.dragStartPoint) return 0;
    state_ = kStateCreating;
    clickMode_ = kClicked;
    return 1;
  }
  if (state_ == kStateCreating) {
    if (clickMode_ == kClicked || imagePoints_.empty()) return 1;
    // The outline is closed, then finished, then masked, and only then are the statistics asked
    // for, since UpdateRegionStatistics returns without values when there is no mask.
    Close();
    Commit(context);
    BuildRegionMask(context);
    AskForStatistics(context);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  const LabelHitPart part = HitTest(context, point);
  if ((part == kHitMeasure || part == kHitStatistics) && point == context.dragStartPoint) {
    (part == kHitMeasure ? static_cast<LabelText&>(areaText_)
                         : static_cast<LabelText&>(statisticsText_))
        .Reanchor();
    return 1;
  }
  return 0;
}

int LabelPolygon::OnLButtonDblClk(const ViewContext& context, std::uint32_t /*flags*/,
                                  platform::Point /*point*/) {
  if (state_ != kStateCreating || clickMode_ != kClicked) return 0;
  FinishClicked(context);
  // Statistics at once, as a free-hand outline gets them at its release.
  if (AsksForStatistics()) AskForStatistics(context);
  return 1;
}

int LabelPolygon::OnRButtonUp(const ViewContext& context, std::uint32_t flags,
                              platform::Point point) {
  // The qualified name bypasses virtual dispatch, so a derived class's own double-click handling
  // is not run from here.
  return LabelPolygon::OnLButtonDblClk(context, flags, point);
}

LabelHitPart LabelPolygon::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  if (clickMode_ != kFreehand && clickMode_ != kClicked) return hoveredPart_;
  if (caption_.HitTestShown(point)) {
    hoveredPart_ = kHitCaption;
  } else if (areaText_.HitTestShown(point)) {
    hoveredPart_ = kHitMeasure;
  } else if (statisticsText_.HitTestShown(point)) {
    hoveredPart_ = kHitStatistics;
  } else {
    hoveredIndex_ = FindSegment(context, point);
    if (hoveredIndex_ >= 0) hoveredPart_ = kHitBody;
  }
  return hoveredPart_;
}

LabelHitPart LabelPolygon::OnDrag(const ViewContext& context, platform::Point point) {
  // The step is measured from the previous pointer position, so successive drags add up. The part
  // comes from the last HitTest, which has to run first.
  const int dx = point.x - context.lastPoint.x;
  const int dy = point.y - context.lastPoint.y;
  switch (hoveredPart_) {
    case kHitBody:
      MoveBy(context, dx, dy);
      // The mask is made again from the moved outline under the view of this drag, so the
      // statistics stay right also after the view was panned or zoomed.
      BuildRegionMask(context);
      if (AsksForStatistics()) AskForStatistics(context);
      Notify(context, WM_LABEL_DELETE_AREA, 0, 1);
      break;
    case kHitCaption: caption_.Offset(dx, dy); break;
    case kHitMeasure: areaText_.Offset(dx, dy); break;
    case kHitStatistics: statisticsText_.Offset(dx, dy); break;
    default: break;
  }
  return hoveredPart_;
}

void LabelPolygon::DrawOutline(const ViewContext& /*context*/, platform::DrawDC& dc) {
  DrawOutlinedPolyline(dc, handlePoints_, hoveredPart_ == kHitBody ? kHoverColour : kLineColour);
}

int LabelPolygon::Draw(const ViewContext& context, platform::DrawDC& dc) {
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  areaText_.ClearDrawn();
  statisticsText_.ClearDrawn();
  if (imagePoints_.empty()) {
    screenPoints_.clear();
    handlePoints_.clear();
    return 0;
  }
  const std::vector<Point3> outline = OutlineFor(context, state_ == kStateCreating);
  // Projection comes before drawing because DrawOutline takes the handles and DrawTexts the anchor
  // from it. The area uses the image points instead, so zooming does not change it.
  ProjectOutline(context, outline);
  DrawOutline(context, dc);
  areaMm2_ = AreaInMm2(context, OutlineArea(outline));
  areaText_.SetContent(FormatArea(areaMm2_));
  if (ShowsTexts()) DrawTexts(dc);
  return 1;
}

void LabelPolygon::DrawTexts(platform::DrawDC& dc) {
  const platform::Point anchor = captionAnchor_;
  const bool body = hoveredPart_ == kHitBody;
  if (body || hoveredPart_ == kHitMeasure || areaText_.Placement() != LabelText::kPlaceholder) {
    platform::Point at = anchor;
    if (areaText_.Placement() != LabelText::kUserPlaced) {
      const platform::Size size = dc.GetTextExtent(areaText_.Content());
      at.x += size.cx != 0 ? size.cx / 2 : 24;
      at.y += size.cy != 0 ? size.cy / 2 : 10;
    }
    areaText_.Draw(dc, at, hoveredPart_);
  }
  const bool captionSet = caption_.Placement() != LabelText::kPlaceholder;
  const platform::Size captionSize =
      dc.GetTextExtent(captionSet ? caption_.Content() : caption_.Placeholder());
  if (body || hoveredPart_ == kHitCaption || captionSet) {
    platform::Point at = anchor;
    if (caption_.Placement() != LabelText::kUserPlaced) {
      at.x += captionSize.cx != 0 ? captionSize.cx / 2 : 24;
      at.y -= captionSize.cy != 0 ? captionSize.cy / 2 : 10;
    }
    caption_.Draw(dc, at, hoveredPart_);
  }
  if (body || hoveredPart_ == kHitStatistics ||
      statisticsText_.Placement() != LabelText::kPlaceholder) {
    platform::Point at = anchor;
    if (statisticsText_.Placement() != LabelText::kUserPlaced) {
      const int lineHeight = captionSize.cy != 0 ? captionSize.cy : 20;
      at.x += captionSize.cx != 0 ? captionSize.cx / 2 : 24;
      at.y += lineHeight / 2;
      // Leaves one line for the area while that still hangs on the anchor. With a caption of 80 by
      // 16 and the anchor at (100,200), the statistics go to (140,224), or to (140,208) once the
      // user has placed the area elsewhere.
      if (areaText_.Placement() != LabelText::kUserPlaced) at.y += lineHeight;
    }
    statisticsText_.Draw(dc, at, hoveredPart_);
  }
}

void UpdateRegionStatistics(LabelManager& labels, std::int32_t id, FileEntity* series,
                            FrameRenderRequest& request) {
  LabelInterface* label = labels.FindLabel(id);
  if (label == nullptr || series == nullptr) return;
  float origin[3] = {0.0f, 0.0f, 0.0f};
  const DibBuffer* mask = label->GetRegion(origin);
  if (mask == nullptr) return;
  float result[3] = {0.0f, 0.0f, 0.0f};
  series->ComputeRegionStatistics(mask, &request, origin, result);
  // The code goes in before the values, since SetStatistics picks HU or GS as it formats the
  // lines. The result array holds maximum, minimum and mean in that order.
  label->SetModalityCode(series->GetModalityCode());
  label->SetStatistics(result[0], result[1], result[2]);
}

}  // namespace vx
