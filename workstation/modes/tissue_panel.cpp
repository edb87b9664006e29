/*
 * Turns button clicks and edit changes into index passes on the render host's current volume.
 * HandleCommand picks a handler, which runs its passes through the host and then asks for a
 * redraw. Relabelling, projection and dilation hand their source and target over in the
 * process-wide IndexFromValue and IndexToValue, so both must be set before RunIndexPass. Between
 * commands, skinCount_ remembers how far the skin is expanded and lastSecond_ which value the
 * second projection came from, for the undo and the moves back. The default host methods look the
 * render host up on each call and do nothing without one.
 */
#include "workstation/modes/tissue_panel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/text.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/transfer_function.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/view_frame.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {

namespace ids = tissue_ids;

namespace {

// Work model numbers for RunIndexPass. Pass 29 serves both directions of the second projection's
// move; IndexFromValue and IndexToValue decide which.
constexpr int kGrowPass = 21;
constexpr int kShrinkPass = 22;
constexpr int kRelabelPass = 25;
constexpr int kSecondProjectionPass = 28;
constexpr int kSecondMovePass = 29;
constexpr int kDilatePass = 34;
// From here on these are label values stored in the index, not pass numbers.
constexpr int kInsideValue = 4;
constexpr int kSkinValue = 1;
constexpr int kProjectedSkinValue = 8;

// A typed count far beyond any volume would only repeat passes that change nothing more (every
// pass moves a label by one voxel), and would hold the dialog for as long as it runs.
constexpr int kPassLimit = 4096;

// Excludes 0, which the panel uses for "no value", and keeps the value a valid subscript for the
// per-value opacity curves.
bool IsIndexValue(int v) { return v > 0 && v < kIndexSlotCount; }

// "-5" runs no pass and "9000" runs 4096.
int PassCount(int typed) { return std::clamp(typed, 0, kPassLimit); }

}  // namespace

// "12 mm" reads as 12. errno is cleared first because strtol sets it on overflow but never resets
// it. The INT_MAX and INT_MIN tests matter where long is wider than int: 99999999999 fits such a
// long and still has to end at INT_MAX.
int LeadingInt(const std::string& text) {
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return v < 0 ? INT_MIN : INT_MAX;
  return int(v);
}

float LeadingFloat(const std::string& text) {
  const float v = std::strtof(text.c_str(), nullptr);
  return v == v ? v : 0.0f;  // "nan" typed is no number
}

// Tries one significant digit more each time until the text reads back unchanged: 0.25 fails as
// "0.2" and returns as "0.25", while 0.1 succeeds at once.
std::string FormatExactFloat(float value) {
  for (int digits = 1; digits <= 9; ++digits) {
    std::string text = platform::Format("%.*g", digits, double(value));
    if (std::strtof(text.c_str(), nullptr) == value) return text;
  }
  // Nine significant digits identify every finite float, so only NaN, which equals nothing, gets
  // here.
  return platform::Format("%.9g", double(value));
}

// ---- host defaults on the render host ----

void TissuePanelHost::RunIndexPass(int workModel, const float* range) {
  if (ShowWork* w = RenderHost())
    w->RunIndexPass(w->CurrentVolumeIndex(), workModel, range, nullptr);
}

void TissuePanelHost::AdvanceEditStep() {
  ShowWork* w = RenderHost();
  if (!w) return;
  // The render host's window copies the current slot into the next before the step moves.
  w->EditSteps().window = w->HostWindow();
  w->EditSteps().Advance();
}

void TissuePanelHost::InvalidateAll() {
  if (ShowWork* w = RenderHost()) w->Windows().InvalidateAll();
}

void TissuePanelHost::Render() {
  if (ShowWork* w = RenderHost()) w->RenderFrame();
}

void TissuePanelHost::ProjectVesselsToSkin(const float* rotation) {
  if (ShowWork* w = RenderHost()) w->ProjectVesselsToSkin(rotation);
}

void TissuePanelHost::StartPointLabel() {
  if (ShowWork* w = RenderHost()) w->LabelCommand(10008, -1, 0, "");
}

// ---- the panel ----

bool TissueMarkingPanel::HandleCommand(int id, int code) {
  // The edit is tested before the click filter because it reports EN_CHANGE. Its other
  // notifications return false and stay with the dialog.
  if (id == ids::kOpacityEdit) {
    if (code != platform::EN_CHANGE) return false;
    OpacityEditChanged();
    return true;
  }
  if (code != platform::BN_CLICKED) return false;
  switch (id) {
    case ids::kSkinUp: SkinUp(); return true;
    case ids::kSkinDown: SkinDown(); return true;
    case ids::kOverlay2D: Overlay2D(); return true;
    case ids::kPointLabel: host_.StartPointLabel(); return true;
    case ids::kMeshGrid: MeshGrid(); return true;
    case ids::kProject: ProjectToSkin(); return true;
    case ids::kClearProjection: ClearProjection(); return true;
    case ids::kCurveEditor: CurveEditor(); return true;
    case ids::kSecondProjection: SecondProjection(); return true;
    case ids::kDilate:
      if (variant_ == TissuePanelVariant::kSkinGraft)
        MoveSecondBack(kSecondMovePass, false);
      else
        Dilate();
      return true;
    // In the marking dialog this id belongs to another tool, so false passes the command on.
    case ids::kShrinkSecond:
      if (variant_ != TissuePanelVariant::kSkinGraft) return false;
      MoveSecondBack(kSecondMovePass, true);
      return true;
    case ids::kUndoSecond:
      // Before the first second projection there is no tissue to hand value 10 to; the relabel
      // to 0 would wipe whatever carries 10 (in the marking dialog that is tissue 10).
      if (lastSecond_ > 0) Relabel(kSecondProjectionValue, lastSecond_);
      if (host_.RenderHost()) InvalidateAndRender();
      return true;
    case ids::kClearSecond:
      // Still claims the command, so the dialog does not handle it a second time.
      if (!host_.RenderHost()) return true;
      Relabel(kSecondProjectionValue, kInsideValue);
      InvalidateAndRender();
      return true;
    case ids::kEnhance: Enhance(); return true;
    default: return false;
  }
}

// Views keep their images until invalidated, so the invalidation has to come before the render.
void TissueMarkingPanel::InvalidateAndRender() {
  host_.InvalidateAll();
  host_.Render();
}

// Saving both globals lets a caller relabel in the middle of its own work, as Dilate does. The
// render runs before they are restored, so that frame still sees from and to. Views are not
// invalidated here; callers do that afterwards.
void TissueMarkingPanel::Relabel(int from, int to) {
  if (!host_.RenderHost()) return;
  const std::int32_t saveFrom = IndexFromValue, saveTo = IndexToValue;
  IndexFromValue = from;
  IndexToValue = to;
  host_.RunIndexPass(kRelabelPass, nullptr);
  host_.Render();
  IndexFromValue = saveFrom;
  IndexToValue = saveTo;
}

// Only the first value counts: a tissue holding 12 and 13 yields 12. A first value out of range
// yields 0 even if later ones are valid.
int TissueMarkingPanel::CurrentValue() {
  const std::vector<int> values = host_.TissueIndexValues(host_.CurrentTissue());
  return !values.empty() && IsIndexValue(values.front()) ? values.front() : 0;
}

// The level searched for is not an argument but ProjectionOpacityThreshold, so callers store the
// edit's number there first. x is set back to 0 after a failed search, whatever the search left in
// it.
float TissueMarkingPanel::OpacityValue(ShowWork& work, int value) {
  IndexTransferFunctionSet* set = work.IndexFunctions();
  float x = 0.0f;
  if (set && IsIndexValue(value) && set->opacity[value] &&
      !set->opacity[value]->FindValueForOpacity(x))
    x = 0.0f;
  return x;
}

void TissueMarkingPanel::SkinUp() {
  if (!host_.RenderHost()) return;
  ++skinCount_;
  host_.SetControlText(ids::kSkinCountEdit, platform::Format("%d", skinCount_));
  host_.RunIndexPass(kGrowPass, nullptr);
  InvalidateAndRender();
}

// Stopping at 0 keeps the button from shrinking further than the counted expansion.
void TissueMarkingPanel::SkinDown() {
  if (!host_.RenderHost() || skinCount_ <= 0) return;
  --skinCount_;
  host_.SetControlText(ids::kSkinCountEdit, platform::Format("%d", skinCount_));
  host_.RunIndexPass(kShrinkPass, nullptr);
  InvalidateAndRender();
}

// Runs only the difference: with a count of 3, typing 7 grows four times and typing 1 shrinks
// twice.
int TissueMarkingPanel::ApplySkinCountEdit() {
  if (!host_.RenderHost()) return 0;
  const int n = LeadingInt(host_.ControlText(ids::kSkinCountEdit));
  if (n == skinCount_) return 0;
  // Widened before subtracting, since a typed number clamped to INT_MIN would overflow int.
  const long long wanted = (long long)n - skinCount_;
  const int passes = int(std::min<long long>(wanted < 0 ? -wanted : wanted, kPassLimit));
  for (int i = 0; i < passes; ++i)
    host_.RunIndexPass(wanted > 0 ? kGrowPass : kShrinkPass, nullptr);
  skinCount_ = n;
  InvalidateAndRender();
  return passes;
}

// Grows from the index as it stands without shrinking an earlier expansion, so the count of 3 is
// true only if the skin is unexpanded at the call.
void TissueMarkingPanel::ResetSkinCount() {
  skinCount_ = kStartSkinCount;
  host_.SetControlText(ids::kSkinCountEdit, platform::Format("%d", skinCount_));
  if (!host_.RenderHost()) return;
  for (int i = 0; i < kStartSkinCount; ++i) host_.RunIndexPass(kGrowPass, nullptr);
}

void TissueMarkingPanel::Overlay2D() {
  // The check button has already flipped itself, so its state is the new one and is copied to
  // every slot.
  const std::int32_t shown = host_.IsChecked(ids::kOverlay2D) ? 1 : 0;
  IndexSlotAuxFlag.fill(shown);
  host_.RedrawTissueList();
  host_.Render();
}

void TissueMarkingPanel::MeshGrid() {
  // Here the global is the master and the button is set to match it, the reverse of Overlay2D.
  MeshGridShown = !MeshGridShown;
  host_.SetChecked(ids::kMeshGrid, MeshGridShown);
  host_.Render();
}

void TissueMarkingPanel::Enhance() {
  MprConvolutionEnabled = !MprConvolutionEnabled;
  host_.SetChecked(ids::kEnhance, MprConvolutionEnabled);
  // The slice views keep their images; the switch only shows once they draw again.
  if (host_.RenderHost()) InvalidateAndRender();
}

// One rotation, read from window 0 before the loop, serves every tissue. Tissues take part only
// with flag 1 and at least one index value.
void TissueMarkingPanel::ProjectToSkin() {
  ShowWork* w = host_.RenderHost();
  if (!w || w->WindowCount() < 1 || !w->GetWindow(0)) return;
  const ViewFrame* frame = w->GetWindow(0)->GetViewFrame();
  if (!frame) return;
  float rotation[16];
  frame->GetMatrix(rotation, true);
  const int count = host_.TissueCount();
  for (int t = 0; t < count; ++t) {
    if (host_.ProjectionFlag(t) != 1) continue;
    if (host_.TissueIndexValues(t).empty()) continue;
    host_.ProjectVesselsToSkin(rotation);
  }
  InvalidateAndRender();
}

// Turns 10 back into 4 and 8 back into 1, then drops the tissues' flags to 0. Flag -1 survives, so
// excluded tissues stay excluded.
void TissueMarkingPanel::ClearProjection() {
  if (!host_.RenderHost()) return;
  Relabel(kSecondProjectionValue, kInsideValue);
  Relabel(kProjectedSkinValue, kSkinValue);
  const int count = host_.TissueCount();
  for (int t = 0; t < count; ++t)
    if (host_.ProjectionFlag(t) != -1) host_.SetProjectionFlag(t, 0);
  host_.RedrawTissueList();
  InvalidateAndRender();
}

void TissueMarkingPanel::CurveEditor() {
  if (!host_.RenderHost()) return;
  std::vector<int> values;
  for (const int v : host_.TissueIndexValues(host_.CurrentTissue()))
    if (IsIndexValue(v)) values.push_back(v);
  // Shown even with an empty list, for instance when the tissue has no valid value.
  host_.ShowCurveEditor(values);
}

void TissueMarkingPanel::SecondProjection() {
  ShowWork* w = host_.RenderHost();
  if (!w) return;
  // Must precede OpacityValue, which searches for this level.
  ProjectionOpacityThreshold = LeadingFloat(host_.ControlText(ids::kOpacityEdit));
  const int d = CurrentValue();
  const VolumeData* volume = w->CurrentVolume();
  if (d != 0 && volume) {
    const float x = OpacityValue(*w, d);
    // Shifts the curve position by the volume's texture offset and scales it to a fraction of the
    // 16-bit range: offset 1024 and x 300 give 1324 / 65536, about 0.0202.
    const float range[2] = {(float(volume->textureOffset) + x) / 65536.0f, 0.0f};
    IndexFromValue = d;
    IndexToValue = kSecondProjectionValue;
    host_.RunIndexPass(kSecondProjectionPass, range);
    // Recorded only when the pass ran, so undo keeps its target if a later attempt finds no tissue
    // value.
    lastSecond_ = d;
  }
  InvalidateAndRender();
}

// The threshold is stored even without a render host or tissue value; only the result text is
// skipped then. "%%" prints one percent sign, so 300.4 shows as "%=300".
void TissueMarkingPanel::OpacityEditChanged() {
  ProjectionOpacityThreshold = LeadingFloat(host_.ControlText(ids::kOpacityEdit));
  ShowWork* w = host_.RenderHost();
  const int d = CurrentValue();
  if (!w || d == 0) return;
  host_.SetControlText(ids::kOpacityResult,
                       platform::Format("%%=%.0f", double(OpacityValue(*w, d))));
}

void TissueMarkingPanel::WriteOpacityThresholdEdit() {
  host_.SetControlText(ids::kOpacityEdit, FormatExactFloat(ProjectionOpacityThreshold));
}

void TissueMarkingPanel::Dilate() {
  if (!host_.RenderHost()) return;
  // Relabel and InvalidateAndRender each ask for a render; the batch spans both and is closed
  // after the last.
  ShowWork::FrameBatch oneFrame(host_.RenderHost());
  // Advancing first makes the passes work on the new step's copy, leaving the previous step as it
  // was.
  host_.AdvanceEditStep();
  const int count = PassCount(LeadingInt(host_.ControlText(ids::kDilateCountEdit)));
  const int slot = CurrentIndexSlot;
  IndexFromValue = slot;
  IndexToValue = kDilationMark;
  for (int i = 0; i < count; ++i) host_.RunIndexPass(kDilatePass, nullptr);
  // The passes had 202 as their target, so this merges the mark into the slot's own value. Relabel
  // then restores slot and 202 to the two globals, which stay set afterwards.
  Relabel(kDilationMark, slot);
  InvalidateAndRender();
  oneFrame.Close();
}

// Both directions share one pass and differ only in the swapped values. With a last value of 12
// and a typed count of 2, towardsTen runs 12 to 10 twice, otherwise 10 to 12 twice.
void TissueMarkingPanel::MoveSecondBack(int workModel, bool towardsTen) {
  if (!host_.RenderHost()) return;
  const int count = PassCount(LeadingInt(host_.ControlText(ids::kDilateCountEdit)));
  IndexFromValue = towardsTen ? lastSecond_ : kSecondProjectionValue;
  IndexToValue = towardsTen ? kSecondProjectionValue : lastSecond_;
  for (int i = 0; i < count; ++i) host_.RunIndexPass(workModel, nullptr);
  InvalidateAndRender();
}

}  // namespace vx::tridex
