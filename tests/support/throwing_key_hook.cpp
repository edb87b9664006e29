// A library the journeys preload into a program (LD_PRELOAD) to make one of its event handlers
// throw on demand, as a fault of the program's own would: F12 throws std::runtime_error, Shift+F12
// std::bad_alloc, from the application's event filter, which runs inside the application's event
// dispatch like every handler of the program. After F11 the next frame the program shows runs out
// of memory: its OpenGL buffer swap throws std::bad_alloc, as an allocation of the drawing would.
// Nothing of it is built into the programs.
#include <dlfcn.h>

#include <new>
#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QOpenGLContext>

namespace {

bool g_frameFails = false;  // F11 was pressed: the next frame fails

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
      if (key->key() == Qt::Key_F11 && !key->isAutoRepeat()) {
        g_frameFails = true;
        return true;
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

// Comes before Qt's own in the program (the library is preloaded); passes every other swap on.
void QOpenGLContext::swapBuffers(QSurface* surface) {
  if (g_frameFails) {
    g_frameFails = false;
    throw std::bad_alloc();
  }
  using Swap = void (*)(QOpenGLContext*, QSurface*);
  static const auto real =
      reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "_ZN14QOpenGLContext11swapBuffersEP8QSurface"));
  if (real) real(this, surface);
}
