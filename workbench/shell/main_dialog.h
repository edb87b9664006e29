// CvxSlicoraDlg: the workbench's main window (dialog 102). A dark borderless window with the
// command buttons down its right side, a caption strip of its own across the top (logo, titles,
// home page, minimise, maximise and exit), the sort, fold and filter bar, the thumbnails-per-row
// slider, the load progress bar and the series list area. Start-up runs it modally.
//
// Because it has no system caption bar it keeps its own window management: its controls are
// anchored to the window's edges, the maximise button fills the display the user clicked on
// and restores the window exactly, and the strip above the viewer area drags the window (a
// double click in it maximises or restores).
//
// Its title "vxSlicora<n>" (n = WorkbenchWindowNumber, chosen at random at initialisation) is
// published so that other programs of the suite find it (platform::PublishedWindow).
//
// Closing (exit button, WM_CLOSE from anywhere) saves the settings and asks running workers to
// stop; while the loader or the update check runs the window stays open. Otherwise it puts in a
// launcher update the launcher left behind and tells the receive service (close_actions.h).
// When the window goes, the suite's own working folders are emptied (working_folders.h).
//
// Keyboard: Enter and Escape never close it, F1 to F12 never reach its controls.
//
// UI thread only. Settings are the process-wide ones (vx::Settings()), read from and saved to
// the configuration file of the folder given at construction.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/messages.h"
#include "shared/utility_draw.h"
#include "workbench/shell/file_loader.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/program_launches.h"
#include "workbench/shell/update_check.h"
#include "workbench/shell/window_geometry.h"

class QEvent;
class QTimer;
class QObject;

namespace vx {

class CButtonST;
class CProgressCtrlST;
class CSliderCtrlST;
class CProgressDialog;
class CShowImageDialog;
class CStudyTypeList;
class MergeWorker;
class RemoteWorker;
class SeriesCollection;

// What the user is told once at the start when the window cannot be published (%s: the folder
// the programs meet in, or kNoRuntimeFolderText when none could be had safely).
inline constexpr char kNoChannelFormat[] =
    "无法在 %s 中建立程序之间的通信通道：JPEG 压缩的序列将无法解码，也无法发现本程序的其他副本";
inline constexpr char kNoRuntimeFolderText[] = "运行时目录";

class CvxSlicoraDlg : public platform::Dialog {
 public:
  // Control ids of dialog 102.
  static constexpr int kOpenFiles = 1001;
  static constexpr int kOpenFolder = 1041;
  static constexpr int kRemote = 1029;
  static constexpr int kUpload = 1232;
  static constexpr int kAdvanced = 1004;
  static constexpr int kReverseValues = 1003;
  static constexpr int kShop = 1030;
  static constexpr int kAdvancedTest = 1073;
  static constexpr int kHelp = 1031;
  static constexpr int kLocalInstall = 1072;
  static constexpr int kUpdateCheck = 1020;
  static constexpr int kSettingsButton = 1007;
  static constexpr int kProgressBar = 1060;
  static constexpr int kHomePage = 1038;
  static constexpr int kMinimise = 1037;
  static constexpr int kMaximise = 1034;
  static constexpr int kExit = 1033;
  static constexpr int kLogo = 1106;
  static constexpr int kTitle1 = 1105;
  static constexpr int kTitle2 = 1104;
  static constexpr int kFold = 1045;
  static constexpr int kSortDefault = 1066;
  static constexpr int kSortName = 1043;
  static constexpr int kSortDate = 1044;
  static constexpr int kPatientCount = 1068;
  static constexpr int kFilterEdit = 1063;
  static constexpr int kFilter = 1064;
  static constexpr int kFewerPerRow = 1036;
  static constexpr int kMorePerRow = 1035;
  static constexpr int kPerRowSlider = 1042;
  static constexpr int kViewerArea = 1048;
  static constexpr int kListArea = 1006;
  static constexpr int kQueryBarFrame = 1194;
  static constexpr int kQueryBarCommand1 = 1187;
  static constexpr int kQueryBarCommand2 = 1188;
  static constexpr int kQueryBarCommand3 = 1189;

  // Sort kinds.
  static constexpr int kSortByName = 1;
  static constexpr int kSortByDate = 2;
  static constexpr int kSortByImport = 3;

  // The 21 skinned buttons, in binding order.
  static constexpr int kSkinnedButtons[21] = {kOpenFiles,
                                              kOpenFolder,
                                              kRemote,
                                              kUpload,
                                              kUpdateCheck,
                                              kAdvanced,
                                              kSettingsButton,
                                              kExit,
                                              kMaximise,
                                              kMinimise,
                                              kFold,
                                              kSortName,
                                              kSortDate,
                                              kSortDefault,
                                              kFilter,
                                              kLocalInstall,
                                              kHomePage,
                                              kQueryBarCommand1,
                                              kQueryBarCommand2,
                                              kQueryBarCommand3,
                                              kReverseValues};

  // Texts of the window.
  static constexpr char kDisclaimer[] = "【该软件仅供学习交流与研究使用，不作为临床诊断用途】";
  static constexpr char kExitQuestion[] = "退出系统？";
  static constexpr char kHomePageAddress[] = "https://voxamo.example.org/";
  // The list area's colour while it holds nothing (COLORREF).
  static constexpr platform::COLORREF kListBackground = 0x1C1C1C;
  // A press must move further than this (pixels) before the caption strip drags the window.
  static constexpr int kDragSlop = 5;

  explicit CvxSlicoraDlg(std::string configFolder, QWidget* parent = nullptr);
  ~CvxSlicoraDlg() override;

  // The exchange file named on the command line (imported on WM_IMPORT_EXCHANGE_FILE).
  void SetExchangeFilePath(std::string path) { exchangeFilePath_ = std::move(path); }
  const std::string& ExchangeFilePath() const { return exchangeFilePath_; }

  // The window number of the title, and whether the title could be published for others.
  std::int32_t WindowNumber() const { return windowNumber_; }
  bool TitlePublished() const;

  // Layout, maximise and caption strip.
  void RecordLayout();
  // Moves the anchored controls for the window rectangle (screen coordinates); the window has
  // been moved there already.
  void LayoutControls(const platform::Rect& window);
  // Fills the work area of the display under the last click (panels left out).
  void MaximiseToDisplay();
  void RestoreWindow();
  // Command 1034: maximise a restored window, restore a maximised one.
  void ToggleMaximise();
  // 1 when the client point lies in the caption strip and the window drag was started (a
  // maximised window is restored under the pointer first), 0 otherwise.
  int DragByCaptionStrip(platform::Point client);
  bool IsMaximised() const { return maximised_ != 0; }
  const platform::Rect& RestoreRect() const { return restoreRect_; }
  // The caption strip in screen coordinates: from the window's top to the viewer area's top.
  platform::Rect CaptionStrip() const;
  // The screen point of the last left press seen in the workbench's windows.
  platform::Point LastClickPoint() const { return lastClick_; }

  // Sorting and folding state.
  int SortKind() const { return sortKind_; }
  int SortAscending(int kind) const;
  int FoldFlag() const { return foldNew_; }

  // The load progress bar 1060: shown while the show counter is above 0.
  void BeginProgressBar();
  void EndProgressBar();
  int ProgressBarCounter() const { return progressBarCounter_; }
  // The progress dialog, centred over the viewer area.
  void ShowProgressDialog();
  void SetProgress(float fraction, const std::string& text);

  // Thumbnails per row (ListOneLineCount) from a slider position: position / 10, limited to
  // 2..10 when `limit` (the skinned slider's report) and unlimited otherwise (the trackbar's own
  // notification, keyboard included).
  void ApplyThumbnailsPerRow(int position, bool limit);

  // "患者卡数：%d" with the panel count of the list.
  void UpdatePatientCount();

  // The series list (list area 1006): its manager, the active view, the panel and tile views.
  ListShowManager& ListShow() { return list_; }

  // ---- loading files (main_loading.cpp; the loader itself is file_loader.h) ----
  // Starts the loader on `folder` (sub-folders too when `recursive` is 1) or, with an empty
  // folder, on the file list; button 1001 reads "加载中..." until it ends. False, and the request
  // is dropped, while the loader or the merge worker runs.
  bool StartLoader(const std::string& folder, int recursive);
  // The file list becomes `paths` and the loader starts on it (no folder, recursive 0); false,
  // and nothing changes, while the loader or the merge worker runs. `refused` names entries the
  // caller could not take; they are told with those the load cannot load.
  bool StartLoadingFiles(std::vector<std::string> paths, std::vector<NotLoadedEntry> refused = {});
  // One file added on this thread, then every series finished. While a load runs it waits, in
  // arrival order, until the load has ended (FileLoader::RunWhenIdle).
  void AddFileNow(const std::string& path);
  // Commands 1001 (open files) and 1041 (open a folder).
  void OpenFiles();
  void OpenFolder();
  bool LoaderBusy() const { return loaderRunning_.load(); }
  FileLoader* Loader() const { return loader_.get(); }
  // The remote worker's folders: it sets them before WM_REMOTE_FOLDER_READY (the unzip folder)
  // and WM_REMOTE_CACHED_FOLDER_READY (CachedRemoteFolder); the message hands them over.
  void SetRemoteUnzipFolder(std::string folder) { remoteUnzipFolder_ = std::move(folder); }
  void SetCachedRemoteFolder(std::string folder) { cachedRemoteFolder_ = std::move(folder); }
  // The text a sender of WM_VIEWER_PROGRESS_SET writes before it sends the message.
  void SetProgressText(std::string text) { progressText_ = std::move(text); }

  // ---- window messages (main_messages.cpp) ----
  // WM_BATCH_PROGRESS; -1 when w or l carry more than their 16-bit halves can hold.
  intptr_t OnBatchProgress(uintptr_t wParam, intptr_t lParam);
  // Opens a series (by id when byId is 1, else by index) in the 2D viewer.
  void ShowSeriesInViewer(int byId, int value);
  // The viewer's frame count follows the series when it shows it.
  void UpdateViewerFrameCount(int seriesId);
  // Keeps the shown viewer exactly over the viewer area (after the window changed size).
  void FollowViewerArea();
  // Redraws the list now, or a little later when it was redrawn a moment ago (PaintPacer).
  void RequestListPaint();
  // While a load runs this thread polls for the loader's reports instead of sleeping between
  // them (main_loading.cpp); false stops it.
  void KeepPollingDuringLoad(bool on);

  // ---- program launches, update check, close actions (main_launches.cpp) ----
  // Command 1004: the merge when the panel view has several checked series, otherwise the 3D
  // workstation for the selected series' volume. The clicks of one burst (a double click, or
  // clicks that come while the first is handled) run it once: a 1004 that comes while one runs,
  // or within the double-click interval of the last one, is dropped.
  void OnAdvancedCommand();
  // The 3D workstation for the selected series: mode 0 its volume, mode 1 its region-marking
  // volume (program_launches.h). Nothing without a selected series.
  void Start3DForSeries(int mode);
  // 1003: the value reversal of the selected series; 1073: its test window. Both modal, both
  // nothing without a selected series.
  void OpenValueReversal();
  void OpenTestWindow();
  // The merge of the checked series (merge_worker.h): its dialog, then the merge worker.
  void StartMerge();
  // Command 1029: remote mode 0, the receive-service dialog and, after its OK, the service.
  void OnRemoteCommand();
  // Creates the received-files folder and starts the outside receive service.
  void StartReceiveService();
  // Command 1232: the uploader, then the files of the series to upload into UploadPath; with
  // none, the user is told and nothing starts.
  void UploadSeries();
  // The checked series of the card clicked last, else the chosen series, else none.
  std::vector<FileEntity*> SeriesToUpload();
  // WM_IMPORT_EXCHANGE_FILE: reads the exchange file afresh and loads its files; a wrong version
  // is told, a missing file ignored, a request during a load or merge dropped.
  void ImportExchangeFile();
  // Command 1020: the update-check thread, unless one runs.
  void StartUpdateCheck();
  // WM_UPDATE_INFO_READY (the busy flag cleared first): the update offer or "up to date".
  void CompareVersions();
  void OfferLauncherUpdate();
  // The close sequence's launcher update and the receive service's notice.
  void RunCloseActions();
  // The selected series of the active list view, or null.
  FileEntity* SelectedSeries();
  // How programs are started and the user asked; by default from the settings' folder.
  LaunchContext Launches() const;
  // Tests: other starters, questions or program folder; another update site.
  void SetLaunchContext(LaunchContext context);
  void SetUpdateSite(std::string site, int readTimeoutMs);

  // ---- remote archive (query_bar.cpp, remote_worker.h) and settings (setting_dialog.cpp) ----
  // Remote mode 1: the query bar over the place of buttons 1029 and 1232, shown.
  void PlaceQueryBar();
  // Commands 1188 "查询", 1187 ".." (the study-type list) and 1189 ".." (today's date). A query
  // while an operation runs says why it is not taken.
  void OnBnClickedQuery();
  // "查询" reads "查询中..." while a search runs.
  void ShowRemoteSearching(bool searching);
  void OnBnClickedStudyType();
  void FillTodayInQueryBar();
  // Command 1029 in remote mode 1: the search dialog, then its search (while one runs, why not).
  void OnRemoteSearchCommand();
  // WM_STUDY_TYPE_CHOSEN and WM_REMOTE_DOWNLOAD (w: the panel id).
  void OnStudyTypeChosen();
  void OnRemoteDownload(int panelId);
  RemoteWorker* Remote() const { return remote_.get(); }
  MergeWorker* Merger() const { return merge_.get(); }
  // Command 1007: the settings dialog; its OK takes the temporary folder and program names.
  void OpenSettings();

  CButtonST* Button(int id) const;
  CSliderCtrlST* Slider() const { return slider_; }
  CProgressCtrlST* ProgressBar() const { return progress_; }
  SeriesCollection* Collection() const { return collection_.get(); }
  CProgressDialog* ProgressWindow() const { return progressDialog_; }
  // The 2D viewer, embedded over the viewer area; null before initialisation.
  CShowImageDialog* Viewer() const { return viewer_; }
  bool ViewerShown() const;
  CStudyTypeList* StudyTypes() const { return studyTypes_; }

  // Handlers.
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnHScroll(int code, int pos, int id) override;
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void OnPaint(platform::DrawDC& dc) override;
  void OnLButtonDown(uint32_t flags, platform::Point client) override;
  void OnLButtonUp(uint32_t flags, platform::Point client) override;
  void OnLButtonDblClk(uint32_t flags, platform::Point client) override;
  // In the caption strip: the window menu with the about entry (the window has no system menu).
  void OnRButtonDown(uint32_t flags, platform::Point client) override;
  void OnMouseMove(uint32_t flags, platform::Point client) override;
  bool OnMouseWheel(uint32_t flags, int delta, platform::Point screen) override;
  void OnSize(uint32_t type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnDropFiles(const std::vector<std::string>& paths) override;
  // The close sequence.
  void OnClose() override;
  // The clean-up at destruction.
  void OnDestroy() override;
  // Enter and Escape never end the window: closing goes through OnClose only.
  void OnOK() override {}
  void OnCancel() override {}
  intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  // The keyboard and mouse filter every event of the application passes through while the
  // window exists; true when the event was taken here. Public for the filter object.
  bool PreTranslateMessage(QObject* watched, QEvent* event);

 protected:
  // Busy flags of the workers: set by the UI thread when it starts one, cleared when it ends.
  std::atomic<bool> loaderRunning_{false};
  std::atomic<bool> updateCheckRunning_{false};
  std::atomic<bool> remoteRunning_{false};
  // 0 none, 2 the window is closing; workers read it.
  std::atomic<int> stopRequest_{0};

  bool event(QEvent* e) override;

 private:
  class EventFilter;
  struct AnchoredControl {
    int id;
    Anchor anchor;
    platform::Rect recorded;  // screen coordinates at RecordLayout
  };

  void SetButtonSkins();
  void ShowMaximiseLook(bool maximised);
  void Sort(int buttonId, int kind);
  void ToggleFold();
  void ChangeThumbnailsPerRow(int step);
  void OpenHomePage();
  void ShowAbout();
  void Exit();
  void PublishTitle();
  void MoveTo(const platform::Rect& window);
  void HideStudyTypes();
  platform::Rect ItemScreenRect(int id) const;
  // The list view that takes mouse input now (none without the list area), and a client point
  // relative to the list area's top-left corner.
  ListShowInterface* ListInputView();
  platform::Point ToListPoint(platform::Point client) const;

  std::string configFolder_;
  std::string exchangeFilePath_;
  std::int32_t windowNumber_ = 0;
  std::unique_ptr<platform::PublishedWindow> published_;
  std::unique_ptr<EventFilter> filter_;

  std::unique_ptr<SeriesCollection> collection_;
  CShowImageDialog* viewer_ = nullptr;         // a child widget: Qt's parent deletes it
  CProgressDialog* progressDialog_ = nullptr;  // deletes itself when destroyed
  CStudyTypeList* studyTypes_ = nullptr;       // likewise
  ViewCursorSet cursors_;

  CSliderCtrlST* slider_ = nullptr;  // controls of the dialog
  CProgressCtrlST* progress_ = nullptr;
  std::vector<std::pair<int, CButtonST*>> buttons_;

  // Layout and window management.
  int maximised_ = 0;
  platform::Rect restoreRect_;
  platform::Rect recordedWindow_;
  std::vector<AnchoredControl> anchored_;
  bool layoutRecorded_ = false;
  platform::Point pressPoint_;
  platform::Point lastClick_;
  bool pressed_ = false;        // a left press on the window itself is held
  bool manualDrag_ = false;     // moving the window ourselves (no window manager to do it)
  platform::Point dragOffset_;  // pointer minus window origin during a manual drag

  // Sorting, folding, progress.
  int sortKind_ = kSortByImport;
  int ascending_[4] = {1, 1, 1, 1};  // by kind; index 0 unused
  int foldNew_ = 0;
  int progressBarCounter_ = 0;
  // The simple viewer's batch jobs by series id, until their decoders are known to have ended:
  // started and not reported (neither end nor failure report yet), and reported.
  struct BatchJobs {
    int running = 0;
    int reported = 0;
  };
  std::map<std::int32_t, BatchJobs> batchJobs_;

  // Loading and messages (main_loading.cpp, main_messages.cpp).
  std::unique_ptr<FileLoader> loader_;  // made with the collection, stopped before it goes
  // While a load fills the list, the loader reports a step at most every 50 ms and the list and
  // the load bar are redrawn at most every 100 ms: each redraw holds up the loader, which waits
  // for the window on every image.
  static constexpr std::int64_t kLoadStepIntervalMs = 50;
  PaintPacer listPacer_{100};
  PaintPacer barPacer_{100};
  int barPosition_ = 0;  // the last step's position, drawn when barPacer_ allows
  // Runs while a load runs: keeps this thread polling its queue (see KeepPollingDuringLoad).
  QTimer* loadPoll_ = nullptr;
  // Files the receive service announced (main_messages.cpp). Each sender is answered at once;
  // the names are added as they come (after a running load), and a burst is finished and its
  // problems told once it has been quiet for kReceivedSettleMs (at the latest kReceivedBurstMaxMs
  // after it began).
  void AddReceivedFiles();
  void AwaitReceivedSettle();
  void OnReceivedSettled();
  void TellReceivedProblems();
  static constexpr int kReceivedSettleMs = 500;
  static constexpr std::int64_t kReceivedBurstMaxMs = 3000;
  std::vector<std::string> received_;            // announced, not yet added
  std::vector<NotLoadedEntry> receivedRefused_;  // refused, not yet told
  QTimer* receivedSettle_ = nullptr;
  std::int64_t receivedBurstStart_ = -1;  // NowMs of the burst's first name; -1 none
  bool receivedAdded_ = false;            // added since the last finish
  bool receivedTelling_ = false;          // a notice of received files is open
  bool receivedTellOwed_ = false;         // more to tell once it closes
  std::string progressText_;
  std::string remoteUnzipFolder_;
  std::string cachedRemoteFolder_;
  // The remote-archive and merge workers; stopped before anything they use goes.
  std::unique_ptr<RemoteWorker> remote_;
  std::unique_ptr<MergeWorker> merge_;

  // Launches and the update check (main_launches.cpp).
  bool advancedRunning_ = false;
  std::chrono::steady_clock::time_point lastAdvanced_{};  // when the last 1004 ended or came
  LaunchContext launch_;
  bool launchSet_ = false;
  UpdateCheckJob updateJob_;
  // Cut before the busy flag it clears goes.
  UpdateCheckLink updateLink_{this, &updateCheckRunning_};

  // The series list; declared last so that it goes before everything it points at.
  ListShowManager list_;
};

}  // namespace vx
