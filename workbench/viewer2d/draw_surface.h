// The double-buffered drawing base of the viewer's small tool windows (the convolution kernel,
// the pixel test's grid, the region-marking panel's value list): the owner draws the whole
// content into a 32-bit picture of the target control's size, which starts white, and the
// control then shows that picture in one piece, so a redraw never flickers.
//
// SurfaceWidget is the control (it replaces an owner-drawn static of the dialog) and hands its
// mouse events to the owner. UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QWidget>

#include "platform/draw/drawdc.h"
#include "platform/geometry.h"

namespace vx {

class SurfaceWidget : public QWidget {
 public:
  SurfaceWidget();

  // Mouse events in the widget's coordinates (device-independent pixels); `button` 1 left, 2
  // right; `held` the MK_* bits of the buttons held.
  std::function<void(int button, platform::Point point)> onPress;
  std::function<void(int button, platform::Point point)> onRelease;
  std::function<void(platform::Point point)> onDoubleClick;
  std::function<void(std::uint32_t held, platform::Point point)> onMove;
  // Called when the widget is painted and has no picture yet (or the wrong size).
  std::function<void()> onPaintNeeded;

  QImage& Picture() { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
};

class DrawSurface {
 public:
  virtual ~DrawSurface() = default;

  // The control drawn into; not owned.
  void SetTarget(SurfaceWidget* target) { target_ = target; }
  SurfaceWidget* Target() const { return target_; }
  // Sizes the picture to the target, clears it, draws it (Draw) and shows it. Nothing without a
  // target.
  void Redraw();

 protected:
  // Fills the picture with white.
  virtual void ClearBackground(platform::DrawDC& dc);
  virtual void Draw(platform::DrawDC& dc) = 0;

 private:
  SurfaceWidget* target_ = nullptr;
};

}  // namespace vx
