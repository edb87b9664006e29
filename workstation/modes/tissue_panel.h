// The tissue marking panel that the 3D marking dialog (mode 8) and the skin-graft vessel dialog
// (mode 6) share: skin expansion and shrinking by single voxels (1201, 1213, 1214), the tissue
// overlay of the slice views (1217), point labels (1218), the 3D grid (1219), the projection of
// tissues onto the skin and its clearing (1220, 1221), the curve editor of the current tissue
// (1222), the second projection at an opacity threshold with its undo and clear (1223, 1224,
// 1226, 1227, result in 1230), dilation of the current index value (1225) and image enhancement
// (1154).
//
// Contract:
// - UI thread. The panel owns no volume data and no controls: every voxel pass, render, control
//   text and tissue fact goes through the TissuePanelHost the dialog implements (and outlives
//   the panel). The index passes run on the render host's current volume and current edit step.
// - Process-wide values it changes: IndexSlotAuxFlag (the 2D overlay switch of each index value,
//   tridex_config.h), MeshGridShown (the 3D grid, vr_view.h), MprConvolutionEnabled (the views'
//   sharpening, mpr_view.h), ProjectionOpacityThreshold (the level FindValueForOpacity looks for,
//   transfer_function.h), IndexFromValue / IndexToValue (the "doIndex" / "toIndex" of every index
//   pass, show_work.h). A relabel restores IndexFromValue / IndexToValue; the second projection
//   leaves them set (10 as the target) as its pass took them.
// - Index values with a fixed role: 10 holds the second projection, 4 and 1 take back the marks
//   10 and 8 when the projection is cleared, 202 is the working mark of dilation.
// - Numbers are read from edits by leading-number conversion: empty or non-numeric text is 0.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/dialog.h"

namespace vx::tridex {

class ShowWork;

// Where the skin-graft dialog differs: its 1225 moves value 10 back to the last projected value
// with pass 29 and it handles the hidden 1185 (pass 29 the other way); the marking dialog's 1225
// dilates CurrentIndexSlot and its 1185 is the marking tools' shrink (not this panel's).
enum class TissuePanelVariant { kMarking, kSkinGraft };

// Control ids of the panel.
namespace tissue_ids {
inline constexpr int kSkinCountEdit = 1201;
inline constexpr int kDilateCountEdit = 1204;
inline constexpr int kSkinUp = 1213;
inline constexpr int kSkinDown = 1214;
inline constexpr int kOverlay2D = 1217;
inline constexpr int kPointLabel = 1218;
inline constexpr int kMeshGrid = 1219;
inline constexpr int kProject = 1220;
inline constexpr int kClearProjection = 1221;
inline constexpr int kCurveEditor = 1222;
inline constexpr int kSecondProjection = 1223;
inline constexpr int kOpacityEdit = 1224;
inline constexpr int kDilate = 1225;
inline constexpr int kUndoSecond = 1226;
inline constexpr int kClearSecond = 1227;
inline constexpr int kOpacityResult = 1230;
inline constexpr int kEnhance = 1154;
inline constexpr int kShrinkSecond = 1185;  // skin-graft variant only
}  // namespace tissue_ids

// What the panel needs of the dialog that hosts it.
class TissuePanelHost {
 public:
  // The canvas's render host; null without a canvas or render host: the commands then do
  // nothing (1217, 1219 and 1154 still change their process-wide value).
  virtual ShowWork* RenderHost() = 0;
  virtual std::string ControlText(int id) = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  // Check buttons 1217, 1219, 1154 (a check button flips its own state before its command).
  virtual bool IsChecked(int id) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  // The current tissue (marking: 0..50, the row last chosen with the right button; skin graft:
  // the selected row, -1 for none).
  virtual int CurrentTissue() = 0;
  // The index values that hold tissue t, in order; empty when it has none (marking tissue 0).
  virtual std::vector<int> TissueIndexValues(int tissue) = 0;
  // The tissues in the host's order (0 .. TissueCount() - 1) and their projection flags: 1 takes
  // part in the skin projection, 0 does not, -1 excluded from clearing.
  virtual int TissueCount() = 0;
  virtual int ProjectionFlag(int tissue) = 0;
  virtual void SetProjectionFlag(int tissue, int flag) = 0;
  virtual void RedrawTissueList() = 0;
  // Empties the curve editor's list of index values, adds `values` and shows the editor.
  virtual void ShowCurveEditor(const std::vector<int>& values) = 0;

  // The render-host steps, each on RenderHost() and nothing without one. Virtual so a host can
  // watch or reroute them.
  // ShowWork::RunIndexPass on the current volume; range null or two texture values.
  virtual void RunIndexPass(int workModel, const float* range);
  // EditStepRing::Advance with the render host's window told (its dialog copies the slot).
  virtual void AdvanceEditStep();
  virtual void InvalidateAll();  // WindowManager::InvalidateAll
  virtual void Render();         // ShowWork::RenderFrame
  virtual void ProjectVesselsToSkin(const float* rotation);
  // ShowWork::LabelCommand (10008, -1, 0, ""): a point label is started.
  virtual void StartPointLabel();

 protected:
  ~TissuePanelHost() = default;
};

class TissueMarkingPanel {
 public:
  static constexpr int kStartSkinCount = 3;
  static constexpr int kSecondProjectionValue = 10;
  static constexpr int kDilationMark = 202;

  TissueMarkingPanel(TissuePanelHost& host, TissuePanelVariant variant)
      : host_(host), variant_(variant) {}
  TissueMarkingPanel(const TissueMarkingPanel&) = delete;
  TissueMarkingPanel& operator=(const TissueMarkingPanel&) = delete;

  // Runs the command of control `id`; true when it is one of the panel's (the dialog then does
  // nothing else with it). Buttons take code BN_CLICKED; the opacity edit 1224 takes EN_CHANGE
  // (pass the code as the dialog received it).
  bool HandleCommand(int id, int code = platform::BN_CLICKED);

  // Relabel a -> b: IndexFromValue / IndexToValue saved, set to a and b, pass 25, render, both
  // restored. Nothing without a render host.
  void Relabel(int from, int to);

  // The skin expansion count (start 3), which 1213 / 1214 step and 1201 shows.
  int SkinCount() const { return skinCount_; }
  void SetSkinCount(int count) { skinCount_ = count; }
  // 1184 "扩展": edit 1201 read as n; pass 21 (n - count) times or pass 22 (count - n) times,
  // count := n, invalidate, render. Nothing when equal or without a render host; the number of
  // passes run.
  int ApplySkinCountEdit();
  // The reset's step: count 3, "3" into 1201, pass 21 three times (no render).
  void ResetSkinCount();

  // The index value the last second projection worked on (0 before the first).
  int LastSecondProjection() const { return lastSecond_; }
  void SetLastSecondProjection(int value) { lastSecond_ = value; }

  // ProjectionOpacityThreshold into edit 1224 as text that reads back as the same value (the
  // dialogs' initialisation: "%.0f" would show 0.1 as "0" and the next text change would store 0).
  void WriteOpacityThresholdEdit();

 private:
  void SkinUp();
  void SkinDown();
  void Overlay2D();
  void MeshGrid();
  void ProjectToSkin();
  void ClearProjection();
  void CurveEditor();
  void SecondProjection();
  void OpacityEditChanged();
  void Dilate();
  void MoveSecondBack(int workModel, bool towardsTen);
  void Enhance();
  // The first index value of the current tissue (1..127), 0 when it has none.
  int CurrentValue();
  // x where the opacity curve of `value` first reaches ProjectionOpacityThreshold; 0 when it never
  // does.
  float OpacityValue(ShowWork& work, int value);
  void InvalidateAndRender();

  TissuePanelHost& host_;
  TissuePanelVariant variant_;
  int skinCount_ = kStartSkinCount;
  int lastSecond_ = 0;
};

// Text of a float that reads back (strtof) as the same float, with the fewest decimals.
std::string FormatExactFloat(float value);
// Leading-number conversions of edit text: empty or non-numeric text gives 0.
int LeadingInt(const std::string& text);
float LeadingFloat(const std::string& text);

}  // namespace vx::tridex
