// The mouse of the slice views: button handlers, the drag switch, window/level by drag and by
// step, the wheel, the plane rotation by drag and the check marks of the context menu.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "shared/matrix4.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/render/view_styles.h"
#include "workstation/views/context_menu.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

// Turns the pointer events of a slice view into work on that view, its sibling views, the labels
// and the placed models. A press stores a code in operation_, taken from the model under the
// pointer, from what the last hover found, or from the current tool; the moves then run the
// matching drag, and the release finishes the job and sets the code back to 0. The drags measure
// from lastPoint_, which OnMouseMove advances only after the drag has run, and from pressPoint_,
// which the press sets. Window/level, zoom and some rotations go through manager_ so that other
// views follow. The end of the file builds the context menu and sets its check marks.
constexpr float kPi = 3.14159265f;

// Gives null without a host, so callers test one pointer instead of two.
LabelManager* Labels(ViewHost* host) { return host ? host->GetLabelManager() : nullptr; }

}  // namespace

// ---- window/level ----

void WindowMpr::SpreadWindowLevel() {
  // This is a reference into renderParams_, so the clamp changes the stored value before it is
  // copied to the other views.
  std::int32_t& width = renderParams_.words[ViewRenderParams::kWindowWidth];
  // A width below 1 counts as 1 (a width of 0 or less has no window).
  if (width < 1) width = 1;
  // words[0] is the width and words[1] the entry after it; both are read after the clamp, so the
  // views and the notification get the same pair.
  const std::int32_t* words = &renderParams_.words[ViewRenderParams::kWindowWidth];
  if (manager_) {
    for (int i = 0; i < manager_->WindowCount(); ++i) {
      WindowInterface* v = manager_->GetWindow(i);
      if (!v || !v->UsesWindowLevel()) continue;
      // This view already holds the values and skips the copy, but it still needs the repaint
      // below.
      if (v != this) v->SetWindowLevelInfo(words);
      v->Invalidate();
    }
  }
  Notify(WM_WINDOW_LEVEL_CHANGED, std::uintptr_t(std::intptr_t(words[0])), words[1]);
  SelectCursor(6, 1);
}

void WindowMpr::DragWindowLevel(platform::Point point) {
  // The step is written straight into this view's own parameters; SpreadWindowLevel must follow,
  // because it applies the lower limit of the width and passes the result on.
  AccelerateDragStep(&renderParams_.words[ViewRenderParams::kWindowWidth], pressPoint_, lastPoint_,
                     point);
  SpreadWindowLevel();
}

// Kinds 1 and 2 change the width, 3 and 4 the level, and the even kinds reverse the sign. The size
// of the amount only selects a step: kind 4 with amount -250 gives 20, then -20 for the negative
// amount, then +20 for the even kind, so the level rises by 20. It works only while tool 1 is
// selected, and the result is 0 in either case.
int WindowMpr::StepWindowLevelBy(int kind, int amount) {
  if (tool_ != 1 || kind < 1 || kind > 4) return 0;
  const int m = std::abs(amount);
  int step;
  // The width moves in finer steps than the level: an amount of 150 changes the width by 1 but the
  // level by 10.
  if (kind <= 2)
    step = m < 200 ? 1 : (m < 300 ? 2 : 4);
  else
    step = m < 20 ? 1 : (m < 100 ? 2 : (m < 200 ? 10 : (m < 300 ? 20 : 50)));
  if (amount < 0) step = -step;
  if (kind == 2 || kind == 4) step = -step;
  renderParams_
      .words[kind <= 2 ? ViewRenderParams::kWindowWidth : ViewRenderParams::kWindowLevel] += step;
  SpreadWindowLevel();
  return 0;
}

// ---- drags ----

void WindowMpr::RotateByDrag(platform::Point point) {
  // Pixel rows grow downwards, so dy is negated to point up as in view space.
  const float dx = float(point.x - lastPoint_.x), dy = -float(point.y - lastPoint_.y);
  const float length = std::sqrt(dx * dx + dy * dy);
  // Without movement there is no direction, and the divisions by length below would fail.
  if (length == 0.0f) return;
  float inverse[16];
  RefreshMatrices();
  InverseModelView(inverse);
  // The turning axis lies in the view plane at right angles to the drag: a drag straight to the
  // right gives (0, -1, 0).
  const float v[3] = {dy / length, -dx / length, 0.0f};
  float axis[3];
  // Takes the axis from view space back through the inverse matrix. The third column is left out
  // because v[2] is 0, and the translation because this is a direction.
  for (int i = 0; i < 3; ++i) axis[i] = inverse[i] * v[0] + inverse[4 + i] * v[1];
  NormalizeVector3KeepZero(axis);
  float rotation[16];
  // RotateFrame (axis, angle) turns the frame by -angle.
  BuildRotation4x4(rotation, length * 0.003f, axis[0], axis[1], axis[2]);
  RotateFrame(rotation);
}

// Chooses by operation_, not by button, which is why the right and the third button can share it.
// Most cases invalidate this view themselves; those that go through manager_ or another method
// leave the repaint to that call or do it in their loop.
int WindowMpr::OnLeftDrag(std::uint32_t flags, platform::Point point) {
  ViewHost* host = Host();
  auto notify = [this] { Notify(WM_VIEW_DRAG_STEP, 0, 0); };
  switch (operation_) {
    case 1:
      DragWindowLevel(point);
      notify();
      return 1;
    case 2:
      PanByDrag(point);
      Invalidate();
      SelectCursor(2, 1);
      notify();
      return 1;
    case 3: {
      const float factor = ZoomDragFactor(point, 1.1f, 0.9f);
      // The factor is applied once per move event through the manager, so the zoom is not limited
      // to this view.
      if (manager_) manager_->ZoomAll(1, factor);
      notify();
      return 1;
    }
    case 4:
      RotateByDrag(point);
      Invalidate();
      SelectCursor(1, 1);
      notify();
      return 1;
    case 5: {
      LabelManager* labels = Labels(host);
      return labels ? labels->OnMouseMove(this, flags, point) : 0;
    }
    case 7:
      PickCrossPoint(point);
      Invalidate();
      SelectCursor(9, 1);
      notify();
      return 1;
    case 8:
      // The slice lines can be dragged only in cross mode 1, the mode in which DrawCrossHair
      // computes them.
      if (crossMode_ != 1) return 0;
      DragSliceLine(point);
      notify();
      return 1;
    case 10:
      RefreshMatrices();
      // Each event turns by a fixed 0.0872665 radians (5 degrees), however far the pointer went;
      // only the vertical direction picks the sign, and a purely horizontal move counts as upward.
      RotateAboutViewAxis(point.y > lastPoint_.y ? -0.0872665f : 0.0872665f);
      SaveMatrices();
      SelectCursor(12, 1);
      notify();
      return 1;
    case 11:
      if (point != pressPoint_ && manager_) {
        // The trackball step of this drag, handed to every view as a matrix.
        const float dx = float(point.x - lastPoint_.x), dy = float(point.y - lastPoint_.y);
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > 0.0f) {
          float rotation[16];
          // One matrix is built from this view's drag and given to each window, this one included,
          // so that all of them make the same turn.
          BuildRotation4x4(rotation, 0.003f * length, dy / length, dx / length, 0.0f);
          for (int i = 0; i < manager_->WindowCount(); ++i)
            if (WindowInterface* v = manager_->GetWindow(i)) {
              v->MultiplyMatrix(rotation);
              v->Invalidate();
            }
        }
      }
      SelectCursor(13, 1);
      notify();
      return 1;
    case 14:
      // Only the vertical direction counts: upward passes true, downward or level passes false,
      // and the distance has no effect.
      StepCrossPointBy(point.y < lastPoint_.y, false);
      Invalidate();
      SelectCursor(14, 1);
      notify();
      return 1;
    case 15:
      DragSlider(point);
      Invalidate();
      SelectCursor(15, 1);
      notify();
      return 1;
    case 16:
      brushActive_ = 1;
      SelectCursor(29, 0);
      return 1;
    // The drag only keeps the cursor; the region is grown from the release point in OnLButtonUp.
    case 18: SelectCursor(37, 1); return 1;
    case 6:
    case 9:
    case 12:
    case 13: return 0;
    case 19: {
      ModelManager* models = ModelInputOf(host);
      const int moved = models ? models->OnMouseMove(this, flags, point) : 0;
      // A moved model can appear in other views too, so all of them are repainted, not only this
      // one.
      if (moved && manager_) manager_->InvalidateAll();
      return moved;
    }
    default: SelectCursor(0, 0); return 0;
  }
}

int WindowMpr::OnRightDrag(std::uint32_t flags, platform::Point point) {
  return OnLeftDrag(flags, point);
}

int WindowMpr::OnAuxDrag(std::uint32_t flags, platform::Point point) {
  return OnLeftDrag(flags, point);
}

// The factor depends on the direction alone, not the distance: three upward events with 1.1 scale
// by 1.331 even if each was one pixel. A level move gives 1 and leaves the cursor as it is.
float WindowMpr::ZoomDragFactor(platform::Point point, float in, float out) const {
  if (point.y < lastPoint_.y) {
    SelectCursor(4, 1);
    return in;
  }
  if (point.y > lastPoint_.y) {
    SelectCursor(5, 1);
    return out;
  }
  return 1.0f;
}

// Zooms whatever operation_ holds, so pressing the second button during another drag switches to
// zooming at once.
int WindowMpr::OnBothButtonsDrag(std::uint32_t, platform::Point point) {
  const float factor = ZoomDragFactor(point, 1.1f, 0.9f);
  if (manager_) manager_->ZoomAll(1, factor);
  return 1;
}

// ---- buttons ----

int WindowMpr::OnLButtonDown(std::uint32_t flags, platform::Point point) {
  // The corner texts get the first look at the press; when they take it, neither the press point
  // nor the button flag is updated.
  if (cornerTexts_.HitTest(1, point)) return 1;
  WindowBase::OnLButtonDown(flags, point);  // press point, left flag, every view saves
  int handled = 0;
  ModelManager* models = ModelInputOf(Host());
  if (operation_ == 0 && models && models->HitTest(this, flags, point)) {
    // A show under the pointer: the label being drawn gets the press first, then the models.
    if (LabelManager* labels = Labels(Host()))
      if (labels->CurrentLabel() && labels->OnLButtonDown(this, flags, point)) return 1;
    operation_ = 19;
    if (models->OnLButtonDown(this, flags, point)) SelectCursor(21, 1);
    return 1;
  }
  // What the last hover found wins over the selected tool, so a slice line or the cross point can
  // be grabbed while another tool is active.
  if (operation_ == 0) operation_ = hoverOperation_;
  if (operation_ == 0) operation_ = tool_;
  // start selects only the cursor shown at the end; operation_ keeps the code that the drag and
  // the release will read.
  int start = operation_;
  switch (operation_) {
    case 16:
      SelectCursor(29, 0);
      brushActive_ = 1;
      break;
    case 18: SelectCursor(37, 1); break;
    case 5:
      if (LabelManager* labels = Labels(Host())) {
        if (labels->OnLButtonDown(this, flags, point)) {
          SelectCursor(21, 0);
          return 1;
        }
      }
      break;
    case 19:
      if (models && models->OnLButtonDown(this, flags, point)) {
        SelectCursor(21, 1);
        return 1;
      }
      break;
    case 8:
      // The outer half of a segment turns the lines (kind 2), the inner half moves the cross point
      // (kind 1). Code 17 serves the cursor of the move; operation_ stays 8 for both.
      if (IsRotatePart(hoverLine_, point) == 1) {
        lineDragKind_ = 2;
        start = 8;
      } else {
        lineDragKind_ = 1;
        start = 17;
      }
      break;
    default: break;
  }
  if (rightDown_) start = 3;
  SetOperationCursor(start, 1);
  return handled | 1;
}

int WindowMpr::OnLButtonUp(std::uint32_t flags, platform::Point point) {
  if (cornerTexts_.HitTest(2, point)) return 1;
  int result = 0;
  if (operation_ == 5) {
    LabelManager* labels = Labels(Host());
    result = labels ? labels->OnLButtonUp(this, flags, point) : 0;
  } else {
    // Only a turn reports an angle: after a move the press and release directions around the
    // moved centre mean nothing.
    if (hoverLine_ != -1 && operation_ == 8 && lineDragKind_ == 2) {
      // The whole turn from press to release, in [0, 2 pi). It is sent in thousandths of a degree
      // and of a radian: a quarter turn arrives as 90000 and 1571.
      const float angle = SweptAngle(pressPoint_, point);
      Notify(WM_SLICE_LINE_TURNED,
             std::uintptr_t(std::intptr_t(std::lround(angle * 180.0f / kPi * 1000.0f))),
             std::intptr_t(std::lround(angle * 1000.0f)));
      result = 1;
    }
    if (operation_ == 19) {
      // With model input on, the release ends here and the cursor is left alone; with it off, the
      // code falls through to the common reset.
      if (ModelManager* models = ModelInputOf(Host())) {
        result |= models->OnLButtonUp(this, flags, point);
        operation_ = 0;
        leftDown_ = 0;
        return result;
      }
    }
    if (operation_ == 18) {
      Point3 p;
      PickVolumePoint(p, point);
      ViewVolumeGeometry volume;
      float texture[16], inverse[16], t[3];
      // Without a volume the matrix stays the identity, and the seed is then passed on in volume
      // coordinates unchanged.
      SetIdentity4x4(texture);
      if (ViewVolume(volume)) std::copy(volume.texture, volume.texture + 16, texture);
      InvertMatrix4x4(inverse, texture);
      const float q[3] = {p.x, p.y, p.z};
      // Brings the picked volume point into the volume's texture space, the form in which the seed
      // is handed to the host.
      TransformPoint3(t, q, inverse);
      positionMapRequest_ = 1;
      float identity[16];
      SetIdentity4x4(identity);
      if (MprViewHost* host = MprHost()) host->GrowRegionFromSeed(volumeIndex_, identity, point, t);
      // Growing a region is a single action: after one click the tool used before comes back.
      RestorePreviousTool();
      result = 1;
    }
    SetOperationCursor(0, 0);
  }
  operation_ = 0;
  leftDown_ = 0;
  return result;
}

int WindowMpr::OnRButtonDown(std::uint32_t flags, platform::Point point) {
  if (cornerTexts_.HitTest(4, point)) return 1;
  WindowBase::OnRButtonDown(flags, point);  // right flag, press point, saved matrices
  movedSinceRightPress_ = 0;
  // A label operation, running or announced by the hover, claims the right button for the labels.
  if (operation_ == 5 || (operation_ == 0 && hoverOperation_ == 5)) {
    operation_ = 5;
    LabelManager* labels = Labels(Host());
    return labels ? labels->OnRButtonDown(this, flags, point) : 0;
  }
  // The right button alone starts window/level (1); with the left one already down it starts
  // zooming (3).
  operation_ = leftDown_ ? 3 : 1;
  SetOperationCursor(operation_, 1);
  return 1;
}

int WindowMpr::OnRButtonUp(std::uint32_t flags, platform::Point point) {
  if (cornerTexts_.HitTest(8, point)) return 1;
  // The press may have been handled without leaving code 5 behind, so the hover result is
  // consulted again to reach the labels.
  if (operation_ == 0 && hoverOperation_ == 5) operation_ = 5;
  int result = 0;
  if (operation_ == 5) {
    LabelManager* labels = Labels(Host());
    result = labels ? labels->OnRButtonUp(this, flags, point) : 0;
    // Counts as a click only if the pointer never left the press point; coming back to it after a
    // drag does not qualify, because movedSinceRightPress_ stays set.
    if (point == pressPoint_ && !movedSinceRightPress_) {
      SelectCursor(0, 0);
      result = 1;
    }
  } else if (ModelManager* models = ModelInputOf(Host());
             models && hoverOperation_ == 19 && models->Deselect()) {
    result = 1;
  } else {
    SetOperationCursor(0, 0);
  }
  operation_ = 0;
  rightDown_ = 0;
  return result;
}

int WindowMpr::OnAuxButtonDown(std::uint32_t flags, platform::Point point) {
  WindowBase::OnAuxButtonDown(flags, point);
  // During a label operation the third button acts on the labels as the left one does; otherwise
  // it zooms. The release below mirrors this.
  if (operation_ == 5) {
    LabelManager* labels = Labels(Host());
    return labels ? labels->OnLButtonDown(this, flags, point) : 0;
  }
  operation_ = 3;
  SetOperationCursor(3, 1);
  return 1;
}

int WindowMpr::OnAuxButtonUp(std::uint32_t flags, platform::Point point) {
  int result = 0;
  if (operation_ == 5) {
    LabelManager* labels = Labels(Host());
    result = labels ? labels->OnLButtonUp(this, flags, point) : 0;
  }
  SetOperationCursor(0, 0);
  operation_ = 0;
  auxDown_ = 0;
  return result;
}

int WindowMpr::OnMouseMove(std::uint32_t flags, platform::Point point) {
  if (!HitTest(point)) {
    // A slice line drag goes on outside the view, where the other operations pause. lastPoint_
    // must be advanced here as well, since this path returns before the common update.
    if (leftDown_ && operation_ == 8) {
      DragSliceLine(point);
      lastPoint_ = point;
      return 1;
    }
    int result = 0;
    // The pointer has left, so hover marks are dropped; 1 reports that something visible changed.
    if (hoverLine_ != -1) hoverLine_ = -1, result = 1;
    if (sliderHover_) sliderHover_ = 0, result = 1;
    return result;
  }
  int left = 0, bottom = 0, w = 0, h = 0;
  GetPixelOrigin(left, bottom);
  GetPixelSize(w, h);
  // GetPixelOrigin counts rows from the bottom, pointer rows count from the top. In a canvas 1000
  // high, a view with bottom 500 and height 500 has its top row at 0.
  const int topRow = CanvasHeight() - (bottom + h);
  // The position is relative to the view, row in the high 16 bits and column in the low: column
  // 30, row 25 is sent as 25 * 65536 + 30 = 1638430.
  Notify(WM_VIEW_POINTER_MOVED, std::uintptr_t(type_),
         std::intptr_t(((point.y - topRow) << 16) | (point.x - left)));
  if (manager_) manager_->ResolveActiveIndex();
  // Bits 1 and 2 are the left and right button in the Windows mouse flags. Clearing from them ends
  // a press whose release went elsewhere.
  if (!(flags & 1)) leftDown_ = 0;
  if (!(flags & 2)) rightDown_ = 0;
  // The third button's flag differs between hosts (4 or MK_MBUTTON); its release clears it.
  if (point != pressPoint_) dragged_ = 1, movedSinceRightPress_ = 1;
  int result = 0;
  // Locked input shows only its cursor. The test for both buttons must come before the single
  // ones, or the zoom would never be reached.
  if (inputLocked_) {
    SelectCursor(28, 0);
  } else if (leftDown_ && rightDown_) {
    result = OnBothButtonsDrag(flags, point);
  } else if (rightDown_) {
    result = OnRightDrag(flags, point);
  } else if (auxDown_) {
    result = OnAuxDrag(flags, point);
  } else if (leftDown_) {
    result = OnLeftDrag(flags, point);
  } else {
    result = OnHover(flags, point);
  }
  // Must stay last: the drags above take their step from the previous point.
  lastPoint_ = point;
  return result;
}

int WindowMpr::OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) {
  if (!HitTest(point)) return 0;
  if (LabelManager* labels = Labels(Host()))
    if (labels->OnMouseWheel(this, flags, delta, point)) return 1;
  // The manager hands the delta as the low 16 bits of the message word, as Windows does.
  const int wheel = std::int16_t(std::uint16_t(delta & 0xFFFF));
  StepCrossPointBy(wheel < 0, (flags & 4) != 0);
  Invalidate();
  return 1;
}

// ---- context menu ----

std::vector<MprMenuEntry> MprContextMenuTemplate() {
  // Entries with id 0 are recognised by their text in PrepareContextMenu, so a text changed here
  // must be changed there too. The three with an id can change their wording freely.
  std::vector<MprMenuEntry> menu;
  for (const char* text :
       {"允许移动", "允许旋转", "移动", "缩放", "窗宽窗位", "图像旋转", "翻阅", "0 mm", "2 mm",
        "4 mm", "8 mm", "16 mm", "32 mm", "64 mm", "128 mm", "平均值", "最大值", "最小值"})
    menu.push_back({0, text, false});
  menu.push_back({kMenuMaximise, "最大化窗口", false});
  menu.push_back({kMenuCrossHair, "隐藏 十字线", false});
  menu.push_back({kMenuContinuousMeasure, "持续测量", false});
  return menu;
}

const MenuPopup* WindowMpr::GetContextMenu() const { return HostPopup(kMprPopup); }

const MenuPopup* WindowMpr::HostPopup(int index) const {
  ViewHost* host = Host();
  const ContextMenu* menu = host ? host->GetCanvasContextMenu() : nullptr;
  return menu ? menu->Submenu(index) : nullptr;
}

void WindowMpr::PrepareContextMenu(std::vector<MprMenuEntry>& menu) const {
  static constexpr const char* kTools[][2] = {
      {"1", "窗宽窗位"}, {"2", "移动"}, {"3", "缩放"}, {"11", "图像旋转"}, {"14", "翻阅"}};
  static constexpr const char* kThickness[] = {"0 mm",  "2 mm",  "4 mm",  "8 mm",
                                               "16 mm", "32 mm", "64 mm", "128 mm"};
  static constexpr const char* kProjection[] = {"平均值", "最大值", "最小值"};
  // The slab thickness is compared as a whole number first; the 1e-3 test below then rejects
  // values in between: 7.9 rounds to 8 but checks no entry.
  const int thickness = int(std::lround(slabThickness_));
  for (MprMenuEntry& e : menu) {
    if (e.id == kMenuMaximise) {
      e.text = maximised_ ? "恢复窗口" : "最大化窗口";
      continue;
    }
    if (e.id == kMenuCrossHair) {
      e.text = frameVisible_ ? "隐藏 十字线" : "显示 十字线";
      continue;
    }
    if (e.id == kMenuContinuousMeasure) {
      e.text = "持续测量";
      continue;
    }
    if (e.text == "允许移动" || e.text == "允许旋转") {
      e.checked = true;
      continue;
    }
    // Cleared first, because the same menu may still carry marks from an earlier state.
    e.checked = false;
    for (const auto& t : kTools)
      if (e.text == t[1] && tool_ == std::atoi(t[0])) e.checked = true;
    // Entry 0 stands for 0 mm and entry i for 2 to the power i, so entry 3 matches 8 mm.
    for (int i = 0; i < 8; ++i)
      if (e.text == kThickness[i] && thickness == (i == 0 ? 0 : (1 << i)) &&
          std::fabs(slabThickness_ - float(thickness)) < 1e-3f)
        e.checked = true;
    for (int i = 0; i < 3; ++i)
      if (e.text == kProjection[i] && ProjectionType() == i) e.checked = true;
  }
}

}  // namespace vx::tridex
