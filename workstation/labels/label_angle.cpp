/*
 * Draws and edits three kinds of angle label, measuring their angles between pixel positions on
 * the canvas. LabelAngle collects presses into points, ends up with two lines (0-1 and 2-3) and
 * paints in the GDI pass; the other two classes keep one point plus NDC offsets for their line
 * ends and paint in the GL pass. In all three, drawing fills screen_ and hit testing compares the
 * pointer with it, so picking follows the latest drawing. The hit test leaves a part code in
 * partCode_ or hitPart_, which drawing reads for highlights and DragStep reads to choose what
 * moves.
 */
#include "workstation/labels/label_angle.h"

#include <cmath>
#include <cstdio>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/draw_utils.h"
#include "workstation/render/geometry_utils.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {

namespace {

// COLORREF keeps red in the low byte, so 0x00FFFF is full red and green without blue.
constexpr platform::COLORREF kYellow = 0x00FFFF;
constexpr platform::COLORREF kWhite = 0xFFFFFF;

// Leaves out the square root, so callers compare with a squared radius: 16 stands for 4 pixels, 4
// for 2 pixels.
int SquaredPixelDistance(platform::Point a, platform::Point b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

std::string DegreesText(double a) {
  char text[32];
  std::snprintf(text, sizeof(text), "%0.1f°", a);
  return text;
}

// Each value is rounded to whole degrees on its own, so 179.6 and 180.4 both show as 180.
std::string PairText(double a, double b) {
  char text[48];
  std::snprintf(text, sizeof(text), "%0.0f°|%0.0f°", a, b);
  return text;
}

float ToDegrees(float radians) { return static_cast<float>(radians * kDegreesPerRadian); }

}  // namespace

// ---- LabelAngle --------------------------------------------------------------------------------

LabelAngle::LabelAngle(LabelManager* manager) : LabelBase(manager) {
  type_ = kLabelTypeAngle;
  showProperty_ = 1;
}

// Works through state_. State 0 takes the coordinate mode and the creating window from the window
// pressed, then falls into state 1, so the same press also places the first point. Presses in
// other windows return 0 until the label is placed. In state 2 a press selects the label if some
// part is under the pointer.
int LabelAngle::OnLButtonDown(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  if (state_ == 0) {
    const int type = window->GetType();
    if (type == 1 || type == 1024)
      coordMode_ = 0;
    else if (type == 4)
      coordMode_ = 1;
    else
      return 0;
    SetCreateWindow(window->GetId());
    state_ = 1;
  }
  if (state_ == 1) {
    if (window->GetId() != createWndId_) return 0;
    if (points_.count <= 2) AddPointAt(window, point);
    // The third point completes the angle. Appending a copy of the vertex gives each line an inner
    // end of its own, point 1 for the first line and point 3 for the second. The two must stay
    // equal as long as split_ is 0.
    if (points_.count == 3) {
      const Point3 vertex = points_[1];
      points_.Append(vertex);
      CommitToManager();
    }
    return 1;
  }
  if (state_ == 2) {
    const int part = HitTestPart(context, point);
    if (part == 0) return 0;
    SelectCursor(window, part == 1 ? 35 : 34, 1);
    if (manager_ != nullptr) manager_->SelectLabel(this);
    return 1;
  }
  return 0;
}

// Acts only on a release at the exact press position, that is, a click. It trusts partCode_ and
// partIndex_ from the earlier hit test and does not test the release point again.
int LabelAngle::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr || state_ != 2 || points_.count != 4) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  if (point != context.pressPoint) return 0;
  // A click on one of two separated lines shifts that whole line until its inner end meets the
  // other line's inner end. Its length and direction do not change.
  if (partCode_ == 6 && split_ != 0) {
    Point3& p0 = points_[0];
    Point3& p1 = points_[1];
    Point3& p2 = points_[2];
    Point3& p3 = points_[3];
    if (partIndex_ == 0) {
      // The outer end must move first, while p1 still holds its old position. With x values p0 =
      // 15, p1 = 10 and p3 = 4, p0 becomes 15 - (10 - 4) = 9, and then p1 becomes 4.
      p0 = {p0.x - (p1.x - p3.x), p0.y - (p1.y - p3.y), p0.z - (p1.z - p3.z)};
      p1 = p3;
    } else {
      p2 = {p2.x - (p3.x - p1.x), p2.y - (p3.y - p1.y), p2.z - (p3.z - p1.z)};
      p3 = p1;
    }
    split_ = 0;
    return 1;
  }
  if (partCode_ == 4 && text2_.placement == 1) {
    text2_.Reanchor();
    return 1;
  }
  return 0;
}

// With the button held on the selected label, each move is one DragStep. Otherwise only the hover
// cursor is set, from the partCode_ that the last HitTestPart left behind. In state_ 1 nothing
// needs updating here, because DrawGdi takes the loose end of the line from the context's last
// pointer position.
int LabelAngle::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || state_ != 2) return state_ == 1 ? 1 : 0;
  LabelManager::DispatchScope scope(manager_);
  const int part = partCode_;
  // Bit 0 of the flags is the left button in Win32 mouse messages.
  if (IsSelected() && (flags & 1u) != 0) {
    const int result = DragStep(window, point);
    if (part == 1)
      SelectCursor(window, 35, 1);
    else if (part == 2 || part == 3 || part == 4 || part == 6)
      SelectCursor(window, 34, 1);
    return result;
  }
  if (part == 1)
    SelectCursor(window, 35, 0);
  else if (part == 2)
    SelectCursor(window, 36, 0);
  else if (part == 3 || part == 4 || part == 6)
    SelectCursor(window, 34, 0);
  return 0;
}

// Fills projected_ with float pixels, used for measuring angles, and screen_ with rounded ones,
// used for drawing and picking. In coordMode_ 1 the points are canvas pixels already and are taken
// as they are. count must not exceed 4, the size of both arrays.
void LabelAngle::Project(const LabelPickContext& context, int count) {
  screenCount_ = count;
  for (int i = 0; i < count; ++i) {
    float x, y;
    if (coordMode_ == 1) {
      x = points_[i].x;
      y = points_[i].y;
    } else {
      ContextToPixel(context, points_[i], x, y);
    }
    projected_[i][0] = x;
    projected_[i][1] = y;
    screen_[i] = RoundToPixel(x, y);
  }
}

// Measures from the inner end of each line to its outer end, so the result stays the same when the
// lines are pulled apart. Project must have filled all four entries of projected_ first.
void LabelAngle::MeasureFinished() {
  const float a =
      DirectionAngle(projected_[0][0] - projected_[1][0], projected_[0][1] - projected_[1][1]);
  const float b =
      DirectionAngle(projected_[2][0] - projected_[3][0], projected_[2][1] - projected_[3][1]);
  float angle = ToDegrees(a - b);
  while (angle > 360.0f) angle -= 360.0f;
  while (angle < 0.0f) angle += 360.0f;
  // The label shows the smaller of the two angles, and arc_ remembers whether it was folded so
  // that the arc is drawn on the matching side. A difference of 270 becomes 90 with arc_ 0; a
  // difference of 90 stays 90 with arc_ 1.
  if (angle > 180.0f) {
    angle = 360.0f - angle;
    arc_ = 0;
  } else {
    arc_ = 1;
  }
  degrees_ = angle;
  text2_.content = DegreesText(angle);
}

// Draws the user text (text_) and the angle text (text2_) when their conditions hold. The drawn
// flags set here let HitTestPart ignore a box that is not on the canvas. A box with placement 1
// has its own position and gets a leader back to the anchor; otherwise it is laid out around the
// anchor.
void LabelAngle::DrawBoxes(platform::DrawDC& dc, const LabelPickContext& context, bool creating) {
  if (!creating && screenCount_ == 4 &&
      (partCode_ == 2 || partCode_ == 3 || text_.placement == 1 ||
       text_.content != LabelEditPlaceholder)) {
    // Canvas y grows downwards, so this picks the lower of the vertex and the second arm end.
    const platform::Point anchor = screen_[1].y > screen_[2].y ? screen_[1] : screen_[2];
    if (text_.placement == 1) {
      platform::Point position;
      text_.PlaceGdi(context, position);
      text_.DrawLeader(dc, anchor);
      text_.DrawText(dc, position, partCode_);
    } else {
      const platform::Size extent = MeasureLabelText(dc, text_.content);
      text_.Draw(dc, {anchor.x - extent.cx / 2, anchor.y + extent.cy / 2}, partCode_,
                 LabelViewRect(context));
    }
    text1Drawn_ = true;
  }
  if (creating || partCode_ == 3 || partCode_ == 4 || text2_.placement != -1) {
    platform::Point anchor = screen_[1];
    // Separated lines have no common vertex, so the angle text is anchored at the average of the
    // four ends.
    if (!creating && split_ != 0 && screenCount_ == 4)
      anchor = {(screen_[0].x + screen_[1].x + screen_[2].x + screen_[3].x) / 4,
                (screen_[0].y + screen_[1].y + screen_[2].y + screen_[3].y) / 4};
    if (text2_.placement == 1) {
      platform::Point position;
      text2_.PlaceGdi(context, position);
      text2_.DrawLeader(dc, anchor);
      text2_.DrawText(dc, position, partCode_);
    } else {
      const platform::Size extent = MeasureLabelText(dc, text2_.content);
      text2_.Draw(dc, {anchor.x - extent.cx / 2, anchor.y + extent.cy / 2}, partCode_,
                  LabelViewRect(context));
    }
    text2Drawn_ = true;
  }
}

// Paints either the unfinished label, with a line following the pointer, or the finished one. The
// caller's brush and background mode are saved once and must be put back on every way out; the
// lambdas restore their own pens.
int LabelAngle::DrawGdi(WindowInterface* window, platform::DrawDC& dc) {
  if (window == nullptr || points_.count == 0) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  text1Drawn_ = false;
  text2Drawn_ = false;
  const platform::BkMode oldMode = dc.SetBkMode(platform::BkMode::Transparent);
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Hollow());
  auto circles = [&](std::initializer_list<int> which) {
    const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, 0});
    for (int i : which)
      dc.Ellipse(screen_[i].x - 4, screen_[i].y - 4, screen_[i].x + 4, screen_[i].y + 4);
    dc.SelectPen(old);
  };
  auto arc = [&](platform::Point centre, platform::Point from, platform::Point to) {
    const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, kWhite});
    dc.Arc(centre.x - 32, centre.y - 32, centre.x + 32, centre.y + 32, from.x, from.y, to.x, to.y);
    dc.SelectPen(old);
  };
  if (state_ != 2 || points_.count < 4) {
    // An unfinished label is drawn only in the window where it was started.
    if (window->GetId() != createWndId_ || points_.count > 3) {
      dc.SelectBrush(oldBrush);
      dc.SetBkMode(oldMode);
      return 0;
    }
    Project(context, points_.count);
    const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, kYellow});
    dc.MoveTo(screen_[0].x, screen_[0].y);
    for (int i = 1; i < screenCount_; ++i) dc.LineTo(screen_[i].x, screen_[i].y);
    dc.LineTo(context.lastPoint.x, context.lastPoint.y);
    dc.SelectPen(old);
    if (screenCount_ >= 2) {
      // With arm end and vertex placed, the pointer stands in for the second arm end, so the angle
      // and its text follow the mouse. The folding at 180 degrees matches MeasureFinished.
      const float e =
          DirectionAngle(projected_[0][0] - projected_[1][0], projected_[0][1] - projected_[1][1]);
      const float g = DirectionAngle(static_cast<float>(context.lastPoint.x) - projected_[1][0],
                                     static_cast<float>(context.lastPoint.y) - projected_[1][1]);
      float angle = ToDegrees(e - g);
      while (angle > 360.0f) angle -= 360.0f;
      while (angle < 0.0f) angle += 360.0f;
      if (angle > 180.0f) {
        angle = 360.0f - angle;
        arc_ = 0;
      } else {
        arc_ = 1;
      }
      degrees_ = angle;
      // Swapping the start and end points makes the arc cover the angle that was kept after
      // folding.
      if (arc_ == 1)
        arc(screen_[1], screen_[0], context.lastPoint);
      else
        arc(screen_[1], context.lastPoint, screen_[0]);
      text2_.content = DegreesText(angle);
      DrawBoxes(dc, context, true);
    }
    dc.SelectBrush(oldBrush);
    dc.SetBkMode(oldMode);
    return 1;
  }
  Project(context, 4);
  MeasureFinished();
  if (split_ == 0) {
    // A single line is under the pointer, so only that one is highlighted; the other branch
    // colours both lines together for a body hit.
    if (partCode_ == 6) {
      DrawLineWithPen(dc, partIndex_ == 0 ? kYellow : kWhite, screen_[0], screen_[1], penWidth_);
      DrawLineWithPen(dc, partIndex_ == 1 ? kYellow : kWhite, screen_[2], screen_[3], penWidth_);
    } else {
      const platform::Pen old =
          dc.SelectPen({platform::PenStyle::Solid, 1, partCode_ == 3 ? kYellow : kWhite});
      dc.MoveTo(screen_[0].x, screen_[0].y);
      dc.LineTo(screen_[1].x, screen_[1].y);
      dc.MoveTo(screen_[2].x, screen_[2].y);
      dc.LineTo(screen_[3].x, screen_[3].y);
      dc.SelectPen(old);
    }
    if (partCode_ == 1 || partCode_ == 3) circles({0, 1, 2});
    if (arc_ == 1)
      arc(screen_[1], screen_[0], screen_[2]);
    else
      arc(screen_[1], screen_[2], screen_[0]);
  } else {
    const bool first = partCode_ == 3 || (partCode_ == 6 && partIndex_ == 0);
    const bool second = partCode_ == 3 || (partCode_ == 6 && partIndex_ == 1);
    DrawLineWithPen(dc, first ? kYellow : kWhite, screen_[0], screen_[1], penWidth_);
    DrawLineWithPen(dc, second ? kYellow : kWhite, screen_[2], screen_[3], penWidth_);
    if (partCode_ == 1 || partCode_ == 3) circles({0, 1, 2, 3});
    if (partCode_ == 6 && partIndex_ == 0) circles({0, 1});
    if (partCode_ == 6 && partIndex_ == 1) circles({2, 3});
    // The dotted line joins the midpoints of the separated lines. It is also what the pointer must
    // hit to grab the whole label in this state.
    const platform::Pen old = dc.SelectPen({platform::PenStyle::Dot, 1, kWhite});
    dc.MoveTo((screen_[0].x + screen_[1].x) / 2, (screen_[0].y + screen_[1].y) / 2);
    dc.LineTo((screen_[2].x + screen_[3].x) / 2, (screen_[2].y + screen_[3].y) / 2);
    dc.SelectPen(old);
  }
  DrawBoxes(dc, context, false);
  dc.SelectBrush(oldBrush);
  dc.SetBkMode(oldMode);
  return 1;
}

// Tests the smallest targets first: line ends, then text boxes, then lines, then the body. A line
// end would otherwise be hidden by the line it belongs to. Codes are 1 for an end, 2 and 4 for the
// user and angle text, 6 for one line and 3 for the body; partIndex_ is set only for 1 and 6.
int LabelAngle::HitTestPart(const LabelPickContext&, platform::Point point) {
  partCode_ = 0;
  partIndex_ = -1;
  const bool four = screenCount_ == 4 && points_.count == 4;
  if (four) {
    // While the lines are joined, ends 1 and 3 share a pixel and the loop finds 1 first, so 3 is
    // reached only after a split.
    for (int i = 0; i < 4; ++i) {
      if (SquaredPixelDistance(screen_[i], point) <= 16) {
        partCode_ = 1;
        partIndex_ = i;
        return partCode_;
      }
    }
  }
  if (text1Drawn_ && text_.HitTest(point)) return partCode_ = 2;
  if (text2Drawn_ && text2_.HitTest(point)) return partCode_ = 4;
  if (four) {
    if (SquaredDistancePointToSegment(screen_[0], screen_[1], point) <= 16.0f) {
      partIndex_ = 0;
      return partCode_ = 6;
    }
    if (SquaredDistancePointToSegment(screen_[2], screen_[3], point) <= 16.0f) {
      partIndex_ = 1;
      return partCode_ = 6;
    }
    if (split_ != 0) {
      const platform::Point m1{(screen_[0].x + screen_[1].x) / 2,
                               (screen_[0].y + screen_[1].y) / 2};
      const platform::Point m2{(screen_[2].x + screen_[3].x) / 2,
                               (screen_[2].y + screen_[3].y) / 2};
      if (SquaredDistancePointToSegment(m1, m2, point) <= 16.0f) return partCode_ = 3;
    } else {
      // arc_ tells on which side of the first arm the second one lies. Swapping two corners by it
      // gives the triangle the same winding in both cases.
      const platform::Point triangle[3] = {screen_[0], arc_ == 0 ? screen_[1] : screen_[2],
                                           arc_ == 0 ? screen_[2] : screen_[1]};
      if (IsPointInConvexPolygon(point, triangle, 3)) return partCode_ = 3;
    }
  }
  return partCode_;
}

// Applies one mouse move to the part found by HitTestPart. Moves are taken relative to the
// context's last pointer position, so a drag adds up from small steps. A pointer at the press
// position changes nothing, which keeps a plain click free for OnLButtonUp.
int LabelAngle::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || points_.count != 4) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  if (point == context.pressPoint) return 0;
  auto motion = [&](Point3& delta) {
    if (coordMode_ == 1) {
      delta = {static_cast<float>(point.x - context.lastPoint.x),
               static_cast<float>(point.y - context.lastPoint.y), 0.0f};
      return true;
    }
    Point3 now, before;
    // Both positions have to be picked in the volume, or there is no delta and this step is
    // skipped.
    if (!window->PickVolumePoint(now, point) || !window->PickVolumePoint(before, context.lastPoint))
      return false;
    delta = {now.x - before.x, now.y - before.y, now.z - before.z};
    return true;
  };
  auto shift = [&](int from, int to, const Point3& d) {
    for (int i = from; i <= to; ++i) {
      points_[i].x += d.x;
      points_[i].y += d.y;
      points_[i].z += d.z;
    }
  };
  switch (partCode_) {
    case 1:
      if (partIndex_ < 0 || partIndex_ > 3) break;
      MovePoint(window, point, partIndex_);
      // Joined lines share their vertex, so the moved copy is written over the other one.
      if (split_ == 0 && (partIndex_ == 1 || partIndex_ == 3))
        points_[partIndex_ == 1 ? 3 : 1] = points_[partIndex_];
      break;
    case 2: text_.DragTo(window, CanvasHeight(), point); break;
    case 4: text2_.DragTo(window, CanvasHeight(), point); break;
    case 3: {
      Point3 d;
      if (motion(d)) shift(0, 3, d);
      SendToHost(WM_LABEL_RELEASE, static_cast<std::uintptr_t>(window->GetId()), 1);
      break;
    }
    case 6: {
      Point3 d;
      if (motion(d)) {
        shift(partIndex_ == 0 ? 0 : 2, partIndex_ == 0 ? 1 : 3, d);
        // Dragging a single line is what separates the two; from now on points 1 and 3 move
        // independently.
        split_ = 1;
      }
      break;
    }
    default: break;
  }
  return partCode_;
}

// ---- LabelAngulation ---------------------------------------------------------------------------

LabelAngulation::LabelAngulation(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypeAngulation;
  pointStyle_.normalSize = 3.0f;
  pointStyle_.hoverSize = 4.0f;
  showProperty_ = 1;
}

// Offsets are in NDC relative to the label's point. An arm outside 0 to 3 is ignored.
void LabelAngulation::SetArm(int arm, float dx, float dy) {
  if (arm < 0 || arm > 3) return;
  arms_[arm][0] = dx;
  arms_[arm][1] = dy;
}

int LabelAngulation::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                   platform::Point point) {
  if (window == nullptr || window->GetType() == 4) return 0;
  return LabelPoint::OnLButtonDown(window, flags, point);
}

// Depth is dropped, since arm ends are laid out flat on the canvas around this position.
Point3 LabelAngulation::CentreNdc(const WindowInterface* window) const {
  const Point3 c = ToViewNdc(window, points_[0]);
  return {c.x, c.y, 0.0f};
}

// Lays the arm ends around the projected vertex. The offsets do not pass through the model matrix,
// so arms keep their canvas size when the view changes. Also refreshes screen_, angle_ and
// lastText_ for picking and queries.
void LabelAngulation::DrawGl(WindowInterface* window) {
  lastText_.clear();
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (window == nullptr || gl == nullptr || points_.count == 0 || state_ == 0) return;
  const Point3 v = CentreNdc(window);
  const Point3 e1{v.x + arms_[0][0], v.y + arms_[0][1], 0.0f};
  const Point3 e2{v.x + arms_[1][0], v.y + arms_[1][1], 0.0f};
  ApplyGlStyle(9, 0);
  // The vertex appears twice because the lines are given as pairs of ends.
  const Point3 strip[4] = {e1, v, v, e2};
  gl->DrawLines(strip, 4);
  const bool hover = hitPart_ == 0 || hitPart_ == 6 || hitPart_ == 7;
  const float* colour = hover ? pointStyle_.hoverColor : pointStyle_.normalColor;
  gl->SetPointSize(hover ? pointStyle_.hoverSize : pointStyle_.normalSize);
  gl->SetColor(colour[0], colour[1], colour[2]);
  const Point3 points[3] = {e1, v, e2};
  gl->DrawPoints(points, 3);
  const int w = CanvasWidth(), h = CanvasHeight();
  for (int i = 0; i < 3; ++i) {
    float px, py;
    NdcToPixelF(points[i].x, points[i].y, w, h, px, py);
    screen_[i] = RoundToPixel(px, py);
  }
  // screen_: 0 arm end 1, 1 vertex, 2 arm end 2.
  const float a2 = DirectionAngle(static_cast<float>(screen_[2].x - screen_[1].x),
                                  static_cast<float>(screen_[2].y - screen_[1].y));
  const float a1 = DirectionAngle(static_cast<float>(screen_[0].x - screen_[1].x),
                                  static_cast<float>(screen_[0].y - screen_[1].y));
  // Taken from pixels, not NDC, so the canvas shape counts. On a 1000 by 500 canvas the default
  // arms end 50 pixels across and 25 up or down, which gives about 307 degrees and the text
  // 53°|307°.
  angle_ = a2 - a1;
  const float d = GetAngleDegrees();
  lastText_ = d < 180.0f ? PairText(d, 360.0f - d) : PairText(360.0f - d, d);
  gl->DrawText(v.x, v.y, hitPart_ == -1 ? textStyle_ : textStyle2_, lastText_);
}

// Wraps only negative values: a stored difference of -53 degrees is returned as 307.
float LabelAngulation::GetAngleDegrees() const {
  float d = ToDegrees(angle_);
  while (d < 0.0f) d += 360.0f;
  return d;
}

// The vertex is tested before the arm ends, so it wins when they lie within 2 pixels of each
// other. index is written only for a vertex hit.
bool LabelAngulation::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || !isShow_ || !IsVisibleIn(window) || (userMask_ & kUserMaskPick) == 0 ||
      !window->HitTest(point) || !IsWindowTypeAllowed(window) || points_.count == 0)
    return false;
  const platform::Point e1 = screen_[0], v = screen_[1], e2 = screen_[2];
  if (SquaredPixelDistance(v, point) <= 4) {
    hitPart_ = 0;
    index = 0;
  } else if (SquaredPixelDistance(e1, point) <= 4) {
    hitPart_ = 7;
  } else if (SquaredPixelDistance(e2, point) <= 4) {
    hitPart_ = 6;
  } else if (SquaredDistancePointToSegment(v, e1, point) <= 4.0f ||
             SquaredDistancePointToSegment(v, e2, point) <= 4.0f) {
    // A hit on an arm counts as the vertex, so dragging the line moves the whole label.
    hitPart_ = 0;
  } else {
    hitPart_ = -1;
    return false;
  }
  SelectCursor(window, 21, 0);
  return true;
}

// Gives the pointer in the same space as CentreNdc, so the two can be subtracted to get an arm
// offset. Returns false when coordMode_ is not 1 and no volume point is found.
bool LabelAngulation::PointerNdc(WindowInterface* window, platform::Point point, float& x,
                                 float& y) {
  if (coordMode_ == 1) {
    x = CanvasToNdcXOf(point.x);
    y = CanvasToNdcYOf(point.y);
    return true;
  }
  Point3 volume;
  if (!PickPointInWindow(window, volume, point, nullptr)) return false;
  const Point3 ndc = ApplyMatrix(window->GetModelMatrix(), volume);
  x = ndc.x;
  y = ndc.y;
  return true;
}

// Part 0 moves the vertex, and both arms follow because they are stored as offsets. Parts 7 and 6
// change only arm 0 or arm 1.
int LabelAngulation::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || (userMask_ & kUserMaskDrag) == 0 || points_.count == 0) return 0;
  if (hitPart_ == 0) return MapPoint(points_[0], point, window) ? 1 : 0;
  if (hitPart_ == 7 || hitPart_ == 6) {
    float x, y;
    if (!PointerNdc(window, point, x, y)) return 0;
    const Point3 v = CentreNdc(window);
    const int arm = hitPart_ == 7 ? 0 : 1;
    arms_[arm][0] = x - v.x;
    arms_[arm][1] = y - v.y;
    return 1;
  }
  return 0;
}

// ---- LabelAngulationNoPeak ---------------------------------------------------------------------

LabelAngulationNoPeak::LabelAngulationNoPeak(LabelManager* manager) : LabelAngulation(manager) {
  type_ = kLabelTypeAngulationNoPeak;
  // Ends 0 and 1 form one line and ends 2 and 3 the other. Both start horizontal, so a new label
  // reads 0°|180°.
  const float ends[4][2] = {{-0.05f, -0.05f}, {0.05f, -0.05f}, {-0.05f, 0.05f}, {0.05f, 0.05f}};
  for (int i = 0; i < 4; ++i) SetArm(i, ends[i][0], ends[i][1]);
}

// Draws two separate lines around the centre and a stippled line between their midpoints. The
// pixel positions stored on the way are what PickForEdit tests.
void LabelAngulationNoPeak::DrawGl(WindowInterface* window) {
  lastText_.clear();
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (window == nullptr || gl == nullptr || points_.count == 0 || state_ == 0) return;
  const int w = CanvasWidth(), h = CanvasHeight();
  const Point3 c = CentreNdc(window);
  Point3 ends[4];
  for (int i = 0; i < 4; ++i) ends[i] = {c.x + arms_[i][0], c.y + arms_[i][1], 0.0f};
  ApplyGlStyle(9, 0);
  gl->DrawLines(ends, 4);
  const bool hover = hitPart_ >= 4 && hitPart_ <= 7;
  const float* colour = hover ? pointStyle_.hoverColor : pointStyle_.normalColor;
  gl->SetPointSize(hover ? pointStyle_.hoverSize : pointStyle_.normalSize);
  gl->SetColor(colour[0], colour[1], colour[2]);
  gl->DrawPoints(ends, 4);
  const Point3 midA{(ends[0].x + ends[1].x) * 0.5f, (ends[0].y + ends[1].y) * 0.5f, 0.0f};
  const Point3 midB{(ends[2].x + ends[3].x) * 0.5f, (ends[2].y + ends[3].y) * 0.5f, 0.0f};
  // The end points were drawn with their own size and colour, so the line style is applied again.
  ApplyGlStyle(9, 0);
  DrawStippledLine(*gl, midA, midB, 0x00FF, w, h);
  // screen_: 0 centre, 1..4 the ends, 5 and 6 the midpoints.
  float px, py;
  NdcToPixelF(c.x, c.y, w, h, px, py);
  screen_[0] = RoundToPixel(px, py);
  for (int i = 0; i < 4; ++i) {
    NdcToPixelF(ends[i].x, ends[i].y, w, h, px, py);
    screen_[1 + i] = RoundToPixel(px, py);
  }
  screen_[5] = {(screen_[1].x + screen_[2].x) / 2, (screen_[1].y + screen_[2].y) / 2};
  screen_[6] = {(screen_[3].x + screen_[4].x) / 2, (screen_[3].y + screen_[4].y) / 2};
  const float b = DirectionAngle(static_cast<float>(screen_[4].x - screen_[3].x),
                                 static_cast<float>(screen_[4].y - screen_[3].y));
  const float a = DirectionAngle(static_cast<float>(screen_[2].x - screen_[1].x),
                                 static_cast<float>(screen_[2].y - screen_[1].y));
  float d = ToDegrees(b - a);
  while (d < 0.0f) d += 360.0f;
  // A line has no front or back, so directions 180 degrees apart count as equal: 225 becomes 45
  // and the text is 45°|135°.
  if (d >= 180.0f) d -= 180.0f;
  lastText_ = PairText(d, 180.0f - d);
  const float x = (midA.x + midB.x) * 0.5f, y = (midA.y + midB.y) * 0.5f;
  // The shadow: one pixel right and up in the inverted colour, then the text in white.
  TextStyle shadow = textStyle_;
  shadow.r = shadow.g = shadow.b = 0.0f;
  // NDC spans 2 across the canvas, so 2 / w is one pixel, for example 0.0025 at a width of 800.
  gl->DrawText(x + 2.0f / static_cast<float>(w), y + 2.0f / static_cast<float>(h), shadow,
               lastText_);
  TextStyle white = textStyle_;
  white.r = white.g = white.b = 1.0f;
  gl->DrawText(x, y, white, lastText_);
}

// Ends 0 to 3 are reported as hitPart_ 4 to 7. The two short lines are not targets themselves;
// apart from the ends, only the stippled line between the midpoints can be hit.
bool LabelAngulationNoPeak::PickForEdit(WindowInterface* window, platform::Point point,
                                        int& index) {
  if (window == nullptr || !isShow_ || !IsVisibleIn(window) || (userMask_ & kUserMaskPick) == 0 ||
      !window->HitTest(point) || !IsWindowTypeAllowed(window) || points_.count == 0)
    return false;
  hitPart_ = -1;
  for (int i = 0; i < 4; ++i) {
    if (SquaredPixelDistance(screen_[1 + i], point) <= 4) {
      hitPart_ = 4 + i;
      index = i;
      break;
    }
  }
  if (hitPart_ == -1 && SquaredDistancePointToSegment(screen_[5], screen_[6], point) <= 4.0f)
    hitPart_ = kHitPartWhole;
  if (hitPart_ == -1) return false;
  SelectCursor(window, 21, 0);
  return true;
}

// Dragging an end rewrites its offset and leaves the centre alone; dragging the whole label moves
// the centre and carries all four ends along.
int LabelAngulationNoPeak::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || (userMask_ & kUserMaskDrag) == 0 || points_.count == 0) return 0;
  if (hitPart_ >= 4 && hitPart_ <= 7) {
    float x, y;
    if (!PointerNdc(window, point, x, y)) return 0;
    const Point3 c = CentreNdc(window);
    SetArm(hitPart_ - 4, x - c.x, y - c.y);
    return 1;
  }
  if (hitPart_ == kHitPartWhole) {
    if (coordMode_ == 1) {
      points_[0] = {CanvasToNdcXOf(point.x), CanvasToNdcYOf(point.y), 0.0f};
    } else {
      const Point3 reference = points_[0];
      Point3 moved;
      // The old centre is handed over as the reference for the pick. If the pick fails, the label
      // stays where it is.
      if (PickPointInWindow(window, moved, point, &reference)) points_[0] = moved;
    }
    return 1;
  }
  return hitPart_ == 0 ? 1 : 0;
}

}  // namespace vx::tridex
