/*
 * Runs one piece of work at a time on its own thread and hands the result back to the UI thread.
 * The worker stores a report or the latest progress line under the mutex and posts a message; the
 * window's thread then collects it with TakeReport or TakeProgress. The busy flag and the thread
 * handle are used outside the mutex, so Start, Stop and TakeReport belong to one thread.
 */
#include "launcher/transfer.h"

#include <system_error>

#include "platform/messages.h"

namespace vx::launcher {

TransferWorker::TransferWorker(platform::MessageTarget* window) : owner_(window), window_(window) {}

TransferWorker::~TransferWorker() { Stop(); }

void TransferWorker::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    window_ = nullptr;
  }
  cancel_ = true;
  // The join is made without the mutex, which the worker needs for its last steps; holding it here
  // would deadlock.
  if (thread_.joinable()) thread_.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  report_.reset();
  progress_.reset();
  progressPosted_ = false;
  window_ = owner_;
  cancel_ = false;
  busy_ = false;
}

bool TransferWorker::Start(Work work, std::uint32_t message, std::uint32_t progressMessage) {
  if (busy_) return false;
  // The previous worker posted its report and ended; its thread only has to be collected.
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  try {
    thread_ = std::thread([this, work = std::move(work), message, progressMessage] {
      const Progress progress = [this, progressMessage](std::string line) {
        if (progressMessage == 0) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (window_ == nullptr) return;
        progress_ = std::move(line);
        // One message on its way is enough: it takes whatever is latest when it arrives.
        if (!progressPosted_) platform::PostMessage(window_, progressMessage);
        progressPosted_ = true;
      };
      TransferReport report = work(cancel_, progress);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (window_ == nullptr) return;
      report_ = std::move(report);
      platform::PostMessage(window_, message);
    });
  } catch (const std::system_error&) {
    busy_ = false;
    return false;
  }
  return true;
}

std::optional<std::string> TransferWorker::TakeProgress() {
  const std::lock_guard<std::mutex> lock(mutex_);
  progressPosted_ = false;
  std::optional<std::string> line;
  line.swap(progress_);
  return line;
}

std::optional<TransferReport> TransferWorker::TakeReport() {
  std::optional<TransferReport> report;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    report.swap(report_);
  }
  if (!report) return report;
  // The report is stored in the worker's last steps, so this join is short.
  if (thread_.joinable()) thread_.join();
  busy_ = false;
  return report;
}

}  // namespace vx::launcher
