// PingProbe: whether a window's program keeps answering, the way a window manager tells a hung
// program: _NET_WM_PING sent to the window one after another (the next about 100 ms after the
// last answer), each answer's wait measured. A program answers on its user-interface thread, so
// the longest wait is the longest the program left its user without an answer.
//
// The probe runs on a thread of its own with its own connection to the display, from its
// construction to its destruction.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace vx::test::journey {

// Sends the window one _NET_WM_PING and waits for its answer: true once the window's program has
// taken every input event sent before (it answers in turn, on its user-interface thread); false
// when no answer came within `timeout` (stretched as the journeys' waits are).
bool AnswersPing(const std::string& display, unsigned long window,
                 std::chrono::milliseconds timeout);

class PingProbe {
 public:
  PingProbe(const std::string& display, unsigned long window);
  ~PingProbe();
  PingProbe(const PingProbe&) = delete;
  PingProbe& operator=(const PingProbe&) = delete;

  // The connection was made and the window asks for pings (_NET_WM_PING in WM_PROTOCOLS).
  bool ok() const { return ok_; }
  // The longest wait for an answer so far; a ping still unanswered counts with its age.
  std::chrono::milliseconds Longest() const;
  // All the waits so far together, the unanswered ping's age with them: about the time the
  // program was busy on its user-interface thread while it was watched.
  std::chrono::milliseconds Waited() const;
  int Answered() const { return answered_.load(); }

 private:
  void Run();

  void* x_ = nullptr;
  unsigned long window_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<long long> longestMs_{0};
  std::atomic<long long> waitedMs_{0};
  std::atomic<long long> pendingSinceMs_{-1};  // steady-clock ms of the unanswered ping, or -1
  std::thread thread_;
};

}  // namespace vx::test::journey
