// Saves what an X window shows on the screen as a PNG file, for scripts that check a program's
// windows from outside (scripts/run --check):
//
//   vx_window_shot <window id> <png file>
//
// The window is any top-level window of the X server in DISPLAY (an id as xwininfo prints it,
// e.g. 0x2a00007); it is taken from the screen, so it must be mapped. It is raised above the
// other windows first and given a moment to repaint what they covered. Prints
// "<width>x<height>, <n> colours, mean grey <g>". Exit codes: 0 saved, and the picture has more
// than one colour; 3 saved, but it is a single colour (nothing drawn yet, or a blank window);
// 1 nothing could be grabbed or saved; 2 wrong arguments.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_set>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vx_window_shot <window id> <png file>\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long long id = std::strtoull(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || id == 0) {
    std::fprintf(stderr, "vx_window_shot: \"%s\" is not a window id\n", argv[1]);
    return 2;
  }
  // Only a real X server can hand out another program's window.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a window manager every window may sit at the same place; ours goes on top.
  // The wrapper of a foreign window leaves the window itself alone when it goes.
  const std::unique_ptr<QWindow> foreign(QWindow::fromWinId(static_cast<WId>(id)));
  if (foreign != nullptr) {
    foreign->raise();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) {
      QGuiApplication::processEvents();
      QThread::msleep(20);
    }
  }
  const QImage image =
      screen != nullptr
          ? screen->grabWindow(static_cast<WId>(id)).toImage().convertToFormat(QImage::Format_RGB32)
          : QImage();
  if (image.isNull() || image.width() == 0 || image.height() == 0) {
    std::fprintf(stderr, "vx_window_shot: window %s could not be grabbed\n", argv[1]);
    return 1;
  }
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "vx_window_shot: cannot write %s\n", argv[2]);
    return 1;
  }

  std::unordered_set<QRgb> colours;
  double grey = 0.0;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      colours.insert(line[x] & 0xFFFFFFu);
      grey += qGray(line[x]);
    }
  }
  grey /= static_cast<double>(image.width()) * image.height();
  std::printf("%dx%d, %zu colours, mean grey %.0f\n", image.width(), image.height(), colours.size(),
              grey);
  return colours.size() > 1 ? 0 : 3;
}
