// Cvx3DMultiModelDlg: the main dialog of product mode 5, the frame with the index segmentation
// panel: the index list and the threshold bar (at the right edge), the extraction of skin layers,
// the NIfTI index import and the index passes.
//
// Contract: UI thread; as ModeFrameDialog. The panel's label tables are the process-wide ones;
// the dialog names values 1 to 7 at initialisation.
#pragma once

#include "workstation/modes/index_panel.h"
#include "workstation/modes/index_volume_io.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/modes/panel_fit.h"

namespace vx::tridex {

class Cvx3DMultiModelDlg : public ModeFrameDialog {
 public:
  enum : int {
    kPanelFrame = 1200,
    kIndexList = 1173,
    kImport = 1174,
    kPreviousPage = 1175,
    kNextPage = 1176,
    kPageText = 1177,
    kUndoIndexCut = 1178,
    kClearIndex = 1181,
    kGrow = 1184,
    kShrink = 1185,
    kThresholdShown = 1186,
    kExtract = 1189,
    kRemoveRange = 1190,
    kIndexCutInside = 1197,
    kIndexCutOutside = 1198,
    kPassCount = 1201,
    kBrushSize = 1204,
    kThresholdBar = 1207,
    kLowEdit = 1208,
    kHighEdit = 1211,
  };

  Cvx3DMultiModelDlg();

  IndexList& List() { return list_; }
  ThresholdBar& Bar() { return bar_; }
  IndexPanelHost& PanelHost() { return panelHost_; }
  // The panel's last extraction and import (tests).
  const ExtractOutcome& LastExtraction() const { return lastExtraction_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnRButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  void FitBottomList(int top) override;

 private:
  void PlaceThresholdBar();
  void RedrawBar();
  void RedrawList();
  // "page/pages" of the list by the rows it shows.
  void ShowPageText();
  void UpdateThresholdEdits();
  // The bar and the edits after the range changed, and a frame.
  void ShowThresholdRange();
  void ImportIndexNifti();
  void ShowIndexCurveEditor();

  IndexList list_;
  PagedListFit listFit_;
  ThresholdBar bar_;
  ShowWorkIndexHost panelHost_;
  ExtractOutcome lastExtraction_;
  bool layingOut_ = false;
};

}  // namespace vx::tridex
