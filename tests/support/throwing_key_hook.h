// The journeys' way of making a program's event handler throw (throwing_key_hook.cpp): the
// environment that preloads the hook into the programs a suite starts, the keys that throw, and
// the line the program's guard writes to its log for each exception it catches.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/journey.h"

namespace vx::test::journey {

// F12 throws std::runtime_error with this text; Shift+F12 throws std::bad_alloc. After F11 the
// next frame the program shows throws std::bad_alloc.
inline constexpr char kThrowingKey[] = "F12";
inline constexpr char kBadAllocKey[] = "shift+F12";
inline constexpr char kFailingFrameKey[] = "F11";
inline constexpr char kThrownText[] = "the F12 handler failed";
// What the event-loop guard writes to stderr for an exception it caught.
inline constexpr char kCaughtLine[] = "a handler failed and was ended";

// The variables that make every program the suite starts from now on carry the hook. A build with
// AddressSanitizer lets it come before the sanitizer's runtime.
inline std::vector<std::pair<std::string, std::string>> ThrowingKeyEnvironment() {
  std::vector<std::pair<std::string, std::string>> env = {
      {"LD_PRELOAD", BuildFolder() + "/tests/vx_throwing_key_hook.so"}};
#if defined(__SANITIZE_ADDRESS__)
  const char* options = std::getenv("ASAN_OPTIONS");
  env.emplace_back("ASAN_OPTIONS", std::string(options ? options : "") +
                                       (options && *options ? ":" : "") +
                                       "verify_asan_link_order=0");
#endif
  return env;
}

// How many exceptions the programs of the suite caught so far, by their logs.
inline int CaughtInLogs(const Suite& suite) {
  const std::string logs = suite.Logs();
  int count = 0;
  for (std::size_t at = logs.find(kCaughtLine); at != std::string::npos;
       at = logs.find(kCaughtLine, at + 1))
    ++count;
  return count;
}

// Runs `act` (input to a program started with the hook whose handling throws) and checks the
// program of `window` outlives the handler: the exception is caught and logged with `what` (what
// the box says after the guard's text), a box of the program tells the user, Enter closes it,
// and the window is still there and the process running. The box is saved as `screenshot`;
// `acted` names the input in messages.
inline void ExpectAFailureIsOutlived(Desktop& desktop, const Suite& suite,
                                     const Desktop::Window& window,
                                     const std::function<void()>& act, const std::string& acted,
                                     const std::string& what, const std::string& screenshot) {
  using std::chrono::seconds;
  ASSERT_GT(window.pid, 0) << "the window names no process";
  const int caught = CaughtInLogs(suite);
  const std::vector<Desktop::Window> before = desktop.Windows();
  act();
  EXPECT_TRUE(desktop.WaitUntil([&] { return CaughtInLogs(suite) > caught; }, seconds(30)))
      << "no exception was caught after " << acted << ":\n"
      << suite.Logs();
  const std::string line = std::string(kCaughtLine) + ": " + what + "\n";
  EXPECT_NE(suite.Logs().find(line), std::string::npos) << "no line \"" << line << "\" in\n"
                                                        << suite.Logs();
  std::optional<Desktop::Window> box;
  desktop.WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop.Windows()) {
          const bool isNew = std::none_of(before.begin(), before.end(),
                                          [&w](const Desktop::Window& b) { return b.id == w.id; });
          if (isNew && w.viewable && w.pid == window.pid && w.width > 0) {
            box = w;
            return true;
          }
        }
        return ProcessEnded(window.pid);
      },
      seconds(30));
  ASSERT_FALSE(ProcessEnded(window.pid)) << "the program ended after " << acted << ":\n"
                                         << suite.Logs();
  ASSERT_TRUE(box) << "no box told of the failed handler";
  desktop.Settle();
  desktop.SaveScreenshot(screenshot);
  desktop.Key("Return");
  EXPECT_TRUE(desktop.WaitUntil([&] { return !desktop.Refresh(box->id); }, seconds(20)))
      << "the box stayed after Enter";
  desktop.Settle();
  EXPECT_FALSE(ProcessEnded(window.pid));
  EXPECT_TRUE(desktop.Refresh(window.id)) << "the program's window went";
}

// Presses `key` (one of the keys above) on `window` of a program started with the hook, and
// checks the program outlives the handler it made throw (ExpectAFailureIsOutlived).
inline void ExpectAThrowingHandlerIsOutlived(Desktop& desktop, const Suite& suite,
                                             const Desktop::Window& window, const std::string& key,
                                             const std::string& what,
                                             const std::string& screenshot) {
  // The window has the keyboard: a click on its title bar, when it has one.
  if (window.frameTop > 4)
    desktop.Click(window.x + window.width / 2, window.y - window.frameTop / 2);
  desktop.Settle();
  ExpectAFailureIsOutlived(
      desktop, suite, window, [&] { desktop.Key(key); }, key, what, screenshot);
}

}  // namespace vx::test::journey
