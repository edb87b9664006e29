// A library the journeys preload into a program (LD_PRELOAD) to make one of its event handlers
// throw on demand, as a fault of the program's own would: F12 throws std::runtime_error, Shift+F12
// std::bad_alloc, from the application's event filter, which runs inside the application's event
// dispatch like every handler of the program. Nothing of it is built into the programs.
#include <new>
#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace {

class ThrowingKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<const QKeyEvent*>(event);
      if (key->key() == Qt::Key_F12 && !key->isAutoRepeat()) {
        if (key->modifiers() & Qt::ShiftModifier) throw std::bad_alloc();
        throw std::runtime_error("the F12 handler failed");
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// Run by the application object's constructor, before the program's first event.
void InstallThrowingKeys() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new ThrowingKeys(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallThrowingKeys)
