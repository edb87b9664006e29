/*
 * Traces lines in a view while the mouse button is held and shows their length, their area or
 * statistics of the values they enclose. A press starts the line, moves append mapped points to
 * points_ and a release ends it; drawing projects points_ through the matrix of the view being
 * drawn. Closed outlines can also be edited in state 4: the press turns the outline into a
 * canvas-sized mask, held moves paint into it and replace points_ with the traced contour, and the
 * release returns to state 2. A brush step therefore needs a mask prepared for the current canvas
 * size.
 */
#include "workstation/labels/label_curve_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/contour.h"

namespace vx::tridex {

// NDC has y up and pixels have y down, hence the flip; the extra -1 puts the bottom edge on the
// last row. On an 800 by 600 canvas (0, 0) gives (400, 299), and y = -1 gives row 599.
platform::Point NdcToOutlinePixel(const Point3& ndc, int w, int h) {
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  return PixelOf({(ndc.x + 1.0f) * fw * 0.5f, fh - (ndc.y + 1.0f) * fh * 0.5f - 1.0f, 0.0f});
}

// ---- LabelCurveLine ----------------------------------------------------------------------------

LabelCurveLine::LabelCurveLine(LabelManager* manager) : LabelPolygonalLine(manager) {
  type_ = kLabelTypeCurveLine;
}

int LabelCurveLine::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                  platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  // Goes straight to LabelPoint, past the LabelPolygonalLine and LabelCurve handlers, so the
  // view-type tests and part selection in those do not run on a press.
  return LabelPoint::OnLButtonDown(window, flags, point);
}

int LabelCurveLine::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point) {
  if (window == nullptr || window->GetType() == 512 || state_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  CheckComplete(0);
  SelectCursor(window, 21, 0);
  return 1;
}

int LabelCurveLine::OnMouseMove(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  const int result = LabelCurve::OnMouseMove(window, flags, point);
  // state_ is read after the base handler, in case that changed it. Where the pointer cannot be
  // mapped nothing is appended, and the next mapped point joins directly to the last stored one.
  if (state_ == 1 && (flags & 1u) != 0 && window->GetId() == createWndId_) {
    Point3 mapped;
    if (MapPoint(mapped, point, window)) {
      points_.Append(mapped);
      return 1;
    }
  }
  return result;
}

int LabelCurveLine::OnRButtonUp(WindowInterface* window, std::uint32_t, platform::Point) {
  if (state_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  CheckComplete(0);
  SelectCursor(window, 21, 0);
  return 1;
}

void LabelCurveLine::DrawGlSegments(WindowInterface* window, bool closing) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr || points_.count < 2) return;
  ApplyGlStyle(kHitPartWhole, 0);
  GrowArray<Point3> pairs;
  // DrawLines takes separate segments, so inner points go in twice: 4 points give 6 entries, or 8
  // with the closing edge, which is the size reserved.
  pairs.Reserve(2 * points_.count);
  for (int i = 1; i < points_.count; ++i) {
    pairs.Append(ProjectToNdc(window, points_[i - 1]));
    pairs.Append(ProjectToNdc(window, points_[i]));
  }
  if (closing) {
    pairs.Append(ProjectToNdc(window, points_[points_.count - 1]));
    pairs.Append(ProjectToNdc(window, points_[0]));
  }
  gl->DrawLines(pairs.data, pairs.count);
}

void LabelCurveLine::DrawGlText(float x, float y, const std::string& text) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  gl->DrawText(x, y, hitPart_ == kHitPartWhole ? textStyle2_ : textStyle_, text);
}

// ---- LabelCurveLineLength ----------------------------------------------------------------------

LabelCurveLineLength::LabelCurveLineLength(LabelManager* manager) : LabelCurveLine(manager) {
  type_ = kLabelTypeCurveLineLength;
  showProperty_ = 1;
}

void LabelCurveLineLength::DrawGl(WindowInterface* window) {
  if (window == nullptr || points_.count == 0) return;
  // A single point draws no line but still gets its text, reading 0.000 mm.
  DrawGlSegments(window, false);
  const Point3 a = ProjectToNdc(window, points_[0]);
  const Point3 b = ProjectToNdc(window, points_[points_.count - 1]);
  char text[64];
  std::snprintf(text, sizeof(text), "%0.3f mm",
                static_cast<double>(PolylineLength(points_.data, points_.count)));
  DrawGlText((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, text);
}

// ---- LabelCurveLineArea ------------------------------------------------------------------------

LabelCurveLineArea::LabelCurveLineArea(LabelManager* manager) : LabelCurveLine(manager) {
  type_ = kLabelTypeCurveLineArea;
}

int LabelCurveLineArea::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                      platform::Point point) {
  if (window == nullptr || window->GetType() != 1) return 0;
  return LabelCurveLine::OnLButtonDown(window, flags, point);
}

float LabelCurveLineArea::Area() const {
  // Drops the sign, so a negative result still shows as a positive size; a 10 by 5 mm rectangle
  // reads 50.000 mm^2.
  return std::fabs(PolygonArea3D(points_.data, points_.count));
}

void LabelCurveLineArea::DrawGl(WindowInterface* window) {
  if (window == nullptr || points_.count == 0) return;
  // With two points a closing edge would just retrace the only segment.
  DrawGlSegments(window, points_.count > 2);
  const Point3 a = ProjectToNdc(window, points_[0]);
  const Point3 b = ProjectToNdc(window, points_[points_.count - 1]);
  char text[64];
  std::snprintf(text, sizeof(text), "%0.3f mm^2", static_cast<double>(Area()));
  DrawGlText((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, text);
}

// ---- LabelCurveCircle --------------------------------------------------------------------------

LabelCurveCircle::LabelCurveCircle(LabelManager* manager) : LabelCurveLine(manager) {
  type_ = kLabelTypeCurveCircle;
}

std::vector<platform::Point> LabelCurveCircle::OutlinePixelsIn(
    const WindowInterface* window) const {
  std::vector<platform::Point> pixels;
  if (window == nullptr) return pixels;
  pixels.reserve(static_cast<std::size_t>(points_.count));
  for (int i = 0; i < points_.count; ++i) {
    const Point3 ndc = ProjectToNdc(window, points_[i]);
    // Far-off points stay far off without overflowing the view's pixel conversion.
    auto bound = [](float v) { return v > -1e4f ? (v < 1e4f ? v : 1e4f) : -1e4f; };
    // NaN fails the first comparison and becomes -10000, while 25000 becomes 10000. The result
    // keeps one pixel for each point, so callers can tell from its size whether to close the
    // outline.
    const float n[3] = {bound(ndc.x), bound(ndc.y), 0.0f};
    platform::Point pixel;
    window->NormalizedToPixel(pixel, n);
    pixels.push_back(pixel);
  }
  return pixels;
}

int LabelCurveCircle::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                    platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  int result = LabelCurveLine::OnLButtonDown(window, flags, point);
  if (state_ == 4 && window != nullptr && window->HitTest(point) && window->GetType() != 512) {
    if (manager_ != nullptr) manager_->SelectLabel(this);
    // Runs before a brush step can replace points_, so it sees the outline as it was before the
    // stroke.
    SavePoints();
    PrepareEditMask(window);
    result = 1;
  }
  return result;
}

int LabelCurveCircle::OnLButtonUp(WindowInterface* window, std::uint32_t flags,
                                  platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  const int result = LabelCurveLine::OnLButtonUp(window, flags, point);
  // An edit lasts one stroke: the release leaves state 4, and another stroke needs SetState(4)
  // again. The base handler does nothing in this state, as it acts in state 1 only.
  if (state_ == 4) {
    state_ = 2;
    return 1;
  }
  return result;
}

int LabelCurveCircle::OnMouseMove(WindowInterface* window, std::uint32_t flags,
                                  platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  int result = LabelCurveLine::OnMouseMove(window, flags, point);
  if (state_ == 4 && window != nullptr) {
    if ((flags & 1u) != 0) {
      SelectCursor(window, 25, 1);
      result |= BrushStep(window, point);
    } else {
      SelectCursor(window, 25, 0);
    }
  }
  return result;
}

void LabelCurveCircle::DrawGl(WindowInterface* window) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (window == nullptr || gl == nullptr || points_.count == 0) return;
  ApplyGlStyle(kHitPartWhole, 0);
  GrowArray<Point3> loop;
  loop.Reserve(points_.count);
  for (int i = 0; i < points_.count; ++i) loop.Append(ProjectToNdc(window, points_[i]));
  gl->DrawLineLoop(loop.data, loop.count);
}

bool LabelCurveCircle::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || !isShow_ || !IsVisibleIn(window) || points_.count <= 2 ||
      (userMask_ & kUserMaskPick) == 0 || !window->HitTest(point))
    return false;
  hoverPoint_ = -1;
  index = -1;
  const int w = CanvasWidth();
  const int h = CanvasHeight();
  std::vector<platform::Point> pixels(static_cast<std::size_t>(points_.count));
  for (int i = 0; i < points_.count; ++i)
    pixels[static_cast<std::size_t>(i)] = NdcToOutlinePixel(ProjectToNdc(window, points_[i]), w, h);
  const int n = points_.count;
  for (int i = 0; i < n; ++i) {
    const platform::Point a = pixels[static_cast<std::size_t>(i)];
    // The modulo adds the closing edge: with 5 points, segment 4 runs from point 4 back to point
    // 0.
    const platform::Point b = pixels[static_cast<std::size_t>((i + 1) % n)];
    // 4 is 2 pixels squared, a tighter grab than in OutlineSegmentAt. index stays -1 on a hit
    // because the whole outline is picked, not one point.
    if (SquaredDistancePointToSegment(a, b, point) <= 4.0f) {
      hitPart_ = kHitPartWhole;
      SelectCursor(window, state_ == 4 ? 25 : 21, 0);
      return true;
    }
  }
  hitPart_ = -1;
  return false;
}

void LabelCurveCircle::SetState(int state) {
  // Just the changes 4 to 2 and 1 or 2 to 4 are taken; other requests are ignored. A label in
  // state 0 cannot enter editing, and SetState(2) does not finish one still in state 1.
  if (state == 2 && state_ == 4) state_ = 2;
  if (state == 4 && (state_ == 1 || state_ == 2)) state_ = 4;
}

bool LabelCurveCircle::PrepareEditMask(WindowInterface* window) {
  const int w = CanvasWidth();
  const int h = CanvasHeight();
  if (window == nullptr || w < 1 || h < 1) return false;
  regionMask_.Resize32(w, h, false);
  const std::vector<platform::Point> pixels = OutlinePixelsIn(window);
  // Closed from three points on: a three-point outline is a triangle, not an open hook.
  const std::vector<std::uint8_t> mask = RasteriseOutlineMask(
      pixels.data(), static_cast<int>(pixels.size()), pixels.size() >= 3, w, h);
  for (int y = 0; y < h; ++y) {
    // The mask cells are 32 bits wide and hold floats here. stride counts bytes, so the row is
    // found on the byte pointer before the cast.
    float* row = reinterpret_cast<float*>(regionMask_.data +
                                          static_cast<std::size_t>(y) *
                                              static_cast<std::size_t>(regionMask_.stride));
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v = mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                  static_cast<std::size_t>(x)];
      // BrushStep traces at level 100, which lies between 0 and 128, so inside and outline both
      // count as region. An inside value below 100 would turn the interior into a hole.
      row[x] = v == kMaskOutline ? 255.0f : v == kMaskInside ? 128.0f : 0.0f;
    }
  }
  return true;
}

int LabelCurveCircle::BrushStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || regionMask_.data == nullptr) return 0;
  const int w = regionMask_.width;
  const int h = regionMask_.height;
  // After a canvas resize the mask no longer matches the pixels, so steps are refused until a
  // press builds a new one.
  if (w != CanvasWidth() || h != CanvasHeight()) return 0;
  // Four cells to the left on the row above the pointer, then the pointer's cell and four to its
  // right. At (2, 0) the first four fall off the canvas and the cells from (2, 0) to (6, 0) are
  // painted.
  static constexpr int kFootprint[9][2] = {{-4, -1}, {-3, -1}, {-2, -1}, {-1, -1}, {0, 0},
                                           {1, 0},   {2, 0},   {3, 0},   {4, 0}};
  float* data = reinterpret_cast<float*>(regionMask_.data);
  const int floatsPerRow = regionMask_.stride / 4;
  for (const auto& offset : kFootprint) {
    const int x = point.x + offset[0];
    const int y = point.y + offset[1];
    if (x < 0 || y < 0 || x >= w || y >= h) continue;
    // Painting only adds to the region and stays in the mask between steps, so each trace covers
    // the whole stroke so far.
    data[static_cast<std::size_t>(y) * static_cast<std::size_t>(floatsPerRow) +
         static_cast<std::size_t>(x)] = 255.0f;
  }
  // The tracer reads packed rows; the mask is laid out without padding (stride = 4w).
  FloatContourTracer tracer(data, w, h);
  tracer.TraceAll(100.0f);
  const Contour* longest = nullptr;
  for (std::int32_t i = 0; i < tracer.contours.count; ++i) {
    const Contour* c = tracer.contours[i];
    // Keeps the contour with the most points, the first one on a tie. A small stamp apart from the
    // outline is left out of points_ but stays in the mask, and joins the outline once later
    // stamps connect them.
    if (c != nullptr && (longest == nullptr || c->count > longest->count)) longest = c;
  }
  int replaced = 0;
  if (longest != nullptr && longest->count > 0) {
    // The contour goes back into the plane the outline lies in (its depth in the view), so a
    // slice whose depth is not 0 keeps the edited outline on it.
    const float depth = points_.count > 0 ? ProjectToNdc(window, points_[0]).z : 0.0f;
    float inverse[16];
    InvertMatrix4x4(inverse, window->GetModelMatrix());
    // Has to follow the depth above, which is read from points_[0]. When no contour is found this
    // block is skipped and the old outline stays.
    points_.Clear();
    points_.Reserve(longest->count);
    for (std::int32_t i = 0; i < longest->count; ++i) {
      float ndc[3];
      window->PixelToNormalized(ndc, (*longest)[i]);
      ndc[2] = depth;
      float v[3];
      // Undoes the matrix that ProjectToNdc applies, so the new points project back to the
      // contour's pixels in this view.
      TransformPoint3(v, ndc, inverse);
      points_.Append({v[0], v[1], v[2]});
    }
    replaced = 1;
  }
  // Comes last because longest refers to a contour held by the tracer; a return added above would
  // skip this call.
  tracer.DeleteContours();
  return replaced;
}

// ---- LabelCurveCircleValueMeasure --------------------------------------------------------------

LabelCurveCircleValueMeasure::LabelCurveCircleValueMeasure(LabelManager* manager)
    : LabelCurveCircle(manager) {
  type_ = kLabelTypeCurveCircleValueMeasure;
  showProperty_ = 1;
}

int LabelCurveCircleValueMeasure::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                                platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  const int before = state_;
  const int result = LabelCurveCircle::OnLButtonDown(window, flags, point);
  // Requested just when this press took the label from state 0 to 1, which is why the state is
  // noted before the base call.
  if (before == 0 && state_ == 1 && window != nullptr) window->RequestPositionMap();
  return result;
}

void LabelCurveCircleValueMeasure::DrawGl(WindowInterface* window) {
  // Cleared first, so the early returns below leave an empty text rather than that of an earlier
  // drawing.
  lastValueText_.clear();
  LabelCurveCircle::DrawGl(window);
  LabelHost* host = Host();
  if (window == nullptr || host == nullptr || points_.count == 0) return;
  const int w = CanvasWidth();
  const int h = CanvasHeight();
  const std::vector<platform::Point> pixels = OutlinePixelsIn(window);
  mask_.Update(pixels.data(), static_cast<int>(pixels.size()), pixels.size() >= 3, w, h);
  std::int16_t offset = 0;
  if (!host->GetVolumeValueOffset(window->GetRenderObjectIndex(), offset)) return;
  const SliceValueMap map = host->GetSliceValueMap();
  // Only this view's own map, of the mask's size: another view's or another canvas's values
  // are not the pixels inside this outline.
  if (map.values == nullptr || map.filledByWindow < 0 || map.filledByWindow != window->GetId() ||
      map.width != mask_.Width() || map.height != mask_.Height() || mask_.Covered().empty())
    return;
  CoveredValues covered;
  if (!mask_.MeasureCovered(map.values, covered)) return;
  ValueStatistics s;
  // Map values are scaled by 65536 before the offset comes off: 0.5 with an offset of 1024 gives
  // 32768 - 1024 = 31744.
  s.min = covered.min * 65536.0 - offset;
  s.max = covered.max * 65536.0 - offset;
  s.mean = covered.mean * 65536.0 - offset;
  // Counts canvas pixels, so it changes with the view's zoom even when the outline does not.
  s.pixels = static_cast<int>(mask_.Covered().size());
  lastValueText_ = FormatValueStatistics(s);
  const Point3 p = ProjectToNdc(window, points_[0]);
  DrawGlText(p.x, p.y, lastValueText_);
}

}  // namespace vx::tridex
