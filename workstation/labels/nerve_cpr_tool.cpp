/*
 * Handles the pointer and the drawing of two curve tools over a shared base. A right release ends
 * the placing of points, rebuilds the curve and sends the cross-section views to its middle; a
 * later click without movement moves the views or the MPR centre to the clicked place. Picking
 * leaves its hit in members such as hitPart_ and cprHitLength_, which the release handlers read.
 * The handlers branch on state_: 0 while points are placed, 1 during an edit, 2 once the path is
 * finished.
 */
#include "workstation/labels/nerve_cpr_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"

namespace vx::tridex {

std::int32_t NerveToolActive = 0;
std::int32_t CprProfileTicksShown = 1;
float ProfileTickAngle = 0.0f;
std::uint8_t NerveToolColorNormal[3] = {33, 133, 133};
std::uint8_t NerveToolColorSelect[3] = {0, 175, 255};
std::int32_t NerveToolSerialCounter = 0;

namespace {

Point3 Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Scale(const Point3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Point3 Cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Point3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Unit vector; a zero (or broken) vector stays zero rather than turning into NaN.
Point3 Unit(const Point3& a) {
  const float len = Length(a);
  // Written as a negated comparison so that a NaN length, which compares false with everything,
  // takes the zero branch too.
  if (!(len > 1e-12f)) return {0.0f, 0.0f, 0.0f};
  return Scale(a, 1.0f / len);
}

}  // namespace

// ---- LabelCprProfileTool -----------------------------------------------------------------------

LabelCprProfileTool::LabelCprProfileTool(LabelManager* manager) : LabelCprTool(manager) {}

bool LabelCprProfileTool::IsCprMode2(const WindowInterface* window) {
  return window != nullptr && window->GetType() == 4 && window->GetCprMode() == 2;
}

bool LabelCprProfileTool::IsVisibleIn(const WindowInterface* window) const {
  if (window == nullptr) return false;
  const int type = window->GetType();
  if (type == 1 || type == 2) return true;
  return type == 4 && window->GetCprMode() != 4;
}

void LabelCprProfileTool::SetProfile(const float* values, int count, int index) {
  if (count < 0 || (count > 0 && values == nullptr)) return;
  profile_.Resize(count);
  std::copy(values, values + count, profile_.data);
  // A negative index keeps the current selection. The index is not held to the count: with 5
  // values and index 7 the drawing loops simply find no selected tick.
  if (index >= 0) selectedProfile_ = index;
}

void LabelCprProfileTool::SetPointsDepth(float z) {
  for (int i = 0; i < points_.count; ++i) points_[i].z = z;
}

void LabelCprProfileTool::SpreadCrossSections(float arcLength) {
  if (CprPathHost* path = PathHostOf(Host())) path->SpreadCprVerticalWindows(arcLength);
}

int LabelCprProfileTool::OnRButtonUp(WindowInterface* window, std::uint32_t, platform::Point) {
  if (state_ != 0 || !MayFinish()) return 0;
  LabelManager::DispatchScope scope(manager_);
  state_ = 2;
  FinishCreation();
  // Finishing may lead the manager to discard this label; the release still counts as handled, but
  // the views are not moved for a dropped path.
  if (manager_ != nullptr && manager_->IsDiscarded(this)) return 1;
  SelectCursor(window, 21, 0);
  // The rebuild comes first so that the length covers the final points; half of it, 40 for a path
  // of 80, puts the cross-sections around the middle.
  RebuildCurve();
  SpreadCrossSections(GetTotalLength() * 0.5f);
  return 1;
}

bool LabelCprProfileTool::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  // The curve hidden in the CPR views is not there to be clicked.
  if (window != nullptr && window->GetType() == 4 && CprProfileTicksShown != 1) {
    // Clearing the part matters as much as the return value, because the release handlers test
    // hitPart_ to recognise a click on the path.
    hitPart_ = -1;
    return false;
  }
  if (!IsCprMode2(window)) return LabelCprTool::PickForEdit(window, point, index);
  if (!isShow_ || !IsVisibleIn(window) || (userMask_ & kUserMaskPick) == 0 ||
      !window->HitTest(point))
    return false;
  if (state_ == 1) return true;
  hitPart_ = -1;
  return false;
}

int LabelCprProfileTool::DragStep(WindowInterface* window, platform::Point point) {
  if (IsCprMode2(window)) return 0;
  return LabelCprTool::DragStep(window, point);
}

void LabelCprProfileTool::DrawInCprView(WindowInterface* window) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr || CprProfileTicksShown != 1 || !CprViewShowsThisTool(window)) return;
  GrowArray<Point3> mapped;
  const int m = MapCurveIntoCpr(window, mapped);
  if (m > 0) {
    ApplyGlStyle(-100, 0);
    DrawGlLineStrip(*gl, mapped.data, m);
  }
  if (profile_.count == 0) return;
  GrowArray<Point3> ticks;
  ticks.Resize(profile_.count);
  // Zeroed so that an entry the window does not write is still a defined point. The sampler sees
  // the array as plain floats, three per tick.
  std::fill(ticks.data, ticks.data + ticks.count, Point3{});
  window->SampleCprCross(profile_.data, &ticks.data[0].x);
  // R (0, 1, 0) for the rotation by the tick angle about z.
  const Point3 up{-std::sin(ProfileTickAngle), std::cos(ProfileTickAngle), 0.0f};
  // Angle 0 gives up = (0, 1, 0), so the selected tick spans 0.6 in y and the others 0.4. The
  // selected one is yellow with marked ends, the rest are green.
  for (int i = 0; i < profile_.count; ++i) {
    const bool selected = i == selectedProfile_;
    const Point3 half = Scale(up, selected ? 0.3f : 0.2f);
    const Point3 tick[2] = {Add(ticks[i], half), Sub(ticks[i], half)};
    gl->SetColor(selected ? 1.0f : 0.0f, 1.0f, 0.0f);
    gl->DrawLines(tick, 2);
    if (selected) gl->DrawPoints(tick, 2);
  }
}

// ---- LabelCprToolForTooth ----------------------------------------------------------------------

LabelCprToolForTooth::LabelCprToolForTooth(LabelManager* manager) : LabelCprProfileTool(manager) {
  type_ = kLabelTypeCprToolForTooth;
}

// Measures the distance in pixels on the mapped curve but adds up length on the volume curve, so
// the two must match index by index; the guard below turns down a path with fewer points than were
// mapped.
float LabelCprToolForTooth::PathLengthUnder(WindowInterface* window, platform::Point point) {
  GrowArray<Point3> mapped;
  const int m = MapCurveIntoCpr(window, mapped);
  int count = 0;
  const Point3* path = GetPoints(count);
  if (m < 2 || path == nullptr || count < m) return -1.0f;
  // Pixels, as the CPR view's control points are picked.
  constexpr float kPickDistance = 4.0f;
  float best = kPickDistance * kPickDistance, length = -1.0f, before = 0.0f;
  platform::Point a = NdcToHoverPixel(mapped[0], CanvasWidth(), CanvasHeight());
  for (int j = 1; j < m; ++j) {
    const platform::Point b = NdcToHoverPixel(mapped[j], CanvasWidth(), CanvasHeight());
    const float dx = float(b.x - a.x), dy = float(b.y - a.y);
    const float px = float(point.x - a.x), py = float(point.y - a.y);
    const float span = dx * dx + dy * dy;
    // The pointer's projection onto the segment, clamped to its ends. With a = (100, 50), b =
    // (120, 50) and the pointer at (105, 52), t is 100 / 400 = 0.25 and the squared distance 4. If
    // 30 mm lie before a volume segment of 8 mm, the result is 30 + 0.25 x 8 = 32. Ends on the
    // same pixel give span 0 and t = 0.
    const float t = span > 0.0f ? std::clamp((px * dx + py * dy) / span, 0.0f, 1.0f) : 0.0f;
    const float ex = px - t * dx, ey = py - t * dy;
    const float segment = Length(Sub(path[j], path[j - 1]));
    // best starts at the squared limit of 16 and shrinks with closer hits, so the nearest segment
    // wins and, between equals, the later one.
    if (ex * ex + ey * ey <= best) {
      best = ex * ex + ey * ey;
      length = before + t * segment;
    }
    before += segment;
    a = b;
  }
  return length;
}

bool LabelCprToolForTooth::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (!IsCprMode2(window) || CprProfileTicksShown != 1)
    return LabelCprProfileTool::PickForEdit(window, point, index);
  // CPR mode 2 while the curve is shown there: the path itself is the target of a click.
  if (!isShow_ || !IsVisibleIn(window) || (userMask_ & kUserMaskPick) == 0 ||
      !window->HitTest(point))
    return false;
  if (state_ == 1) return true;
  // Hover left over from a slice view must not be taken for a hit in this view.
  hoveredSegment_ = -1;
  hoverPoint_ = -1;
  cprHitLength_ = CprViewShowsThisTool(window) ? PathLengthUnder(window, point) : -1.0f;
  if (cprHitLength_ < 0.0f) {
    hitPart_ = -1;
    return false;
  }
  hitPart_ = kHitPartWhole;
  SelectCursor(window, 21, 0);
  return true;
}

int LabelCprToolForTooth::OnLButtonUp(WindowInterface* window, std::uint32_t flags,
                                      platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  if (IsCprMode2(window)) {
    // Only a click on the path shown in the view: the hit test takes nothing while it is hidden.
    if (CprProfileTicksShown == 1 && state_ == 2 && hitPart_ != -1 && point == lastPress_ &&
        IsActiveLabel() && cprHitLength_ >= 0.0f) {
      SpreadCrossSections(cprHitLength_);
      InvalidateAllViews();
      return 1;
    }
    return LabelCprTool::OnLButtonUp(window, flags, point);
  }
  // Comparing with lastPress_ separates a click from a drag: a release even one pixel away goes
  // only to the base handler.
  if (window != nullptr && state_ == 2 && hitPart_ != -1 && point == lastPress_ &&
      IsActiveLabel()) {
    const int m = curvePoints_.count;
    // Two samples make a straight path, so the distance from its start to the picked point serves
    // as the arc length.
    if (m == 2) {
      Point3 picked;
      if (window->PickVolumePoint(picked, point))
        SpreadCrossSections(Length(Sub(picked, curvePoints_[0])));
    } else if (m > 2 && hoveredSegment_ >= 0 && hoveredSegment_ < m) {
      // The length of the curve up to sample j - 1.
      float s = 0.0f;
      // With hoveredSegment_ 3 this adds the stretches from sample 0 to 1 and 1 to 2; with 0 or 1
      // the loop does not run and the views go to the start.
      for (int k = 1; k <= hoveredSegment_ - 1; ++k)
        s += Length(Sub(curvePoints_[k], curvePoints_[k - 1]));
      SpreadCrossSections(s);
      InvalidateAllViews();
      return 1;
    }
  }
  return LabelCprTool::OnLButtonUp(window, flags, point);
}

void LabelCprToolForTooth::DrawBand(WindowInterface* window, GlPrimitives& gl) {
  // Emptied before the early return, so BandLeft and BandRight do not report the band of an
  // earlier draw.
  bandLeft_.Clear();
  bandRight_.Clear();
  const int n = points_.count;
  if (tubeRadius_ < 0.1f || n < 2) return;
  // The z axis serves as the normal if the window does not write one. Direction x normal then
  // points across the path within the slice plane.
  float plane[3] = {0.0f, 0.0f, 1.0f};
  window->GetSlicePlane(plane);
  const Point3 normal{plane[0], plane[1], plane[2]};
  std::vector<Point3> left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n));
  Point3 offset = Unit(Cross(Unit(Sub(points_[1], points_[0])), normal));
  for (int i = 0; i < n; ++i) {
    if (i == n - 1) {
      offset = Unit(Cross(Unit(Sub(points_[n - 1], points_[n - 2])), normal));
    } else if (i > 0) {
      // A corner blends the offset carried so far with that of the next segment. For normal (0, 0,
      // 1), a path along x has offset (0, -1, 0); turning to y adds (1, 0, 0), and the unit sum is
      // (0.71, -0.71, 0). Its length stays tubeRadius_, with no widening for the corner.
      const Point3 sum = Add(offset, Cross(Unit(Sub(points_[i + 1], points_[i])), normal));
      // Opposite offsets, as where the path doubles back, cancel to zero; the previous offset then
      // carries on.
      if (Length(sum) > 0.0f) offset = Unit(sum);
    }
    left[static_cast<std::size_t>(i)] = Add(points_[i], Scale(offset, tubeRadius_));
    right[static_cast<std::size_t>(i)] = Sub(points_[i], Scale(offset, tubeRadius_));
  }
  BuildSplineCurve(bandLeft_, left.data(), n);
  BuildSplineCurve(bandRight_, right.data(), n);
  if (bandLeft_.count <= 1 || bandRight_.count <= 1) return;
  auto project = [window](const GrowArray<Point3>& in) {
    std::vector<Point3> out(static_cast<std::size_t>(in.count));
    for (int i = 0; i < in.count; ++i)
      out[static_cast<std::size_t>(i)] = ProjectToNdc(window, in[i]);
    return out;
  };
  const std::vector<Point3> l = project(bandLeft_), r = project(bandRight_);
  gl.SetColor(0.0f, 1.0f, 0.0f);
  DrawGlLineStrip(gl, l.data(), static_cast<int>(l.size()));
  DrawGlLineStrip(gl, r.data(), static_cast<int>(r.size()));
  const Point3 ends[4] = {l.front(), r.front(), l.back(), r.back()};
  gl.DrawLines(ends, 4);
}

void LabelCprToolForTooth::DrawMarkers(WindowInterface* window, GlPrimitives& gl) {
  for (int i = 0; i < profile_.count; ++i) {
    Point3 p, d;
    if (!GetCurveFrame(profile_[i], p, d)) continue;
    // Across the path in the volume's x-y plane: no marker where the path runs along z.
    const Point3 u = Unit(Cross(d, Point3{0.0f, 0.0f, 1.0f}));
    // Unit returns exact zeros for a vanishing cross product, so comparing with 0.0f is enough.
    // For d = (1, 0, 0), u is (0, -1, 0) and the marker reaches 10 to either side of p in y.
    if (Length(u) == 0.0f) continue;
    const Point3 line[2] = {ProjectToNdc(window, Sub(p, Scale(u, 10.0f))),
                            ProjectToNdc(window, Add(p, Scale(u, 10.0f)))};
    gl.SetColor(i == selectedProfile_ ? 1.0f : 0.0f, 1.0f, 0.0f);
    gl.DrawLines(line, 2);
  }
}

void LabelCprToolForTooth::DrawGl(WindowInterface* window) {
  if (window == nullptr) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  const int type = window->GetType();
  if (type == 4) {
    // DrawInCprView maps the curve but does not rebuild it, so the samples must be fresh first.
    RebuildCurve();
    DrawInCprView(window);
    return;
  }
  if (type != 1) return;
  if (displayMode_ == 1) {
    DrawPointsOnSlice(window);
    return;
  }
  LabelBezierDynamicLineList::DrawGl(window);
  DrawBand(window, *gl);
  DrawMarkers(window, *gl);
}

// ---- LabelCprToolForNerve ----------------------------------------------------------------------

LabelCprToolForNerve::LabelCprToolForNerve(LabelManager* manager) : LabelCprProfileTool(manager) {
  type_ = kLabelTypeCprToolForNerve;
  serial_ = ++NerveToolSerialCounter;
  char name[64];
  std::snprintf(name, sizeof(name), "神经曲线-%d", serial_);
  name_ = name;
  // Bytes become floats from 0 to 1, 133 turning into about 0.52. The tool keeps its own copy, so
  // a later change of the globals reaches only tools built after it.
  for (int k = 0; k < 3; ++k) {
    normalColor_[k] = static_cast<float>(NerveToolColorNormal[k]) / 255.0f;
    selectColor_[k] = static_cast<float>(NerveToolColorSelect[k]) / 255.0f;
  }
}

void LabelCprToolForNerve::AddPointAt(WindowInterface* window, platform::Point point) {
  Point3 picked;
  if (window == nullptr || !window->PickVolumePoint(picked, point)) return;
  points_.Append(picked);
  SetMprCentre(picked);
}

int LabelCprToolForNerve::OnLButtonDown(WindowInterface* window, std::uint32_t,
                                        platform::Point point) {
  if (window == nullptr || !window->HitTest(point) || !isShow_ || NerveToolActive != 1) return 0;
  const int type = window->GetType();
  // New points are placed in type 1 views only; a finished path can be selected from other views
  // too.
  if (state_ == 0 && type != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  int result = 0;
  if (state_ == 0) {
    AddPointAt(window, point);
    SetCreateWindow(window->GetId());
    SetShowProperty(0x7fff);
    SendChanged();
    result = 1;
  } else if (state_ == 2) {
    result = SelectByPress(window, point, true);
  }
  // A label discarded during the press must not become the current nerve or go on with an edit.
  if (manager_ != nullptr && manager_->IsDiscarded(this)) return result;
  if (result != 0) {
    CurrentNerveToolId = createId_;
    if (manager_ != nullptr) manager_->MarkLabel(this);
  }
  if (state_ == 1) {
    Point3 picked;
    if (window->PickVolumePoint(picked, point)) {
      pointerPoint_ = picked;
      SetMprCentre(picked);
    }
    SelectCursor(window, 20, 1);
    const LabelHost* host = Host();
    for (int i = 0; host != nullptr && i < host->WindowCount(); ++i)
      if (WindowInterface* w = host->GetWindow(i)) w->ClearCprMarker();
    SendChanged();
  }
  FinishPress(window, point);
  return result;
}

int LabelCprToolForNerve::OnMouseMove(WindowInterface* window, std::uint32_t flags,
                                      platform::Point point) {
  if (NerveToolActive != 1) return 0;
  return LabelCprTool::OnMouseMove(window, flags, point);
}

int LabelCprToolForNerve::OnLButtonUp(WindowInterface* window, std::uint32_t,
                                      platform::Point point) {
  if (window == nullptr || NerveToolActive != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ != 2 || hitPart_ == -1 || point != lastPress_ || !IsActiveLabel()) return 0;
  const int m = curvePoints_.count;
  if (m == 2) {
    Point3 picked;
    if (!window->PickVolumePoint(picked, point)) return 0;
    SetMprCentre(picked);
    return 1;
  }
  if (m > 2) {
    // A control point wins over the curve under it, so the centre lands exactly on the placed
    // point. Both indices are checked against the present counts, because hovering set them
    // earlier.
    if (hoverPoint_ >= 0 && hoverPoint_ < points_.count) {
      SetMprCentre(points_[hoverPoint_]);
      return 1;
    }
    if (hoveredSegment_ >= 0 && hoveredSegment_ < m) {
      SetMprCentre(curvePoints_[hoveredSegment_]);
      return 1;
    }
  }
  return 0;
}

void LabelCprToolForNerve::DrawGl(WindowInterface* window) {
  if (window == nullptr) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  const int type = window->GetType();
  if (type == 4) {
    RebuildCurve();
    DrawInCprView(window);
    return;
  }
  if (type != 1 && type != 2 && type != 16) return;
  const bool current = CurrentNerveToolId == createId_;
  // A type 1 view shows a nerve only while the nerve tools are on, the view is not linked and no
  // other label is the manager's current one; a finished path must also be the current nerve.
  // Types 2 and 16 skip these tests.
  if (type == 1) {
    if (window->IsLinked() != 0 || NerveToolActive == 0) return;
    const LabelInterface* creating = manager_ != nullptr ? manager_->CurrentLabel() : nullptr;
    if (creating != nullptr && creating != this) return;
    if (state_ == 2 && !current) return;
  }
  // In type 2 and 16 views the path stays visible with the nerve tools off, but then even the
  // current nerve takes the normal colour.
  const float* colour = current && NerveToolActive == 1 ? selectColor_ : normalColor_;
  gl->SetLineWidth(lineWidth_);
  gl->SetPointSize(pointSize_);
  gl->SetColor(colour[0], colour[1], colour[2]);
  const int n = points_.count;
  if (n == 0) return;
  std::vector<Point3> ndc(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ndc[static_cast<std::size_t>(i)] = ProjectToNdc(window, points_[i]);
  if (n == 1) {
    gl->DrawPoints(ndc.data(), 1);
    return;
  }
  // Slice views draw the path dashed, so the anatomy under it stays visible.
  auto drawStrip = [&](const Point3* v, int count) {
    if (type == 1)
      DrawStippledLineStrip(*gl, v, count, kSliceStipple, CanvasWidth(), CanvasHeight());
    else
      DrawGlLineStrip(*gl, v, count);
  };
  // Two points need no spline; the curve is rebuilt only from three points on.
  if (n == 2) {
    drawStrip(ndc.data(), 2);
  } else {
    RebuildCurve();
    std::vector<Point3> curve(static_cast<std::size_t>(curvePoints_.count));
    for (int i = 0; i < curvePoints_.count; ++i)
      curve[static_cast<std::size_t>(i)] = ProjectToNdc(window, curvePoints_[i]);
    drawStrip(curve.data(), static_cast<int>(curve.size()));
  }
  if (type != 1) return;
  // The last point in the selected colour, the others in the normal colour.
  gl->SetColor(normalColor_[0], normalColor_[1], normalColor_[2]);
  gl->DrawPoints(ndc.data(), n - 1);
  gl->SetColor(selectColor_[0], selectColor_[1], selectColor_[2]);
  gl->DrawPoints(&ndc[static_cast<std::size_t>(n - 1)], 1);
}

void LabelCprToolForNerve::ResumeEditing() {
  LabelManager::DispatchScope scope(manager_);
  // The manager deletes its previous current label once no handler of it is running.
  if (manager_ != nullptr) manager_->ResumeLabel(this);
  // State 0 makes the next left press in a type 1 view append a point again, and lets OnRButtonUp
  // finish the path once more.
  state_ = 0;
}

void LabelCprToolForNerve::RemoveLastPointAndResume() {
  if (points_.count < 1) return;
  // Removing the only point still resumes, with an empty path, while a path already empty keeps
  // its state. From 5 points 4 remain, and the next press places the fifth anew.
  --points_.count;
  ResumeEditing();
}

}  // namespace vx::tridex
