#include "platform/gui/number_edit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QObject>
#include <QSignalBlocker>
#include <QString>

#include "platform/text.h"

namespace platform {

double ReadTypedNumber(std::string_view text, double low, double high) {
  // Too large a magnitude reads as an infinity, too small as 0: both then meet the range.
  return std::clamp(ReadDecimalReal(text), low, high);
}

std::int32_t ReadTypedInteger(std::string_view text, std::int32_t low, std::int32_t high) {
  const double value = ReadTypedNumber(text, low, high);
  return static_cast<std::int32_t>(std::trunc(value));
}

namespace {

// Why the edit last lost the focus.
class FocusOutReason : public QObject {
 public:
  using QObject::QObject;
  Qt::FocusReason last = Qt::OtherFocusReason;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) last = static_cast<QFocusEvent*>(event)->reason();
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void ShowValueInEffectWhenEditEnds(QWidget* edit, std::function<std::string()> valueText) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  if (!line || !valueText) return;
  auto* focus = new FocusOutReason(line);
  line->installEventFilter(focus);
  QObject::connect(line, &QLineEdit::editingFinished, line,
                   [line, focus, shown = std::move(valueText)] {
                     // A window going inactive is no end of the edit. A window that closes, or
                     // is destroyed with its owner, takes the focus from the edit so too.
                     if (!line->hasFocus() && focus->last == Qt::ActiveWindowFocusReason) return;
                     const QString text = QString::fromStdString(shown());
                     if (line->text() == text) return;
                     // Showing the value is not typing: the edit's owner does not take it again.
                     const QSignalBlocker quiet(line);
                     line->setText(text);
                   });
}

}  // namespace platform
