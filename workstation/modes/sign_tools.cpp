/*
 * Runs the marking tools that write tissue values into a volume's index textures: thresholds,
 * cuts, sketches, shrinking and a one-click region pick. HandleCommand dispatches button ids; the
 * edits mostly call AdvanceEditStep first, so that undo has an earlier copy, then run a
 * render-host pass driven by the global from and to values, and redraw. A pick takes another path:
 * OnLabelRequest stores the seed, and the step notice that follows grows the region on the CPU.
 * The threshold bounds are shared by the edits, the range bar and the passes, and
 * WriteThresholdEdits carries them back to the edits.
 */
#include "workstation/modes/sign_tools.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <QObject>
#include <QTimer>

#include "platform/draw/drawdc.h"
#include "platform/gui/number_edit.h"
#include "platform/gui/resources.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_sign_pick.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/modes/index_panel.h"
#include "workstation/render/edit_steps.h"
#include "workstation/render/transfer_function.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {

std::int32_t ThresholdBarShown = 0;
// 1 takes values inside a fixed band, 2 values near the seed's, 3 values near those of the
// neighbouring voxel the region grows from.
std::int32_t OneKeyMode = 1;
// The tolerance of modes 2 and 3, in sample value units; mode 1 uses the two bounds below instead.
float OneKeyRange = 150.0f;
float OneKeyLow = 0.0f;
float OneKeyHigh = 0.0f;

namespace {

// Sketch and ArmOneKey keep these ids in armedLabel_, by which OnLabelRequest tells a pick from a
// sketch.
constexpr int kSketchLabel = 600;
constexpr int kPickLabel = 601;
constexpr int kOutlineCutTool = 6;
constexpr int kRingSlots = 3;
// Without the handle icons the handles are drawn this high (the system icon height).
constexpr int kDefaultIconHeight = 32;
constexpr int kNormalHandleIcon = 435;
constexpr int kDraggedHandleIcon = 571;
// A move this far left of the bar or right of it no longer drags.
constexpr int kDragSlackLeft = 200;
constexpr int kDragSlackRight = 120;
// Sample values are normalised by this in every index and seed pass.
constexpr float kValueScale = 65536.0f;

constexpr int kViewToolButtons[] = {1010, 1011, 1012, 1013, 1014};
constexpr int kThresholdControls[] = {1208, 1212, 1211, 1210, 1273};

// The second modulo keeps negative steps in range: -1 % 3 is -1 in C++, and adding 3 makes it slot
// 2.
int SlotOf(int step) { return ((step % kRingSlots) + kRingSlots) % kRingSlots; }

// For display only: a bound of 12.6 shows as "13" while the float keeps its fraction.
std::string Rounded(float value) { return platform::Format("%.0f", double(value)); }

// What the number edits take, as the workbench's marking edits: beyond any rescaled sample value
// met in practice, and whole numbers in it are exact in a float.
constexpr double kTypedValueLimit = 10000000.0;

float TypedValue(const std::string& text) {
  return float(platform::ReadTypedNumber(text, -kTypedValueLimit, kTypedValueLimit));
}

// How the current volume's 3D textures hold its slices: one texture, or two halves of which the
// second starts four slices below the middle (the upload's overlap).
struct SliceLayout3 {
  // For 100 slices, half is 50 and each texture is 54 deep: the first holds slices 0..53, the
  // second 46..99. Slices 46..53 exist twice and both copies must stay equal.
  int w = 0, h = 0, n = 0;
  bool split = false;
  int half = 0;
  int Depth() const { return split ? half + 4 : n; }
  bool InFirst(int z) const { return !split || z < half + 4; }
  bool InSecond(int z) const { return split && z >= half - 4; }
  int SecondDepth(int z) const { return z - half + 4; }
  // The half the shaders read slice z from.
  bool ReadFromFirst(int z) const { return !split || (z + 0.5) / n < 0.5; }
};

SliceLayout3 LayoutOf(const VolumeData& v) {
  SliceLayout3 l;
  l.w = v.size[0];
  l.h = v.size[1];
  l.n = v.size[2];
  l.split = v.split != 0;
  // An odd count rounds up: 101 slices give a half of 51. ReadFromFirst goes by the slice centre
  // instead, so slice 50 (50.5 / 101 = 0.5) is read from the second texture.
  l.half = l.split ? (l.n + 1) / 2 : l.n;
  return l;
}

// A bad entry, an unknown memory object and missing storage all come back as 0, the name OpenGL
// never gives a texture, so callers need one test only.
std::uint32_t TextureName(vxViewCoreInterface& core, const GrowArray<std::int32_t>& ids, int i) {
  if (i < 0 || i >= ids.count) return 0;
  MemoryInterface* m = core.FindMemoryObject(ids[i]);  // storage made on first use
  const std::uint32_t name = m ? m->EnsureStorage() : kNoGlName;
  return name == kNoGlName ? 0 : name;
}

// Every voxel of the texture (pair) from entry `first`, `bytes` per voxel, x fastest; empty when
// a texture is missing.
template <typename T>
std::vector<T> ReadVolume(vxViewCoreInterface& core, const GrowArray<std::int32_t>& ids, int first,
                          const SliceLayout3& l, GLenum type) {
  const std::size_t plane = std::size_t(l.w) * l.h;
  const std::uint32_t a = TextureName(core, ids, first);
  const std::uint32_t b = l.split ? TextureName(core, ids, first + 1) : 0;
  // Half a volume is no use to the region growing, so one missing texture of a pair gives an empty
  // result.
  if (a == 0 || (l.split && b == 0)) return {};
  std::vector<T> first3(plane * l.Depth()), second3;
  // The default alignment of 4 would pad the rows of an 8-bit slice whose width is no multiple of
  // 4, and the plane offsets below would no longer fit.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(a, 0, GL_RED, type, GLsizei(first3.size() * sizeof(T)), first3.data());
  if (l.split) {
    second3.resize(plane * l.Depth());
    glGetTextureImage(b, 0, GL_RED, type, GLsizei(second3.size() * sizeof(T)), second3.data());
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::vector<T> out(plane * l.n);
  for (int z = 0; z < l.n; ++z) {
    // Overlap slices are taken from the texture the shaders sample, so the CPU sees the values
    // that are displayed.
    const T* src = l.ReadFromFirst(z) ? &first3[plane * z] : &second3[plane * l.SecondDepth(z)];
    std::copy(src, src + plane, out.begin() + std::ptrdiff_t(plane * z));
  }
  return out;
}

// Writes the marked slices of an 8-bit volume into the texture (pair) from entry `first`.
void WriteSlices(vxViewCoreInterface& core, const GrowArray<std::int32_t>& ids, int first,
                 const SliceLayout3& l, const std::vector<std::uint8_t>& labels,
                 const std::vector<bool>& changed) {
  const std::size_t plane = std::size_t(l.w) * l.h;
  const std::uint32_t a = TextureName(core, ids, first);
  const std::uint32_t b = l.split ? TextureName(core, ids, first + 1) : 0;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int z = 0; z < l.n; ++z) {
    // A pick usually touches part of the volume; skipping the other slices saves their upload.
    if (!changed[std::size_t(z)]) continue;
    const std::uint8_t* slice = &labels[plane * z];
    // Two separate tests, not an else: a slice in the overlap has to be written to both textures.
    if (a != 0 && l.InFirst(z))
      glTextureSubImage3D(a, 0, 0, 0, z, l.w, l.h, 1, GL_RED, GL_UNSIGNED_BYTE, slice);
    if (b != 0 && l.InSecond(z))
      glTextureSubImage3D(b, 0, 0, 0, l.SecondDepth(z), l.w, l.h, 1, GL_RED, GL_UNSIGNED_BYTE,
                          slice);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace

// Over the same neighbours as the render host's seed pass (eight in the slice, one above and one
// below) and from value 0 only, as the pick grows from 0 into the current value.
std::vector<std::uint8_t> OneKeyRegion(const std::vector<std::uint16_t>& stored,
                                       const std::vector<std::uint8_t>& labels, int w, int h, int n,
                                       const int* seed, int valueOffset) {
  // A flood fill with an explicit stack, so a large region cannot exhaust the call stack. The
  // result has one byte per voxel, 1 inside the region; inconsistent sizes, a seed outside the
  // volume or a seed that does not qualify leave it all 0.
  std::vector<std::uint8_t> region(labels.size(), 0);
  if (w < 1 || h < 1 || n < 1 || stored.size() != labels.size() ||
      labels.size() != std::size_t(w) * h * n)
    return region;
  auto at = [&](int x, int y, int z) { return (std::size_t(z) * h + y) * w + x; };
  // Brings a stored sample back to the units of the edits: 1074 with an offset of 1024 is 50.
  auto value = [&](std::size_t i) { return float(stored[i]) - float(valueOffset); };
  // The bounds may arrive in either order: 300 and 100 still mean the band 100..300.
  const float lo = std::min(OneKeyLow, OneKeyHigh), hi = std::max(OneKeyLow, OneKeyHigh);
  const float range = std::max(OneKeyRange, 0.0f);
  const int sx = seed[0], sy = seed[1], sz = seed[2];
  if (sx < 0 || sy < 0 || sz < 0 || sx >= w || sy >= h || sz >= n) return region;
  const std::size_t seedIndex = at(sx, sy, sz);
  // With a range of 150 and values 1000, 1100, 1200 in a row from the seed, mode 2 stops before
  // 1200 (200 from the seed), while mode 3 takes it (100 from its neighbour). Voxels that already
  // carry a label are refused in each mode.
  auto fits = [&](std::size_t from, std::size_t to) {
    if (labels[to] != 0) return false;
    if (OneKeyMode == 1) return value(to) >= lo && value(to) <= hi;
    if (OneKeyMode == 2) return std::abs(value(to) - value(seedIndex)) <= range;
    return std::abs(value(to) - value(from)) <= range;
  };
  // Compared with itself the seed passes modes 2 and 3 unless it is labelled; in mode 1 its value
  // must also lie in the band.
  if (!fits(seedIndex, seedIndex)) return region;
  static constexpr int kSteps[10][3] = {{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {1, 0, 0},
                                        {-1, 1, 0},  {0, 1, 0},  {1, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  // Voxels by their index: every voxel enters the stack at most once.
  std::vector<std::size_t> stack{seedIndex};
  // Marked when pushed, not when popped; otherwise several neighbours could push the same voxel.
  region[seedIndex] = 1;
  const std::size_t plane = std::size_t(w) * h;
  while (!stack.empty()) {
    const std::size_t from = stack.back();
    stack.pop_back();
    // The inverse of at(): with w = 4 and h = 3, index 17 gives x = 1, y = 1, z = 1.
    const int x = int(from % std::size_t(w)), y = int(from / std::size_t(w) % std::size_t(h));
    const int z = int(from / plane);
    for (const auto& d : kSteps) {
      const int nx = x + d[0], ny = y + d[1], nz = z + d[2];
      // Must come before at(), where a step over an edge would land on a voxel of another row or
      // slice.
      if (nx < 0 || ny < 0 || nz < 0 || nx >= w || ny >= h || nz >= n) continue;
      const std::size_t to = at(nx, ny, nz);
      // A refused voxel stays unmarked on purpose, since in mode 3 another neighbour with a closer
      // value may still reach it.
      if (region[to] || !fits(from, to)) continue;
      region[to] = 1;
      stack.push_back(to);
    }
  }
  return region;
}

SignMarkingTools::SignMarkingTools(SignToolsHost& host)
    : host_(host), timerContext_(std::make_unique<QObject>()) {}

// Deleting timerContext_ takes the typing timer with it and drops the pending single shots, so no
// callback runs on a destroyed object.
SignMarkingTools::~SignMarkingTools() = default;

// ---- start ---------------------------------------------------------------------------------

void SignMarkingTools::Initialise() {
  host_.SetControlText(kCountEdit, "1");
  host_.SetControlText(kExpandCount, platform::Format("%d", skinCount_));
  WriteThresholdEdits();
  host_.SetControlText(kRelativeEdit, Rounded(OneKeyRange));
  host_.SetControlText(kSpreadEdit, Rounded(OneKeyRange));
  host_.CheckControl(kAbsolute, OneKeyMode == 1);
  host_.CheckControl(kRelative, OneKeyMode == 2);
  host_.CheckControl(kSpread, OneKeyMode == 3);
  // No step has been announced at this point, so this only fills the step text and sets the undo
  // and redo buttons.
  OnEditStepNotice(kEditStepAfter);
  for (int id : kThresholdControls) host_.ShowControl(id, ThresholdBarShown != 0);
  barEnabled_ = true;
}

// ---- commands ------------------------------------------------------------------------------

bool SignMarkingTools::HandleCommand(int id) {
  // The return value tells the caller whether the id belonged to these tools; a command that finds
  // nothing to do still counts as handled.
  switch (id) {
    case kThreshold: ToggleThreshold(); return true;
    case kOverlayAlpha: CycleOverlayAlpha(); return true;
    case kSketch: Sketch(0); return true;
    case kSketchCutInside: Sketch(1); return true;
    case kSketchCutOutside: Sketch(2); return true;
    case kShrink: Shrink(int(EditNumber(kCountEdit))); return true;
    case kOneKey: ArmOneKey(); return true;
    case kAbsolute:
    case kRelative:
    case kSpread: SetOneKeyMode(id); return true;
    case kCutInside:
    case kCutOutside: VrCutIntoIndex(id); return true;
    case kRestoreCut:
      // The pending cut's voxels go back to the unassigned value (4 would hand them to tissue 4).
      if (host_.RenderHost()) Relabel(kPendingCut, 0);
      return true;
    case kIndexUndo: Undo(); return true;
    case kIndexRedo: Redo(); return true;
    case kClearAll: ClearAll(); return true;
    case kExpand: ExpandSkin(); return true;
    case kExtract: Extract(); return true;
    case kFlip: TogglePlaneCut(); return true;
    default: return false;
  }
}

bool SignMarkingTools::HandleEditChange(int id) {
  if (id != kLowEdit && id != kHighEdit) return false;
  // WriteThresholdEdits is filling the edits. Taking its rounded text as input would turn a bound
  // of 12.6 into 13.
  if (!thresholdGuard_) return true;
  const std::string text = host_.ControlText(id);
  // Text on its way to a number ("", "-", "+", ".") leaves the bound as it is.
  if (text.find_first_not_of("+-.") == std::string::npos) return true;
  const float value = TypedValue(text);
  // The bounds stay as typed, also a low bound above the high one.
  if (id == kLowEdit) {
    ThresholdLow = value;
    // Only the partner edit is rewritten; the one being typed in keeps its text.
    host_.SetControlText(kOneKeyLowEdit, Rounded(value));
  } else {
    ThresholdHigh = value;
    host_.SetControlText(kOneKeyHighEdit, Rounded(value));
  }
  host_.RedrawRangeBar();
  FollowTypedBound();
  return true;
}

void SignMarkingTools::FollowTypedBound() {
  if (!host_.RenderHost()) return;
  // A frame takes a while on a software renderer and would hold every key: the views draw the
  // bound once typing pauses. The volume renderings keep their picture unless they show the band.
  if (!typingPause_) {
    typingPause_ = new QTimer(timerContext_.get());
    typingPause_->setSingleShot(true);
    QObject::connect(typingPause_, &QTimer::timeout, timerContext_.get(), [this] {
      // Asked for again here, because the host may have gone since the timer was started.
      ShowWork* rh = host_.RenderHost();
      if (!rh) return;
      if (ThresholdShown) rh->Windows().InvalidateAll();
      rh->RequestFrame();
    });
  }
  // Starting a running timer restarts it, so a burst of keys leads to one redraw, after the last
  // of them.
  typingPause_->start(kTypingPauseMs);
}

float SignMarkingTools::EditNumber(int id) { return TypedValue(host_.ControlText(id)); }

void SignMarkingTools::Render() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  rh->Windows().InvalidateAll();
  rh->RenderFrame();
}

// The guard is down while the edits are written, so that HandleEditChange ignores the changes made
// here. Code that writes the low or high edit elsewhere needs the same protection.
void SignMarkingTools::WriteThresholdEdits() {
  thresholdGuard_ = false;
  host_.SetControlText(kLowEdit, Rounded(ThresholdLow));
  host_.SetControlText(kOneKeyLowEdit, Rounded(ThresholdLow));
  host_.SetControlText(kHighEdit, Rounded(ThresholdHigh));
  host_.SetControlText(kOneKeyHighEdit, Rounded(ThresholdHigh));
  thresholdGuard_ = true;
}

void SignMarkingTools::ToggleThreshold() {
  // Reads the button instead of flipping a flag, so the button must already show its new state
  // when the command arrives.
  const bool shown = host_.IsControlChecked(kThreshold);
  ThresholdDisplayMode = shown ? 2 : 0;
  ThresholdBarShown = shown ? 1 : 0;
  for (int id : kThresholdControls) host_.ShowControl(id, shown);
  Render();
  host_.RedrawRangeBar();
}

void SignMarkingTools::CycleOverlayAlpha() {
  // 1, 0.75, 0.5 and 0.25 are exact in binary, so the truncated percentages match reliably. 25 and
  // any strength outside the cycle go to the default, back to full.
  switch (int(ThresholdOverlayAlpha * 100.0f)) {
    case 100: ThresholdOverlayAlpha = 0.75f; break;
    case 75: ThresholdOverlayAlpha = 0.5f; break;
    case 50: ThresholdOverlayAlpha = 0.25f; break;
    default: ThresholdOverlayAlpha = 1.0f; break;
  }
  if (ShowWork* rh = host_.RenderHost()) rh->RenderFrame();
}

void SignMarkingTools::TogglePlaneCut() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  VrPlaneCutEnabled = !VrPlaneCutEnabled;
  host_.CheckControl(kFlip, VrPlaneCutEnabled);
  rh->Windows().RefreshVolumeState();
  rh->RenderFrame();
}

// ---- the index ring ------------------------------------------------------------------------

void SignMarkingTools::AdvanceEditStep() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  EditStepRing& ring = rh->EditSteps();
  ring.window = rh->HostWindow();
  ring.Advance();
}

void SignMarkingTools::OnEditStepNotice(std::uintptr_t code) {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  const EditStepRing& ring = rh->EditSteps();
  // The ring has not moved yet, so the next slot receives a copy of the present labels: at step 4,
  // slot 1 is copied to slot 2.
  if (code == kEditStepBefore) {
    const int s = SlotOf(ring.current), t = SlotOf(ring.current + 1);
    rh->ClearIndexHistoryVolume(t);
    rh->CopyIndexHistoryVolume(s, t);
    stepBefore_ = {ring.current, ring.oldest};
  } else if (code == kEditStepAfter) {
    // Set only if a step was announced beforehand. A notice that merely refreshes the display, as
    // from Initialise, therefore never grows a pick.
    const bool advanced = stepBefore_.has_value();
    stepBefore_.reset();
    if (advanced && pickSeed_) GrowPickOnCpu();
    // limit is one past the newest step: with oldest 2, current 4 and limit 5 the text is "3/3";
    // after one undo it is "2/3" and redo becomes available.
    host_.SetControlText(kStepText, platform::Format("%d/%d", ring.current - ring.oldest + 1,
                                                     ring.limit - ring.oldest));
  }
  host_.EnableControl(kIndexUndo, ring.current != ring.oldest);
  host_.EnableControl(kIndexRedo, ring.limit - ring.current - 1 != 0);
}

void SignMarkingTools::OnLabelRequest(std::uintptr_t code) {
  switch (code) {
    case 1:
      // armedLabel_ keeps the label armed last, so this relies on Sketch and ArmOneKey setting it
      // before they issue the label command.
      if (armedLabel_ == kPickLabel) {
        // The pick's render host advances the ring itself before it grows; a second step here
        // would leave an undo step that changes nothing.
        TakePickSeed();
      } else {
        AdvanceEditStep();
      }
      break;
    case 2: Undo(); break;
    case 3: Redo(); break;
    case 4: OnEditStepNotice(kEditStepAfter); break;
    default: break;
  }
}

void SignMarkingTools::Undo() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  EditStepRing& ring = rh->EditSteps();
  if (ring.limit - ring.oldest > 0 && ring.oldest < ring.current && ring.current < ring.limit) {
    // Moved before the messages go out, so that their receivers find the step to be shown already
    // in the ring.
    --ring.current;
    platform::SendMessage(rh->HostWindow(), WM_INDEX_EDIT_STEP, 2, 0);
    platform::SendMessage(rh->HostWindow(), WM_INDEX_EDIT_STEP, kEditStepAfter, 0);
  }
  Render();
}

void SignMarkingTools::Redo() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  EditStepRing& ring = rh->EditSteps();
  // With limit 5 the newest step is 4, and from there nothing can be redone.
  if (ring.limit - ring.oldest > 0 && ring.current < ring.limit - 1) {
    ++ring.current;
    platform::SendMessage(rh->HostWindow(), WM_INDEX_EDIT_STEP, 3, 0);
    platform::SendMessage(rh->HostWindow(), WM_INDEX_EDIT_STEP, kEditStepAfter, 0);
  }
  Render();
}

// ---- passes --------------------------------------------------------------------------------

void SignMarkingTools::Relabel(int from, int to) {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  // The pass takes its two values from globals that a pending cut or pick also depends on, so they
  // are put back once the frame is drawn.
  const std::int32_t savedFrom = IndexFromValue, savedTo = IndexToValue;
  IndexFromValue = from;
  IndexToValue = to;
  rh->RunIndexPass(rh->CurrentVolumeIndex(), 25, nullptr, nullptr);
  rh->RenderFrame();
  IndexFromValue = savedFrom;
  IndexToValue = savedTo;
}

void SignMarkingTools::SaveCutResult(int tissue) {
  if (!host_.RenderHost()) return;
  ShowWork::FrameBatch oneFrame(host_.RenderHost());
  AdvanceEditStep();
  if (tissue >= 1) {
    // The order matters. Freeing the pending cut first would turn its voxels to 0, and this
    // relabelling would then sweep them into the tissue as well.
    Relabel(0, tissue);
    Relabel(kPendingCut, 0);
  }
  Render();
  oneFrame.Close();
}

void SignMarkingTools::SaveThresholdResult(int tissue) {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  ShowWork::FrameBatch oneFrame(rh);
  AdvanceEditStep();
  if (tissue >= 1) {
    const VolumeData* v = rh->CurrentVolume();
    const float offset = v ? float(v->textureOffset) : 0.0f;
    // The bounds become normalised texture values: offset 1024 and a low bound of 226 give 1250 /
    // 65536, about 0.019.
    const float range[2] = {(offset + ThresholdLow) / kValueScale,
                            (offset + ThresholdHigh) / kValueScale};
    const std::int32_t savedFrom = IndexFromValue, savedTo = IndexToValue;
    // Starting from 0 leaves voxels of other tissues as they are; those of a pending cut are set
    // free only afterwards.
    IndexFromValue = 0;
    IndexToValue = tissue;
    rh->RunIndexPass(rh->CurrentVolumeIndex(), 36, range, nullptr);
    rh->RenderFrame();
    IndexFromValue = savedFrom;
    IndexToValue = savedTo;
    Relabel(kPendingCut, 0);
  }
  Render();
  oneFrame.Close();
}

void SignMarkingTools::ClearTissueResult(int tissue) {
  if (!host_.RenderHost()) return;
  ShowWork::FrameBatch oneFrame(host_.RenderHost());
  AdvanceEditStep();
  if (tissue >= 1) Relabel(tissue, 0);
  Render();
  oneFrame.Close();
}

void SignMarkingTools::Shrink(int count) {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  ShowWork::FrameBatch oneFrame(rh);
  AdvanceEditStep();
  // The passes turn voxels of the current value into kShrinkMark, and one relabelling at the end
  // clears everything marked to 0.
  IndexFromValue = CurrentIndexSlot;
  IndexToValue = kShrinkMark;
  for (int i = 0; i < count; ++i) rh->RunIndexPass(rh->CurrentVolumeIndex(), 35, nullptr, nullptr);
  Relabel(kShrinkMark, 0);
  Render();
  oneFrame.Close();
}

void SignMarkingTools::ExpandSkin() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  const int n = int(EditNumber(kExpandCount));
  if (n == skinCount_) return;
  // The edit holds the total, not an increment: going from 2 to 5 runs three passes of mode 21,
  // going back to 3 runs two of mode 22.
  const int mode = n > skinCount_ ? 21 : 22;
  for (int i = 0; i < std::abs(n - skinCount_); ++i)
    rh->RunIndexPass(rh->CurrentVolumeIndex(), mode, nullptr, nullptr);
  skinCount_ = n;
  Render();
}

void SignMarkingTools::ClearAll() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  // Asked before the step is advanced, so a refusal leaves both the labels and the undo history
  // alone.
  if (!host_.Ask("清空已提取的所有组织？")) return;
  // Recorded like the other edits, so that a slip can be undone.
  AdvanceEditStep();
  rh->RunIndexPass(rh->CurrentVolumeIndex(), 20, nullptr, nullptr);
  Render();
  host_.ShowSkinGroup(true);
}

void SignMarkingTools::Extract() {
  if (!host_.RenderHost()) return;
  // The band goes off in the views; the bar and the edits stay as they are.
  host_.CheckControl(kThreshold, false);
  ThresholdDisplayMode = 0;
  host_.ExtractSkin();
  // The skin controls go away once the skin is extracted; ClearAll brings them back.
  host_.ShowSkinGroup(false);
}

// ---- labels --------------------------------------------------------------------------------

void SignMarkingTools::Sketch(int mode) {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  SketchMode = mode;
  // Set before the label command, because OnLabelRequest consults it when the label reports its
  // start.
  armedLabel_ = kSketchLabel;
  rh->LabelCommand(kSketchLabel, -1, 0, "");
}

void SignMarkingTools::ArmOneKey() {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  OneKeyRange = EditNumber(kRelativeEdit);
  armedLabel_ = kPickLabel;
  ApplyOneKeyRange();
  rh->LabelCommand(kPickLabel, -1, 0, "");
}

void SignMarkingTools::SetOneKeyMode(int id) {
  // The three check boxes act as one radio group, so each is written on every change.
  host_.CheckControl(kAbsolute, id == kAbsolute);
  host_.CheckControl(kRelative, id == kRelative);
  host_.CheckControl(kSpread, id == kSpread);
  if (id == kAbsolute) {
    OneKeyMode = 1;
    OneKeyLow = EditNumber(kOneKeyLowEdit);
    OneKeyHigh = EditNumber(kOneKeyHighEdit);
  } else if (id == kRelative) {
    OneKeyMode = 2;
    OneKeyRange = EditNumber(kRelativeEdit);
  } else {
    OneKeyMode = 3;
    OneKeyRange = EditNumber(kSpreadEdit);
  }
  ApplyOneKeyRange();
}

void SignMarkingTools::ApplyOneKeyRange() {
  // The render host's seed pass takes voxels within SeedRangeLow below and SeedRangeHigh above
  // the seed's value (a bound of 0 means its default of 150); a range of 0 keeps the seed's own
  // value only.
  constexpr float kExact = 0.25f / kValueScale;
  // A range of 150 becomes about 0.0023. A negative one counts as 0 and ends up as a quarter of a
  // value step, which no other whole sample value can meet.
  const float range = std::max(OneKeyRange, 0.0f) / kValueScale;
  SeedRangeLow = SeedRangeHigh = std::max(range, kExact);
}

void SignMarkingTools::TakePickSeed() {
  // Dropped first, so that each early return below leaves no seed from an earlier pick.
  pickSeed_.reset();
  // All three modes are grown here from the picked voxel: the render host's seed pass knows
  // only the tolerance around the seed's value.
  if (OneKeyMode < 1 || OneKeyMode > 3) return;
  ShowWork* rh = host_.RenderHost();
  const VolumeData* v = rh ? rh->CurrentVolume() : nullptr;
  LabelManager* labels = rh ? rh->GetLabelManager() : nullptr;
  if (!v || !labels) return;
  LabelInterface* pick = labels->CurrentLabel();
  // The picked label may no longer be the current one, so the loose label is the second place to
  // look.
  if (!pick || pick->GetType() != kLabelTypeSignPick) pick = labels->LooseLabel();
  if (!pick || pick->GetType() != kLabelTypeSignPick) return;
  int count = 0;
  const Point3* points = pick->GetPoints(count);
  float world[16];
  if (!points || count < 1 || !rh->GetVolumeMatrix(rh->CurrentVolumeIndex(), world)) return;
  // The host's volume matrix takes millimetres to voxels (centres at whole numbers).
  float t[3];
  const float p[3] = {points[0].x, points[0].y, points[0].z};
  TransformPoint3(t, p, world);
  std::array<int, 3> seed{};
  for (int k = 0; k < 3; ++k) {
    // Rounding a NaN or an infinity to an integer has no defined result, so such a point is given
    // up.
    if (!std::isfinite(t[k])) return;
    // Takes the nearest voxel centre and holds it inside the volume: 12.6 becomes 13, -0.7 becomes
    // 0, and 511.8 in a size of 512 becomes 511.
    seed[std::size_t(k)] = std::clamp(int(std::lround(t[k])), 0, std::max(0, v->size[k] - 1));
  }
  pickSeed_ = seed;
  // A pick whose growing never comes (the press missed the value map) leaves no seed behind.
  QTimer::singleShot(0, timerContext_.get(), [this] { pickSeed_.reset(); });
}

void SignMarkingTools::GrowPickOnCpu() {
  // Callers must have checked that a seed is set. It is taken out at once, so one pick grows one
  // region.
  const std::array<int, 3> seed = *pickSeed_;
  pickSeed_.reset();
  ShowWork* rh = host_.RenderHost();
  VolumeData* v = rh ? rh->CurrentVolume() : nullptr;
  vxViewCoreInterface* core = rh ? rh->GetRenderCore() : nullptr;
  if (!v || !core || !core->IsInitialised()) return;
  const SliceLayout3 l = LayoutOf(*v);
  // The ring has advanced by now, so this is the new slot; the previous one keeps the labels for
  // undo.
  const int slot = SlotOf(rh->EditSteps().current);
  const int per = l.split ? 2 : 1;
  // A split volume uses two entries per slot: slot 2 occupies entries 4 and 5 and needs a count of
  // at least 6.
  if (per * slot + per > v->indexTextures.count || v->dataTextures.count < per) return;
  // The texture reads and writes below need the core's OpenGL context on this thread.
  core->MakeCurrent();
  const std::vector<std::uint16_t> stored =
      ReadVolume<std::uint16_t>(*core, v->dataTextures, 0, l, GL_UNSIGNED_SHORT);
  std::vector<std::uint8_t> labels =
      ReadVolume<std::uint8_t>(*core, v->indexTextures, per * slot, l, GL_UNSIGNED_BYTE);
  if (stored.empty() || labels.empty()) return;
  const std::vector<std::uint8_t> region =
      OneKeyRegion(stored, labels, l.w, l.h, l.n, seed.data(), v->textureOffset);
  std::vector<bool> changed(std::size_t(l.n), false);
  const std::size_t plane = std::size_t(l.w) * l.h;
  for (std::size_t i = 0; i < region.size(); ++i) {
    if (!region[i]) continue;
    labels[i] = CurrentIndexSlot;
    // plane voxels make one slice, so the quotient is the slice number that WriteSlices checks.
    changed[i / plane] = true;
  }
  WriteSlices(*core, v->indexTextures, per * slot, l, labels, changed);
  // The render host's own tolerance pass follows; with equal from and to values it changes
  // nothing. The pick's values (0 into the current value) are back once the pick has ended.
  const std::int32_t to = IndexToValue;
  IndexFromValue = to;
  QTimer::singleShot(0, timerContext_.get(), [to] {
    // Restored only if both values are still the ones left here; a tool started in the meantime
    // keeps its own.
    if (IndexFromValue == to && IndexToValue == to) IndexFromValue = 0;
  });
}

// ---- VR cut into the index -----------------------------------------------------------------

void SignMarkingTools::VrCutIntoIndex(int id) {
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  // The result of a second projection is dropped first.
  Relabel(10, 4);
  Render();
  const int side = id == kCutInside ? 1 : 0;
  // Pressing the button of the side already active puts the outline tool away instead of starting
  // another cut.
  if (host_.ActiveViewTool() == kOutlineCutTool && CutInside == side) {
    rh->GiveViewTool(~0, 0, 0);
    host_.CheckControl(id, false);
    return;
  }
  for (int other : kViewToolButtons) host_.CheckControl(other, false);
  host_.CheckControl(id, true);
  host_.CheckControl(id == kCutInside ? kCutOutside : kCutInside, false);
  // Unlike in Relabel these stay set on return, because the outline is finished later. A Relabel
  // in between saves and restores them.
  IndexFromValue = 0;
  IndexToValue = kPendingCut;
  IndexCutMode = 1;
  // The render host's switch that turns a finished outline into the index cut.
  IndexEditActive = 1;
  host_.CanvasCommand(1005, 1, id == kCutInside ? 1005 : 1006, 2);
  host_.EnableControl(kUndoCut, true);
  host_.EnableControl(kRestoreCut, true);
}

// ---- range bar -----------------------------------------------------------------------------

int SignMarkingTools::IconHeight() const {
  const QImage icon = platform::LoadIconImage(kNormalHandleIcon);
  // Press and drawing both use this height, so the area that can be grabbed matches the handle
  // seen, with or without the icon.
  return icon.isNull() ? kDefaultIconHeight : icon.height();
}

// Centres the handles at a quarter, half and three quarters of the bar: with a height of 400 and
// icons of 32 the tops are 84, 184 and 284.
int SignMarkingTools::HandleTop(int handle, int barHeight, int iconHeight) {
  switch (handle) {
    case kUpper: return barHeight / 4 - iconHeight / 2;
    case kMiddle: return barHeight / 2 - iconHeight / 2;
    case kLower: return 3 * barHeight / 4 - iconHeight / 2;
    default: return 0;
  }
}

void SignMarkingTools::OnRangeBarPress(platform::Point relative) {
  if (!barEnabled_ || !host_.RenderHost()) return;
  WriteThresholdEdits();
  const platform::Size size = host_.RangeBarSize();
  const int ih = IconHeight();
  handle_ = kNoHandle;
  if (relative.x >= 0 && relative.x <= size.cx) {
    for (int h = kUpper; h <= kLower; ++h) {
      const int top = HandleTop(h, size.cy, ih);
      // No break, so where handles overlap on a low bar the one tested last wins. At height 80
      // with icons of 32, y = 30 lies in the first two (tops 4 and 24) and goes to the second.
      if (relative.y >= top && relative.y < top + ih) handle_ = h;
    }
  }
  // All three points start equal, so the first move counts from the press and the handle is drawn
  // without a jump.
  pressPoint_ = currentPoint_ = lastPoint_ = relative;
  host_.RedrawRangeBar();
  host_.RenderHost()->RenderFrame();
}

void SignMarkingTools::OnRangeBarMove(platform::Point relative, bool leftDown) {
  if (!leftDown || !barEnabled_) return;
  ShowWork* rh = host_.RenderHost();
  if (!rh) return;
  const platform::Size size = host_.RangeBarSize();
  // A move outside leaves lastPoint_ where it was, so on return the whole distance counts: out at
  // y = 100 and back at 80 adds 20.
  if (relative.x < -kDragSlackLeft || relative.x >= size.cx + kDragSlackRight || relative.y < 0 ||
      relative.y >= size.cy)
    return;
  currentPoint_ = relative;
  // One pixel upwards is one value unit more.
  const float d = float(lastPoint_.y - currentPoint_.y);
  switch (handle_) {
    case kUpper: ThresholdHigh += d; break;
    case kMiddle:
      ThresholdLow += d;
      ThresholdHigh += d;
      break;
    case kLower: ThresholdLow += d; break;
    default: break;
  }
  WriteThresholdEdits();
  rh->Windows().InvalidateAll();
  rh->RenderFrame();
  host_.RedrawRangeBar();
  // The next move adds only its own distance; measuring from the press each time would count
  // earlier pixels again.
  lastPoint_ = currentPoint_;
}

void SignMarkingTools::OnRangeBarRelease() {
  // Without a held handle, DrawRangeBar shows all three at their resting places again, whatever
  // the bounds have become.
  handle_ = kNoHandle;
  WriteThresholdEdits();
  host_.RedrawRangeBar();
  if (ShowWork* rh = host_.RenderHost()) rh->RenderFrame();
}

void SignMarkingTools::DrawRangeBar(platform::DrawDC& target) {
  const platform::Size size = host_.RangeBarSize();
  const int w = std::max(0, size.cx), h = std::max(0, size.cy);
  if (w == 0 || h == 0) return;
  // The image is kept between calls and replaced only when the bar's size changes; the fill below
  // clears the previous picture.
  if (barImage_.width() != w || barImage_.height() != h)
    barImage_ = QImage(w, h, QImage::Format_RGB32);
  barImage_.fill(QColor(0x24, 0x24, 0x24));
  {
    platform::DrawDC dc(barImage_);
    // With the bar switched off only the plain background is copied to the target.
    if (ThresholdBarShown != 0) {
      if (w - 2 > 2) dc.FillRect(platform::Rect{2, 0, w - 2, h}, platform::Rgb(0x32, 0x32, 0x32));
      const int ih = IconHeight();
      auto drawHandle = [&](int handle, int dy, bool dragged) {
        const int top = HandleTop(handle, h, ih) + dy;
        const QImage icon =
            platform::LoadIconImage(dragged ? kDraggedHandleIcon : kNormalHandleIcon);
        if (!icon.isNull()) {
          dc.DrawIcon(0, top, icon);
          return;
        }
        // Our own lever grip where the icon is missing: a teal bar with three ridges.
        const platform::COLORREF face =
            dragged ? platform::Rgb(0x47, 0xEC, 0xEC) : platform::Rgb(0x27, 0x95, 0x95);
        dc.FillRect(platform::Rect{0, top, w, top + ih}, face);
        for (int k = 1; k <= 3; ++k) {
          // With a height of 32 the ridges lie 8, 16 and 24 pixels below the top.
          const int y = top + k * ih / 4;
          dc.FillRect(platform::Rect{1, y, std::max(1, w - 1), y + 1},
                      platform::Rgb(0x1C, 0x1C, 0x1C));
        }
      };
      if (handle_ != kNoHandle) {
        // During a drag only the held handle is drawn, moved by the distance from the press:
        // pressed at 100 and now at 80, it sits 20 pixels higher.
        drawHandle(handle_, currentPoint_.y - pressPoint_.y, true);
      } else {
        for (int k = kUpper; k <= kLower; ++k) drawHandle(k, 0, false);
      }
    }
  }
  target.BitBlt(0, 0, w, h, barImage_, 0, 0);
}

}  // namespace vx::tridex
