// The update dialog's worker: one transfer at a time on a thread of its own, whose report waits
// here until the dialog takes it on the completion message.
//
// The worker never touches the dialog: it works on copies, and its only way back is a message
// posted to the dialog. The dialog owns the worker and stops it as it closes: Stop cuts that way
// back (under the lock the worker posts under), asks the transfer to end (a transfer notices
// within about a second, a stalled site included), waits for the thread and drops a report that
// was not taken, so a message already on its way finds nothing; the destructor does the same.
// A message still queued when the dialog is destroyed goes with the dialog's receiver.
//
// UI thread (the dialog's), except the work itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {
class MessageTarget;
}

namespace vx::launcher {

struct TransferReport {
  bool ok = false;
  std::string log;  // lines for the dialog's log
};

class TransferWorker {
 public:
  // What the work shows while it runs (one line); the latest waits for the dialog.
  using Progress = std::function<void(std::string line)>;
  // The work runs on the worker thread; `cancel` is set when the dialog goes.
  using Work =
      std::function<TransferReport(const std::atomic<bool>& cancel, const Progress& progress)>;

  explicit TransferWorker(platform::MessageTarget* window);
  ~TransferWorker();
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  // A transfer was started and its report not yet taken.
  bool Busy() const { return busy_; }
  // Starts the work and posts `message` (w 0, l 0) to the window when it is done, and
  // `progressMessage` (when not 0) whenever the work showed a line and none is waiting. A request
  // made while another is pending is dropped: false, nothing started. False too when no thread
  // could be had.
  bool Start(Work work, std::uint32_t message, std::uint32_t progressMessage = 0);
  // On the completion message: the report, and the worker is free again. Nothing when no
  // report waits.
  std::optional<TransferReport> TakeReport();
  // On the progress message: the latest line shown, if one waits.
  std::optional<std::string> TakeProgress();
  // Ends the transfer under way, if any, and waits for it; nothing reaches the window from it.
  // The worker is free afterwards and may be started again.
  void Stop();

 private:
  std::mutex mutex_;
  platform::MessageTarget* const owner_;
  platform::MessageTarget* window_ = nullptr;  // null while the worker is being stopped
  std::optional<TransferReport> report_;
  std::optional<std::string> progress_;
  bool progressPosted_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
  bool busy_ = false;
};

}  // namespace vx::launcher
