/*
 * Fits a reference head outline into a frame the user drags, and in a second mode collects
 * landmark points and draws measures over them. headCastMode_ decides which mouse actions count:
 * in frame mode imagePoints_ holds two opposite corners, in landmark mode the placed points.
 * landmarkSlots_ maps a landmark to its index in imagePoints_, and the measure drawings refer to
 * points by index as well, so the order of the points must not change. Placements and repaints are
 * announced through WM_CEPH_ACTION.
 */
#include "workbench/viewer2d/label_head.h"

#include <algorithm>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/ceph_reference.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

namespace {

// WM_CEPH_ACTION kinds the label sends.
constexpr std::uintptr_t kActionRepaintPanel = 3;
constexpr std::uintptr_t kActionLandmarkPlaced = 4;
constexpr std::uintptr_t kActionPlacementEnded = 5;

Point3 Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Quarter(const Point3& a) { return {a.x / 4.0f, a.y / 4.0f, a.z / 4.0f}; }

// A point of the reference frame inside the user's frame (left, top, width, height).
struct FrameMap {
  int left, top, width, height;
  // Turns the position into a fraction of the reference frame and applies it to the user's frame;
  // adding 0.5 before the cast rounds to the nearest pixel. The middle of the reference width in a
  // frame with left 100 and width 200 gives 100 + int(100.5) = 200.
  platform::Point Map(int x, int y) const {
    const float fx =
        static_cast<float>(x - kCephReferenceLeft) / static_cast<float>(kCephReferenceWidth);
    const float fy =
        static_cast<float>(y - kCephReferenceTop) / static_cast<float>(kCephReferenceHeight);
    return {left + static_cast<int>(static_cast<float>(width) * fx + 0.5f),
            top + static_cast<int>(static_cast<float>(height) * fy + 0.5f)};
  }
};

}  // namespace

// A slot of -1 means that the landmark has not been placed; the drawings start as null entries and
// are made when a measure is set.
LabelHeadCastMeasure::LabelHeadCastMeasure(LabelManager* manager)
    : LabelBase(manager, kLabelHeadCastMeasure),
      landmarkSlots_(kCephLandmarkCount, -1),
      drawings_(kInitialMeasureSlots) {
  // The abbreviations drawn next to the landmarks come from the table.
  BuildCephLandmarkTable();
}

LabelHeadCastMeasure::~LabelHeadCastMeasure() = default;

// ---- mouse -----------------------------------------------------------------------------------

void LabelHeadCastMeasure::AddCornerAndMaybeCommit(const ViewContext& context,
                                                   platform::Point point) {
  // Press and release both come through here: the press adds the first corner, the release the
  // second, and the label is committed as soon as there are two.
  if (imagePoints_.size() < 2) AddScreenPoint(context, point);
  if (imagePoints_.size() >= 2) Commit(context);
}

int LabelHeadCastMeasure::OnLButtonDown(const ViewContext& context, std::uint32_t /*flags*/,
                                        platform::Point point) {
  if (headCastMode_ == kModeFrame) {
    if (state_ == kStateNew) {
      state_ = kStateCreating;
      frameIndex_ = context.frameIndex;
    }
    if (state_ != kStateCreating) return 0;
    AddCornerAndMaybeCommit(context, point);
    return 1;
  }
  if (headCastMode_ != kModeLandmarks) return 0;
  if (state_ == kStateNew) {
    state_ = kStateCreating;
    frameIndex_ = context.frameIndex;
  }
  if (state_ != kStateCreating) return 0;
  // The point is stored even when no landmark is current. A press on an existing point reuses its
  // index, so several landmarks can share one point.
  const std::int32_t index = FindOrAddPoint(context.ToImage(point));
  if (currentLandmark_ >= 0 && currentLandmark_ < kCephLandmarkCount) {
    const std::int32_t landmark = currentLandmark_;
    // The slot is filled before the notifications go out, so a receiver asking GetLandmarkPoint
    // finds the new position. Placing a landmark again redirects its slot; the earlier point
    // stays, which keeps the other indices valid.
    landmarkSlots_[static_cast<std::size_t>(landmark)] = index;
    Notify(context, WM_CEPH_ACTION, kActionLandmarkPlaced, landmark);
    Notify(context, WM_CEPH_ACTION, kActionRepaintPanel, 0);
  }
  return 0;
}

int LabelHeadCastMeasure::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                                      platform::Point point) {
  if (headCastMode_ != kModeFrame) return 0;
  int result = 0;
  if (state_ == kStateCreating) {
    AddCornerAndMaybeCommit(context, point);
    result = 1;
  }
  // Sent on each release in frame mode, whether or not a corner was added.
  Notify(context, WM_CEPH_ACTION, kActionRepaintPanel, 0);
  return result;
}

int LabelHeadCastMeasure::OnMouseMove(const ViewContext& /*context*/, std::uint32_t /*flags*/,
                                      platform::Point /*point*/) {
  return state_ == kStateCreating ? 1 : 0;
}

int LabelHeadCastMeasure::OnRButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                                      platform::Point /*point*/) {
  if (headCastMode_ != kModeLandmarks) return 0;
  Commit(context);
  Notify(context, WM_CEPH_ACTION, kActionPlacementEnded, 0);
  return 0;
}

// ---- points and measures ---------------------------------------------------------------------

std::int32_t LabelHeadCastMeasure::FindPoint(const Point3& p) const {
  for (std::size_t i = 0; i < imagePoints_.size(); ++i) {
    const Point3 d = Sub(imagePoints_[i], p);
    // kSamePoint is compared with the squared distance; the first point close enough wins.
    if (d.x * d.x + d.y * d.y + d.z * d.z < kSamePoint) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t LabelHeadCastMeasure::FindOrAddPoint(const Point3& p) {
  const std::int32_t found = FindPoint(p);
  if (found >= 0) return found;
  imagePoints_.push_back({p.x, p.y, 0.0f});
  return static_cast<std::int32_t>(imagePoints_.size()) - 1;
}

// Returns the index into imagePoints_, -1 for a landmark number out of range, or -2 for one
// without a valid point. *point is written only on success, and a null pointer is accepted when
// just the index is wanted.
int LabelHeadCastMeasure::GetLandmarkPoint(std::int32_t landmark, Point3* point) const {
  if (landmark < 0 || landmark >= kCephLandmarkCount) return -1;
  const std::int32_t index = landmarkSlots_[static_cast<std::size_t>(landmark)];
  if (index < 0 || index >= static_cast<std::int32_t>(imagePoints_.size())) return -2;
  if (point != nullptr) *point = imagePoints_[static_cast<std::size_t>(index)];
  return index;
}

// The return value tells whether the highlight changed. The index is not checked here, because
// MeasureDrawing answers null for one out of range and Draw then skips it.
int LabelHeadCastMeasure::SetHighlightedMeasure(std::int32_t index) {
  if (index == highlightedMeasure_) return 0;
  highlightedMeasure_ = index;
  return 1;
}

HeadMeasureShowInterface* LabelHeadCastMeasure::MeasureDrawingAt(std::int32_t measureKind,
                                                                 std::int32_t index) {
  if (measureKind < 0 || measureKind >= kMeasureKindCount || index < 0) return nullptr;
  drawings_.resize(static_cast<std::size_t>(index) + 1);
  std::unique_ptr<HeadMeasureShowInterface>& entry = drawings_[static_cast<std::size_t>(index)];
  // A drawing of the same kind is reused; an empty slot or another kind gets a new one, which
  // destroys the old drawing. drawings_ keeps ownership, so callers must not delete the returned
  // pointer.
  if (entry == nullptr || entry->Kind() != measureKind) entry = MakeHeadMeasureShow(measureKind);
  return entry.get();
}

void LabelHeadCastMeasure::SetMeasureLandmarkIndices(std::int32_t measureKind,
                                                     const std::vector<std::int32_t>& indices,
                                                     std::int32_t index) {
  if (HeadMeasureShowInterface* drawing = MeasureDrawingAt(measureKind, index))
    drawing->SetLandmarkIndices(indices);
}

void LabelHeadCastMeasure::SetMeasureLandmarks(std::int32_t measureKind, const Point3* points,
                                               std::int32_t count, std::int32_t measureIndex) {
  std::vector<std::int32_t> indices;
  // A position that matches no stored point is entered as -1, so the remaining indices keep their
  // places in the list. Null points give an empty list.
  for (std::int32_t i = 0; points != nullptr && i < count; ++i)
    indices.push_back(FindPoint(points[i]));
  SetMeasureLandmarkIndices(measureKind, indices, measureIndex);
}

const HeadMeasureShowInterface* LabelHeadCastMeasure::MeasureDrawing(std::int32_t index) const {
  if (index < 0 || index >= static_cast<std::int32_t>(drawings_.size())) return nullptr;
  return drawings_[static_cast<std::size_t>(index)].get();
}

// ---- drawing ---------------------------------------------------------------------------------

void LabelHeadCastMeasure::SmoothPolyline(const std::vector<Point3>& points,
                                          std::vector<Point3>* out,
                                          std::vector<std::int32_t>* samples) {
  out->clear();
  samples->clear();
  const std::size_t n = points.size();
  if (n < 2) return;
  if (n == 2) {
    *out = points;
    return;
  }
  std::vector<Point3> curve;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Point3& p = points[i];
    const Point3& q = points[i + 1];
    const Point3 d = Sub(q, p);
    // Roughly one sample per two units of length, truncated: a segment of length 9 gets 4 samples
    // and a step of 0.25. Below length 2 the count is 0; it is still recorded, but the segment
    // adds no samples.
    const int k = static_cast<int>(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.5f);
    samples->push_back(k);
    if (k <= 0) continue;
    // Inner controls sit a quarter of the neighbours' difference from their point, on opposite
    // sides, so the tangent carries over from one segment to the next. The outermost controls
    // coincide with the end points.
    const Point3 c1 = i == 0 ? p : Add(p, Quarter(Sub(q, points[i - 1])));
    const Point3 c2 = i + 2 == n ? q : Add(q, Quarter(Sub(p, points[i + 2])));
    curve.resize(static_cast<std::size_t>(k));
    const int written =
        SampleCubicBezier(p, &c1, &q, &c2, 1.0f / static_cast<float>(k), curve.data());
    out->insert(out->end(), curve.begin(), curve.begin() + written);
  }
  // The end of the last segment is not among its samples, so it is added separately.
  out->push_back(points[n - 1]);
}

void LabelHeadCastMeasure::DrawFrame(const ViewContext& /*context*/, platform::DrawDC& dc,
                                     platform::Point a, platform::Point b) {
  handlePoints_ = {a, b};
  // Minimum and absolute difference make the frame independent of which corner was set first and
  // of the drag direction.
  const FrameMap frame{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                       std::abs(b.y - a.y)};
  const CephReferenceOutline& outline = CephOutline();

  const platform::Pen previousPen =
      dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 2, kOutlineColour});
  std::vector<Point3> reference;
  for (const std::vector<int>& polyline : outline.polylines) {
    reference.clear();
    for (int v : polyline) {
      const CephVertex& vertex = outline.vertices[static_cast<std::size_t>(v)];
      reference.push_back({static_cast<float>(vertex.x), static_cast<float>(vertex.y), 0.0f});
    }
    // Smoothing happens in reference coordinates and mapping afterwards, so the number of samples
    // does not depend on the frame's size. Both members are scratch space, overwritten by each
    // polyline.
    SmoothPolyline(reference, &outlinePoints_, &segmentSamples_);
    for (std::size_t i = 0; i < outlinePoints_.size(); ++i) {
      const platform::Point s = frame.Map(static_cast<int>(outlinePoints_[i].x + 0.5f),
                                          static_cast<int>(outlinePoints_[i].y + 0.5f));
      if (i == 0)
        dc.MoveTo(s.x, s.y);
      else
        dc.LineTo(s.x, s.y);
    }
  }

  // The pen returned here is the outline pen and is dropped; previousPen still holds the caller's
  // for the end.
  dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, kGuideColour});
  const platform::Brush previousBrush = dc.SelectBrush(platform::Brush::Solid(kGuideColour));
  const platform::COLORREF previousText = dc.SetTextColor(kGuideColour);
  const CephLandmarkTable& table = CephLandmarks();
  for (int i = 0; i < kCephLandmarkCount; ++i) {
    const int v = outline.landmarkVertex[static_cast<std::size_t>(i)];
    // A negative vertex marks a landmark that has no place on the outline.
    if (v < 0) continue;
    const CephVertex& vertex = outline.vertices[static_cast<std::size_t>(v)];
    const platform::Point s = frame.Map(vertex.x, vertex.y);
    dc.Ellipse(s.x - 2, s.y - 2, s.x + 2, s.y + 2);
    // The current landmark gets a larger square over its dot. The guide brush has to be selected
    // again afterwards, or the following dots would take the highlight colour.
    if (i == currentLandmark_) {
      dc.SelectBrush(platform::Brush::Solid(kCurrentColour));
      dc.Rectangle(s.x - 5, s.y - 5, s.x + 5, s.y + 5);
      dc.SelectBrush(platform::Brush::Solid(kGuideColour));
    }
    dc.TextOut(s.x + 4, s.y - 8, table[static_cast<std::size_t>(i)].abbreviation);
  }
  dc.SetTextColor(previousText);
  dc.SelectBrush(previousBrush);
  dc.SelectPen(previousPen);
}

int LabelHeadCastMeasure::DrawPlacedLandmarks(const ViewContext& context,
                                              platform::DrawDC& dc) const {
  const CephLandmarkTable& table = CephLandmarks();
  const platform::Pen previousPen =
      dc.SelectPen(platform::Pen{platform::PenStyle::Solid, 1, kGuideColour});
  const platform::Brush previousBrush = dc.SelectBrush(platform::Brush::Solid(kGuideColour));
  const platform::COLORREF previousText = dc.SetTextColor(kPlacedTextColour);
  int drawn = 0;
  for (int i = 0; i < kCephLandmarkCount; ++i) {
    Point3 image;
    // Both negative answers, including the one for a landmark not yet placed, are skipped.
    if (GetLandmarkPoint(i, &image) < 0) continue;
    const platform::Point s = HeadMeasureShowBase::ToScreenPoint(context, image);
    dc.Ellipse(s.x - 2, s.y - 2, s.x + 2, s.y + 2);
    dc.TextOut(s.x + 4, s.y - 8, table[static_cast<std::size_t>(i)].abbreviation);
    drawn = 1;
  }
  dc.SetTextColor(previousText);
  dc.SelectBrush(previousBrush);
  dc.SelectPen(previousPen);
  return drawn;
}

int LabelHeadCastMeasure::Draw(const ViewContext& context, platform::DrawDC& dc) {
  int drawn = 0;
  if (headCastMode_ == kModeFrame) {
    if (imagePoints_.empty()) return 0;
    const platform::Point first = HeadMeasureShowBase::ToScreenPoint(context, imagePoints_[0]);
    // With one corner set the frame stretches to the pointer's last position as a preview; with
    // two it uses the stored corners.
    if (imagePoints_.size() == 1) {
      DrawFrame(context, dc, first, context.lastPoint);
      drawn = 1;
    } else if (imagePoints_.size() == 2) {
      DrawFrame(context, dc, first, HeadMeasureShowBase::ToScreenPoint(context, imagePoints_[1]));
      drawn = 1;
    }
  } else if (headCastMode_ == kModeLandmarks) {
    drawn = DrawPlacedLandmarks(context, dc);
  }
  // Drawn last, so the highlighted measure lies on top in either mode. It gets the whole of
  // imagePoints_ to look its indices up in, and it does not affect the return value.
  if (const HeadMeasureShowInterface* drawing = MeasureDrawing(highlightedMeasure_))
    drawing->Draw(context, dc, imagePoints_);
  return drawn;
}

}  // namespace vx
