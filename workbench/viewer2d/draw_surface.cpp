/*
 * Turns the Qt paint and mouse events of a small control into callbacks to its owner, and keeps
 * the picture the control shows. Redraw paints the whole content into that picture and only then
 * asks for a repaint; paintEvent copies it out, first calling the owner back when the picture is
 * absent or has the wrong size.
 */
#include "workbench/viewer2d/draw_surface.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/gui/window.h"

namespace vx {

namespace {

platform::Point PointOf(const QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return {p.x(), p.y()};
}

int ButtonOf(const QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) return 1;
  if (event->button() == Qt::RightButton) return 2;
  return 0;
}

}  // namespace

SurfaceWidget::SurfaceWidget() {
  // Qt no longer erases the widget before a paint, so paintEvent has to cover every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void SurfaceWidget::paintEvent(QPaintEvent*) {
  if ((picture_.isNull() || picture_.size() != size()) && onPaintNeeded) onPaintNeeded();
  QPainter painter(this);
  // Tested again because the callback may just have filled the picture.
  if (!picture_.isNull())
    painter.drawImage(QPoint(0, 0), picture_);
  else
    painter.fillRect(rect(), Qt::white);
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event) {
  if (onPress) onPress(ButtonOf(event), PointOf(event));
}

void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (onRelease) onRelease(ButtonOf(event), PointOf(event));
}

void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (onDoubleClick) onDoubleClick(PointOf(event));
}

void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
  std::uint32_t held = 0;
  if (event->buttons() & Qt::LeftButton) held |= platform::MK_LBUTTON;
  if (event->buttons() & Qt::RightButton) held |= platform::MK_RBUTTON;
  if (onMove) onMove(held, PointOf(event));
}

void DrawSurface::Redraw() {
  if (target_ == nullptr) return;
  QImage& picture = target_->Picture();
  const QSize size = target_->size();
  if (size.isEmpty()) return;
  // A new QImage holds undefined pixels, so ClearBackground must run before Draw.
  if (picture.size() != size) picture = QImage(size, QImage::Format_RGB32);
  {
    platform::DrawDC dc(picture);
    dc.SetBkMode(platform::BkMode::Transparent);
    ClearBackground(dc);
    Draw(dc);
  }
  target_->update();
}

void DrawSurface::ClearBackground(platform::DrawDC& dc) {
  dc.FillRect({0, 0, dc.Width(), dc.Height()}, 0xFFFFFF);
}

}  // namespace vx
