#include "shared/skinned_progress.h"

#include <algorithm>
#include <memory>

#include <QPainter>

#include "platform/draw/drawdc.h"
#include "platform/gui/dialog.h"

namespace vx {

using platform::DrawDC;
using platform::Pen;
using platform::PenStyle;
using platform::Point;

CProgressCtrlST::CProgressCtrlST(QWidget* parent) : QProgressBar(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setTextVisible(false);
}

CProgressCtrlST* CProgressCtrlST::Attach(platform::Dialog& dialog, int id) {
  auto* old = qobject_cast<QProgressBar*>(dialog.Item(id));
  if (!old) return nullptr;
  auto bar = std::make_unique<CProgressCtrlST>();
  bar->setRange(old->minimum(), old->maximum());
  bar->setValue(old->value());
  return dialog.Subclass(id, std::move(bar));
}

void CProgressCtrlST::Paint(DrawDC& dc) const {
  const int l = 0, t = 0, r = dc.Width(), b = dc.Height();
  // The trough: dark, its left, top and right edges darker still, a lighter line at the bottom.
  dc.FillRect({l, t, r, b}, kTrough);
  const Pen old = dc.SelectPen({PenStyle::Solid, 1, kTroughEdge});
  dc.MoveTo(l, b - 1);
  dc.LineTo(l, t);
  dc.LineTo(r - 1, t);
  dc.LineTo(r - 1, b - 1);
  dc.SelectPen({PenStyle::Solid, 1, kTroughBottom});
  dc.MoveTo(l + 1, b - 1);
  dc.LineTo(r - 1, b - 1);

  const int lower = minimum(), upper = maximum();
  if (upper > lower) {
    // Measured from the lower end, so a range that does not start at 0 still fills from the left.
    // Not clamped: a position past the upper end draws past the edge, where it is clipped.
    const int pos = std::max(value(), lower);
    const int right = static_cast<int>(double(pos - lower) * (double(r - l) / (upper - lower)));
    const int q = (b - t) / 4;
    const int top = t + q, bottom = b - q;
    for (int d = 3; d >= 0; --d) {
      dc.SelectPen({PenStyle::Solid, 1, kOutline[3 - d]});
      const Point outline[] = {{l - d, top - d},
                               {right + d, top - d},
                               {right + d, bottom + d},
                               {l - d, bottom + d},
                               {l - d, top - d}};
      dc.Polyline(outline, 5);
    }
    dc.FillRect({l, top, right, bottom}, kBar);
  }
  dc.SelectPen(old);
}

void CProgressCtrlST::paintEvent(QPaintEvent*) {
  if (size().isEmpty()) return;
  if (buffer_.size() != size()) buffer_ = QImage(size(), QImage::Format_RGB32);
  {
    DrawDC dc(buffer_);
    Paint(dc);
  }
  QPainter painter(this);
  painter.drawImage(0, 0, buffer_);
}

}  // namespace vx
