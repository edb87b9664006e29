// The workstation's skinned button: the suite's CButtonST with the checked look of the tool
// panel (a checkable button that is checked draws its pressed picture on a darker face with a
// one-colour frame) and a borderless look (the flat dialog background, no frame). Everything
// else (pictures, tooltips, hover, the click flip of check mode) is CButtonST's.
//
// Contract: UI thread only; the dialog owns the button as its control (Attach).
#pragma once

#include "shared/skinned_button.h"

namespace platform {
class Dialog;
}

namespace vx::tridex {

class TridexButton : public vx::CButtonST {
 public:
  static constexpr platform::COLORREF kFlatFace = 0x242424;
  static constexpr platform::COLORREF kCheckedTop = 0x1C1C1C;
  static constexpr platform::COLORREF kCheckedBottom = 0x1A1A1A;
  static constexpr platform::COLORREF kCheckedFrame = 0x171717;

  using vx::CButtonST::CButtonST;

  // Replaces the dialog's push button or check box `id`; null when there is none.
  static TridexButton* Attach(platform::Dialog& dialog, int id);

  void SetBorderless(bool on) { borderless_ = on; }
  bool Borderless() const { return borderless_; }
  // Checkable and checked.
  bool ShowsChecked() const { return CheckMode() && GetCheck() != 0; }

 protected:
  void PaintFace(platform::DrawDC& dc, const platform::Rect& item) override;
  void PaintFrame(platform::DrawDC& dc, const platform::Rect& item) override;

 private:
  bool borderless_ = false;
};

}  // namespace vx::tridex
