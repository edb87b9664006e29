// CButtonST: the suite's skinned push or toggle button. It replaces a dialog's push button,
// default push button or check box (Attach), keeps the push button's behaviour (clicks reach the
// dialog's OnCommand, a default button stays the default, Enter presses it) and paints its own
// face: a dark vertical gradient, a three-colour frame unless state bitmaps are loaded, the state
// bitmap from the top-left corner, and the caption right of the bitmap in a state colour.
//
// UI thread only. The dialog owns the button (as its control); the button owns its bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QImage>

#include "platform/draw/color.h"
#include "platform/gui/control_owner_draw.h"

namespace platform {
class Dialog;
}

namespace vx {

class CButtonST : public platform::OwnerDrawButton {
 public:
  // Colour slots, in the order of SetColor / GetColor.
  enum ColorSlot {
    kBackPressedHovered = 0,
    kForePressedHovered,
    kBackNormal,
    kForeNormal,
    kBackFocused,
    kForeFocused,
    kBackHovered,
    kForeHovered,
    kColorCount
  };
  // State bitmap slots.
  enum BitmapSlot { kHover = 0, kNormal = 1, kPressed = 2, kDisabled = 3, kSlotCount };

  explicit CButtonST(QWidget* parent = nullptr);
  ~CButtonST() override;

  // Binds the dialog's control `id` (push button, default push button or check box) to a new
  // CButtonST: a check box becomes a toggle button (check mode), a default push button stays
  // the default. Null when the dialog has no control `id`. The dialog must be created.
  static CButtonST* Attach(platform::Dialog& dialog, int id);

  // Loads four bitmaps by resource number (platform::LoadBitmap) and stores them, each drawn at
  // its own size from the top-left corner. A number that does not load leaves its slot empty;
  // a missing hover bitmap leaves every slot empty (the button then shows face and caption).
  // Sets the bitmaps-loaded flag either way, so the frame is no longer drawn. Call again to swap
  // the pictures. Returns 0 (1 would be a picture that is not a bitmap, which a resource number
  // cannot give here).
  int LoadStateBitmaps(int hoverId, int normalId, int pressedId, int disabledId);
  // The same with images.
  int StoreStateBitmaps(const QImage& hover, const QImage& normal, const QImage& pressed,
                        const QImage& disabled);
  const QImage& StateBitmap(int slot) const { return bitmaps_[slot]; }
  bool BitmapsLoaded() const { return bitmapsLoaded_; }

  // The tooltip shown while the pointer rests on the button; long texts wrap at 400 pixels.
  void SetTipText(const std::string& utf8);
  const std::string& TipText() const { return tipText_; }

  // Toggle behaviour: in check mode a click flips the checked state and a checked button is
  // drawn pressed.
  void SetCheckMode(bool on);
  bool CheckMode() const { return checkMode_; }
  // In check mode only: checked becomes `state` (non-zero checks).
  void SetCheckState(int state);
  // BM_GETCHECK / BM_SETCHECK: 0 or 1; in check mode 1 and 2 (indeterminate) both check.
  int GetCheck() const;
  void SetCheck(int state);

  // BM_SETSTYLE's push (0) and default push (1) types: whether Enter presses this button.
  void SetDefaultButton(bool on);
  bool IsDefaultButton() const;

  // Caption colours of the slots above (COLORREF); the background slots have no visible effect.
  void SetColor(int slot, platform::COLORREF color);
  platform::COLORREF GetColor(int slot) const { return colors_[slot]; }
  // WM_SYSCOLORCHANGE: the pressed-while-hovered, normal and focused pairs take the system's
  // button face and text colours; the hovered pair keeps its own.
  void OnSysColorChange(platform::COLORREF buttonFace, platform::COLORREF buttonText);

  bool IsHovered() const { return hover_; }

  // A disabled caption is drawn once in the system's button-shadow colour: the disabled button
  // text of the widget's palette (0x6E6E6E in the dialogs' dark palette).
  platform::COLORREF DisabledTextColor() const;

  // Pixels of the face.
  static constexpr platform::COLORREF kFaceTop = 0x3D3D3D;
  static constexpr platform::COLORREF kFaceBottom = 0x262626;
  static constexpr platform::COLORREF kFrameTop = 0x5E5D5E;
  static constexpr platform::COLORREF kFrameSide = 0x3B3B3B;
  static constexpr platform::COLORREF kFrameBottom = 0x292929;
  static constexpr int kImageMargin = 3;
  static constexpr int kPressedOffset = 1;

 protected:
  void DrawItem(platform::DrawItemStruct& dis) override;
  virtual void PaintFace(platform::DrawDC& dc, const platform::Rect& item);
  virtual void PaintFrame(platform::DrawDC& dc, const platform::Rect& item);
  virtual void PaintStateBitmap(platform::DrawDC& dc, bool hasCaption, const platform::Rect& item,
                                platform::Rect& caption, bool pressed, bool disabled);
  virtual void PaintCaption(platform::DrawDC& dc, const std::string& caption, platform::Rect& rect);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetHover(bool on);

  bool hover_ = false;
  bool pressed_ = false;
  bool focused_ = false;
  bool disabled_ = false;
  bool checkMode_ = false;
  bool bitmapsLoaded_ = false;
  std::array<platform::COLORREF, kColorCount> colors_;
  std::array<QImage, kSlotCount> bitmaps_;
  std::string tipText_;
};

}  // namespace vx
