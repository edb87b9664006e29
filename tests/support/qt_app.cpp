#include "tests/support/qt_app.h"

#include <QElapsedTimer>

namespace vx::test {

QApplication& App() {
  static QApplication* app = [] {
    static int argc = 1;
    static char name[] = "vx_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

void Pump(int ms) {
  App();
  QElapsedTimer clock;
  clock.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (clock.elapsed() < ms);
}

}  // namespace vx::test
