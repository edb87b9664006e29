// The marking tools of the 3D marking dialog's tool panel: the global threshold with its edits and
// the lever-like range bar (control 1258), the outline sketch and single-slice cuts in the slice
// views, one-key region growing from a picked voxel, the VR outline cut into the index, shrinking
// of the current index value, the relabel passes, and undo and redo of index edits over the render
// host's three index textures (EditStepRing).
//
// Contract:
// - UI thread only. The tools own no volume data and no controls: every pass goes to the canvas's
//   render host (ShowWork) that SignToolsHost hands out, every control is reached through the
//   host by its id. Without a render host with a loaded volume every command does nothing (it is
//   still reported as handled) and the range bar does not react.
// - The values the tools steer are process-wide (one canvas per process): ThresholdLow /
//   ThresholdHigh (the threshold range), ThresholdDisplayMode, ThresholdOverlayAlpha,
//   IndexCutMode (workstation/views/view_display.h), IndexFromValue / IndexToValue (the index
//   passes' from/to values), SketchMode, SeedRangeLow / SeedRangeHigh (workstation/shell/
//   show_work.h), VrPlaneCutEnabled (workstation/views/vr_view.h) and the ones declared below.
// - Every edit the tools record advances the render host's edit step ring first (the ring's
//   notice WM_INDEX_EDIT_STEP (1) copies the current index texture into the next one; the hosting
//   dialog forwards that notice to OnEditStepNotice). After every advance, the render host's
//   included, the notice ends the history at the new step, so redo never reaches a slot of an
//   older state. A relabel saves and restores IndexFromValue / IndexToValue.
// - One-key growing: the pick label asks for its step (WM_SKETCH_EDIT_STEP (1), forwarded to
//   OnLabelRequest) right before the render host advances the ring and runs its seed pass. The
//   tools take the picked voxel then, grow the region of OneKeyMode into the new step's slot when
//   the advance is announced (OneKeyRegion on the read-back data) and give the seed pass equal
//   from and to values, so it changes nothing; IndexFromValue is 0 again once the pick has ended.
//   The pick's request itself records no step (the render host's advance is the pick's one).
// - Numbers are read from the edits by leading-number conversion (decimal, with a point in every
//   locale; no hexadecimal, "inf" or "nan"), within +-10,000,000: empty or non-numeric text is 0,
//   except the threshold edits 1208 / 1211, whose text without a digit yet ("", "-", "+", ".")
//   leaves the bound unchanged.
// - A bound typed into 1208 / 1211 is taken at once and the key is not held for drawing: the
//   views draw it once typing has paused for kTypingPauseMs (the volume renderings anew only
//   while they show the band, ThresholdShown).
// - The range bar is drawn into an off-screen 32-bit image of the control's client size and
//   copied to the control in one blit. Mouse points given to the bar's entry points are relative
//   to the control's top-left corner (the dialog converts them; it calls OnRangeBarPress only for
//   presses inside the control).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QTimer>

#include "platform/geometry.h"

namespace platform {
class DrawDC;
}

namespace vx::tridex {

class ShowWork;

// 0 while the range bar and the threshold edits are hidden (1186 unchecked), 1 while shown.
extern std::int32_t ThresholdBarShown;
// One-key growing: 1 absolute (OneKeyLow .. OneKeyHigh), 2 relative (the seed's value +-
// OneKeyRange), 3 spread (from voxel to neighbouring voxel within OneKeyRange). Values in the
// volume's units (HU).
extern std::int32_t OneKeyMode;
extern float OneKeyRange;
extern float OneKeyLow;
extern float OneKeyHigh;

// The one-key region of the absolute (OneKeyMode 1: OneKeyLow .. OneKeyHigh), the relative (2:
// within OneKeyRange of the seed's value) or the spread mode (3: from voxel to neighbour within
// OneKeyRange) grown from `seed` (x, y, z) over the unassigned
// voxels (label 0) of w x h x n stored samples (value = stored - valueOffset), with the eight
// in-slice neighbours and the voxels above and below: 1 in the region, 0 elsewhere. Nothing
// grows from a seed that does not fit or is labelled.
std::vector<std::uint8_t> OneKeyRegion(const std::vector<std::uint16_t>& stored,
                                       const std::vector<std::uint8_t>& labels, int w, int h, int n,
                                       const int* seed, int valueOffset);

// What the tools need of the hosting dialog (Cvx3DSignDlg implements it).
class SignToolsHost {
 public:
  // The canvas's render host when it has a loaded volume; null otherwise.
  virtual ShowWork* RenderHost() = 0;
  // CShowDialog::Command (arming the VR outline cut: 1005, 1, 1005 or 1006, 2).
  virtual void CanvasCommand(int type, int a, int b, int c) = 0;
  // The active view's tool (CShowDialog::GetActiveTool; 6 the outline cut); 0 without canvas.
  virtual int ActiveViewTool() = 0;
  // Controls by id.
  virtual std::string ControlText(int id) = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void ShowControl(int id, bool shown) = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  virtual void CheckControl(int id, bool checked) = 0;
  virtual bool IsControlChecked(int id) = 0;
  // Client size of control 1258 in pixels.
  virtual platform::Size RangeBarSize() = 0;
  // Repaints control 1258 (the dialog's paint of it calls SignMarkingTools::DrawRangeBar).
  virtual void RedrawRangeBar() = 0;
  // The modal yes/no question (CInquiryDialog); true for 是.
  virtual bool Ask(const std::string& question) = 0;
  // 1189: the skin extraction from the raw data file into the current index texture.
  virtual void ExtractSkin() = 0;
  // Shows the skin-extraction group and hides the tissue-panel group (true), or the reverse.
  virtual void ShowSkinGroup(bool shown) = 0;

 protected:
  ~SignToolsHost() = default;
};

class SignMarkingTools {
 public:
  // Control ids the tools own or write.
  enum : int {
    kFlip = 1017,  // VR plane-cut switch
    kCutInside = 1067,
    kCutOutside = 1068,
    kUndoCut = 1069,
    kRestoreCut = 1070,
    kClearAll = 1181,
    kExpand = 1184,
    kShrink = 1185,
    kThreshold = 1186,
    kSketch = 1187,
    kExtract = 1189,
    kSketchCutInside = 1197,
    kSketchCutOutside = 1198,
    kIndexUndo = 1178,
    kIndexRedo = 1179,
    kStepText = 1180,
    kExpandCount = 1201,
    kCountEdit = 1204,
    kLowEdit = 1208,
    kBetween = 1212,
    kHighEdit = 1211,
    kEditBorder = 1210,
    kOneKey = 1256,
    kRangeBar = 1258,
    kOneKeyLowEdit = 1259,
    kOneKeyHighEdit = 1260,
    kRelativeEdit = 1261,
    kSpreadEdit = 1265,
    kAbsolute = 1266,
    kRelative = 1267,
    kSpread = 1268,
    kOverlayAlpha = 1273,
  };
  // Range bar handles.
  enum Handle : int { kNoHandle = 0, kUpper = 1, kMiddle = 2, kLower = 3 };
  // Working values of the index passes.
  static constexpr int kPendingCut = 201;
  static constexpr int kShrinkMark = 202;
  static constexpr int kClearedCut = 4;

  explicit SignMarkingTools(SignToolsHost& host);
  ~SignMarkingTools();
  SignMarkingTools(const SignMarkingTools&) = delete;
  SignMarkingTools& operator=(const SignMarkingTools&) = delete;

  // Start state (the dialog's initialisation): edit 1204 "1", 1201 "3", the threshold edits,
  // the one-key edits 1261 / 1265 ("%.0f" of OneKeyRange) with 1266 checked, the step text,
  // the threshold controls shown by ThresholdBarShown, the range bar enabled.
  void Initialise();

  // The commands of the tool panel listed in the ids above (and 1176's variant is the list's);
  // true when the id is one of the tools' (also when it did nothing for want of a volume).
  bool HandleCommand(int id);
  // Text changes of the edits 1208 / 1211; true when the id is one of them.
  bool HandleEditChange(int id);
  // How long typing into 1208 / 1211 pauses before the views draw the typed bound.
  static constexpr int kTypingPauseMs = 150;

  // WM_INDEX_EDIT_STEP (WM_USER+3002) with 1 (before a step: copies the current slot into the
  // next), 2 (undo), 3 (redo) or 4 (the step text and the undo/redo buttons).
  void OnEditStepNotice(std::uintptr_t code);
  // WM_SKETCH_EDIT_STEP (WM_USER+3005) from the sketch and pick labels: 1 a new step, 2 undo,
  // 3 redo, 4 the step text.
  void OnLabelRequest(std::uintptr_t code);
  void Undo();  // 1178
  void Redo();  // 1179
  // Advances the ring (the notices come back through OnEditStepNotice); nothing without volume.
  void AdvanceEditStep();

  // Relabel from -> to: saves IndexFromValue / IndexToValue, runs work model 25, renders, restores.
  void Relabel(int from, int to);
  // The context-menu saves of the index list on tissue d (each advances the ring first; the
  // tissue records' flags are the dialog's): 3 "保存切割结果" (0 -> d, 201 -> 0), 4 "保存阈值结果"
  // (work model 36 of the threshold range from 0 into d, 201 -> 0), 5 "清除结果" (d -> 0). A
  // tissue below 1 changes no voxel (the ring still advances).
  void SaveCutResult(int tissue);
  void SaveThresholdResult(int tissue);
  void ClearTissueResult(int tissue);
  // 1185 with a count (the command reads edit 1204): ring advance, count erosions of
  // CurrentIndexSlot marking 202, relabel 202 -> 0 (also for a count of 0).
  void Shrink(int count);

  // Range bar. Press inside the control (after the dialog hid its popups); every mouse move of
  // the dialog with the left button state; every left release of the dialog.
  void OnRangeBarPress(platform::Point relative);
  void OnRangeBarMove(platform::Point relative, bool leftDown);
  void OnRangeBarRelease();
  // Draws the off-screen image of the bar and copies it to `target` at (0, 0).
  void DrawRangeBar(platform::DrawDC& target);
  const QImage& RangeBarImage() const { return barImage_; }
  int DraggedHandle() const { return handle_; }
  bool RangeBarEnabled() const { return barEnabled_; }
  void SetRangeBarEnabled(bool enabled) { barEnabled_ = enabled; }
  // The handles' top edges for a bar of height h (icon height ih): h/4 - ih/2, h/2 - ih/2,
  // 3h/4 - ih/2.
  static int HandleTop(int handle, int barHeight, int iconHeight);
  int IconHeight() const;

  // Writes "%.0f" of the threshold range into 1208 / 1259 and 1211 / 1260 (guard off).
  void WriteThresholdEdits();
  int SkinExpansionCount() const { return skinCount_; }

 private:
  void Render();  // InvalidateAll + RenderFrame
  // The views follow a typed bound once typing pauses.
  void FollowTypedBound();
  void Sketch(int mode);
  void ArmOneKey();
  void SetOneKeyMode(int id);
  // The render host's seed tolerance (SeedRangeLow / SeedRangeHigh) for the one-key values.
  void ApplyOneKeyRange();
  // The pick label's seed voxel, taken when it asks for its step.
  void TakePickSeed();
  // Grows the one-key region from the taken seed into the slot of the step the render host has
  // just advanced to.
  void GrowPickOnCpu();
  void VrCutIntoIndex(int id);
  void ExpandSkin();
  void ClearAll();
  void Extract();
  void ToggleThreshold();
  void CycleOverlayAlpha();
  void TogglePlaneCut();
  float EditNumber(int id);
  // Runs a recorded pass: ring advance, the from/to values, the pass, render.
  void RunPass(int mode, const float* range);

  SignToolsHost& host_;
  bool barEnabled_ = false;
  int handle_ = kNoHandle;
  platform::Point pressPoint_{0, 0};
  platform::Point currentPoint_{0, 0};
  platform::Point lastPoint_{0, 0};
  QImage barImage_;
  int skinCount_ = 3;
  bool thresholdGuard_ = true;
  // The label the tools started last (600 sketch, 601 pick, 0 none): a pick's render host
  // advances the ring itself, so its request for a step is not answered with a second one.
  int armedLabel_ = 0;
  // The ring's current and oldest step when a step was announced (until its after-notice).
  std::optional<std::pair<int, int>> stepBefore_;
  std::optional<std::array<int, 3>> pickSeed_;
  // Owns the zero-time follow-ups, so none runs after the tools are gone.
  std::unique_ptr<QObject> timerContext_;
  // Restarted by every typed bound; owned by timerContext_.
  QTimer* typingPause_ = nullptr;
};

}  // namespace vx::tridex
