// Controls whose owner paints them: an owner-drawn push button and a picture area. Each paints
// through DrawItem with a DrawDC over a 32-bit buffer of the control's size, then shows the
// buffer. By default DrawItem hands the work to the handler the dialog installs (its
// OnDrawItem); a control class of its own overrides DrawItem instead.
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include "platform/draw/drawdc.h"
#include "platform/geometry.h"

namespace platform {

// Item state bits.
inline constexpr uint32_t ODS_SELECTED = 0x0001;
inline constexpr uint32_t ODS_GRAYED = 0x0002;
inline constexpr uint32_t ODS_DISABLED = 0x0004;
inline constexpr uint32_t ODS_CHECKED = 0x0008;
inline constexpr uint32_t ODS_FOCUS = 0x0010;
inline constexpr uint32_t ODS_DEFAULT = 0x0020;

// Control types.
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODT_STATIC = 5;

inline constexpr uint32_t ODA_DRAWENTIRE = 1;

struct DrawItemStruct {
  uint32_t ctlType = 0;
  int ctlId = 0;
  uint32_t itemAction = ODA_DRAWENTIRE;
  uint32_t itemState = 0;
  QWidget* item = nullptr;
  DrawDC& dc;
  Rect rcItem;
};

using DrawItemHandler = std::function<void(DrawItemStruct&)>;

// An owner-drawn push button. It keeps the push button's behaviour (clicks, default button,
// focus); only its face is the owner's.
class OwnerDrawButton : public QPushButton {
 public:
  explicit OwnerDrawButton(QWidget* parent = nullptr);

  void SetDrawHandler(DrawItemHandler handler) { handler_ = std::move(handler); }
  // ODS_* bits of the button now.
  uint32_t ItemState() const;

 protected:
  virtual void DrawItem(DrawItemStruct& dis);
  void paintEvent(QPaintEvent* event) override;

 private:
  DrawItemHandler handler_;
  QImage buffer_;
};

// A plain area (picture or owner-drawn static): shows an image if it has one, then lets the
// owner draw over it, then a 1-pixel black frame when it has one. Mouse input passes through to
// the parent window, as over a static control, unless it notifies.
class PictureArea : public QWidget {
 public:
  explicit PictureArea(QWidget* parent = nullptr);

  void SetDrawHandler(DrawItemHandler handler) { handler_ = std::move(handler); }
  // Drawn at its natural size from the top-left corner; a null image removes it.
  void SetImage(const QImage& image);
  const QImage& Image() const { return image_; }
  void SetFrame(bool frame);

 protected:
  virtual void DrawItem(DrawItemStruct& dis);
  void paintEvent(QPaintEvent* event) override;

 private:
  DrawItemHandler handler_;
  QImage image_;
  QImage buffer_;
  bool frame_ = false;
};

}  // namespace platform
