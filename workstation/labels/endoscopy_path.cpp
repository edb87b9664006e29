/*
 * Handles the presses, drags and drawing of two path labels built on the dynamic Bezier list, one
 * a whole path and the other a single centre with a circle. A press goes to the list's handler
 * first; the state and point count it leaves behind decide whether the label becomes the manager's
 * active path and the host is told. Drawing projects volume points to NDC and adds the eye point
 * once one has been set. Drags move the point chosen by the hit fields, so those must be set
 * beforehand.
 */
#include "workstation/labels/endoscopy_path.h"

#include <cmath>

#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"

namespace vx::tridex {

namespace {

constexpr int kCircleSegments = 50;
constexpr float kCircleStep = 0.12566371f;  // 2 pi / 50

}  // namespace

// ---- LabelVeWay --------------------------------------------------------------------------------

LabelVeWay::LabelVeWay(LabelManager* manager) : LabelBezierDynamicLineList(manager) {
  type_ = kLabelTypeVeWay;
}

bool LabelVeWay::IsVisibleIn(const WindowInterface* window) const {
  if (window == nullptr) return false;
  return window->GetType() == 8 || LabelBase::IsVisibleIn(window);
}

// The manager's active id is set before the message goes out, so code run by the message already
// finds this path active.
void LabelVeWay::AnnounceSelected() {
  if (manager_ != nullptr) manager_->SetActivePathId(createId_);
  SendToHost(WM_LABEL_PATH_SELECTED, static_cast<std::uintptr_t>(createId_), type_);
}

int LabelVeWay::OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || !window->HitTest(point) || window->GetType() != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  // State and count are taken before the list's handler runs, because that call may change both. A
  // press that moves the path from state 1 to 2 matches neither branch below and is not announced.
  const int before = state_;
  const int count = points_.count;
  int r = LabelBezierDynamicLineList::OnLButtonDown(window, flags, point);
  // Checked before the state is read again: a label discarded during the list's handler selects
  // and announces nothing.
  if (manager_ != nullptr && manager_->IsDiscarded(this)) return r;
  if (state_ == 2 && before == 2) {
    int index = -1;
    if (PickForEdit(window, point, index)) {
      if (manager_ != nullptr) manager_->SelectLabel(this);
      SendToHost(WM_LABEL_HOVER, static_cast<std::uintptr_t>(createId_), index);
      AnnounceSelected();
      r |= 1;
    }
  } else if (state_ == 1 || (before == 0 && points_.count > count)) {
    // Every press while creating, the one that starts the path included.
    AnnounceSelected();
    r |= 1;
  }
  return r;
}

void LabelVeWay::DrawGl(WindowInterface* window) {
  if (window == nullptr || !isShow_) return;
  // IsVisibleIn accepts every type 8 view, so the narrowing to the view's own path happens here.
  if (window->GetType() == 8 &&
      (manager_ == nullptr || manager_->FindLabel(window->GetPathLabel()) != this))
    return;
  LabelBezierDynamicLineList::DrawGl(window);
  if (!eyePointSet_) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  gl->SetPointSize(5.0f);
  gl->SetColor(1.0f, 0.0f, 0.0f);
  const Point3 eye = ProjectToNdc(window, eyePoint_);
  gl->DrawPoints(&eye, 1);
}

int LabelVeWay::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || hitPart_ != kHitPartPoint || hoverPoint_ < 0 ||
      hoverPoint_ >= points_.count)
    return 0;
  Point3 moved;
  // The point's old position is handed to the pick as its reference. It is a copy, so it outlives
  // the overwrite. A failed pick leaves the point where it was, yet the step still returns 1.
  const Point3 reference = points_[hoverPoint_];
  if (PickPointInWindow(window, moved, point, &reference)) points_[hoverPoint_] = moved;
  return 1;
}

// ---- LabelVeBall -------------------------------------------------------------------------------

LabelVeBall::LabelVeBall(LabelManager* manager) : LabelVeWay(manager) {
  type_ = kLabelTypeVeBall;
  // Equal sizes keep the centre from growing while it is hovered.
  pointStyle_.normalSize = 4.0f;
  pointStyle_.hoverSize = 4.0f;
}

bool LabelVeBall::IsVisibleIn(const WindowInterface* window) const {
  if (window == nullptr) return false;
  const int type = window->GetType();
  return type == 1 || type == 2 || type == 16;
}

int LabelVeBall::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                               platform::Point point) {
  if (window == nullptr || !isShow_ || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  // The path's handler accepts type 1 views only, so a ball is placed there even though it is also
  // drawn in types 2 and 16.
  int r = LabelVeWay::OnLButtonDown(window, flags, point);
  if (manager_ != nullptr && manager_->IsDiscarded(this)) return r;
  // The first accepted press places the ball and finishes it.
  if (state_ != 2 && points_.count > 0) {
    FinishFromCommand();
    // Finishing can also end with the label discarded; the press still counts as handled, but the
    // second announcement is skipped.
    if (manager_ != nullptr && manager_->IsDiscarded(this)) return r | 1;
    AnnounceSelected();
    r |= 1;
  }
  return r;
}

void LabelVeBall::DrawGl(WindowInterface* window) {
  // Cleared ahead of every early return, so DrawnCircle never reports a circle from an earlier
  // drawing.
  circle_.Clear();
  if (window == nullptr || !isShow_ || points_.count == 0) return;
  const int type = window->GetType();
  if (type != 1 && type != 16 && type != 2) return;
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  const float* m = window->GetModelMatrix();
  const Point3 c = points_[0];
  const Point3 cNdc = ProjectToNdc(window, c);
  if (type == 1) {
    const Point3 centre = ProjectToNdc(window, MprCentre());
    // In a type 1 view the ball shows only within 0.5 NDC depth of the MPR centre: depths 0.2 and
    // 0.6 draw, 0.2 and 0.8 do not. The negated form also rejects a NaN depth.
    if (!(std::fabs(cNdc.z - centre.z) <= 0.5f)) return;
  }
  ApplyGlStyle(hitPart_ == kHitPartPoint && hoverPoint_ == 0 ? kHitPartPoint : -100, 1);
  gl->DrawPoints(&cNdc, 1);
  float r = 0.0f;
  if (eyePointSet_) {
    const bool active = manager_ != nullptr && manager_->ActivePathId() == createId_;
    gl->SetPointSize(4.0f);
    // The eye point is red on the active path and magenta on the others.
    gl->SetColor(1.0f, 0.0f, active ? 0.0f : 1.0f);
    const Point3 eye = ProjectToNdc(window, eyePoint_);
    gl->DrawPoints(&eye, 1);
    const float dx = eyePoint_.x - c.x, dy = eyePoint_.y - c.y, dz = eyePoint_.z - c.z;
    // An eye offset of (3, 4, 0) from the centre gives a radius of 5. Without an eye point r stays
    // 0 and all the circle's points fall on the centre.
    r = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // The columns of the inverse of M, unit length: the volume directions of the screen's axes.
  float inverse[16];
  InvertMatrix4x4(inverse, m);
  float basis[3][3];
  for (int col = 0; col < 3; ++col) {
    const float* v = inverse + col * 4;
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Unit length keeps the view's zoom out of the radius, which is a volume distance. A zero
    // column stays zero instead of being divided by its length.
    for (int k = 0; k < 3; ++k) basis[col][k] = len > 0.0f ? v[k] / len : 0.0f;
  }
  circle_.Resize(kCircleSegments);
  // The last point, k = 49, sits at about 6.158 rad, one step short of a full turn; the line loop
  // draws the closing segment.
  for (int k = 0; k < kCircleSegments; ++k) {
    const float a = kCircleStep * static_cast<float>(k);
    const float u = r * std::cos(a), v = r * std::sin(a);
    const Point3 p{c.x + u * basis[0][0] + v * basis[1][0], c.y + u * basis[0][1] + v * basis[1][1],
                   c.z + u * basis[0][2] + v * basis[1][2]};
    circle_[k] = ProjectToNdc(window, p);
  }
  gl->SetColor(0.0f, 1.0f, 0.0f);
  gl->DrawLineLoop(circle_.data, circle_.count);
}

int LabelVeBall::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr || window->GetType() == 8 || hitPart_ != kHitPartPoint || hoverPoint_ < 0 ||
      hoverPoint_ >= points_.count)
    return 0;
  Point3 moved;
  const Point3 reference = points_[hoverPoint_];
  if (!PickPointInWindow(window, moved, point, &reference)) return 0;
  // The offset is measured from the copied old centre before the eye is moved. A centre going from
  // (10, 20, 30) to (13, 20, 26) gives (3, 0, -4), so an eye at (10, 25, 30) lands on (13, 25,
  // 26), still 5 away.
  const Point3 d{moved.x - reference.x, moved.y - reference.y, moved.z - reference.z};
  points_[hoverPoint_] = moved;
  if (eyePointSet_) eyePoint_ = {eyePoint_.x + d.x, eyePoint_.y + d.y, eyePoint_.z + d.z};
  return 1;
}

}  // namespace vx::tridex
