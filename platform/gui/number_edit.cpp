#include "platform/gui/number_edit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QLineEdit>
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

void ShowValueInEffectWhenEditEnds(QWidget* edit, std::function<std::string()> valueText) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  if (!line || !valueText) return;
  QObject::connect(line, &QLineEdit::editingFinished, line, [line, shown = std::move(valueText)] {
    const QString text = QString::fromStdString(shown());
    if (line->text() == text) return;
    // Showing the value is not typing: the edit's owner does not take it again.
    const QSignalBlocker quiet(line);
    line->setText(text);
  });
}

}  // namespace platform
