// The main window's window messages: every notice of the series collection, the loader and merge
// threads, the list views, the skinned slider, the progress senders, the remote worker and the
// HTTP client, and what other programs hand over through the per-user socket (WM_COPYDATA
// records, the simple viewer's batch reports, the exchange-file import).
//
// Messages from other programs carry values from outside: every one is checked before use, and
// numbers packed into 16-bit halves are refused when they do not fit rather than read as others.
#include "workbench/shell/main_dialog.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "shared/messages_exchanged.h"
#include "shared/notices.h"
#include "workbench/messages.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/series_file_export.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/progress_dialog.h"
#include "workbench/shell/received_files.h"
#include "workbench/shell/save_image_dialog.h"
#include "workbench/shell/startup.h"
#include "workbench/viewer2d/show_image_dialog.h"

namespace vx {

namespace {

// WM_LOAD_PROGRESS kinds.
constexpr std::uintptr_t kLoadStart = 1;
constexpr std::uintptr_t kLoadStep = 2;
constexpr std::uintptr_t kLoadEnd = 3;

// WM_EXPORT_SERIES sub-codes: scope x 10 + mode code (1 BMP renderings, 2 DICOM copies).
constexpr std::uintptr_t kExportFrameBmp = 1;
constexpr std::uintptr_t kExportFrameDicom = 2;
constexpr std::uintptr_t kExportSeriesBmp = 11;
constexpr std::uintptr_t kExportSeriesDicom = 12;
constexpr std::uintptr_t kExportPanelBmp = 21;
constexpr std::uintptr_t kExportPanelDicom = 22;

// WM_DOWNLOAD_PROGRESS values of w.
constexpr std::uintptr_t kDownloadFileCreated = 0;
constexpr std::uintptr_t kDownloadComplete = 2;

// The progress dialog's bar runs 0..1000; these fill it whatever its range.
constexpr int kBarFull = 1000000;
constexpr int kBarFullUnzip = 100000;

constexpr char kIdleCaption[] = "本地DICOM";
constexpr char kDownloadDone[] = "文件下载完成";
// The text of a download's progress at 0 %, before its first piece arrives.
constexpr char kDownloadStart[] = "文件下载中: 0% ...";
constexpr char kUnzipStart[] = "开始解压文件...";
constexpr char kUnzipDone[] = "文件完毕...";

// A COPYDATA_OPEN_FILE path holds at most this many bytes before its terminating zero.
constexpr std::size_t kMaxOpenFileBytes = 1023;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Draws now, or arranges one drawing at the end of the pacer's interval (a timer of `context`,
// which goes with it).
void Paced(QObject* context, PaintPacer& pacer, const std::function<void()>& draw) {
  const std::int64_t wait = pacer.Request(NowMs());
  if (wait == 0) {
    draw();
    pacer.Painted(NowMs());
  } else if (wait > 0) {
    QTimer::singleShot(static_cast<int>(wait), context, [&pacer, draw] {
      if (!pacer.Due(NowMs())) return;
      draw();
      pacer.Painted(NowMs());
    });
  }
}

// fraction x 1000 + 0.5, truncated, kept within int for any fraction.
int BarPosition(double fraction) {
  const double position = fraction * 1000.0 + 0.5;
  if (!(position > 0.0)) return 0;
  return position >= 2147483647.0 ? 2147483647 : static_cast<int>(position);
}

// The bytes of a copy-data record up to its first zero byte, within its byte count.
std::string RecordText(const platform::CopyDataStruct& record) {
  if (record.lpData == nullptr || record.cbData == 0) return {};
  const char* bytes = static_cast<const char*>(record.lpData);
  const void* zero = std::memchr(bytes, '\0', record.cbData);
  const std::size_t length = zero != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                                 : record.cbData;
  return std::string(bytes, length);
}

// WM_EXPORT_SERIES into SaveScreenshotPath. Sub-codes 1 and 2 export the frame whose index the
// sender published just before (PublishExportFrameIndex, save_image_dialog.h).
void ExportSeries(SeriesCollection* collection, ListShowPanel* panels, std::uintptr_t subCode,
                  std::intptr_t value) {
  if (collection == nullptr || panels == nullptr) return;
  const std::string& folder = Settings().SaveScreenshotPath;
  const auto id = static_cast<std::int32_t>(value);
  switch (subCode) {
    case kExportSeriesBmp:
    case kExportSeriesDicom:
      if (FileEntity* series = collection->FindById(id))
        series->CopyFilesToFolder(folder, -1, subCode == kExportSeriesBmp ? 1 : 0);
      return;
    case kExportPanelBmp:
    case kExportPanelDicom: {
      StudyPanel* panel = panels->PanelById(id);
      if (panel == nullptr) return;
      std::vector<std::int32_t> ids;
      for (const SeriesThumb* thumb : panel->series)
        if (thumb != nullptr) ids.push_back(thumb->request.seriesId);
      CopySelectedSeriesToFolder(*collection, ids, folder, subCode == kExportPanelBmp ? 1 : 0);
      return;
    }
    case kExportFrameBmp:
    case kExportFrameDicom:
      if (PublishedExportFrameIndex() < 0) return;
      if (FileEntity* series = collection->FindById(id))
        series->CopyFilesToFolder(folder, PublishedExportFrameIndex(),
                                  subCode == kExportFrameBmp ? 1 : 0);
      return;
    default: return;
  }
}

const char* BatchFailureText(std::intptr_t reason) {
  switch (reason) {
    case kBatchFailBadJob: return "解码任务文件无法使用";
    case kBatchFailFileMissing: return "序列中的文件不存在";
    case kBatchFailUnreadable: return kUndecodableReason;
    case kBatchFailWrongSize: return "图像大小与序列不一致";
    case kBatchFailWriteError: return "解码结果无法写入";
    case kBatchFailNoMemory: return kBatchNoMemoryReason;
    default: return "未知原因";
  }
}

}  // namespace

// ---- received files ------------------------------------------------------------------------

void CvxSlicoraDlg::AddReceivedFiles() {
  const std::vector<std::string> paths = std::exchange(received_, {});
  for (const std::string& path : paths)
    if (collection_->AddFile(path) == 0) receivedAdded_ = true;
}

void CvxSlicoraDlg::AwaitReceivedSettle() {
  if (receivedSettle_ == nullptr) {
    receivedSettle_ = new QTimer(this);
    receivedSettle_->setSingleShot(true);
    connect(receivedSettle_, &QTimer::timeout, this, [this] {
      receivedBurstStart_ = -1;
      if (loader_) loader_->RunWhenIdle([this] { OnReceivedSettled(); });
    });
  }
  // A quiet spell ends the burst; one that never pauses is still finished now and then.
  const std::int64_t now = NowMs();
  if (receivedBurstStart_ < 0) receivedBurstStart_ = now;
  if (!receivedSettle_->isActive() || now - receivedBurstStart_ < kReceivedBurstMaxMs)
    receivedSettle_->start(kReceivedSettleMs);
}

void CvxSlicoraDlg::OnReceivedSettled() {
  // Once for the burst, as a load finishes once: compressed series are handed to the decoder.
  if (std::exchange(receivedAdded_, false)) collection_->FinishAll();
  TellReceivedProblems();
}

void CvxSlicoraDlg::TellReceivedProblems() {
  // The notices are modal: names arriving meanwhile are answered and added, and what they could
  // not give is told in one more notice once this one is closed, never in one inside it.
  if (receivedTelling_) {
    receivedTellOwed_ = true;
    return;
  }
  receivedTelling_ = true;
  do {
    receivedTellOwed_ = false;
    collection_->ReportLoadProblems();
    const std::vector<NotLoadedEntry> refused = std::exchange(receivedRefused_, {});
    if (!refused.empty())
      Notify(NotLoadedText(refused), kBatchNoticeCaption,
             platform::MB_OK | platform::MB_ICONWARNING);
  } while (receivedTellOwed_);
  receivedTelling_ = false;
}

intptr_t CvxSlicoraDlg::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // A window being torn down while its loader still reports: the reports are answered, not
  // handled, since the window's parts are going.
  if (loader_ && loader_->ShuttingDown() && msg != platform::WM_CLOSE) return 0;
  switch (msg) {
    case platform::WM_COPYDATA: {
      if (lParam == 0) return 0;
      const auto& record = *reinterpret_cast<const platform::CopyDataStruct*>(lParam);
      if (record.dwData == COPYDATA_RECEIVED_FILE) {
        // The name inside the received-files folder, added at once (the collection's own notices
        // redraw the list). The sender is answered now: finishing the series and telling what
        // could not be loaded wait until its burst of names has settled (OnReceivedSettled).
        if (!collection_ || !loader_) return 0;
        const std::string name = platform::FromAnsi(RecordText(record));
        const ReceivedName received = ResolveReceivedName(Settings().AccpetFileSavePath, name);
        if (!received.refusal.empty()) {
          receivedRefused_.push_back({name, received.refusal});
        } else if (!received.path.empty()) {
          received_.push_back(received.path);
          loader_->RunWhenIdle([this] { AddReceivedFiles(); });
        }
        AwaitReceivedSettle();
        return 1;
      }
      if (record.dwData == COPYDATA_OPEN_FILE) {
        const std::string bytes = RecordText(record);
        if (bytes.empty() || bytes.size() > kMaxOpenFileBytes) return 0;
        const std::string path = platform::FromAnsi(bytes);
        if (!collection_ || !loader_) return 0;
        loader_->RunWhenIdle([this, path] {
          collection_->AddFile(path);
          collection_->FinishAll();
          collection_->ReportLoadProblems();
          list_.Paint();  // (the viewer, once it exists, covers the list: then no paint)
        });
        return 1;
      }
      return 0;  // other tags are not ours
    }

    case WM_UPDATE_INFO_READY:
      updateCheckRunning_ = false;
      CompareVersions();
      return 0;

    case WM_SERIES_ADDED:
      if (ListShowInterface* view = list_.ActiveView())
        view->OnSeriesAdded(static_cast<int>(wParam));
      RequestListPaint();
      UpdatePatientCount();
      return 0;

    case WM_IMAGE_ADDED:
      RequestListPaint();
      UpdateViewerFrameCount(static_cast<int>(wParam));
      return 0;

    case WM_LOAD_FINISHED:
      // The busy flag is the worker's to clear. A report of a load that ended just before the
      // next one started (its report was still queued) must not touch the new load's state.
      if (loaderRunning_) return 0;
      KeepPollingDuringLoad(false);
      SetItemText(kOpenFiles, kIdleCaption);
      list_.SetRemoteLoadActive(false);
      // Files that arrived during the load are added now, in arrival order.
      if (loader_) loader_->RunPending();
      return 0;

    case WM_LOAD_STOPPED:
      KeepPollingDuringLoad(false);
      platform::SendMessage(this, platform::WM_CLOSE);
      return 0;

    case WM_LOAD_PROGRESS:
      switch (wParam) {
        case kLoadStart:
          // The bar keeps its range for 0 or 1 entries. Its whole range is used, where the
          // original's 16-bit bounds would have wrapped beyond 65536 entries.
          if (lParam > 1)
            SetRange(kProgressBar, 0, static_cast<int>(std::min<intptr_t>(lParam - 1, INT32_MAX)));
          BeginProgressBar();
          barPosition_ = 0;
          SetPos(kProgressBar, 0);
          barPacer_.Painted(NowMs());  // a step still waiting from an earlier level is dropped
          // The first series of a load is drawn at once, however recently the list was.
          listPacer_.Reset();
          break;
        case kLoadStep:
          // A bar repaints itself at once on every new position: the position is drawn as
          // often as barPacer_ allows, the latest one always.
          barPosition_ = static_cast<int>(lParam);
          Paced(this, barPacer_, [this] { SetPos(kProgressBar, barPosition_); });
          break;
        case kLoadEnd:
          EndProgressBar();
          // The last images of a load show at once, not a pacing interval later.
          list_.Paint();
          listPacer_.Painted(NowMs());
          break;
        default: break;
      }
      return 0;

    case WM_OPEN_SERIES:
      ShowSeriesInViewer(wParam == 1 ? 1 : 0, static_cast<int>(lParam));
      return 0;

    case WM_LIST_SCROLLED: return 0;

    case WM_PANEL_CLOSED: UpdatePatientCount(); return 0;

    case WM_SLIDER_MOVED: ApplyThumbnailsPerRow(GetPos(kPerRowSlider), true); return 0;

    case WM_VIEWER_PROGRESS_SHOW: ShowProgressDialog(); return 0;
    case WM_VIEWER_PROGRESS_HIDE:
      if (progressDialog_ != nullptr) progressDialog_->ShowWindow(false);
      return 0;
    case WM_VIEWER_PROGRESS_SET:
      SetProgress(lParam != 0 ? static_cast<float>(wParam) / static_cast<float>(lParam) : 0.0f,
                  progressText_);
      return 0;

    case WM_REMOTE_DOWNLOAD: OnRemoteDownload(static_cast<int>(wParam)); return 0;
    case WM_STUDY_TYPE_CHOSEN: OnStudyTypeChosen(); return 0;
    case WM_SERIES_SELECTED:
      // The viewer's capture exports what the list opened last.
      if (viewer_ != nullptr)
        viewer_->SetSelectedIds(static_cast<std::int32_t>(wParam),
                                static_cast<std::int32_t>(lParam));
      return 0;
    case WM_EXPORT_SERIES:
      ExportSeries(collection_.get(), list_.PanelView(), wParam, lParam);
      return 0;

    case 6024:
    case 6025:
    case WM_DOWNLOAD_BEGIN:
    case WM_DOWNLOAD_END: return 0;

    case WM_DOWNLOAD_PROGRESS:
      if (wParam == kDownloadFileCreated) {
        // A new download starts from nothing, not from what the last one ended with.
        if (progressDialog_ != nullptr) {
          progressDialog_->SetText(kDownloadStart);
          progressDialog_->SetPosition(0);
        }
        ShowProgressDialog();
      } else if (wParam == kDownloadComplete && progressDialog_ != nullptr) {
        progressDialog_->SetText(kDownloadDone);
        progressDialog_->SetPosition(kBarFull);
        progressDialog_->ShowWindow(false);
      }
      return 0;

    case WM_DOWNLOAD_BYTES: {
      // An unknown size (0) would divide by zero: the dialog then stays as it is.
      if (lParam <= 0 || progressDialog_ == nullptr) return 0;
      const double f = static_cast<double>(static_cast<float>(wParam) / static_cast<float>(lParam));
      progressDialog_->SetText(platform::Format("文件下载中: %.0f%% ...", f * 100.0));
      progressDialog_->SetPosition(BarPosition(f));
      return 0;
    }

    case WM_UNZIP_PROGRESS: {
      if (progressDialog_ == nullptr) return 0;
      if (wParam == static_cast<uintptr_t>(lParam)) {
        progressDialog_->SetText(kUnzipDone);
        progressDialog_->SetPosition(kBarFullUnzip);
        progressDialog_->ShowWindow(false);
      } else if (wParam == 0 && lParam > 0) {
        progressDialog_->SetText(kUnzipStart);
        progressDialog_->SetPosition(0);
        ShowProgressDialog();
      } else if (wParam > 0 && lParam > 0) {
        const double f =
            static_cast<double>(static_cast<float>(wParam) / static_cast<float>(lParam));
        progressDialog_->SetText(platform::Format("文件解压中: %.0f%%...", f * 100.0));
        progressDialog_->SetPosition(BarPosition(f));
      }
      return 0;
    }

    case WM_REMOTE_FOLDER_READY: {
      if (list_.PanelView() == nullptr || !loader_) return 0;
      // Queued behind a running load rather than dropped: the download is not lost.
      const std::string folder = remoteUnzipFolder_;
      loader_->RunWhenIdle([this, folder] {
        list_.SetRemoteLoadActive(true);
        if (!StartLoader(folder, 1)) list_.SetRemoteLoadActive(false);
      });
      return 0;
    }

    case WM_REMOTE_CACHED_FOLDER_READY: {
      if (!loader_) return 0;
      const std::string folder = cachedRemoteFolder_;
      loader_->RunWhenIdle([this, folder] {
        list_.SetRemoteLoadActive(true);
        loader_->LoadFolder(folder, true);
        list_.SetRemoteLoadActive(false);
      });
      return 0;
    }

    case WM_REMOTE_SEARCH_DONE: list_.Paint(); return 0;

    case WM_BATCH_PROGRESS: return OnBatchProgress(wParam, lParam);

    case WM_IMPORT_EXCHANGE_FILE:
      // During a load the import waits for its end instead of being dropped: the files the
      // other program hands over are not lost.
      if (loader_)
        loader_->RunWhenIdle([this] { ImportExchangeFile(); });
      else
        ImportExchangeFile();
      return 0;

    default: return Dialog::OnMessage(msg, wParam, lParam);
  }
}

intptr_t CvxSlicoraDlg::OnBatchProgress(uintptr_t wParam, intptr_t lParam) {
  // w = (series id << 16) + kind; l of the step and failure kinds holds two 16-bit halves too.
  // Values beyond 32 bits came from a sender that could not pack them: read as they are they
  // would name another series or count, so they are refused.
  const std::uintptr_t kind = wParam & 0xFFFF;
  const bool packedL = kind == kBatchProgressStep || kind == kBatchProgressFailed;
  if (wParam > 0xFFFFFFFFu || (packedL && (lParam < 0 || lParam > 0xFFFFFFFF))) {
    std::fprintf(stderr,
                 "vxSlicora: batch report refused: w 0x%llx, l 0x%llx do not fit their 16-bit "
                 "halves (series id, file count and index at most 65535)\n",
                 static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
    return -1;
  }
  const auto seriesId = static_cast<std::int32_t>(wParam >> 16);
  // The report that ends a job: its end or a failure.
  const auto jobReported = [this, seriesId] {
    BatchJobs& jobs = batchJobs_[seriesId];
    if (jobs.running > 0) --jobs.running;
    ++jobs.reported;
  };
  switch (kind) {
    case kBatchProgressState:
      if (lParam == kBatchStateStart) {
        ++batchJobs_[seriesId].running;
        BeginProgressBar();
      } else if (lParam == kBatchStateEnd) {
        jobReported();
        EndProgressBar();
        FileEntity* series = collection_ ? collection_->FindById(seriesId) : nullptr;
        if (series == nullptr) return 0;
        const BatchEnd end = TakeBatchDecode(*series);
        // A volume that cannot be taken is a failed decode, not one still running: said now,
        // and by "高级应用" later.
        if (end.kind == kBatchRefused)
          platform::MessageBox(this, platform::Format(kBatchNotDecodedFormat, seriesId, end.reason),
                               kBatchNoticeCaption, platform::MB_OK | platform::MB_ICONWARNING);
        if (end.kind != kBatchTaken) return 0;
        // Its thumbnail so far was the neutral placeholder of encapsulated pixels.
        list_.RefreshSeries(seriesId);
        list_.Paint();
        listPacer_.Painted(NowMs());
        UpdateViewerFrameCount(seriesId);
      }
      return 0;
    case kBatchProgressStep: {
      const int count = static_cast<int>(lParam >> 16);
      if (count >= 2) SetRange(kProgressBar, 0, count - 1);
      // One step a frame: a long cine loop's tens of thousands, each drawn at once, kept the
      // window from answering. The latest position is drawn at the bar's pace.
      barPosition_ = static_cast<int>(lParam & 0xFFFF);
      Paced(this, barPacer_, [this] { SetPos(kProgressBar, barPosition_); });
      return 0;
    }
    case kBatchProgressFailed: {
      // No end report follows: the bar its start showed goes, and the series keeps what it had.
      jobReported();
      EndProgressBar();
      FileEntity* series = collection_ ? collection_->FindById(seriesId) : nullptr;
      if (series == nullptr) return 0;
      EndBatchDecode(*series, BatchFailureText(lParam & 0xFFFF));
      const std::string text =
          platform::Format(kBatchNotDecodedFormat, seriesId, BatchFailureText(lParam & 0xFFFF));
      platform::MessageBox(this, text, kBatchNoticeCaption,
                           platform::MB_OK | platform::MB_ICONWARNING);
      return 0;
    }
    case kBatchProgressDecoderEnded: {
      // The decoder's reports came before this. A job still running ended without its end or a
      // failure report (the decoder crashed or was killed), and none will come: its bar goes and
      // the user is told. A job that reported is over; a decoder that ended before its start is
      // told of when it did not end cleanly.
      BatchJobs& jobs = batchJobs_[seriesId];
      bool tell = lParam != 0;
      const bool unheard = jobs.running == 0 && jobs.reported == 0;
      if (jobs.running > 0) {
        --jobs.running;
        EndProgressBar();
        tell = true;
      } else if (jobs.reported > 0) {
        --jobs.reported;
        tell = false;
      }
      if (jobs.running == 0 && jobs.reported == 0) batchJobs_.erase(seriesId);
      FileEntity* series = collection_ ? collection_->FindById(seriesId) : nullptr;
      // A decoder that ended without its end or failure report leaves the series undecoded, and
      // free to be decoded again.
      if (series != nullptr && (tell || unheard))
        EndBatchDecode(*series, tell ? kBatchDecoderGoneReason : nullptr);
      if (!tell || series == nullptr) return 0;
      platform::MessageBox(
          this, platform::Format(kBatchNotDecodedFormat, seriesId, kBatchDecoderGoneReason),
          kBatchNoticeCaption, platform::MB_OK | platform::MB_ICONWARNING);
      return 0;
    }
    default: return 0;
  }
}

void CvxSlicoraDlg::RequestListPaint() {
  Paced(this, listPacer_, [this] { list_.Paint(); });
}

bool CvxSlicoraDlg::ViewerShown() const { return viewer_ != nullptr && viewer_->isVisible(); }

void CvxSlicoraDlg::ShowSeriesInViewer(int byId, int value) {
  if (viewer_ == nullptr || !collection_ || Item(kViewerArea) == nullptr) return;
  FileEntity* series = nullptr;
  if (byId == 1)
    series = collection_->FindById(value);
  else if (value >= 0 && value < collection_->GetCount())
    series = collection_->GetAt(value);
  if (series == nullptr) return;
  // A series none of whose files gave an image (a damaged one, say) has nothing to show: a
  // viewer of no frame would offer tools and exports that have nothing to work on.
  if (series->GetImageCount() <= 0) {
    std::string file;
    {
      const SeriesLock hold = series->Lock();
      file = series->firstFilePath;
    }
    Notify(
        platform::Format("%s 中没有可以显示的图像（文件无法解码），无法打开该序列", file.c_str()),
        kWorkbenchAppTitle, platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  const platform::Rect area = ItemRect(kViewerArea);
  viewer_->MoveWindow(area);
  viewer_->PlaceInRect(area);
  viewer_->SetSeries(series);
  viewer_->ClearStickyTool();
  viewer_->RenderAndShow();
  viewer_->ShowWindow(true);
  viewer_->raise();
}

void CvxSlicoraDlg::FollowViewerArea() {
  if (!ViewerShown() || Item(kViewerArea) == nullptr) return;
  // The viewer is embedded: its rectangle is in this window's client coordinates, as is the
  // viewer area's.
  const platform::Rect area = ItemRect(kViewerArea);
  const QRect now = viewer_->geometry();
  if (platform::Rect{now.x(), now.y(), now.x() + now.width(), now.y() + now.height()} == area)
    return;
  viewer_->MoveWindow(area);
  viewer_->PlaceInRect(area);
  viewer_->RenderAndShow();
}

void CvxSlicoraDlg::UpdateViewerFrameCount(int seriesId) {
  if (!ViewerShown() || viewer_->CurrentRequest().seriesId != seriesId || !collection_) return;
  FileEntity* series = collection_->FindById(seriesId);
  if (series == nullptr) return;
  viewer_->SetFrameCount(series->GetImageCount());
  viewer_->UpdatePlayButton();
  viewer_->RedrawOverlay();
}

}  // namespace vx
