// Pointer input, standard directions, the snap to the volume axes and the 3D picks of the volume
// rendering view.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/matrix4.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/vr_view.h"
#include "workstation/views/vr_view_common.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

// Quarter and half turns in radians, the only angles the snap and the standard directions below
// turn the frame by.
constexpr float kQuarter = 1.5707963f;
constexpr float kHalf = 3.1415927f;

// The six directions -x, +x, -y, +y, -z, +z.
constexpr float kDirections[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                     {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};

// Applies one snap step to the frame: a signed count of quarter turns about its side, up or
// forward axis, so {'S', -1} is minus 90 degrees about the side axis. Another axis letter leaves
// the frame as it is.
void Turn(ViewFrame& frame, const SnapTurn& t) {
  const float angle = float(t.quarters) * kQuarter;
  switch (t.axis) {
    case 'S': frame.RotateAboutSide(angle); break;
    case 'U': frame.RotateAboutUp(angle); break;
    case 'F': frame.RotateAboutForward(angle); break;
    default: break;
  }
}

// Screen x and y of the six directions under m; the extremes (the earlier index on ties).
void Classify(const float* m, int& l, int& r, int& d, int& u) {
  // The directions go through m as points. A translation in m shifts all six alike, so it does not
  // change which of them is the extreme.
  float sx[6], sy[6];
  for (int i = 0; i < 6; ++i) {
    float p[3];
    TransformPoint3(p, kDirections[i], m);
    sx[i] = p[0], sy[i] = p[1];
  }
  // Each search starts from index 0 and moves on strict comparisons only, which is what keeps the
  // earlier index on a tie.
  l = r = d = u = 0;
  for (int i = 1; i < 6; ++i) {
    if (sx[i] < sx[l]) l = i;
    if (sx[i] > sx[r]) r = i;
    if (sy[i] < sy[d]) d = i;
    if (sy[i] > sy[u]) u = i;
  }
}

}  // namespace

// Looks up the turns that bring a classified frame to the aim: -x (0) on the left, +x (1) on the
// right, -z (4) at the bottom and +z (5) at the top. The arguments are indices into kDirections as
// Classify gives them.
std::vector<SnapTurn> SnapTurns(int left, int right, int down, int up) {
  struct Row {
    int l, r, d, u;
    std::vector<SnapTurn> turns;
  };
  // The 23 rows and the aim itself (0, 1, 4, 5) make up all 24 ways to put one direction on the
  // left and a perpendicular one at the bottom, opposites facing each other. The turns of a row
  // apply from left to right, and turns about different axes do not commute, so their order
  // matters.
  static const Row kTable[] = {
      {0, 1, 2, 3, {{'S', -1}}},
      {0, 1, 3, 2, {{'S', 1}}},
      {0, 1, 5, 4, {{'S', 2}}},
      {1, 0, 5, 4, {{'F', 2}}},
      {1, 0, 3, 2, {{'F', -1}, {'U', 2}}},
      {1, 0, 2, 3, {{'F', 1}, {'U', 2}}},
      {1, 0, 4, 5, {{'U', 2}}},
      {2, 3, 4, 5, {{'U', -1}}},
      {2, 3, 5, 4, {{'U', 1}, {'S', 2}}},
      {2, 3, 0, 1, {{'S', 1}, {'U', -1}}},
      {2, 3, 1, 0, {{'S', -1}, {'U', -1}}},
      {3, 2, 5, 4, {{'S', 2}, {'U', 1}}},
      {3, 2, 0, 1, {{'S', -1}, {'U', 1}}},
      {3, 2, 1, 0, {{'S', 1}, {'U', 1}}},
      {3, 2, 4, 5, {{'U', 1}}},
      {4, 5, 2, 3, {{'S', -1}, {'F', 1}}},
      {4, 5, 3, 2, {{'U', -1}, {'S', 1}}},
      {4, 5, 0, 1, {{'F', 1}, {'U', 2}}},
      {4, 5, 1, 0, {{'F', 1}}},
      {5, 4, 0, 1, {{'F', -1}}},
      {5, 4, 1, 0, {{'F', -1}, {'U', 2}}},
      {5, 4, 3, 2, {{'U', 1}, {'S', 1}}},
      {5, 4, 2, 3, {{'F', -1}, {'U', -1}}},
  };
  for (const Row& row : kTable)
    if (row.l == left && row.r == right && row.d == down && row.u == up) return row.turns;
  // No turns: the answer for the aim, which has no row, and for a classification where left and
  // right, or down and up, are not opposite directions.
  return {};
}

// Combines the view frame's matrix with the inverse of the volume's orientation, so that Classify
// sees the volume's own axes on the screen. Returns false, with `out` untouched, when there is no
// volume geometry; callers must not read the matrix then.
bool WindowVR::FrameToVolume(float* out) const {
  ViewVolumeGeometry g;
  if (!ViewVolume(g)) return false;
  float f[16], v[16], inverse[16];
  frame_.GetMatrix(f, true);
  std::memcpy(v, g.patientOrientation, sizeof v);
  float c[3];
  // The third axis is recomputed as the unit cross product of the first two rows, replacing
  // whatever the stored orientation holds there. The inverse below therefore works with a third
  // axis perpendicular to both.
  CrossProduct3(c, &v[0], &v[4]);
  NormalizeVector3KeepZero(c);
  v[8] = c[0], v[9] = c[1], v[10] = c[2];
  InvertMatrix4x4(inverse, v);
  MultiplyMatrix4x4(out, f, inverse);
  return true;
}

// Snaps the frame by quarter turns until the volume's axes face the aim, then adds the turn of the
// view's own orientation kind. Since only quarter turns are applied, a frame tilted a little off
// the axes keeps that tilt. The argument is not used.
void WindowVR::UpdateView(float*) {
  float m[16];
  if (!FrameToVolume(m)) return;
  int l, r, d, u;
  Classify(m, l, r, d, u);
  // Each turn acts on the frame the previous one left, in the order of the row.
  for (const SnapTurn& t : SnapTurns(l, r, d, u)) Turn(frame_, t);
  // A table row that misses the aim (or a classification it does not list) is finished by the
  // quarter turns that do reach it: every axis-aligned frame is at most three turns away.
  FrameToVolume(m);
  Classify(m, l, r, d, u);
  if (!(l == 0 && r == 1 && d == 4 && u == 5)) {
    // Tries triples of these steps, at most 9 * 9 * 9 = 729. Shorter answers need no entry for "no
    // turn": {'S', 1} then {'S', -1} cancel and leave the third step alone.
    static const SnapTurn kSteps[] = {{'S', 1},  {'S', -1}, {'U', 1}, {'U', -1}, {'F', 1},
                                      {'F', -1}, {'S', 2},  {'U', 2}, {'F', 2}};
    const ViewFrame start = frame_;
    bool found = false;
    for (const SnapTurn& a : kSteps) {
      for (const SnapTurn& b : kSteps) {
        for (const SnapTurn& c : kSteps) {
          // Turns accumulate in frame_, so every triple has to begin again from the frame the
          // table left.
          frame_ = start;
          Turn(frame_, a);
          Turn(frame_, b);
          Turn(frame_, c);
          FrameToVolume(m);
          Classify(m, l, r, d, u);
          if (l == 0 && r == 1 && d == 4 && u == 5) found = true;
          if (found) break;
        }
        if (found) break;
      }
      if (found) break;
    }
    // With no triple reaching the aim, frame_ still holds the last one tried; going back to the
    // start keeps the table's result instead.
    if (!found) frame_ = start;
  }
  // These turns come after the search, since they move the frame off the aim on purpose and the
  // search would undo them.
  if (orientationKind_ == 1) frame_.RotateAboutSide(-kQuarter);
  if (orientationKind_ == 3) frame_.RotateAboutUp(kQuarter);
  Invalidate();
  viewSnapped_ = 1;
}

// Sets the frame's forward and up vectors from a direction number 0 to 6, passed as a float in
// direction[0]; the other components are not read. The fraction is cut off (3.9 selects 3), and a
// number outside the range changes nothing. The frame's centre stays as it was.
void WindowVR::SetViewDirection(const float* direction) {
  if (!direction) return;
  const int kind = int(direction[0]);
  static const float kForward[7][3] = {{0, 1, 0}, {0, 1, 0},  {0, -1, 0}, {-1, 0, 0},
                                       {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  static const float kUp[7][3] = {{0, 0, 1}, {0, 0, 1},  {0, 0, 1}, {0, 0, 1},
                                  {0, 0, 1}, {0, -1, 0}, {0, 1, 0}};
  if (kind < 0 || kind > 6) return;
  std::memcpy(frame_.forward, kForward[kind], sizeof frame_.forward);
  std::memcpy(frame_.up, kUp[kind], sizeof frame_.up);
  Invalidate();
}

// Gives the frame its starting direction and centres it on the volume, once, until Reset clears
// frameInitialised_. Without a host the direction is set but the flag stays 0, so a later call
// tries again for the centre.
void WindowVR::ResetViewFrame() {
  if (frameInitialised_) return;
  // -1 means no standard direction: an orientation kind outside 0 to 3 keeps the current one and
  // only gets the centre.
  float kind = -1.0f;
  switch (orientationKind_) {
    case 0:
    case 2: kind = 1.0f; break;
    case 1: kind = 6.0f; break;
    case 3: kind = 4.0f; break;
    default: break;
  }
  if (kind >= 0.0f) {
    const float d[3] = {kind, 0.0f, 0.0f};
    SetViewDirection(d);
  }
  ViewHost* host = Host();
  if (!host) return;
  const Point3 c = host->VolumeCentre();
  frame_.centre[0] = c.x, frame_.centre[1] = c.y, frame_.centre[2] = c.z;
  frameInitialised_ = 1;
}

// Resets the view, snaps it to the volume axes and then turns it to one of the standard sides. The
// turns are relative to the snapped frame, so the reset and UpdateView have to come first.
void WindowVR::ResetViewKind(int kind) {
  const bool wasMaximised = maximised_ != 0;
  if (wasMaximised) ToggleMaximise(0);
  Reset(0x7fff);
  UpdateView(nullptr);
  if (kind > 6) return;
  // Numbers without a case, such as 0 and 1, keep the snapped frame and are still stored in
  // viewKind_.
  switch (kind) {
    case 2: frame_.RotateAboutUp(kHalf); break;
    case 3: frame_.RotateAboutUp(kQuarter); break;
    case 4: frame_.RotateAboutUp(-kQuarter); break;
    case 5:
      // The half turn is about the forward axis as the quarter turn left it, so the two cannot be
      // swapped.
      frame_.RotateAboutSide(kQuarter);
      frame_.RotateAboutForward(kHalf);
      break;
    case 6: frame_.RotateAboutSide(-kQuarter); break;
    default: break;
  }
  viewKind_ = kind;
  // Maximises again only if the view was maximised before and is not now, as the call is a toggle.
  if (wasMaximised && !maximised_) ToggleMaximise(1);
  Invalidate();
}

void WindowVR::RotateAboutAxis(const float* axis, float angle) {
  if (!axis) return;
  frame_.RotateAboutAxis(angle, axis);
  Invalidate();
}

// Each bit of `flags` selects a part to reset: 1 the canvas matrix and the frame, 4 the colour and
// opacity points; 2 and 16 only ask for a redraw. ResetViewKind passes 0x7fff, which contains all
// of these.
void WindowVR::Reset(int flags) {
  if (flags & 1) {
    if (initialMatrixSaved_) std::memcpy(canvasMatrix_, initialCanvasMatrix_, sizeof canvasMatrix_);
    viewClassWords_[1] = 0;
    // Must be cleared before the call below, which returns at once while the flag is set.
    frameInitialised_ = 0;
    ResetViewFrame();
    Invalidate();
  }
  if ((flags & 2) && Host()) Invalidate();
  if (flags & 4) {
    ClearColorPoints();
    ClearOpacityPoints();
    Invalidate();
  }
  if (flags & 16) Invalidate();
  // Abandons a cut loop in progress: OnLeftDrag has no case for 13, so further moves add no
  // points, and OnLButtonUp commits a cut only for 6.
  if (operation_ == 6) operation_ = 13;
}

// ---- picks ----

void WindowVR::PickCursorPoint(platform::Point point) {
  VrViewHost* host = VrHost();
  if (!host) return;
  // The pick maps the pixel through this window's matrices, so they are brought up to date first.
  BuildMatrices();
  host->SetCrossPoint(ValueMapPoint(*host, *this, point));
}

// Turns a pixel into a volume point at the depth of the current cross point, so the result lies in
// the plane through that point parallel to the screen. Returns false and leaves `out` alone
// without a host.
bool WindowVR::PickVolumePoint(Point3& out, platform::Point point) {
  VrViewHost* host = VrHost();
  if (!host) return false;
  BuildMatrices();
  const Point3 c = host->GetCrossPoint();
  const float* m = modelViewMatrix_;
  // The z that m gives the cross point: the third column of the matrix, with the translation in
  // m[14]. Together with the pixel's x and y it makes the point that the inverse carries back.
  const float depth = m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14];
  float ndc[3], inverse[16], p[3];
  PixelToNormalized(ndc, point);
  InvertMatrix4x4(inverse, m);
  const float q[3] = {ndc[0], ndc[1], depth};
  TransformPoint3(p, q, inverse);
  out = {p[0], p[1], p[2]};
  return true;
}

// ---- buttons ----

int WindowVR::OnLButtonDown(std::uint32_t flags, platform::Point point) {
  if (cornerTexts_.HitTest(1, point)) return 1;
  leftDown_ = 1;
  pressPoint_ = point;
  dragged_ = 0;
  if (manager_) manager_->SaveAllMatrices();
  // With this bit the press only moves the cross point; no operation is chosen.
  if (flags & 8) {
    PickCursorPoint(point);
    Invalidate();
    return 0;
  }
  // What OnHover found under the pointer goes before the tool, so a label can be grabbed while the
  // cut tool is selected.
  if (operation_ == 0) operation_ = hoverOperation_;
  ViewHost* base = Host();
  // Every loop starts from an empty outline, whichever way the cut tool was reached: a loop
  // abandoned before must not join the next cut.
  if (operation_ == 0 && tool_ == 6) operation_ = 6;
  if (operation_ == 6) {
    if (VrViewHost* host = VrHost()) {
      host->ClearCutOutline();
      host->SetRegionOverlayState(1);
    }
    if (CursorSet* cursors = GetCursorSet()) cursors->Select(7, 1);
    return 0;
  }
  if (operation_ == 5) {
    LabelManager* labels = base ? base->GetLabelManager() : nullptr;
    if (labels)
      if (int r = labels->OnLButtonDown(this, flags, point)) return r;
  }
  if (operation_ == 19)
    if (ModelManager* models = ModelInputOf(base))
      if (int r = models->OnLButtonDown(this, flags, point)) {
        if (CursorSet* cursors = GetCursorSet()) cursors->Select(21, 1);
        return r;
      }
  if (operation_ == 0) operation_ = tool_;
  // With both buttons down the zoom replaces the chosen operation. A cut, or a press that a label
  // or model took, has returned before this.
  if (leftDown_ && rightDown_) operation_ = 3;
  SetOperationCursor(operation_, 1);
  return 0;
}

// Ends the operation the press began. Corner texts are asked first, then the models, and only if
// neither takes the release is the operation itself finished; operation_ returns to 0 on every
// path, so the next press chooses afresh.
int WindowVR::OnLButtonUp(std::uint32_t flags, platform::Point point) {
  int result = 0;
  bool done = false;
  // A loop being drawn may end over a corner text, so the texts are not asked during a cut and the
  // loop still closes.
  if (operation_ != 6 && cornerTexts_.HitTest(2, point)) {
    result = 1;
    done = true;
  } else if (ModelManager* models = ModelInputOf(Host());
             models && models->OnLButtonUp(this, flags, point)) {
    // A click that placed a show (or hit its handles) ends here.
    result = 1;
    done = true;
  }
  if (!done) {
    bool ran = false;
    if (operation_ == 6) {
      // A loop that ends on its first pixel is closed as well as one that ends near it; a
      // click that drew nothing leaves nothing behind.
      if (VrViewHost* host = VrHost()) {
        if (dragged_) {
          // The cut is handed over with the view's matrix at this moment, because the outline is
          // in screen coordinates and means nothing without the view it was drawn in.
          float m[16];
          ComputeMatrix(m);
          host->CommitCut(volumeIndex_, m, (flags & 16) != 0);
        } else {
          host->ClearCutOutline();
        }
      }
      if (dragged_) {
        tool_ = 6;
        ran = true;
      }
    }
    if (operation_ == 4) {
      // Undoes what the rotation in OnLeftDrag switched on at each step; the redraw then shows the
      // volume without it.
      if (VrViewHost* host = VrHost()) host->SetAdaptiveStep(false);
      Invalidate();
      ran = true;
    }
    if (operation_ == 5) {
      ViewHost* base = Host();
      LabelManager* labels = base ? base->GetLabelManager() : nullptr;
      result = labels ? labels->OnLButtonUp(this, flags, point) : 0;
    } else {
      SetOperationCursor(operation_, 0);
    }
    if (ran) result = 1;
  }
  operation_ = 0;
  leftDown_ = 0;
  return result;
}

int WindowVR::OnRButtonDown(std::uint32_t flags, platform::Point point) {
  if (cornerTexts_.HitTest(4, point)) return 1;
  rightDown_ = 1;
  dragged_ = 0;
  pressPoint_ = point;
  // Only this window's matrices are kept here, whereas the left and auxiliary buttons have the
  // manager save those of all windows.
  std::memcpy(savedViewMatrix_, viewMatrix_, sizeof viewMatrix_);
  std::memcpy(savedCanvasMatrix_, canvasMatrix_, sizeof canvasMatrix_);
  if (operation_ == 0 && hoverOperation_ == 5) operation_ = 5;
  if (operation_ == 5) {
    ViewHost* base = Host();
    LabelManager* labels = base ? base->GetLabelManager() : nullptr;
    return labels ? labels->OnRButtonDown(this, flags, point) : 0;
  }
  // Right alone rotates (4); right while the left button is held zooms (3).
  operation_ = leftDown_ ? 3 : 4;
  SetOperationCursor(operation_, 1);
  return 0;
}

// Finishes by what the pointer hovers over, not by operation_ alone: a label gets the release, a
// hovered model is deselected, and otherwise a rotation is ended.
int WindowVR::OnRButtonUp(std::uint32_t flags, platform::Point point) {
  if (cornerTexts_.HitTest(8, point)) return 1;
  int result = 0;
  ModelManager* models = hoverOperation_ == 19 ? ModelInputOf(Host()) : nullptr;
  if (hoverOperation_ == 5) {
    ViewHost* base = Host();
    LabelManager* labels = base ? base->GetLabelManager() : nullptr;
    result = labels ? labels->OnRButtonUp(this, flags, point) : 0;
  } else if (models) {
    result = models->Deselect();
  } else {
    if (operation_ == 4) {
      if (VrViewHost* host = VrHost()) host->SetAdaptiveStep(false);
      Invalidate();
      result = 1;
    }
    SetOperationCursor(operation_, 0);
  }
  operation_ = 0;
  rightDown_ = 0;
  Invalidate();
  return result;
}

int WindowVR::OnAuxButtonDown(std::uint32_t, platform::Point point) {
  auxDown_ = 1;
  pressPoint_ = point;
  dragged_ = 0;
  if (manager_) manager_->SaveAllMatrices();
  operation_ = 3;
  SetOperationCursor(3, 1);
  return 0;
}

// Outside the window a move only clears the depth strip's state, returning 1 once for that change
// and 0 afterwards; inside, it is routed on.
int WindowVR::OnMouseMove(std::uint32_t flags, platform::Point point) {
  if (!HitTest(point)) {
    if (inDepthStrip_) {
      inDepthStrip_ = 0;
      return 1;
    }
    return 0;
  }
  return RoutePointerMove(flags, point);
}

int WindowVR::OnRightDrag(std::uint32_t flags, platform::Point point) {
  // The press has already put the right button's operation in operation_, so the same switch
  // serves every button.
  return OnLeftDrag(flags, point);
}

int WindowVR::OnAuxDrag(std::uint32_t flags, platform::Point point) {
  return OnLeftDrag(flags, point);
}

int WindowVR::OnBothButtonsDrag(std::uint32_t, platform::Point point) {
  // A fixed step per move, whatever the distance: up is 1.1, down 0.9, level 1.0. One step up and
  // one down give 0.99, not the exact starting size.
  const float f = point.y < lastPoint_.y ? 1.1f : point.y > lastPoint_.y ? 0.9f : 1.0f;
  if (manager_) manager_->ZoomWithTool(f, type_);
  if (CursorSet* cursors = GetCursorSet()) cursors->Select(f > 1.0f ? 4 : 5, 1);
  return 1;
}

// Carries out one step of operation_ for a pointer move, measured from lastPoint_. Returns 1 when
// the step was handled, 0 when there was nothing to do; labels and models give their own answer.
int WindowVR::OnLeftDrag(std::uint32_t flags, platform::Point point) {
  ViewHost* base = Host();
  switch (operation_) {
    case 1: {
      AccelerateWindowLevel(pressPoint_, lastPoint_, point);
      if (manager_)
        for (int i = 0; i < manager_->WindowCount(); ++i) {
          WindowInterface* v = manager_->GetWindow(i);
          // Windows whose type has bit 2 and that use window level follow this one; it is left out
          // itself because its words are the source of the copy.
          if (!v || v == this || !(v->GetType() & 2) || !v->UsesWindowLevel()) continue;
          for (int k = 1; k <= 4; ++k) v->GetRenderParameters()->words[k] = renderParams_.words[k];
          v->Invalidate();
        }
      Invalidate();
      // The width goes through intptr_t first, so a negative value keeps its sign when widened to
      // the unsigned message parameter.
      Notify(WM_WINDOW_LEVEL_CHANGED,
             std::uintptr_t(std::intptr_t(renderParams_.words[ViewRenderParams::kWindowWidth])),
             renderParams_.words[ViewRenderParams::kWindowLevel]);
      if (CursorSet* cursors = GetCursorSet()) cursors->Select(6, 1);
      Notify(WM_VIEW_DRAG_STEP, 0, 0);
      return 1;
    }
    case 2:
      PanByDrag(point);
      Invalidate();
      if (CursorSet* cursors = GetCursorSet()) cursors->Select(2, 1);
      Notify(WM_VIEW_DRAG_STEP, 0, 0);
      return 1;
    case 3: {
      // A purely sideways move is no zoom step; without this test it would count as a step down.
      if (point.y == lastPoint_.y) return 0;
      const float f = point.y < lastPoint_.y ? 1.1f : 0.9f;
      if (manager_) manager_->ZoomWithTool(f, type_);
      Invalidate();
      if (CursorSet* cursors = GetCursorSet()) cursors->Select(f > 1.0f ? 4 : 5, 1);
      Notify(WM_VIEW_DRAG_STEP, 0, 0);
      return 1;
    }
    case 4:
      if (VrViewHost* host = VrHost()) host->SetAdaptiveStep(true);
      RotateByDrag(point);
      Invalidate();
      Notify(WM_VIEW_DRAG_STEP, 0, 0);
      if (CursorSet* cursors = GetCursorSet()) cursors->Select(1, 1);
      return 1;
    case 5: {
      LabelManager* labels = base ? base->GetLabelManager() : nullptr;
      return labels ? labels->OnMouseMove(this, flags, point) : 0;
    }
    case 6: {
      platform::Point c;
      // The point is held to the window, so a loop dragged past the edge follows the border.
      ClampToWindowRounded(c, point);
      // Pixels become -1 to 1 with y pointing up. On a canvas 800 by 400, x = 400 gives 0, y = 399
      // gives -1 and y = 0 gives 399 / 400 * 2 - 1 = 0.995.
      const float W = float(CanvasWidth()), H = float(CanvasHeight());
      if (VrViewHost* host = VrHost())
        host->AppendCutOutline(float(c.x) / W * 2.0f - 1.0f,
                               (H - float(c.y) - 1.0f) / H * 2.0f - 1.0f);
      if (CursorSet* cursors = GetCursorSet()) cursors->Select(7, 1);
      return 1;
    }
    case 9: {
      // Positive when the pointer moves up, as window y grows downwards.
      const int d = lastPoint_.y - point.y;
      const bool mip = renderParams_.words[ViewRenderParams::kMipFlag] != 0;
      if (!mip && base && base->ProductMode() == 6) {
        Notify(WM_ROAMING_STEP, std::uintptr_t(std::intptr_t(d)), 0);
      } else if (!mip) {
        if (manager_) manager_->ShiftTransferFunctionsAll(float(d));
      } else if (manager_) {
        // With the MIP flag set, each volume rendering window sharing a type bit applies the same
        // drag to its own window level; other windows of a matching type are only redrawn.
        for (int i = 0; i < manager_->WindowCount(); ++i) {
          WindowInterface* v = manager_->GetWindow(i);
          if (!v || !(v->GetType() & type_)) continue;
          if (auto* vr = dynamic_cast<WindowVR*>(v))
            vr->AccelerateWindowLevel(pressPoint_, lastPoint_, point);
          v->Invalidate();
        }
      }
      Notify(WM_VIEW_DRAG_STEP, 0, 0);
      return 1;
    }
    case 19: {
      ModelManager* models = ModelInputOf(base);
      const int moved = models ? models->OnMouseMove(this, flags, point) : 0;
      if (moved && manager_) manager_->InvalidateAll();
      return moved;
    }
    case 15:
      DragDepthBar(point);
      Invalidate();
      if (CursorSet* cursors = GetCursorSet()) cursors->Select(15, 1);
      Notify(WM_VIEW_DRAG_STEP, 0, 0);
      return 1;
    default:
      if (CursorSet* cursors = GetCursorSet()) cursors->Select(0, 0);
      return 0;
  }
}

// Finds what lies under the idle pointer and records it in hoverOperation_ for the next press. The
// order is the priority: depth handle, models, labels, then the selected tool's cursor. Returns 1
// when something is hit or a hover state changes.
int WindowVR::OnHover(std::uint32_t, platform::Point point) {
  hoverOperation_ = 0;
  const float W = float(CanvasWidth()), H = float(CanvasHeight());
  // Position and width are rounded separately and then added. With W = 800 and x_ = w_ = 0.5 the
  // right edge is 400 + 400 = 800, so the strip covers x from 780 to 800.
  const int right = int(W * x_ + 0.5f) + int(W * w_ + 0.5f);
  const int bottom = int(H * y_ + 0.5f), height = int(H * h_ + 0.5f);
  // The view's rectangle is measured from the bottom of the canvas, so the pointer's y is flipped
  // before the comparison.
  const int py = int(H) - point.y - 1;
  const int strip =
      (right - 20 <= point.x && point.x <= right && bottom <= py && py <= bottom + height) ? 1 : 0;
  // Entering or leaving the strip ends this call; the handle is first tested on the next move.
  if (strip != inDepthStrip_) {
    inDepthStrip_ = strip;
    return 1;
  }
  if (VrPlaneCutEnabled && strip && std::abs(point.x - depthHandle_.x) <= 10 &&
      std::abs(point.y - depthHandle_.y) <= 15) {
    hoverOperation_ = 15;
    if (CursorSet* cursors = GetCursorSet()) cursors->Select(15, 0);
    return 1;
  }
  ViewHost* base = Host();
  ModelManager* models = ModelInputOf(base);
  if (models && models->HitTest(this, 0, point)) {
    hoverOperation_ = 19;
    return 1;
  }
  LabelManager* labels = base ? base->GetLabelManager() : nullptr;
  if (!labels) {
    if (models && models->selectedId >= 0) {
      hoverOperation_ = 19;
      return 1;
    }
    SetOperationCursor(tool_, 0);
    return 0;
  }
  if (labels->HitTestLabels(this, 0, point)) {
    hoverOperation_ = 5;
    return 1;
  }
  LabelPickContext context;
  FillPickContext(context);
  const int part = labels->HitTestParts(context, point);
  // Remembering the last part lets the move that leaves a label part return 1 once, even though
  // nothing is hit any more.
  const bool changed = part != lastLabelPart_;
  lastLabelPart_ = part;
  if (part == 0) {
    // A selected show keeps the pointer for the models: its handles lie outside its frame.
    if (models && models->selectedId >= 0) {
      hoverOperation_ = 19;
      return 1;
    }
    if (changed) return 1;
    SetOperationCursor(tool_, 0);
    return 0;
  }
  if (CursorSet* cursors = GetCursorSet()) cursors->Select(part == 1 ? 35 : part == 2 ? 36 : 34, 0);
  hoverOperation_ = 5;
  return 1;
}

// Turns the pointer's height into the depth fraction, 0 near the bottom of the view and 1 near its
// top. With H = 400, y_ = 0 and h_ = 1, a pointer at y = 198 gives (400 - 198 - 2) / 400 = 0.5,
// and one at y = -102 gives 1.25.
void WindowVR::DragDepthBar(platform::Point point) {
  if (!VrPlaneCutEnabled) return;
  const float H = float(CanvasHeight());
  const float c = H * h_;
  // A view without height would divide by zero; the fraction keeps its last value.
  if (c == 0.0f) return;
  // Not clamped: a handle dragged past the view's ends cuts before or behind the whole box.
  depthFraction_ = (H - H * y_ - float(point.y) - 2.0f) / c;
}

}  // namespace vx::tridex
