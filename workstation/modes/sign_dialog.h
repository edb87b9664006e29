// Cvx3DSignDlg: the main dialog of product mode 8, the 3D marking system. The user divides the
// loaded volume into up to fifty tissues by writing index values 1..50 into the render host's
// index volume. The dialog is the mode frame with a tool panel of marking tools at the top right,
// the threshold range bar between the canvas and the panel, the tissue panel (the index list with
// its context menu and the overlay opacity presets) under the tool panel, and the index file
// commands (导入, 导出, 统计) at the bottom. It keeps the 51 tissue records, renames and recolours
// them, saves cut and threshold results into them, resets the marking, and runs the index edit
// step ring's notices (each recorded edit first copies the current index texture into the next).
//
// Contract: UI thread; as ModeFrameDialog. The index tables are the process-wide ones. The
// context menu, the rename editor and the index preset picker are children of the dialog,
// created at initialisation and destroyed at the close.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "platform/messages.h"
#include "workstation/modes/index_volume_io.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/modes/panel_fit.h"
#include "workstation/modes/sign_index_list.h"
#include "workstation/modes/sign_tools.h"
#include "workstation/modes/tissue_panel.h"

namespace vx::tridex {

class ShowWork;

// The dialog's private notices.
inline constexpr std::uint32_t WM_TISSUE_MENU_CHOSEN = platform::WM_USER + 2003;    // w row
inline constexpr std::uint32_t WM_TISSUE_RENAMED = platform::WM_USER + 2101;        // w label id
inline constexpr std::uint32_t WM_TISSUE_OPACITY_SHIFT = platform::WM_USER + 3003;  // w offset
inline constexpr std::uint32_t WM_SIGN_LABEL_REQUEST = platform::WM_USER + 3005;    // w 1..4

inline constexpr const char* kSignCloseQuestion = "退出三维标记系统？";
inline constexpr const char* kNiftiFilter = "Nifti Files(*.nii)|*.nii|All Files(*.*)|*.*||";

// The title on the frame-rate notice.
std::string SignFrameTitle(const std::string& series, int fps);

// The colour-preset picker of the marking dialog: a preset chosen while index values are listed
// replaces those values' curves in the render host's index transfer functions; with no value
// listed it acts on the active volume view as the frame's picker does.
class SignPresetPicker : public CVRColorListDialog {
 public:
  explicit SignPresetPicker(QWidget* parent) : CVRColorListDialog(parent) {}
  void SetIndexHost(ShowWork* host) { indexHost_ = host; }
  std::vector<int>& ListedValues() { return listed_; }

 protected:
  void OnCommand(int id, int code) override;

 private:
  ShowWork* indexHost_ = nullptr;
  std::vector<int> listed_;
};

// Replaces index value v's colour and opacity curves by built-in preset `preset` (1..57) and
// resamples that slot; false when there is no such preset or value or no index curve set.
bool ApplyPresetToIndex(ShowWork& host, int preset, int v);

class Cvx3DSignDlg : public ModeFrameDialog {
 public:
  enum : int {
    kIndexList = 1173,
    kPreviousPage = 1175,
    kNextPage = 1176,
    kIndexUndo = 1178,
    kIndexRedo = 1179,
    kStepText = 1180,
    kExpandSkin = 1184,
    kThresholdShown = 1186,
    kSkinCount = 1201,
    kDilateCount = 1204,
    kLowEdit = 1208,
    kLowEditBorder = 1210,
    kHighEdit = 1211,
    kOpacityThresholdEdit = 1224,
    kFirstCurveValue = 1228,
    kOverlayEdit = 1241,
    kImport = 1245,
    kExport = 1244,
    kStatistics = 1246,
    kCtrlSwitch = 1248,
    kRangeBar = 1258,
    kAbsoluteLow = 1259,
    kAbsoluteHigh = 1260,
    kRelativeRange = 1261,
    kSpreadRange = 1265,
    kOpacity0 = 1274,
    kOpacity100 = 1278,
    kToolFrame = 1005,
    kSkinFrame = 1200,
    kTissueFrame = 1215,
    kBottomFrame = 1047,
  };

  Cvx3DSignDlg();
  ~Cvx3DSignDlg() override;

  // Also where the close stores whether the window was maximised.
  void SetProgramFolder(std::string folder);

  TissueRecords& Tissues() { return tissues_; }
  int CurrentTissue() const { return currentTissue_; }
  void SetCurrentTissue(int t) { currentTissue_ = t; }
  SignIndexList& List() { return list_; }
  CWLListDialog* TissueMenu() const { return menu_; }
  CEditTextDialog* RenameEditor() const { return rename_; }
  SignPresetPicker* IndexPresetPicker() const { return picker_; }
  // The index values the curve editor and the preset picker work on.
  std::vector<int>& ListedIndexValues();
  TissueMarkingPanel& Panel() { return panel_; }
  SignMarkingTools& Tools() { return tools_; }
  // The layout's id lists: tool panel, skin extraction, tissue panel, bottom.
  const std::vector<std::vector<int>>& LayoutGroups() const { return groups_; }

  // The render host, or null without a canvas.
  ShowWork* HostOrNull() const;
  // Relabel a → b: IndexFromValue / IndexToValue saved, set, one pass 25, a frame, restored.
  void Relabel(int from, int to) { tools_.Relabel(from, to); }
  // EditStepRing::Advance; the ring's notices copy the current index texture into the next.
  void AdvanceEditStep() { tools_.AdvanceEditStep(); }
  // The context menu's action on the current tissue (WM_TISSUE_MENU_CHOSEN).
  void OnTissueMenu(int row);
  // The whole reset (1031).
  void ResetAll();
  void RedrawList();

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnClose() override;
  const std::vector<std::vector<int>>& PanelGroups() const override { return groups_; }
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnRButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnLButtonDblClk(std::uint32_t flags, platform::Point client) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Relays the context menu's choice as WM_TISSUE_MENU_CHOSEN.
  class MenuRelay : public platform::MessageTarget {
   public:
    explicit MenuRelay(Cvx3DSignDlg& dialog) : dialog_(dialog) {}
    std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) override;

   private:
    Cvx3DSignDlg& dialog_;
  };
  // What the tissue marking panel and the marking tools reach of the dialog.
  class PanelHost : public TissuePanelHost {
   public:
    explicit PanelHost(Cvx3DSignDlg& dialog) : d_(dialog) {}
    ShowWork* RenderHost() override { return d_.HostOrNull(); }
    std::string ControlText(int id) override { return d_.GetItemText(id); }
    void SetControlText(int id, const std::string& text) override { d_.SetItemText(id, text); }
    bool IsChecked(int id) override { return d_.IsButtonChecked(id) != 0; }
    void SetChecked(int id, bool checked) override { d_.SetButtonChecked(id, checked); }
    int CurrentTissue() override { return d_.currentTissue_; }
    std::vector<int> TissueIndexValues(int tissue) override;
    int TissueCount() override { return kTissueCount; }
    int ProjectionFlag(int tissue) override;
    void SetProjectionFlag(int tissue, int flag) override;
    void RedrawTissueList() override { d_.RedrawList(); }
    void ShowCurveEditor(const std::vector<int>& values) override;

   private:
    Cvx3DSignDlg& d_;
  };
  class ToolsHost : public SignToolsHost {
   public:
    explicit ToolsHost(Cvx3DSignDlg& dialog) : d_(dialog) {}
    ShowWork* RenderHost() override;
    void CanvasCommand(int type, int a, int b, int c) override;
    int ActiveViewTool() override;
    std::string ControlText(int id) override { return d_.GetItemText(id); }
    void SetControlText(int id, const std::string& text) override { d_.SetItemText(id, text); }
    void ShowControl(int id, bool shown) override { d_.ShowItem(id, shown); }
    void EnableControl(int id, bool enabled) override { d_.EnableItem(id, enabled); }
    void CheckControl(int id, bool checked) override { d_.SetButtonChecked(id, checked); }
    bool IsControlChecked(int id) override { return d_.IsButtonChecked(id) != 0; }
    platform::Size RangeBarSize() override;
    void RedrawRangeBar() override;
    bool Ask(const std::string& question) override;
    void ExtractSkin() override;
    void ShowSkinGroup(bool shown) override;

   private:
    Cvx3DSignDlg& d_;
  };

  void CreateOwnChildren();
  void DestroyOwnChildren();
  void ApplySkins();
  void LayoutSign();
  void MoveGroup(const std::vector<int>& group, int dx, int dy);
  void ShowGroup(const std::vector<int>& group, bool show);
  void HideSignPopups();
  void OnRenamed();
  void OnOpacityShift(float offset);
  void OnOverlayPreset(int id);
  void OnOverlayEdit();
  void ShowPickerAtList();
  void ExportIndex();
  void ImportIndex();
  void ShowBesideList(QWidget* popup);

  std::vector<std::vector<int>> groups_;
  TissueRecords tissues_;
  int currentTissue_ = 0;
  SignIndexList list_;
  PagedListFit listFit_;
  MenuRelay relay_;
  PanelHost panelHost_;
  ToolsHost toolsHost_;
  TissueMarkingPanel panel_;
  SignMarkingTools tools_;
  QPointer<CWLListDialog> menu_;
  QPointer<CEditTextDialog> rename_;
  QPointer<SignPresetPicker> picker_;
  std::vector<int> noListed_;
  bool overlayGuard_ = false;
  bool hostReady_ = false;
  platform::Point rightClick_{0, 0};
  platform::Point doubleClick_{0, 0};
};

}  // namespace vx::tridex
