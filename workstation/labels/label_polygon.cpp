/*
 * Lets the user outline a closed region in a slice view, then shows its area and the pixel value
 * statistics inside it. A press in state 0 stores the first point; a release on the same pixel
 * switches to vertex mode, while a drag is traced as freehand. Finishing closes the outline,
 * commits the label and measures it. Drawing and finishing share one chain: points_, smoothed into
 * curvePoints_ in vertex mode, pass through Project into outlinePixels_, and hit tests, mask and
 * statistics read those pixels. Project therefore has to run before the others can see a changed
 * outline.
 */
#include "workstation/labels/label_polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "workstation/labels/label_curve.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {

LabelPolygon::LabelPolygon(LabelManager* manager)
    : LabelPoint(manager), areaText_("A:0.0 mm"), statisticsText_("") {
  type_ = kLabelTypePolygon;
  showProperty_ = 3;
  areaText_.placement = 0;
  // The highlight codes equal the part codes HitTestPart returns for these boxes, 4 for the area
  // and 5 for the statistics; DrawTexts passes partCode_ along when it draws them.
  areaText_.highlightCode = 4;
  statisticsText_.placement = 0;
  statisticsText_.highlightCode = 5;
}

void LabelPolygon::SelectPartCursor(const WindowInterface* window, int part, bool pressed) const {
  if (part == 1)
    SelectCursor(window, 35, pressed ? 1 : 0);
  else if (part == 2)
    SelectCursor(window, pressed ? 34 : 36, pressed ? 1 : 0);
  else if (part == 3 || part == 4)
    SelectCursor(window, 34, pressed ? 1 : 0);
}

// ---- creation ----------------------------------------------------------------------------------

int LabelPolygon::OnLButtonDown(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  // This branch leaves state_ alone: whether the outline grows by clicks or by dragging is left to
  // the release or move that follows.
  if (state_ == 0) {
    const int type = window->GetType();
    if (type != 1 && type != 1024) return 0;
    window->RequestPositionMap();
    // The creating view matters later: MeasureRegion works in that view alone, and DrawGdi shows
    // an unfinished vertex outline nowhere else.
    SetCreateWindow(window->GetId());
    AddPointAt(window, point);
    return 1;
  }
  if (state_ == 1) {
    AddPointAt(window, point);
    // In vertex mode a press just adds a vertex. In freehand mode it also ends the outline, so the
    // label is committed and measured at once.
    if (drawingMode_ == 0) {
      CommitToManager();
      MeasureFinished(window);
    }
    return 1;
  }
  if (state_ == 2) {
    // HitTestPart stores the part in partCode_ as well as returning it, and DragStep later moves
    // whatever part is stored there.
    const int part = HitTestPart(context, point);
    if (part == 0) return 0;
    SelectPartCursor(window, part, true);
    if (manager_ != nullptr) manager_->SelectLabel(this);
    return 1;
  }
  return 0;
}

int LabelPolygon::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  const bool leftHeld = (flags & 1u) != 0;
  const int traced = TraceDrawingMove(window, context, leftHeld, point, drawingMode_);
  // A negative result means the move was no drawing step, so the editing code below may have it.
  if (traced >= 0) return traced;
  if (state_ == 2) {
    // No hit test runs during a drag, so partCode_ stays the part that was pressed even when the
    // pointer leaves it.
    if (IsSelected() && leftHeld) {
      const int result = DragStep(window, point);
      SelectPartCursor(window, partCode_, true);
      return result;
    }
    const int part = HitTestPart(context, point);
    if (part < 1 || part > 4) return 0;
    SelectPartCursor(window, part, false);
    return 1;
  }
  return 0;
}

int LabelPolygon::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  const bool click = point == context.pressPoint;
  // A release on the press pixel starts vertex mode, with the point stored by the press as first
  // vertex. After any movement the release is not a click and is ignored in this state.
  if (state_ == 0) {
    if (!click) return 0;
    state_ = 1;
    drawingMode_ = 1;
    return 1;
  }
  if (state_ == 1) {
    // Vertices are added on the press, so the release has nothing to do in vertex mode.
    if (drawingMode_ != 0) return 0;
    // A copy of the first point closes the freehand outline; it must be in the list before the
    // commit and the measurement.
    if (points_.count > 0) points_.Append(points_[0]);
    CommitToManager();
    MeasureFinished(window);
    return 1;
  }
  if (state_ == 2) {
    const int part = HitTestPart(context, point);
    // A click without movement on the area or statistics box sets its placement back to 0. A
    // release after dragging the box keeps the placement as it is.
    if ((part == 4 || part == 5) && click) {
      (part == 4 ? static_cast<LabelText&>(areaText_) : statisticsText_).placement = 0;
      return 1;
    }
  }
  return 0;
}

int LabelPolygon::FinishClickMode(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr || state_ != 1 || drawingMode_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  FinishClickPolygon(window, point);
  return 1;
}

// Makes the same three appends as the preview in DrawClickGdi, so the finished curve is the one
// shown while the pointer rested at this point.
void LabelPolygon::FinishClickPolygon(WindowInterface* window, platform::Point point) {
  AddPointAt(window, point);
  AddPointAt(window, point);
  if (points_.count > 0) points_.Append(points_[0]);
  CommitToManager();
  MeasureFinished(window);
}

void LabelPolygon::MeasureFinished(WindowInterface* window) {
  if (window == nullptr) return;
  // The outline as it was finished, not as the last drawing before the final points saw it.
  LabelPickContext context;
  window->FillPickContext(context);
  // The curve is rebuilt first because finishing has just added points that the last drawn curve
  // may lack. Pixels, mask and statistics are renewed here; area_ waits for the next drawing.
  if (drawingMode_ == 1) {
    RebuildCurve();
    Project(context, curvePoints_.data, curvePoints_.count);
  } else {
    Project(context, points_.data, points_.count);
  }
  MeasureRegion(window);
}

// ---- drawing -----------------------------------------------------------------------------------

void LabelPolygon::RebuildCurve() {
  // Smooths the vertices into curvePoints_. In vertex mode this has to run after a change of
  // points_ and before Project and MeasureArea, which read the smoothed curve.
  BuildCurveSpline(points_.data, points_.count, 1.0f, segmentSteps_, curvePoints_);
}

void LabelPolygon::Project(const LabelPickContext& context, const Point3* points, int count) {
  // Both lists take exactly the given count, so an empty outline leaves them empty, and drawing,
  // texts and mask treat that as nothing to do.
  outlinePoints_.Resize(count);
  outlinePixels_.Resize(count);
  anchor_ = {0, 0};
  bool found = false;
  for (int i = 0; i < count; ++i) {
    outlinePoints_[i] = ProjectToCanvas(context.modelToPixel, points[i]);
    outlinePixels_[i] = PixelOf(outlinePoints_[i]);
    const platform::Point p = outlinePixels_[i];
    // The largest y wins and the first pixel wins a tie: with rows -5, 40, 90 and 90 the third
    // pixel becomes the anchor. If no row is above 0 the anchor stays at (0, 0).
    if (p.y > 0 && (!found || p.y > anchor_.y)) {
      anchor_ = p;
      found = true;
    }
  }
}

void LabelPolygon::DrawOutline(platform::DrawDC& dc, bool halo) {
  if (outlinePixels_.count == 0) return;
  auto polyline = [&](int dx, int dy) {
    dc.MoveTo(outlinePixels_[0].x + dx, outlinePixels_[0].y + dy);
    for (int i = 1; i < outlinePixels_.count; ++i)
      dc.LineTo(outlinePixels_[i].x + dx, outlinePixels_[i].y + dy);
  };
  const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, penWidth_, 0x000000u});
  // The halo is the same polyline in black, shifted by one pixel up, down, left and right. It has
  // to come before the coloured pass, which would otherwise be painted over.
  if (halo) {
    polyline(0, -1);
    polyline(0, 1);
    polyline(-1, 0);
    polyline(1, 0);
  }
  dc.SelectPen({platform::PenStyle::Solid, penWidth_, partCode_ == 3 ? 0x00FFFFu : 0xFFFFFFu});
  polyline(0, 0);
  // The pen that was selected on entry goes back into the device context, so the caller's drawing
  // state is kept.
  dc.SelectPen(old);
}

void LabelPolygon::MeasureArea(const LabelPickContext& context) {
  // Freehand outlines are measured on the raw points, vertex outlines on the smoothed curve, so
  // the area belongs to the line that is drawn.
  const GrowArray<Point3>& measured = drawingMode_ == 0 ? points_ : curvePoints_;
  // The scale applies to lengths and therefore enters the area twice: a raw area of 50 at a scale
  // of 2 gives 200. The absolute value makes the result independent of the drawing direction.
  const float s = context.one;
  area_ =
      measured.count < 2 ? 0.0f : std::fabs(PolygonArea3D(measured.data, measured.count)) * s * s;
  char text[64];
  std::snprintf(text, sizeof(text), "A:%0.1f mm", static_cast<double>(area_));
  areaText_.content = text;
}

void LabelPolygon::DrawTexts(platform::DrawDC& dc, const LabelPickContext& context) {
  if (outlinePixels_.count == 0) return;
  auto height = [&dc](const std::string& s) {
    // A measured height of 0 is replaced by 20, so the offsets below still keep the boxes off the
    // anchor.
    const int h = MeasureLabelText(dc, s).cy;
    return h == 0 ? 20 : h;
  };
  const platform::Point a = anchor_;
  if (partCode_ == 3 || partCode_ == 4 || areaText_.placement != -1) {
    const int h = height(areaText_.content);
    DrawTextBoxAt(dc, context, areaText_, a, {a.x, a.y + h / 2}, partCode_);
  }
  // Text that still equals the placeholder stays hidden unless its placement is 1 or the outline
  // or the text itself is the current part.
  if (partCode_ == 3 || partCode_ == 2 || text_.placement == 1 ||
      text_.content != LabelEditPlaceholder) {
    const int h = height(text_.content);
    DrawTextBoxAt(dc, context, text_, a, {a.x, a.y - h / 2}, partCode_);
  }
  if (partCode_ == 3 || partCode_ == 5 || statisticsText_.placement != -1) {
    const int h = height(text_.content);
    platform::Point at{a.x, a.y + h / 2};
    // Leaves room for the area box, unless that box has placement 1; then the statistics take its
    // place. With heights of 20 and the anchor at row 100, the area goes to 110 and the statistics
    // to 132, or to 110 without the shift.
    if (areaText_.placement != 1) at.y += 2 + h;
    DrawTextBoxAt(dc, context, statisticsText_, a, at, partCode_);
  }
}

void LabelPolygon::DrawFreehandGdi(WindowInterface* window, platform::DrawDC& dc) {
  LabelPickContext context;
  window->FillPickContext(context);
  const bool closing = state_ == 1 && points_.count > 0;
  // The outline is closed just for this drawing. MeasureArea also reads points_, so the extra
  // point may go only after it; leaving it in would add a closing point with each repaint.
  if (closing) points_.Append(points_[0]);
  Project(context, points_.data, points_.count);
  DrawOutline(dc, false);
  MeasureArea(context);
  if (MeasuresValues()) DrawTexts(dc, context);
  if (closing) points_.RemoveAt(points_.count - 1);
}

void LabelPolygon::DrawClickGdi(WindowInterface* window, platform::DrawDC& dc) {
  LabelPickContext context;
  window->FillPickContext(context);
  int appended = 0;
  if (state_ == 1 && points_.count > 0) {
    // The rubber band closing through the pointer, as the finishing click will place it.
    const int before = points_.count;
    AddPointAt(window, context.lastPoint);
    AddPointAt(window, context.lastPoint);
    points_.Append(points_[0]);
    // The number is taken from the list instead of being assumed to be 3, so the cut at the end
    // removes exactly what was added, even if AddPointAt adds nothing.
    appended = points_.count - before;
  }
  RebuildCurve();
  Project(context, curvePoints_.data, curvePoints_.count);
  DrawOutline(dc, true);
  MeasureArea(context);
  if (MeasuresValues()) DrawTexts(dc, context);
  // Drops the preview points from the vertices. curvePoints_ keeps the previewed curve until the
  // next RebuildCurve.
  points_.count -= appended;
}

int LabelPolygon::DrawGdi(WindowInterface* window, platform::DrawDC& dc) {
  if (window == nullptr || points_.count == 0) return 0;
  if (drawingMode_ == 0) {
    DrawFreehandGdi(window, dc);
  } else {
    // The preview picks its points at this view's pointer, so another view must not draw a vertex
    // outline that is still being created.
    if (state_ == 1 && window->GetId() != createWndId_) return 0;
    DrawClickGdi(window, dc);
  }
  // Runs after the drawing because it needs the pixels just projected. Statistics found here show
  // up with the next drawing.
  MeasureRegion(window);
  return 1;
}

// Tests the text boxes before the outline, so a box lying on the line wins. The outline test uses
// the pixels of the latest Project call. partIndex_ is a segment index for part 3 and -1 for the
// others.
int LabelPolygon::HitTestPart(const LabelPickContext&, platform::Point point) {
  partIndex_ = -1;
  if (text_.HitTest(point)) {
    partCode_ = 2;
  } else if (areaText_.HitTest(point)) {
    partCode_ = 4;
  } else if (statisticsText_.HitTest(point)) {
    partCode_ = 5;
  } else {
    partIndex_ = OutlineSegmentAt(outlinePixels_, point);
    partCode_ = partIndex_ >= 0 ? 3 : 0;
  }
  return partCode_;
}

bool LabelPolygon::IsVisibleIn(const WindowInterface* window) const {
  return LabelBase::IsVisibleIn(window) && CurvePointsOnSlice(window, points_.data, points_.count);
}

int LabelPolygon::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || (userMask_ & kUserMaskDrag) == 0 || points_.count == 0) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  // As long as the pointer is still on the press pixel nothing moves, which keeps a plain click
  // from counting as a drag.
  if (point == context.pressPoint) return 0;
  if (partCode_ == 3) {
    dragOffset_[0] += static_cast<float>(point.x - context.lastPoint.x);
    dragOffset_[1] += static_cast<float>(point.y - context.lastPoint.y);
    SendToHost(WM_POLYGON_DRAG_STEP, static_cast<std::uintptr_t>(context.serialNumber), createId_);
    // The displacement between the two pointer positions, picked where both lie in the view.
    Point3 now, before;
    // Each step shifts the vertices by the move since the last pointer position: picks at x 10 and
    // then x 12 add 2 to every x. If either pick fails, the vertices stay put for this step.
    if (window->PickVolumePoint(now, point) && window->PickVolumePoint(before, context.lastPoint)) {
      const Point3 d{now.x - before.x, now.y - before.y, now.z - before.z};
      for (int i = 0; i < points_.count; ++i)
        points_[i] = {points_[i].x + d.x, points_[i].y + d.y, points_[i].z + d.z};
    }
    SendToHost(WM_LABEL_RELEASE, static_cast<std::uintptr_t>(window->GetId()), 1);
    return 1;
  }
  if (partCode_ == 2 || partCode_ == 4 || partCode_ == 5) {
    LabelText& box = partCode_ == 2   ? text_
                     : partCode_ == 4 ? static_cast<LabelText&>(areaText_)
                                      : statisticsText_;
    box.DragTo(window, CanvasHeight(), point);
    return 1;
  }
  return 0;
}

// ---- region and statistics ---------------------------------------------------------------------

const ImageBuffer& LabelPolygon::GetDragOffset(float* out) const {
  // The caller's buffer needs room for three floats; null skips the offset and still returns the
  // mask.
  if (out != nullptr) std::memcpy(out, dragOffset_, sizeof(dragOffset_));
  return mask_;
}

void LabelPolygon::SetStatisticsText(float max, float min, float mean) {
  char line[64];
  std::snprintf(line, sizeof(line), "Max: %0.0f", static_cast<double>(max));
  statisticsText_.content = line;
  std::snprintf(line, sizeof(line), "Min: %0.0f", static_cast<double>(min));
  statisticsText_.line2 = line;
  std::snprintf(line, sizeof(line), "Avg: %0.0f", static_cast<double>(mean));
  statisticsText_.line3 = line;
}

void LabelPolygon::MeasureRegion(WindowInterface* window) {
  if (window == nullptr || window->GetId() != createWndId_) return;
  const int n = outlinePixels_.count;
  // Two pixels or fewer enclose nothing. Clearing the outline together with the mask makes sure a
  // later region is built anew.
  if (n <= 2) {
    mask_.Free();
    outline_.Clear();
    return;
  }
  const int w = CanvasWidth();
  const int h = CanvasHeight();
  // Update has to stay the first operand, so that it sees the new pixels even when there is no
  // mask yet. An unchanged outline keeps the present mask.
  if (outline_.Update(outlinePixels_.data, n, true, w, h) || mask_.data == nullptr) {
    mask_.Resize8(w, h, false);
    const std::vector<std::uint8_t>& mask = outline_.Mask();
    if (mask_.data != nullptr && !mask.empty()) std::memcpy(mask_.data, mask.data(), mask.size());
    // Row 0 at the bottom, like the host's value maps.
    mask_.FlipRows();
  }
  if (!MeasuresValues()) return;
  LabelHost* host = Host();
  std::int16_t offset = 0;
  if (host == nullptr || !host->GetVolumeValueOffset(window->GetRenderObjectIndex(), offset))
    return;
  const SliceValueMap map = host->GetSliceValueMap();
  // The covered pixels can be looked up only in a map that this very view filled at the mask's
  // size. In any other case the previous statistics text stays.
  if (map.values == nullptr || map.filledByWindow < 0 || map.filledByWindow != window->GetId() ||
      map.width != w || map.height != h || outline_.Covered().empty())
    return;
  CoveredValues covered;
  if (!outline_.MeasureCovered(map.values, covered)) return;
  // Scales the stored values back up and removes the volume's offset: a stored 0.03125 with offset
  // 1024 gives 2048 - 1024 = 1024.
  SetStatisticsText(static_cast<float>(covered.max * 65536.0 - offset),
                    static_cast<float>(covered.min * 65536.0 - offset),
                    static_cast<float>(covered.mean * 65536.0 - offset));
}

}  // namespace vx::tridex
