// ModeFrameDialog: the one main window of the workstation that every product mode but the lung
// dialog runs. The render canvas fills the left, a dark tool panel of control groups sits at the
// right; the volume named on the command line loads once, queued after the first paint; the
// render side's notifications become the title, the load progress and the popups; the panel's
// buttons and edits drive the canvas (mode_frame_commands.cpp). What differs between the basic-3D
// dialog and the mode dialogs (template, texts, groups, skins, the few alternative commands) is
// a FrameOptions record the dialog is built with; a mode dialog adds only its own controls.
//
// Contract: UI thread only; needs a QApplication made after platform::PrepareOpenGl(). The
// options (and the template they point to) must outlive the dialog. The dialog owns the canvas
// and the progress dialog as children. The popups (window/level list, colour presets, curve
// editor, convolution weights, model picker) delete themselves when destroyed: the dialog keeps
// them in QPointers, destroys them once on close and never deletes them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "platform/gui/dialog.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/curve_editor_dialog.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/wl_preset_list.h"

namespace vx::tridex {

// What 截图 says on a canvas with no volume loaded.
inline constexpr char kNothingToPictureText[] = "没有当前数据，无法截图";

class TridexButton;
class CModelDialog;

// The global display switches of the panel.
// Overlay texts: 1 all, 2 none, 3 anonymous (the host's InfoDisplayLevel).
int OverlayInfoMode();

// The frame-rate notice's title of the modes that show the configured DialogTitle3: that title,
// the series text and the frames per second.
std::string ConfiguredFrameTitle(const std::string& series, int fps);

// One button's pictures (hover, normal, pressed, disabled) and tooltip, and whether it shows a
// checked state.
struct FrameSkin {
  int id;
  int hover, normal, pressed, disabled;
  const char* tip;
  bool checkable;
};

struct FrameOptions {
  const platform::DialogSpec* spec = nullptr;
  // The panel groups in placement order, each with its frame control first; the last is the
  // group at the bottom. An empty group is skipped.
  std::vector<std::vector<int>> groups;
  // Separator pictures (drawn as a thin line of their width).
  std::vector<int> separators;
  // Skins beyond the common ones (and replacing them for the same id).
  std::vector<FrameSkin> skins;
  const char* closeQuestion = "";
  // The title on the frame-rate notice, from the series text and the frames per second.
  std::function<std::string(const std::string& series, int fps)> title;
  // The title is the configured DialogTitle3 from the start (else the template's caption).
  bool configuredTitleAtStart = false;
  // Cross-hair flag at creation: the first load flips it once.
  int crossHairStart = 1;
  // Window types the page tool goes to (the frame: slice views only).
  int pageMask = 0x01;
  // Window types the window/level tool gives VR window/level (tool 9) to, besides VrMulti views.
  int vrWindowLevelMask = 0x02;
  // 1015 arms this label kind (8 an arrow, 10008 a mark point).
  int markLabelCommand = 8;
  // Variants: 截图 toggles the automatic recording when configured; 1017 is the VR plane cut
  // switch instead of 颠倒; 1073 always shows the preset picker; 1140 starts placing model 0.
  bool recordingScreenshot = false;
  bool planeCutSwitch = false;
  bool presetPickerOnly = false;
  bool modelShowOnTest = false;
  // Further child windows: the convolution weights and the model picker (with 1033 showing it).
  bool convolution = false;
  bool modelPicker = false;
  // WM_LABEL_PATH_SELECTED gives the endoscopy views their path label.
  bool pathLabelNotice = false;
  // Closing on 是 stores whether the window was maximised into 3DIsMaxWorkWindow and writes it
  // back (SaveMaxWorkWindow) to the program folder's settings.
  bool storesMaxWindow = false;
};

// What the lung dialog, which is not built on the frame, shares with it.
// The edit on the dialog's own grey, with the static texts' colour.
void DarkenEdit(QWidget* edit);
// The load progress dialog of `owner`: a hidden child with the range 0 to 1000.
CProgressDialog* CreateLoadProgress(QWidget* owner);
// The load notices: WM_VOLUME_LOAD_PROGRESS (done, total) moves the bar, and the equal pair hides
// it; WM_VOLUME_LOAD_STARTED centres it over `owner` and shows it. Other messages are not
// touched.
void ShowLoadProgress(CProgressDialog* progress, QWidget& owner, std::uint32_t msg,
                      std::uintptr_t wParam, std::intptr_t lParam);
// ShowWork::LoadDataset of `path` on the canvas's host. A failed load hides the bar and shows the
// host's error under `title`; a good one resets the views, asks for a frame and refreshes the
// series texts (when the canvas outlived the load's message pumping).
void LoadIntoCanvas(QWidget* owner, const QPointer<CShowDialog>& canvas, CProgressDialog* progress,
                    const std::string& path, const std::string& title);

// The options the dialogs with the configured title start from (all but the coronary and the
// dental one): `spec`, `closeQuestion`, ConfiguredFrameTitle on the frame-rate notice, the
// recording 截图, 1017 as the VR plane cut switch and the endoscopy path notice.
FrameOptions ConfiguredFrameOptions(const platform::DialogSpec* spec, const char* closeQuestion);

class ModeFrameDialog : public platform::Dialog {
 public:
  // Control ids.
  enum : int {
    kClearVr = 1004,
    kLoad = 1006,
    kCrossHair = 1009,
    kMove = 1010,
    kZoom = 1011,
    kRotate = 1012,
    kPage = 1013,
    kWl = 1014,
    kArrow = 1015,
    kText = 1016,
    kFlip = 1017,
    kArea = 1018,
    kAngle = 1019,
    kClear = 1020,
    kLine = 1021,
    kCurve = 1022,
    kLock = 1023,
    kDeleteLast = 1024,
    kVrMip = 1025,
    kMaximum = 1027,
    kMinimum = 1028,
    kAverage = 1029,
    kScreenshot = 1030,
    kReset = 1031,
    kOverlay = 1032,
    kModels = 1033,
    kThicknessEdit = 1037,
    kWlCombo = 1040,
    kCross = 1043,
    kWidthEdit = 1044,
    kLevelEdit = 1045,
    kResetOrientation = 1054,
    kWlList = 1058,
    kThicker = 1064,
    kThinner = 1065,
    kCutInside = 1067,
    kCutOutside = 1068,
    kUndoCut = 1069,
    kRestoreCuts = 1070,
    kVrColor = 1073,
    kCanvasFrame = 1001,
    kTest = 1140,
  };

  explicit ModeFrameDialog(const FrameOptions& options);
  ~ModeFrameDialog() override;

  // The description path is given by start-up before the dialog runs.
  void SetDescriptionPath(std::string path) { descriptionPath_ = std::move(path); }
  const std::string& DescriptionPath() const { return descriptionPath_; }
  // The folder the settings are read from (the program folder unless a test says otherwise).
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }
  const FrameOptions& Options() const { return options_; }

  CShowDialog* Canvas() const { return canvas_; }
  CProgressDialog* Progress() const { return progress_; }
  CWLListDialog* WlList() const { return wlList_; }
  CVRColorListDialog* VrColorList() const { return vrColorList_; }
  CVrColorDialog* CurveEditor() const { return curveEditor_; }
  CConvolutionDlg* Convolution() const { return convolution_; }
  CModelDialog* ModelPicker() const;
  TridexButton* Button(int id) const;
  bool FirstLoadDone() const { return firstLoadDone_; }
  int LoadsStarted() const { return loadsStarted_; }
  int CrossHairFlag() const { return crossHair_; }
  int VrMipState() const { return vrMipState_; }

  // Set-up and the panel's routines (mode_frame_commands.cpp).
  void LayoutControls();
  void OnLoad();
  void ApplySelectedWlPreset();
  void ShowWlList();
  void ShowVrColorList();
  void RefreshScreenshotButton();
  void RefreshInfoButton();
  void RefreshLockButton();
  // The VR ray step's quality mode last given to ShowWork (2: no down-sampling while turning).
  int QualityMode() const { return qualityMode_; }

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose() override;
  void OnCommand(int id, int code) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;
  // A right click on the dialog's own surface or one of its texts (the title text among them)
  // opens a menu with the About box's entry.
  void OnRButtonDown(std::uint32_t flags, platform::Point client) override;
  bool OnMouseWheel(std::uint32_t flags, int delta, platform::Point screen) override;
  void OnDestroy() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  // The least window size at which the panel shows every control whole and apart from the others:
  // the lowest client height at which the dialog's own layout (OnSize) still fits its panel, found
  // by laying the hidden window out at the heights below its present one, and the panel's width
  // beside a canvas of kMinimumCanvasWidth. Call while the window is hidden (at initialisation),
  // once the panel shows what it shows at start; the size is restored afterwards.
  QSize PanelMinimumSize();
  // PanelMinimumSize, at least `atLeast` (another state of the panel), as the window's minimum.
  void ApplyPanelMinimumSize(QSize atLeast = {});
  static constexpr int kMinimumCanvasWidth = 320;
  // The groups of the panel's controls (the options' unless the dialog lays out groups of its
  // own).
  virtual const std::vector<std::vector<int>>& PanelGroups() const { return options_.groups; }

  // The layout's step for a dialog whose bottom group starts with a paged list: with the bottom
  // group placed, its shown controls should start at `top` (under the groups above) when the
  // list can show fewer rows. The frame has no such list.
  virtual void FitBottomList(int top) { (void)top; }

  void Skin(int id, int hover, int normal, int pressed, int disabled, const char* tip);
  void SetButtonChecked(int id, bool checked);
  // The panel's edits sit on the dialog's own grey, as its texts do.
  void DarkenEdits(std::initializer_list<int> ids);
  void Render();
  void HidePopups();
  // Whether `client` lies on control `id` (left <= x < right, top <= y < bottom) while the
  // control is not hidden; `local` is then the point relative to the control's top-left corner.
  bool Inside(int id, platform::Point client, platform::Point& local) const;
  // Asks where to save a picture of the canvas, offering "<namePrefix>_<date>_<time>.bmp".
  void SaveScreenshotAs(const char* namePrefix);
  // The question SaveScreenshotAs asks, with its proposal: the path the user chose, nullopt
  // when none was. A canvas without a loaded volume says kNothingToPictureText instead.
  std::optional<std::string> AskScreenshotPath(const char* namePrefix);

 private:
  void CreateChildWindows();
  void DestroyChildWindows();
  void MoveControls(const std::vector<int>& group, int dx, int dy);
  void ApplyButtonSkins();
  void FillWlPresetCombo();
  void HidePopupsForClickAt(const QPoint& global);
  void PlaceModel(int model);

  // Commands.
  void OnViewTool(int id);
  void OnCutTool(int id);
  void OnProjection(int id);
  void OnScreenshot();
  void OnWindowLevelEdits();
  void OnThicknessEdit();
  void StepThickness(double step);
  void LabelCommand(int hostCommand);
  void OnTestTool();
  void ShowModelPicker();

  const FrameOptions& options_;
  std::string descriptionPath_;
  std::string programFolder_;
  // The tool cursors, loaded with the child windows and handed to the canvas's host.
  CursorSet cursors_;
  QPointer<CProgressDialog> progress_;
  QPointer<CShowDialog> canvas_;
  QPointer<CWLListDialog> wlList_;
  QPointer<CVRColorListDialog> vrColorList_;
  QPointer<CVrColorDialog> curveEditor_;
  QPointer<CConvolutionDlg> convolution_;
  QPointer<QWidget> modelPicker_;
  bool childrenCreated_ = false;
  bool firstPaintPending_ = true;
  bool firstLoadDone_ = false;
  int loadsStarted_ = 0;
  int crossHair_ = 1;
  int vrMipState_ = 1;
  bool editsLive_ = false;
  int qualityMode_ = 0;
};

}  // namespace vx::tridex
