/*
 * Keeps a duplicate-free list of label ids and, at each GL pass, turns the points of those labels
 * into one text and a dashed connector. The ids are looked up through the manager every time, so
 * no label pointer is held between passes. Member order matters, because the points are gathered
 * in that order and then read by position.
 */
#include "workstation/labels/label_group.h"

#include <cstdio>

#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/geometry_utils.h"

namespace vx::tridex {

LabelGroup::LabelGroup(LabelManager* manager) : LabelBase(manager) {
  type_ = kLabelTypeGroup;
  memberIds_.growBy = 16;
}

int LabelGroup::AddMember(int id) {
  for (int i = 0; i < memberIds_.count; ++i)
    if (memberIds_[i] == id) return 1;
  // A repeated id would make one label count as two in the drawing, so it is refused above with 1.
  memberIds_.Append(id);
  return 0;
}

int LabelGroup::RemoveMember(int id) {
  for (int i = 0; i < memberIds_.count; ++i) {
    if (memberIds_[i] != id) continue;
    RemoveMemberAt(i);
    return 0;
  }
  return 1;
}

int LabelGroup::RemoveMemberAt(int index) {
  // An index out of range changes nothing and still returns 0, unlike RemoveMember, which returns
  // 1 for an unknown id.
  if (index < 0 || index >= memberIds_.count) return 0;
  for (int i = index + 1; i < memberIds_.count; ++i) memberIds_[i - 1] = memberIds_[i];
  --memberIds_.count;
  return 0;
}

int LabelGroup::ClearMembers() {
  memberIds_.count = 0;
  return 0;
}

void LabelGroup::DrawGl(WindowInterface* window) {
  // Cleared before any early return, so a pass that measures nothing leaves no stale text.
  lastText_.clear();
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (window == nullptr || manager_ == nullptr || (groupMode_ != 1 && groupMode_ != 2) ||
      memberIds_.count < 2)
    return;
  GrowArray<Point3> points;
  int found = 0;
  for (int i = 0; i < memberIds_.count; ++i) {
    LabelInterface* member = manager_->FindLabel(memberIds_[i]);
    if (member == nullptr || member == this) continue;
    ++found;
    member->CopyPoints(groupMode_, points);
  }
  // The list may hold two ids while fewer labels still exist, hence this second count.
  if (found < 2) return;
  const float* model = window->GetModelMatrix();
  auto ndc = [&](const Point3& p) {
    Point3 n = ApplyMatrix(model, p);
    n.z = 0.0f;
    return n;
  };
  const int w = CanvasWidth(), h = CanvasHeight();
  char text[64];
  Point3 from, to;
  if (groupMode_ == 1) {
    if (points.count < 4) return;
    const Point3 q[4] = {ndc(points[0]), ndc(points[1]), ndc(points[2]), ndc(points[3])};
    from = {(q[0].x + q[1].x) * 0.5f, (q[0].y + q[1].y) * 0.5f, 0.0f};
    to = {(q[2].x + q[3].x) * 0.5f, (q[2].y + q[3].y) * 0.5f, 0.0f};
    // Measured on the volume points, not the flattened canvas ones, so the view's rotation does
    // not alter it; 30 degrees gives "30°|150°".
    const double a =
        AngleBetweenSegments3D(points[0], points[1], points[2], points[3]) * kDegreesPerRadian;
    std::snprintf(text, sizeof(text), "%0.0f°|%0.0f°", a, 180.0 - a);
  } else {
    if (points.count != 2) return;
    from = ndc(points[0]);
    to = ndc(points[1]);
    std::snprintf(text, sizeof(text), "长度 %.0fmm",
                  static_cast<double>(Distance3(points[0], points[1])));
  }
  // Stored before the null check, so the text is available even without GL primitives.
  lastText_ = text;
  if (gl == nullptr) return;
  gl->SetLineWidth(1.0f);
  gl->SetColor(0.0f, 1.0f, 0.0f);
  DrawStippledLine(*gl, from, to, 0x0F0F, w, h);
  gl->DrawText((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f, textStyle_, lastText_);
}

}  // namespace vx::tridex
