/*
 * Turns mouse, wheel, edit-box and button input into changes of one colour and one opacity curve,
 * which are looked up afresh through CurrentColorCurve and CurrentOpacityCurve for each operation
 * and may be null. A press hit-tests the canvas and copies its selection into pressed_; drags, the
 * edit text and the point buttons then work on that item. Changes go straight into the live curve,
 * followed by Redraw, which rebuilds the canvas image that OnDrawItem later blits. Hit tests and
 * pointer conversions use the geometry of the last drawing, so a drawing has to come before them.
 * NotifyOwner resamples the index slots before it tells the owner to repaint.
 */
#include "workstation/shell/curve_editor_dialog.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QWidget>

#include "platform/gui/filedialogs.h"
#include "platform/gui/input.h"
#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "workstation/messages.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/curve_file.h"
#include "workstation/shell/curve_render_host.h"
#include "workstation/shell/display_params.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using platform::Point;

// Positions and sizes are in the form's own layout units. The owner-drawn canvas sits one unit
// inside the bordered frame, and LayoutControls restores the same nesting in pixels after a
// resize. The history text and its two buttons start hidden.
constexpr platform::ControlSpec kControls[] = {
    {CVrColorDialog::kEditLabel, ControlKind::Static, "", 4, 6, 60, 10, CtlStyle::Right},
    {CVrColorDialog::kEdit, ControlKind::Edit, nullptr, 66, 4, 290, 13,
     CtlStyle::TabStop | CtlStyle::AutoHScroll},
    {CVrColorDialog::kCanvasFrame, ControlKind::Picture, nullptr, 4, 20, 352, 262,
     CtlStyle::Border},
    {CVrColorDialog::kCanvas, ControlKind::Picture, nullptr, 5, 21, 350, 260, CtlStyle::OwnerDraw},
    {CVrColorDialog::kSave, ControlKind::PushButton, "保存", 364, 4, 52, 14, CtlStyle::TabStop},
    {CVrColorDialog::kAdd, ControlKind::PushButton, "新增", 364, 20, 52, 14, CtlStyle::TabStop},
    {CVrColorDialog::kDelete, ControlKind::PushButton, "删除", 364, 36, 52, 14, CtlStyle::TabStop},
    {CVrColorDialog::kHistoryText, ControlKind::Static, "0/0", 364, 70, 52, 10,
     CtlStyle::Center | CtlStyle::Hidden},
    {CVrColorDialog::kUndo, ControlKind::PushButton, "撤销", 364, 82, 52, 14,
     CtlStyle::TabStop | CtlStyle::Hidden},
    {CVrColorDialog::kRedo, ControlKind::PushButton, "重做", 364, 98, 52, 14,
     CtlStyle::TabStop | CtlStyle::Hidden},
    {CVrColorDialog::kReset, ControlKind::PushButton, "重置", 364, 214, 52, 14, CtlStyle::TabStop},
    {CVrColorDialog::kImport, ControlKind::PushButton, "导入...", 364, 232, 52, 14,
     CtlStyle::TabStop},
    {CVrColorDialog::kExport, ControlKind::PushButton, "导出...", 364, 250, 52, 14,
     CtlStyle::TabStop},
    {CVrColorDialog::kMore, ControlKind::PushButton, "简化", 364, 268, 52, 14, CtlStyle::TabStop},
};

const platform::DialogSpec kSpec{"颜色阻光度曲线编辑",
                                 420,
                                 286,
                                 "MS Shell Dlg",
                                 9,
                                 DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu |
                                     DlgStyle::Resizable | DlgStyle::MinimizeBox |
                                     DlgStyle::MaximizeBox,
                                 kControls};

constexpr char kFileFilter[] = "All Files(*.*)|*.*||";

// A NaN fails both comparisons and so counts as outside.
bool InUnit(double v) { return v >= 0.0 && v <= 1.0; }
// The bound lies just below the largest float, about 3.4e38, so a double that passes stays finite
// when it is cast to float for a curve point.
bool Finite(double v) { return std::isfinite(v) && std::fabs(v) <= 3.0e38; }

// Typed axis values saturate instead of wrapping.
std::int32_t AxisFromField(double v) {
  // Only a NaN differs from itself; converting one to an integer would be undefined.
  if (!(v == v)) return 0;
  // The clamp comes before the integer conversion because an infinity or a huge double does not
  // fit in 64 bits. 4.0e9 lies beyond kAxisLimit, so ClampAxisValue still does the real
  // saturation: 5.0e9 becomes 4.0e9 here and then 1000000000.
  return ClampAxisValue(std::int64_t(std::clamp(v, -4.0e9, 4.0e9)));
}

// The x a drag step gives point i between its neighbours: the pointer's value, or just inside
// the neighbour it passed. The step back from the neighbour is 1, or half the gap when the
// neighbours are closer than 2, so the point never reaches either. The old x when even that is
// not representable between them.
template <class P>
float DraggedX(const P* points, int n, int i, double v) {
  // The first and last points have a neighbour on one side only and may move freely on the other.
  const bool hasLo = i >= 1;
  const bool hasHi = i < n - 1;
  const double lo = hasLo ? double(points[i - 1].x) : 0.0;
  const double hi = hasHi ? double(points[i + 1].x) : 0.0;
  // With neighbours at 100 and 200 the step is 1, so a pointer value of 250 gives 199. With
  // neighbours at 10 and 11 it is 0.5, so a pointer value of 20 gives 10.5 and not 10, which would
  // touch the lower neighbour.
  const double step = (hasLo && hasHi) ? std::min(1.0, (hi - lo) / 2.0) : 1.0;
  double x = v;
  // A value equal to the neighbour's counts as passed, which keeps two points from sharing an x.
  if (hasLo && v <= lo)
    x = lo + step;
  else if (hasHi && v >= hi)
    x = hi - step;
  const float f = float(x);
  // The check is repeated after rounding to float, because large floats are sparse. With a lower
  // neighbour at 16777216 and no upper one, an x of 16777217 rounds back to 16777216, so the point
  // keeps its old place.
  if ((hasLo && !(double(f) > lo)) || (hasHi && !(double(f) < hi))) return points[i].x;
  return f;
}

}  // namespace

CVrColorDialog::CVrColorDialog(QWidget* parent) : Dialog(kSpec, parent) {}

CVrColorDialog::~CVrColorDialog() = default;

bool CVrColorDialog::OnInitDialog() {
  ShowItem(kMore, true);
  ShowItem(kImport, true);
  ShowItem(kExport, true);
  SetItemText(kMore, canvas_.listsShown ? "简化" : "更多");
  return true;
}

// The reset copies are separate from the defaults, so later edits of the default curves do not
// alter what 重置 restores. With null parameters the earlier copies stay as they are.
void CVrColorDialog::AttachDisplayParams(DisplayParams* params) {
  params_ = params;
  canvas_.axisMin = -100;
  canvas_.axisMax = 400;
  canvas_.selected = {};
  if (params) {
    resetColor_.CopyFrom(params->defaultColor);
    resetOpacity_.CopyFrom(params->defaultOpacity);
  }
}

void CVrColorDialog::SetAxis(int min, int max) {
  canvas_.axisMin = ClampAxisValue(min);
  canvas_.axisMax = ClampAxisValue(max);
}

namespace {

// No host counts as mode 0, so the curves then come from the bound view or the defaults.
bool IndexMode(const CurveRenderHost* host) {
  const int mode = host ? host->ProductMode() : 0;
  return mode == 5 || mode == 6;
}

}  // namespace

int CVrColorDialog::IndexSlotUnderEdit() const {
  if (!IndexMode(host_)) return -1;
  // The first list entry decides which curves are shown and edited, even when the list names
  // several slots.
  const int slot = indexSlots_.empty() ? int(CurrentIndexSlot) : indexSlots_.front();
  return slot >= 0 && slot < kIndexSlotCount ? slot : -1;
}

void CVrColorDialog::RebuildIndexSlots() {
  if (!IndexMode(host_)) return;
  DisplayParams* params = host_->GetDisplayParams();
  if (!params) return;
  if (indexSlots_.empty()) {
    params->indexFunctions.RebuildSlot(CurrentIndexSlot);
    return;
  }
  // All listed slots are resampled, not just the one under edit.
  for (const int slot : indexSlots_) params->indexFunctions.RebuildSlot(slot);
}

ColorTransferFunction* CVrColorDialog::CurrentColorCurve() const {
  // The index modes take precedence over a bound view. Nothing is cached, so a change of mode,
  // slot or view takes effect at the next call, and callers have to test for null.
  if (IndexMode(host_)) {
    DisplayParams* params = host_->GetDisplayParams();
    const int slot = IndexSlotUnderEdit();
    return params && slot >= 0 ? params->indexFunctions.color[slot].get() : nullptr;
  }
  if (canvas_.boundView < 0) return params_ ? &params_->defaultColor : nullptr;
  WindowManager* manager = host_ ? host_->GetWindowManager() : nullptr;
  WindowInterface* view = manager ? manager->GetWindow(canvas_.boundView) : nullptr;
  return view ? view->GetColorFunction() : nullptr;
}

OpacityTransferFunction* CVrColorDialog::CurrentOpacityCurve() const {
  if (IndexMode(host_)) {
    DisplayParams* params = host_->GetDisplayParams();
    const int slot = IndexSlotUnderEdit();
    return params && slot >= 0 ? params->indexFunctions.opacity[slot].get() : nullptr;
  }
  if (canvas_.boundView < 0) return params_ ? &params_->defaultOpacity : nullptr;
  WindowManager* manager = host_ ? host_->GetWindowManager() : nullptr;
  WindowInterface* view = manager ? manager->GetWindow(canvas_.boundView) : nullptr;
  return view ? view->GetOpacityFunction() : nullptr;
}

// Reloading the view that is already bound refreshes the axis but not the reset copies. A view
// missing either curve is refused before anything changes.
void CVrColorDialog::LoadFromWindow(int index) {
  WindowManager* manager = host_ ? host_->GetWindowManager() : nullptr;
  if (!manager || index < 0 || index >= manager->WindowCount()) return;
  WindowInterface* view = manager->GetWindow(index);
  if (!view || !view->HasTransferFunction()) return;
  ColorTransferFunction* color = view->GetColorFunction();
  OpacityTransferFunction* opacity = view->GetOpacityFunction();
  if (!color || !opacity) return;
  // The axis spans both curves: colour -50.7..300.9 and opacity -20..350.2 give -50..350.
  const CurveRange c = color->UpdateRange();
  const CurveRange o = opacity->UpdateRange();
  // Truncated towards zero, saturated: curve x values may lie anywhere in the float range.
  canvas_.axisMin = AxisFromField(std::trunc(double(std::min(c.start, o.start))));
  canvas_.axisMax = AxisFromField(std::trunc(double(std::max(c.end, o.end))));
  // Copying again for the same view would replace the curves taken at binding with edited ones,
  // and 重置 could no longer bring them back.
  if (index != canvas_.boundView) {
    resetColor_.CopyFrom(*color);
    resetOpacity_.CopyFrom(*opacity);
    canvas_.boundView = index;
  }
}

void CVrColorDialog::Redraw() {
  // Nothing is drawn while the dialog is hidden; OnShowWindow catches up when it appears.
  if (!IsCreated() || !isVisible()) return;
  QWidget* c = Item(kCanvas);
  if (!c) return;
  // The index line under the source line: mode 5 names the current value, mode 6 its list.
  canvas_.indexLine.clear();
  const int mode = host_ ? host_->ProductMode() : 0;
  if (mode == 5) {
    canvas_.indexLine = platform::Format("当前索引号: %d", int(CurrentIndexSlot));
  } else if (mode == 6) {
    canvas_.indexLine = "当前索引号:";
    for (const int slot : indexSlots_) canvas_.indexLine += platform::Format(" %d", slot);
  }
  // Draw fills the image at once, while update() merely schedules the paint that calls OnDrawItem.
  // The marker rectangles are therefore current as soon as this returns.
  canvas_.Draw(c->width(), c->height(), CurrentColorCurve(), CurrentOpacityCurve());
  c->update();
}

void CVrColorDialog::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  if (id != kCanvas) return;
  const ImageBuffer& image = canvas_.Image();
  if (!image.data || canvas_.Width() <= 0) return;
  // QImage wraps the canvas buffer without copying it, so the buffer must stay in place until the
  // blit is done. The stride is passed because rows may be longer than the visible width, and
  // Format_RGB32 matches the canvas's 0x00RRGGBB pixels.
  const QImage picture(image.data, canvas_.Width(), canvas_.Height(), image.stride,
                       QImage::Format_RGB32);
  dis.dc.BitBlt(0, 0, canvas_.Width(), canvas_.Height(), picture, 0, 0);
}

void CVrColorDialog::NotifyOwner() {
  // Every change that reaches the views passes here; the index slots' tables follow first.
  RebuildIndexSlots();
  // The message is handled before this returns, so the owner may read the curves and tables during
  // the call.
  platform::SendMessage(owner_, WM_REDRAW_ALL, 1, 0);
}

// The canvas is a child of the dialog, so its position is already in client coordinates. Without a
// canvas the point comes back unchanged.
Point CVrColorDialog::DialogToCanvas(Point p) const {
  const QWidget* c = Item(kCanvas);
  if (!c) return p;
  return {p.x - c->x(), p.y - c->y()};
}

Point CVrColorDialog::CanvasToDialog(Point p) const {
  const QWidget* c = Item(kCanvas);
  if (!c) return p;
  return {p.x + c->x(), p.y + c->y()};
}

bool CVrColorDialog::HitTest(Point canvasPoint) {
  return canvas_.HitTest(canvasPoint, CurrentColorCurve(), CurrentOpacityCurve());
}

// ---- mouse ----

void CVrColorDialog::OnLButtonDown(std::uint32_t, Point client) {
  buttonHeld_ = true;
  // HitTest stores its result in canvas_.selected, and the redraw is needed only when that
  // changed.
  if (HitTest(DialogToCanvas(client))) Redraw();
  // pressed_ is kept apart from the selection because the edit box and the point buttons refer to
  // the item last pressed, while a later hit test may move the selection elsewhere.
  pressed_ = canvas_.selected;
  ShowPressedInEdit();
}

void CVrColorDialog::OnLButtonUp(std::uint32_t, Point) { buttonHeld_ = false; }

void CVrColorDialog::OnMouseMove(std::uint32_t flags, Point client) {
  // A release outside the dialog may never arrive as a button-up, so the flags of each move end a
  // stale drag.
  if (!(flags & platform::MK_LBUTTON)) buttonHeld_ = false;
  canvas_.pointer = DialogToCanvas(client);
  // With no button held, a redraw is still needed to move the cross-hair.
  if (!buttonHeld_) {
    Redraw();
    return;
  }
  switch (pressed_.kind) {
    case CurveHitKind::kOpacityPoint:
    case CurveHitKind::kColorPoint: {
      const bool moved =
          pressed_.kind == CurveHitKind::kOpacityPoint ? DragOpacityPoint() : DragColorPoint();
      if (!moved) return;
      Redraw();
      ShowPressedInEdit();
      // The owner is told on each successful drag step, so the views follow the pointer and not
      // just the release.
      NotifyOwner();
      return;
    }
    // After a press on empty canvas the selection follows the pointer over items. pressed_ stays
    // empty, so crossing a marker does not start dragging it.
    case CurveHitKind::kNoItem:
      if (HitTest(canvas_.pointer)) Redraw();
      return;
    // Axis items and table rows cannot be dragged.
    default: return;
  }
}

void CVrColorDialog::OnRButtonDown(std::uint32_t, Point client) {
  // The right press only selects; the chooser opens on release, from EditSelectedColor.
  if (HitTest(DialogToCanvas(client))) Redraw();
  pressed_ = canvas_.selected;
}

void CVrColorDialog::OnRButtonUp(std::uint32_t, Point) { EditSelectedColor(); }

bool CVrColorDialog::OnMouseWheel(std::uint32_t, int delta, Point) { return WheelAxis(delta); }

// Moves the selected point in both directions. The opacity arrives already clamped to 0..1 by
// RowToOpacity. False, with the curve untouched, when there is no curve, the plot has no extent or
// the index is stale.
bool CVrColorDialog::DragOpacityPoint() {
  OpacityTransferFunction* curve = CurrentOpacityCurve();
  double v = 0, y = 0;
  if (!curve || !canvas_.ColumnToValue(canvas_.pointer.x, v) ||
      !canvas_.RowToOpacity(canvas_.pointer.y, y))
    return false;
  // The count is bounded by kCurvePointLimit before it serves as an index limit.
  const int n = std::clamp(curve->count, 0, kCurvePointLimit);
  const int i = canvas_.selected.index;
  if (i < 0 || i >= n) return false;
  curve->points[i].x = DraggedX(curve->points, n, i, v);
  curve->points[i].y = float(y);
  return true;
}

// Only x follows the pointer; a colour point has no height, so vertical movement is ignored.
bool CVrColorDialog::DragColorPoint() {
  ColorTransferFunction* curve = CurrentColorCurve();
  double v = 0;
  if (!curve || !canvas_.ColumnToValue(canvas_.pointer.x, v)) return false;
  const int n = std::clamp(curve->count, 0, kCurvePointLimit);
  const int i = canvas_.selected.index;
  if (i < 0 || i >= n) return false;
  curve->points[i].x = DraggedX(curve->points, n, i, v);
  return true;
}

bool CVrColorDialog::WheelAxis(int delta) {
  // 64-bit copies let the steps run past the limits without overflow until ClampAxisValue brings
  // them back.
  std::int64_t min = canvas_.axisMin, max = canvas_.axisMax;
  const bool up = delta > 0;
  switch (canvas_.selected.kind) {
    // An end never crosses the other: with max 400, a min of 395 scrolled up becomes 399, not 405.
    case CurveHitKind::kAxisMin: min = up ? std::min(min + 10, max - 1) : min - 10; break;
    case CurveHitKind::kAxisMax: max = up ? max + 10 : std::max(max - 10, min + 1); break;
    case CurveHitKind::kAxisSpan:
      if (up) {
        min -= 10;
        max += 10;
      } else {
        min += 10;
        max -= 10;
        // Shrinking by 20 can turn a narrow span inside out. A span of 10..20 becomes 20..10,
        // whose middle is 15, so the axis ends as 15..16.
        if (min >= max) {
          min = (min + max) >> 1;
          max = min + 1;
        }
      }
      break;
    default: return false;
  }
  canvas_.axisMin = ClampAxisValue(min);
  canvas_.axisMax = ClampAxisValue(max);
  // Saturation can leave both ends equal, and the axis needs min below max: two ends of 1000000000
  // become 999999999 and 1000000000.
  if (canvas_.axisMin >= canvas_.axisMax) canvas_.axisMin = canvas_.axisMax - 1;
  Redraw();
  return true;
}

void CVrColorDialog::EditSelectedColor() {
  const CurveItem s = canvas_.selected;
  ColorTransferFunction* curve = CurrentColorCurve();
  // A table row does not open the chooser, only a marker does. The index is checked against the
  // drawn markers as well as the curve, since a curve may hold more points than were drawn.
  if (s.kind != CurveHitKind::kColorPoint || s.index < 0 ||
      s.index >= int(canvas_.ColorMarkers().size()) || !curve || s.index >= curve->count)
    return;
  ColorPoint& p = curve->points[s.index];
  // Channels are scaled to 0..255 and the fraction is dropped, so 0.5 gives 127.
  auto byte = [](float v) { return int(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
  const auto chosen =
      platform::AskColor(this, platform::Rgb(byte(p.red), byte(p.green), byte(p.blue)));
  if (chosen) {
    p.red = float(platform::GetRValue(*chosen)) / 255.0f;
    p.green = float(platform::GetGValue(*chosen)) / 255.0f;
    p.blue = float(platform::GetBValue(*chosen)) / 255.0f;
  }
  Redraw();
  ShowPressedInEdit();
  NotifyOwner();
}

// ---- edit box ----

void CVrColorDialog::ShowPressedInEdit() {
  // Shows the pressed item's label and values. With nothing pressed, the label, text and buttons
  // stay as they were.
  const CurveItem p = pressed_;
  switch (p.kind) {
    case CurveHitKind::kAxisMin:
    case CurveHitKind::kAxisMax: {
      const bool min = p.kind == CurveHitKind::kAxisMin;
      SetItemText(kEditLabel, min ? "坐标轴左值:" : "坐标值右值:");
      SetItemText(kEdit, platform::Format("%d", min ? canvas_.axisMin : canvas_.axisMax));
      // An axis end is a single number, so adding and deleting are offered for curve points only.
      ShowItem(kAdd, false);
      ShowItem(kDelete, false);
      return;
    }
    case CurveHitKind::kColorPoint:
    case CurveHitKind::kColorRow: {
      SetItemText(kEditLabel, platform::Format("颜色%d:", p.index));
      ShowItem(kAdd, true);
      ShowItem(kDelete, true);
      const ColorTransferFunction* curve = CurrentColorCurve();
      if (!curve || p.index < 0 || p.index >= curve->count) return;
      const ColorPoint& c = curve->points[p.index];
      // The field order and the 0..255 channel scale match what ColourFields reads back when the
      // text is applied.
      SetItemText(kEdit,
                  platform::Format("%.0f,%0.2f,%0.2f,( %.0f, %.0f, %.0f )", c.x, c.midpoint,
                                   c.sharpness, c.red * 255.0f, c.green * 255.0f, c.blue * 255.0f));
      return;
    }
    case CurveHitKind::kOpacityPoint:
    case CurveHitKind::kOpacityRow: {
      SetItemText(kEditLabel, platform::Format("透明度%d:", p.index));
      ShowItem(kAdd, true);
      ShowItem(kDelete, true);
      const OpacityTransferFunction* curve = CurrentOpacityCurve();
      if (!curve || p.index < 0 || p.index >= curve->count) return;
      const OpacityPoint& o = curve->points[p.index];
      SetItemText(kEdit,
                  platform::Format("%.0f,%0.2f,%0.2f,%0.2f", o.x, o.midpoint, o.sharpness, o.y));
      return;
    }
    default: return;
  }
}

// The number of fields depends on the text, so callers check the size before they index.
std::vector<double> CVrColorDialog::ReadEditFields() const {
  return SplitCurveRow(GetItemText(kEdit), true);
}

namespace {

// A colour point as the edit box gives it: x, midpoint, sharpness, r, g, b (0..255).
struct TypedColour {
  // The channels are held already divided by 255. A typed 255 becomes 1.0 and passes, while 256
  // becomes about 1.004 and makes the whole row invalid.
  double x, mid, sharp, r, g, b;
  bool Valid() const {
    return Finite(x) && InUnit(mid) && InUnit(sharp) && InUnit(r) && InUnit(g) && InUnit(b);
  }
};
// Needs at least six fields; further ones are ignored.
TypedColour ColourFields(const std::vector<double>& f) {
  return {f[0], f[1], f[2], f[3] / 255.0, f[4] / 255.0, f[5] / 255.0};
}
struct TypedOpacity {
  double x, mid, sharp, y;
  bool Valid() const { return Finite(x) && InUnit(mid) && InUnit(sharp) && InUnit(y); }
};
// Needs at least four fields. The opacity comes last in the text but is the second argument of
// AddPoint.
TypedOpacity OpacityFields(const std::vector<double>& f) { return {f[0], f[1], f[2], f[3]}; }

}  // namespace

void CVrColorDialog::ApplyEdit() {
  // Writes the edit text to the pressed item. An axis value is adjusted until it fits, whereas a
  // point is taken whole or not at all.
  const std::vector<double> f = ReadEditFields();
  switch (pressed_.kind) {
    case CurveHitKind::kAxisMin:
      if (!f.empty()) {
        canvas_.axisMin = AxisFromField(f[0]);
        if (canvas_.axisMin >= canvas_.axisMax) {
          // The end just typed gives way to the other one: with max 400, a typed min of 500
          // becomes 399. If max already sits at -kAxisLimit there is no room below it, so max
          // moves up by one instead.
          if (canvas_.axisMax > -kAxisLimit)
            canvas_.axisMin = canvas_.axisMax - 1;
          else
            canvas_.axisMax = canvas_.axisMin + 1;
        }
      }
      Redraw();
      return;
    case CurveHitKind::kAxisMax:
      if (!f.empty()) {
        canvas_.axisMax = AxisFromField(f[0]);
        if (canvas_.axisMin >= canvas_.axisMax) {
          // The mirror case: with min -100, a typed max of -200 becomes -99, and min moves down
          // only when it sits at kAxisLimit.
          if (canvas_.axisMin < kAxisLimit)
            canvas_.axisMax = canvas_.axisMin + 1;
          else
            canvas_.axisMin = canvas_.axisMax - 1;
        }
      }
      Redraw();
      return;
    case CurveHitKind::kColorPoint:
    case CurveHitKind::kColorRow: {
      ColorTransferFunction* curve = CurrentColorCurve();
      const int i = pressed_.index;
      if (!curve || i < 0 || i >= curve->count || f.size() < 6) return;
      const TypedColour t = ColourFields(f);
      if (!t.Valid()) return;
      // Taken out and added again, so a point moved past a neighbour goes back into x order.
      ColorTransferFunction edited;
      // The work is done on a copy, so a refused AddPoint leaves the live curve with its old
      // point.
      edited.CopyFrom(*curve);
      // Closes the gap left by point i. With 4 points and i = 1, points 2 and 3 move to 1 and 2,
      // and the count then drops to 3. The shift must use the old count, hence the decrement
      // afterwards.
      std::copy(edited.points + i + 1, edited.points + edited.count, edited.points + i);
      --edited.count;
      const int at = edited.AddPoint(float(t.x), float(t.r), float(t.g), float(t.b), float(t.mid),
                                     float(t.sharp));
      if (at < 0) return;
      curve->CopyFrom(edited);
      // The selection follows the point to its new index if it was the pressed item. The
      // comparison has to come before pressed_.index changes, or the two would no longer match.
      if (canvas_.selected == pressed_) canvas_.selected.index = at;
      pressed_.index = at;
      Redraw();
      return;
    }
    case CurveHitKind::kOpacityPoint:
    case CurveHitKind::kOpacityRow: {
      OpacityTransferFunction* curve = CurrentOpacityCurve();
      const int i = pressed_.index;
      if (!curve || i < 0 || i >= curve->count || f.size() < 4) return;
      const TypedOpacity t = OpacityFields(f);
      if (!t.Valid()) return;
      // The same steps as for a colour point: remove and add on a copy, then publish the copy once
      // the new index is known.
      OpacityTransferFunction edited;
      edited.CopyFrom(*curve);
      std::copy(edited.points + i + 1, edited.points + edited.count, edited.points + i);
      --edited.count;
      const int at = edited.AddPoint(float(t.x), float(t.y), float(t.mid), float(t.sharp));
      if (at < 0) return;
      curve->CopyFrom(edited);
      if (canvas_.selected == pressed_) canvas_.selected.index = at;
      pressed_.index = at;
      Redraw();
      return;
    }
    default: return;
  }
}

void CVrColorDialog::AddPointFromEdit() {
  const std::vector<double> f = ReadEditFields();
  // The pressed item only decides which curve receives the point; its own values stay. Incomplete
  // or invalid text adds nothing.
  if (pressed_.IsColour()) {
    ColorTransferFunction* curve = CurrentColorCurve();
    if (!curve) return;
    if (f.size() >= 6) {
      const TypedColour t = ColourFields(f);
      if (t.Valid())
        curve->AddPoint(float(t.x), float(t.r), float(t.g), float(t.b), float(t.mid),
                        float(t.sharp));
    }
    Redraw();
  } else if (pressed_.IsOpacity()) {
    OpacityTransferFunction* curve = CurrentOpacityCurve();
    if (!curve) return;
    if (f.size() >= 4) {
      const TypedOpacity t = OpacityFields(f);
      if (t.Valid()) curve->AddPoint(float(t.x), float(t.y), float(t.mid), float(t.sharp));
    }
    Redraw();
  }
}

// The point is looked up by the x in the edit box, not by the pressed index, so retyping x before
// 删除 picks another point.
void CVrColorDialog::DeletePointFromEdit() {
  const std::vector<double> f = ReadEditFields();
  int count = 0;
  if (pressed_.IsColour()) {
    ColorTransferFunction* curve = CurrentColorCurve();
    if (!curve) return;
    if (!f.empty() && Finite(f[0])) curve->RemovePointNear(float(f[0]));
    count = curve->count;
  } else if (pressed_.IsOpacity()) {
    OpacityTransferFunction* curve = CurrentOpacityCurve();
    if (!curve) return;
    if (!f.empty() && Finite(f[0])) curve->RemovePointNear(float(f[0]));
    count = curve->count;
  } else {
    return;
  }
  // Keeps the index inside the shortened curve: with point 4 of 5 pressed, 4 points remain and the
  // index becomes 3. An emptied curve gives -1, for which ShowPressedInEdit reads no point.
  if (pressed_.index >= count) pressed_.index = count - 1;
  Redraw();
  ShowPressedInEdit();
  NotifyOwner();
}

// ---- buttons ----

void CVrColorDialog::ResetCurves() {
  ColorTransferFunction* color = CurrentColorCurve();
  OpacityTransferFunction* opacity = CurrentOpacityCurve();
  // Both curves are restored or neither, so they stay a matching pair.
  if (!color || !opacity) return;
  color->CopyFrom(resetColor_);
  opacity->CopyFrom(resetOpacity_);
  Redraw();
  NotifyOwner();
}

void CVrColorDialog::ToggleLists() {
  canvas_.listsShown = !canvas_.listsShown;
  // The button names what it does next.
  SetItemText(kMore, canvas_.listsShown ? "简化" : "更多");
  // Must follow the flip of listsShown, because the plot height, and with it the checkerboard,
  // depends on that flag.
  canvas_.DrawCheckerboard();
  Redraw();
}

void CVrColorDialog::ImportCurveFile() {
  const std::vector<std::string> files = platform::AskOpenFiles(this, "", kFileFilter, "", false);
  if (files.empty()) return;
  // The qualified name is needed: inside the class the plain name finds this member and hides the
  // free function. A result of kNoVersion ends here without a redraw or a notice to the owner.
  if (vx::tridex::ImportCurveFile(files.front(), CurrentColorCurve(), CurrentOpacityCurve()) ==
      CurveImport::kNoVersion)
    return;
  Redraw();
  NotifyOwner();
}

void CVrColorDialog::ExportCurveFile() {
  const auto path = platform::AskSaveFile(this, "", kFileFilter, "", "", "");
  if (!path) return;
  // Qualified for the same reason as in the import. Zero means success; another value is the error
  // number put into the message.
  const int error = vx::tridex::ExportCurveFile(*path, CurrentColorCurve(), CurrentOpacityCurve(),
                                                CurveFileDateNow());
  if (error != 0)
    platform::MessageBox(this, vx::FileNotSavedText(*path, error), "", platform::MB_OK);
}

// Nothing records a step, so both find the ring empty; they are kept for the hidden buttons.
void CVrColorDialog::Undo() {
  if (current_ == oldest_) return;
  // Adding 63 modulo 64 steps back one place without going negative, so 0 wraps to 63.
  current_ = (current_ + 63) % 64;
}

void CVrColorDialog::Redo() {
  if (current_ == newest_) return;
  current_ = (current_ + 1) % 64;
}

void CVrColorDialog::OnCommand(int id, int code) {
  // Notifications other than clicks, such as those of the edit box, go to the base class.
  if (code != platform::BN_CLICKED) return Dialog::OnCommand(id, code);
  switch (id) {
    // 保存 and 新增 reach the views with their next frame: in the index modes that frame
    // reads the slots' tables, so they are resampled now.
    case kSave:
      ApplyEdit();
      RebuildIndexSlots();
      break;
    case kAdd:
      AddPointFromEdit();
      RebuildIndexSlots();
      break;
    case kDelete: DeletePointFromEdit(); break;
    case kUndo: Undo(); break;
    case kRedo: Redo(); break;
    case kReset: ResetCurves(); break;
    case kImport: ImportCurveFile(); break;
    case kExport: ExportCurveFile(); break;
    case kMore: ToggleLists(); break;
    default: Dialog::OnCommand(id, code); break;
  }
}

// ---- window ----

void CVrColorDialog::LayoutControls(int cx, int cy) {
  // Stacks one button group down from the top right and another up from the bottom right, then
  // gives the remaining width to the edit box and the canvas. Each position derives from the
  // control placed before it, so the order of the calls matters.
  if (!IsCreated()) return;
  auto place = [this](int id, int x, int y) -> QRect {
    QWidget* w = Item(id);
    if (!w) return {};
    w->move(x, y);
    return w->geometry();
  };
  auto widthOf = [this](int id) { return Item(id) ? Item(id)->width() : 0; };
  auto heightOf = [this](int id) { return Item(id) ? Item(id)->height() : 0; };
  const int right = cx - 8;
  QRect r = place(kSave, right - widthOf(kSave), 10);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap of 2. A
  // button at y 10 with height 20 has bottom() 29, so the next one starts at 32.
  r = place(kAdd, right - widthOf(kAdd), r.bottom() + 1 + 2);
  r = place(kDelete, right - widthOf(kDelete), r.bottom() + 1 + 2);
  r = place(kHistoryText, right - widthOf(kHistoryText), r.bottom() + 1 + 30);
  r = place(kUndo, right - widthOf(kUndo), r.bottom() + 1 + 2);
  place(kRedo, right - widthOf(kRedo), r.bottom() + 1 + 2);
  r = place(kMore, right - widthOf(kMore), cy - 2 - heightOf(kMore));
  // Placed from the bottom up, so the list runs in reverse of the order on screen.
  for (int id : {kExport, kImport, kReset})
    r = place(id, right - widthOf(id), r.top() - 4 - heightOf(id));
  // r now belongs to 重置, the last button placed, and its left edge limits the edit box.
  const int buttonsLeft = r.left();
  if (QWidget* edit = Item(kEdit)) {
    edit->setGeometry(edit->x(), edit->y(), std::max(1, buttonsLeft - 4 - edit->x()),
                      edit->height());
    if (QWidget* frame = Item(kCanvasFrame)) {
      const int frameRight = edit->x() + edit->width();
      // The frame ends level with the edit box. Its minimum of 2 leaves room for the one-pixel
      // border on each side, so the canvas inside can shrink to 0 but never to a negative size.
      frame->setGeometry(frame->x(), frame->y(), std::max(2, frameRight - frame->x()),
                         std::max(2, cy - 2 - frame->y()));
      if (QWidget* canvas = Item(kCanvas))
        canvas->setGeometry(frame->x() + 1, frame->y() + 1, frame->width() - 2,
                            frame->height() - 2);
    }
  }
}

void CVrColorDialog::OnSize(std::uint32_t, int cx, int cy) {
  LayoutControls(cx, cy);
  // Before any parameters are attached, a resize only moves the controls.
  if (Item(kCanvas) && params_) Redraw();
}

void CVrColorDialog::OnShowWindow(bool show, std::uint32_t) {
  if (show) Redraw();
}

void CVrColorDialog::OnClose() { ShowWindow(false); }

// Deletion is put off to the event loop, because this runs inside a handler of the very object
// being deleted.
void CVrColorDialog::OnDestroy() { deleteLater(); }

}  // namespace vx::tridex
