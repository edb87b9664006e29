/*
 * Saves a widget's picture as a PNG, trying the X screen first and the widget's own rendering when
 * that yields nothing.
 */
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vx::test {

std::string ScreenshotDir() {
  const QString dir = QStringLiteral(VX_BUILD_DIR "/screenshots/");
  QDir().mkpath(dir);
  return dir.toStdString();
}

namespace {

// Lets the window be mapped and painted; a window manager or a slow X server may take a moment.
void WaitUntilShown(QWidget* top) {
  QElapsedTimer clock;
  clock.start();
  QWindow* handle = top->windowHandle();
  // Gives up after 3 seconds without reporting it, so the grab goes ahead even if the window was
  // never exposed.
  while (clock.elapsed() < 3000 && !(handle && handle->isExposed())) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    handle = top->windowHandle();
  }
  // Exposure can come before the painted content reaches the screen, so events run for another 150
  // ms.
  clock.restart();
  while (clock.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

bool GrabToPng(QWidget* widget, const std::string& path) {
  if (!widget) return false;
  QPixmap pixmap;
  QWidget* top = widget->window();
  const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb") &&
                        top->isVisible() && top->windowHandle();
  if (onScreen) {
    WaitUntilShown(top);
    QScreen* screen = top->screen();
    // The grab takes offsets within the top-level window: a child 40 right and 30 down is cut from
    // (40, 30).
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    if (screen)
      pixmap = screen->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height());
  }
  // Also reached when the screen grab came back null.
  if (pixmap.isNull()) pixmap = widget->grab();
  if (pixmap.isNull()) return false;
  return pixmap.save(QString::fromStdString(path), "PNG");
}

}  // namespace vx::test
