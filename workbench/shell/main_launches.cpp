// The main window's program launches, the exchange-file import, the upload and the update check
// (the work itself is in program_launches.h, exchange_file.h and update_check.h), and the
// actions of its close sequence (close_actions.h).
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>

#include "platform/gui/results.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/advanced_dialog.h"
#include "workbench/shell/close_actions.h"
#include "workbench/shell/exchange_file.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/merge_worker.h"
#include "workbench/shell/start_remote_dialog.h"
#include "workbench/shell/value_reversal_dialog.h"

namespace vx {

namespace {

// A pause on the UI thread that keeps paints and timers going (no clicks: they could re-enter).
void PauseWithPaints(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < until);
}

}  // namespace

LaunchContext CvxSlicoraDlg::Launches() const {
  LaunchContext context = launch_;
  // The settings' folder is the program folder (it is unless a test says otherwise).
  if (!launchSet_) context.programFolder = configFolder_;
  return context;
}

void CvxSlicoraDlg::SetLaunchContext(LaunchContext context) {
  launch_ = std::move(context);
  launchSet_ = true;
}

void CvxSlicoraDlg::SetUpdateSite(std::string site, int readTimeoutMs) {
  updateJob_.site = std::move(site);
  updateJob_.readTimeoutMs = readTimeoutMs;
}

FileEntity* CvxSlicoraDlg::SelectedSeries() {
  ListShowInterface* view = list_.ActiveView();
  if (view == nullptr || !collection_) return nullptr;
  const int id = view->SelectedSeriesId();
  return id < 0 ? nullptr : collection_->FindById(id);
}

// ---- commands ------------------------------------------------------------------------------

void CvxSlicoraDlg::OnAdvancedCommand() {
  // The second click of a double click, or clicks queued while the volume was written, would
  // start a second workstation on the same volume. Measured from the end of the last command,
  // so a slow first start does not let the rest of its burst through.
  const auto now = std::chrono::steady_clock::now();
  const auto burst = std::chrono::milliseconds(QApplication::doubleClickInterval());
  if (advancedRunning_ || now - lastAdvanced_ < burst) {
    lastAdvanced_ = now;
    return;
  }
  advancedRunning_ = true;
  ListShowPanel* panels = list_.PanelView();
  if (panels != nullptr && panels->HasSeveralChecked() != 0)
    StartMerge();
  else
    Start3DForSeries(0);
  advancedRunning_ = false;
  lastAdvanced_ = std::chrono::steady_clock::now();
}

void CvxSlicoraDlg::Start3DForSeries(int mode) {
  vx::Start3DForSeries(SelectedSeries(), mode, Settings(), Launches());
}

void CvxSlicoraDlg::OpenValueReversal() {
  FileEntity* series = SelectedSeries();
  if (series == nullptr) return;
  CReversalValueDialog dialog(this);
  dialog.SetSeries(series);
  dialog.SetLaunchContext(Launches());
  dialog.DoModal();
}

void CvxSlicoraDlg::OpenTestWindow() {
  if (!collection_ || Item(kViewerArea) == nullptr) return;
  FileEntity* series = SelectedSeries();
  if (series == nullptr) return;
  CAdvancedDialog dialog(this);
  dialog.SetSeries(collection_.get(), *series);
  dialog.DoModal();
}

void CvxSlicoraDlg::StartMerge() {
  if (merge_) merge_->Start();
}

void CvxSlicoraDlg::OnRemoteCommand() {
  // With a remote archive the button is hidden and the command runs the archive's search.
  if (RemoteProfile().Valid == 1) {
    OnRemoteSearchCommand();
    return;
  }
  CStartRemoteDialog dialog(this);
  if (dialog.DoModal() == platform::IDOK) StartReceiveService();
}

void CvxSlicoraDlg::StartReceiveService() {
  vx::StartReceiveService(Settings(), windowNumber_, Launches());
}

std::vector<FileEntity*> CvxSlicoraDlg::SeriesToUpload() {
  std::vector<FileEntity*> chosen;
  if (!collection_) return chosen;
  // The checked series of the card clicked last, as the merge takes them; else the chosen one.
  if (ListShowPanel* panels = list_.PanelView()) {
    const ListHit* hit = panels->PressedHit();
    if (const StudyPanel* panel = hit != nullptr ? panels->PanelAt(hit->panelIndex) : nullptr) {
      PtrArray<SeriesThumb> checked;
      panel->CollectChecked(checked);
      for (const SeriesThumb* thumb : checked)
        if (FileEntity* series = collection_->FindById(thumb->request.seriesId))
          chosen.push_back(series);
    }
  }
  if (chosen.empty())
    if (FileEntity* series = SelectedSeries()) chosen.push_back(series);
  return chosen;
}

void CvxSlicoraDlg::UploadSeries() {
  const LaunchContext launches = Launches();
  const std::vector<FileEntity*> chosen = SeriesToUpload();
  if (chosen.empty()) {
    launches.ask(kNoSeriesChosenText, "");
    return;
  }
  if (StartUploader(launches) != 0) return;
  UploadProgress progress;
  progress.begin = [this] {
    SetRange(kProgressBar, 0, 99);
    SetPos(kProgressBar, 0);
    BeginProgressBar();
  };
  progress.position = [this](int position) { SetPos(kProgressBar, position); };
  progress.pause = PauseWithPaints;
  progress.end = [this] { EndProgressBar(); };
  UploadSeriesFiles(chosen, Settings(), progress, launches);
}

// ---- exchange file -------------------------------------------------------------------------

void CvxSlicoraDlg::ImportExchangeFile() {
  std::vector<std::string> files;
  std::vector<ExchangeRefusal> refusals;
  switch (ReadExchangeFile(exchangeFilePath_, files, &refusals)) {
    case ExchangeRead::kNoFile: return;
    case ExchangeRead::kWrongVersion: Launches().ask(kExchangeVersionError, ""); return;
    case ExchangeRead::kRead: break;
  }
  // A load or merge running: the request is dropped, as every load request then is.
  if (loaderRunning_) return;
  // Entries too long to take are told with those the load cannot load, in one notice.
  std::vector<NotLoadedEntry> refused;
  for (const ExchangeRefusal& r : refusals)
    refused.push_back({r.key + " " + r.start +
                           (platform::CountUtf8Chars(r.start) < kExchangeRefusalChars ? "" : "…"),
                       r.byPath ? kExchangePathTooLongReason : kEntryTooLongReason});
  StartLoadingFiles(std::move(files), std::move(refused));
}

// ---- update check --------------------------------------------------------------------------

void CvxSlicoraDlg::StartUpdateCheck() {
  if (updateCheckRunning_) return;
  UpdateCheckJob job = updateJob_;
  job.versionIniPath = GetVersionIniPath(Settings(), Launches().programFolder);
  updateLink_.Start(std::move(job));
}

void CvxSlicoraDlg::CompareVersions() {
  const std::string folder = Launches().programFolder;
  switch (CompareVersionFiles(GetVersionIniPath(Settings(), folder), GetConfigIniPath(folder))) {
    case VersionCompare::kNewerAvailable: OfferLauncherUpdate(); return;
    case VersionCompare::kUpToDate: Launches().ask(kUpToDateText, ""); return;
    case VersionCompare::kUnknown: return;
  }
}

void CvxSlicoraDlg::OfferLauncherUpdate() {
  const LaunchContext launches = Launches();
  if (!FileExists(GetLauncherPath(Settings(), launches.programFolder)) &&
      launches.ask(kNoLauncherText, kNoLauncherQuestion) != platform::IDOK)
    return;
  if (launches.ask(kUpdateQuestion, "") != platform::IDOK) return;
  StartLauncher(Settings(), launches);
  platform::SendMessage(this, platform::WM_CLOSE);
}

// ---- close ---------------------------------------------------------------------------------

void CvxSlicoraDlg::RunCloseActions() {
  ApplyPendingLauncherUpdate(Launches().programFolder);
  NotifyReceiveServiceClosing();
}

}  // namespace vx
