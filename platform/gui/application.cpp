#include "platform/gui/application.h"

#include <atomic>
#include <clocale>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <QTimer>

#include "platform/gui/msgbox.h"

namespace platform {
namespace {

std::mutex g_mutex;
Application::Reporter g_reporter;
std::string g_outOfMemoryText;
std::atomic<int> g_caught{0};

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // Qt sets the C library's locale from the environment; under a decimal-comma locale printf
  // and strtod would write and read "0,5" in the files the programs exchange. Texts shown to the
  // user keep the rest of the locale.
  std::setlocale(LC_NUMERIC, "C");
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {
    std::string text;
    {
      std::lock_guard lock(g_mutex);
      text = g_outOfMemoryText;
    }
    Report(text.empty() ? kOutOfMemoryText : text);
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("");
  }
  return true;
}

void Application::Report(const std::string& what) {
  ++g_caught;
  std::fprintf(stderr, "a handler failed and was ended: %s\n", what.c_str());
  if (reporting_) return;  // the user is about to hear of the first one
  reporting_ = true;
  std::string text = kFailureText;
  if (!what.empty()) text += "\n" + what;
  // Not from inside the failed dispatch: a paint or a mouse grab may still be half done.
  QTimer::singleShot(0, this, [this, text] {
    Reporter reporter;
    {
      std::lock_guard lock(g_mutex);
      reporter = g_reporter;
    }
    if (reporter)
      reporter(text);
    else
      MessageBox(nullptr, text, "", MB_OK | MB_ICONWARNING);
    reporting_ = false;
  });
}

void Application::SetReporter(Reporter reporter) {
  std::lock_guard lock(g_mutex);
  g_reporter = std::move(reporter);
}

void Application::SetOutOfMemoryText(const std::string& text) {
  std::lock_guard lock(g_mutex);
  g_outOfMemoryText = text;
}

int Application::CaughtCount() { return g_caught.load(); }

}  // namespace platform
