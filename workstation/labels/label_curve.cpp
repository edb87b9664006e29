/*
 * Draws smooth or freehand curves over slice views, measures them and lets the user drag them.
 * Mouse handlers fill points_ while state_ goes from 0 through 1 (being drawn) to 2 (finished).
 * DrawGdi projects those points, or in click mode the spline built from them, and leaves the
 * pixels in outlinePixels_. HitTestPart reads these pixels, so a drawing pass has to come before a
 * hit test; the partCode_ it stores tells DrawGdi what to highlight and DragStep what to move. The
 * polyline classes add storage, XML and their own way of ending.
 */
#include "workstation/labels/label_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/draw/drawdc.h"
#include "platform/xml/xml.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_xml.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex {

float CurveSamplingStep = 1.0f;

namespace {

// One segment never asks for more samples than this, nor the whole curve for more than
// kMaxCurveSamples: a point list read from a file may hold any coordinates.
constexpr std::int32_t kMaxSegmentSamples = 1 << 16;
constexpr std::int64_t kMaxCurveSamples = 1 << 22;
// Pixels are kept within this distance of the canvas origin.
constexpr float kFarPixel = 1 << 24;

float Distance(const Point3& a, const Point3& b) {
  const float p[3] = {a.x, a.y, a.z};
  const float q[3] = {b.x, b.y, b.z};
  return std::sqrt(SquaredDistance3(p, q));
}

Point3 Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Scale(const Point3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

}  // namespace

// ---- shared curve helpers ----------------------------------------------------------------------

void BuildCurveSpline(const Point3* points, int n, float step, GrowArray<std::int32_t>& steps,
                      GrowArray<Point3>& curve) {
  // Both outputs are emptied before the checks, so too few points leave them empty rather than
  // holding an earlier curve. It also means points must not point into curve.
  steps.Clear();
  curve.Clear();
  if (points == nullptr || n < 2) return;
  // Negated so that a NaN step falls back to 1, like zero and negative steps.
  if (!(step > 0.0f)) step = 1.0f;
  if (n == 2) {
    steps.Append(0);
    curve.Append(points[0]);
    curve.Append(points[1]);
    return;
  }
  std::int64_t total = 0;
  for (int i = 0; i + 1 < n; ++i) {
    // The count comes from the straight chord, not the curved length: a 7.9 mm chord with step 2
    // gives 3.95, so 3 samples.
    const float length = Distance(points[i], points[i + 1]) / step;
    std::int32_t k = 0;
    if (length >= 1.0f) {
      k = length >= static_cast<float>(kMaxSegmentSamples) ? kMaxSegmentSamples
                                                           : static_cast<std::int32_t>(length);
    }
    // A segment that would exceed the total gets no samples, though a later, shorter one may still
    // fit. Its 0 is appended all the same, so steps[i] keeps matching segment i.
    if (total + k > kMaxCurveSamples) k = 0;
    total += k;
    steps.Append(k);
  }
  curve.Reserve(static_cast<std::int32_t>(total) + 1);
  for (int i = 0; i + 1 < n; ++i) {
    const std::int32_t k = steps[i];
    if (k <= 0) continue;
    const Point3& a = points[i];
    const Point3& b = points[i + 1];
    // The controls on either side of an inner point lie on one line through it, which keeps the
    // curve smooth there. For (0,0), (10,0), (20,10) the first segment ends with control (5,-2.5)
    // and the second starts with (15,2.5), opposite each other about (10,0).
    const Point3 c1 = i == 0 ? a : Add(a, Scale(Sub(b, points[i - 1]), 0.25f));
    const Point3 c2 = i + 2 >= n ? b : Sub(b, Scale(Sub(points[i + 2], a), 0.25f));
    const std::int32_t at = curve.count;
    curve.Resize(at + k);
    const int written =
        SampleCubicBezier(a, &c1, &b, &c2, 1.0f / static_cast<float>(k), curve.data + at);
    curve.Resize(at + std::min(written, k));
  }
  curve.Append(points[n - 1]);
}

float PolylineLength(const Point3* points, int count) {
  if (points == nullptr || count < 2) return 0.0f;
  float sum = 0.0f;
  for (int i = 1; i < count; ++i) sum += Distance(points[i - 1], points[i]);
  return sum;
}

// Uses three rows and no divide by w, so it holds for affine matrices only. The depth stays in z;
// the outline brush needs it to put edited points back on their plane.
Point3 ProjectToCanvas(const float* m, const Point3& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
          m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

platform::Point PixelOf(const Point3& c) {
  // Far-off or broken points still give a pixel (far off the canvas), never an overflow.
  auto pixel = [](float v) {
    const float r = v + 0.5f;
    // Negated so that NaN lands here too, since casting NaN to int is undefined. In range, the
    // cast drops towards zero: 10.6 gives 11, but -1.2 gives 0.
    if (!(r > -kFarPixel)) return -static_cast<int>(kFarPixel);
    if (r > kFarPixel) return static_cast<int>(kFarPixel);
    return static_cast<int>(r);
  };
  return {pixel(c.x), pixel(c.y)};
}

Point3 ProjectToNdc(const WindowInterface* window, const Point3& p) {
  if (window == nullptr) return p;
  return ProjectToCanvas(window->GetModelMatrix(), p);
}

bool CurvePointsOnSlice(const WindowInterface* window, const Point3* points, int count) {
  if (window == nullptr || window->GetType() != 1 || KeepLabelsShown == 1) return true;
  for (int i = 0; i < count; ++i)
    if (window->IsOnCurrentSlice(points[i]) == 0) return false;
  return true;
}

int OutlineSegmentAt(const GrowArray<platform::Point>& pixels, platform::Point point) {
  // 16 is the grab distance squared. The last pixel is not joined back to the first, so the gap of
  // a nearly closed curve cannot be grabbed, and fewer than two pixels give -1.
  for (int i = 0; i + 1 < pixels.count; ++i)
    if (SquaredDistancePointToSegment(pixels[i], pixels[i + 1], point) <= 16.0f) return i;
  return -1;
}

void DrawTextBoxAt(platform::DrawDC& dc, const LabelPickContext& context, LabelText& box,
                   platform::Point anchor, platform::Point automatic, int hoverPart) {
  if (box.placement == 1) {
    platform::Point position;
    box.PlaceGdi(context, position);
    box.DrawLeader(dc, anchor);
    box.DrawText(dc, position, hoverPart);
    return;
  }
  box.Draw(dc, automatic, hoverPart, LabelViewRect(context));
}

// ---- LabelCurve --------------------------------------------------------------------------------

LabelCurve::LabelCurve(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypeCurve;
  pointsToFinish_ = 1;
  coordMode_ = 0;
  showProperty_ = 3;
}

void LabelCurve::SelectPartCursor(const WindowInterface* window, int part, bool pressed) const {
  if (part == 1)
    SelectCursor(window, 35, pressed ? 1 : 0);
  else if (part == 2)
    SelectCursor(window, pressed ? 34 : 36, pressed ? 1 : 0);
  else if (part == 3 || part == 4)
    SelectCursor(window, 34, pressed ? 1 : 0);
}

int LabelCurve::OnLButtonDown(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  if (state_ == 0) {
    const int type = window->GetType();
    if (type != 1 && type != 1024) return 0;
    SetCreateWindow(window->GetId());
    AddPointAt(window, point);
    return 1;
  }
  if (state_ == 1) {
    AddPointAt(window, point);
    // In click mode (drawingMode_ 1) a press just adds a point and the curve stays open; in mode 0
    // it commits the curve as well.
    if (drawingMode_ == 0) CommitToManager();
    return 1;
  }
  if (state_ == 2) {
    // The hit test also stores partCode_, which the drag steps after this press rely on.
    const int part = HitTestPart(context, point);
    if (part == 0) return 0;
    SelectPartCursor(window, part, true);
    if (manager_ != nullptr) manager_->SelectLabel(this);
    return 1;
  }
  return 0;
}

int LabelCurve::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  const bool click = point == context.pressPoint;
  if (state_ == 0) {
    if (!click) return 0;
    state_ = 1;
    drawingMode_ = 1;
    return 1;
  }
  if (state_ == 1) {
    if (drawingMode_ == 0) CommitToManager();
    return 1;
  }
  // Needs press and release on one pixel, so dragging the length box does not toggle it as well.
  if (state_ == 2 && partCode_ == 4 && click) {
    text2_.ToggleShown();
    return 1;
  }
  return 0;
}

int LabelCurve::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  const bool leftHeld = (flags & 1u) != 0;
  const int traced = TraceDrawingMove(window, context, leftHeld, point, drawingMode_);
  if (traced >= 0) return traced;
  if (state_ == 2) {
    // While the button is held on a selected label the part is not tested again, so the drag keeps
    // the part picked at the press even when the pointer runs off it.
    if (IsSelected() && leftHeld) {
      const int result = DragStep(window, point);
      SelectPartCursor(window, partCode_, true);
      return result;
    }
    const int part = HitTestPart(context, point);
    if (part == 0) return 0;
    SelectPartCursor(window, part, false);
    return 1;
  }
  return 0;
}

int LabelCurve::OnRButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr || state_ != 1 || drawingMode_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  // Adds the release point before the commit, so the curve ends at the pointer. FinishClickMode
  // instead commits just the points clicked so far.
  AddPointAt(window, point);
  CommitToManager();
  return 1;
}

int LabelCurve::FinishClickMode() {
  if (state_ != 1 || drawingMode_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  CommitToManager();
  return 1;
}

void LabelCurve::RebuildCurve() {
  BuildCurveSpline(points_.data, points_.count, CurveSamplingStep, segmentSteps_, curvePoints_);
}

// Unrounded points and pixels share their indexes. When the spline is drawn, an index counts its
// samples, not entries of points_.
void LabelCurve::ProjectOutline(const LabelPickContext& context, const Point3* points, int count) {
  outlinePoints_.Resize(count);
  outlinePixels_.Resize(count);
  for (int i = 0; i < count; ++i) {
    outlinePoints_[i] = ProjectToCanvas(context.modelToPixel, points[i]);
    outlinePixels_[i] = PixelOf(outlinePoints_[i]);
  }
}

int LabelCurve::DrawGdi(WindowInterface* window, platform::DrawDC& dc) {
  if (window == nullptr || points_.count == 0) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  const bool creatingClicks = drawingMode_ == 1 && state_ == 1;
  // Other views skip an unfinished click curve; otherwise the point under their own pointer would
  // be mixed into it below.
  if (creatingClicks && window->GetId() != createWndId_) return 0;
  const GrowArray<Point3>* drawn = &points_;
  bool temporary = false;
  if (drawingMode_ == 1) {
    if (state_ == 1) {
      Point3 under;
      // Previews the curve as if the pointer position had been clicked: the extra point shapes the
      // spline and counts in the length, then is removed at the end. A return added in between
      // would leave it in points_.
      if (window->PickVolumePoint(under, context.lastPoint)) {
        points_.Append(under);
        temporary = true;
      }
    }
    RebuildCurve();
    drawn = &curvePoints_;
  }
  ProjectOutline(context, drawn->data, drawn->count);
  const platform::Pen old =
      dc.SelectPen({platform::PenStyle::Solid, penWidth_, partCode_ == 3 ? 0x00FFFFu : 0xFFFFFFu});
  if (outlinePixels_.count > 0) {
    dc.MoveTo(outlinePixels_[0].x, outlinePixels_[0].y);
    for (int i = 1; i < outlinePixels_.count; ++i)
      dc.LineTo(outlinePixels_[i].x, outlinePixels_[i].y);
    if (creatingClicks) dc.LineTo(context.lastPoint.x, context.lastPoint.y);
  }
  dc.SelectPen(old);
  drawnLength_ = PolylineLength(drawn->data, drawn->count);
  char text[64];
  std::snprintf(text, sizeof(text), "L: %0.1f mm", static_cast<double>(drawnLength_));
  text2_.content = text;
  if (outlinePixels_.count > 0) {
    const platform::Point anchor = outlinePixels_[outlinePixels_.count - 1];
    // A text that measures as zero is taken as 48 by 20, so the two boxes still get separate
    // places. With that size and an anchor at (100,100), the length goes to (124,110) and the user
    // text to (124,90).
    auto extent = [&dc](const std::string& s) {
      platform::Size e = MeasureLabelText(dc, s);
      if (e.cx == 0) e.cx = 48;
      if (e.cy == 0) e.cy = 20;
      return e;
    };
    // The length box shows while the outline or the box itself is hovered, or once its placement
    // is not -1. The user text below follows a similar rule and also shows when it differs from
    // the placeholder.
    if (partCode_ == 3 || partCode_ == 4 || text2_.placement != -1) {
      const platform::Size e = extent(text2_.content);
      DrawTextBoxAt(dc, context, text2_, anchor, {anchor.x + e.cx / 2, anchor.y + e.cy / 2},
                    partCode_);
    }
    if (partCode_ == 3 || partCode_ == 2 || text_.placement == 1 ||
        text_.content != LabelEditPlaceholder) {
      const platform::Size e = extent(text_.content);
      DrawTextBoxAt(dc, context, text_, anchor, {anchor.x + e.cx / 2, anchor.y - e.cy / 2},
                    partCode_);
    }
  }
  if (temporary) points_.RemoveAt(points_.count - 1);
  return 1;
}

int LabelCurve::HitTestPart(const LabelPickContext&, platform::Point point) {
  partIndex_ = -1;
  // Text boxes are tested before the line, so a box lying over the outline can still be grabbed.
  if (text_.HitTest(point)) {
    partCode_ = 2;
  } else if (text2_.HitTest(point)) {
    partCode_ = 4;
  } else {
    partIndex_ = OutlineSegmentAt(outlinePixels_, point);
    partCode_ = partIndex_ >= 0 ? 3 : 0;
  }
  return partCode_;
}

bool LabelCurve::IsVisibleIn(const WindowInterface* window) const {
  return LabelBase::IsVisibleIn(window) && CurvePointsOnSlice(window, points_.data, points_.count);
}

int LabelCurve::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || (userMask_ & kUserMaskDrag) == 0 || points_.count == 0) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  // Nothing moves while the pointer is on the press pixel, so a plain click leaves the curve in
  // place.
  if (point == context.pressPoint) return 0;
  if (partCode_ == 3 || (partCode_ == 1 && drawingMode_ == 1)) {
    // The step runs from the previous pointer position to this one, both picked in the volume, so
    // successive steps add up. If either pick fails, the step is dropped and nothing changes.
    Point3 now, before;
    if (!window->PickVolumePoint(now, point) || !window->PickVolumePoint(before, context.lastPoint))
      return 0;
    const Point3 d = Sub(now, before);
    if (partCode_ == 3) {
      for (int i = 0; i < points_.count; ++i) points_[i] = Add(points_[i], d);
      // Sent on each step that shifts the whole curve, not once at the end of the drag.
      SendToHost(WM_LABEL_RELEASE, static_cast<std::uintptr_t>(window->GetId()), 1);
    } else if (partIndex_ >= 0 && partIndex_ < points_.count) {
      points_[partIndex_] = Add(points_[partIndex_], d);
    }
    return 1;
  }
  if (partCode_ == 2 || partCode_ == 4) {
    (partCode_ == 2 ? text_ : text2_).DragTo(window, CanvasHeight(), point);
    return 1;
  }
  return 0;
}

// ---- LabelPolygonalLine ------------------------------------------------------------------------

LabelPolygonalLine::LabelPolygonalLine(LabelManager* manager) : LabelCurve(manager) {
  type_ = kLabelTypePolygonalLine;
  pointsToFinish_ = -1;
  points_.growBy = 4096;
  savedPoints_.growBy = 4096;
  points_.Reserve(4096);
  savedPoints_.Reserve(4096);
}

int LabelPolygonalLine::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                      platform::Point point) {
  if (window == nullptr || !window->HitTest(point) || window->GetType() == 512) return 0;
  return LabelCurve::OnLButtonDown(window, flags, point);
}

int LabelPolygonalLine::OnRButtonUp(WindowInterface* window, std::uint32_t, platform::Point) {
  if (window == nullptr || window->GetType() == 512 || state_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  // Ends on the points already stored: unlike in LabelCurve, none is added at the release, and the
  // drawing mode does not matter.
  CheckComplete(0);
  SelectCursor(window, 21, 0);
  return 1;
}

void LabelPolygonalLine::ReservePoints(int count) {
  if (count <= 0) return;
  points_.Reserve(count);
  savedPoints_.Reserve(count);
}

void LabelPolygonalLine::SaveXml(platform::XmlElement& element) const {
  if (element.IsNull()) return;
  LabelBase::SaveXml(element);
  platform::XmlElement list = element.AppendChild("PointList");
  WriteXmlPointBlock(list, points_);
}

void LabelPolygonalLine::LoadXml(const platform::XmlElement& element) {
  // Without a PointList the points stay as they were. state_ becomes 2 even when the common part
  // fails to load.
  if (LoadCommonXml(element)) {
    const platform::XmlElement list = element.FirstChild("PointList");
    if (!list.IsNull()) ReadXmlPointBlock(list, points_);
  }
  // A loaded curve is a polyline of its points: no click mode, no spline.
  drawingMode_ = 0;
  state_ = 2;
}

void LabelPolygonalLine::RemoveLastPoint() {
  if (points_.count > 0) --points_.count;
}

void LabelPolygonalLine::FinishFromCommand() {
  LabelManager::DispatchScope scope(manager_);
  // Set before FinishCreation, so code run from there sees a finished label. No view is passed in,
  // hence the cursor goes to the creating one.
  state_ = 2;
  FinishCreation();
  SelectCursor(WindowAt(createWndId_), 21, 0);
}

void LabelPolygonalLine::ClearPoints() {
  points_.Free();
  savedPoints_.Free();
}

// ---- LabelPolygonalLineLength ------------------------------------------------------------------

LabelPolygonalLineLength::LabelPolygonalLineLength(LabelManager* manager)
    : LabelPolygonalLine(manager) {
  type_ = kLabelTypePolygonalLineLength;
}

void LabelPolygonalLineLength::DrawGl(WindowInterface* window) {
  if (window == nullptr || state_ == 0 || points_.count == 0) return;
  if (state_ == 1 && window->GetId() != createWndId_) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  // Adds up straight lines between the stored points, so for a clicked curve it can differ from
  // the spline length DrawGdi shows.
  const float length = PolylineLength(points_.data, points_.count);
  const Point3 a = ProjectToNdc(window, points_[0]);
  const Point3 b = ProjectToNdc(window, points_[points_.count - 1]);
  char text[64];
  std::snprintf(text, sizeof(text), "%0.3f mm", static_cast<double>(length));
  // Halfway between the projected ends, not along the path: ends at x = -0.4 and 0.6 put the text
  // at 0.1.
  gl->DrawText((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f,
               hitPart_ == kHitPartWhole ? textStyle2_ : textStyle_, text);
}

}  // namespace vx::tridex
