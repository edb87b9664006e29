/*
 * Passes mouse events and draw calls on to the labels and controls how long each label lives. A
 * label enters the current slot through Create or Adopt, moves to the list through AddFinished and
 * can go back through SetCurrentLabel. Event loops walk a snapshot of raw pointers, because a
 * label's call may change the list under them. Deletion ends in Destroy, which only parks the
 * label in doomed_; CallScope frees the parked labels when the outermost call ends, so a new
 * method that hands events to labels or deletes them must open a scope first.
 */
#include "workbench/viewer2d/label_manager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/label_angle.h"
#include "workbench/viewer2d/label_arrow.h"
#include "workbench/viewer2d/label_cross_length.h"
#include "workbench/viewer2d/label_curve.h"
#include "workbench/viewer2d/label_head.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/label_mark_tools.h"
#include "workbench/viewer2d/label_polygon.h"
#include "workbench/viewer2d/label_sign.h"

namespace vx {

namespace {

// The class of each kind number; null for the numbers without one.
std::unique_ptr<LabelBase> ConstructKind(LabelManager* manager, std::int32_t kind) {
  // A kind without a case gives null, and by then Create has already given up the previous current
  // label. A new kind therefore needs its case here before Create can build it.
  switch (kind) {
    case kLabelArrow: return std::make_unique<LabelArrow>(manager);
    case kLabelLine: return std::make_unique<LabelLine>(manager);
    case kLabelAngle: return std::make_unique<LabelAngle>(manager);
    case kLabelCurve: return std::make_unique<LabelCurve>(manager);
    case kLabelPolygon: return std::make_unique<LabelPolygon>(manager);
    case kLabelCrossLength: return std::make_unique<LabelCrossLength>(manager);
    case kLabelMirror: return std::make_unique<LabelMirror>(manager);
    case kLabelSign: return std::make_unique<LabelSign>(manager);
    case kLabelSignSL: return std::make_unique<LabelSignSL>(manager);
    case kLabelAutoGrowth: return std::make_unique<LabelAutoGrowth>(manager);
    case kLabelAutoEraser: return std::make_unique<LabelAutoEraser>(manager);
    case kLabelEraser: return std::make_unique<LabelEraser>(manager);
    case kLabelPencil: return std::make_unique<LabelPencil>(manager);
    case kLabelFlagCutIn: return std::make_unique<LabelFlagCutIn>(manager);
    case kLabelFlagCutOut: return std::make_unique<LabelFlagCutOut>(manager);
    case kLabelSignLimitCurve: return std::make_unique<LabelSignLimitCurve>(manager);
    case kLabelSignLimitPolygon: return std::make_unique<LabelSignLimitPolygon>(manager);
    case kLabelHeadCastMeasure: return std::make_unique<LabelHeadCastMeasure>(manager);
    default: return nullptr;
  }
}

bool IsLimitKind(std::int32_t kind) {
  // The test is an inclusive range, so it relies on the limit kinds having consecutive numbers. A
  // kind numbered between the two ends would be removed by DeleteLimitLabels too.
  return kind >= kLabelLimitBoxA && kind <= kLabelSignLimitPolygon;
}

}  // namespace

// Being a stack object, the scope closes on every return path, after the return value has been
// computed. Scopes nest: a label that deletes itself in OnRButtonUp runs at depth 1, Release
// raises it to 2 and drops it back to 1, and the label is freed only when OnRButtonUp itself
// reaches 0.
class LabelManager::CallScope {
 public:
  explicit CallScope(LabelManager& manager) : manager_(manager) { ++manager_.callDepth_; }
  ~CallScope() {
    if (--manager_.callDepth_ == 0) {
      // Destroying a label may not call back into the manager, but take the list out first
      // all the same, so the loop walks storage nobody else touches.
      std::vector<std::unique_ptr<LabelInterface>> doomed = std::move(manager_.doomed_);
      manager_.doomed_.clear();
      doomed.clear();
    }
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  LabelManager& manager_;
};

LabelManager::~LabelManager() {
  // No scope is opened here, so the labels are destroyed directly instead of being parked.
  current_.reset();
  labels_.clear();
  doomed_.clear();
}

// ---- events -------------------------------------------------------------------------------

std::vector<LabelInterface*> LabelManager::Snapshot() const {
  // The copied pointers stay valid during the loop because the caller's scope keeps deleted labels
  // alive in doomed_. Labels listed after the copy are not asked in this event.
  std::vector<LabelInterface*> list;
  list.reserve(labels_.size());
  for (const auto& label : labels_) list.push_back(label.get());
  return list;
}

bool LabelManager::IsDoomed(const LabelInterface* label) const {
  // Compares addresses only. The loops ask again before each label, since any earlier label's call
  // may have deleted a later one.
  for (const auto& doomed : doomed_) {
    if (doomed.get() == label) return true;
  }
  return false;
}

int LabelManager::OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                                platform::Point point) {
  CallScope scope(*this);
  // Cleared before the labels are asked, so a selection made during this press is kept.
  selectedId_ = -1;
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    if (!IsDoomed(label)) result |= label->OnLButtonDown(context, flags, point);
  }
  // The slot is read after the loop because a listed label's call may have emptied or refilled it.
  // A current label that finishes during its own press joins the list too late for the snapshot,
  // so it gets the press once.
  if (current_ != nullptr) result |= current_->OnLButtonDown(context, flags, point);
  return result;
}

int LabelManager::OnLButtonUp(const ViewContext& context, std::uint32_t flags,
                              platform::Point point) {
  CallScope scope(*this);
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    if (!IsDoomed(label)) result |= label->OnLButtonUp(context, flags, point);
  }
  if (current_ != nullptr) result |= current_->OnLButtonUp(context, flags, point);
  // Sent while the scope is still open, so labels the window deletes in response are parked as
  // well. It goes out on every release with a window, even when no label reported a change.
  if (context.window != nullptr) {
    platform::SendMessage(context.window, WM_LABEL_DELETE_AREA, 0, 0);
  }
  return result;
}

int LabelManager::OnMouseMove(const ViewContext& context, std::uint32_t flags,
                              platform::Point point) {
  CallScope scope(*this);
  if (current_ != nullptr) {
    const int result = current_->OnMouseMove(context, flags, point);
    if (result != 0) return result;
  }
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    if (!IsDoomed(label)) result |= label->OnMouseMove(context, flags, point);
  }
  return result;
}

int LabelManager::OnCurrentMouseMove(const ViewContext& context, std::uint32_t flags,
                                     platform::Point point) {
  CallScope scope(*this);
  return current_ != nullptr ? current_->OnMouseMove(context, flags, point) : 0;
}

int LabelManager::OnMouseWheel(const ViewContext& context, std::uint32_t flags, std::int16_t delta,
                               platform::Point point) {
  CallScope scope(*this);
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    if (!IsDoomed(label)) result |= label->OnMouseWheel(context, flags, delta, point);
  }
  return result;
}

int LabelManager::OnRButtonUp(const ViewContext& context, std::uint32_t flags,
                              platform::Point point) {
  CallScope scope(*this);
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    if (!IsDoomed(label)) result |= label->OnRButtonUp(context, flags, point);
  }
  // A tool may delete itself inside this call, as LabelMarkTool does. The slot is then already
  // null, but the object lives until the scope closes, so its method can return normally.
  if (current_ != nullptr) result |= current_->OnRButtonUp(context, flags, point);
  return result;
}

int LabelManager::OnRButtonDown(const ViewContext& context, std::uint32_t flags,
                                platform::Point point) {
  CallScope scope(*this);
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    if (!IsDoomed(label)) result |= label->OnRButtonDown(context, flags, point);
  }
  if (current_ != nullptr) result |= current_->OnRButtonDown(context, flags, point);
  return result;
}

int LabelManager::OnLButtonDblClk(const ViewContext& context, std::uint32_t flags,
                                  platform::Point point) {
  CallScope scope(*this);
  if (current_ != nullptr) {
    const int result = current_->OnLButtonDblClk(context, flags, point);
    if (result != 0) return result;
  }
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    if (!IsDoomed(label)) result |= label->OnLButtonDblClk(context, flags, point);
  }
  return result;
}

LabelHitPart LabelManager::HitTest(const ViewContext& context, platform::Point point) {
  CallScope scope(*this);
  if (current_ != nullptr) return current_->HitTest(context, point);
  hoveredId_ = -1;
  LabelHitPart found = kHitNone;
  for (LabelInterface* label : Snapshot()) {
    if (IsDoomed(label)) continue;
    const LabelHitPart part = label->HitTest(context, point);
    // Only the first hit is recorded, while the loop runs on. If three labels answer none, a part
    // and another part, the second one is hovered and the third has still been tested.
    if (found == kHitNone && part != kHitNone) {
      found = part;
      hoveredId_ = label->GetId();
    }
  }
  return found;
}

void LabelManager::DrawLabels(const ViewContext& context, platform::DrawDC& dc,
                              bool keepAllFrames) {
  CallScope scope(*this);
  for (LabelInterface* label : Snapshot()) {
    if (IsDoomed(label)) continue;
    // The frame is checked here and not in the event loops, which also ask labels belonging to
    // other frames.
    if (keepAllFrames || label->IsOnFrame(context.frameIndex)) {
      label->Draw(context, dc);
    } else if (auto* base = dynamic_cast<LabelBase*>(label)) {
      // Conceal is reached through LabelBase while the list holds the interface, hence the cast. A
      // label of another base is simply not drawn.
      base->Conceal();
    }
  }
  // Drawn last, so it lies over the listed labels, and without a frame check.
  if (current_ != nullptr) current_->Draw(context, dc);
}

// ---- holding labels -------------------------------------------------------------------------

LabelInterface* LabelManager::Create(std::int32_t kind) {
  CallScope scope(*this);
  // The old label is parked before the new one is constructed. Its id still counts as held, so the
  // new label cannot receive the same one.
  if (current_ != nullptr) Destroy(std::move(current_));
  current_ = ConstructKind(this, kind);
  return current_.get();
}

LabelInterface* LabelManager::Adopt(std::unique_ptr<LabelBase> label) {
  // Null is no request to clear the slot: the current label stays and is returned.
  if (label == nullptr) return current_.get();
  CallScope scope(*this);
  if (current_ != nullptr) Destroy(std::move(current_));
  current_ = std::move(label);
  return current_.get();
}

void LabelManager::AddFinished(LabelInterface* label) {
  if (label == nullptr) return;
  if (ListIndex(label) >= 0) {
    selectedId_ = label->GetId();
    return;
  }
  // Taking over a pointer the manager does not own could free it twice; such labels come in
  // through Adopt.
  if (current_.get() != label) return;
  // Only ownership moves, not the object, so the pointer is still good on the next line. Nothing
  // is destroyed, which is why no scope is needed.
  labels_.push_back(std::move(current_));
  selectedId_ = label->GetId();
}

void LabelManager::SetCurrentLabel(LabelInterface* label) {
  if (label == nullptr || label == current_.get()) return;
  const std::int32_t index = ListIndex(label);
  if (index < 0) return;  // not ours: see AddFinished
  CallScope scope(*this);
  // The label is moved out before the erase, which then drops just an empty entry: taking index 1
  // from a, b, c leaves a, c with b alive in taken. Erasing first would destroy the label at once,
  // bypassing the parking.
  std::unique_ptr<LabelInterface> taken = std::move(labels_[static_cast<std::size_t>(index)]);
  labels_.erase(labels_.begin() + index);
  if (current_ != nullptr) Destroy(std::move(current_));
  current_ = std::move(taken);
  current_->SetState(LabelBase::kStateCreating);
}

LabelInterface* LabelManager::FindLabel(std::int32_t id) const {
  // Parked labels are not searched, so a deleted label can no longer be found by id even while its
  // own call is still running.
  if (current_ != nullptr && current_->GetId() == id) return current_.get();
  for (const auto& label : labels_) {
    if (label->GetId() == id) return label.get();
  }
  return nullptr;
}

void LabelManager::DeleteAll() {
  CallScope scope(*this);
  if (current_ != nullptr) Destroy(std::move(current_));
  // The list is emptied before the labels are parked one by one. The selected and hovered ids keep
  // their values and may then match no label.
  std::vector<std::unique_ptr<LabelInterface>> listed = std::move(labels_);
  labels_.clear();
  for (auto& label : listed) Destroy(std::move(label));
}

void LabelManager::DeleteSelected() {
  for (const auto& label : labels_) {
    if (label->GetId() == selectedId_) {
      Release(label.get());
      // Release has erased an entry of the list being walked, so the loop must not take another
      // step.
      return;
    }
  }
}

void LabelManager::DeleteLabel(LabelInterface* label) { Release(label); }

void LabelManager::DeleteLimitLabels() {
  CallScope scope(*this);
  // Walking backwards, an erase shifts only entries already examined. With limit, line, limit the
  // indices 2, 1, 0 are visited, 2 and 0 are erased, and the line remains. An empty list skips the
  // loop.
  for (std::size_t i = labels_.size(); i-- > 0;) {
    if (IsLimitKind(labels_[i]->GetKind())) {
      std::unique_ptr<LabelInterface> label = std::move(labels_[i]);
      labels_.erase(labels_.begin() + static_cast<std::ptrdiff_t>(i));
      Destroy(std::move(label));
    }
  }
}

LabelInterface* LabelManager::At(std::int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return labels_[static_cast<std::size_t>(index)].get();
}

std::int32_t LabelManager::TakeNextId() {
  // The counter is never reset; past the largest int32 it starts again at 0 and passes over the
  // ids still held, so no two labels share an id and none is -1 ("none").
  for (;;) {
    const std::int32_t id = nextId_;
    // The limit is tested before adding, because signed overflow is undefined. With ids 0 and 1
    // held and the counter at 2147483647, this call returns 2147483647 and the next passes over 0
    // and 1 and returns 2.
    nextId_ = id == std::numeric_limits<std::int32_t>::max() ? 0 : id + 1;
    if (!Holds(id)) return id;
  }
}

// ---- private --------------------------------------------------------------------------------

bool LabelManager::Holds(std::int32_t id) const {
  if (FindLabel(id) != nullptr) return true;
  // A parked label still exists and can still report its id, so that id stays taken until the
  // label is destroyed.
  for (const auto& label : doomed_) {
    if (label->GetId() == id) return true;
  }
  return false;
}

std::int32_t LabelManager::ListIndex(const LabelInterface* label) const {
  // Compares addresses without reading the object, so a pointer to a label already gone gives -1.
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (labels_[i].get() == label) return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool LabelManager::Release(LabelInterface* label) {
  if (label == nullptr) return false;
  CallScope scope(*this);
  if (current_.get() == label) {
    Destroy(std::move(current_));
    return true;
  }
  const std::int32_t index = ListIndex(label);
  // A label already parked is in neither place, so deleting it twice within one call ends here.
  if (index < 0) return false;
  std::unique_ptr<LabelInterface> taken = std::move(labels_[static_cast<std::size_t>(index)]);
  labels_.erase(labels_.begin() + index);
  Destroy(std::move(taken));
  return true;
}

void LabelManager::Destroy(std::unique_ptr<LabelInterface> label) {
  if (label == nullptr) return;
  // Every public operation holds a CallScope, so this only parks the label; the outermost
  // scope destroys it once no label call is on the stack.
  doomed_.push_back(std::move(label));
}

}  // namespace vx
