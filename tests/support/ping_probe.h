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
  int Answered() const { return answered_.load(); }

 private:
  void Run();

  void* x_ = nullptr;
  unsigned long window_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<long long> longestMs_{0};
  std::atomic<long long> pendingSinceMs_{-1};  // steady-clock ms of the unanswered ping, or -1
  std::thread thread_;
};

}  // namespace vx::test::journey
