/*
 * Carries a point-based label through its life: state 0 ignores presses for placing, state 1
 * collects points from left presses, and state 2 lets the active label be dragged. Presses map the
 * canvas position into points_, CheckComplete ends the collecting, and later moves and the release
 * go through DragStep, which rebuilds points_ from savedPoints_. Drawing maps the stored points
 * back to canvas NDC for the view at hand. The derived labels add a cross, a slice fill on release
 * and value statistics, and reuse this mouse handling. Handlers hold a DispatchScope while they
 * work, so that a label deleted by a message is not freed under them.
 */
#include "workstation/labels/label_point.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"

namespace vx::tridex {

namespace {

Point3 Transform(const float* m, const Point3& p) {
  const float in[3] = {p.x, p.y, p.z};
  float out[3];
  TransformPoint3(out, in, m);
  return {out[0], out[1], out[2]};
}

}  // namespace

// ---- LabelPoint --------------------------------------------------------------------------------

LabelPoint::LabelPoint(LabelManager* manager) : LabelBase(manager) {
  type_ = kLabelTypePoint;
  pointsToFinish_ = 1;
  coordMode_ = 0;
  points_.growBy = 1;
  savedPoints_.growBy = 1;
}

bool LabelPoint::IsActive() const {
  return manager_ != nullptr && manager_->GetActiveLabel() == this;
}

// Screen mode, or a missing window, keeps x and y as stored and drops z; otherwise the result
// keeps the z of the transformed point, which the drawing code here ignores.
Point3 LabelPoint::ToViewNdc(const WindowInterface* window, const Point3& point) const {
  if (coordMode_ == 1 || window == nullptr) return {point.x, point.y, 0.0f};
  return Transform(window->GetModelMatrix(), point);
}

int LabelPoint::OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  int result = LabelBase::OnLButtonDown(window, flags, point);
  // A pointsToFinish_ of -1 sets no limit: presses keep adding points, and CheckComplete(1) never
  // matches, so such a label finishes only through CheckComplete(0) or SetPoints.
  if (state_ == 1 && (points_.count < pointsToFinish_ || pointsToFinish_ == -1)) {
    Point3 mapped;
    // When the position cannot be mapped no point is added, but the rubber band below still moves
    // to the press.
    if (MapPoint(mapped, point, window)) {
      points_.Append(mapped);
      CheckComplete(1);
      result |= 1;
      SelectCursor(window, 20, 1);
    }
    rubberBand_[0] = CanvasToNdcXOf(point.x);
    rubberBand_[1] = CanvasToNdcYOf(point.y);
  }
  // Tested again after the placing step, because the press that completes the label has just set
  // state_ to 2. DragStep later needs savedPoints_ to match points_ in count.
  if (state_ == 2 && IsActive()) SavePoints();
  return result;
}

int LabelPoint::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 0) {
    if (!IsWindowTypeAllowed(window)) SelectCursor(window, 22, 0);
    return 0;
  }
  if (state_ == 1) {
    rubberBand_[0] = CanvasToNdcXOf(point.x);
    rubberBand_[1] = CanvasToNdcYOf(point.y);
    SelectCursor(window, 20, 0);
    return 1;
  }
  // A finished label reacts only in the view that created it, while it is active and a part of it
  // is hit.
  if (state_ == 2 && createWndId_ == window->GetId() && hitPart_ != -1 && IsActive()) {
    // With bit 0 of flags clear the move only sets the cursor and reports nothing done; the points
    // change only when it is set.
    if ((flags & 1u) == 0) {
      SelectCursor(window, 21, 0);
      return 0;
    }
    const int result = DragStep(window, point);
    SelectCursor(window, 21, 1);
    return result;
  }
  return 0;
}

int LabelPoint::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 2 && hitPart_ != -1 && IsActive() && createWndId_ == window->GetId()) {
    // One last step at the release position, so the label ends there even if no move event came
    // for it.
    const int result = DragStep(window, point);
    SelectCursor(window, 21, 0);
    return result;
  }
  return 0;
}

int LabelPoint::DragStep(WindowInterface* window, platform::Point point) {
  // The moves below index savedPoints_ by positions in points_, so the two must have equal counts;
  // a label whose points were replaced since the last save does not drag.
  if ((userMask_ & kUserMaskDrag) == 0 || points_.count == 0 || points_.count != savedPoints_.count)
    return 0;
  Point3 current;
  if (!MapPoint(current, point, window)) return 0;
  // Offsets are taken from the saved points and the press position, not from the last step, so
  // repeated calls do not add up. With saved x 10 and press x 4, a current x of 7 gives 13 and a
  // following 9 gives 15.
  auto moved = [&](const Point3& saved) {
    return Point3{current.x + saved.x - pressPoint_.x, current.y + saved.y - pressPoint_.y,
                  current.z + saved.z - pressPoint_.z};
  };
  if (hitPart_ == kHitPartPoint) {
    // hoverPoint_ may be -1 or left over from a longer point list, so it is checked before it is
    // used as an index.
    if (hoverPoint_ < 0 || hoverPoint_ >= points_.count) return 0;
    points_[hoverPoint_] = moved(savedPoints_[hoverPoint_]);
    return 1;
  }
  if (hitPart_ == kHitPartWhole) {
    for (int i = 0; i < points_.count; ++i) points_[i] = moved(savedPoints_[i]);
    return 1;
  }
  return 0;
}

// Tests only the first point. Failing the opening conditions leaves hitPart_ as it was, while a
// real miss sets it to -1, which stops the moves and the release from dragging. A hit returns the
// point in index and leaves hoverPoint_ at -1; DragStep cannot move the single point until
// hoverPoint_ is set.
bool LabelPoint::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if ((userMask_ & kUserMaskPick) == 0 || !isShow_ || !IsVisibleIn(window) ||
      !window->HitTest(point) || points_.count < 1 || createWndId_ != window->GetId())
    return false;
  hoverPoint_ = -1;
  const Point3 ndc = ToViewNdc(window, points_[0]);
  const platform::Point pixel = NdcToCanvasOf(ndc.x, ndc.y);
  const int dx = pixel.x - point.x;
  const int dy = pixel.y - point.y;
  // Squared distance, so the reach is 2 pixels: an offset of (1, 1) gives 2 and hits, (2, 1) gives
  // 5 and misses.
  if (dx * dx + dy * dy <= 4) {
    hitPart_ = kHitPartPoint;
    index = 0;
    SelectCursor(window, 21, 0);
    return true;
  }
  hitPart_ = -1;
  return false;
}

void LabelPoint::DrawGl(WindowInterface* window) {
  if (window == nullptr || state_ == 0) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  ApplyGlStyle(kHitPartPoint, 1);
  for (int i = 0; i < points_.count; ++i) {
    const bool hover = i == hoverPoint_;
    const float* colour = hover ? pointStyle_.hoverColor : pointStyle_.normalColor;
    gl->SetPointSize(hover ? pointStyle_.hoverSize : pointStyle_.normalSize);
    gl->SetColor(colour[0], colour[1], colour[2]);
    const Point3 ndc = ToViewNdc(window, points_[i]);
    const Point3 vertex{ndc.x, ndc.y, 0.0f};
    gl->DrawPoints(&vertex, 1);
  }
}

// Replaces all points and finishes the label at once, without comparing count with
// pointsToFinish_. A count of 0 is accepted and leaves a finished label with no points.
// savedPoints_ is not touched here.
bool LabelPoint::SetPoints(int count, const Point3* points) {
  if (count < 0 || (count > 0 && points == nullptr)) return false;
  LabelManager::DispatchScope scope(manager_);
  points_.Clear();
  points_.Reserve(count);
  for (int i = 0; i < count; ++i) points_.Append(points[i]);
  state_ = 2;
  FinishCreation();
  return true;
}

// Returns the label's own array, not a copy; do not keep the pointer across calls that change the
// points.
const Point3* LabelPoint::GetPoints(int& count) const {
  count = points_.count;
  return points_.data;
}

int LabelPoint::SetPoint(int index, const Point3& point) {
  if (index < 0 || index >= points_.count) return -1;
  points_[index] = point;
  // The saved copy is written only where it has that entry (before any drag it has none).
  if (index < savedPoints_.count) savedPoints_[index] = point;
  return index;
}

// Answers only mode 2, and then appends just the first point however many the label has.
int LabelPoint::CopyPoints(int mode, GrowArray<Point3>& out) {
  if (points_.count == 0 || mode != 2) return 0;
  out.Append(points_[0]);
  return 1;
}

void LabelPoint::CheckComplete(int flag) {
  if (flag == 0 || (flag == 1 && points_.count == pointsToFinish_)) {
    // Callers other than OnLButtonDown may hold no scope, so one is opened here around finishing;
    // scopes nest, and freeing waits for the outermost.
    LabelManager::DispatchScope scope(manager_);
    state_ = 2;
    FinishCreation();
  }
}

// ---- LabelPointCross ---------------------------------------------------------------------------

LabelPointCross::LabelPointCross(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypePointCross;
}

void LabelPointCross::DrawGl(WindowInterface* window) {
  if (window == nullptr || state_ == 0) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  // 10 pixels on each side of the point.
  const float ax = 20.0f / static_cast<float>(std::max(1, CanvasWidth()));
  // NDC spans 2 units over the canvas, so 10 pixels are 10 * 2 / size: 0.04 for a size of 500.
  // Separate x and y values keep the arms equal on a canvas that is not square.
  const float ay = 20.0f / static_cast<float>(std::max(1, CanvasHeight()));
  gl->SetLineWidth(1.0f);
  gl->SetColor(0.0f, 1.0f, 0.0f);
  for (int i = 0; i < points_.count; ++i) {
    const Point3 p = ToViewNdc(window, points_[i]);
    const Point3 lines[4] = {
        {p.x - ax, p.y, 0.0f}, {p.x + ax, p.y, 0.0f}, {p.x, p.y - ay, 0.0f}, {p.x, p.y + ay, 0.0f}};
    gl->DrawLines(lines, 4);
  }
  // Drawn last so that the point handle lies over the cross.
  LabelPoint::DrawGl(window);
}

// ---- LabelGrowSeed -----------------------------------------------------------------------------

LabelGrowSeed::LabelGrowSeed(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypeGrowSeed;
}

int LabelGrowSeed::OnLButtonUp(WindowInterface* window, std::uint32_t flags,
                               platform::Point point) {
  // The base call closes its own scope on return; this outer one keeps the label alive for the
  // member accesses that follow.
  LabelManager::DispatchScope scope(manager_);
  const int result = LabelPoint::OnLButtonUp(window, flags, point);
  LabelHost* host = Host();
  // Does not look at result: a release starts the fill whenever a point exists, even when nothing
  // was dragged. The seed is the first point, mapped by the matrix of the window's render object;
  // without that matrix there is no fill.
  if (points_.count > 0 && window != nullptr && host != nullptr) {
    const int index = window->GetRenderObjectIndex();
    float matrix[16];
    if (host->GetVolumeMatrix(index, matrix))
      host->FloodFillSlice(index, Transform(matrix, points_[0]));
  }
  return result;
}

// ---- LabelPointValueMeasure --------------------------------------------------------------------

std::optional<ValueStatistics> MeasureValueDisc(const SliceValueMap& map, int px, int py,
                                                std::int16_t offset) {
  if (map.values == nullptr || map.width <= 0 || map.height <= 0) return std::nullopt;
  ValueStatistics s;
  double sum = 0.0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      if (dx * dx + dy * dy > 4) continue;
      const int x = px + dx;
      const int y = py + dy;
      // Pixels outside the map are skipped, not clamped, so they do not weigh on the mean. At the
      // corner (0, 0) of a large map 6 of the 13 pixels remain.
      if (x < 0 || y < 0 || x >= map.width || y >= map.height) continue;
      // The map stores its bottom row first while y counts down from the top. In a 200 x 100 map,
      // (5, 0) reads entry 5 + 200 * 99 = 19805.
      const std::size_t at =
          static_cast<std::size_t>(x) +
          static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height - y - 1);
      // An entry of 0.5 with offset 1024 gives 32768 - 1024 = 31744.
      const double value = static_cast<double>(map.values[at]) * 65536.0 - offset;
      // The first pixel sets both limits; starting from the default 0 would give a false minimum
      // when all values are positive.
      if (s.pixels == 0 || value < s.min) s.min = value;
      if (s.pixels == 0 || value > s.max) s.max = value;
      sum += value;
      ++s.pixels;
    }
  }
  if (s.pixels == 0) return std::nullopt;
  s.mean = sum / s.pixels;
  return s;
}

std::string FormatValueStatistics(const ValueStatistics& s) {
  char text[128];
  std::snprintf(text, sizeof(text), "min:%0.0f,max:%0.0f,avg:%0.0f", s.min, s.max, s.mean);
  return text;
}

LabelPointValueMeasure::LabelPointValueMeasure(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypePointValueMeasure;
}

int LabelPointValueMeasure::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                          platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  const int result = LabelPoint::OnLButtonDown(window, flags, point);
  // Requests the map only when the press had an effect.
  if (result != 0 && window != nullptr) window->RequestPositionMap();
  return result;
}

// Unlike the base test it does not compare the creating window itself and leaves hoverPoint_
// alone. The reach is radius_, so at 10 an offset of (6, 8) still hits.
bool LabelPointValueMeasure::PickForEdit(WindowInterface* window, platform::Point point,
                                         int& index) {
  if ((userMask_ & kUserMaskPick) == 0 || !isShow_ || !IsVisibleIn(window) ||
      !window->HitTest(point) || points_.count < 1)
    return false;
  const Point3 ndc = ToViewNdc(window, points_[0]);
  const platform::Point pixel = NdcToCanvasOf(ndc.x, ndc.y);
  const int dx = pixel.x - point.x;
  const int dy = pixel.y - point.y;
  if (dx * dx + dy * dy <= radius_ * radius_) {
    hitPart_ = kHitPartPoint;
    index = 0;
    SelectCursor(window, 21, 0);
    return true;
  }
  hitPart_ = -1;
  return false;
}

void LabelPointValueMeasure::DrawGl(WindowInterface* window) {
  // Cleared before any return, so a pass that finds no values does not leave the text of an
  // earlier one.
  lastValueText_.clear();
  if (window == nullptr || state_ == 0 || points_.count < 1) return;
  LabelHost* host = Host();
  if (host == nullptr) return;
  GlPrimitives* gl = host->GetGlPrimitives();
  const Point3 p = ToViewNdc(window, points_[0]);
  const int w = std::max(1, CanvasWidth());
  const int h = std::max(1, CanvasHeight());
  if (gl != nullptr) {
    ApplyGlStyle(kHitPartPoint, 1);
    // A circle of 2 pixels, as DrawGlCircle lays it out (3r vertices).
    constexpr int kRadius = 2;
    Point3 loop[3 * kRadius];
    // Six vertices, 60 degrees apart. The offsets are scaled by 2 / w and 2 / h, which keeps the
    // radius at 2 pixels in both directions.
    for (int i = 0; i < 3 * kRadius; ++i) {
      const float angle = 6.2831853f * static_cast<float>(i) / (3.0f * kRadius);
      loop[i] = {p.x + std::cos(angle) * kRadius * 2.0f / static_cast<float>(w),
                 p.y + std::sin(angle) * kRadius * 2.0f / static_cast<float>(h), 0.0f};
    }
    gl->DrawLineLoop(loop, 3 * kRadius);
  }
  std::int16_t offset = 0;
  // From here on the pass works without GL primitives too: the text is still stored for
  // LastValueText, and only the drawing is left out.
  if (!host->GetVolumeValueOffset(window->GetRenderObjectIndex(), offset)) return;
  const SliceValueMap map = host->GetSliceValueMap();
  // Only the active view fills the map: another view's numbers, or a map of another canvas
  // size, are not this point's values.
  if (map.filledByWindow < 0 || map.filledByWindow != window->GetId() || map.width != w ||
      map.height != h)
    return;
  platform::Point pixel;
  const float ndc[3] = {p.x, p.y, 0.0f};
  window->NormalizedToPixel(pixel, ndc);
  const std::optional<ValueStatistics> statistics = MeasureValueDisc(map, pixel.x, pixel.y, offset);
  // Empty when the whole disc lies outside the map; no text is kept then.
  if (!statistics) return;
  lastValueText_ = FormatValueStatistics(*statistics);
  if (gl != nullptr)
    gl->DrawText(p.x, p.y, hitPart_ == kHitPartWhole ? textStyle2_ : textStyle_, lastValueText_);
}

}  // namespace vx::tridex
