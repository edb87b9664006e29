#include "platform/gui/display.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "platform/draw/qtgeometry.h"

namespace platform {
namespace {

QScreen* ScreenAt(Point p) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  if (QScreen* s = QGuiApplication::screenAt(QPoint(p.x, p.y))) return s;
  return QGuiApplication::primaryScreen();
}

QScreen* Primary() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::primaryScreen();
}

}  // namespace

int Display::BitsPerPixel() {
  QScreen* s = Primary();
  const int depth = s ? s->depth() : 24;
  return depth >= 24 ? 32 : depth;
}

int Display::LogicalDpi() {
  QScreen* s = Primary();
  const int dpi = s ? static_cast<int>(std::lround(s->logicalDotsPerInch())) : 96;
  return dpi > 0 ? dpi : 96;
}

Rect Display::AvailableGeometry(Point screenPoint) {
  QScreen* s = ScreenAt(screenPoint);
  return s ? FromQRect(s->availableGeometry()) : Rect{};
}

Rect Display::ScreenGeometry(Point screenPoint) {
  QScreen* s = ScreenAt(screenPoint);
  return s ? FromQRect(s->geometry()) : Rect{};
}

Rect Display::VirtualGeometry() {
  QScreen* s = Primary();
  return s ? FromQRect(s->virtualGeometry()) : Rect{};
}

int Display::ScreenCount() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  return static_cast<int>(QGuiApplication::screens().size());
}

}  // namespace platform
