#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace vx::test {
namespace {

// Deleted once all tests have run, before exit: left to static destruction it would outlive
// Qt's own globals, and left alone it leaks what it holds.
class AppOwner : public testing::Environment {
 public:
  explicit AppOwner(QApplication* app) : app_(app) {}
  void TearDown() override { delete app_; }

 private:
  QApplication* app_;
};

}  // namespace

QApplication& App() {
  static QApplication* app = [] {
    static int argc = 1;
    static char name[] = "vx_test";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    testing::AddGlobalTestEnvironment(new AppOwner(a));
    return a;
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
