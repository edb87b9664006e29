/*
 * Turns mouse events on two one-point labels into requests to the render host, and draws the
 * second of them. The seed label lets its base class place the point, then converts it to the
 * volume's texture space and hands it over once. The key label runs on state_: 0 waits for a
 * window, 1 for the point, and 2 answers hits, drags and right clicks. Drawing stores one mark per
 * view number and hit tests read it, so a view must be drawn before its marker can be hit. The
 * part found stays in partCode_ and steers later moves, releases and drawing.
 */
#include "workstation/labels/label_sign_pick.h"

#include <cmath>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "shared/matrix4.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/label_curve.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {

// A cast between unrelated interfaces: it succeeds when the concrete host derives from both, and a
// null host gives null.
RegionGrowHost* RegionGrowHostOf(LabelHost* host) { return dynamic_cast<RegionGrowHost*>(host); }

// ---- LabelSignPick -----------------------------------------------------------------------------

LabelSignPick::LabelSignPick(LabelManager* manager) : LabelPoint(manager) {
  type_ = kLabelTypeSignPick;
}

// Compares state_ before and after the base class handles the press, so the seed goes out only on
// the press that brings the label to state 2. The label is committed even if the host can't grow
// regions or has no matrix for the volume.
int LabelSignPick::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                 platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  const bool finished = state_ == 2;
  const int result = LabelPoint::OnLButtonDown(window, flags, point);
  // A seed acts once: the press that placed it.
  if (finished || state_ != 2 || points_.count < 1 || manager_->IsDiscarded(this)) return result;
  LabelHost* host = Host();
  RegionGrowHost* grow = RegionGrowHostOf(host);
  if (host != nullptr && grow != nullptr) {
    const int index = grow->CurrentVolumeIndex();
    float world[16];
    if (grow->GetVolumeWorldMatrix(index, world)) {
      // The matrix maps texture coordinates to millimetres, so its inverse takes the point back.
      // With a volume 200 mm wide that starts at 0, x = 50 becomes 0.25.
      float inverse[16];
      InvertMatrix4x4(inverse, world);
      const float p[3] = {points_[0].x, points_[0].y, points_[0].z};
      float seed[3];
      TransformPoint3(seed, p, inverse);
      LabelPickContext context;
      window->FillPickContext(context);
      // The edit step is announced before the region grows, and only once the volume's matrix is
      // known, so a failed lookup announces nothing.
      if (context.hostWindow != nullptr)
        platform::SendMessage(context.hostWindow, WM_SKETCH_EDIT_STEP, 1, 0);
      float identity[16];
      SetIdentity4x4(identity);
      grow->GrowRegionFromSeed(index, identity, point, seed);
    }
  }
  CommitToManager();
  return result;
}

// ---- LabelSkinBloodKey -------------------------------------------------------------------------

LabelSkinBloodKey::LabelSkinBloodKey(LabelManager* manager) : LabelPoint(manager), marks_(4) {
  type_ = kLabelTypeSkinBloodKey;
  showProperty_ = 6;
}

// While pressed, marker and text share one cursor; while hovering each part has its own. Part 0
// selects none.
void LabelSkinBloodKey::SelectPartCursor(const WindowInterface* window, int part,
                                         bool pressed) const {
  if (pressed) {
    if (part == 3 || part == 2) SelectCursor(window, 34, 1);
    if (part == 1) SelectCursor(window, 35, 1);
    return;
  }
  if (part == 3) SelectCursor(window, 34, 0);
  if (part == 1) SelectCursor(window, 35, 0);
  if (part == 2) SelectCursor(window, 36, 0);
}

// With a radius of 5 the shift is trunc(5.5) = 5, so a mark at (100, 80) puts the corner at (105,
// 85).
platform::Point LabelSkinBloodKey::AutomaticTextCorner(const Mark& mark) const {
  const int shift = static_cast<int>(radius_ + 0.5f);
  return {mark.x + shift, mark.y + shift};
}

int LabelSkinBloodKey::OnLButtonDown(WindowInterface* window, std::uint32_t,
                                     platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 0) {
    // Only a window of type 1 can bind a new key; a press in another type leaves state_ at 0, so a
    // later press can still start it.
    if (window->GetType() != 1) return 0;
    SetCreateWindow(window->GetId());
    state_ = 1;
  }
  if (state_ == 1) {
    // The press that binds the key also places it.
    if (points_.count == 0) {
      AddPointAt(window, point);
      // If no point was added nothing is committed, and the next press in state 1 tries again. The
      // press counts as handled either way.
      if (points_.count == 1) CommitToManager();
    }
    return 1;
  }
  if (state_ != 2) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  // Besides returning the part, this stores partCode_, which DragStep and OnLButtonUp read later.
  const int part = HitTestPart(context, point);
  if (part == 0) return 0;
  SelectPartCursor(window, part, true);
  if (manager_ != nullptr) manager_->SelectLabel(this);
  return 1;
}

// Acts in type 2 windows, where DragStep does not move the marker, so press and release there
// recentre the slice views instead. The release counts as handled even when the host has no
// CprPathHost.
int LabelSkinBloodKey::OnLButtonUp(WindowInterface* window, std::uint32_t, platform::Point) {
  if (window == nullptr || state_ != 2 || window->GetType() != 2 || !IsSelected() ||
      partCode_ != 3 || points_.count < 1)
    return 0;
  if (CprPathHost* path = PathHostOf(Host())) path->SetMprCentre(points_[0]);
  return 1;
}

int LabelSkinBloodKey::OnMouseMove(WindowInterface* window, std::uint32_t flags,
                                   platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 1) return 1;
  if (state_ != 2) return 0;
  // Bit 0 of flags tells that the left button is held, so movement drags the selected key.
  // Otherwise only the cursor changes, chosen by the part stored last.
  if (IsSelected() && (flags & 1u) != 0) {
    const int result = DragStep(window, point);
    SelectPartCursor(window, partCode_, true);
    return result;
  }
  SelectPartCursor(window, partCode_, false);
  return 0;
}

int LabelSkinBloodKey::DragStep(WindowInterface* window, platform::Point point) {
  if (window == nullptr) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  // A pointer still at the press position is no drag; without this test a plain click could shift
  // the point or turn automatic text into user-placed text.
  if (point == context.pressPoint) return 0;
  if (partCode_ == 3 && window->GetType() != 2) {
    MovePoint(window, point, 0);
    SendToHost(WM_LABEL_RELEASE, static_cast<std::uintptr_t>(window->GetId()), 1);
  } else if (partCode_ == 2) {
    text_.DragTo(window, CanvasHeight(), point);
  }
  return partCode_;
}

// The views share one text_.rect, so before the edit message goes out it is moved to where this
// view shows the text: from the user offset with placement 1, otherwise beside this view's mark at
// its old size.
int LabelSkinBloodKey::OnRButtonDown(WindowInterface* window, std::uint32_t,
                                     platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  int result = state_ == 2 ? UpdateHover(window, point) : 0;
  if (partCode_ != 2) return result;
  LabelPickContext context;
  window->FillPickContext(context);
  const int k = context.serialNumber;
  if (text_.placement == 1) {
    platform::Point position;
    text_.PlaceGdi(context, position);
  } else if (k >= 0 && k < MarkCount()) {
    const platform::Point corner = AutomaticTextCorner(marks_[static_cast<std::size_t>(k)]);
    const int w = text_.rect.right - text_.rect.left, h = text_.rect.bottom - text_.rect.top;
    text_.rect = {corner.x, corner.y, corner.x + w, corner.y + h};
  }
  if (context.hostWindow != nullptr)
    platform::SendMessage(context.hostWindow, WM_LABEL_EDIT_TEXT,
                          static_cast<std::uintptr_t>(createId_), 0);
  return result | 2;
}

// Tests the marker first, so it wins where the text box overlaps it. The previous part is cleared
// before the view number is checked, so an unknown number leaves no old hit behind.
int LabelSkinBloodKey::HitTestPart(const LabelPickContext& context, platform::Point point) {
  partCode_ = 0;
  partIndex_ = -1;
  const int k = context.serialNumber;
  if (points_.count < 1 || k < 0 || k >= MarkCount()) return 0;
  const Mark& mark = marks_[static_cast<std::size_t>(k)];
  if (mark.shown != 0) {
    const double dx = double(mark.x) - point.x, dy = double(mark.y) - point.y;
    // The edge itself is outside: with radius 5, an offset of (4, 2) gives 20 < 25 and hits, while
    // (3, 4) gives 25 and misses.
    if (dx * dx + dy * dy < double(radius_) * radius_) {
      partIndex_ = k;
      return partCode_ = 3;
    }
  }
  platform::Rect box = text_.rect;
  // Automatic text is tested beside this view's mark, because the shared rect may hold another
  // view's position.
  if (text_.placement != 1) {
    const platform::Point corner = AutomaticTextCorner(mark);
    box = {corner.x, corner.y, corner.x + (box.right - box.left),
           corner.y + (box.bottom - box.top)};
  }
  if (box.Contains(point)) return partCode_ = 2;
  return 0;
}

int LabelSkinBloodKey::DrawGdi(WindowInterface* window, platform::DrawDC& dc) {
  if (window == nullptr || points_.count < 1) return 0;
  LabelPickContext context;
  window->FillPickContext(context);
  const Point3 at = ProjectToCanvas(context.modelToPixel, points_[0]);
  const int type = window->GetType();
  const bool shown = type == 2 || (type == 1 && window->IsOnCurrentSlice(points_[0]) != 0);
  const int k = context.serialNumber;
  // Stored before the early return for hidden markers, so a view that has left the point's slice
  // records shown = 0 and its marker stops taking hits. The vector grows on demand: number 6 with
  // four marks resizes to 7, and the skipped entries stay zero, hence hidden.
  if (k >= 0 && k < kMaxSkinKeyViews) {
    if (k >= MarkCount()) marks_.resize(static_cast<std::size_t>(k) + 1);
    const platform::Point pixel = PixelOf(at);
    marks_[static_cast<std::size_t>(k)] = {pixel.x, pixel.y, shown ? 1 : 0};
  }
  if (!shown) return 1;
  const float r = radius_;
  // Adding 0.5 before the cast rounds non-negative coordinates: at.x = 100.3 with r = 5 gives left
  // 95 and right 105.
  const int left = static_cast<int>(at.x - r + 0.5f), top = static_cast<int>(at.y - r + 0.5f);
  const int right = static_cast<int>(at.x + r + 0.5f), bottom = static_cast<int>(at.y + r + 0.5f);
  const platform::Brush old = dc.SelectBrush(platform::Brush::Solid(kSkinKeyMarkerColour));
  dc.Ellipse(left, top, right, bottom);
  dc.SelectBrush(old);
  // The placeholder shows only while the marker or text is the current part; entered or
  // user-placed text is drawn whenever the marker is.
  if (partCode_ == 3 || partCode_ == 2 || text_.placement == 1 ||
      text_.content != LabelEditPlaceholder) {
    const int shift = static_cast<int>(r + 2.5f);
    const platform::Point centre = PixelOf(at);
    DrawTextBoxAt(dc, context, text_, centre, {left + shift, top + shift}, partCode_);
  }
  return 1;
}

}  // namespace vx::tridex
