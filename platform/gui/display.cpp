/*
 * Answers screen questions from Qt, starting from the primary screen or the one under a point, and
 * shifts window rectangles into a work area. Without a QGuiApplication the screen lookups give
 * null, so callers get defaults (32 bits, 96 dpi, empty rectangles, zero screens).
 */
#include "platform/gui/display.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/draw/qtgeometry.h"

namespace platform {
namespace {

QScreen* ScreenAt(Point p) {
  // The cast is also null under a plain QCoreApplication, where there are no screens to ask for.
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
  // Without a screen the assumed 24 is reported as 32 below.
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

Rect KeepInsideArea(const Rect& outer, const Rect& area) {
  if (area.Width() <= 0 || area.Height() <= 0) return outer;
  auto axis = [](int low, int size, int areaLow, int areaHigh) {
    // The far edge is fitted first so that the near edge wins: in an area 0..1000, size 300 at 900
    // moves to 700, while size 1200 gets -200 and is then raised to 0.
    if (low + size > areaHigh) low = areaHigh - size;
    return std::max(low, areaLow);
  };
  const int left = axis(outer.left, outer.Width(), area.left, area.right);
  const int top = axis(outer.top, outer.Height(), area.top, area.bottom);
  return {left, top, left + outer.Width(), top + outer.Height()};
}

}  // namespace platform
