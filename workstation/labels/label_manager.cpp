/*
 * Builds labels by type number, owns them, and passes mouse input, drawing passes and host
 * commands on to them. CreateLabel puts the new label into the current slot, AddFinished moves it
 * to the list (or to the single loose slot if it refuses the list), and ResumeLabel takes a listed
 * one back. Label code may call the manager again in the middle of a walk, so walks that run
 * handlers open a DispatchScope and go over a Snapshot. Discard then parks labels until the
 * outermost scope closes. The selected and marked labels are kept as list indexes, so code that
 * erases from the list has to correct both.
 */
#include "workstation/labels/label_manager.h"

#include <algorithm>
#include <utility>

#include "platform/messages.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/cpr_path_tool.h"
#include "workstation/labels/endoscopy_path.h"
#include "workstation/labels/label_angle.h"
#include "workstation/labels/label_arrow.h"
#include "workstation/labels/label_batch_plane.h"
#include "workstation/labels/label_cross_length.h"
#include "workstation/labels/label_curve_line.h"
#include "workstation/labels/label_group.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_kalvor_tool.h"
#include "workstation/labels/label_line.h"
#include "workstation/labels/label_point.h"
#include "workstation/labels/label_shape.h"
#include "workstation/labels/label_sign_pick.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/labels/label_tables.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/labels/nerve_tool.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/dose_source.h"

namespace vx::tridex {

// CreateLabel stores here the id of each new label whose GetType is 44, a later one replacing the
// earlier. The start value -1 is no id that NewId hands out.
std::int32_t CurrentNerveToolId = -1;

namespace {

// Type t owns the ids t * 2000 to t * 2000 + 1999, so type 5 has 10000 to 11999, and id / 2000
// gives the type back.
constexpr int kIdsPerType = 2000;
// Ids past every type's range, for types outside 1..48 and counters that ran out.
constexpr int kOverflowIdBase = kLabelTypeCount * kIdsPerType;

// The classes built so far; the other types create nothing until their families exist.
std::unique_ptr<LabelInterface> BuildLabel(int type, LabelManager* manager) {
  // Where two types share a class, the constructor is not told which one was asked for, since it
  // gets the manager alone. The difference first shows in the id that CreateLabel sets.
  switch (type) {
    case kLabelTypePoint: return std::make_unique<LabelPoint>(manager);
    case kLabelTypePointValueMeasure: return std::make_unique<LabelPointValueMeasure>(manager);
    case kLabelTypePointCross: return std::make_unique<LabelPointCross>(manager);
    case kLabelTypeGrowSeed: return std::make_unique<LabelGrowSeed>(manager);
    case kLabelTypeLine:
    case kLabelTypeLineLength: return std::make_unique<LabelLine>(manager);
    case kLabelTypeCircle: return std::make_unique<LabelCircle>(manager);
    case kLabelTypeArrow: return std::make_unique<LabelArrow>(manager);
    case kLabelTypeBezierLine: return std::make_unique<LabelBezierLine>(manager);
    case kLabelTypeLineLengthInCpr: return std::make_unique<LabelLineLengthInCpr>(manager);
    case kLabelTypeAngulation:
    case kLabelTypeAngle: return std::make_unique<LabelAngle>(manager);
    case kLabelTypeLineLengthGap: return std::make_unique<LabelLineLengthGap>(manager);
    case kLabelTypeAngulationNoPeak: return std::make_unique<LabelAngulationNoPeak>(manager);
    case kLabelTypeLineLengthDiffH: return std::make_unique<LabelLineLengthDiffH>(manager);
    case kLabelTypeBatch: return std::make_unique<LabelBatch>(manager);
    case kLabelTypeLineValue: return std::make_unique<LabelLineValue>(manager);
    case kLabelTypeGroup: return std::make_unique<LabelGroup>(manager);
    case kLabelTypeCrossLength: return std::make_unique<LabelCrossLength>(manager);
    case kLabelTypePolygonalLine: return std::make_unique<LabelPolygonalLine>(manager);
    case kLabelTypeCurveLine: return std::make_unique<LabelCurveLine>(manager);
    case kLabelTypePolygonalLineLength: return std::make_unique<LabelPolygonalLineLength>(manager);
    case kLabelTypeCurveLineLength: return std::make_unique<LabelCurveLineLength>(manager);
    case kLabelTypeCurveCircle: return std::make_unique<LabelCurveCircle>(manager);
    case kLabelTypeCurveLineArea: return std::make_unique<LabelCurveLineArea>(manager);
    case kLabelTypeCurveCircleValueMeasure:
      return std::make_unique<LabelCurveCircleValueMeasure>(manager);
    case kLabelTypeCurve: return std::make_unique<LabelCurve>(manager);
    case kLabelTypePolygon: return std::make_unique<LabelPolygon>(manager);
    case kLabelTypeNerveTool: return std::make_unique<LabelNerveTool>(manager);
    case kLabelTypeSignSketch: return std::make_unique<LabelSignSketch>(manager);
    case kLabelTypeBezierLineList: return std::make_unique<LabelBezierLineList>(manager);
    case kLabelTypeBezierLineListCircle:
      return std::make_unique<LabelBezierLineListCircle>(manager);
    case kLabelTypeBezierDynamicLineList:
      return std::make_unique<LabelBezierDynamicLineList>(manager);
    case kLabelTypeCprTool: return std::make_unique<LabelCprTool>(manager);
    case kLabelTypeCprToolEx: return std::make_unique<LabelCprToolEx>(manager);
    case kLabelTypeCprToolForTooth: return std::make_unique<LabelCprToolForTooth>(manager);
    case kLabelTypeCprToolForNerve: return std::make_unique<LabelCprToolForNerve>(manager);
    case kLabelTypeVeWay: return std::make_unique<LabelVeWay>(manager);
    case kLabelTypeVeBall: return std::make_unique<LabelVeBall>(manager);
    case kLabelTypeKalvorTool: return std::make_unique<LabelKalvorTool>(manager);
    case kLabelType3DShape: return std::make_unique<Label3DShape>(manager);
    case kLabelTypeKalvor3DShape: return std::make_unique<LabelKalvor3DShape>(manager);
    case kLabelTypeSkinBloodKey: return std::make_unique<LabelSkinBloodKey>(manager);
    case kLabelTypeSignPick: return std::make_unique<LabelSignPick>(manager);
    default: return nullptr;
  }
}

}  // namespace

// Scopes nest: a handler that calls CreateLabel during a button walk raises the depth from 1 to 2,
// and closing that inner scope frees nothing.
LabelManager::DispatchScope::DispatchScope(LabelManager* manager) : manager_(manager) {
  if (manager_ != nullptr) ++manager_->dispatchDepth_;
}

LabelManager::DispatchScope::~DispatchScope() {
  if (manager_ == nullptr) return;
  // Freeing waits for depth 0, because an outer walk may still hold pointers to discarded labels
  // and test them with IsDiscarded.
  if (--manager_->dispatchDepth_ == 0) manager_->FlushDiscarded();
}

LabelManager::LabelManager() {
  for (int type = 0; type < kLabelTypeCount; ++type) {
    // TypeOfCommand searches this table in the other direction, from command number to type.
    commandNumbers_[static_cast<std::size_t>(type)] = LabelHostCommandNumber(type);
    typeNames_[static_cast<std::size_t>(type)] = LabelTypeName(type);
  }
}

LabelManager::~LabelManager() {
  // The list goes first: Discard clears the current or loose slot if it names a listed label, so
  // the deletes below cannot free that label a second time.
  DeleteAll();
  delete currentLabel_;
  currentLabel_ = nullptr;
  delete looseLabel_;
  looseLabel_ = nullptr;
  discarded_.clear();
}

// ---- ownership ---------------------------------------------------------------------------------

void LabelManager::Discard(LabelInterface* label) {
  // A label already waiting is ignored, so asking twice frees it once. The list is not touched
  // here: the caller must have taken the label out of labelList_ before, or a dead pointer stays
  // in it.
  if (label == nullptr || IsDiscarded(label)) return;
  if (label == currentLabel_) currentLabel_ = nullptr;
  if (label == looseLabel_) looseLabel_ = nullptr;
  if (dispatchDepth_ > 0) {
    // Its code may be on the stack (a handler of its own message): freed when the walk ends.
    discarded_.emplace_back(label);
  } else {
    // Outside a scope the label is gone when this returns, so callers must read what they need
    // from it beforehand.
    delete label;
  }
}

void LabelManager::FlushDiscarded() {
  // The batch is moved to a local before it is destroyed. A label destructor that opens and closes
  // a scope comes back here at depth 0, finds discarded_ empty and frees nothing twice.
  std::vector<std::unique_ptr<LabelInterface>> doomed = std::move(discarded_);
  discarded_.clear();
}

bool LabelManager::IsDiscarded(const LabelInterface* label) const {
  // Compares addresses without reading through the pointer. The answer is useful while a scope is
  // open; after the flush a freed label is no longer known here.
  return std::any_of(discarded_.begin(), discarded_.end(),
                     [label](const auto& held) { return held.get() == label; });
}

void LabelManager::DeleteEntry(int index) {
  // An index of -1 does nothing, which lets RemoveLabel pass on the result of IndexOfLabel
  // unchecked.
  if (index < 0 || index >= LabelCount()) return;
  LabelInterface* label = labelList_[static_cast<std::size_t>(index)];
  labelList_.erase(labelList_.begin() + index);
  // Indexes behind the entry move down; one that named it names nothing now.
  if (selectedIndex_ == index)
    selectedIndex_ = -1;
  else if (selectedIndex_ > index)
    --selectedIndex_;
  // The mark follows the same rule as the selection. With entry 2 deleted, a selection at 4
  // becomes 3 and a mark at 2 becomes -1.
  if (markedIndex_ == index)
    markedIndex_ = -1;
  else if (markedIndex_ > index)
    --markedIndex_;
  // Comes last, because it may run the destructor at once, and by then the list and both indexes
  // must no longer refer to the label.
  Discard(label);
}

// A copy of the pointers, so handlers may add or delete labels while the copy is walked. Labels
// added meanwhile are not visited. The pointers stay valid just as long as a DispatchScope is
// open, and each needs an IsDiscarded test before use.
std::vector<LabelInterface*> LabelManager::Snapshot() const { return labelList_; }

LabelInterface* LabelManager::LabelAt(int index) const {
  if (index < 0 || index >= LabelCount()) return nullptr;
  return labelList_[static_cast<std::size_t>(index)];
}

// ---- ids ---------------------------------------------------------------------------------------

bool LabelManager::IdInUse(int id, const LabelInterface* except) const {
  // The except label lets a caller check an id against the others without the label matching
  // itself.
  auto holds = [&](const LabelInterface* label) {
    return label != nullptr && label != except && label->GetId() == id;
  };
  // Labels waiting in discarded_ are not looked at, so their ids count as free.
  if (holds(currentLabel_) || holds(looseLabel_)) return true;
  return std::any_of(labelList_.begin(), labelList_.end(), holds);
}

int LabelManager::NewId(int type) {
  // Repeats because a counter can fall behind the ids in use: DeleteAll sets the counters to 0
  // while the current and loose labels keep theirs. If the current label holds 10000, the next
  // type 5 label tries 10000, finds it taken and gets 10001.
  while (true) {
    int id;
    // Type 0, types beyond the table and a type whose counter has reached 2000 take the overflow
    // branch.
    if (type >= 1 && type < kLabelTypeCount &&
        typeCounters_[static_cast<std::size_t>(type)] < kIdsPerType) {
      id = type * kIdsPerType + typeCounters_[static_cast<std::size_t>(type)]++;
    } else {
      // Past 2000 labels the next id would be another type's.
      id = kOverflowIdBase + overflowCounter_++;
    }
    if (!IdInUse(id, nullptr)) return id;
  }
}

void LabelManager::NoteIdInUse(int id) {
  // Moves the counter past an id that was given from elsewhere: 10007 is type 5, number 7, so the
  // type 5 counter becomes 8. Ids below 2000 belong to no type range and are ignored.
  if (id >= kIdsPerType && id < kOverflowIdBase) {
    const std::size_t type = static_cast<std::size_t>(id / kIdsPerType);
    const int number = id % kIdsPerType;
    // Counters are raised here and not lowered, so noting a smaller id later does not bring used
    // numbers back.
    if (typeCounters_[type] <= number) typeCounters_[type] = number + 1;
  } else if (id >= kOverflowIdBase && id - kOverflowIdBase >= overflowCounter_) {
    overflowCounter_ = id - kOverflowIdBase + 1;
  }
}

int LabelManager::HostCommandNumber(int type) const {
  // Out-of-range types give -1, a number that TypeCommand takes as "every listed label" when it
  // shows, hides or counts.
  if (type < 0 || type >= kLabelTypeCount) return -1;
  return commandNumbers_[static_cast<std::size_t>(type)];
}

const std::string& LabelManager::TypeName(int type) const { return LabelTypeName(type); }

int LabelManager::TypeCounter(int type) const {
  // The next number to try for this type, not the count of existing labels: deleting one entry
  // leaves it unchanged, and numbers skipped as taken are included.
  if (type < 0 || type >= kLabelTypeCount) return 0;
  return typeCounters_[static_cast<std::size_t>(type)];
}

int LabelManager::TypeOfCommand(int hostCommandNumber) const {
  for (int type = 0; type < kLabelTypeCount; ++type)
    if (commandNumbers_[static_cast<std::size_t>(type)] == hostCommandNumber) return type;
  // No match gives 0, the same answer as a match on type 0, so callers must check the range before
  // they treat the result as a real type. If types share a command number, the lowest one is
  // returned.
  return 0;
}

// ---- creation and the list ---------------------------------------------------------------------

LabelInterface* LabelManager::CreateLabel(int type, int windowIndex) {
  // The unfinished current label may be the one whose handler asked for the new label, so it must
  // outlive this call when a walk is running.
  DispatchScope scope(this);
  if (currentLabel_ != nullptr) Discard(currentLabel_);
  currentLabel_ = nullptr;
  std::unique_ptr<LabelInterface> built = BuildLabel(type, this);
  // By now the former current label has been given up, so a type that BuildLabel does not know
  // leaves the slot empty.
  if (!built) return nullptr;
  LabelInterface* label = built.release();
  // Ownership passes to the current slot; the pointer returned to the caller is borrowed and ends
  // with Discard.
  currentLabel_ = label;
  const int id = NewId(type);
  label->SetId(id);
  label->SetHost(host_);
  label->SetCreateWindow(windowIndex);
  if (label->GetType() == 44) CurrentNerveToolId = id;
  return label;
}

LabelInterface* LabelManager::GetActiveLabel() {
  // A label under construction goes before any selection.
  if (currentLabel_ != nullptr) return currentLabel_;
  if (selectedIndex_ >= 0 && selectedIndex_ < LabelCount())
    return labelList_[static_cast<std::size_t>(selectedIndex_)];
  selectedIndex_ = -1;
  return nullptr;
}

void LabelManager::AddFinished(LabelInterface* label) {
  if (label == nullptr || IsDiscarded(label)) return;
  // Finishing a label that is already listed just selects it; it is not added twice.
  const int index = IndexOfLabel(label);
  if (index >= 0) {
    selectedIndex_ = index;
    return;
  }
  // The label itself decides between the list and the loose slot, so it must be ready to answer
  // before it reports itself finished.
  const bool listed = label->ShouldAddToList();
  if (listed) {
    labelList_.push_back(label);
  } else if (looseLabel_ != label) {
    // There is room for one loose label, so a new one pushes out the older. The test above keeps a
    // label that finishes twice from discarding itself.
    if (looseLabel_ != nullptr) Discard(looseLabel_);
    looseLabel_ = label;
  }
  if (currentLabel_ == label) currentLabel_ = nullptr;
  // A loose label is not in the list: selecting the last listed label would pick another one.
  selectedIndex_ = listed ? LabelCount() - 1 : -1;
}

void LabelManager::SelectLabel(LabelInterface* label) {
  selectedIndex_ = -1;
  // Nothing can be selected while a label is under construction. A label that is not listed also
  // leaves the selection at -1.
  if (currentLabel_ == nullptr) selectedIndex_ = IndexOfLabel(label);
}

// The mark is independent of the selection and survives a press; a null or unlisted label clears
// it.
void LabelManager::MarkLabel(LabelInterface* label) { markedIndex_ = IndexOfLabel(label); }

LabelInterface* LabelManager::GetMarkedLabelEntry() const { return LabelAt(markedIndex_); }

int LabelManager::IndexOfLabel(const LabelInterface* label) const {
  if (label == nullptr) return -1;
  const auto it = std::find(labelList_.begin(), labelList_.end(), label);
  return it == labelList_.end() ? -1 : static_cast<int>(it - labelList_.begin());
}

LabelInterface* LabelManager::FindLabel(int id) const {
  // Searches the list before the current slot. The loose label is not found by id.
  for (LabelInterface* label : labelList_)
    if (label->GetId() == id) return label;
  if (currentLabel_ != nullptr && currentLabel_->GetId() == id) return currentLabel_;
  return nullptr;
}

void LabelManager::ResumeLabel(LabelInterface* label) {
  if (label == nullptr) return;
  DispatchScope scope(this);
  // Done before the lookup, since at depth 0 a discard can run label code that changes the list.
  if (currentLabel_ != nullptr && currentLabel_ != label) Discard(currentLabel_);
  const int index = IndexOfLabel(label);
  if (index >= 0) {
    // Erased directly and not through DeleteEntry, which would discard the label. Both indexes
    // therefore need the same correction here.
    labelList_.erase(labelList_.begin() + index);
    if (selectedIndex_ == index)
      selectedIndex_ = -1;
    else if (selectedIndex_ > index)
      --selectedIndex_;
    if (markedIndex_ == index)
      markedIndex_ = -1;
    else if (markedIndex_ > index)
      --markedIndex_;
    currentLabel_ = label;
  }
  // The slot is empty if the given label was neither listed nor current. If it was already
  // current, it just gets the state again.
  if (currentLabel_ != nullptr) currentLabel_->SetState(1);
}

// ---- mouse -------------------------------------------------------------------------------------

template <class Call>
int LabelManager::ButtonWalk(WindowInterface* window, int eventCode, Call call) {
  int result = 0;
  for (LabelInterface* label : Snapshot()) {
    // An earlier label's handler may have discarded this one since the snapshot was taken.
    if (IsDiscarded(label)) continue;
    result |= call(label);
    // The label may also have been discarded by its own handler, and must then not notify the
    // host.
    if (IsDiscarded(label)) continue;
    // Looked up after the call, because the handler may have shifted the list. The host hears from
    // a listed label if it is the selected one and no label is under construction.
    const int index = IndexOfLabel(label);
    if (index >= 0 && selectedIndex_ == index && currentLabel_ == nullptr)
      label->NotifyHost(eventCode, window);
  }
  // Held in a local: the press may finish the label, which then leaves the current slot.
  if (LabelInterface* current = currentLabel_) {
    result |= call(current);
    if (!IsDiscarded(current)) current->NotifyHost(eventCode, window);
  }
  return result;
}

int LabelManager::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  DispatchScope scope(this);
  // Cleared before the walk, so a press that no label claims ends with nothing selected.
  selectedIndex_ = -1;
  lastPoint_ = point;
  return ButtonWalk(
      window, 1, [&](LabelInterface* label) { return label->OnLButtonDown(window, flags, point); });
}

int LabelManager::OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  DispatchScope scope(this);
  const int result = ButtonWalk(
      window, 2, [&](LabelInterface* label) { return label->OnLButtonUp(window, flags, point); });
  // Sent after the labels have had the release, whether or not one of them used it. The scope is
  // still open, so a receiver that deletes labels while handling the message does not free them
  // before this returns.
  platform::MessageTarget* target = host_ != nullptr ? host_->HostWindow() : nullptr;
  if (target != nullptr) platform::SendMessage(target, WM_LABEL_RELEASE, std::uintptr_t(-1), 0);
  return result;
}

int LabelManager::OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  DispatchScope scope(this);
  // The codes given to NotifyHost are 1 and 2 for left down and up, 3 and 4 for right down and up.
  // Right-button events keep the selection as it was.
  return ButtonWalk(
      window, 4, [&](LabelInterface* label) { return label->OnRButtonUp(window, flags, point); });
}

int LabelManager::OnRButtonDown(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  DispatchScope scope(this);
  return ButtonWalk(
      window, 3, [&](LabelInterface* label) { return label->OnRButtonDown(window, flags, point); });
}

int LabelManager::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  DispatchScope scope(this);
  int result = 0;
  // The current label moves first, and the snapshot is taken afterwards, so it includes whatever
  // this call added to the list.
  if (currentLabel_ != nullptr) result |= currentLabel_->OnMouseMove(window, flags, point);
  for (LabelInterface* label : Snapshot())
    if (!IsDiscarded(label)) result |= label->OnMouseMove(window, flags, point);
  // Stored after the walk: during the handlers lastPoint_ still holds the previous position.
  lastPoint_ = point;
  return result;
}

int LabelManager::OnMouseWheel(WindowInterface* window, std::uint32_t flags, int delta,
                               platform::Point point) {
  DispatchScope scope(this);
  int result = 0;
  // The wheel goes to listed labels; the one under construction does not get it.
  for (LabelInterface* label : Snapshot())
    if (!IsDiscarded(label)) result |= label->OnMouseWheel(window, flags, delta, point);
  return result;
}

int LabelManager::HitTestParts(const LabelPickContext& context, platform::Point point) {
  DispatchScope scope(this);
  // A label under construction answers alone, even with 0, so listed labels cannot be hit while it
  // exists.
  if (currentLabel_ != nullptr) return currentLabel_->HitTestPart(context, point);
  hitIndex_ = -1;
  for (LabelInterface* label : Snapshot()) {
    if (IsDiscarded(label)) continue;
    // The first label in list order with a nonzero code wins, which is the one nearest the front
    // where labels overlap.
    const int code = label->HitTestPart(context, point);
    if (code != 0) {
      hitIndex_ = label->GetId();
      return code;
    }
  }
  return 0;
}

int LabelManager::HitTestLabels(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  DispatchScope scope(this);
  int index = -1;
  if (currentLabel_ != nullptr) {
    // The order matters: a composite label answers 1 without a pick test, even if it also
    // suppresses mouse moves.
    if (currentLabel_->IsComposite()) return 1;
    if (currentLabel_->SuppressesMouseMove()) return 0;
    return currentLabel_->PickForEdit(window, point, index) ? 1 : 0;
  }
  hitIndex_ = -1;
  // A nonzero flags value means no listed label is picked, and the earlier hit has already been
  // cleared at this point.
  if (flags != 0) return 0;
  for (LabelInterface* label : Snapshot()) {
    if (IsDiscarded(label)) continue;
    if (label->PickForEdit(window, point, index)) {
      hitIndex_ = IndexOfLabel(label);
      return 1;
    }
  }
  return 0;
}

// ---- drawing -----------------------------------------------------------------------------------

void LabelManager::DrawAllGl(WindowInterface* window) {
  DispatchScope scope(this);
  // Drawn ahead of the AreLabelsShown test, so the label under construction stays visible in a
  // view that hides its labels.
  if (currentLabel_ != nullptr && currentLabel_->IsVisibleIn(window)) currentLabel_->DrawGl(window);
  if (window == nullptr || window->AreLabelsShown() == 0) return;
  for (LabelInterface* label : Snapshot()) {
    if (IsDiscarded(label)) continue;
    if (label->IsVisible() && label->IsVisibleIn(window) && label->GetType() <= 48)
      label->DrawGl(window);
  }
}

void LabelManager::DrawAllGdi(WindowInterface* window, platform::DrawDC& dc) {
  DispatchScope scope(this);
  if (currentLabel_ != nullptr && currentLabel_->IsVisibleIn(window))
    currentLabel_->DrawGdi(window, dc);
  // Goes by the labels' own visibility tests; AreLabelsShown is not asked in this pass.
  for (LabelInterface* label : Snapshot()) {
    if (IsDiscarded(label)) continue;
    if (label->IsVisible() && label->IsVisibleIn(window)) label->DrawGdi(window, dc);
  }
}

// ---- deletion ----------------------------------------------------------------------------------

void LabelManager::DeleteAll() {
  // The list is emptied before the first label is discarded, so a destructor that calls the
  // manager finds no dying labels in it. The current and loose labels are kept.
  std::vector<LabelInterface*> doomed = std::move(labelList_);
  labelList_.clear();
  selectedIndex_ = -1;
  markedIndex_ = -1;
  typeCounters_.fill(0);
  for (LabelInterface* label : doomed) Discard(label);
}

void LabelManager::DeleteAllExceptType(int type) {
  // Runs from the back because DeleteEntry closes the gap: going forward, deleting entry 2 would
  // move entry 3 into its place and the loop would step over it.
  for (int i = LabelCount() - 1; i >= 0; --i)
    if (labelList_[static_cast<std::size_t>(i)]->GetType() != type) DeleteEntry(i);
}

void LabelManager::DeleteCurrentLabel() {
  if (currentLabel_ != nullptr) Discard(currentLabel_);
  currentLabel_ = nullptr;
}

int LabelManager::DeleteLastLabel() {
  if (labelList_.empty()) return -1;
  // Read first, since DeleteEntry may free the label at once.
  const int id = labelList_.back()->GetId();
  DeleteEntry(LabelCount() - 1);
  return id;
}

void LabelManager::DeleteSelected() {
  if (selectedIndex_ < 0 || selectedIndex_ >= LabelCount()) return;
  DeleteEntry(selectedIndex_);
  selectedIndex_ = -1;
}

void LabelManager::DeleteLabel(LabelInterface* label) {
  // The current label is not found through the list, so RemoveLabel would do nothing for it.
  if (label != nullptr && label == currentLabel_) {
    DeleteCurrentLabel();
    return;
  }
  RemoveLabel(label);
}

void LabelManager::RemoveLabel(LabelInterface* label) { DeleteEntry(IndexOfLabel(label)); }

void LabelManager::RemoveLastPointOf(LabelInterface* label) {
  if (label == nullptr) return;
  // The pointer is compared with the labels held here before it is used, so one that is neither
  // current nor listed is left alone.
  if (label == currentLabel_ || IndexOfLabel(label) >= 0) label->RemoveLastPoint();
}

int LabelManager::DeleteByCoordinateMode(int mode) {
  // An empty list gives -1, while a list without a match gives 0.
  if (labelList_.empty()) return -1;
  int count = 0;
  for (int i = LabelCount() - 1; i >= 0; --i) {
    if (labelList_[static_cast<std::size_t>(i)]->GetCoordinateMode() == mode) {
      DeleteEntry(i);
      ++count;
    }
  }
  return count;
}

void LabelManager::DeleteScreenLabels() { DeleteByCoordinateMode(1); }

void LabelManager::DeleteLabelsOfCprVerticalWindows() {
  if (host_ == nullptr) return;
  for (int i = LabelCount() - 1; i >= 0; --i) {
    const int index = labelList_[static_cast<std::size_t>(i)]->GetCreateWindowId();
    // A label whose creating window is outside the host's range, or is null, cannot be judged and
    // is kept.
    if (index < 0 || index >= host_->WindowCount()) continue;
    const WindowInterface* window = host_->GetWindow(index);
    if (window != nullptr && window->GetType() == 1024) DeleteEntry(i);
  }
}

void LabelManager::SetAllVisible(bool visible) {
  for (LabelInterface* label : labelList_) label->SetVisible(visible);
}

// ---- commands ----------------------------------------------------------------------------------

int LabelManager::TypeCommand(int hostCommandNumber, int operation, int value) {
  DispatchScope scope(this);
  const int type = TypeOfCommand(hostCommandNumber);
  // Operation 1 deletes the type's labels, 2 shows or hides them, 3 counts them and 4 finds the id
  // of one by its position within the type. An unknown command number arrives here as type 0.
  switch (operation) {
    case 1:
      for (int i = LabelCount() - 1; i >= 0; --i)
        if (labelList_[static_cast<std::size_t>(i)]->GetType() == type) DeleteEntry(i);
      // Numbering starts again at 0; if the current or loose label still holds one of those ids,
      // NewId steps past it.
      typeCounters_[static_cast<std::size_t>(type)] = 0;
      return 0;
    case 2:
      if (hostCommandNumber == -1) {
        SetAllVisible(value != 0);
      } else if (type >= 1 && type <= 48) {
        for (LabelInterface* label : labelList_)
          if (label->GetType() == type) label->SetVisible(value != 0);
      }
      return 0;
    case 3:
      if (hostCommandNumber == -1) return LabelCount();
      return static_cast<int>(std::count_if(labelList_.begin(), labelList_.end(),
                                            [type](auto* l) { return l->GetType() == type; }));
    case 4: {
      int seen = 0;
      for (LabelInterface* label : labelList_) {
        if (label->GetType() != type) continue;
        // The value is a zero-based position among the labels of this type. With listed types 5,
        // 7, 5 and value 1, the first entry raises seen to 1 and the third matches. Too few labels
        // give -1.
        if (seen++ == value) return label->GetId();
      }
      return -1;
    }
    default: return 0;
  }
}

int LabelManager::CountValueMeasureLabels() const {
  return static_cast<int>(std::count_if(labelList_.begin(), labelList_.end(), [](auto* l) {
    return l->GetType() == kLabelTypePointValueMeasure ||
           l->GetType() == kLabelTypeCurveCircleValueMeasure;
  }));
}

void LabelManager::ResetAllTextPositions() {
  // This loop and the similar ones below walk labelList_ itself, not a snapshot, so the labels
  // called must not add or remove entries.
  for (LabelInterface* label : labelList_) label->ResetTextPositions();
}

void LabelManager::SetPointsDepthAll(float z) {
  for (LabelInterface* label : labelList_) label->SetPointsDepth(z);
}

void LabelManager::SetProfileAll(const std::vector<float>& positions, int activeIndex) {
  for (LabelInterface* label : labelList_)
    label->SetProfile(positions.data(), int(positions.size()), activeIndex);
}

void LabelManager::CompleteAllShapes() {
  DispatchScope scope(this);
  if (currentLabel_ != nullptr) currentLabel_->CompleteShape();
  for (LabelInterface* label : Snapshot())
    if (!IsDiscarded(label)) label->CompleteShape();
}

void LabelManager::SetShapeParameterAll(double value) {
  if (currentLabel_ != nullptr) currentLabel_->SetShapeParameter(value);
  for (LabelInterface* label : labelList_) label->SetShapeParameter(value);
}

bool LabelManager::HasKalvorTool() const {
  if (currentLabel_ != nullptr && currentLabel_->GetType() == kLabelTypeKalvorTool) return true;
  return std::any_of(labelList_.begin(), labelList_.end(),
                     [](auto* l) { return l->GetType() == kLabelTypeKalvorTool; });
}

int LabelManager::UploadKalvorPoints() {
  std::vector<LabelInterface*> tools;
  for (LabelInterface* label : labelList_)
    if (label->GetType() == kLabelTypeKalvorTool) tools.push_back(label);
  if (currentLabel_ != nullptr && currentLabel_->GetType() == kLabelTypeKalvorTool)
    tools.push_back(currentLabel_);
  int total = 0;
  int sources = 0;
  for (LabelInterface* tool : tools) {
    int count = 0;
    const Point3* points = tool->GetPoints(count);
    total += count;
    // Counted apart from total: one tool with 3 points and times and another with 2 points but no
    // times give total 5 and sources 3.
    if (points != nullptr && count > 0 && tool->GetTimePoints() != nullptr) sources += count;
  }
  KalvorSourceList* list = host_ != nullptr ? host_->GetKalvorSources() : nullptr;
  if (list == nullptr) return 0;
  // Without any points the list is emptied and the host's upload is not called. Points without
  // times do get past this test and lead to an upload of an empty list.
  if (total < 1) {
    list->Reset(0);
    return 0;
  }
  // Only tools with a time list contribute: the list and the upload are sized by what is
  // appended, so no entry is uploaded that nobody wrote.
  list->Reset(sources);
  for (LabelInterface* tool : tools) {
    int count = 0;
    const Point3* points = tool->GetPoints(count);
    const float* times = tool->GetTimePoints();
    // Must stay the same condition as in the counting loop above, because Reset sized the list for
    // exactly those points.
    if (points != nullptr && count > 0 && times != nullptr) list->Append(count, points, times);
  }
  host_->UploadKalvorSources(list->count);
  return 1;
}

LabelInterface* LabelManager::FindNerveTool() const {
  // Returns the first listed label of type 45; one still under construction is not considered.
  for (LabelInterface* label : labelList_)
    if (label->GetType() == 45) return label;
  return nullptr;
}

int LabelManager::CountNerveCprTools() const {
  int count = static_cast<int>(std::count_if(labelList_.begin(), labelList_.end(),
                                             [](auto* l) { return l->GetType() == 44; }));
  // The tool under construction counts too, matching GetNerveCprTool, which can return it.
  if (currentLabel_ != nullptr && currentLabel_->GetType() == 44) ++count;
  return count;
}

LabelInterface* LabelManager::GetNerveCprTool(int index) const {
  // The index is a list position, not the n-th tool, and LabelCount() stands for the current
  // label. With listed types 2, 44 and a current 44, index 0 gives null, 1 the listed tool and 2
  // the current one. A loop must therefore run from 0 through LabelCount(), not up to
  // CountNerveCprTools().
  if (index >= 0 && index < LabelCount()) {
    LabelInterface* label = labelList_[static_cast<std::size_t>(index)];
    return label->GetType() == 44 ? label : nullptr;
  }
  if (index == LabelCount() && currentLabel_ != nullptr && currentLabel_->GetType() == 44)
    return currentLabel_;
  return nullptr;
}

}  // namespace vx::tridex
