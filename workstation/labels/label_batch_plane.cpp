/*
 * Places, edits and draws a stack of parallel planes around one point. PlaneMatrix builds the
 * stack's local frame from that point, the creating view's model matrix and angle_; the getters
 * and the drawing work in that frame, with the current plane at local y = index_ * spacing_.
 * DrawGl in the creating view stores the rectangle's pixel corners in corners_, and PickForEdit
 * tests the pointer against them, so picking depends on an earlier draw. The pick leaves its
 * result in hover_ and hitPart_, which DragStep, the wheel and the styles read.
 */
#include "workstation/labels/label_batch_plane.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/geometry_utils.h"

namespace vx::tridex {

namespace {

// A number from the text, independent of the C locale; false for text that is not one.
bool ParseNumber(std::string_view text, double& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  // from_chars takes the longest numeric prefix, so "2.5 mm" gives 2.5. It accepts neither leading
  // blanks nor a plus sign, hence the stripping above, but it does accept "inf" and "nan", which
  // isfinite turns away.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && std::isfinite(out);
}

// Left squared to stay in integers; callers compare with the square of their pixel radius.
int SquaredPixelDistance(platform::Point a, platform::Point b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

LabelBatch::LabelBatch(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypeBatch;
  pointStyle_.normalSize = 6.0f;
  textStyle_.size = 24;
  lineEnds_.growBy = 2;
}

// The gate for range and spacing pairs, which keeps HalfCount at 1024 or less. With a half range
// of 50, spacing 2 gives 25 and passes, while spacing 0.04 gives about 1250 and is refused.
bool LabelBatch::Acceptable(float halfRange, float spacing) {
  // The comparisons are written negated so that a NaN fails them too.
  if (!(spacing >= kMinBatchSpacing) || !(halfRange >= 0.0f) || !std::isfinite(halfRange))
    return false;
  // Compared as floats, because a huge quotient would not fit an int.
  return std::trunc(halfRange / spacing) <= static_cast<float>((kMaxBatchPlanes - 1) / 2);
}

int LabelBatch::HalfCount() const {
  if (!(spacing_ >= kMinBatchSpacing)) return 0;
  return static_cast<int>(halfRange_ / spacing_);
}

// Spacing 0 needs its own case: HalfCount gives 0 there, which the formula would turn into one
// plane. The defaults, 50 and 2, give 51.
int LabelBatch::GetBatchSliceCount() const {
  if (spacing_ == 0.0f) return 0;
  return 2 * HalfCount() + 1;
}

// Keeps index_ within -n..n after n shrinks: at index 20 with half range 50, going from spacing 2
// to 5 drops n to 10 and the index to 10.
void LabelBatch::ClampIndex() {
  const int n = HalfCount();
  if (index_ > n) index_ = n;
  if (index_ < -n) index_ = -n;
}

// Everything is checked before the first write, so a refusal leaves both sizes as they were. While
// the spacing is 0, Acceptable fails and every size is refused.
bool LabelBatch::SetSize(float halfWidth, float halfRange) {
  if (!(halfWidth >= 0.0f) || !std::isfinite(halfWidth) || !Acceptable(halfRange, spacing_))
    return false;
  halfWidth_ = halfWidth;
  halfRange_ = halfRange;
  ClampIndex();
  return true;
}

bool LabelBatch::SetSpacing(float spacing) {
  if (spacing != 0.0f && !Acceptable(halfRange_, spacing)) return false;
  spacing_ = spacing;
  ClampIndex();
  return true;
}

// Moves one plane and wraps at the ends: with n = 25, a forward step from 25 lands on -25. With n
// = 0 the index stays 0 and the step still counts as done. Returns 0 when stepping is off or the
// spacing is below the minimum.
int LabelBatch::Step(bool forward) {
  if (!steppingEnabled_ || !(spacing_ >= kMinBatchSpacing)) return 0;
  const int n = HalfCount();
  index_ += forward ? 1 : -1;
  if (index_ > n) index_ = -n;
  if (index_ < -n) index_ = n;
  return 1;
}

// The argument is ignored; forward_ decides the direction. For 51 planes ResetBatchCountdown sets
// remaining_ to 50, and 50 successful steps from the end chosen by BeginBatch reach the other end
// with remaining_ at 0.
int LabelBatch::StepBatchIndex(int) {
  const int result = Step(forward_);
  if (result != 0) --remaining_;
  return result;
}

// Any value other than 1 steps backward. Unlike StepBatchIndex, this leaves remaining_ alone.
int LabelBatch::StepBatch(int direction) { return Step(direction == 1); }

void LabelBatch::BeginBatch() {
  // EndBatch restores this value, so the two calls must pair up; a second BeginBatch in between
  // would overwrite the user's plane with an end of the stack.
  savedIndex_ = index_;
  index_ = forward_ ? -HalfCount() : HalfCount();
}

int LabelBatch::SetParameter(double operation, int kind, std::string_view text) {
  if (operation == 0.0) {
    double value = 0.0;
    if (kind < 0 || kind > 5) return -3;
    // Text that is not a number counts as 0. For the spacing that is then refused, while for the
    // range it leaves a single plane.
    if (!ParseNumber(text, value)) value = 0.0;
    const float v = static_cast<float>(value);
    switch (kind) {
      case 0:
        // A spacing below the minimum would make n divide by zero or run away.
        if (!Acceptable(halfRange_, v)) return -3;
        spacing_ = v;
        break;
      case 1: thickness_ = v; break;
      case 2:
        // Tested again as a float, since a value that is finite as a double can exceed the float
        // range.
        if (!(v >= 0.0f) || !std::isfinite(v)) return -3;
        halfWidth_ = v * 0.5f;
        break;
      case 3:
        if (!Acceptable(v * 0.5f, spacing_)) return -3;
        halfRange_ = v * 0.5f;
        break;
      case 4: mode_ = static_cast<int>(value); break;
      case 5: halfDepth_ = v * 0.5f; break;
      default: return -3;
    }
    // Spacing and range both change HalfCount, so the index is brought back into range before
    // anything reads it.
    ClampIndex();
    return 0;
  }
  // Lengths are returned as whole thousandths, fraction cut off. Widths are stored as halves, so
  // the factor 2000 also restores the full size: a half width of 100 reads as 200000. The mode and
  // the plane count are returned unscaled.
  if (operation == 3.0) {
    switch (kind) {
      case 0: return static_cast<int>(spacing_ * 1000.0f);
      case 1: return static_cast<int>(thickness_ * 1000.0f);
      case 2: return static_cast<int>(halfWidth_ * 2000.0f);
      case 3: return static_cast<int>(halfRange_ * 2000.0f);
      case 4: return mode_;
      case 5: return static_cast<int>(halfDepth_ * 2000.0f);
      case 100: return GetBatchSliceCount();
      default: return 0;
    }
  }
  return 0;
}

// Matrices are column-major with the translation in elements 12 to 14. The result is translation *
// orientation * turn, so a local point is first turned by angle_ about the view normal, then
// aligned with the view, then moved to the centre. On failure out holds the identity.
bool LabelBatch::PlaneMatrix(float* out) const {
  SetIdentity4x4(out);
  const WindowInterface* view = WindowAt(createWndId_);
  if (points_.count == 0 || view == nullptr) return false;
  float inverse[16];
  InvertMatrix4x4(inverse, view->GetModelMatrix());
  float r[16];
  SetIdentity4x4(r);
  for (int column = 0; column < 3; ++column) {
    // The columns of the inverse are the view's axes in the space of the points. Normalising
    // removes the zoom, so half width and range keep their length whatever the view's scale.
    float axis[3] = {inverse[4 * column], inverse[4 * column + 1], inverse[4 * column + 2]};
    NormalizeVector3KeepZero(axis);
    for (int row = 0; row < 3; ++row) r[4 * column + row] = axis[row];
  }
  float t[16], turn[16], a[16];
  SetIdentity4x4(t);
  t[12] = points_[0].x;
  t[13] = points_[0].y;
  t[14] = points_[0].z;
  BuildRotation4x4(turn, angle_, 0.0f, 0.0f, 1.0f);
  MultiplyMatrix4x4(a, t, r);
  MultiplyMatrix4x4(out, a, turn);
  return true;
}

// Gives the ends of the current plane's line, not the stored centre. The pointer refers to
// lineEnds_, which the next successful call rewrites; without a plane matrix the result is null
// with count 0.
const Point3* LabelBatch::GetPoints(int& count) const {
  float plane[16];
  count = 0;
  if (!PlaneMatrix(plane)) return nullptr;
  const float y = static_cast<float>(index_) * spacing_;
  lineEnds_.Clear();
  lineEnds_.Append(ApplyMatrix(plane, {-halfWidth_, y, 0.0f}));
  lineEnds_.Append(ApplyMatrix(plane, {halfWidth_, y, 0.0f}));
  count = 2;
  return lineEnds_.data;
}

// The current plane stands upright to the view, spanned by local x and z, with a fixed depth of 40
// to each side that does not follow halfDepth_. The corners come in left pair, right pair order,
// not as a loop.
bool LabelBatch::GetBatchCorners(Point3* corners) {
  float plane[16];
  if (corners == nullptr || !PlaneMatrix(plane)) return false;
  const float y = static_cast<float>(index_) * spacing_;
  const float hw = halfWidth_;
  const Point3 local[4] = {{-hw, y, 40.0f}, {-hw, y, -40.0f}, {hw, y, 40.0f}, {hw, y, -40.0f}};
  for (int i = 0; i < 4; ++i) corners[i] = ApplyMatrix(plane, local[i]);
  return true;
}

// The quarter turn about y exchanges the roles of x and z and keeps y as the stacking direction.
// The origin is the centre point; index_ plays no part, so callers must add the plane's offset
// themselves.
bool LabelBatch::GetBatchPlaneMatrix(float* out) {
  float plane[16];
  if (!PlaneMatrix(plane)) {
    SetIdentity4x4(out);
    return false;
  }
  float quarter[16];
  BuildRotation4x4(quarter, 1.5707964f, 0.0f, 1.0f, 0.0f);
  MultiplyMatrix4x4(out, plane, quarter);
  return true;
}

bool LabelBatch::GetBatchDirection(Point3& direction) {
  float plane[16];
  if (!PlaneMatrix(plane)) return false;
  // Subtracting the transformed origin cancels the translation and leaves the local y axis alone.
  const Point3 a = ApplyMatrix(plane, {0.0f, 1.0f, 0.0f});
  const Point3 o = ApplyMatrix(plane, {0.0f, 0.0f, 0.0f});
  float d[3] = {a.x - o.x, a.y - o.y, a.z - o.z};
  NormalizeVector3KeepZero(d);
  direction = {d[0], d[1], d[2]};
  return true;
}

void LabelBatch::ApplyGlStyle(int, int kind) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  const bool hover = hitPart_ != -1;
  const LabelStyle& style = kind == 0 ? lineStyle_ : pointStyle_;
  const float* colour = hover ? style.hoverColor : style.normalColor;
  const float size = hover ? style.hoverSize : style.normalSize;
  if (kind == 0)
    gl->SetLineWidth(size);
  else
    gl->SetPointSize(size);
  gl->SetColor(colour[0], colour[1], colour[2]);
}

int LabelBatch::OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || window->GetType() != 1 || !isShow_) return 0;
  LabelManager::DispatchScope scope(manager_);
  // Read before the base call, which may change state_; it separates the press that completes the
  // label from a later press on it.
  const bool wasFinished = state_ == 2;
  int result = LabelPoint::OnLButtonDown(window, flags, point);
  if (state_ == 2 && window->GetId() == createWndId_) {
    // DragStep measures a turn against this snapshot, so angle and corners must be taken together
    // at the press.
    savedAngle_ = angle_;
    for (int i = 0; i < 4; ++i) savedCorners_[i] = corners_[i];
  }
  if ((!wasFinished && state_ == 2) || (wasFinished && hitPart_ != -1)) {
    SendToHost(WM_BATCH_PLANE_PICKED, static_cast<std::uintptr_t>(createId_), 0);
    result = 1;
  }
  return result;
}

int LabelBatch::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || !window->HitTest(point) || !isShow_) return 0;
  LabelManager::DispatchScope scope(manager_);
  const int result = LabelPoint::OnMouseMove(window, flags, point);
  if (state_ == 2 && hitPart_ != -1) return 1;
  return result;
}

// Works only while a part is under the pointer, and goes through StepBatch, so a running countdown
// is not affected.
int LabelBatch::OnMouseWheel(WindowInterface*, std::uint32_t, int delta, platform::Point) {
  if (!isShow_ || hitPart_ == -1) return 0;
  return StepBatch(delta > 0 ? 1 : 0);
}

// Tests the smallest targets first: centre, corners, edges, inside. Corners also lie on edges and
// edges border the inside, so another order would hide them. A refusal by the first check leaves
// the previous hover_ and hitPart_ in place.
bool LabelBatch::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  if (window == nullptr || !isShow_ || !IsVisibleIn(window) || !window->HitTest(point) ||
      window->GetId() != createWndId_)
    return false;
  if (LabelPoint::PickForEdit(window, point, index)) {
    hover_ = 0;
    return true;
  }
  for (int c = 0; c < 4; ++c) {
    // A limit of 4 squared pixels is a radius of 2.
    if (SquaredPixelDistance(corners_[c], point) <= 4) {
      hover_ = 1 + c;
      hitPart_ = 0;
      SelectCursor(window, 21, 0);
      return true;
    }
  }
  for (int d = 0; d < 4; ++d) {
    if (SquaredDistancePointToSegment(corners_[d], corners_[(d + 1) % 4], point) <= 4.0f) {
      // hover_ 1 to 4 are corners and 5 to 8 edges, edge d running from corner d to the next.
      // DragStep and DrawGl rely on the same numbering.
      hover_ = 5 + d;
      hitPart_ = 2;
      SelectCursor(window, 21, 0);
      return true;
    }
  }
  if (PointInQuad(point, corners_)) {
    hover_ = 0;
    hitPart_ = kHitPartWhole;
    SelectCursor(window, 21, 0);
    return true;
  }
  hover_ = -1;
  hitPart_ = -1;
  return false;
}

int LabelBatch::DragStep(WindowInterface* window, platform::Point point) {
  WindowInterface* view = WindowAt(createWndId_);
  if (window == nullptr || view == nullptr || points_.count == 0) return 0;
  if (hitPart_ == kHitPartPoint || hitPart_ == kHitPartWhole) {
    // Both the centre and the inside carry the whole stack.
    const int saved = hitPart_;
    // Set to the whole part for the base call only, then restored, so that the next step still
    // knows what was grabbed.
    hitPart_ = kHitPartWhole;
    const int result = LabelPoint::DragStep(window, point);
    hitPart_ = saved;
    SendToHost(WM_BATCH_PLANE_DRAGGED, static_cast<std::uintptr_t>(createId_), 0);
    return result;
  }
  const Point3 centreNdc = ApplyMatrix(view->GetModelMatrix(), points_[0]);
  float cx, cy;
  NdcToPixelF(centreNdc.x, centreNdc.y, CanvasWidth(), CanvasHeight(), cx, cy);
  const float px = static_cast<float>(point.x), py = static_cast<float>(point.y);
  if (hover_ >= 1 && hover_ <= 4) {
    const platform::Point s = savedCorners_[hover_ - 1];
    // The turn is the angle between the corner at the press and the pointer, both seen from the
    // centre. Starting from savedAngle_ each time keeps rounding from adding up; with the pointer
    // back on the saved corner, angle_ equals savedAngle_.
    angle_ = savedAngle_ +
             DirectionAngle(static_cast<float>(s.x) - cx, static_cast<float>(s.y) - cy) -
             DirectionAngle(px - cx, py - cy);
    SendToHost(WM_BATCH_PLANE_DRAGGED, static_cast<std::uintptr_t>(createId_), 1);
    return 1;
  }
  if (hover_ >= 5 && hover_ <= 8) {
    Point3 picked;
    if (!view->PickVolumePoint(picked, point)) return 0;
    // Corners 1 and 3 are opposite, so their midpoint is the rectangle's centre in pixels.
    const float mx = (corners_[1].x + corners_[3].x) * 0.5f;
    const float my = (corners_[1].y + corners_[3].y) * 0.5f;
    const bool range = hover_ == 5 || hover_ == 7;
    const platform::Point a = corners_[0];
    // Picks the axis to measure from: for a range drag the midpoint of corners 0 and 3 lies on
    // local x, for a width drag that of corners 0 and 1 lies on local y.
    const platform::Point b = range ? corners_[3] : corners_[1];
    const float ex = (a.x + b.x) * 0.5f - mx, ey = (a.y + b.y) * 0.5f - my;
    // Distance from the centre times the sine of the angle to that axis gives the distance across
    // it: 50 away at 30 degrees gives 25. The absolute value lets either of two opposite edges set
    // the same half size.
    const float size =
        Distance3(picked, points_[0]) *
        std::fabs(std::sin(DirectionAngle(ex, ey) - DirectionAngle(px - mx, py - my)));
    if (range) {
      // A size that would stack more planes than the export takes is refused.
      if (!Acceptable(size, spacing_)) return 0;
      halfRange_ = size;
      ClampIndex();
    } else {
      if (!std::isfinite(size)) return 0;
      halfWidth_ = size;
    }
    SendToHost(WM_BATCH_PLANE_DRAGGED, static_cast<std::uintptr_t>(createId_), range ? 2 : 3);
    return 1;
  }
  return 0;
}

void LabelBatch::DrawGl(WindowInterface* window) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  float plane[16];
  if (window == nullptr || gl == nullptr || !PlaneMatrix(plane)) return;
  float q[16];
  MultiplyMatrix4x4(q, window->GetModelMatrix(), plane);
  auto at = [&](float x, float y, float z) {
    Point3 p = ApplyMatrix(q, {x, y, z});
    return p;
  };
  const float hw = halfWidth_, hh = halfRange_;
  // Loop order starting at (+x, +y). Edges 0 and 2 therefore bound the range and edges 1 and 3 the
  // width, which DragStep depends on.
  const Point3 corners[4] = {at(hw, hh, 0), at(-hw, hh, 0), at(-hw, -hh, 0), at(hw, -hh, 0)};
  const int type = window->GetType();
  const bool vr = type == 2 || type == 16;
  const float y = static_cast<float>(index_) * spacing_;
  auto currentPlane = [&]() {
    gl->SetLineWidth(lineStyle_.hoverSize);
    gl->SetColor(lineStyle_.hoverColor[0], lineStyle_.hoverColor[1], lineStyle_.hoverColor[2]);
    const bool slab = thickness_ > 0.001f;
    // A slab shows its two faces: y = 6 with thickness 2 draws lines at 5 and 7. Otherwise only
    // the first entry is used.
    const float ys[2] = {slab ? y - thickness_ * 0.5f : y, y + thickness_ * 0.5f};
    for (int i = 0; i < (slab ? 2 : 1); ++i) {
      const Point3 line[2] = {at(hw, ys[i], 0), at(-hw, ys[i], 0)};
      gl->DrawLines(line, 2);
      if (vr && halfDepth_ > 0.001f) {
        const float d = halfDepth_;
        const Point3 loop[4] = {at(hw, ys[i], d), at(hw, ys[i], -d), at(-hw, ys[i], -d),
                                at(-hw, ys[i], d)};
        gl->DrawLineLoop(loop, 4);
      }
    }
  };
  // Returns before corners_ is written, so drawing a VR view does not disturb the pixel corners
  // used for picking.
  if (vr) {
    ApplyGlStyle(9, 0);
    gl->DrawLineLoop(corners, 4);
    currentPlane();
    return;
  }
  if (type != 1 || window->GetId() != createWndId_) return;
  const int w = CanvasWidth(), h = CanvasHeight();
  for (int c = 0; c < 4; ++c) {
    float px, py;
    NdcToPixelF(corners[c].x, corners[c].y, w, h, px, py);
    // Stored on each draw of the creating view, so picking follows its zoom and rotation.
    corners_[c] = RoundToPixel(px, py);
  }
  gl->SetLineWidth(lineStyle_.normalSize);
  for (int d = 0; d < 4; ++d) {
    const float* colour = hover_ == 5 + d ? lineStyle_.hoverColor : lineStyle_.normalColor;
    gl->SetColor(colour[0], colour[1], colour[2]);
    const Point3 edge[2] = {corners[d], corners[(d + 1) % 4]};
    gl->DrawLines(edge, 2);
  }
  gl->SetPointSize(pointStyle_.normalSize);
  for (int c = 0; c < 4; ++c) {
    const float* colour = hover_ == 1 + c ? pointStyle_.hoverColor : pointStyle_.normalColor;
    gl->SetColor(colour[0], colour[1], colour[2]);
    gl->DrawPoints(&corners[c], 1);
    const Point3& a = corners[c];
    const Point3& b = corners[(c + 1) % 4];
    const Point3 middle{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    const float* edgeColour = hover_ == 5 + c ? pointStyle_.hoverColor : pointStyle_.normalColor;
    gl->SetColor(edgeColour[0], edgeColour[1], edgeColour[2]);
    gl->DrawPoints(&middle, 1);
  }
  gl->SetLineWidth(lineStyle_.normalSize);
  gl->SetColor(lineStyle_.normalColor[0], lineStyle_.normalColor[1], lineStyle_.normalColor[2]);
  const int n = HalfCount();
  GrowArray<Point3> stack;
  stack.growBy = 64;
  // Two ends for each of the 2n + 1 planes: 102 points for n = 25.
  stack.Reserve(2 * (2 * n + 1));
  for (int i = -n; i <= n; ++i) {
    stack.Append(at(hw, static_cast<float>(i) * spacing_, 0));
    stack.Append(at(-hw, static_cast<float>(i) * spacing_, 0));
  }
  if (stack.count > 0) gl->DrawLines(stack.data, stack.count);
  // Drawn after the stack so that the highlighted plane is not covered by its plain line.
  currentPlane();
  const Point3 top = at(0, hh, 0), bottom = at(0, -hh, 0);
  gl->DrawText(top.x, top.y, textStyle_, "1");
  char count[16];
  std::snprintf(count, sizeof(count), "%d", GetBatchSliceCount());
  gl->DrawText(bottom.x, bottom.y, textStyle_, count);
}

}  // namespace vx::tridex
