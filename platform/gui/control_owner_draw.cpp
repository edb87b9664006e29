/*
 * Paints a push button and a picture area through a callback of their owner. Each paint event
 * computes the item state, fills the control's own 32-bit buffer with a palette colour, lets
 * DrawItem draw into it through a DrawDC and copies the result to the widget. An override of
 * DrawItem takes the place of the installed handler, unless it calls the base.
 */
#include "platform/gui/control_owner_draw.h"

#include <QPainter>

#include "platform/gui/window.h"

namespace platform {
namespace {

// Paints `widget` through `draw`: a buffer of its size filled with `fill`, drawn on, shown.
void PaintOwnerDrawn(QWidget* widget, QImage& buffer, const QColor& fill, uint32_t ctlType,
                     uint32_t state, const DrawItemHandler& draw) {
  // An empty widget would give a null buffer, on which nothing can be painted.
  const QSize size = widget->size();
  if (size.isEmpty()) return;
  // Kept between paints and made anew only when the size changes.
  if (buffer.size() != size) buffer = QImage(size, QImage::Format_RGB32);
  buffer.fill(fill);
  {
    // The inner scope ends the DrawDC before the buffer it draws on is read below.
    DrawDC dc(buffer);
    DrawItemStruct dis{ctlType,
                       ControlId(widget),
                       ODA_DRAWENTIRE,
                       state,
                       widget,
                       dc,
                       Rect{0, 0, size.width(), size.height()}};
    draw(dis);
  }
  QPainter painter(widget);
  painter.drawImage(0, 0, buffer);
}

}  // namespace

// --- OwnerDrawButton ---

OwnerDrawButton::OwnerDrawButton(QWidget* parent) : QPushButton(parent) {
  // The buffer covers the whole widget, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

uint32_t OwnerDrawButton::ItemState() const {
  uint32_t state = 0;
  if (isDown()) state |= ODS_SELECTED;
  if (isCheckable() && isChecked()) state |= ODS_CHECKED;
  if (!isEnabled()) state |= ODS_DISABLED;
  if (hasFocus()) state |= ODS_FOCUS;
  if (isDefault()) state |= ODS_DEFAULT;
  return state;
}

void OwnerDrawButton::DrawItem(DrawItemStruct& dis) {
  if (handler_) handler_(dis);
}

void OwnerDrawButton::paintEvent(QPaintEvent*) {
  PaintOwnerDrawn(this, buffer_, palette().color(QPalette::Button), ODT_BUTTON, ItemState(),
                  [this](DrawItemStruct& dis) { DrawItem(dis); });
}

// --- PictureArea ---

PictureArea::PictureArea(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureArea::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void PictureArea::SetFrame(bool frame) {
  frame_ = frame;
  update();
}

void PictureArea::DrawItem(DrawItemStruct& dis) {
  if (handler_) handler_(dis);
}

void PictureArea::paintEvent(QPaintEvent*) {
  const uint32_t state = isEnabled() ? 0 : ODS_DISABLED;
  PaintOwnerDrawn(this, buffer_, palette().color(QPalette::Window), ODT_STATIC, state,
                  [this](DrawItemStruct& dis) {
                    if (!image_.isNull()) dis.dc.DrawIcon(0, 0, image_);
                    DrawItem(dis);
                    if (frame_) dis.dc.FrameRect(dis.rcItem, 0x000000);
                  });
}

}  // namespace platform
