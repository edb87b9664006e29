// RemoteWorker: the main window's remote-archive worker. It runs one search or download at a
// time on a thread of its own and hands the outcome back to the window's thread, which alone
// changes the series list:
//  - a search replaces the loaded series and the study panels only after a valid reply, on the
//    window's thread, and never beside a load or a merge (FileLoader::RunWhenIdle); a failed
//    search leaves the loaded series as they were and tells the user why. The reply is read and
//    the panels' texts made on the worker thread; the window's thread adds the panels a few
//    thousand at a turn, so that it keeps answering whatever the number of studies. A reply of
//    more studies than a list takes (kMaxRemoteStudies) lists the first ones and says how many;
//  - a download loads its unpacked folder only when the archive was saved complete and unpacked
//    completely (remote_archive.h); a failed one loads nothing, tells why and offers the study's
//    download again.
// While it runs the thread never waits for the window: its progress reports (WM_DOWNLOAD_*,
// WM_UNZIP_PROGRESS) are posted to the window, and its end is posted to this object. So the
// window's thread may stop and join it at any time (Cancel, destruction).
//
// While a search runs the query bar says so; a search or download asked for meanwhile is not
// taken, and the user is told why (TellBusy). A download shows "取消" in the progress window: it
// stops the transfer (or the extraction) within about a second, leaves no partial file, and the
// study's download is offered again without a message.
//
// A close of the window while an operation runs is refused by the window, which then asks this
// worker to stop for the close (StopForClose): the transfer ends within about a second, also one
// that waits on a silent server, its outcome is dropped without a word, and the window is sent
// WM_CLOSE again once the thread has ended. Nothing of that request outlives the operation, so a
// close that did not happen never stops a later one.
//
// UI thread for every call. The window, its collection, loader and list outlive this object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "workbench/remote/remote_archive.h"
#include "workbench/remote/remote_records.h"
#include "workbench/shell/list_show.h"

namespace vx {

class CvxSlicoraDlg;
struct RemoteArchiveProfile;

// The profile's reply key names.
RemoteFieldKeys FieldKeysOf(const RemoteArchiveProfile& profile);

// The search body of the query bar: the profile's key for the first non-empty text of patient ID,
// patient name, study type and study date, "=", and the text as typed; key and text
// percent-encoded, so that a '&' or '=' typed stays inside the value. Empty when all are empty.
std::string QueryBody(const RemoteArchiveProfile& profile, const std::string& patientId,
                      const std::string& patientName, const std::string& studyType,
                      const std::string& studyDate);

// The texts the panel view shows for a record.
RemoteStudyTexts TextsOf(const RemoteStudyRecord& record);

class RemoteWorker : public platform::MessageTarget {
 public:
  // `busy` is the window's flag of a running remote operation (set here when one starts, cleared
  // here on the window's thread when its outcome has been handled).
  RemoteWorker(CvxSlicoraDlg& window, std::atomic<bool>& busy);
  ~RemoteWorker() override;
  RemoteWorker(const RemoteWorker&) = delete;
  RemoteWorker& operator=(const RemoteWorker&) = delete;

  // A search with this body (SearchRequest of the profile); false, and nothing happens, while an
  // operation runs or with an empty body.
  bool StartSearch(const std::string& body);
  // WM_REMOTE_DOWNLOAD: the study of that panel. False when nothing was started: the panel or its
  // record is unknown, the templates give no request or no usable file name (told), or an
  // operation runs (dropped). The panel offers its download again unless one started.
  bool RequestDownload(int panelId);
  bool Busy() const { return busy_.load(); }
  // Why a search or download asked for now is not taken (a message box); nothing when idle.
  void TellBusy();
  // The download's "取消": the running download stops, its outcome is told to nobody.
  void CancelDownload();

  // The records of the last valid search.
  const RemoteStudyList& Studies() const { return studies_; }
  // Why the last operation failed, as the user was told; empty after a success.
  const std::string& LastFailure() const { return failure_; }
  // Searches started and outcomes handled since construction (tests wait for these); a search
  // counts once all its panels are on the list.
  int Finished() const { return finished_; }

  // Tests: time-outs and the CA, and the extraction's limits.
  void SetTransport(RemoteTransport transport) { transport_ = std::move(transport); }
  void SetZipLimits(const ZipLimits& limits) { limits_ = limits; }

  // Stops a running operation and waits for its thread; its outcome is dropped.
  void Cancel();
  // The window refused a close because an operation runs: the operation stops without waiting
  // here, its outcome is dropped, and once its thread has ended the window gets WM_CLOSE again.
  // Nothing happens when no operation runs.
  void StopForClose();

  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  enum class Operation { kNone, kSearch, kDownload };
  static constexpr std::uint32_t kOperationDone = platform::WM_USER + 1;
  static constexpr std::uint32_t kAddPanels = platform::WM_USER + 2;  // w: the round
  // Study panels added in one turn of the window's thread.
  static constexpr std::size_t kPanelsPerTurn = 4000;

  void Launch(Operation operation, std::function<void()> work);
  void FinishSearch();
  // The next few panels of the last search's studies, when `round` is still the current one.
  void AddSomePanels(std::uintptr_t round);
  void FinishDownload();
  void Fail(const std::string& text);
  void OfferAgain(int panelId);
  // The busy sign of a search and the download's "取消", on or off with the operation.
  void ShowRunning(Operation operation, bool running);
  bool Stopping() const { return cancel_.load(); }

  CvxSlicoraDlg& window_;
  std::atomic<bool>& busy_;
  // Set by Cancel and StopForClose, cleared before the next operation starts: the transfer under
  // way ends within about a second, also one waiting on a silent server, and so does an
  // extraction.
  std::atomic<bool> cancel_{false};
  // StopForClose was asked during the running operation: its end closes the window.
  bool closeWhenDone_ = false;
  // The user cancelled the running download.
  bool cancelledByUser_ = false;
  std::thread thread_;
  Operation operation_ = Operation::kNone;
  // Numbers the launched threads: the end message of a thread that Cancel already joined is
  // told apart from that of a later one.
  std::uintptr_t launched_ = 0;

  RemoteTransport transport_;
  ZipLimits limits_;
  RemoteStudyList studies_;
  std::string failure_;
  int finished_ = 0;

  // Written by the thread before it posts its end, read by the window's thread after the join.
  RemoteSearchOutcome searchOutcome_;
  std::vector<RemoteStudyTexts> searchTexts_;  // the panels' texts of searchOutcome_
  // The texts of the studies being added, from pendingAt_ on, in the round addRound_.
  std::vector<RemoteStudyTexts> pendingTexts_;
  std::size_t pendingAt_ = 0;
  std::uintptr_t addRound_ = 0;
  RemoteDownloadOutcome downloadOutcome_;
  int downloadPanel_ = -1;
};

}  // namespace vx
