// Internal: modal boxes and dialogs shown on the GUI thread for whichever thread asks.
#pragma once

#include <QApplication>
#include <QThread>

namespace platform::gui_detail {

// show() run on the GUI thread while the caller waits (so the GUI thread must not be blocked
// waiting for that caller); `fallback` when there is no QApplication.
template <class R, class F>
R OnGuiThread(R fallback, F show) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return fallback;
  if (QThread::currentThread() == app->thread()) return show();
  R result = fallback;
  QMetaObject::invokeMethod(
      app, [&] { result = show(); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace platform::gui_detail
