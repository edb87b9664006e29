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
// stop; while the loader or the update check runs the window stays open. When the window goes,
// the working folders of the settings are emptied (working_folders.h).
//
// Keyboard: Enter and Escape never close it, F1 to F12 never reach its controls.
//
// UI thread only. Settings are the process-wide ones (vx::Settings()), read from and saved to
// the configuration file of the folder given at construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/messages.h"
#include "shared/utility_draw.h"
#include "workbench/shell/window_geometry.h"

class QEvent;
class QObject;

namespace vx {

class CButtonST;
class CProgressCtrlST;
class CSliderCtrlST;
class CProgressDialog;
class CStudyTypeList;
class SeriesCollection;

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

  CButtonST* Button(int id) const;
  CSliderCtrlST* Slider() const { return slider_; }
  CProgressCtrlST* ProgressBar() const { return progress_; }
  SeriesCollection* Collection() const { return collection_.get(); }
  CProgressDialog* ProgressWindow() const { return progressDialog_; }
  CStudyTypeList* StudyTypes() const { return studyTypes_; }

  // Commands that wait for the loader, launches, merge, settings, export, remote archive and
  // 2D viewer; each does nothing until those are built.
  static bool IsDeferredCommand(int id);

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

  std::string configFolder_;
  std::string exchangeFilePath_;
  std::int32_t windowNumber_ = 0;
  std::unique_ptr<platform::PublishedWindow> published_;
  std::unique_ptr<EventFilter> filter_;

  std::unique_ptr<SeriesCollection> collection_;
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
};

}  // namespace vx
