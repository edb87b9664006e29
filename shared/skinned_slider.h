// CSliderCtrlST: the suite's dark slider. A press jumps straight to the clicked point (no page
// steps), a drag follows the pointer, and after each position it sets this way it sends its
// "moved" message (wParam 0, lParam 0) to its target, normally the parent dialog. The message
// number is the program's (the workbench's WM_SLIDER_MOVED); 0 sends nothing.
// UI thread only; owned by its dialog (Attach) or its parent widget.
#pragma once

#include <cstdint>

#include <QImage>
#include <QSlider>

#include "platform/draw/color.h"
#include "platform/geometry.h"

namespace platform {
class Dialog;
class MessageTarget;
}  // namespace platform

namespace vx {

class CSliderCtrlST : public QSlider {
 public:
  explicit CSliderCtrlST(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  // Binds the dialog's slider `id` to a new CSliderCtrlST (same orientation, range, position and
  // page step) that sends `movedMessage` to the dialog. Null when the dialog has no control `id`.
  // The dialog must be created.
  static CSliderCtrlST* Attach(platform::Dialog& dialog, int id, uint32_t movedMessage = 0);

  // Where the moved message goes; the target must outlive the slider (or be reset first).
  void SetMovedMessage(platform::MessageTarget* target, uint32_t message);

  // The channel in client pixels: the span the thumb's centre travels, from the minimum's
  // position (left) to the maximum's (right); for a vertical slider from top to bottom.
  platform::Rect ChannelRect() const;
  // The thumb in client pixels.
  platform::Rect ThumbRect() const;
  // Sets the position under `client` point along the channel (clamped to the range) and sends
  // the moved message.
  void SetPosFromPoint(platform::Point client);

  static constexpr platform::COLORREF kBackground = 0x242424;
  static constexpr platform::COLORREF kChannel = 0x1C1C1C;
  static constexpr platform::COLORREF kChannelEdge = 0x2B2B2B;
  static constexpr platform::COLORREF kThumb = 0x77781C;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  platform::MessageTarget* target_ = nullptr;
  uint32_t message_ = 0;
  bool tracking_ = false;
  QImage buffer_;
};

}  // namespace vx
