// The 2D viewer's label manager: creates labels by kind number, holds the label being built (the
// current label) and the finished labels in creation order, hands the viewer's mouse events to
// them, finds the label under the pointer, draws them and deletes them.
//
// The viewer owns exactly one manager (a plain member); destroying it deletes every label.
// UI thread only, no locks.
//
// Invariants: a label is either the current label or listed, never both. Every constructed label
// takes its id from the manager's counter, which counts on through deletions and DeleteAll; ids
// are never -1 and never equal the id of a label the manager still holds, even after the counter
// passes the largest int32 and starts again at 0.
//
// Re-entrancy: labels send the viewer synchronous notices, on which the viewer may create or
// delete labels. A label deleted while any call of the manager is under way is taken out of the
// current slot or the list at once but destroyed only when the outermost call returns; the event
// loops skip labels taken out that way. So a label may delete itself from inside its own call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/geometry.h"
#include "workbench/viewer2d/label_interface.h"
#include "workbench/viewer2d/view_context.h"

namespace platform {
class DrawDC;
}

namespace vx {

class ViewCursorSet;

class LabelManager {
 public:
  LabelManager() = default;
  virtual ~LabelManager();
  LabelManager(const LabelManager&) = delete;
  LabelManager& operator=(const LabelManager&) = delete;

  // ---- events (each returns non-zero when a label changed and the viewer must render) -----

  // Selected id = -1; the press to every listed label in list order, then to the current one.
  virtual int OnLButtonDown(const ViewContext& context, std::uint32_t flags, platform::Point point);
  // The release to every listed label, then to the current one; then WM_LABEL_DELETE_AREA
  // (0, 0) to the context's window.
  virtual int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point);
  // The current label first, whose non-zero answer ends the call; else every listed label.
  virtual int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point);
  // The current label's move alone, 0 without one: the viewer's hover while a label is built
  // (the rubber band follows the pointer).
  int OnCurrentMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point);
  // Every listed label; the viewer never calls it.
  virtual int OnMouseWheel(const ViewContext& context, std::uint32_t flags, std::int16_t delta,
                           platform::Point point);
  virtual int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point);
  virtual int OnRButtonDown(const ViewContext& context, std::uint32_t flags, platform::Point point);
  // The current label first, whose non-zero answer ends the call; else every listed label.
  virtual int OnLButtonDblClk(const ViewContext& context, std::uint32_t flags,
                              platform::Point point);
  // With a current label: its part, the hovered id untouched. Otherwise the part of the first
  // listed label that reports one, whose id becomes the hovered id (-1 when none). Every
  // listed label is tested, so none keeps a highlight from an earlier pointer position.
  virtual LabelHitPart HitTest(const ViewContext& context, platform::Point point);

  // Draws the listed labels on the context's frame (every listed label when keepAllFrames),
  // then the current label.
  void DrawLabels(const ViewContext& context, platform::DrawDC& dc, bool keepAllFrames);

  // ---- holding labels ----------------------------------------------------------------------

  // Deletes the current label, then makes a label of that kind the current one (state 0) and
  // returns it; null for a kind without a class, which leaves no current label.
  LabelInterface* Create(std::int32_t kind);
  // Makes a label constructed by the caller (with this manager) the current label, deleting
  // the one there; the manager owns it from now on.
  LabelInterface* Adopt(std::unique_ptr<LabelBase> label);
  // A listed label is only selected; the current label leaves the current slot, is appended
  // to the list and selected. A label the manager does not hold is ignored (it never takes
  // over a pointer it does not own; see Adopt).
  void AddFinished(LabelInterface* label);
  // Nothing for null, the current label or a label the manager does not hold; otherwise
  // deletes the current label, takes this one out of the list and makes it current (state 1).
  void SetCurrentLabel(LabelInterface* label);
  // The current label when its id matches, else the first listed label with the id.
  LabelInterface* FindLabel(std::int32_t id) const;
  // Deletes the current label and every listed one; the counters and ids stay.
  void DeleteAll();
  // Deletes the first listed label whose id is the selected id; the selected id stays.
  void DeleteSelected();
  // Deletes a label the manager holds (listed or current); others are ignored.
  void DeleteLabel(LabelInterface* label);
  // Deletes every listed label of kind 15 to 18, walking from the end; the current label stays.
  void DeleteLimitLabels();

  // ---- state -------------------------------------------------------------------------------

  LabelInterface* Current() const { return current_.get(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(labels_.size()); }
  // Null outside 0 .. Count() - 1.
  LabelInterface* At(std::int32_t index) const;
  std::int32_t SelectedId() const { return selectedId_; }
  void SetSelectedId(std::int32_t id) { selectedId_ = id; }
  std::int32_t HoveredId() const { return hoveredId_; }
  ViewCursorSet* CursorSet() const { return cursorSet_; }
  void SetCursorSet(ViewCursorSet* cursors) { cursorSet_ = cursors; }

  // The id the next label takes (labels call it from their constructor).
  std::int32_t TakeNextId();
  std::int32_t PeekNextId() const { return nextId_; }

 protected:
  // A manager made for a test may start the counter elsewhere (near its end, say).
  std::int32_t nextId_ = 0;

 private:
  // Counts calls under way; when the outermost ends, the labels deleted meanwhile are destroyed.
  class CallScope;
  friend class CallScope;

  // Takes the label out of the current slot or the list and destroys or defers it.
  // False when the manager does not hold it.
  bool Release(LabelInterface* label);
  void Destroy(std::unique_ptr<LabelInterface> label);
  bool IsDoomed(const LabelInterface* label) const;
  bool Holds(std::int32_t id) const;
  std::int32_t ListIndex(const LabelInterface* label) const;
  // The labels to ask in one event, taken before the first is asked.
  std::vector<LabelInterface*> Snapshot() const;

  std::vector<std::unique_ptr<LabelInterface>> labels_;
  std::unique_ptr<LabelInterface> current_;
  std::int32_t selectedId_ = -1;
  std::int32_t hoveredId_ = -1;
  ViewCursorSet* cursorSet_ = nullptr;
  int callDepth_ = 0;
  std::vector<std::unique_ptr<LabelInterface>> doomed_;
};

}  // namespace vx
