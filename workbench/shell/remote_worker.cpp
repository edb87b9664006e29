#include "workbench/shell/remote_worker.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "platform/gui/msgbox.h"
#include "platform/http.h"
#include "shared/notices.h"
#include "workbench/messages.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/file_loader.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/progress_dialog.h"
#include "workbench/shell/startup.h"

namespace vx {

namespace {

constexpr char kSearchFailed[] = "远程查询失败：";
constexpr char kDownloadFailed[] = "远程下载失败：";
constexpr char kSearchRunning[] = "正在查询远程服务器，请等这次查询结束后再查询或下载。";
constexpr char kDownloadRunning[] = "正在下载检查，请等下载结束（或取消下载）后再查询或下载。";
constexpr char kCancelling[] = "正在取消下载...";
constexpr char kTooManyStudies[] = "服务器的应答列出的检查太多，只列出了前%zu个，请缩小查询范围";

// The expected archive size from the record's text: a decimal number of any size; 0 (nothing
// expected) for anything else.
std::int64_t ZipSizeOf(const std::string& text) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return end != text.c_str() && v > 0 ? v : 0;
}

// The folders the open series read their files from, and the one a load walks now: a download
// never replaces what they read.
std::vector<std::string> FoldersInUse(CvxSlicoraDlg& window) {
  std::set<std::string> folders;
  if (SeriesCollection* collection = window.Collection())
    for (std::int32_t i = 0; i < collection->GetCount(); ++i)
      if (FileEntity* series = collection->GetAt(i))
        for (std::int32_t k = 0; k < series->GetImageCount(); ++k) {
          const std::string path = series->GetImagePath(k);
          const std::size_t slash = path.rfind('/');
          if (slash != std::string::npos) folders.insert(path.substr(0, slash));
        }
  if (FileLoader* loader = window.Loader(); loader != nullptr && loader->Busy())
    folders.insert(loader->Folder());
  return {folders.begin(), folders.end()};
}

}  // namespace

RemoteFieldKeys FieldKeysOf(const RemoteArchiveProfile& p) {
  RemoteFieldKeys k;
  k.studyId = p.StudyIDKey;
  k.patientId = p.PatientIDKey;
  k.patientName = p.PatientNameKey;
  k.patientSex = p.PatientSexKey;
  k.modality = p.ModalityKey;
  k.studyDate = p.StudyDateKey;
  k.patientFileSize = p.PatientFileSizeKey;
  k.patientBirthday = p.PatientBirthdayKey;
  k.zipFileSize = p.ZipFileSizeKey;
  k.uploadDate = p.UploadDateKey;
  k.uploadTime = p.UploadTimeKey;
  return k;
}

std::string QueryBody(const RemoteArchiveProfile& p, const std::string& patientId,
                      const std::string& patientName, const std::string& studyType,
                      const std::string& studyDate) {
  const std::pair<const std::string*, const std::string*> fields[] = {
      {&p.PatientIDKey, &patientId},
      {&p.PatientNameKey, &patientName},
      {&p.ModalityKey, &studyType},
      {&p.StudyDateKey, &studyDate},
  };
  for (const auto& [key, text] : fields)
    if (!text->empty()) return platform::FormEncode({{*key, *text}});
  return {};
}

RemoteStudyTexts TextsOf(const RemoteStudyRecord& r) {
  RemoteStudyTexts t;
  t.patientName = r.patientName;
  t.patientSex = r.patientSex;
  t.modality = r.modality;
  t.studyDate = r.studyDate;
  t.patientId = r.patientId;
  t.patientFileSize = r.patientFileSize;
  t.patientBirthday = r.patientBirthday;
  t.studyId = r.studyId;
  t.zipFileSize = r.zipFileSize;
  t.uploadDate = r.uploadDate;
  t.uploadTime = r.uploadTime;
  return t;
}

RemoteWorker::RemoteWorker(CvxSlicoraDlg& window, std::atomic<bool>& busy)
    : window_(window), busy_(busy) {}

RemoteWorker::~RemoteWorker() { Cancel(); }

void RemoteWorker::Cancel() {
  ++addRound_;  // studies still to be added are dropped
  pendingTexts_ = {};
  pendingAt_ = 0;
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
  cancel_ = false;
  closeWhenDone_ = false;
  cancelledByUser_ = false;
  if (operation_ != Operation::kNone) {
    // Only the bar's own button: the progress window may already be gone with the window, and a
    // "取消" left on it finds no download to stop.
    if (operation_ == Operation::kSearch) ShowRunning(operation_, false);
    operation_ = Operation::kNone;
    busy_ = false;
  }
}

void RemoteWorker::ShowRunning(Operation operation, bool running) {
  if (operation == Operation::kSearch) window_.ShowRemoteSearching(running);
  if (operation == Operation::kDownload)
    if (CProgressDialog* progress = window_.ProgressWindow())
      progress->SetCancelAction(running ? std::function<void()>([this] { CancelDownload(); })
                                        : std::function<void()>());
}

void RemoteWorker::TellBusy() {
  if (operation_ == Operation::kNone) return;
  Notify(operation_ == Operation::kSearch ? kSearchRunning : kDownloadRunning, kWorkbenchAppTitle,
         platform::MB_OK | platform::MB_ICONINFORMATION);
}

void RemoteWorker::CancelDownload() {
  if (operation_ != Operation::kDownload || closeWhenDone_) return;
  cancelledByUser_ = true;
  cancel_ = true;
  if (CProgressDialog* progress = window_.ProgressWindow()) progress->SetText(kCancelling);
}

void RemoteWorker::StopForClose() {
  if (operation_ == Operation::kNone) return;
  closeWhenDone_ = true;
  cancel_ = true;
}

void RemoteWorker::Launch(Operation operation, std::function<void()> work) {
  if (thread_.joinable()) thread_.join();  // an earlier thread that has posted its end
  // A stop asked of an earlier operation is no stop of this one.
  cancel_ = false;
  closeWhenDone_ = false;
  cancelledByUser_ = false;
  operation_ = operation;
  busy_ = true;
  ShowRunning(operation, true);
  const std::uintptr_t number = ++launched_;
  thread_ = std::thread([this, number, work = std::move(work)] {
    work();
    platform::PostMessage(this, kOperationDone, number);
  });
}

bool RemoteWorker::StartSearch(const std::string& body) {
  if (busy_ || body.empty()) return false;
  const RemoteArchiveProfile& profile = RemoteProfile();
  RemoteSearchJob job;
  job.url = profile.SearchRequest;
  job.body = body;
  job.keys = FieldKeysOf(profile);
  job.transport = transport_;
  job.transport.cancelFlag = &cancel_;
  if (Settings().ReceiveJsonSaveOut != 0) job.replyCopyFolder = window_.Launches().programFolder;
  Launch(Operation::kSearch, [this, job = std::move(job)] {
    searchOutcome_ = RunRemoteSearch(job);
    // The panels' texts too, here: the window's thread only adds them.
    searchTexts_.clear();
    searchTexts_.reserve(searchOutcome_.studies.Count());
    for (const RemoteStudyRecord& r : searchOutcome_.studies.Records())
      searchTexts_.push_back(TextsOf(r));
  });
  return true;
}

void RemoteWorker::OfferAgain(int panelId) {
  if (ListShowPanel* view = window_.ListShow().PanelView())
    if (StudyPanel* panel = view->PanelById(panelId)) panel->downloadMark = 1;
  window_.ListShow().Paint();
}

void RemoteWorker::Fail(const std::string& text) {
  failure_ = text;
  Notify(text, kWorkbenchAppTitle, platform::MB_OK | platform::MB_ICONWARNING);
}

bool RemoteWorker::RequestDownload(int panelId) {
  ListShowPanel* view = window_.ListShow().PanelView();
  StudyPanel* panel = view != nullptr ? view->PanelById(panelId) : nullptr;
  if (panel == nullptr) return false;
  // A request while another operation runs is not taken, and the user hears why; the panel
  // keeps offering its study.
  if (busy_) {
    OfferAgain(panelId);
    TellBusy();
    return false;
  }
  const RemoteArchiveProfile& profile = RemoteProfile();
  const RemoteStudyRecord* record = studies_.FindByStudyId(panel->studyId);
  RemoteDownloadJob job;
  if (record == nullptr || ExpandRemoteTemplate(profile.DownloadFormat, job.body, record,
                                                TemplateValues::kFormEncoded) == 0) {
    OfferAgain(panelId);
    Fail(std::string(kDownloadFailed) + "服务器记录中没有该检查的下载请求");
    return false;
  }
  // The name comes from the server's values: one that could leave the download folder is
  // refused here (and again, whole, by the download itself).
  if (ExpandRemoteTemplate(profile.SaveFilenameFormat, job.archiveName, record,
                           TemplateValues::kFileName) == 0) {
    OfferAgain(panelId);
    Fail(std::string(kDownloadFailed) + "下载文件名无效");
    return false;
  }
  job.record = RemoteRecordText(*record);
  job.url = profile.DownloadRequest;
  job.downloadPath = Settings().DownloadPath;
  job.expectedSize = ZipSizeOf(record->zipFileSize);
  job.keepDays = Settings().DataKeepDays;
  job.chunkSize = profile.TempReadBufferSize;
  job.transport = transport_;
  job.transport.cancelFlag = &cancel_;
  job.limits = limits_;
  job.foldersInUse = FoldersInUse(window_);
  downloadPanel_ = panelId;
  Launch(Operation::kDownload, [this, job = std::move(job)] {
    platform::MessageTarget* window = &window_;
    downloadOutcome_ = RunRemoteDownload(
        job,
        [window](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
          platform::PostMessage(window, msg, w, l);
        },
        [this] { return Stopping(); });
  });
  return true;
}

intptr_t RemoteWorker::OnMessage(std::uint32_t msg, std::uintptr_t number, std::intptr_t) {
  if (msg == kAddPanels) {
    // Never beside a load or a merge either.
    if (FileLoader* loader = window_.Loader())
      loader->RunWhenIdle([this, number] { AddSomePanels(number); });
    else
      AddSomePanels(number);
    return 0;
  }
  // The end of a thread that Cancel joined (its outcome dropped) or of an earlier one.
  if (msg != kOperationDone || number != launched_ || operation_ == Operation::kNone) return 0;
  if (thread_.joinable()) thread_.join();
  const Operation done = operation_;
  ShowRunning(done, false);
  operation_ = Operation::kNone;
  busy_ = false;
  if (closeWhenDone_) {
    // The window is closing: its outcome is of no use, and the refused close is made now.
    closeWhenDone_ = false;
    cancel_ = false;
    searchOutcome_ = {};
    searchTexts_.clear();
    downloadOutcome_ = {};
    downloadPanel_ = -1;
    if (CProgressDialog* progress = window_.ProgressWindow()) progress->ShowWindow(false);
    platform::PostMessage(&window_, platform::WM_CLOSE);
    return 0;
  }
  cancel_ = false;
  if (done == Operation::kSearch) FinishSearch();
  if (done == Operation::kDownload) FinishDownload();
  return 0;
}

void RemoteWorker::FinishSearch() {
  RemoteSearchOutcome outcome = std::move(searchOutcome_);
  std::vector<RemoteStudyTexts> texts = std::move(searchTexts_);
  searchTexts_.clear();
  if (!outcome.ok) {
    ++finished_;
    Fail(kSearchFailed + outcome.reason);
    return;
  }
  failure_.clear();
  // The new studies replace the loaded series, but never beside a load or a merge that uses them.
  auto apply = [this, studies = std::move(outcome.studies), texts = std::move(texts)]() mutable {
    studies_ = std::move(studies);
    ListShowManager& list = window_.ListShow();
    if (ListShowPanel* view = list.PanelView()) view->Clear();
    if (SeriesCollection* collection = window_.Collection()) collection->Clear();
    pendingTexts_ = std::move(texts);
    pendingAt_ = 0;
    AddSomePanels(++addRound_);
  };
  if (FileLoader* loader = window_.Loader())
    loader->RunWhenIdle(std::move(apply));
  else
    apply();
}

void RemoteWorker::AddSomePanels(std::uintptr_t round) {
  // A later search or the window's end replaced these studies.
  if (round != addRound_) return;
  const std::size_t end = std::min(pendingTexts_.size(), pendingAt_ + kPanelsPerTurn);
  if (ListShowPanel* view = window_.ListShow().PanelView()) {
    std::vector<RemoteStudyTexts> some(
        std::make_move_iterator(pendingTexts_.begin() + static_cast<std::ptrdiff_t>(pendingAt_)),
        std::make_move_iterator(pendingTexts_.begin() + static_cast<std::ptrdiff_t>(end)));
    view->AddRemoteRecords(some);
  }
  pendingAt_ = end;
  window_.UpdatePatientCount();
  if (pendingAt_ < pendingTexts_.size()) {
    // The window answers its user between two turns, and draws what is there so far.
    platform::PostMessage(this, kAddPanels, round);
    return;
  }
  pendingTexts_ = {};
  pendingAt_ = 0;
  platform::SendMessage(&window_, WM_REMOTE_SEARCH_DONE);
  // The reply held more studies than a list takes: the user hears how many are listed.
  if (studies_.More())
    Notify(platform::Format(kTooManyStudies, studies_.Count()), kWorkbenchAppTitle,
           platform::MB_OK | platform::MB_ICONINFORMATION);
  ++finished_;
}

void RemoteWorker::FinishDownload() {
  RemoteDownloadOutcome outcome = std::move(downloadOutcome_);
  const int panelId = downloadPanel_;
  downloadPanel_ = -1;
  const bool cancelled = cancelledByUser_;
  cancelledByUser_ = false;
  ++finished_;
  if (!outcome.Ok()) {
    if (CProgressDialog* progress = window_.ProgressWindow()) progress->ShowWindow(false);
    OfferAgain(panelId);
    // The user stopped it: nothing to tell.
    if (cancelled)
      failure_ = kDownloadFailed + outcome.reason;
    else
      Fail(kDownloadFailed + outcome.reason);
    return;
  }
  failure_.clear();
  if (outcome.kind == RemoteDownloadOutcome::Kind::kCached) {
    window_.SetCachedRemoteFolder(outcome.folder);
    platform::SendMessage(&window_, WM_REMOTE_CACHED_FOLDER_READY);
  } else {
    window_.SetRemoteUnzipFolder(outcome.folder);
    platform::SendMessage(&window_, WM_REMOTE_FOLDER_READY);
  }
}

}  // namespace vx
