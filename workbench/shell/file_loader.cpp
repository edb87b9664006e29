#include "workbench/shell/file_loader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

#include "platform/files.h"
#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/notices.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/dicom_file_analyzer_settings.h"
#include "workbench/series/series_collection.h"

namespace vx {

namespace {

// Progress kinds of WM_LOAD_PROGRESS.
constexpr std::uintptr_t kProgressStart = 1;
constexpr std::uintptr_t kProgressStep = 2;
constexpr std::uintptr_t kProgressEnd = 3;

std::string Join(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A folder the walk descends into: a real folder, never a link to one, so that a link back up
// the tree cannot make the walk endless. Links and everything else are offered as entries.
bool IsRealFolder(const std::string& folder, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return lstat(Join(folder, entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// An open folder search, closed when it goes.
class FolderSearch {
 public:
  explicit FolderSearch(const std::string& folder) : dir_(opendir(folder.c_str())) {}
  ~FolderSearch() {
    if (dir_ != nullptr) closedir(dir_);
  }
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;
  // The next entry in the folder's own order, or null at the end (or when it cannot be read).
  const dirent* Next() { return dir_ != nullptr ? readdir(dir_) : nullptr; }

 private:
  DIR* dir_;
};

// Why the collection took nothing from the file at `path`; nullptr when the collection tells it
// itself (a file over the size limit).
const char* NotLoadedReason(const std::string& path) {
  const platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd) return file.error == ENOENT ? kEntryMissingReason : kEntryUnreadableReason;
  if (file.size > CurrentDicomReaderOptions().fileLoadMaxSize) return nullptr;
  return kEntryNotDicomReason;
}

}  // namespace

std::string NotLoadedText(const std::vector<NotLoadedEntry>& entries) {
  if (entries.empty()) return {};
  std::string names;
  for (std::size_t i = 0; i < entries.size() && i < kNotLoadedNamed; ++i)
    names += (i == 0 ? "" : "、") + entries[i].name + "（" + entries[i].reason + "）";
  if (entries.size() > kNotLoadedNamed) names += "等";
  const int count = entries.size() > INT32_MAX ? INT32_MAX : static_cast<int>(entries.size());
  return platform::Format(kEntriesNotLoadedFormat, count, names.c_str());
}

FileLoader::FileLoader(platform::MessageTarget* window, SeriesCollection* collection,
                       std::atomic<bool>& busy, std::atomic<int>& stopRequest,
                       std::int64_t stepIntervalMs)
    : window_(window),
      collection_(collection),
      busy_(busy),
      stopRequest_(stopRequest),
      uiThread_(std::this_thread::get_id()),
      stepIntervalMs_(stepIntervalMs) {}

FileLoader::~FileLoader() { StopAndWait(); }

bool FileLoader::StopRequested() const {
  return stopRequest_.load() == kStopClosing || shuttingDown_.load();
}

// ---- starting ------------------------------------------------------------------------------

bool FileLoader::Start(const std::string& folder, bool recursive) {
  if (busy_.load() || shuttingDown_.load()) return false;
  folder_ = folder;
  recursive_ = recursive;
  Launch();
  return true;
}

bool FileLoader::StartFileList(std::vector<std::string> paths,
                               std::vector<NotLoadedEntry> refused) {
  if (busy_.load() || shuttingDown_.load()) return false;
  folder_.clear();
  recursive_ = false;
  fileList_ = std::move(paths);
  listRefused_ = std::move(refused);
  Launch();
  return true;
}

void FileLoader::Launch() {
  ReapRuns();
  busy_ = true;
  auto run = std::make_unique<Run>();
  Run* raw = run.get();
  runs_.push_back(std::move(run));
  raw->thread = std::thread([this, raw] { ThreadMain(raw); });
}

void FileLoader::ThreadMain(Run* run) {
  const std::int32_t result =
      folder_.empty() ? LoadFileList(fileList_, listRefused_) : LoadFolder(folder_, recursive_);
  // The collection is not touched after this point: queued work may run from here on.
  busy_ = false;
  if (!shuttingDown_.load())
    platform::SendMessage(window_, result == kStopped ? WM_LOAD_STOPPED : WM_LOAD_FINISHED);
  run->exited = true;
}

void FileLoader::ReapRuns() {
  for (auto it = runs_.begin(); it != runs_.end();) {
    if ((*it)->exited.load()) {
      (*it)->thread.join();
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
}

void FileLoader::StopAndWait() {
  shuttingDown_ = true;
  pending_.clear();
  // A loader blocked in a report waits for this thread to handle it.
  for (const auto& run : runs_)
    while (!run->exited.load()) {
      platform::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  for (const auto& run : runs_) run->thread.join();
  runs_.clear();
}

// ---- reports -------------------------------------------------------------------------------

void FileLoader::Report(std::uintptr_t kind, std::intptr_t value) {
  if (window_ == nullptr) return;
  if (stepIntervalMs_ > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (kind != kProgressStep) {
      // Each level shows its first step, and the parent its next one after a sub-folder.
      lastStep_.reset();
    } else {
      if (lastStep_ && now - *lastStep_ < std::chrono::milliseconds(stepIntervalMs_)) return;
      lastStep_ = now;
    }
  }
  if (kind == kProgressStep && std::this_thread::get_id() != uiThread_)
    platform::PostMessage(window_, WM_LOAD_PROGRESS, kind, value);
  else
    platform::SendMessage(window_, WM_LOAD_PROGRESS, kind, value);
}

// ---- the walks -----------------------------------------------------------------------------

std::int32_t FileLoader::CountFolderEntries(const std::string& folder, bool recursive) {
  std::int32_t count = 0;
  FolderSearch search(folder);
  while (const dirent* entry = search.Next()) {
    if (StopRequested()) return kStopped;
    if (IsDotEntry(entry->d_name)) continue;
    if (recursive && IsRealFolder(folder, entry)) {
      const std::int32_t inside = CountFolderEntries(Join(folder, entry->d_name), true);
      if (inside == kStopped) return kStopped;
      count += inside;
    }
    ++count;
  }
  return count;
}

std::int32_t FileLoader::LoadFolder(const std::string& folder, bool recursive) {
  const std::int32_t done = LoadFolderLevel(folder, recursive);
  // Once for the whole walk, not for each of its levels.
  if (done != kStopped && collection_ != nullptr) collection_->ReportLoadProblems();
  return done;
}

std::int32_t FileLoader::LoadFolderLevel(const std::string& folder, bool recursive) {
  if (collection_ == nullptr) return 0;
  // A stop during the count ends the walk at the first entry below.
  Report(kProgressStart, CountFolderEntries(folder, recursive));
  std::int32_t done = 0;
  FolderSearch search(folder);
  while (const dirent* entry = search.Next()) {
    if (StopRequested()) return kStopped;
    if (IsDotEntry(entry->d_name)) continue;
    const std::string path = Join(folder, entry->d_name);
    if (recursive && IsRealFolder(folder, entry)) {
      const std::int32_t inside = LoadFolderLevel(path, true);
      if (inside == kStopped) return kStopped;
      done += inside;
    }
    Report(kProgressStep, done);
    // A folder is offered too: the collection cannot read it as a file and refuses it.
    collection_->AddFile(path);
    ++done;
  }
  collection_->FinishAll();
  Report(kProgressEnd, 0);
  return done;
}

std::int32_t FileLoader::LoadFileList(const std::vector<std::string>& paths,
                                      std::vector<NotLoadedEntry> refused) {
  if (collection_ == nullptr) return 0;
  Report(kProgressStart, static_cast<std::intptr_t>(paths.size()));
  std::int32_t offered = 0;
  std::vector<NotLoadedEntry> notLoaded = std::move(refused);
  for (const std::string& path : paths) {
    if (StopRequested()) return kStopped;
    if (FolderExists(path)) continue;
    Report(kProgressStep, offered);
    if (collection_->AddFile(path) != 0) {
      // Each one the user named is accounted for: a list that loads less than it names says so.
      if (const char* reason = NotLoadedReason(path))
        notLoaded.push_back({GetFileNameWithExt(path), reason});
    }
    ++offered;
  }
  collection_->FinishAll();
  Report(kProgressEnd, 0);
  collection_->ReportLoadProblems();
  if (!notLoaded.empty())
    Notify(NotLoadedText(notLoaded), kBatchNoticeCaption,
           platform::MB_OK | platform::MB_ICONWARNING);
  return offered;
}

// ---- work that waits for the loader --------------------------------------------------------

bool FileLoader::RunWhenIdle(std::function<void()> job) {
  if (shuttingDown_.load()) return false;
  RunPending();
  if (busy_.load() || !pending_.empty() || draining_) {
    pending_.push_back(std::move(job));
    return false;
  }
  job();
  return true;
}

void FileLoader::RunPending() {
  if (draining_) return;  // a job's own reports reached the window's handler again
  ReapRuns();
  draining_ = true;
  while (!pending_.empty() && !busy_.load() && !shuttingDown_.load()) {
    std::function<void()> job = std::move(pending_.front());
    pending_.pop_front();
    job();
  }
  draining_ = false;
}

// ---- PaintPacer ----------------------------------------------------------------------------

std::int64_t PaintPacer::Request(std::int64_t nowMs) {
  if (scheduled_) return -1;
  const std::int64_t wait = last_ + interval_ - nowMs;
  if (wait <= 0) return 0;
  scheduled_ = true;
  return wait;
}

bool PaintPacer::Due(std::int64_t) {
  if (!scheduled_) return false;  // a paint came first
  scheduled_ = false;
  return true;
}

void PaintPacer::Painted(std::int64_t nowMs) {
  last_ = nowMs;
  scheduled_ = false;
}

}  // namespace vx
