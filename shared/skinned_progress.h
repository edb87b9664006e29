// CProgressCtrlST: the suite's progress bar, a dark trough with a framed cyan bar. UI thread only;
// owned by its dialog (Attach) or its parent widget.
#pragma once

#include <QImage>
#include <QProgressBar>

#include "platform/draw/color.h"

namespace platform {
class Dialog;
class DrawDC;
}  // namespace platform

namespace vx {

class CProgressCtrlST : public QProgressBar {
 public:
  explicit CProgressCtrlST(QWidget* parent = nullptr);

  // Binds the dialog's progress control `id` to a new CProgressCtrlST with the same range and
  // position. Null when the dialog has no control `id`. The dialog must be created.
  static CProgressCtrlST* Attach(platform::Dialog& dialog, int id);

  // The whole control's pixels for the current range and position, into a DC of its size.
  void Paint(platform::DrawDC& dc) const;

  static constexpr platform::COLORREF kTrough = 0x1C1C1C;
  static constexpr platform::COLORREF kTroughEdge = 0x161616;
  static constexpr platform::COLORREF kTroughBottom = 0x2B2B2B;
  static constexpr platform::COLORREF kBar = 0xEBEC26;
  // Outlines around the bar, outermost first.
  static constexpr platform::COLORREF kOutline[4] = {0x3D3724, 0x3B3319, 0x483D26, 0x55471E};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage buffer_;
};

}  // namespace vx
