/*
 * Turns clicked control points into sampled curves, draws them, finds what lies under the pointer
 * and stores them as XML. The control points in points_ are the source; RebuildCurve derives
 * curvePoints_ and, in the dynamic list, segmentSteps_ from them, and these lag behind a moved
 * point until the next rebuild. A press runs PickForEdit, which leaves its finding in hitPart_,
 * hoverPoint_ and hoveredSegment_; DragStep reads those fields to move points, and DrawGl rebuilds
 * the curve before drawing it. While state_ is 1 a list is being created and presses go to the
 * polyline base; at 2 it is finished and can be picked.
 */
#include "workstation/labels/bezier_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/xml/xml.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_xml.h"
#include "workstation/labels/window_interface.h"

namespace vx::tridex {

namespace {

// A fixed list never holds more samples than a path (a stored list may hold thousands of points
// at 1000 samples each): beyond it every segment gets the same smaller share.
constexpr std::int64_t kMaxFixedSamples = kMaxPathSamples;

Point3 Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Scale(const Point3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Pixel coordinates are kept far inside int range whatever the point.
int ClampedPixel(float v) {
  constexpr float kFar = 1 << 24;
  // Written as a negated test so that NaN, which fails every comparison, also ends here;
  // converting NaN to int would be undefined behaviour.
  if (!(v > -kFar)) return -static_cast<int>(kFar);
  if (v > kFar) return static_cast<int>(kFar);
  return static_cast<int>(v);
}

}  // namespace

// Null for a null host as well as for one without the interface, so callers test only the result.
CprPathHost* PathHostOf(LabelHost* host) { return dynamic_cast<CprPathHost*>(host); }

// Adds up the segment lengths and coarsens the step only if the whole path would need too many
// samples. A global step that is zero, negative or NaN counts as 1. With fewer than three points
// the length does not matter, because two points get no samples between them.
float PathSamplingStep(const Point3* points, int count) {
  const float step = CurveSamplingStep > 0.0f ? CurveSamplingStep : 1.0f;
  if (points == nullptr || count < 3) return step;
  // Segments measured as the spline builder measures them, so that its sample counts agree.
  double total = 0.0;
  for (int i = 0; i + 1 < count; ++i) {
    const float a[3] = {points[i].x, points[i].y, points[i].z};
    const float b[3] = {points[i + 1].x, points[i + 1].y, points[i + 1].z};
    const float length = std::sqrt(SquaredDistance3(a, b));
    if (std::isnan(length)) continue;  // the builder gives such a segment no samples
    // Any finite step would still give an overflowing segment its builder's maximum.
    if (std::isinf(length)) return std::numeric_limits<float>::infinity();
    total += length;
  }
  // With a step of 1 and a total of 524288, the quotient is twice the cap of 262144. The result is
  // then 2 * 1.001 = 2.002, which asks for about 261882 samples.
  if (total / step <= kMaxPathSamples) return step;
  // A little coarser than total / cap, so float rounding of the segment quotients stays within.
  return static_cast<float>(total / kMaxPathSamples * 1.001);
}

// Runs the full spline builder and drops the curve. Using the same step as BuildSplineCurve and
// RebuildCurve keeps these counts in agreement with the curves those two produce.
void ComputeSegmentSteps(GrowArray<std::int32_t>& steps, const Point3* points, int count) {
  GrowArray<Point3> curve;
  BuildCurveSpline(points, count, PathSamplingStep(points, count), steps, curve);
}

void BuildSplineCurve(GrowArray<Point3>& curve, const Point3* points, int count) {
  GrowArray<std::int32_t> steps;
  BuildCurveSpline(points, count, PathSamplingStep(points, count), steps, curve);
}

// Repeats each inner vertex, as DrawLines takes separate pairs: vertices 0 1 2 3 become 0-1, 1-2,
// 2-3, that is 2 * (count - 1) entries. Fewer than two vertices draw nothing, which also keeps the
// reserve size from going negative.
void DrawGlLineStrip(GlPrimitives& gl, const Point3* vertices, int count) {
  if (vertices == nullptr || count < 2) return;
  std::vector<Point3> pairs;
  pairs.reserve(static_cast<std::size_t>(count - 1) * 2);
  for (int i = 1; i < count; ++i) {
    pairs.push_back(vertices[i - 1]);
    pairs.push_back(vertices[i]);
  }
  gl.DrawLines(pairs.data(), static_cast<int>(pairs.size()));
}

// NDC y grows upwards and pixel rows grow downwards, hence the subtraction from h. For a 512 x 512
// canvas the centre (0, 0) gives 256.5 and 255.5, cut to pixel (256, 255). The top edge y = 1
// gives -0.5, which the cut towards zero turns into row 0.
platform::Point NdcToHoverPixel(const Point3& ndc, int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {ClampedPixel((ndc.x + 1.0f) * w * 0.5f + 0.5f),
          ClampedPixel(h - (ndc.y + 1.0f) * h * 0.5f - 1.0f + 0.5f)};
}

// ---- LabelBezierDynamicLineList ----------------------------------------------------------------

LabelBezierDynamicLineList::LabelBezierDynamicLineList(LabelManager* manager)
    : LabelPolygonalLine(manager) {
  type_ = kLabelTypeBezierDynamicLineList;
}

// Reference point for picking both the press and the later positions of a whole-curve drag, so
// that the two can be subtracted. Without any host it is the origin.
Point3 LabelBezierDynamicLineList::MprCentre() const {
  LabelHost* host = Host();
  if (const CprPathHost* path = PathHostOf(host)) return path->GetMprCentre();
  return host != nullptr ? host->RotationCentre() : Point3{};
}

platform::Point LabelBezierDynamicLineList::PixelOfPoint(const WindowInterface* window,
                                                         const Point3& point) const {
  return NdcToHoverPixel(ProjectToNdc(window, point), CanvasWidth(), CanvasHeight());
}

// Only a finished list is picked here; in other states the polyline handles the press as part of
// creation. PickForEdit must run before StartDrag, because it decides whether there is anything to
// drag and records which part.
int LabelBezierDynamicLineList::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                              platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ != 2) return LabelPolygonalLine::OnLButtonDown(window, flags, point);
  int index = -1;
  if (!window->HitTest(point) || !PickForEdit(window, point, index)) return 0;
  if (manager_ != nullptr) manager_->SelectLabel(this);
  StartDrag(window, point);
  return 1;
}

// DragStep depends on both results: it refuses to move anything unless savedPoints_ has as many
// entries as points_, and it measures a whole-curve shift from pressPoint_.
void LabelBezierDynamicLineList::StartDrag(WindowInterface* window, platform::Point point) {
  if (points_.count > 0) SavePoints();
  const Point3 reference = MprCentre();
  PickPointInWindow(window, pressPoint_, point, &reference);
}

// Fills curvePoints_ and segmentSteps_ in one call, so the steps always describe the curve beside
// them. LabelCprTool adds up these steps to find a control point among the samples, so neither may
// be refreshed alone. Below two points the curve is emptied and curveBuilt_ keeps its value.
void LabelBezierDynamicLineList::RebuildCurve() {
  if (points_.count < 2) {
    curvePoints_.Clear();
    return;
  }
  BuildCurveSpline(points_.data, points_.count, PathSamplingStep(points_.data, points_.count),
                   segmentSteps_, curvePoints_);
  curveBuilt_ = 1;
}

// Although const, this refills curvePoints_ and segmentSteps_ on each call with two or more
// points. The returned pointer leads into curvePoints_, so it must not be kept across another
// rebuild. Below two points the result is null with a count of 0.
const Point3* LabelBezierDynamicLineList::GetPoints(int& count) const {
  count = 0;
  if (points_.count < 2) return nullptr;
  // Readers always get the curve of the present control points.
  const_cast<LabelBezierDynamicLineList*>(this)->RebuildCurve();
  count = points_.count == 2 ? 2 : curvePoints_.count;
  return curvePoints_.data;
}

const Point3* LabelBezierDynamicLineList::GetSecondaryPoints(int& count) const {
  count = points_.count;
  return points_.data;
}

void LabelBezierDynamicLineList::ReservePoints(int count) {
  if (count <= 0) return;
  LabelPolygonalLine::ReservePoints(count);
  curvePoints_.Reserve(count);
}

// The derived arrays have to go too: HitCurve and the curve getters read curvePoints_ without
// looking at points_ and would still find the old curve.
void LabelBezierDynamicLineList::ClearPoints() {
  LabelPolygonalLine::ClearPoints();
  curvePoints_.Clear();
  segmentSteps_.Clear();
}

// Draws the curve as last built, so callers rebuild first. The control points come after the line
// and therefore on top of it, each with its own style call because the hovered one differs.
void LabelBezierDynamicLineList::DrawCurveAndPoints(WindowInterface* window, bool highlight) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr || window == nullptr) return;
  if (points_.count >= 2 && curvePoints_.count > 0) {
    std::vector<Point3> ndc(static_cast<std::size_t>(curvePoints_.count));
    for (int i = 0; i < curvePoints_.count; ++i)
      ndc[static_cast<std::size_t>(i)] = ProjectToNdc(window, curvePoints_[i]);
    // Highlighting replaces only the line's colour; the control points keep their own styles.
    if (highlight)
      gl->SetColor(1.0f, 1.0f, 0.0f);
    else
      ApplyGlStyle(kHitPartWhole, 0);
    DrawGlLineStrip(*gl, ndc.data(), static_cast<int>(ndc.size()));
  }
  for (int i = 0; i < points_.count; ++i) {
    const bool hovered = hitPart_ == kHitPartPoint && i == hoverPoint_;
    ApplyGlStyle(hovered ? kHitPartPoint : -100, 1);
    const Point3 p = ProjectToNdc(window, points_[i]);
    gl->DrawPoints(&p, 1);
  }
  // During creation a line runs from the last placed point to the pointer, showing where the next
  // segment would go.
  if (state_ == 1 && points_.count > 0) {
    ApplyGlStyle(-100, 0);
    const Point3 band[2] = {ProjectToNdc(window, points_[points_.count - 1]),
                            ProjectToNdc(window, pointerPoint_)};
    gl->DrawLines(band, 2);
  }
}

// DragStep changes only points_, so the rebuild here is what makes the drawn curve follow a drag.
void LabelBezierDynamicLineList::DrawGl(WindowInterface* window) {
  if (window == nullptr) return;
  RebuildCurve();
  const CprPathHost* path = PathHostOf(Host());
  DrawCurveAndPoints(window, path != nullptr && path->IsLabelHighlighted(createId_));
}

// Takes the first point in list order that lies close enough, even if a later one is nearer. A
// miss leaves hitPart_ and hoverPoint_ untouched; resetting them is the caller's task.
bool LabelBezierDynamicLineList::HitControlPoints(WindowInterface* window, platform::Point point,
                                                  int& index, bool onlyFirst, int cursor,
                                                  bool box) {
  const int n = onlyFirst ? std::min(1, points_.count) : points_.count;
  for (int i = 0; i < n; ++i) {
    const platform::Point p = PixelOfPoint(window, points_[i]);
    // Widened before subtracting, since an extreme pointer coordinate could overflow an int
    // difference.
    const std::int64_t dx = static_cast<std::int64_t>(p.x) - point.x;
    const std::int64_t dy = static_cast<std::int64_t>(p.y) - point.y;
    // The box reaches 4 pixels each way, the round test 2 pixels. An offset of (2, 1) has the
    // squared distance 5, so it misses the round test but hits the box.
    const bool hit = box ? (dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4) : dx * dx + dy * dy <= 4;
    if (!hit) continue;
    hitPart_ = kHitPartPoint;
    hoverPoint_ = i;
    index = i;
    SelectCursor(window, cursor, 0);
    return true;
  }
  return false;
}

// Walks the samples once, keeping the previous pixel so that each sample is projected a single
// time. It tests the curve as last built and stops at the first segment closer than the square
// root of 5, about 2.2 pixels.
bool LabelBezierDynamicLineList::HitCurve(WindowInterface* window, platform::Point point) {
  hoveredSegment_ = -1;
  if (curvePoints_.count < 2) return false;
  platform::Point previous = PixelOfPoint(window, curvePoints_[0]);
  for (int j = 1; j < curvePoints_.count; ++j) {
    const platform::Point p = PixelOfPoint(window, curvePoints_[j]);
    if (SquaredDistancePointToSegment(previous, p, point) < 5.0f) {
      // The stored number is the sample at the end of the hit segment: a hit between samples 4 and
      // 5 gives 5. LabelCprTool uses it directly as an index into curvePoints_.
      hoveredSegment_ = j;
      hitPart_ = kHitPartWhole;
      SelectCursor(window, 21, 0);
      return true;
    }
    previous = p;
  }
  return false;
}

bool LabelBezierDynamicLineList::PickForEdit(WindowInterface* window, platform::Point point,
                                             int& index) {
  if (window == nullptr || !isShow_ || !IsVisibleIn(window) || (userMask_ & kUserMaskPick) == 0 ||
      !window->HitTest(point))
    return false;
  // During creation any position in the window counts as a hit; index and the hover fields stay as
  // they were.
  if (state_ == 1) return true;
  hoverPoint_ = -1;
  // Points are tried before the curve, because a pointer on a control point is usually close to
  // the curve as well and the curve would hide the point. After a curve hit index is not written,
  // so the caller's start value remains.
  if (HitControlPoints(window, point, index, false, 21, false)) return true;
  if (HitCurve(window, point)) return true;
  hitPart_ = -1;
  return false;
}

// Moves control points only; the curve follows at the next rebuild. The count check catches a list
// that was never saved or that gained or lost points since, where savedPoints_[i] would not match
// points_[i].
int LabelBezierDynamicLineList::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || savedPoints_.count != points_.count) return 0;
  if (hitPart_ == kHitPartPoint && hoverPoint_ >= 0 && hoverPoint_ < points_.count) {
    Point3 moved;
    const Point3 reference = points_[hoverPoint_];
    // A failed pick leaves the point in place, yet the step still counts as handled.
    if (PickPointInWindow(window, moved, point, &reference)) points_[hoverPoint_] = moved;
    return 1;
  }
  if (hitPart_ == kHitPartWhole) {
    const Point3 reference = MprCentre();
    Point3 now;
    if (!PickPointInWindow(window, now, point, &reference)) return 0;
    const Point3 d = Sub(now, pressPoint_);
    // The shift is added to the saved positions, not the present ones, so repeated moves do not
    // pile up. With a press at x = 10 and a saved point at x = 20, pointer positions 13 and then
    // 15 give 23 and then 25; adding to the present value would give 28.
    for (int i = 0; i < points_.count; ++i) points_[i] = Add(savedPoints_[i], d);
    return 1;
  }
  return 0;
}

void LabelBezierDynamicLineList::SaveXml(platform::XmlElement& element) const {
  if (element.IsNull()) return;
  LabelPolygonalLine::SaveXml(element);
  platform::XmlElement child = element.AppendChild("BezierDynamicLineList");
  child.SetAttribute("LeastLineLength", FormatXmlFloat(CurveSamplingStep));
  // Attribute names are part of the stored form: LoadXml looks for exactly this spelling, so both
  // sides must change together.
  child.SetAttribute("BeizerCreated", static_cast<int>(curveBuilt_));
}

// The order matters: the base loads first so that points_ is filled, then the step is taken, and
// only then is the curve rebuilt from both. A null element or a missing child still leaves the
// list finished.
void LabelBezierDynamicLineList::LoadXml(const platform::XmlElement& element) {
  LabelPolygonalLine::LoadXml(element);
  const platform::XmlElement child =
      element.IsNull() ? platform::XmlElement() : element.FirstChild("BezierDynamicLineList");
  if (!child.IsNull()) {
    // The step is every curve's: a missing or absurd stored value leaves the present one.
    if (child.HasAttribute("LeastLineLength")) {
      const float step = ReadXmlFloat(child, "LeastLineLength", CurveSamplingStep);
      if (std::isfinite(step) && step >= kMinSamplingStep && step <= kMaxSamplingStep)
        CurveSamplingStep = step;
    }
    if (ReadXmlInt(child, "BeizerCreated", 0) != 0) RebuildCurve();
  }
  state_ = 2;
}

// ---- LabelBezierLineList -----------------------------------------------------------------------

LabelBezierLineList::LabelBezierLineList(LabelManager* manager) : LabelPolygonalLine(manager) {
  type_ = kLabelTypeBezierLineList;
  // Room for 103 control points at the default 10 samples per segment (102 * 10 + 1 = 1021) before
  // the curve has to grow.
  curvePoints_.Reserve(1024);
}

// A value out of bounds is ignored and the previous one stays, so RebuildCurve never divides by
// zero. A new value shows in the curve only after the next rebuild.
void LabelBezierLineList::SetSamplesPerSegment(int n) {
  if (n >= kMinSectionSamples && n <= kMaxSectionSamples) samplesPerSegment_ = n;
}

// Saves no points, unlike the dynamic list, because DragStep here moves a single point straight to
// the picked position.
int LabelBezierLineList::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                       platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ != 2) return LabelPolygonalLine::OnLButtonDown(window, flags, point);
  int index = -1;
  if (!window->HitTest(point) || !PickForEdit(window, point, index)) return 0;
  if (manager_ != nullptr) manager_->SelectLabel(this);
  return 1;
}

// Samples each segment as a cubic Bezier with handles taken from the neighbouring control points.
// Below two points it returns without touching the old curve, which GetPoints then withholds.
void LabelBezierLineList::RebuildCurve() {
  const int n = points_.count;
  if (n < 2) return;
  curveBuilt_ = 1;
  if (n == 2) {
    curvePoints_.Resize(2);
    curvePoints_[0] = points_[0];
    curvePoints_[1] = points_[1];
    return;
  }
  std::int64_t per = samplesPerSegment_;
  // For 1001 points at 1000 samples the product is 1000001, over the cap of 262144, so per becomes
  // 262143 / 1000 = 262 and the curve has 262001 entries. The lower limit of 1 keeps the division
  // by N valid. The product is formed in 64 bits so it cannot overflow.
  if (static_cast<std::int64_t>(n - 1) * per + 1 > kMaxFixedSamples)
    per = std::max<std::int64_t>(1, (kMaxFixedSamples - 1) / (n - 1));
  const int N = static_cast<int>(per);
  // Each segment owns N slots beginning with its start point; its end point is the next segment's
  // first slot. Four points with N = 10 fill slots 0-9, 10-19 and 20-29, and slot 30 takes the
  // last point.
  curvePoints_.Resize((n - 1) * N + 1);
  for (int i = 0; i + 1 < n; ++i) {
    const Point3& a = points_[i];
    const Point3& b = points_[i + 1];
    // The handles on both sides of an inner point lie on one line, a quarter of the distance
    // between its neighbours away, so the curve has no corner there. For points at x = 0, 4, 8 the
    // handles around 4 are at 2 and 6. At the ends of the list there is no neighbour and the
    // handle falls on the end point itself.
    const Point3 c1 = i == 0 ? a : Add(a, Scale(Sub(b, points_[i - 1]), 0.25f));
    const Point3 c2 = i + 2 >= n ? b : Sub(b, Scale(Sub(points_[i + 2], a), 0.25f));
    Point3* out = curvePoints_.data + static_cast<std::ptrdiff_t>(i) * N;
    const int written = SampleCubicBezier(a, &c1, &b, &c2, 1.0f / static_cast<float>(N), out);
    // A float step may fall one short of N: the segment's last slot repeats its end.
    for (int j = std::max(0, written); j < N; ++j) out[j] = j == 0 ? a : out[j - 1];
  }
  // Copied rather than computed, so the curve ends exactly on the last control point.
  curvePoints_[(n - 1) * N] = points_[n - 1];
}

// Does not rebuild, unlike the dynamic list: after a drag the earlier curve is returned until
// DrawGl or RebuildCurve runs. A list with points but no built curve gives null and 0.
const Point3* LabelBezierLineList::GetPoints(int& count) const {
  count = 0;
  if (points_.count < 2) return nullptr;
  // The curve as last built: never more entries than it holds.
  count = curvePoints_.count;
  return count > 0 ? curvePoints_.data : nullptr;
}

const Point3* LabelBezierLineList::GetSecondaryPoints(int& count) const {
  count = points_.count;
  return points_.data;
}

void LabelBezierLineList::ReservePoints(int count) {
  if (count <= 0) return;
  LabelPolygonalLine::ReservePoints(count);
  curvePoints_.Reserve(count);
}

// RebuildCurve leaves the curve alone below two points, so the old samples have to be dropped
// here.
void LabelBezierLineList::ClearPoints() {
  LabelPolygonalLine::ClearPoints();
  curvePoints_.Clear();
}

void LabelBezierLineList::DrawGl(WindowInterface* window) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr || window == nullptr) return;
  // Comes after the test for GL primitives, so a host without them gets no rebuild from drawing.
  RebuildCurve();
  if (points_.count >= 2 && curvePoints_.count > 0) {
    std::vector<Point3> ndc(static_cast<std::size_t>(curvePoints_.count));
    for (int i = 0; i < curvePoints_.count; ++i)
      ndc[static_cast<std::size_t>(i)] = ProjectToNdc(window, curvePoints_[i]);
    ApplyGlStyle(kHitPartWhole, 0);
    DrawGlLineStrip(*gl, ndc.data(), static_cast<int>(ndc.size()));
  }
  for (int i = 0; i < points_.count; ++i) {
    const bool hovered = hitPart_ == kHitPartPoint && i == hoverPoint_;
    ApplyGlStyle(hovered ? kHitPartPoint : -100, 1);
    const Point3 p = ProjectToNdc(window, points_[i]);
    gl->DrawPoints(&p, 1);
  }
  if (state_ == 1 && points_.count > 0) {
    ApplyGlStyle(-100, 0);
    const Point3 band[2] = {ProjectToNdc(window, points_[points_.count - 1]),
                            ProjectToNdc(window, pointerPoint_)};
    gl->DrawLines(band, 2);
  }
}

// Offers only the first control point and then the curve; the other points cannot be grabbed. The
// fields it sets are the ones DragStep reads.
bool LabelBezierLineList::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || !isShow_ || !IsVisibleIn(window) || (userMask_ & kUserMaskPick) == 0 ||
      !window->HitTest(point))
    return false;
  if (state_ == 1) return true;
  hoverPoint_ = -1;
  const int w = CanvasWidth(), h = CanvasHeight();
  if (points_.count > 0) {
    const platform::Point p = NdcToHoverPixel(ProjectToNdc(window, points_[0]), w, h);
    const std::int64_t dx = static_cast<std::int64_t>(p.x) - point.x;
    const std::int64_t dy = static_cast<std::int64_t>(p.y) - point.y;
    if (dx * dx + dy * dy <= 4) {
      hitPart_ = kHitPartPoint;
      hoverPoint_ = 0;
      index = 0;
      SelectCursor(window, 21, 0);
      return true;
    }
  }
  // The curve itself, as the dynamic list tests it.
  hoveredSegment_ = -1;
  // Both counts are tested because the curve may be older than the control points.
  if (points_.count >= 2 && curvePoints_.count >= 2) {
    platform::Point previous = NdcToHoverPixel(ProjectToNdc(window, curvePoints_[0]), w, h);
    for (int j = 1; j < curvePoints_.count; ++j) {
      const platform::Point p = NdcToHoverPixel(ProjectToNdc(window, curvePoints_[j]), w, h);
      if (SquaredDistancePointToSegment(previous, p, point) < 5.0f) {
        hoveredSegment_ = j;
        hitPart_ = kHitPartWhole;
        SelectCursor(window, 21, 0);
        return true;
      }
      previous = p;
    }
  }
  hitPart_ = -1;
  return false;
}

// A hit on the curve selects the list but does not move it: hitPart_ is then kHitPartWhole and
// this returns 0.
int LabelBezierLineList::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || hitPart_ != kHitPartPoint || hoverPoint_ < 0 ||
      hoverPoint_ >= points_.count)
    return 0;
  Point3 moved;
  const Point3 reference = points_[hoverPoint_];
  if (PickPointInWindow(window, moved, point, &reference)) points_[hoverPoint_] = moved;
  return 1;
}

void LabelBezierLineList::SaveXml(platform::XmlElement& element) const {
  if (element.IsNull()) return;
  LabelPolygonalLine::SaveXml(element);
  platform::XmlElement child = element.AppendChild("BezierLineList");
  // Stores the requested number, not the smaller share that RebuildCurve may use for a long list.
  child.SetAttribute("NumOfSection", static_cast<int>(samplesPerSegment_));
  child.SetAttribute("BeizerCreated", static_cast<int>(curveBuilt_));
}

// The sample count is read before the rebuild so that the curve is made with it; the base has
// filled points_ by then.
void LabelBezierLineList::LoadXml(const platform::XmlElement& element) {
  LabelPolygonalLine::LoadXml(element);
  const platform::XmlElement child =
      element.IsNull() ? platform::XmlElement() : element.FirstChild("BezierLineList");
  if (!child.IsNull()) {
    if (child.HasAttribute("NumOfSection"))
      SetSamplesPerSegment(ReadXmlInt(child, "NumOfSection", samplesPerSegment_));
    if (ReadXmlInt(child, "BeizerCreated", 0) != 0) RebuildCurve();
  }
  state_ = 2;
}

// ---- LabelBezierLineListCircle -----------------------------------------------------------------

LabelBezierLineListCircle::LabelBezierLineListCircle(LabelManager* manager)
    : LabelBezierLineList(manager) {
  type_ = kLabelTypeBezierLineListCircle;
}

int LabelBezierLineListCircle::OnRButtonUp(WindowInterface* window, std::uint32_t,
                                           platform::Point) {
  if (state_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (points_.count > 0) {
    // Taken by value, because appending may move the array's storage. Points A B C become A B C A;
    // an empty list is finished as it is.
    const Point3 first = points_[0];
    points_.Append(first);
  }
  state_ = 2;
  FinishCreation();
  SelectCursor(window, 21, 0);
  return 1;
}

// Keeps first and last point equal, without which the curve would open. In a list of four, moving
// point 0 also writes point 3 and moving point 3 also writes point 0. A failed pick changes
// neither and returns 0.
int LabelBezierLineListCircle::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || hitPart_ != kHitPartPoint || hoverPoint_ < 0 ||
      hoverPoint_ >= points_.count)
    return 0;
  Point3 moved;
  const Point3 reference = points_[hoverPoint_];
  if (!PickPointInWindow(window, moved, point, &reference)) return 0;
  points_[hoverPoint_] = moved;
  const int last = points_.count - 1;
  if (hoverPoint_ == 0) points_[last] = moved;
  if (hoverPoint_ == last) points_[0] = moved;
  return 1;
}

}  // namespace vx::tridex
