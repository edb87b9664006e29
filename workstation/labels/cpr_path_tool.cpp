/*
 * Lets the user lay a path in slice views (window type 1), edit it there or in CPR views (type 4),
 * and read positions along it. PickForEdit records the point or segment under the pointer, and
 * drags, clicks, the wheel and EditCprPoint act on that record; changes are reported to the host
 * with WM_CPR_TOOL_CHANGED. For a CPR view the sampled curve is mapped by the window itself, and
 * control points are located in the result through segmentSteps_, so steps and curve must stem
 * from the same rebuild. LabelCprTool collects points by presses with state_ at 0, while
 * LabelCprToolEx receives its whole list through SetPoints.
 */
#include "workstation/labels/cpr_path_tool.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"

namespace vx::tridex {

namespace {

// Pieces no longer than this give no usable direction; GetCurveFrame skips them instead of
// dividing by a length near zero.
constexpr float kDegenerate = 1e-4f;

Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const Point3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Point3 Mid(const Point3& a, const Point3& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

}  // namespace

LabelCprTool::LabelCprTool(LabelManager* manager) : LabelBezierDynamicLineList(manager) {
  type_ = kLabelTypeCprTool;
  showProperty_ = 14;
  // Normal and hovered points share one colour, so only the size, 3 against 4, tells them apart.
  pointStyle_.normalColor[0] = 1.0f;
  pointStyle_.normalColor[1] = 0.0f;
  pointStyle_.normalColor[2] = 1.0f;
  pointStyle_.normalSize = 3.0f;
  pointStyle_.hoverColor[0] = 1.0f;
  pointStyle_.hoverColor[1] = 0.0f;
  pointStyle_.hoverColor[2] = 1.0f;
  pointStyle_.hoverSize = 4.0f;
}

void LabelCprTool::SendChanged() {
  SendToHost(WM_CPR_TOOL_CHANGED, static_cast<std::uintptr_t>(createId_), 0);
}

bool LabelCprTool::IsActiveLabel() {
  return manager_ != nullptr && manager_->GetActiveLabel() == this;
}

// Without a path host nothing happens.
void LabelCprTool::SetMprCentre(const Point3& point) {
  if (CprPathHost* path = PathHostOf(Host())) path->SetMprCentre(point);
}

// Turns all type 4 windows of the host, whichever tool they are bound to.
void LabelCprTool::RotateCprViews(float angle) {
  const LabelHost* host = Host();
  if (host == nullptr) return;
  for (int i = 0; i < host->WindowCount(); ++i)
    if (WindowInterface* w = host->GetWindow(i); w != nullptr && w->GetType() == 4)
      w->RotateCpr(angle);
}

void LabelCprTool::InvalidateAllViews() {
  const LabelHost* host = Host();
  if (host == nullptr) return;
  for (int i = 0; i < host->WindowCount(); ++i)
    if (WindowInterface* w = host->GetWindow(i)) w->Invalidate();
}

// Ends each press that gets past the early checks, hit or miss. OnLButtonUp compares lastPress_
// with the release position to tell a click from a drag, and pressPoint_ is the origin of a
// whole-curve drag. The window must not be null.
void LabelCprTool::FinishPress(WindowInterface* window, platform::Point point) {
  lastPress_ = point;
  if (!planeCaptured_) {
    float normal[3];
    // If the window has no slice plane, parameters_.normal keeps the value it had.
    if (window->GetSlicePlane(normal)) std::copy(normal, normal + 3, parameters_.normal);
    // Taken once, from the view of the very first press, plane or not.
    planeCaptured_ = true;
  }
  const Point3 reference = MprCentre();
  PickPointInWindow(window, pressPoint_, point, &reference);
}

int LabelCprTool::SelectByPress(WindowInterface* window, platform::Point point, bool savePoints) {
  int index = -1;
  if (!PickForEdit(window, point, index)) return 0;
  if (manager_ != nullptr) manager_->SelectLabel(this);
  // The saved copy is what DragStep shifts from when the whole curve is dragged, so it has to be
  // taken at the press, before anything moves.
  if (savePoints && points_.count > 0) SavePoints();
  // The index is that of the hit control point, or -1 if the press landed on the curve between
  // points.
  SendToHost(WM_LABEL_HOVER, static_cast<std::uintptr_t>(createId_), index);
  SendChanged();
  return 1;
}

int LabelCprTool::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  if (window == nullptr || !window->HitTest(point) || !isShow_) return 0;
  // A path can only be started in a type 1 view; a finished one also takes presses in other views.
  if (state_ == 0 && window->GetType() != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  // Recorded before the base call, which may change both; their difference shows afterwards
  // whether a resumed tool took a point.
  const int before = state_;
  const int count = points_.count;
  int r = LabelPolygonalLine::OnLButtonDown(window, flags, point);
  // The base call can end with this label discarded, so nothing but the local result is used from
  // here on.
  if (manager_ != nullptr && manager_->IsDiscarded(this)) return r;
  if (createWndId_ == -1) createWndId_ = window->GetId();
  // Still in creation after the press: the window is recorded and the host is told at every such
  // press.
  if (state_ == 0) {
    SetCreateWindow(window->GetId());
    SetShowProperty(0x7fff);
    SendChanged();
  } else if (state_ == 2) {
    const bool appended = before == 1 && points_.count > count;
    if (SelectByPress(window, point, true) != 0)
      r |= 1;
    else if (appended)
      SendChanged();  // the resumed tool took its point even where the pick misses it
  }
  if (r != 0 && manager_ != nullptr) manager_->MarkLabel(this);
  FinishPress(window, point);
  return r;
}

int LabelCprTool::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || (userMask_ & kUserMaskDrag) == 0 || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  WindowInterface* creating = WindowAt(createWndId_);
  // Picks during creation go through the window where the path was begun; if that one is gone, the
  // window under the pointer stands in.
  if (creating == nullptr) creating = window;
  int result = 0;
  if (state_ == 0) {
    const Point3 reference = MprCentre();
    PickPointInWindow(creating, pointerPoint_, point, &reference);
    SelectCursor(window, 20, 0);
    result = 1;
  } else if (state_ == 2 && hitPart_ != -1 && IsActiveLabel() && (flags & 1u) != 0) {
    result = DragStep(window, point);
    if (result != 0) {
      SelectCursor(window, 21, 1);
      SendChanged();
    }
  }
  // The cross-section view previews the next control point from the entry past the last one.
  if (WindowAt(crossSectionWindow_) != nullptr && window->GetId() == createWndId_) {
    // The preview is written one entry past the end without raising the count, so loops over
    // points_ do not see it. The reserve provides that entry and the capacity test below guards
    // the write.
    points_.Reserve(points_.count + 1);
    if (state_ == 0 && points_.count < points_.capacity) {
      Point3 preview;
      if (creating->PickVolumePoint(preview, point)) points_.data[points_.count] = preview;
    }
  }
  return result;
}

int LabelCprTool::DragStep(WindowInterface* window, platform::Point point) {
  return LabelBezierDynamicLineList::DragStep(window, point);
}

// Only a release at the very pixel of the press counts as a click. A control point goes before a
// curve sample. The range checks matter because the path may have become shorter since the pick.
int LabelCprTool::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  int result = 0;
  // A click on the finished tool: the MPR centre goes to the point or sample under it.
  if (state_ == 2 && hitPart_ != -1 && point == lastPress_ && IsActiveLabel()) {
    if (hoverPoint_ >= 0 && hoverPoint_ < points_.count) {
      SetMprCentre(points_[hoverPoint_]);
      result = 1;
    } else if (hoveredSegment_ >= 0 && hoveredSegment_ < GetCurvePointCount()) {
      SetMprCentre(curvePoints_[hoveredSegment_]);
      result = 1;
    }
  }
  (void)window;
  // All views are redrawn even if the centre did not move, so the end of a drag shows everywhere.
  InvalidateAllViews();
  return result;
}

// Only the sign of delta counts: each event turns the views by one fixed step, and a delta of zero
// turns them backwards.
int LabelCprTool::OnMouseWheel(WindowInterface*, std::uint32_t, int delta, platform::Point) {
  if (hitPart_ == -1) return 0;
  RotateCprViews(delta > 0 ? kCprWheelStep : -kCprWheelStep);
  return 1;
}

// Creation runs in state_ 0 here, so that is the state the right button ends. In state_ 1, after
// resuming, the release is not handled.
int LabelCprTool::OnRButtonUp(WindowInterface* window, std::uint32_t, platform::Point) {
  if (state_ != 0) return 0;
  LabelManager::DispatchScope scope(manager_);
  state_ = 2;
  FinishCreation();
  SelectCursor(window, 21, 0);
  return 1;
}

int LabelCprTool::OnRButtonDown(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  const int r = LabelBase::OnRButtonDown(window, flags, point);
  if (r != 0 && manager_ != nullptr) manager_->MarkLabel(this);
  return r;
}

// Turns a control point number into an index among m mapped points. With steps 5, 3, 4 the curve
// has 13 points and the control points sit at 0, 5, 8 and 12. If the view mapped only 7, point 1
// stays at 5, point 2 gives -1 because 8 is outside, and the last is put at 6. With m = 0 the
// first still gives 0, so callers also compare the result with m.
int LabelCprTool::MappedIndexOfControlPoint(int i, int m) const {
  const int n = points_.count;
  if (i == 0) return 0;
  if (i == n - 1) return m - 1;
  std::int64_t sum = 0;
  for (int k = 0; k < i && k < segmentSteps_.count; ++k) sum += segmentSteps_[k];
  return sum < m ? static_cast<int>(sum) : -1;
}

// GetPoints is called for its rebuild as well as its count: it brings segmentSteps_ in line with
// the curve before MappedIndexOfControlPoint uses them. The results are already in canvas NDC, so
// callers draw them without projecting.
int LabelCprTool::MapCurveIntoCpr(WindowInterface* window, GrowArray<Point3>& mapped) {
  mapped.Clear();
  int count = 0;
  GetPoints(count);
  if (count <= 0) return 0;
  std::vector<float> indexes(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) indexes[static_cast<std::size_t>(i)] = static_cast<float>(i);
  // The view writes at most one 3-float point per index.
  mapped.Resize(count);
  // Passes the points as a plain float array, which relies on Point3 being three consecutive
  // floats. The array is sized beforehand to hold one point per index.
  const int m = window->SampleCpr(indexes.data(), &mapped.data[0].x);
  // A negative result becomes an empty list, and a count above the buffer size is cut to it.
  mapped.Resize(std::clamp(m, 0, count));
  return mapped.count;
}

// The view stores only a label id, so the manager has to resolve it; without a manager no view
// shows the tool.
bool LabelCprTool::CprViewShowsThisTool(const WindowInterface* window) const {
  if (manager_ == nullptr || manager_->FindLabel(window->GetCprToolId()) != this) return false;
  const int mode = window->GetCprMode();
  return (mode >= 0 && mode <= 2) || window->GetSubKind() == 3;
}

// Slices test points and curve by projection; CPR views test only the control points, at their
// mapped places. The segment is cleared first so that a hit on a point does not leave an older
// segment behind.
bool LabelCprTool::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || !isShow_ || !IsVisibleIn(window) || (userMask_ & kUserMaskPick) == 0 ||
      !window->HitTest(point))
    return false;
  if (state_ == 1) return true;
  hoveredSegment_ = -1;
  const int type = window->GetType();
  if (type == 1) {
    hoverPoint_ = -1;
    if (HitControlPoints(window, point, index, false, 27, true)) return true;
    // In display mode 1 a slice shows the points without the curve, so the curve cannot be picked
    // there either.
    if (displayMode_ != 1 && HitCurve(window, point)) return true;
  } else if (type == 4 && window->GetCprMode() >= 0 && window->GetCprMode() <= 3) {
    GrowArray<Point3> mapped;
    const int m = MapCurveIntoCpr(window, mapped);
    const int n = points_.count;
    int found = -1;
    auto test = [&](int control) {
      const int at = MappedIndexOfControlPoint(control, m);
      if (at < 0 || at >= m) return;
      const platform::Point p = NdcToHoverPixel(mapped[at], CanvasWidth(), CanvasHeight());
      if (std::abs(p.x - point.x) <= 4 && std::abs(p.y - point.y) <= 4) found = control;
    };
    if (m > 0 && n > 0) {
      // First, last, then the inner ones; the last match wins.
      test(0);
      if (n > 1) test(n - 1);
      for (int i = 1; i + 1 < n; ++i) test(i);
    }
    if (found >= 0) {
      hitPart_ = kHitPartPoint;
      hoverPoint_ = found;
      index = found;
      SelectCursor(window, 27, 0);
      return true;
    }
  }
  hitPart_ = -1;
  return false;
}

void LabelCprTool::DrawPointsOnSlice(WindowInterface* window) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  gl->SetPointSize(4.0f);
  gl->SetColor(1.0f, 0.0f, 1.0f);
  const float depth = window->GetSliceDepth();
  for (int i = 0; i < points_.count; ++i) {
    const Point3 p = ProjectToNdc(window, points_[i]);
    // Shows a point only if it lies in the displayed slice, within a very small depth tolerance;
    // the others are left out.
    if (std::fabs(p.z - depth) < 1e-6f) gl->DrawPoints(&p, 1);
  }
}

// Chooses among three pictures: points only on slices in display mode 1, the projected curve from
// the base in other non-CPR views, and the mapped curve in a CPR view bound to this tool.
void LabelCprTool::DrawGl(WindowInterface* window) {
  if (window == nullptr) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  const int type = window->GetType();
  if (type == 1 && displayMode_ == 1) {
    DrawPointsOnSlice(window);
    return;
  }
  if (type != 4) {
    LabelBezierDynamicLineList::DrawGl(window);
    return;
  }
  if (!CprViewShowsThisTool(window)) return;
  GrowArray<Point3> mapped;
  const int m = MapCurveIntoCpr(window, mapped);
  if (m <= 0) return;
  ApplyGlStyle(-100, 0);
  DrawGlLineStrip(*gl, mapped.data, m);
  for (int i = 0; i < points_.count; ++i) {
    const int at = MappedIndexOfControlPoint(i, m);
    // Control points beyond the part of the curve that the view mapped are left out.
    if (at < 0 || at >= m) continue;
    const bool hovered = hitPart_ == kHitPartPoint && i == hoverPoint_;
    ApplyGlStyle(hovered ? kHitPartPoint : -100, 1);
    gl->DrawPoints(&mapped[at], 1);
  }
}

// Insert and delete act on the point last hovered and give -1 without one, as does an unknown op.
// Operations that change the path leave the switch by break and reach the rebuild and the message;
// the others return at once.
int LabelCprTool::EditCprPoint(int op, int, int) {
  LabelManager::DispatchScope scope(manager_);
  const int n = points_.count;
  const int h = hoverPoint_;
  const bool hovered = h >= 0 && h < n;
  switch (op) {
    case kCprInsertBefore:
    case kCprInsertAfter: {
      if (!hovered) return -1;
      // Storage for both lists is obtained before either changes. The saved copy then holds the
      // path as it was before the insert.
      points_.Reserve(n + 1);
      savedPoints_.Reserve(n + 1);
      SavePoints();
      points_.Resize(n + 1);
      // Fetched after the resize, which may have moved the storage.
      Point3* p = points_.data;
      if (op == kCprInsertBefore) {
        // The old point h moves to h + 1; in front of the first it stays as its copy.
        std::copy_backward(p + h, p + n, p + n + 1);
        // For A B C with point 1 hovered, the shift gives A B B C and this line makes it A, middle
        // of A and B, B, C. The new point then has the hovered number.
        if (h >= 1) p[h] = Mid(p[h - 1], p[h + 1]);
      } else if (h == n - 1) {
        // There is no following neighbour to average with, so the new last point starts as a copy.
        // Inside the list, inserting after B in A B C gives A, B, middle of B and C, C.
        p[n] = p[n - 1];
      } else {
        std::copy_backward(p + h + 1, p + n, p + n + 1);
        p[h + 1] = Mid(p[h], p[h + 2]);
      }
      break;
    }
    case kCprDelete:
      if (!hovered) return -1;
      // Saved before the removal, so that an undo has the longer list to return to.
      SavePoints();
      points_.RemoveAt(h);
      break;
    case kCprUndo: RestorePoints(); break;
    case kCprResume: ResumeEditing(); return 0;
    case kCprToggleDisplay: displayMode_ = displayMode_ == 0 ? 1 : 0; return 0;
    case kCprBindViews: {
      const LabelHost* host = Host();
      if (host == nullptr) return 0;
      for (int i = 0; i < host->WindowCount(); ++i) {
        WindowInterface* w = host->GetWindow(i);
        // Binds every window of these three types to this tool by id; CprViewShowsThisTool later
        // resolves that id.
        if (w != nullptr && (w->GetType() == 4 || w->GetType() == 1024 || w->GetType() == 2048))
          w->SetCprToolId(createId_);
      }
      return 0;
    }
    default: return -1;
  }
  // The path changed: the CPR views follow at the host's next frame.
  RebuildCurve();
  SendChanged();
  return 0;
}

void LabelCprTool::ResumeEditing() {
  if (manager_ != nullptr)
    manager_->ResumeLabel(this);
  else
    state_ = 1;
}

// Finds the position and unit direction at arc length s by walking the samples, extending the path
// in a straight line beyond either end. It uses the curve as last built. If all samples
// practically coincide it returns false and leaves the outputs alone.
bool LabelCprTool::GetCurveFrame(float s, Point3& point, Point3& direction) {
  if (points_.count < 2) return false;
  const GrowArray<Point3>& c = curvePoints_;
  const int m = c.count;
  if (m < 2) return false;
  if (s < 0.0f) {
    for (int i = 1; i < m; ++i) {
      const Point3 back = Sub(c[0], c[i]);
      const float len = Length(back);
      if (len <= kDegenerate) continue;
      direction = {back.x / len, back.y / len, back.z / len};
      // The direction points away from the path here, and s is negative. For samples at x = 0 and
      // 10 with s = -3, direction is -1 and the point is 0 - (-3) * (-1) = -3.
      point = {c[0].x - s * direction.x, c[0].y - s * direction.y, c[0].z - s * direction.z};
      return true;
    }
    return false;
  }
  float walked = 0.0f;
  for (int i = 0; i + 1 < m; ++i) {
    const Point3 d = Sub(c[i + 1], c[i]);
    const float len = Length(d);
    if (len <= kDegenerate) continue;
    // For samples at x = 0, 4, 10 and s = 6, the first piece ends at 4 and is passed; the second
    // reaches 10, so t = 6 - 4 = 2 and the point is at x = 6.
    if (s <= walked + len) {
      direction = {d.x / len, d.y / len, d.z / len};
      const float t = s - walked;
      point = {c[i].x + t * direction.x, c[i].y + t * direction.y, c[i].z + t * direction.z};
      return true;
    }
    walked += len;
  }
  // Past the end, the direction comes from the nearest earlier sample far enough from the last
  // one, so repeated end points do no harm. With the same samples and s = 12, walked is 10 and the
  // point lies 2 beyond, at x = 12.
  for (int j = m - 2; j >= 0; --j) {
    const Point3 d = Sub(c[m - 1], c[j]);
    const float len = Length(d);
    if (len <= kDegenerate) continue;
    direction = {d.x / len, d.y / len, d.z / len};
    const float t = s - walked;
    point = {c[m - 1].x + t * direction.x, c[m - 1].y + t * direction.y,
             c[m - 1].z + t * direction.z};
    return true;
  }
  return false;
}

// Measures the same last-built curve that GetCurveFrame walks, without rebuilding it.
float LabelCprTool::GetTotalLength() const {
  return PolylineLength(curvePoints_.data, curvePoints_.count);
}

// ---- LabelCprToolEx ----------------------------------------------------------------------------

LabelCprToolEx::LabelCprToolEx(LabelManager* manager) : LabelCprTool(manager) {
  type_ = kLabelTypeCprToolEx;
}

// The first press places no point: it only records the window and moves to state_ 1, where the
// tool waits for SetPoints.
int LabelCprToolEx::OnLButtonDown(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr || !window->HitTest(point) || !isShow_) return 0;
  LabelManager::DispatchScope scope(manager_);
  int result = 0;
  if (createWndId_ == -1) createWndId_ = window->GetId();
  if (state_ == 0) {
    SetCreateWindow(window->GetId());
    SetShowProperty(0x7fff);
    state_ = 1;
  } else if (state_ == 2) {
    // Saves no points, so savedPoints_ keeps its earlier content; the inherited DragStep moves
    // something only if its count equals that of points_.
    result = SelectByPress(window, point, false);
  }
  FinishPress(window, point);
  return result;
}

int LabelCprToolEx::OnMouseMove(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  // While the tool waits for its points, pointer moves have nothing to preview or drag.
  if (state_ == 1 || window == nullptr || !window->HitTest(point)) return 0;
  return LabelCprTool::OnMouseMove(window, flags, point);
}

// Replaces the whole path and finishes the tool. A negative count, or a null pointer with a
// positive count, is refused before anything changes; a count of 0 empties the list. The input
// must not lie inside points_, since the resize may move that storage before the copy. The curve
// is rebuilt before the message, so a reader that reacts to it finds the new one.
bool LabelCprToolEx::SetPoints(int count, const Point3* points) {
  if (count < 0 || (count > 0 && points == nullptr)) return false;
  LabelManager::DispatchScope scope(manager_);
  points_.Resize(count);
  std::copy(points, points + count, points_.data);
  RebuildCurve();
  state_ = 2;
  FinishCreation();
  SendChanged();
  return true;
}

// On a slice it adds only the path's last segment to the points, and only if the last point lies
// in that slice. In a CPR view it draws the mapped curve without control points; other views use
// the base drawing.
void LabelCprToolEx::DrawGl(WindowInterface* window) {
  if (window == nullptr) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  const int type = window->GetType();
  if (type == 1) {
    DrawPointsOnSlice(window);
    const int n = points_.count;
    if (n >= 2) {
      const Point3 last = ProjectToNdc(window, points_[n - 1]);
      if (std::fabs(last.z - window->GetSliceDepth()) < 1e-6f) {
        const Point3 line[2] = {ProjectToNdc(window, points_[n - 2]), last};
        gl->SetColor(0.0f, 1.0f, 1.0f);
        gl->DrawLines(line, 2);
      }
    }
    return;
  }
  if (type == 4) {
    if (!CprViewShowsThisTool(window)) return;
    GrowArray<Point3> mapped;
    const int m = MapCurveIntoCpr(window, mapped);
    if (m <= 0) return;
    ApplyGlStyle(-100, 0);
    DrawGlLineStrip(*gl, mapped.data, m);
    return;
  }
  LabelCprTool::DrawGl(window);
}

}  // namespace vx::tridex
