// Work for the driver on a thread of its own, in a context that shares its objects with the one
// current on the calling thread: for calls that would hold the UI thread for long (a software
// rasteriser clears a new texture's storage in the call that makes it, a second or more for a
// large volume).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QOffscreenSurface;
class QOpenGLContext;

namespace platform {

class GlBackgroundTask {
 public:
  // On the GUI thread with one of our contexts current (GlCanvas, GlOffscreen). `work` runs on
  // a thread of its own with a context of the same share group current, followed by glFinish,
  // so what it made is complete once Done() is true; it returns whether it succeeded. Null when
  // there is no current context or the platform cannot run a context on another thread: the
  // caller then does the work itself.
  static std::unique_ptr<GlBackgroundTask> Start(std::function<bool()> work);

  // For the tests: when set, the thread of each task started afterwards calls the hook instead
  // of making its context and running the work itself. `run` does both (true when both
  // succeeded); `awaited` turns true once the starting thread waits for the task. The hook's
  // result is the task's: it may hold the work, watch where and how it runs, or refuse the
  // context by returning false without running it. Set on the GUI thread; empty to end.
  using TestHook =
      std::function<bool(const std::function<bool()>& run, const std::atomic<bool>& awaited)>;
  static void SetTestHook(TestHook hook);

  // Waits for the work; the object must go on the thread that started it.
  ~GlBackgroundTask();
  GlBackgroundTask(const GlBackgroundTask&) = delete;
  GlBackgroundTask& operator=(const GlBackgroundTask&) = delete;

  // The work has ended (whatever its outcome); what it made is visible to the other contexts
  // once they bind it again.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Waits for the end of the work; true when it succeeded (false also when its context could
  // not be made).
  bool Wait();

 private:
  GlBackgroundTask() = default;

  std::unique_ptr<QOffscreenSurface> surface_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> awaited_{false};
  bool succeeded_ = false;
};

}  // namespace platform
