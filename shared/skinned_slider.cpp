#include "shared/skinned_slider.h"

#include <algorithm>
#include <memory>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "platform/draw/drawdc.h"
#include "platform/draw/qtgeometry.h"
#include "platform/gui/dialog.h"
#include "platform/messages.h"

namespace vx {

using platform::Rect;

CSliderCtrlST::CSliderCtrlST(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CSliderCtrlST* CSliderCtrlST::Attach(platform::Dialog& dialog, int id, uint32_t movedMessage) {
  auto* old = qobject_cast<QSlider*>(dialog.Item(id));
  if (!old) return nullptr;
  auto slider = std::make_unique<CSliderCtrlST>(old->orientation());
  slider->setRange(old->minimum(), old->maximum());
  slider->setValue(old->value());
  slider->setSingleStep(old->singleStep());
  slider->setPageStep(old->pageStep());
  CSliderCtrlST* result = dialog.Subclass(id, std::move(slider));
  if (result) result->SetMovedMessage(&dialog, movedMessage);
  return result;
}

void CSliderCtrlST::SetMovedMessage(platform::MessageTarget* target, uint32_t message) {
  target_ = target;
  message_ = message;
}

Rect CSliderCtrlST::ChannelRect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  // The thumb's centre travels from half a thumb inside the groove's start to half a thumb inside
  // its end; the style places the thumb for a value over exactly that span.
  if (orientation() == Qt::Horizontal) {
    const int left = groove.left() + handle.width() / 2;
    return {left, groove.top(), left + std::max(0, groove.width() - handle.width()),
            groove.bottom() + 1};
  }
  const int top = groove.top() + handle.height() / 2;
  return {groove.left(), top, groove.right() + 1,
          top + std::max(0, groove.height() - handle.height())};
}

Rect CSliderCtrlST::ThumbRect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  return platform::FromQRect(
      style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this));
}

void CSliderCtrlST::SetPosFromPoint(platform::Point client) {
  const Rect channel = ChannelRect();
  const bool horizontal = orientation() == Qt::Horizontal;
  const int start = horizontal ? channel.left : channel.top;
  const int end = horizontal ? channel.right : channel.bottom;
  const int at = horizontal ? client.x : client.y;
  int pos = minimum();
  if (end > start) {
    // 64-bit: a wide range times a wide channel must not overflow.
    pos = static_cast<int>(minimum() +
                           int64_t(at - start) * (int64_t(maximum()) - minimum()) / (end - start));
  }
  // A vertical slider's minimum is at the bottom in Qt.
  if (!horizontal && !invertedAppearance()) pos = maximum() - (pos - minimum());
  setValue(std::clamp(pos, minimum(), maximum()));
  update();
  if (target_ && message_) platform::SendMessage(target_, message_, 0, 0);
}

void CSliderCtrlST::paintEvent(QPaintEvent*) {
  if (size().isEmpty()) return;
  if (buffer_.size() != size()) buffer_ = QImage(size(), QImage::Format_RGB32);
  {
    platform::DrawDC dc(buffer_);
    const int w = width(), h = height();
    dc.FillRect({0, 0, w, h}, kBackground);
    // The channel: a dark band across the middle quarter with a lighter line under it.
    const int q = h / 4, t = (h - q) / 2;
    dc.FillRect({0, t, w, t + q}, kChannel);
    const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, kChannelEdge});
    dc.MoveTo(0, t + q);
    dc.LineTo(w, t + q);
    dc.SelectPen(old);
    dc.FillRect(ThumbRect(), kThumb);
  }
  QPainter painter(this);
  painter.drawImage(0, 0, buffer_);
}

void CSliderCtrlST::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Not passed on: the slider neither steps by pages nor starts its own thumb drag.
  event->accept();
  tracking_ = true;
  SetPosFromPoint({event->position().toPoint().x(), event->position().toPoint().y()});
}

void CSliderCtrlST::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!tracking_ || !(event->buttons() & Qt::LeftButton)) return;
  SetPosFromPoint({event->position().toPoint().x(), event->position().toPoint().y()});
}

void CSliderCtrlST::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) tracking_ = false;
}

void CSliderCtrlST::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace vx
