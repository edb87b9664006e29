/*
 * Draws a polyline label as a green tube of fixed physical width and handles its left-button
 * release and hit test. DrawGdi projects the points, converts the diameter to pixels for the view,
 * and passes neighbouring pairs to DrawTubeSegment or a lone point to DrawCircle. The hit test
 * works on outline pixels kept in the object, not on the context it receives.
 */
#include "workstation/labels/nerve_tool.h"

#include <cmath>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"

namespace vx::tridex {

LabelNerveTool::LabelNerveTool(LabelManager* manager) : LabelCurve(manager) {
  type_ = kLabelTypeNerveTool;
  // DrawGdi draws nothing in any other mode.
  drawingMode_ = 1;
  showProperty_ = 7;
}

int LabelNerveTool::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  // A release even one pixel away from the press counts as a drag.
  const bool click = point == context.pressPoint;
  if (state_ == 0 && click) {
    state_ = 1;
    drawingMode_ = 1;
    return 1;
  }
  if (state_ == 2 && click && HitTestPart(context, point) == 4) {
    text2_.ToggleShown();
    return 1;
  }
  return 0;
}

int LabelNerveTool::HitTestPart(const LabelPickContext&, platform::Point point) {
  // Both part members are overwritten on a miss too, so an earlier hit does not linger.
  partIndex_ = OutlineSegmentAt(outlinePixels_, point);
  partCode_ = partIndex_ >= 0 ? 3 : 0;
  return partCode_;
}

float LabelNerveTool::HalfWidthInPixels(const WindowInterface* window) {
  const float spacing = window != nullptr ? window->GetPixelSpacing() : 0.0f;
  // The negated comparison also catches NaN. A spacing of 0.5 gives 10 * 0.5 / 0.5 = 10 pixels.
  if (!(spacing > 0.0f) || !std::isfinite(spacing)) return 0.0f;
  return kDiameter * 0.5f / spacing;
}

void LabelNerveTool::DrawCircle(platform::DrawDC& dc, float cx, float cy, float r) {
  if (!(r >= 1.0f)) return;
  const platform::Point centre = PixelOf({cx, cy, 0.0f});
  const int x = centre.x;
  const int y = centre.y;
  const int radius = PixelOf({r, 0.0f, 0.0f}).x;
  dc.Ellipse(x - radius, y - radius, x + radius, y + radius);
}

void LabelNerveTool::DrawTubeSegment(platform::DrawDC& dc, const Point3& a, const Point3& b,
                                     float s) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  // Coincident points must leave here, or the next test would draw them as a circle.
  if (dx * dx + dy * dy + dz * dz <= 1e-5f) return;
  // The sideways direction lives in the screen plane: normalising over the depth too would
  // shrink the tube of a segment that leaves the screen.
  const float screen = std::sqrt(dx * dx + dy * dy);
  if (screen < 1e-3f) {
    DrawCircle(dc, a.x, a.y, s);
    return;
  }
  // (-dy, dx) / screen is the unit perpendicular: from (10, 0) to (0, 0) with s = 5 the offset is
  // (0, 5), giving lines at y = 5 and y = -5.
  const float ox = -dy / screen * s;
  const float oy = dx / screen * s;
  const platform::Point a1 = PixelOf({a.x + ox, a.y + oy, 0.0f});
  const platform::Point b1 = PixelOf({b.x + ox, b.y + oy, 0.0f});
  const platform::Point a2 = PixelOf({a.x - ox, a.y - oy, 0.0f});
  const platform::Point b2 = PixelOf({b.x - ox, b.y - oy, 0.0f});
  dc.MoveTo(a1.x, a1.y);
  dc.LineTo(b1.x, b1.y);
  dc.MoveTo(a2.x, a2.y);
  dc.LineTo(b2.x, b2.y);
}

int LabelNerveTool::DrawGdi(WindowInterface* window, platform::DrawDC& dc) {
  if (window == nullptr || points_.count == 0 || drawingMode_ != 1) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  // In state 1 the label appears only in the window whose id is createWndId_.
  if (state_ == 1 && window->GetId() != createWndId_) return 0;
  const platform::Pen oldPen = dc.SelectPen({platform::PenStyle::Solid, 1, 0x00FF00u});
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Hollow());
  const float s = HalfWidthInPixels(window);
  const int type = window->GetType();
  if (type == 1 || type == 2) {
    // The projected points also serve the hit test of the curve.
    ProjectOutline(context, points_.data, points_.count);
    if (points_.count == 1) {
      DrawCircle(dc, outlinePoints_[0].x, outlinePoints_[0].y, s);
    } else {
      // With a half-width of 0 both outlines fall on the polyline itself, while a lone point draws
      // nothing.
      for (int i = 0; i + 1 < points_.count; ++i)
        DrawTubeSegment(dc, outlinePoints_[i], outlinePoints_[i + 1], s);
    }
  }
  // The early returns precede the selections, so the caller's pen and brush always come back.
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  return 1;
}

}  // namespace vx::tridex
