/*
 * Puts a skinned button in place of a dialog's own and paints the two looks CButtonST lacks.
 * Attach carries the control's kind over to the new widget. From then on the paint overrides
 * choose a look on each call, borderless before checked, and leave the rest to CButtonST.
 */
#include "workstation/shell/skinned_variants.h"

#include <memory>

#include "platform/draw/drawdc.h"
#include "platform/gui/dialog.h"

namespace vx::tridex {

TridexButton* TridexButton::Attach(platform::Dialog& dialog, int id) {
  if (!dialog.Item(id)) return nullptr;
  const platform::ControlKind kind = dialog.ItemKind(id);
  auto* button = dialog.Subclass(id, std::make_unique<TridexButton>());
  if (!button) return nullptr;
  if (kind == platform::ControlKind::CheckBox) {
    // Read before SetCheckMode and put back after it, so the switch of mode cannot change the
    // state.
    const bool checked = button->isChecked();
    button->SetCheckMode(true);
    button->setChecked(checked);
  }
  if (kind == platform::ControlKind::DefPushButton) button->SetDefaultButton(true);
  return button;
}

void TridexButton::PaintFace(platform::DrawDC& dc, const platform::Rect& item) {
  if (borderless_) {
    dc.FillRect(item, kFlatFace);
  } else if (ShowsChecked()) {
    dc.GradientFill(item, kCheckedTop, kCheckedBottom, true);
  } else {
    vx::CButtonST::PaintFace(dc, item);
  }
}

void TridexButton::PaintFrame(platform::DrawDC& dc, const platform::Rect& item) {
  if (borderless_) return;
  if (!ShowsChecked()) {
    vx::CButtonST::PaintFrame(dc, item);
    return;
  }
  // right and bottom lie one past the last pixel, hence the far edges at r - 1 and b - 1.
  const int l = item.left, t = item.top, r = item.right, b = item.bottom;
  const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, kCheckedFrame});
  dc.MoveTo(l, t);
  dc.LineTo(r, t);
  dc.MoveTo(l, t + 1);
  dc.LineTo(l, b - 1);
  dc.MoveTo(r - 1, b - 1);
  dc.LineTo(r - 1, t);
  dc.MoveTo(l + 1, b - 1);
  dc.LineTo(r - 1, b - 1);
  dc.SelectPen(old);
}

}  // namespace vx::tridex
