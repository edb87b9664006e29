/*
 * Creates, draws, hit-tests, drags and measures labels made of two ends, with variants for gap
 * ticks, segments held in view pixels and value profiles. In the base line, presses and releases
 * add points while the state runs from 0 (empty) through 1 (creating) to 2 (finished). DrawGdi
 * stores the pixel ends and notes which texts it drew; HitTestPart tests against those and leaves
 * a part code that the cursor choice, DragStep and the next drawing use. A line therefore has to
 * be drawn before it can be hit.
 */
#include "workstation/labels/label_line.h"

#include <cmath>
#include <cstdio>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/geometry_utils.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {

namespace {

// COLORREF keeps red in the lowest byte, so 0x00FFFF is full red plus full green.
constexpr platform::COLORREF kYellow = 0x00FFFF;
constexpr platform::COLORREF kWhite = 0xFFFFFF;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Left squared so that callers compare with a squared radius and need no root: a limit of 16 means
// 4 pixels, a limit of 4 means 2 pixels.
int SquaredPixelDistance(platform::Point a, platform::Point b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

GlPrimitives* PrimitivesOf(LabelHost* host) {
  return host != nullptr ? host->GetGlPrimitives() : nullptr;
}

}  // namespace

// ---- LabelLine ---------------------------------------------------------------------------------

LabelLine::LabelLine(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypeLine;
  pointsToFinish_ = 2;
  // In mode 0 the points lie in the volume and are projected for the view being drawn; in mode 1
  // they are already pixels and are used as they stand.
  coordMode_ = 0;
  showProperty_ = 3;
  points_.growBy = 2;
  savedPoints_.growBy = 2;
}

// Gives the rounded ends of the latest DrawGdi that got as far as the line. Before that it returns
// false and leaves both outputs untouched.
bool LabelLine::ScreenEnds(platform::Point& a, platform::Point& b) const {
  if (!hasEnds_) return false;
  a = ends_[0];
  b = ends_[1];
  return true;
}

// The creating view comes first because screen-mode points are pixels of that view. Without either
// window the spacing is 1.0, so a length then equals its pixel count.
float LabelLine::ScreenSpacing(const WindowInterface* window) const {
  const WindowInterface* creating = WindowAt(createWndId_);
  if (creating != nullptr) return creating->GetPixelSpacing();
  return window != nullptr ? window->GetPixelSpacing() : 1.0f;
}

int LabelLine::OnLButtonDown(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  // The first press also fixes the coordinate mode and the creating view. It then falls through to
  // the next block, so the same press already places the first point. Other window types are
  // refused with the state still 0.
  if (state_ == 0) {
    const int type = window->GetType();
    if (type == 1 || type == 1024)
      coordMode_ = 0;
    else if (type == 4 || type == 2048)
      coordMode_ = 1;
    else
      return 0;
    SetCreateWindow(window->GetId());
    state_ = 1;
  }
  if (state_ == 1) {
    // Later points must come from the view that started the line, since screen-mode pixels mean
    // nothing in another one.
    if (window->GetId() != createWndId_) return 0;
    if (points_.count < 2) AddPointAt(window, point);
    if (points_.count == 2) CommitToManager();
    return 1;
  }
  if (state_ == 2) {
    // HitTestPart also refreshes partCode_ and partIndex_, which DragStep relies on during the
    // moves that follow.
    const int part = HitTestPart(context, point);
    if (part == 0) return 0;
    SelectCursor(window, part == 1 ? 35 : 34, 1);
    if (manager_ != nullptr) manager_->SelectLabel(this);
    return 1;
  }
  return 0;
}

int LabelLine::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1) {
    if (window->GetId() != createWndId_) return 0;
    // The release adds a point just as the press does, so a press, drag and release can finish a
    // line as well as two separate clicks.
    if (points_.count < 2) AddPointAt(window, point);
    if (points_.count == 2) CommitToManager();
    return 1;
  }
  if (state_ == 2) {
    LabelPickContext context;
    window->FillPickContext(context);
    // Only a release on the very pixel of the press counts as a click on the length text; after a
    // drag the text stays as it is.
    if (HitTestPart(context, point) == 4 && point == context.pressPoint) {
      text2_.ToggleShown();
      return 1;
    }
  }
  return 0;
}

int LabelLine::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1) return 1;
  if (state_ != 2) return 0;
  // The low flag bit is the left button, as in the Win32 mouse flags. Without it the move only
  // picks a cursor.
  if (IsSelected() && (flags & 1u) != 0) {
    const int result = DragStep(window, point);
    if (partCode_ == 1)
      SelectCursor(window, 35, 1);
    else if (partCode_ >= 2 && partCode_ <= 4)
      SelectCursor(window, 34, 1);
    return result;
  }
  // No hit test is made here: the cursor follows the part code left by the last HitTestPart.
  if (partCode_ == 1)
    SelectCursor(window, 35, 0);
  else if (partCode_ == 2)
    SelectCursor(window, 36, 0);
  else if (partCode_ == 3 || partCode_ == 4)
    SelectCursor(window, 34, 0);
  return 0;
}

int LabelLine::DrawGdi(WindowInterface* window, platform::DrawDC& dc) {
  if (window == nullptr) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  // Reset before the early returns, so a drawing that stops short leaves no text that HitTestPart
  // could still hit.
  text1Drawn_ = false;
  text2Drawn_ = false;
  if (points_.count == 0 || points_.count > 2) return 0;
  float ax, ay, bx, by;
  auto project = [&](const Point3& p, float& x, float& y) {
    if (coordMode_ == 1) {
      x = p.x;
      y = p.y;
    } else {
      ContextToPixel(context, p, x, y);
    }
  };
  float length = lastLength_;
  project(points_[0], ax, ay);
  if (points_.count == 1) {
    // With a single point the other end follows the pointer, which makes sense only in the
    // creating view.
    if (window->GetId() != createWndId_) return 0;
    bx = static_cast<float>(context.lastPoint.x);
    by = static_cast<float>(context.lastPoint.y);
    if (coordMode_ == 1) {
      length = std::hypot(bx - ax, by - ay) * ScreenSpacing(window);
    } else {
      // Off the volume the text keeps its previous value.
      Point3 under;
      if (window->PickVolumePoint(under, context.lastPoint)) length = Distance3(points_[0], under);
    }
  } else {
    project(points_[1], bx, by);
    // In screen mode, ends 30 pixels apart across and 40 down are 50 pixels apart; at a spacing of
    // 0.5 the text reads "L: 25.0 mm". Volume points are measured directly in space.
    length = coordMode_ == 1 ? std::hypot(bx - ax, by - ay) * ScreenSpacing(window)
                             : Distance3(points_[0], points_[1]);
  }
  lastLength_ = length;
  text2_.content = Format("L: %0.1f mm", length);
  const platform::Point a = RoundToPixel(ax, ay);
  const platform::Point b = RoundToPixel(bx, by);
  // These are the pixels of the latest drawing, whichever view made it; hit tests and ScreenEnds
  // read them.
  ends_[0] = a;
  ends_[1] = b;
  hasEnds_ = true;

  const platform::Pen oldPen =
      dc.SelectPen({platform::PenStyle::Solid, penWidth_, partCode_ == 3 ? kYellow : kWhite});
  dc.MoveTo(a.x, a.y);
  dc.LineTo(b.x, b.y);
  dc.SelectPen(oldPen);

  // A leader runs to the end nearer to its text; on a tie it goes to b.
  auto nearer = [&](platform::Point position) {
    return SquaredPixelDistance(position, a) < SquaredPixelDistance(position, b) ? a : b;
  };
  // An untouched placeholder text stays hidden until the pointer is on it or on the line. Edited
  // content or a placement of 1 keeps it shown.
  if (partCode_ == 2 || partCode_ == 3 || text_.placement == 1 ||
      text_.content != LabelEditPlaceholder) {
    // Pixel y grows downwards, so the larger y is the lower end and the text goes below the line.
    const platform::Point anchor = b.y > a.y ? b : a;
    if (text_.placement == 1) {
      platform::Point position;
      text_.PlaceGdi(context, position);
      text_.DrawLeader(dc, nearer(position));
      text_.DrawText(dc, position, partCode_);
    } else {
      int h = MeasureLabelText(dc, text_.content).cy;
      // A measured height of 0 would put the text right on the end point, so 20 pixels stand in
      // for it.
      if (h == 0) h = 20;
      text_.Draw(dc, {anchor.x, anchor.y + h}, partCode_, LabelViewRect(context));
    }
    text1Drawn_ = true;
  }
  if (partCode_ == 3 || partCode_ == 4 || text2_.placement != -1) {
    // The length text hangs on the right-hand end; if both ends share one x, b is taken.
    const platform::Point anchor = b.x >= a.x ? b : a;
    if (text2_.placement == 1) {
      platform::Point position;
      text2_.PlaceGdi(context, position);
      text2_.DrawLeader(dc, nearer(position));
      text2_.DrawText(dc, position, partCode_);
    } else {
      text2_.Draw(dc, anchor, partCode_, LabelViewRect(context));
    }
    text2Drawn_ = true;
  }
  if (partCode_ == 1 || partCode_ == 3) {
    const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, 0});
    // The circles reach 4 pixels from the end, the same radius within which HitTestPart accepts an
    // end.
    for (const platform::Point& end : ends_) dc.Ellipse(end.x - 4, end.y - 4, end.x + 4, end.y + 4);
    dc.SelectPen(old);
  }
  return 1;
}

// Returns 1 for an end, 2 for the first text, 4 for the length text, 3 for the line and 0 for a
// miss. Ends are tested first because they also lie on the segment and would otherwise be taken
// for the line. An offset of (3, 2) gives 13 and hits; (3, 3) gives 18 and misses the end.
int LabelLine::HitTestPart(const LabelPickContext&, platform::Point point) {
  partIndex_ = -1;
  partCode_ = 0;
  if (hasEnds_) {
    for (int i = 0; i < 2; ++i) {
      if (SquaredPixelDistance(ends_[i], point) <= 16) {
        partCode_ = 1;
        partIndex_ = i;
        return partCode_;
      }
    }
  }
  // A box that the latest drawing left out is not on the screen: its old rectangle is not hit.
  if (text1Drawn_ && text_.HitTest(point)) {
    partCode_ = 2;
  } else if (text2Drawn_ && text2_.HitTest(point)) {
    // Tested last, so a text lying over the line wins. Two points are required, which keeps the
    // line that still follows the pointer from being grabbed.
    partCode_ = 4;
  } else if (hasEnds_ && points_.count == 2 &&
             SquaredDistancePointToSegment(ends_[0], ends_[1], point) <= 16.0f) {
    partCode_ = 3;
  }
  return partCode_;
}

bool LabelLine::IsVisibleIn(const WindowInterface* window) const {
  if (!LabelBase::IsVisibleIn(window)) return false;
  // Screen-mode points have no place in the volume, so there is no slice to compare them with.
  if (coordMode_ != 0) return true;
  // The plane of the slice the view shows: through the cross point, wherever it was moved.
  return PointsOnShownSlice(Host(), window, points_.data, points_.count, SlicePlaneCentre::kMpr);
}

// Appends to out without clearing it. Mode 1 gives both ends, mode 2 their midpoint: (0, 0, 0) and
// (4, 2, 6) give (2, 1, 3). Other modes and unfinished lines add nothing and return 0.
int LabelLine::CopyPoints(int mode, GrowArray<Point3>& out) {
  if (points_.count < 2) return 0;
  if (mode == 1) {
    out.Append(points_[0]);
    out.Append(points_[1]);
    return 1;
  }
  if (mode == 2) {
    const Point3& p = points_[0];
    const Point3& q = points_[1];
    out.Append({(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f});
    return 1;
  }
  return 0;
}

float LabelLine::GetLength() const {
  if (points_.count < 2) return 0.0f;
  if (coordMode_ == 1) {
    // Millimetres like the length text: the pixels of the screen-mode points times the spacing.
    const float pixels = std::hypot(points_[1].x - points_[0].x, points_[1].y - points_[0].y);
    return pixels * ScreenSpacing(nullptr);
  }
  return Distance3(points_[0], points_[1]);
}

int LabelLine::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || (userMask_ & kUserMaskDrag) == 0 || points_.count == 0) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  // While the pointer is still on the press pixel nothing moves, so a plain click leaves the label
  // where it was.
  if (point == context.pressPoint) return 0;
  // In a window of type 2 the ends and the line stay put; the two texts can still be dragged.
  const bool vr = window->GetType() == 2;
  if (partCode_ == 3 && !vr) {
    Point3 delta;
    if (coordMode_ == 1) {
      // The step is taken from the previous pointer position, not from the press: from (100, 50)
      // to (103, 48) it is (3, -2, 0). The steps add up over the moves.
      delta = {static_cast<float>(point.x - context.lastPoint.x),
               static_cast<float>(point.y - context.lastPoint.y), 0.0f};
    } else {
      Point3 now, before;
      // Both positions must hit the volume to give a step. If one misses, this move is dropped,
      // but 3 is still returned for the dragged part.
      if (!window->PickVolumePoint(now, point) ||
          !window->PickVolumePoint(before, context.lastPoint))
        return 3;
      delta = {now.x - before.x, now.y - before.y, now.z - before.z};
    }
    // The same step for both ends keeps the length and direction of the line.
    for (int i = 0; i < points_.count; ++i) {
      points_[i].x += delta.x;
      points_[i].y += delta.y;
      points_[i].z += delta.z;
    }
    SendToHost(WM_LABEL_RELEASE, static_cast<std::uintptr_t>(window->GetId()), 1);
    return 3;
  }
  if (partCode_ == 1 && !vr) {
    if (partIndex_ == 0 || partIndex_ == 1) MovePoint(window, point, partIndex_);
    return 1;
  }
  if (partCode_ == 2) {
    text_.DragTo(window, CanvasHeight(), point);
    return 2;
  }
  if (partCode_ == 4) {
    text2_.DragTo(window, CanvasHeight(), point);
    return 4;
  }
  return partCode_;
}

// ---- LabelBezierLine ---------------------------------------------------------------------------

LabelBezierLine::LabelBezierLine(LabelManager* manager) : LabelLine(manager) {
  type_ = kLabelTypeBezierLine;
}

int LabelBezierLine::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                   platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  // Calls LabelBase directly and so passes over LabelLine's handler with its window types and its
  // adding of points.
  const int result = LabelBase::OnLButtonDown(window, flags, point);
  if (state_ == 2 && hitPart_ == kHitPartWhole) SelectCursor(window, 21, 1);
  return result;
}

int LabelBezierLine::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1) {
    // The release itself ends creation and adds no point here; the state is already 2 when
    // FinishCreation runs.
    state_ = 2;
    FinishCreation();
    SelectCursor(window, 21, 0);
    return 1;
  }
  if (state_ == 2 && hitPart_ != -1 && window != nullptr && IsActive()) {
    DragStep(window, point);
    SelectCursor(window, 21, 0);
  }
  return 0;
}

bool LabelBezierLine::PickForEdit(WindowInterface* window, platform::Point point, int&) {
  if (window != nullptr && isShow_ && IsVisibleIn(window) && (userMask_ & kUserMaskPick) != 0 &&
      window->HitTest(point))
    hitPart_ = -1;
  return false;
}

// ---- LabelLineLengthGap ------------------------------------------------------------------------

LabelLineLengthGap::LabelLineLengthGap(LabelManager* manager) : LabelLine(manager) {
  type_ = kLabelTypeLineLengthGap;
}

int LabelLineLengthGap::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                      platform::Point point) {
  // Letting only type 1 through means the base handler can only choose mode 0, so the points are
  // volume points as the Distance3 text below needs.
  if (window == nullptr || window->GetType() != 1 || !window->HitTest(point)) return 0;
  return LabelLine::OnLButtonDown(window, flags, point);
}

// Draws short ticks at both ends and leaves the stretch between them free. A single point is shown
// alone until the second one exists.
void LabelLineLengthGap::DrawGl(WindowInterface* window) {
  GlPrimitives* gl = PrimitivesOf(Host());
  if (window == nullptr || gl == nullptr || state_ == 0 || points_.count == 0) return;
  const int w = CanvasWidth(), h = CanvasHeight();
  const Point3 a = ToViewNdc(window, points_[0]);
  if (points_.count == 1) {
    ApplyGlStyle(4, 1);
    const Point3 v{a.x, a.y, 0.0f};
    gl->DrawPoints(&v, 1);
    return;
  }
  const Point3 b = ToViewNdc(window, points_[1]);
  ApplyGlStyle(9, 0);
  // Turns the direction from c towards o by the given angle and draws tickLength_ pixels along it.
  // The work is done in pixels because NDC units differ in x and y on a canvas that is not square,
  // which would skew angles and lengths. The factor is pi / 180.
  auto tick = [&](const Point3& c, const Point3& o, float degrees) {
    PointF cp, op, rotated;
    NdcToPixelF(c.x, c.y, w, h, cp.x, cp.y);
    NdcToPixelF(o.x, o.y, w, h, op.x, op.y);
    if (!RotatePointAround(cp, op, rotated, degrees * 0.017453292f)) return;
    const float dx = rotated.x - cp.x, dy = rotated.y - cp.y;
    const float length = std::hypot(dx, dy);
    // Coinciding ends have no direction; returning here avoids a division by zero.
    if (length == 0.0f) return;
    Point3 tip{0.0f, 0.0f, 0.0f};
    PixelToNdcF(cp.x + tickLength_ * dx / length, cp.y + tickLength_ * dy / length, w, h, tip.x,
                tip.y);
    const Point3 line[2] = {tip, {c.x, c.y, 0.0f}};
    gl->DrawLines(line, 2);
  };
  // Angle 0 is left out because it points at the other end. With a at (100, 100) and b at (200,
  // 100), the 180 degree tick runs left from a.
  for (float t : {90.0f, 180.0f, 270.0f}) tick(a, b, t);
  for (float t : {90.0f, 180.0f, 270.0f}) tick(b, a, t);
  ApplyGlStyle(4, 1);
  const Point3 pa{a.x, a.y, 0.0f};
  gl->DrawPoints(&pa, 1);
  ApplyGlStyle(7, 1);
  const Point3 pb{b.x, b.y, 0.0f};
  gl->DrawPoints(&pb, 1);
  lastText_ = Format("%0.3f mm", Distance3(points_[0], points_[1]));
  // NDC spans 2 units, so 0.02 is one hundredth of the canvas width: 10 pixels on a canvas 1000
  // wide.
  gl->DrawText(b.x + 0.02f, b.y, textStyle_, lastText_);
}

// ---- LabelLineLengthDiffH ----------------------------------------------------------------------

LabelLineLengthDiffH::LabelLineLengthDiffH(LabelManager* manager) : LabelLine(manager) {
  type_ = kLabelTypeLineLengthDiffH;
  // Starts in the creating state, so LabelLine's press handler would skip its choice of mode and
  // the mode 0 set by the base constructor stays.
  state_ = 1;
  showProperty_ = 1;
}

// ---- LabelLineLengthInCpr ----------------------------------------------------------------------

LabelLineLengthInCpr::LabelLineLengthInCpr(LabelManager* manager) : LabelLine(manager) {
  type_ = kLabelTypeLineLengthInCpr;
}

bool LabelLineLengthInCpr::IsActiveLabel() const {
  return manager_ != nullptr && manager_->GetActiveLabel() == this;
}

int LabelLineLengthInCpr::OnLButtonDown(WindowInterface* window, std::uint32_t,
                                        platform::Point point) {
  if (window == nullptr || !window->HitTest(point) || window->GetType() != 4) return 0;
  LabelManager::DispatchScope scope(manager_);
  pressAt_ = point;
  if (createWndId_ < 0) createWndId_ = window->GetId();
  if (state_ == 0) {
    SetCreateWindow(window->GetId());
    SetShowProperty(0x7fff);
    Point3 picked;
    // A press off the volume leaves the state at 0, so the next press can try again.
    if (!window->PickVolumePoint(picked, point)) return 0;
    endA_ = endB_ = point;
    points_.Clear();
    // Both points start at the same place; moves and the release then replace the second one.
    points_.Append(picked);
    points_.Append(picked);
    state_ = 1;
    SelectCursor(window, 20, 1);
    return 1;
  }
  if (state_ == 2) {
    int index = -1;
    if (!PickForEdit(window, point, index)) return 0;
    if (manager_ != nullptr) manager_->SelectLabel(this);
    SendToHost(WM_LABEL_HOVER, static_cast<std::uintptr_t>(createId_), index);
    if (hitPart_ == kHitPartWhole) {
      // Together with pressAt_ these are the fixed start from which DragStep shifts the whole
      // segment.
      savedA_ = endA_;
      savedB_ = endB_;
      SelectCursor(window, 21, 1);
    }
    return 1;
  }
  return 0;
}

int LabelLineLengthInCpr::OnLButtonUp(WindowInterface* window, std::uint32_t,
                                      platform::Point point) {
  if (window == nullptr || state_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  Point3 picked;
  // A release off the volume does not finish the label: the state stays 1 until a release lands on
  // the volume.
  if (!window->PickVolumePoint(picked, point)) return 0;
  endB_ = point;
  if (points_.count >= 2) points_[1] = picked;
  state_ = 2;
  FinishCreation();
  SelectCursor(window, 21, 0);
  return 1;
}

int LabelLineLengthInCpr::OnMouseMove(WindowInterface* window, std::uint32_t flags,
                                      platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1 && (flags & 1u) != 0) {
    Point3 picked;
    if (!window->PickVolumePoint(picked, point)) return 0;
    endB_ = point;
    if (points_.count >= 2) points_[1] = picked;
    SelectCursor(window, 20, 1);
    return 1;
  }
  // Only the active label with a part hit by PickForEdit is dragged, and only while the button is
  // down.
  if (state_ == 2 && hitPart_ != -1 && IsActiveLabel() && (flags & 1u) != 0) {
    const int result = DragStep(window, point);
    SelectCursor(window, 21, 1);
    return result;
  }
  return 0;
}

// Hits within 2 pixels: the first end sets part 4 and index 0, the second part 7 and index 1, the
// segment the whole part and index -1. A miss sets hitPart_ to -1, which stops later moves from
// dragging; when the checks at the top refuse, hitPart_ keeps its value.
bool LabelLineLengthInCpr::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || !IsVisible() || !IsVisibleIn(window) ||
      (userMask_ & kUserMaskPick) == 0 || !window->HitTest(point))
    return false;
  if (SquaredPixelDistance(endA_, point) <= 4) {
    hitPart_ = 4;
    index = 0;
  } else if (SquaredPixelDistance(endB_, point) <= 4) {
    hitPart_ = 7;
    index = 1;
  } else if (SquaredDistancePointToSegment(endA_, endB_, point) <= 4.0f) {
    hitPart_ = kHitPartWhole;
    index = -1;
  } else {
    hitPart_ = -1;
    return false;
  }
  SelectCursor(window, 21, 1);
  return true;
}

int LabelLineLengthInCpr::DragStep(WindowInterface*, platform::Point point) {
  if ((userMask_ & kUserMaskDrag) == 0) return 0;
  if (hitPart_ == 4) {
    endA_ = point;
  } else if (hitPart_ == 7) {
    endB_ = point;
  } else if (hitPart_ == kHitPartWhole) {
    // From the press, not step by step: the segment stays where the pointer put it.
    const int dx = point.x - pressAt_.x, dy = point.y - pressAt_.y;
    // Pressed at (50, 50) with the saved end at (10, 20), a pointer at (55, 48) gives (15, 18),
    // however many moves came between.
    endA_ = {savedA_.x + dx, savedA_.y + dy};
    endB_ = {savedB_.x + dx, savedB_.y + dy};
  } else {
    return 0;
  }
  return 1;
}

void LabelLineLengthInCpr::DrawGl(WindowInterface* window) {
  // Cleared before the early returns, so no text of an earlier drawing remains when nothing is
  // drawn.
  lastText_.clear();
  GlPrimitives* gl = PrimitivesOf(Host());
  if (window == nullptr || gl == nullptr || state_ == 0) return;
  const int w = CanvasWidth(), h = CanvasHeight();
  Point3 a, b;
  std::string text;
  if (window->GetType() == 4) {
    a = {CanvasToNdcX(endA_.x, w), CanvasToNdcY(endA_.y, h), 0.0f};
    b = {CanvasToNdcX(endB_.x, w), CanvasToNdcY(endB_.y, h), 0.0f};
    Point3 pa, pb;
    // The ends are kept as pixels, so the volume positions are picked anew for each drawing. If
    // either end misses the volume, the text says out of bounds instead of a length.
    if (window->PickVolumePoint(pa, endA_) && window->PickVolumePoint(pb, endB_))
      text = Format("%0.3f mm", Distance3(pa, pb));
    else
      text = "越界";
  } else if (window->GetType() == 2) {
    WindowInterface* cpr = WindowAt(createWndId_);
    if (cpr == nullptr) return;
    Point3 pa, pb;
    // The pixels belong to the creating view, so the picks must go through it; only the resulting
    // volume points are carried into this view by its model matrix.
    if (!cpr->PickVolumePoint(pa, endA_) || !cpr->PickVolumePoint(pb, endB_)) return;
    a = ApplyMatrix(window->GetModelMatrix(), pa);
    b = ApplyMatrix(window->GetModelMatrix(), pb);
    // Flattened for drawing only. The length uses the points before the matrix, so scaling in this
    // view does not change the millimetres.
    a.z = b.z = 0.0f;
    text = Format("%0.3f mm", Distance3(pa, pb));
  } else {
    return;
  }
  ApplyGlStyle(9, 0);
  const Point3 line[2] = {a, b};
  gl->DrawLines(line, 2);
  ApplyGlStyle(4, 1);
  gl->DrawPoints(&a, 1);
  ApplyGlStyle(7, 1);
  gl->DrawPoints(&b, 1);
  lastText_ = text;
  gl->DrawText((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f,
               hitPart_ == kHitPartWhole ? textStyle2_ : textStyle_, text);
}

// ---- LabelLineValue ----------------------------------------------------------------------------

LabelLineValue::LabelLineValue(LabelManager* manager) : LabelLine(manager) {
  type_ = kLabelTypeLineValue;
  profile_.growBy = 16;
}

int LabelLineValue::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                  platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  const int type = window->GetType();
  // The base handler refuses to start a line in type 2, so that type serves only for picking a
  // finished one.
  if (type != 1 && type != 2) return 0;
  const int result = LabelLine::OnLButtonDown(window, flags, point);
  // The values are read back from the creating view's next frame.
  if (result != 0 && window->GetId() == createWndId_ && type == 1) window->RequestPositionMap();
  return result;
}

// Reads one value per pixel along the line into profile_ and returns their number. The profile is
// emptied first, so each failing exit returns 0 and leaves it empty.
int LabelLineValue::Sample(WindowInterface* window, const Point3& a, const Point3& b) {
  profile_.Clear();
  LabelHost* host = Host();
  if (host == nullptr) return 0;
  const int w = CanvasWidth(), h = CanvasHeight();
  float ax, ay, bx, by;
  NdcToPixelF(a.x, a.y, w, h, ax, ay);
  NdcToPixelF(b.x, b.y, w, h, bx, by);
  // The pixel length is cut to a whole number: 30 across and 40 down give 50 samples. A line
  // shorter than one pixel gives none, which also keeps the step divisions below from dividing by
  // zero.
  const int n = static_cast<int>(std::hypot(bx - ax, by - ay));
  if (n < 1) return 0;
  std::int16_t offset = 0;
  if (!host->GetVolumeValueOffset(window->GetRenderObjectIndex(), offset)) return 0;
  const SliceValueMap map = host->GetSliceValueMap();
  // Only the view that filled the map may read it, and only at the canvas size it was read at:
  // anything else is another image's numbers. Ask for ours at the next frame instead.
  if (map.values == nullptr || map.filledByWindow < 0 || map.filledByWindow != window->GetId() ||
      map.width != w || map.height != h) {
    window->RequestPositionMap();
    return 0;
  }
  float sx = ax, sy = ay, ex = bx, ey = by;
  // Sampling runs from left to right whichever end was set first; a vertical line runs from b to
  // a.
  if (!(ax < bx)) {
    sx = bx;
    sy = by;
    ex = ax;
    ey = ay;
  }
  // From (10, 20) to (40, 60) with 50 samples the step is (0.6, 0.8). The last sample lies at
  // (39.4, 59.2), one step before the end.
  const float stepX = (ex - sx) / static_cast<float>(n);
  const float stepY = (ey - sy) / static_cast<float>(n);
  profile_.Reserve(n);
  for (int i = 0; i < n; ++i) {
    const float x = sx + stepX * static_cast<float>(i);
    const float y = sy + stepY * static_cast<float>(i);
    float value = 0.0f;
    // Samples off the canvas stay 0 rather than being skipped, so the index stays inside the map
    // and the profile keeps n entries.
    if (x >= 0.0f && y >= 0.0f && x < static_cast<float>(map.width) &&
        y < static_cast<float>(map.height)) {
      const int column = static_cast<int>(x);
      // The map's rows run from the bottom up, while y runs down: at height 600, y 0 reads row
      // 599.
      const int row = map.height - static_cast<int>(y) - 1;
      // The stored fraction is scaled back and the volume's offset taken off: 0.03125 gives 2048,
      // and with an offset of 1024 the value is 1024.
      value = map.values[static_cast<std::size_t>(row) * static_cast<std::size_t>(map.width) +
                         static_cast<std::size_t>(column)] *
                  65536.0f -
              static_cast<float>(offset);
    }
    profile_.Append(value);
  }
  // Sent once the profile is complete; n is the exact count that GetValueProfile demands.
  SendToHost(WM_VALUE_PROFILE_READY, static_cast<std::uintptr_t>(createId_), n);
  return n;
}

void LabelLineValue::DrawGl(WindowInterface* window) {
  if (window == nullptr || state_ == 0 || points_.count == 0) return;
  LabelManager::DispatchScope scope(manager_);
  const bool creating = window->GetId() == createWndId_;
  if (state_ == 1 && !creating) return;
  const Point3 a = ToViewNdc(window, points_[0]);
  Point3 b;
  if (points_.count == 1) {
    LabelPickContext context;
    window->FillPickContext(context);
    // Until the second point is set, the profile follows the pointer.
    b = {CanvasToNdcXOf(context.lastPoint.x), CanvasToNdcYOf(context.lastPoint.y), 0.0f};
  } else {
    b = ToViewNdc(window, points_[1]);
  }
  // Only the creating view of type 1 goes on to sample and draw the graph.
  if (!creating || window->GetType() != 1) return;
  const int n = Sample(window, a, b);
  GlPrimitives* gl = PrimitivesOf(Host());
  if (gl == nullptr || n < 1 || profile_.count == 0) return;
  const int w = CanvasWidth(), h = CanvasHeight();
  float bx, by;
  NdcToPixelF(b.x, b.y, w, h, bx, by);
  // The graph starts at the second end, rounded to a whole pixel, and extends n pixels to the
  // right.
  const float x0 = static_cast<float>(static_cast<int>(bx + 0.5f));
  const float y0 = static_cast<float>(static_cast<int>(by + 0.5f));
  auto ndc = [&](float px, float py) {
    Point3 p{0.0f, 0.0f, 0.0f};
    PixelToNdcF(px, py, w, h, p.x, p.y);
    return p;
  };
  gl->SetLineWidth(1.0f);
  static const int kLevels[8] = {-1000, -500, 0, 500, 1000, 1500, 2000, 2500};
  for (int k = 0; k < 8; ++k) {
    // Levels are 500 apart and 20 pixels apart, which is the 0.04 pixels per unit used for the
    // curve; changing one needs the other changed too.
    const float y = y0 - 20.0f * static_cast<float>(k);
    gl->SetColor(1.0f, 1.0f, 0.0f);
    const Point3 line[2] = {ndc(x0, y), ndc(x0 + static_cast<float>(n), y)};
    gl->DrawLines(line, 2);
    char level[16];
    std::snprintf(level, sizeof(level), "%d", kLevels[k]);
    gl->DrawText(line[1].x, line[1].y, textStyle_, level);
  }
  gl->SetColor(1.0f, 0.0f, 0.0f);
  GrowArray<Point3> graph;
  graph.growBy = 64;
  auto sampleAt = [&](int i) {
    const float v = profile_[i];
    // A value of 1000 gives (1000 + 1000) * 0.04 = 80 pixels above the base, exactly on the fifth
    // level line, marked 1000.
    return ndc(x0 + static_cast<float>(i),
               y0 - static_cast<float>(static_cast<int>((v + 1000.0f) * 0.04f)));
  };
  // DrawLines takes point pairs, so inner samples go in twice: 50 samples make 49 segments and 98
  // points. A single sample draws no curve.
  for (int i = 1; i < profile_.count; ++i) {
    graph.Append(sampleAt(i - 1));
    graph.Append(sampleAt(i));
  }
  if (graph.count > 0) gl->DrawLines(graph.data, graph.count);
}

int LabelLineValue::GetValueProfile(float* out, int count) {
  // The count must equal the current profile length; with any other the call returns 0 and writes
  // nothing, so a caller never gets part of a profile.
  if (out == nullptr || count != profile_.count || count == 0) return 0;
  for (int i = 0; i < count; ++i) out[i] = profile_[i];
  return count;
}

}  // namespace vx::tridex
