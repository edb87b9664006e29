// The programs' application object: exceptions out of event handlers, timers, posted messages and
// messages sent from other threads end the handler, are reported once, and the program goes on
// handling events.
#include "platform/gui/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/messages.h"
#include "tests/support/leaks_ignored.h"

namespace platform {
namespace {

class ThrowingWidget : public QWidget {
 public:
  int presses = 0;
  bool throwBadAlloc = false;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    ++presses;
    if (throwBadAlloc) throw std::bad_alloc();
    throw std::runtime_error("the press failed");
  }
};

class ThrowingTarget : public MessageTarget {
 public:
  int handled = 0;
  intptr_t OnMessage(uint32_t msg, uintptr_t, intptr_t) override {
    ++handled;
    if (msg == WM_USER + 1) throw std::runtime_error("the message failed");
    return 42;
  }
};

void PumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (clock.elapsed() < ms);
}

Application& App() {
  static int argc = 1;
  static char name[] = "vx_application_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new Application(argc, argv);
  return *app;
}

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    Application::SetReporter([this](const std::string& text) { reports.push_back(text); });
  }
  void TearDown() override { Application::SetReporter({}); }
  std::vector<std::string> reports;
};

TEST_F(ApplicationTest, AThrowingEventHandlerEndsOnlyThatHandler) {
  ThrowingWidget widget;
  widget.resize(50, 50);
  widget.show();
  const int before = Application::CaughtCount();
  // Qt's copy of each thrown-through event is lost (see LeaksIgnored).
  const vx::test::LeaksIgnored qtLosesTheEvent;
  QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
  widget.throwBadAlloc = true;
  QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(widget.presses, 2);
  EXPECT_EQ(Application::CaughtCount(), before + 2);
  // Told once the loop is free again: one box for the burst, with what went wrong.
  PumpFor(50);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind(Application::kFailureText, 0), 0u);
  EXPECT_NE(reports[0].find("the press failed"), std::string::npos);
  // The program goes on: the next failure is reported again.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
  PumpFor(50);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("内存不足"), std::string::npos);
}

TEST_F(ApplicationTest, TimersAndMessagesThatThrowLeaveTheLoopRunning) {
  const int before = Application::CaughtCount();
  bool later = false;
  QTimer::singleShot(0, [] { throw std::logic_error("timer"); });
  QTimer::singleShot(5, [&later] { later = true; });
  ThrowingTarget target;
  PostMessage(&target, WM_USER + 1);
  PostMessage(&target, WM_USER + 2);
  PumpFor(100);
  EXPECT_TRUE(later);
  EXPECT_EQ(target.handled, 2);
  EXPECT_EQ(Application::CaughtCount(), before + 2);

  // A worker's SendMessage whose handler throws gets 0 and does not hang; the next one gets the
  // handler's answer.
  std::atomic<intptr_t> failed{-1}, answered{-1};
  std::thread worker([&] {
    failed = SendMessage(&target, WM_USER + 1);
    answered = SendMessage(&target, WM_USER + 2);
  });
  QElapsedTimer clock;
  clock.start();
  while (answered == -1 && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(answered, 42);
  EXPECT_EQ(Application::CaughtCount(), before + 3);
}

}  // namespace
}  // namespace platform
