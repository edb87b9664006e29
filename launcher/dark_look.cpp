/*
 * Gives a dialog and its controls the launcher's dark colours through Qt palettes, and paints the
 * banner image in code. ApplyLauncherLook starts from each widget's current palette and overrides
 * a few roles, so the others stay as they were. DrawBanner is independent of it and derives the
 * sizes of mark and texts from the visible band.
 */
#include "launcher/dark_look.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPolygonF>
#include <QPushButton>

#include "platform/draw/qtcolor.h"
#include "platform/gui/dialog.h"

namespace vx::launcher {
namespace {

const QColor kAccent(0x22, 0xAE, 0xAD);

// Text colours only for the active and inactive groups: disabled controls keep the palette's
// dimmed text.
void SetText(QPalette& pal, QPalette::ColorRole role, platform::COLORREF c) {
  pal.setColor(QPalette::Active, role, platform::ToQColor(c));
  pal.setColor(QPalette::Inactive, role, platform::ToQColor(c));
}

// Without a colour group, setColor covers the disabled state too, so a disabled control keeps the
// dark background.
void SetBackground(QPalette& pal, QPalette::ColorRole role, platform::COLORREF c) {
  pal.setColor(role, platform::ToQColor(c));
}

// Every measure is a share of the box's width, so the box must be square for the mark to keep its
// shape.
void DrawMark(QPainter& p, const QRectF& box) {
  const qreal s = box.width();
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(box, s * 0.22, s * 0.22);
  p.setPen(QPen(Qt::white, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({box.topLeft() + QPointF(s * 0.24, s * 0.26),
                            box.topLeft() + QPointF(s * 0.5, s * 0.76),
                            box.topLeft() + QPointF(s * 0.76, s * 0.26)}));
}

}  // namespace

// Visits only the direct children present at the time of the call, so the controls must exist
// first.
void ApplyLauncherLook(platform::Dialog& dialog) {
  QPalette own = dialog.palette();
  SetText(own, QPalette::WindowText, kDialogText);
  SetBackground(own, QPalette::Window, kDialogBackground);
  dialog.setPalette(own);
  dialog.SetBackgroundColor(kDialogBackground);
  for (QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (platform::ControlId(w) == 0) continue;  // not one of the table's controls
    QPalette pal = w->palette();
    if (qobject_cast<QPushButton*>(w)) {
      SetText(pal, QPalette::ButtonText, kDialogText);
      SetBackground(pal, QPalette::Button, kButtonBackground);
    } else {
      // Statics, pictures and the log alike: an edit draws Text on Base, the rest WindowText on
      // Window.
      SetText(pal, QPalette::WindowText, kStaticText);
      SetText(pal, QPalette::Text, kStaticText);
      SetBackground(pal, QPalette::Window, kDialogBackground);
      SetBackground(pal, QPalette::Base, kDialogBackground);
      // A QLabel does not paint its Window colour unless auto-fill is on.
      if (qobject_cast<QLabel*>(w)) w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
  }
}

QImage DrawBanner(int width, int height, int visibleHeight) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(QColor(0x24, 0x24, 0x24));
  // Rows below the band keep the flat fill.
  const int band = std::clamp(visibleHeight, 4, image.height());
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QLinearGradient shade(0, 0, 0, band);
  shade.setColorAt(0, QColor(0x36, 0x36, 0x36));
  shade.setColorAt(1, QColor(0x28, 0x28, 0x28));
  p.fillRect(QRect(0, 0, image.width(), band), shade);
  p.fillRect(QRect(0, band - 2, image.width(), 2), kAccent);

  // A band of 40 gives the full 22, 24 gives 14, and 12 would give 2 but is raised to 8. The
  // centre leaves out the two accent rows: for 40 it is 19, so the mark starts at y = 8.
  const qreal markSize = std::max(8.0, std::min(22.0, band - 10.0));
  const qreal centerY = (band - 2) / 2.0;
  const QRectF mark(8, std::round(centerY - markSize / 2), markSize, markSize);
  DrawMark(p, mark);

  QFont name(QStringLiteral("DejaVu Sans"));
  name.setBold(true);
  name.setPixelSize(std::max(9, static_cast<int>(std::lround(markSize * 0.8))));
  const QString word = QStringLiteral("Voxamo");
  const QFontMetricsF nameMetrics(name);
  const qreal nameX = mark.right() + std::round(markSize * 0.4);
  p.setFont(name);
  p.setPen(QColor(0xE6, 0xE6, 0xE6));
  // drawText takes the baseline, and the tight bounds are relative to it with y negative above;
  // subtracting their centre puts the visible glyphs, not the font's line box, on the centre line.
  p.drawText(QPointF(nameX, std::round(centerY - nameMetrics.tightBoundingRect(word).center().y())),
             word);

  QFont title(QStringLiteral("Noto Sans CJK SC"));
  // A mark of 22 gives 14 pixels; a mark of 8 would give 5, so the floor of 9 applies.
  title.setPixelSize(std::max(9, static_cast<int>(std::lround(markSize * 0.62))));
  const QString text = QStringLiteral("启动器 · 软件更新");
  const QFontMetricsF titleMetrics(title);
  p.setFont(title);
  p.setPen(QColor(0xB1, 0xB1, 0xB1));
  p.drawText(QPointF(nameX + nameMetrics.horizontalAdvance(word) + markSize * 0.6,
                     std::round(centerY - titleMetrics.tightBoundingRect(text).center().y())),
             text);
  return image;
}

}  // namespace vx::launcher
