// The owner of every 3D label of one canvas: the list of finished labels, the label being
// created (current) and the one kept outside the list (loose), the selection, the factory from
// label type numbers to classes, the host command numbers and names of the types, and the id
// counters. The views forward mouse events and draw requests to it; the host reaches it through
// label and type commands.
//
// Contract: UI thread only. The manager owns and deletes every label it holds; nobody else
// deletes labels. Labels send their messages to the host window synchronously, and a handler may
// create or delete labels in the middle of a walk: walks go over a copy of the list, and labels
// deleted while any walk or label operation is under way are only detached then and freed when
// the outermost one ends. Ids are unique among the labels the manager holds. A handler must not
// destroy the manager itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "workstation/labels/label_interface.h"

namespace platform {
class DrawDC;
}

namespace vx::tridex {

class LabelHost;
class WindowInterface;
struct LabelPickContext;

// Id of the nerve CPR tool made last (-1 none).
extern std::int32_t CurrentNerveToolId;

class LabelManager {
 public:
  // Holds the manager's walk open: deletions wait until the outermost scope ends.
  class DispatchScope {
   public:
    explicit DispatchScope(LabelManager* manager);
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

   private:
    LabelManager* manager_;
  };

  LabelManager();
  virtual ~LabelManager();
  LabelManager(const LabelManager&) = delete;
  LabelManager& operator=(const LabelManager&) = delete;

  // Mouse dispatch; each returns the OR of the labels' results.
  virtual int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point);
  virtual int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point);
  virtual int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point);
  virtual int OnMouseWheel(WindowInterface* window, std::uint32_t flags, int delta,
                           platform::Point point);
  virtual int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point);
  virtual int OnRButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point);
  virtual int ReservedHookA() { return 0; }
  virtual int ReservedHookB() { return 0; }
  virtual int ReservedHookC() { return 0; }
  virtual int HitTestParts(const LabelPickContext& context, platform::Point point);
  virtual int HitTestLabels(WindowInterface* window, std::uint32_t flags, platform::Point point);

  void SetHost(LabelHost* host) { host_ = host; }
  LabelHost* Host() const { return host_; }

  // Deletes the current label, then builds the type's class as the new current label; null for
  // types without a class (the old current label is gone all the same).
  LabelInterface* CreateLabel(int type, int windowIndex);
  LabelInterface* GetActiveLabel();
  void AddFinished(LabelInterface* label);
  void SelectLabel(LabelInterface* label);
  void MarkLabel(LabelInterface* label);
  LabelInterface* GetMarkedLabelEntry() const;
  int IndexOfLabel(const LabelInterface* label) const;
  LabelInterface* FindLabel(int id) const;
  void ResumeLabel(LabelInterface* label);
  void DrawAllGl(WindowInterface* window);
  void DrawAllGdi(WindowInterface* window, platform::DrawDC& dc);
  void DeleteAll();
  void DeleteAllExceptType(int type);
  void DeleteCurrentLabel();
  int DeleteLastLabel();
  void DeleteSelected();
  void DeleteLabel(LabelInterface* label);
  void RemoveLabel(LabelInterface* label);
  void RemoveLastPointOf(LabelInterface* label);
  int DeleteByCoordinateMode(int mode);
  void DeleteScreenLabels();
  void DeleteLabelsOfCprVerticalWindows();
  void SetAllVisible(bool visible);
  int TypeCommand(int hostCommandNumber, int operation, int value);
  int CountValueMeasureLabels() const;
  void ResetAllTextPositions();
  void SetPointsDepthAll(float z);
  // The cross-section positions and the active one's index, to every listed label.
  void SetProfileAll(const std::vector<float>& positions, int activeIndex);
  void CompleteAllShapes();
  void SetShapeParameterAll(double value);
  bool HasKalvorTool() const;
  int UploadKalvorPoints();
  LabelInterface* FindNerveTool() const;
  int CountNerveCprTools() const;
  LabelInterface* GetNerveCprTool(int index) const;

  // ---- ids ----
  // A fresh id for a label of the type, unused by every label held; moves the type's counter.
  int NewId(int type);
  // A label read with this id: counters move past it so that later ids do not repeat it.
  void NoteIdInUse(int id);
  // Whether another held label (not `except`) has the id.
  bool IdInUse(int id, const LabelInterface* except) const;

  // ---- tables and state ----
  int HostCommandNumber(int type) const;
  const std::string& TypeName(int type) const;
  int TypeCounter(int type) const;
  int SelectedIndex() const { return selectedIndex_; }
  int HitIndex() const { return hitIndex_; }
  int MarkedIndex() const { return markedIndex_; }
  int ActivePathId() const { return activePathId_; }
  void SetActivePathId(int id) { activePathId_ = id; }
  LabelInterface* CurrentLabel() const { return currentLabel_; }
  LabelInterface* LooseLabel() const { return looseLabel_; }
  int LabelCount() const { return static_cast<int>(labelList_.size()); }
  LabelInterface* LabelAt(int index) const;
  platform::Point LastPoint() const { return lastPoint_; }
  // Whether the label was deleted while a dispatch runs (detached, not yet freed).
  bool IsDiscarded(const LabelInterface* label) const;

 private:
  // Frees the label now, or after the outermost dispatch when one runs.
  void Discard(LabelInterface* label);
  void FlushDiscarded();
  // Removes the list entry at the index and discards its label.
  void DeleteEntry(int index);
  std::vector<LabelInterface*> Snapshot() const;
  // The type of a host command number (0 when no type has it).
  int TypeOfCommand(int hostCommandNumber) const;
  // Shared walk of the button events: event code for NotifyHost.
  template <class Call>
  int ButtonWalk(WindowInterface* window, int eventCode, Call call);

  std::vector<LabelInterface*> labelList_;
  int selectedIndex_ = -1;
  int hitIndex_ = -1;
  int activePathId_ = -1;
  LabelHost* host_ = nullptr;
  LabelInterface* currentLabel_ = nullptr;
  int markedIndex_ = -1;
  std::array<std::int32_t, 49> commandNumbers_{};
  std::array<std::int32_t, 49> typeCounters_{};
  std::array<std::string, 49> typeNames_;
  LabelInterface* looseLabel_ = nullptr;
  platform::Point lastPoint_{0, 0};
  std::int32_t overflowCounter_ = 0;
  int dispatchDepth_ = 0;
  std::vector<std::unique_ptr<LabelInterface>> discarded_;
};

}  // namespace vx::tridex
