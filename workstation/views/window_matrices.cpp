// GL comes in only for the clear of the host's canvas framebuffer after a maximise toggle.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/views/matrix_steps.h"
#include "workstation/views/window_base.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

// out = inverse(m) x S(2, 2, 1) x T(-0.5, -0.5, 0): canvas fractions to m's source space.
void FractionsThrough(float* out, const float* m) {
  float inverse[16], s[16], t[16], st[16];
  InvertMatrix4x4(inverse, m);
  BuildScale4x4(s, 2.0f, 2.0f, 1.0f);
  BuildTranslation4x4(t, -0.5f, -0.5f, 0.0f);
  // The translation acts first, so a fraction f becomes 2(f - 0.5): 0 goes to -1, 0.5 to 0 and 1
  // to 1, while z passes through unchanged.
  MultiplyMatrix4x4(st, s, t);
  MultiplyMatrix4x4(out, inverse, st);
}

}  // namespace

// Without a host the output stays untouched, which is why BuildMatrices fills its matrix with the
// identity before calling.
void WindowBase::GetFrameMatrix(float* out) const {
  ViewHost* host = Host();
  if (!host) return;
  float hostMatrix[16], look[16];
  host->GetHostMatrix(hostMatrix);
  frame_.GetMatrix(look, false);
  MultiplyMatrix4x4(out, hostMatrix, look);
}

void WindowBase::BuildMatrices() {
  float frameMatrix[16];
  SetIdentity4x4(frameMatrix);
  GetFrameMatrix(frameMatrix);
  // Has to come before the product: a pending fit rewrites canvasMatrix_, and the model view
  // matrix would otherwise be built from the old one.
  ApplyObjectMatrix(frameMatrix);
  MultiplyMatrix4x4(modelViewMatrix_, canvasMatrix_, frameMatrix);
}

// A null output still rebuilds modelViewMatrix_. With a volume the output also takes in its
// texture matrix, so it maps texture coordinates to the canvas; modelViewMatrix_ itself never
// contains that factor.
void WindowBase::ComputeMatrix(float* out) {
  if (!viewSnapped_) UpdateView(out);
  BuildMatrices();
  if (!out) return;
  ViewVolumeGeometry volume;
  if (ViewVolume(volume))
    MultiplyMatrix4x4(out, modelViewMatrix_, volume.texture);
  else
    std::memcpy(out, modelViewMatrix_, sizeof modelViewMatrix_);
}

// The output is only handed on to UpdateView; the result of the build stays in modelViewMatrix_.
void WindowBase::RecomputeMatrices(float* out) {
  if (!viewSnapped_) UpdateView(out);
  BuildMatrices();
}

bool WindowBase::ViewVolume(ViewVolumeGeometry& out) const {
  ViewHost* host = Host();
  return host && host->GetVolumeGeometry(volumeIndex_, out);
}

// Fits the canvas matrix once per request. matrixBuilt_ is set only after a fit, so a view without
// a host or volume tries again at each build. The fit uses the host's current volume, whereas
// ViewVolume reads the one at volumeIndex_.
void WindowBase::ApplyObjectMatrix(const float* frameMatrix) {
  if (matrixBuilt_) return;
  ViewHost* host = Host();
  ViewVolumeGeometry volume;
  if (!host || !host->GetVolumeGeometry(host->CurrentVolumeIndex(), volume)) return;
  float m[16];
  MultiplyMatrix4x4(m, frameMatrix, volume.fitting);
  FitToVolume(m);
  // Refits after ToggleMaximiseMpr keep the first saved matrix, so Reset still returns to it.
  if (!initialMatrixSaved_) {
    std::memcpy(initialCanvasMatrix_, canvasMatrix_, sizeof canvasMatrix_);
    initialMatrixSaved_ = 1;
  }
  matrixBuilt_ = 1;
}

void WindowBase::FitToVolume(const float* matrix) {
  FitCanvasMatrix(canvasMatrix_, matrix, x_, y_, w_, h_);
}

void WindowBase::GetTextureMatrix(float* out) const {
  // The build may fit the canvas matrix the first time; views are never const objects.
  float m[16];
  const_cast<WindowBase*>(this)->ComputeMatrix(m);
  FractionsThrough(out, m);
}

// Uses modelViewMatrix_ as the last build left it and without the volume's texture matrix, so the
// caller needs a current build, and the result is not in texture coordinates.
void WindowBase::ComputeTextureMatrix2(float* out) { FractionsThrough(out, modelViewMatrix_); }

void WindowBase::RotateFrameByDrag(platform::Point point) {
  const float dx = float(point.x - lastPoint_.x), dy = float(point.y - lastPoint_.y);
  // A zero drag has no direction, and the division by its length below would fail.
  if (dx == 0.0f && dy == 0.0f) return;
  const float length = std::sqrt(dx * dx + dy * dy);
  // The axis lies in the screen plane at right angles to the drag. A drag of 100 pixels to the
  // right gives (0, -1, 0) and an angle of 0.003 x 100 = 0.3.
  const float v[3] = {dy / length, -dx / length, 0.0f};
  float axis[3];
  frame_.ToWorld(v, axis);
  frame_.RotateAboutAxis(0.003f * length, axis);
}

// Keeps the rotation centre still on the canvas: it is projected before and after the turn, and
// the canvas matrix is shifted by the difference. If it moved from x 0.2 to 0.5, the shift is
// -0.3. Both builds are needed because the turn changes only the frame. The shift itself reaches
// modelViewMatrix_ at the next build.
void WindowBase::RotateByDrag(platform::Point point) {
  if (point == pressPoint_) return;
  ViewHost* host = Host();
  const Point3 centre = host ? host->RotationCentre() : Point3{};
  const float c[3] = {centre.x, centre.y, centre.z};
  float before[3], after[3];
  BuildMatrices();
  TransformPoint3(before, c, modelViewMatrix_);
  RotateFrameByDrag(point);
  BuildMatrices();
  TransformPoint3(after, c, modelViewMatrix_);
  float t[16];
  BuildTranslation4x4(t, before[0] - after[0], before[1] - after[1], before[2] - after[2]);
  PreMultiply4x4(canvasMatrix_, t);
}

void WindowBase::PanByDrag(platform::Point point) {
  if (point == pressPoint_) return;
  const float dx = float(point.x - lastPoint_.x), dy = float(point.y - lastPoint_.y);
  const float width = std::max(1.0f, float(CanvasWidth()) * w_);
  const float height = std::max(1.0f, float(CanvasHeight()) * h_);
  float t[16];
  // A drag of 50 pixels in a view 500 pixels wide shifts by 0.1. The y term is negated because
  // canvas points run downwards and the matrix's y runs upwards.
  BuildTranslation4x4(t, dx / width, -dy / height, 0.0f);
  PreMultiply4x4(canvasMatrix_, t);
}

// The scale goes in on the right, before the canvas placement, so the translation part of
// canvasMatrix_ does not change.
void WindowBase::Zoom(float factor) {
  float s[16];
  BuildScale4x4(s, factor, factor, factor);
  PostMultiply4x4(canvasMatrix_, s);
}

// Starts from the matrix kept by SaveMatrices, so the angle is the total turn since that save, not
// a step. The pivot is where the model view matrix puts the origin. Scaling y by the aspect makes
// both axes equally long in pixels, so the turn does not shear the image: on a 1000 x 500 canvas y
// is halved for the rotation and doubled afterwards.
void WindowBase::RotateAboutViewAxis(float angle) {
  const float tx = modelViewMatrix_[12], ty = modelViewMatrix_[13];
  const float aspect = float(CanvasHeight()) / float(CanvasWidth());
  float m[16], step[16];
  std::memcpy(m, savedCanvasMatrix_, sizeof m);
  BuildTranslation4x4(step, -tx, -ty, 0.0f);
  PreMultiply4x4(m, step);
  BuildScale4x4(step, 1.0f, aspect, 1.0f);
  PreMultiply4x4(m, step);
  BuildRotation4x4(step, angle, 0.0f, 0.0f, 1.0f);
  PreMultiply4x4(m, step);
  BuildScale4x4(step, 1.0f, 1.0f / aspect, 1.0f);
  PreMultiply4x4(m, step);
  BuildTranslation4x4(step, tx, ty, 0.0f);
  PreMultiply4x4(m, step);
  std::memcpy(canvasMatrix_, m, sizeof m);
}

void WindowBase::MultiplyViewMatrix(const float* matrix) { PreMultiply4x4(canvasMatrix_, matrix); }

void WindowBase::SaveMatrices() {
  std::memcpy(savedViewMatrix_, viewMatrix_, sizeof viewMatrix_);
  std::memcpy(savedCanvasMatrix_, canvasMatrix_, sizeof canvasMatrix_);
}

// Only clears the flags; the next build does the fit and also saves a new matrix for Reset.
void WindowBase::RequestFit() {
  matrixBuilt_ = 0;
  initialMatrixSaved_ = 0;
}

// ---- maximise ----

void WindowBase::ToggleMaximise(int) {
  ViewHost* host = Host();
  // Labels kept in screen coordinates no longer match the new place of the image.
  if (host && host->GetLabelManager()) host->GetLabelManager()->DeleteByCoordinateMode(1);
  if (manager_) manager_->SetActiveWindow(this);
  const float m = std::max(savedW_, savedH_);
  // The centre of the view's own rectangle in the -1 to 1 range. For x 0.5, y 0 and both sides 0.5
  // it is (0.5, -0.5); maximising moves that point to the middle and enlarges by 1 / 0.5 = 2.
  const float cx = 2.0f * savedX_ + savedW_ - 1.0f, cy = 2.0f * savedY_ + savedH_ - 1.0f;
  float step[16];
  std::intptr_t state;
  if (!maximised_) {
    BuildTranslation4x4(step, -cx, -cy, 0.0f);
    PreMultiply4x4(canvasMatrix_, step);
    BuildScale4x4(step, 1.0f / m, 1.0f / m, 1.0f / m);
    PreMultiply4x4(canvasMatrix_, step);
    maximised_ = 1;
    x_ = 0.0f, y_ = 0.0f, w_ = 1.0f, h_ = 1.0f;
    state = kViewMaximised;
  } else {
    // The inverse steps in the opposite order, so a pan or zoom made while maximised is kept,
    // scaled to the small rectangle.
    BuildScale4x4(step, m, m, m);
    PreMultiply4x4(canvasMatrix_, step);
    BuildTranslation4x4(step, cx, cy, 0.0f);
    PreMultiply4x4(canvasMatrix_, step);
    maximised_ = 0;
    x_ = savedX_, y_ = savedY_, w_ = savedW_, h_ = savedH_;
    state = kViewRestored;
  }
  FinishMaximiseToggle(state);
}

// Takes the left 0.6 of the canvas at full height. Unlike ToggleMaximise it does not convert
// canvasMatrix_ itself but leaves that to a refit.
void WindowBase::ToggleMaximiseMpr(int) {
  ViewHost* host = Host();
  if (host && host->GetLabelManager()) host->GetLabelManager()->DeleteByCoordinateMode(1);
  if (manager_) manager_->SetActiveWindow(this);
  std::intptr_t state;
  if (!maximised_) {
    maximised_ = 1;
    x_ = 0.0f, y_ = 0.0f, w_ = 0.6f, h_ = 1.0f;
    state = kViewMaximised;
  } else {
    maximised_ = 0;
    x_ = savedX_, y_ = savedY_, w_ = savedW_, h_ = savedH_;
    state = kViewRestored;
  }
  // The next build fits the volume into the new rectangle; the first initial matrix stays.
  matrixBuilt_ = 0;
  FinishMaximiseToggle(state);
}

void WindowBase::FinishMaximiseToggle(std::intptr_t state) {
  Invalidate();
  ViewHost* host = Host();
  if (host) {
    vxViewCoreInterface* core = host->GetRenderCore();
    if (core && core->IsInitialised() && core->MakeCurrent()) {
      if (MemoryInterface* canvas = core->GetMemoryObject(kCanvasFramebuffer, 0);
          canvas && canvas->GetGlName() != kNoGlName) {
        // Views draw only inside their own rectangles, so pixels of the old layout outside the new
        // one would remain without this clear.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
        core->Clear();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      }
    }
    host->ReadBrushMask(1);
  }
  // Last, so that the handler sees the finished state (it may even change the layout).
  SendToHost(WM_VIEW_TOOL_CHANGED, std::uintptr_t(GetId()), state);
}

// ---- orientation and reset ----

int WindowBase::BuildOrientationMatrix(float* out, int kind) {
  return vx::tridex::BuildOrientationMatrix(out, kind);
}

void WindowBase::SetOrientation(int kind) {
  if (kind == orientationKind_) return;
  BuildOrientationMatrix(viewMatrix_, kind);
  orientationKind_ = kind;
  // Only the first orientation is captured; RestoreOrientationMatrix goes back to it however often
  // the kind changes later.
  if (!orientationCaptured_) {
    std::memcpy(initialOrientationMatrix_, viewMatrix_, sizeof viewMatrix_);
    initialOrientationKind_ = kind;
    orientationCaptured_ = 1;
  }
}

void WindowBase::RestoreOrientationMatrix() {
  if (orientationCaptured_) std::memcpy(viewMatrix_, initialOrientationMatrix_, sizeof viewMatrix_);
}

int WindowBase::ClassifyOrientation() const {
  return ClassifyOrientationMatrix(viewMatrix_, orientationKind_);
}

// Kinds other than 1 to 3 keep their forward and up vectors. The flag is set only once the host
// has given the centre, so a call without a host is repeated in full later.
void WindowBase::ResetViewFrame() {
  if (frameInitialised_) return;
  auto set = [this](std::initializer_list<float> f, std::initializer_list<float> u) {
    std::copy(f.begin(), f.end(), frame_.forward);
    std::copy(u.begin(), u.end(), frame_.up);
  };
  switch (orientationKind_) {
    case 1: set({0, 0, 1}, {0, -1, 0}); break;
    case 2: set({0, 1, 0}, {0, 0, 1}); break;
    case 3: set({-1, 0, 0}, {0, 0, 1}); break;
    default: break;
  }
  ViewHost* host = Host();
  if (!host) return;
  const Point3 centre = host->VolumeCentre();
  frame_.centre[0] = centre.x;
  frame_.centre[1] = centre.y;
  frame_.centre[2] = centre.z;
  frameInitialised_ = 1;
}

void WindowBase::Reset(int flags) {
  if (!(flags & 1)) return;
  if (initialMatrixSaved_) std::memcpy(canvasMatrix_, initialCanvasMatrix_, sizeof canvasMatrix_);
  viewClassWords_[1] = 0;
  // Must be cleared first, or ResetViewFrame would return at once and keep the turned frame.
  frameInitialised_ = 0;
  ResetViewFrame();
  Invalidate();
}

}  // namespace vx::tridex
