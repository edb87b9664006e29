// FileLoader: brings files into the series collection for the main window. One loader thread at
// a time walks a folder (optionally with its sub-folders) or a list of paths, offers every path
// to SeriesCollection::AddFile and reports its progress to the window:
//   WM_LOAD_PROGRESS  w 1 start (l entries), 2 step (l entries done), 3 end (l 0); every folder
//                     level reports its own start, steps and end;
//   WM_LOAD_FINISHED  after a normal end; WM_LOAD_STOPPED after a stop by the close request.
// The collection itself tells the window about new series and images from inside AddFile.
// Entries come in the folder's own order. The walk descends only into real folders, never
// through a link (a link back up the tree would never end); links, pipes, sockets and folders
// are offered like files, and the collection refuses them without blocking.
//
// Threads.
//  - Start*, RunWhenIdle, RunPending and StopAndWait belong to the window's (UI) thread; the
//    walks run on the loader thread, or on the UI thread for the few loads done at once.
//  - The busy flag is the window's (shared with the merge worker): set here by the UI thread when
//    a load starts, cleared by the loader thread after its last use of the collection and before
//    its end report. The job (folder, recursive flag, file list) is written only while not busy.
//  - The stop request is the window's too: the UI thread writes 2 when the window closes; the
//    walks read it once per folder entry or file and end with kStopped.
//  - Files that arrive on the UI thread while a load runs (a path handed over by another
//    program, a received file, a single dropped file, a cached remote folder) must not be added
//    beside the loader: RunWhenIdle queues them, and the window's WM_LOAD_FINISHED handler runs
//    the queue (RunPending) once the busy flag is down. Since the loader clears the flag only
//    after its last AddFile and FinishAll, and the queue is touched by the UI thread alone, a
//    queued job never overlaps a load, and jobs run in the order they arrived.
//  - Reports are sent (the loader waits for the handler) except the steps, which are posted: a
//    step only moves the progress bar, and waiting for each one would hold the loader up for
//    nothing. Posted messages are handled in order and before any later sent one, so the bar
//    still sees start, steps and end in that order. With a step interval, a level reports its
//    first step and then at most one step per interval: every report wakes the window's thread,
//    and a bar cannot show thousands of steps a second anyway.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class MessageTarget;
}

namespace vx {

class SeriesCollection;

// Entries of a file list that were not loaded, told once at the end of the load: how many, and
// the first kNotLoadedNamed of them each with its reason.
inline constexpr char kEntriesNotLoadedFormat[] = "%d 个文件未加载：%s";
inline constexpr char kEntryMissingReason[] = "文件不存在";
inline constexpr char kEntryUnreadableReason[] = "文件无法读取";
inline constexpr char kEntryNotDicomReason[] = "不是可显示的DICOM文件";
inline constexpr char kEntryTooLongReason[] = "路径超过 1022 个字符";
inline constexpr std::size_t kNotLoadedNamed = 5;

// An entry left out of a load: its name as the user knows it, and why.
struct NotLoadedEntry {
  std::string name;
  std::string reason;
};

// The notice for `entries` ("" when none).
std::string NotLoadedText(const std::vector<NotLoadedEntry>& entries);

class FileLoader {
 public:
  // What the walks return when the stop request ended them.
  static constexpr std::int32_t kStopped = -1;
  // The value of the stop request that ends the walks (the window is closing).
  static constexpr int kStopClosing = 2;

  // `window` receives the reports; `collection` may be null (the walks then load nothing).
  // `busy` and `stopRequest` are the window's flags described above; all must outlive this.
  // `stepIntervalMs` 0 reports every step.
  FileLoader(platform::MessageTarget* window, SeriesCollection* collection, std::atomic<bool>& busy,
             std::atomic<int>& stopRequest, std::int64_t stepIntervalMs = 0);
  // StopAndWait.
  ~FileLoader();
  FileLoader(const FileLoader&) = delete;
  FileLoader& operator=(const FileLoader&) = delete;

  // ---- loads on the loader thread (UI thread calls) ----

  // Walks `folder` (its sub-folders too when `recursive`) on a new loader thread, or loads the
  // file list when `folder` is empty. False, and nothing changes, while a load or the merge
  // worker runs.
  bool Start(const std::string& folder, bool recursive);
  // The file list becomes these paths and the loader loads exactly them, in order (folders among
  // them are skipped). False, and the file list stays as it was, while a load or the merge
  // worker runs. `refused` are entries the caller could not take (told with those the load
  // cannot load, in one notice).
  bool StartFileList(std::vector<std::string> paths, std::vector<NotLoadedEntry> refused = {});
  bool Busy() const { return busy_.load(); }

  // The last job: its folder (empty for a file list), recursive flag and file list.
  const std::string& Folder() const { return folder_; }
  bool Recursive() const { return recursive_; }
  const std::vector<std::string>& FileList() const { return fileList_; }

  // ---- the walks (any thread; reports go to the window) ----

  // Entries of the folder, files and folders, with those of its sub-folders when `recursive`;
  // kStopped when the stop request came first. A folder that cannot be read has 0.
  std::int32_t CountFolderEntries(const std::string& folder, bool recursive);
  // Offers every entry (sub-folders first loaded entry by entry when `recursive`), finishes the
  // series and reports at every level; the number of entries offered, kStopped (no end report,
  // no finishing), or 0 without a collection. At the end, what the files could not give is told
  // once for the whole walk (SeriesCollection::ReportLoadProblems).
  std::int32_t LoadFolder(const std::string& folder, bool recursive);
  // Offers every path that is not a folder, finishes, reports and tells as LoadFolder; the number
  // offered, kStopped, or 0 without a collection. The paths that could not be loaded (missing,
  // unreadable, not a DICOM file the workbench shows), with `refused` before them, are told in
  // one notice after the collection's (files over the size limit are the collection's to tell).
  std::int32_t LoadFileList(const std::vector<std::string>& paths,
                            std::vector<NotLoadedEntry> refused = {});

  // ---- work that must not overlap a load (UI thread) ----

  // Runs `job` at once when no load runs and nothing waits before it; otherwise queues it
  // behind the waiting ones. True when it ran now.
  bool RunWhenIdle(std::function<void()> job);
  // Runs the queued jobs in order while no load runs; a job that starts a load leaves the rest
  // waiting for the next RunPending. Joins loader threads that have ended.
  void RunPending();
  std::size_t PendingCount() const { return pending_.size(); }

  // Ends a running load at its next entry without its end report (the window is going) and waits
  // for the thread, letting the window handle the reports it already sent meanwhile. Queued jobs
  // are dropped. Not from inside the window's handler of a loader report (the loader waits for
  // that handler to return).
  void StopAndWait();
  // True from StopAndWait on: the window ignores late reports then.
  bool ShuttingDown() const { return shuttingDown_.load(); }

 private:
  struct Run {
    std::thread thread;
    std::atomic<bool> exited{false};
  };

  bool StopRequested() const;
  // One level of LoadFolder.
  std::int32_t LoadFolderLevel(const std::string& folder, bool recursive);
  void Launch();
  void Report(std::uintptr_t kind, std::intptr_t value);
  void ThreadMain(Run* run);
  void ReapRuns();

  platform::MessageTarget* const window_;
  SeriesCollection* const collection_;
  std::atomic<bool>& busy_;
  std::atomic<int>& stopRequest_;
  std::atomic<bool> shuttingDown_{false};
  const std::thread::id uiThread_;  // the thread that made the loader
  const std::int64_t stepIntervalMs_;
  // When the walk last reported a step; used by the one thread walking (the loader thread, or the
  // UI thread while no load runs). Unset at the start of each level, so its first step always
  // shows (the steady clock's epoch is the boot, no time to measure from).
  std::optional<std::chrono::steady_clock::time_point> lastStep_;

  // The job; written by the UI thread only while not busy.
  std::string folder_;
  bool recursive_ = false;
  std::vector<std::string> fileList_;
  std::vector<NotLoadedEntry> listRefused_;

  // Loader threads not yet joined: a thread that has cleared the busy flag may still wait for the
  // window to handle its end report, so it is joined later, once it has exited.
  std::vector<std::unique_ptr<Run>> runs_;
  std::deque<std::function<void()>> pending_;  // UI thread only
  bool draining_ = false;
};

// Spaces out repaints that are asked for faster than anyone can see them (a new image every
// millisecond during a load): the first request after a quiet spell paints at once, later ones
// within the interval are folded into one paint at its end. UI thread; time in milliseconds of
// any steady clock.
class PaintPacer {
 public:
  explicit PaintPacer(std::int64_t intervalMs) : interval_(intervalMs) {}
  // 0: paint now. Above 0: paint after that many milliseconds (arrange a timer that calls Due).
  // Below 0: a paint is already arranged; nothing to do.
  std::int64_t Request(std::int64_t nowMs);
  // The arranged time has come: true when the caller must paint now.
  bool Due(std::int64_t nowMs);
  // A paint was done (by any path); resets the interval.
  void Painted(std::int64_t nowMs);
  // The next request paints at once (an arranged paint is dropped).
  void Reset() {
    last_ = INT64_MIN / 2;
    scheduled_ = false;
  }
  bool Scheduled() const { return scheduled_; }

 private:
  std::int64_t interval_;
  std::int64_t last_ = INT64_MIN / 2;
  bool scheduled_ = false;
};

}  // namespace vx
