/*
 * Turns a polygon outline into a marking request for the render host. Left-button releases close a
 * freehand outline or pass to the polygon base class, and the right-button release finishes the
 * drawing and calls SendSketch. That builds the mask and passes it to the receiver, followed by
 * the view matrix and a sketch matrix that puts the outline's first point at depth zero.
 */
#include "workstation/labels/label_sketch.h"

#include <cstring>

#include "platform/messages.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workstation/labels/label_curve.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex {

LabelSignSketch::LabelSignSketch(LabelManager* manager) : LabelPolygon(manager) {
  type_ = kLabelTypeSignSketch;
  showProperty_ = 4;
}

int LabelSignSketch::OnLButtonUp(WindowInterface* window, std::uint32_t flags,
                                 platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1 && drawingMode_ == 0) {
    // Freehand: the release only closes the outline; the right button finishes it.
    if (points_.count > 0) points_.Append(points_[0]);
    return 1;
  }
  // On a finished sketch the release only refreshes the stored part and never reaches the
  // polygon's handler.
  if (state_ == 2) {
    LabelPickContext context;
    window->FillPickContext(context);
    HitTestPart(context, point);
    return 0;
  }
  return LabelPolygon::OnLButtonUp(window, flags, point);
}

int LabelSignSketch::OnRButtonUp(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  // A freehand outline is committed whatever state_ is; a clicked polygon is finished only from
  // state 1. Both are finished before SendSketch, which itself refuses an outline without points.
  if (drawingMode_ == 0) {
    CommitToManager();
    SendSketch(window);
    return 0;
  }
  if (state_ == 1) {
    FinishClickPolygon(window, point);
    SendSketch(window);
    return 1;
  }
  return 0;
}

int LabelSignSketch::HitTestPart(const LabelPickContext&, platform::Point point) {
  partIndex_ = OutlineSegmentAt(outlinePixels_, point);
  partCode_ = partIndex_ >= 0 ? 3 : 0;
  return partCode_;
}

// Identity is written first, so the early return still leaves the caller a valid matrix.
void LabelSignSketch::GetSketchMatrix(const WindowInterface* window, float* out) const {
  SetIdentity4x4(out);
  const ViewFrame* frame = window != nullptr ? window->GetViewFrame() : nullptr;
  if (frame == nullptr || points_.count == 0) return;
  float n[3];
  CrossProduct3(n, frame->forward, frame->up);
  float r[16];
  SetIdentity4x4(r);
  for (int c = 0; c < 3; ++c) {
    // Storage is column-major, r[4 * c + row], so the three axes become rows. With forward (0, 0,
    // -1) and up (0, 1, 0), n is (1, 0, 0) and r is the identity.
    r[4 * c + 0] = n[c];
    r[4 * c + 1] = frame->up[c];
    r[4 * c + 2] = -frame->forward[c];
  }
  float ri[16];
  InvertMatrix4x4(ri, r);
  const Point3& p = points_[0];
  // The third row of ri applied to the first point. In that example a point at z = 30 gives d =
  // 30, and t, applied after ri, brings it to depth 0.
  const float d = ri[2] * p.x + ri[6] * p.y + ri[10] * p.z + ri[14];
  float t[16];
  SetIdentity4x4(t);
  t[14] = -d;
  MultiplyMatrix4x4(out, t, ri);
}

// The order matters: MeasureFinished runs before mask_ is tested, and the mask is uploaded before
// ApplySketchToIndex marks voxels by it. Each failing check returns before the edit step is sent
// or the receiver gets anything.
bool LabelSignSketch::SendSketch(WindowInterface* window) {
  if (window == nullptr || points_.count == 0) return false;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  // The outline as it stands now, whether or not a drawing has projected it yet.
  MeasureFinished(window);
  SketchReceiver* receiver = dynamic_cast<SketchReceiver*>(Host());
  if (receiver == nullptr || mask_.data == nullptr) return false;
  const int volume = receiver->CurrentVolumeIndex();
  float viewMatrix[16];
  window->ComputeMatrix(viewMatrix);
  receiver->UploadCutMask(mask_);
  float sketch[16];
  GetSketchMatrix(window, sketch);
  if (context.hostWindow != nullptr)
    platform::SendMessage(context.hostWindow, WM_SKETCH_EDIT_STEP, 1, 0);
  receiver->ApplySketchToIndex(volume, viewMatrix, sketch, points_[0]);
  return true;
}

}  // namespace vx::tridex
