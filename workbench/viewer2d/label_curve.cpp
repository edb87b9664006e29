/*
 * Records a curve either free-hand or as control points, and measures, moves and draws it.
 * imagePoints_ holds what the user entered; in smooth mode sampled_ is derived from it by
 * RebuildCurve and has to be rebuilt after each change of the control points. The first press
 * leaves the state new, and the following move or release picks the mode. Length and drawing then
 * use sampled_ for a smooth curve and imagePoints_ for a free-hand one.
 */
#include "workbench/viewer2d/label_curve.h"

#include <algorithm>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/label_line.h"

namespace vx {

namespace {

Point3 Plus(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 Minus(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Quarter(const Point3& a) { return {a.x / 4.0f, a.y / 4.0f, a.z / 4.0f}; }

}  // namespace

void SmoothControlPoints(const std::vector<Point3>& p, std::vector<std::int32_t>* counts,
                         std::vector<Point3>* out) {
  counts->clear();
  out->clear();
  const std::size_t n = p.size();
  if (n < 2) return;
  if (n == 2) {
    counts->push_back(0);
    *out = p;
    return;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double d = std::sqrt(static_cast<double>(p[i].x - p[i + 1].x) * (p[i].x - p[i + 1].x) +
                               static_cast<double>(p[i].y - p[i + 1].y) * (p[i].y - p[i + 1].y) +
                               static_cast<double>(p[i].z - p[i + 1].z) * (p[i].z - p[i + 1].z));
    // A segment longer than the sampler takes is sampled at its limit.
    counts->push_back(static_cast<std::int32_t>(std::min(d, 16777216.0)));
  }
  std::vector<Point3> samples;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::int32_t c = (*counts)[k];
    // A count of 0 would also make the step 1 / c below a division by zero.
    if (c <= 0) continue;
    // At an inner point the two controls lie on opposite sides, a quarter of the neighbours'
    // difference away, so segments join without a kink. For (0, 0), (8, 0), (8, 8) the controls
    // around (8, 0) are (6, -2) and (10, 2). At the curve's two ends the control is the end point
    // itself.
    const Point3 c1 = k == 0 ? p[0] : Plus(p[k], Quarter(Minus(p[k + 1], p[k - 1])));
    const Point3 c2 = k + 2 == n ? p[n - 1] : Minus(p[k + 1], Quarter(Minus(p[k + 2], p[k])));
    samples.resize(static_cast<std::size_t>(c));
    // The sampler takes the segment's end before its second control point.
    const int written =
        SampleCubicBezier(p[k], &c1, &p[k + 1], &c2, 1.0f / static_cast<float>(c), samples.data());
    // The clamp keeps the copied range inside the c samples allocated above.
    out->insert(out->end(), samples.begin(), samples.begin() + std::max(0, std::min(written, c)));
  }
  // Segments are sampled from their start and stop short of their end, which the next one
  // supplies; the last point has no successor and is added here.
  out->push_back(p[n - 1]);
}

void DrawOutlinedPolyline(platform::DrawDC& dc, const std::vector<platform::Point>& points,
                          platform::COLORREF colour) {
  if (points.size() < 2) return;
  // A setting below 1 is raised to a one-pixel pen.
  const int width = std::max(1, Settings().CurveLineWidth);
  const platform::Pen previous = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, width, 0});
  std::vector<platform::Point> shifted(points.size());
  const platform::Point offsets[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (const platform::Point& o : offsets) {
    for (std::size_t i = 0; i < points.size(); ++i)
      shifted[i] = {points[i].x + o.x, points[i].y + o.y};
    dc.Polyline(shifted.data(), static_cast<int>(shifted.size()));
  }
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, width, colour});
  dc.Polyline(points.data(), static_cast<int>(points.size()));
  dc.SelectPen(previous);
}

void LabelCurve::RebuildCurve() { SmoothControlPoints(imagePoints_, &segmentCounts_, &sampled_); }

float LabelCurve::LengthMm(const ViewContext& context) const {
  // In smooth mode the result is only as current as the last RebuildCurve.
  const std::vector<Point3>& line = mode_ == kSmooth ? sampled_ : imagePoints_;
  float sum = 0.0f;
  for (std::size_t i = 1; i < line.size(); ++i) sum += LengthInMm(context, line[i - 1], line[i]);
  return sum;
}

int LabelCurve::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                              platform::Point point) {
  if (state_ == kStateNew) {
    // The state stays new here, since the press alone does not tell a drag from a click.
    if (imagePoints_.empty()) AddScreenPoint(context, point);
    return 1;
  }
  if (state_ == kStateCreating) {
    if (mode_ == kSmooth) AddScreenPoint(context, point);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  return PressFinished(context, point);
}

int LabelCurve::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                            platform::Point point) {
  if (state_ == kStateNew) {
    if (imagePoints_.empty()) return 0;
    // A release at the press point is a click and starts a smooth curve; a drag has already
    // changed the state in OnMouseMove.
    if (point == context.dragStartPoint) {
      state_ = kStateCreating;
      mode_ = kSmooth;
    }
    return 1;
  }
  if (state_ == kStateCreating) {
    if (mode_ == kFreehand) Commit(context);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  if (HitTest(context, point) == kHitMeasure && point == context.dragStartPoint) {
    measureCaption_.ToggleShown();
    return 1;
  }
  return 0;
}

int LabelCurve::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                            platform::Point point) {
  const bool left = (flags & kMouseLeftButton) != 0;
  if (state_ == kStateNew) {
    if (!left || imagePoints_.empty() || point == context.dragStartPoint) return 0;
    AddScreenPoint(context, point);
    state_ = kStateCreating;
    mode_ = kFreehand;
    return 1;
  }
  if (state_ == kStateCreating) {
    // Moves that repeat the last position are left out, so they add no duplicate points.
    if (mode_ == kFreehand && left && point != context.lastPoint) AddScreenPoint(context, point);
    return 1;
  }
  if (state_ != kStateFinished) return 0;
  return MoveFinished(context, flags, point);
}

int LabelCurve::OnRButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                            platform::Point point) {
  if (state_ != kStateCreating || mode_ != kSmooth) return 0;
  // The right release contributes the last control point, so the samples are rebuilt after it and
  // before the commit.
  AddScreenPoint(context, point);
  RebuildCurve();
  Commit(context);
  return 1;
}

int LabelCurve::OnLButtonDblClk(const ViewContext& context, std::uint32_t /*flags*/,
                                platform::Point /*point*/) {
  if (state_ != kStateCreating || mode_ != kSmooth) return 0;
  // No point is added: the first press of the double click already went through OnLButtonDown.
  RebuildCurve();
  Commit(context);
  return 1;
}

LabelHitPart LabelCurve::OnDrag(const ViewContext& context, platform::Point point) {
  const int dx = point.x - context.lastPoint.x;
  const int dy = point.y - context.lastPoint.y;
  switch (hoveredPart_) {
    case kHitBody:
      TranslateBy(context, dx, dy);
      // The control points have moved, so the samples must follow; free-hand points are the curve
      // itself.
      if (mode_ == kSmooth) RebuildCurve();
      Notify(context, WM_LABEL_DELETE_AREA, 0, 1);
      break;
    case kHitCaption: caption_.Offset(dx, dy); break;
    case kHitMeasure: measureCaption_.Offset(dx, dy); break;
    default: break;
  }
  return hoveredPart_;
}

LabelHitPart LabelCurve::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  if (caption_.HitTestShown(point)) {
    hoveredPart_ = kHitCaption;
  } else if (measureCaption_.HitTestShown(point)) {
    hoveredPart_ = kHitMeasure;
  } else {
    hoveredIndex_ = FindSegment(context, point);
    if (hoveredIndex_ >= 0) hoveredPart_ = kHitBody;
  }
  return hoveredPart_;
}

int LabelCurve::Draw(const ViewContext& context, platform::DrawDC& dc) {
  caption_.ClearDrawn();
  measureCaption_.ClearDrawn();
  if (imagePoints_.empty()) {
    screenPoints_.clear();
    handlePoints_.clear();
    return 0;
  }
  const bool following = mode_ == kSmooth && state_ == kStateCreating;
  // The pointer joins the control points for this draw only, so the preview and its length reach
  // up to it. Between here and the pop_back below nothing may return early, or the pointer would
  // stay in the curve.
  if (following) imagePoints_.push_back(context.ToImage(context.lastPoint));
  if (mode_ == kSmooth) RebuildCurve();
  const std::vector<Point3>& line = mode_ == kSmooth ? sampled_ : imagePoints_;
  screenPoints_.clear();
  handlePoints_.clear();
  for (const Point3& p : line) {
    screenPoints_.push_back(context.ToScreen(p));
    handlePoints_.push_back(RoundToHandle(screenPoints_.back()));
  }
  measureCaption_.SetContent(LabelLine::FormatLength(LengthMm(context)));
  // This must wait until the projection and the length are done, because line refers to sampled_,
  // which the rebuild overwrites.
  if (following) {
    imagePoints_.pop_back();
    RebuildCurve();
  }

  const bool body = hoveredPart_ == kHitBody;
  if (handlePoints_.size() == 1) {
    // A single point so far: a dot where the curve starts.
    const platform::Point p = handlePoints_[0];
    dc.FillRect({p.x - 1, p.y - 1, p.x + 2, p.y + 2}, kLineColour);
  }
  DrawOutlinedPolyline(dc, handlePoints_, body ? kHoverColour : kLineColour);

  const platform::Point last = handlePoints_.back();
  if (body || hoveredPart_ == kHitMeasure ||
      measureCaption_.Placement() != LabelText::kPlaceholder) {
    platform::Point anchor = last;
    // Half the text size moves the length right and down from the last point, and the caption
    // further below right and up, so the two do not share an anchor. A 60 by 16 text gives 30 and
    // 8; 24 and 10 replace an extent of 0. Texts placed by the user get the plain point.
    if (measureCaption_.Placement() != LabelText::kUserPlaced) {
      const platform::Size size = dc.GetTextExtent(measureCaption_.Content());
      anchor.x += size.cx != 0 ? size.cx / 2 : 24;
      anchor.y += size.cy != 0 ? size.cy / 2 : 10;
    }
    measureCaption_.Draw(dc, anchor, hoveredPart_);
  }
  const bool captionSet = caption_.Placement() != LabelText::kPlaceholder;
  if (body || hoveredPart_ == kHitCaption || captionSet) {
    platform::Point anchor = last;
    if (caption_.Placement() != LabelText::kUserPlaced) {
      const platform::Size size =
          dc.GetTextExtent(captionSet ? caption_.Content() : caption_.Placeholder());
      anchor.x += size.cx != 0 ? size.cx / 2 : 24;
      anchor.y -= size.cy != 0 ? size.cy / 2 : 10;
    }
    caption_.Draw(dc, anchor, hoveredPart_);
  }
  return 1;
}

}  // namespace vx
