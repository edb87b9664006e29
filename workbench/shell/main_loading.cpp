// The main window's ways of bringing files in: the open-files and open-folder commands, dropped
// files and folders, and single files added at once. The walking itself is FileLoader's.
#include "workbench/shell/main_dialog.h"

#include <QThread>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

#include "platform/gui/filedialogs.h"
#include "shared/utility.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

constexpr char kOpenFilesFilter[] = "All Files(*.*)|*.*||";
constexpr char kOpenFolderTitle[] = "选择打开路径";
constexpr char kLoadingCaption[] = "加载中...";

// The folder of the file last chosen alone in the open-files dialog: where that dialog starts
// the next time. Kept for the process only; UI thread.
std::string& LastOpenFilesFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

bool CvxSlicoraDlg::StartLoader(const std::string& folder, int recursive) {
  if (!loader_ || !loader_->Start(folder, recursive == 1)) return false;
  SetItemText(kOpenFiles, kLoadingCaption);
  KeepPollingDuringLoad(true);
  return true;
}

bool CvxSlicoraDlg::StartLoadingFiles(std::vector<std::string> paths,
                                      std::vector<NotLoadedEntry> refused) {
  if (!loader_ || !loader_->StartFileList(std::move(paths), std::move(refused))) return false;
  SetItemText(kOpenFiles, kLoadingCaption);
  KeepPollingDuringLoad(true);
  return true;
}

// The collection's notice of every image waits for this thread's handler. A thread asleep in
// its event loop takes a tenth of a millisecond or more to wake, every time: for files that
// take a quarter of a millisecond to read, that alone made a load half again as long. So while
// a load runs, a zero timer keeps the loop turning and the reports are picked up at once. It
// costs one processor while the load runs; with a single one it would only slow the loader.
void CvxSlicoraDlg::KeepPollingDuringLoad(bool on) {
  if (on && QThread::idealThreadCount() < 2) return;
  if (loadPoll_ == nullptr) {
    if (!on) return;
    loadPoll_ = new QTimer(this);
    loadPoll_->setInterval(0);
  }
  if (on)
    loadPoll_->start();
  else
    loadPoll_->stop();
}

void CvxSlicoraDlg::AddFileNow(const std::string& path) {
  if (!collection_ || !loader_) return;
  loader_->RunWhenIdle([this, path] {
    collection_->AddFile(path);
    collection_->FinishAll();
    collection_->ReportLoadProblems();
  });
}

void CvxSlicoraDlg::OpenFiles() {
  if (updateCheckRunning_) return;
  std::vector<std::string> chosen =
      platform::AskOpenFiles(this, "", kOpenFilesFilter, LastOpenFilesFolder(), true);
  if (chosen.empty()) return;
  if (chosen.size() == 1) {
    // One file stands for its whole folder, without sub-folders.
    const std::string folder = GetFileFolder(chosen.front());
    if (folder.empty()) return;  // a path beyond the system's limits names no folder
    LastOpenFilesFolder() = folder;
    StartLoader(folder, 0);
    return;
  }
  StartLoadingFiles(std::move(chosen));
}

void CvxSlicoraDlg::OpenFolder() {
  const std::optional<std::string> folder = platform::AskFolder(this, kOpenFolderTitle, "");
  if (folder && !folder->empty()) StartLoader(*folder, 1);
}

void CvxSlicoraDlg::OnDropFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (paths.size() > 1) {
    // Folders among several items are skipped by the file-list load.
    StartLoadingFiles(paths);
    return;
  }
  const std::string& path = paths.front();
  if (FolderExists(path)) {
    StartLoader(path, 1);
  } else if (Settings().DragOneFile == 1) {
    AddFileNow(path);
  } else {
    const std::string folder = GetFileFolder(path);
    if (!folder.empty()) StartLoader(folder, 0);
  }
}

}  // namespace vx
