// The programs' application object: exceptions out of event handlers, timers, posted messages and
// messages sent from other threads end the handler, are reported once, and the program goes on
// handling events.
#include "platform/gui/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <functional>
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
#include "platform/text.h"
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

// Handles events until `done`, for 30 s at most (a loaded machine is slow, never that slow).
bool PumpUntil(const std::function<bool()>& done) {
  constexpr int kDeadlineMs = 30000;
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kDeadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Handles every event queued so far: a zero timer posted now runs after the zero timers and
// posted events before it.
bool PumpQueued() {
  bool reached = false;
  QTimer::singleShot(0, [&reached] { reached = true; });
  return PumpUntil([&reached] { return reached; });
}

Application& App() {
  // A decimal-comma locale, as many users have: Qt takes it from the environment when the
  // application starts.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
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
  ASSERT_TRUE(PumpUntil([this] { return !reports.empty(); }));
  ASSERT_TRUE(PumpQueued());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind(Application::kFailureText, 0), 0u);
  EXPECT_NE(reports[0].find("the press failed"), std::string::npos);
  // The program goes on: the next failure is reported again.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(PumpUntil([this] { return reports.size() >= 2; }));
  ASSERT_TRUE(PumpQueued());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("内存不足"), std::string::npos);
}

// A program names what its memory went to; the box says so of a std::bad_alloc.
TEST_F(ApplicationTest, AProgramNamesWhatRanOutOfMemory) {
  Application::SetOutOfMemoryText("内存不足，无法处理此体数据。");
  QTimer::singleShot(0, [] { throw std::bad_alloc(); });
  ASSERT_TRUE(PumpUntil([this] { return !reports.empty(); }));
  EXPECT_EQ(reports[0], std::string(Application::kFailureText) + "\n内存不足，无法处理此体数据。");
  Application::SetOutOfMemoryText("");
  QTimer::singleShot(0, [] { throw std::bad_alloc(); });
  ASSERT_TRUE(PumpUntil([this] { return reports.size() >= 2; }));
  EXPECT_EQ(reports[1],
            std::string(Application::kFailureText) + "\n" + Application::kOutOfMemoryText);
}

TEST_F(ApplicationTest, TimersAndMessagesThatThrowLeaveTheLoopRunning) {
  const int before = Application::CaughtCount();
  bool later = false;
  QTimer::singleShot(0, [] { throw std::logic_error("timer"); });
  QTimer::singleShot(0, [&later] { later = true; });
  ThrowingTarget target;
  PostMessage(&target, WM_USER + 1);
  PostMessage(&target, WM_USER + 2);
  // The timer queued after the throwing one runs, and so do both messages.
  EXPECT_TRUE(PumpUntil([&] { return later && target.handled == 2; }));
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
  PumpUntil([&answered] { return answered != -1; });
  worker.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(answered, 42);
  EXPECT_EQ(Application::CaughtCount(), before + 3);
}

TEST_F(ApplicationTest, NumbersAreWrittenAndReadWithAPointWhateverTheUsersLocale) {
  // The rest of the user's locale is in effect (locales-all provides it)...
  ASSERT_STREQ(std::setlocale(LC_MONETARY, nullptr), "de_DE.UTF-8");
  // ...but the numbers the programs write to files and read back (volume descriptions,
  // profiles, hand-off jobs) keep their point.
  EXPECT_EQ(Format("%.5f", 0.5), "0.50000");
  EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
  EXPECT_EQ(std::atof("0.75"), 0.75);
}

}  // namespace
}  // namespace platform
