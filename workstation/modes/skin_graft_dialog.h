// Cvx3DSkinGraftingDlg: the main dialog of product mode 6, the skin-flap vessel analysis. On its
// first paint it loads the volume, finds the body surface (the index panel's threshold
// extraction: contour 1, inside 4, outside 3), thickens the skin to three voxels and fills the
// tissue list; the user cuts the inside away in the volume rendering until the vessel is left
// (the cut turns 4 into 7), stores it as a vessel row (values 11..31), projects the marked
// vessels onto the skin along the first view (8) and hands screenshots to the DICOM maker.
//
// Contract: UI thread; as ModeFrameDialog. The label tables and the index pass values are the
// process-wide ones. The index volume of the render host's current edit step is the only
// volume state; the dialog reads it back and writes it slice by slice where a rule needs
// voxels the passes cannot express (the index cut fix-up and the projection). The DICOM maker
// is started with platform::StartProgram and an argument list, never through a shell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "workstation/modes/mode_frame.h"
#include "workstation/modes/panel_fit.h"
#include "workstation/modes/skin_tissue_list.h"
#include "workstation/modes/tissue_panel.h"
#include "workstation/shell/small_dialogs.h"

namespace vx::tridex {

class ShowWork;
class SkinMenuTarget;

// The process-wide screenshot number: 1 at start, one more after each screenshot.
extern int ScreenshotCounter;

// A DICOM UID check: 1..64 characters, components of digits separated by single points, no
// empty component, no leading zero in a component of more than one digit.
bool IsValidDicomUid(const std::string& uid);
// "2.25." and the decimal value of a random 128-bit UUID (version 4).
std::string RandomUuidUid();
// The DICOM identity of one screenshot, in a new file of its own beside the description
// ("DicomInfo.ini", "DicomInfo(1).ini", ...): the description's bytes with the [DicomInfo] keys
// InstanceNumber = ScreenshotCounter and new UIDs under the dialog run's root (a RandomUuidUid()
// made when the run starts) where the source has them: MediaStorageSOPInstanceUID2 =
// root.2.<counter> when MediaStorageSOPInstanceUID is present, SeriesInstanceUID2 = root.1 when
// SeriesInstanceUID is. The description is not changed. The file's path, written whole, and
// ScreenshotCounter advanced; empty with the errno in `error` when it could not be made.
std::string WriteScreenshotIdentity(const std::string& descriptionPath, const std::string& runRoot,
                                    int& error);

// The DICOM maker "Sliceforge" of `folder` started with (identity, bitmap, target), target
// "<bitmap folder>Voxamo<YYYYmmddHHMMSS>.dcm", its path in `target`. A missing maker: the
// message "DICOM文件制作程序不存在" and nothing else. Returns StartProgram's result (2 when
// missing).
int StartDicomMaker(const std::string& folder, const std::string& identityPath,
                    const std::string& bitmapPath, QWidget* parent, std::string* target = nullptr);

class Cvx3DSkinGraftingDlg : public ModeFrameDialog {
 public:
  enum : int {
    kMarkPoint = 1218,
    kMeshGrid = 1219,
    kEnhance = 1154,
    kIndexList = 1173,
    kPreviousPage = 1175,
    kNextPage = 1176,
    kUndoCutToOutside = 1178,
    kClearAll = 1181,
    kApplyThickness = 1184,
    kShrinkSecond = 1185,
    kThresholdShown = 1186,
    kExtract = 1189,
    kExtractFrame = 1200,
    kThicknessEdit2 = 1201,
    kDilationEdit = 1204,
    kThresholdBar = 1207,
    kLowEdit = 1208,
    kHighEdit = 1211,
    kThicker2 = 1213,
    kThinner2 = 1214,
    kTissueFrame = 1215,
    kShow2D = 1217,
    kProject = 1220,
    kClearProjection = 1221,
    kCurveButton = 1222,
    kSecondProjection = 1223,
    kLevelEdit2 = 1224,
    kDilateSecond = 1225,
    kUndoSecond = 1226,
    kClearSecond = 1227,
    kFirstXEdit = 1228,
    kLevelResult = 1230,
  };
  // Messages of the tissue menu, the rename editor and the views' opacity shift.
  static constexpr std::uint32_t kMenuChosen = 3027;
  static constexpr std::uint32_t kRenameConfirmed = 3125;
  static constexpr std::uint32_t kOpacityShifted = 4027;

  Cvx3DSkinGraftingDlg();
  ~Cvx3DSkinGraftingDlg() override;

  SkinTissueList& List() { return list_; }
  int SkinThickness() const;
  int PanelPhase() const { return phase_; }
  bool FirstPaintWorkDone() const { return firstPaintDone_; }
  const std::string& StartTimeText() const { return startTimeText_; }
  // The start time as the screenshot's series UID uses it (tests set a fixed one).
  void SetStartTime(int hour, int minute, int second);
  // Where "Sliceforge" is looked for (the program folder unless a test says otherwise).
  void SetMakerFolder(std::string folder) { makerFolder_ = std::move(folder); }
  // The last screenshot's bitmap path (empty before the first).
  const std::string& LastScreenshotPath() const { return lastShot_; }
  CWLListDialog* TissueMenu() const { return tissueMenu_; }
  CEditTextDialog* TextEditor() const { return textEditor_; }
  CVRColorListDialog* RowPresetPicker() const { return rowPicker_; }
  TissueMarkingPanel& Panel() { return *panel_; }

  // The workflow's steps, as the buttons and the menu run them.
  void RelabelIndex(int from, int to);
  void SaveCutResult(int row);
  void ClearCutResult(int row);
  void ProjectVessels();
  void ClearProjection();
  void ResetTissues();
  void TakeScreenshot();
  void ApplyDefaultPresets();
  // A preset of the picker's group (40..56) applied to the selected row's values.
  void ApplyPresetToRow(int row, int presetIndex);

  // The current edit step's index volume (x fastest), empty without a volume.
  std::vector<std::uint8_t> ReadIndexVolume();
  void WriteIndexVolume(const std::vector<std::uint8_t>& labels);

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnRButtonUp(std::uint32_t flags, platform::Point client) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class PanelHost;
  friend class SkinMenuTarget;

  ShowWork* Host() const;
  void PlaceGroups();
  void SetPhase(int phase);
  void RedrawList();
  void RedrawAll();
  void RunFirstPaintWork();
  void RunFirstPaintWorkWhenLoaded();
  void ExtractSkin();
  void OnCut(int id);
  void ResetViewTools();
  void FollowSelection();
  void OnMenuChoice(int item);
  void ShowPresetPicker();
  void ShowTissueMenu(platform::Point screen);
  void RenameRow();
  void PickRowColour();
  void ProjectMarked(const float* rotation);
  void CopySlotBeforeStep();
  void OnOpacityShifted(int offset);
  void HideOwnPopups();
  std::vector<std::uint8_t> ReadIndexSlot(int slot);

  SkinTissueList list_;
  PagedListFit listFit_;
  std::unique_ptr<PanelHost> panelHost_;
  std::unique_ptr<TissueMarkingPanel> panel_;
  std::unique_ptr<SkinMenuTarget> menuTarget_;
  std::string makerFolder_;
  std::string startTimeText_;
  std::string uidRoot_ = RandomUuidUid();  // new at each start: the screenshots' UIDs
  int phase_ = 1;
  bool firstPaintQueued_ = false;
  bool firstPaintDone_ = false;
  bool cutArmed_ = false;
  std::string lastShot_;
  QPointer<CWLListDialog> tissueMenu_;
  QPointer<CEditTextDialog> textEditor_;
  QPointer<CVRColorListDialog> rowPicker_;
  platform::Point menuAt_{0, 0};
};

}  // namespace vx::tridex
