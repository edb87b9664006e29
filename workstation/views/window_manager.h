// The owner of the views of one canvas: creates them by type bit, keeps them in a list (index =
// view id), knows the active one, routes the host's mouse events to them, draws them in passes
// (render, GL overlays, models, GDI overlays) each clipped to its rectangle, and applies commands
// to sets of views chosen by scope (1 the active view, 2 all others, else all) and type mask.
//
// Contract: UI thread only. The manager owns its views. Messages go synchronously to the host
// window, and a handler may change the layout: the manager fetches views again by index after
// every message and never keeps a view pointer across one. A view deleted while a mouse event,
// pass or command is being dispatched is taken out of the list at once but freed only when the
// outermost dispatch ends, so no view is destroyed under its own running code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/draw/region.h"
#include "platform/geometry.h"
#include "workstation/labels/window_interface.h"

namespace platform {
class DrawDC;
}

namespace vx::tridex {

class ViewHost;

class WindowManager {
 public:
  // Builds the class of a type bit; null for a bit it does not know.
  using Factory = std::function<std::unique_ptr<WindowInterface>(WindowManager& manager, int type)>;

  WindowManager();
  virtual ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // ---- mouse routing (canvas points, y down) ----
  // The first shown view under the point becomes active and gets the press; 0 when none is hit.
  virtual int OnLButtonDown(std::uint32_t flags, platform::Point point);
  // The active view's release ORed with 1; 1 without an active view.
  virtual int OnLButtonUp(std::uint32_t flags, platform::Point point, int extra);
  // With button bit 1 or 2 held only the active view, else every shown view (results ORed).
  virtual int OnMouseMove(std::uint32_t flags, platform::Point point);
  // Every shown view, with the screen point made relative to the canvas's top-left and the
  // delta passed as its low 16 bits; 0 when the host cannot place the canvas on the screen.
  virtual int OnMouseWheel(std::uint32_t flags, int delta, platform::Point screenPoint);
  virtual int OnRButtonUp(std::uint32_t flags, platform::Point point);
  virtual int OnRButtonDown(std::uint32_t flags, platform::Point point);
  // Every shown view in list order until one returns non-zero.
  virtual int OnLButtonDblClk(std::uint32_t flags, platform::Point point);
  virtual int OnAuxButtonDown(std::uint32_t flags, platform::Point point);
  virtual int OnAuxButtonUp(std::uint32_t flags, platform::Point point);
  // Every view, shown or not, results ORed.
  virtual int OnBroadcast(int a, std::intptr_t b);

  // ---- host and canvas ----
  void SetHost(ViewHost* host) { host_ = host; }
  ViewHost* Host() const { return host_; }
  // Never below 1 x 1.
  void SetCanvasSize(int width, int height);
  int CanvasWidth() const { return width_; }
  int CanvasHeight() const { return height_; }
  // Where the canvas's top-left lies on the screen, for the wheel; unset until the host says.
  void SetCanvasScreenOrigin(platform::Point origin) {
    screenOrigin_ = origin;
    screenOriginKnown_ = true;
  }

  // ---- creation and list ----
  // A new, unlisted view of the type bit (1, 2, 4, 8, 16 with the MIP flag, 32, 64, 128, 256,
  // 512, 1024, 2048); null for any other value.
  std::unique_ptr<WindowInterface> NewWindow(int type);
  // Replaces the classes the factory builds; the default builds a WindowBase with the type bit.
  void SetFactory(Factory factory) { factory_ = std::move(factory); }
  // Appends the view; a null view is ignored. Returns its index, -1 when ignored.
  int AddWindow(std::unique_ptr<WindowInterface> view);
  // Deletes the view and leaves its entry empty; the index, or -1 outside the list.
  int DeleteWindow(int index);
  void DeleteAllWindows();
  int WindowCount() const { return static_cast<int>(views_.size()); }
  WindowInterface* GetWindow(int index) const;
  int IndexOf(const WindowInterface* view) const;
  // The active view after the index reset rule (an index outside the list becomes 0).
  WindowInterface* GetActiveWindow();
  WindowInterface* WindowAt(platform::Point point) const;
  int MaximisedIndex() const;
  bool AnyMaximised() const { return MaximisedIndex() >= 0; }
  // 1 when the active index changed; sends WM_ACTIVE_VIEW_CHANGED then, and
  // WM_ACTIVE_VIEW_TRANSFER for a view with its own transfer functions in every case.
  int Activate(int index);
  // Makes a listed view active without messages.
  void SetActiveWindow(const WindowInterface* view);
  int ActiveIndex() const { return activeIndex_; }
  int PreviousIndex() const { return previousIndex_; }
  // The active index after the reset rule; -1 with an empty list.
  int ResolveActiveIndex();

  // ---- passes ----
  void RenderAll();
  void DrawOverlaysGl();
  void DrawModelsGl();
  void DrawOverlaysGdi(platform::DrawDC& dc);
  bool AnyWindowInOperation6() const;
  void InvalidateAll();
  void InvalidateVolumeViews();

  // ---- commands on several views ----
  std::uint32_t SetToolFor(int scope, int tool, int mask);
  std::uint32_t RestoreToolFor(int scope, int mask);
  void SendTextCommand(int scope, int kind, int mask, std::string_view text);
  // Kinds 1 colour point, 2 opacity point, 3 and 4 clear them, 5 and 6 post them.
  static void ApplyTextCommand(WindowInterface* view, int kind, std::string_view text);
  // Scope 1 active, 2 all but active, 3 those on the active view's volume, 4 none, else all;
  // only views that use window/level. Then WM_WINDOW_LEVEL_CHANGED (words 1 and 2).
  void SetWindowLevel(int scope, int mask, const std::int32_t* words);
  void ZoomAll(int mask, float factor);
  void ZoomWithTool(float factor, int mask);
  void ResetWindows(int scope, int flags, int mask);
  void ToggleMaximise(const WindowInterface* view, int maximise);
  void SaveAllMatrices();
  void RequestFitAll();
  void AccelerateDragAll(int on, int mask);
  void ShiftTransferFunctionsAll(float offset);
  void ShiftOpacityFunctionAll(float offset);
  void ToggleMipOnActive();
  void SetRenderObjectsAll(const int* indices, int count);
  void DropRenderObjectAll(int index);
  void ClearReservedFlagAll();
  void RotateCprAll(float delta);
  void ClearCprMarkerAll();
  void SetSliceOptionAll(int option, int value);
  void RefreshVolumeState();
  void SetCprToolIdAll(int id);
  void SetPathLabelAll(int id);
  WindowInterface* FindCprWindow();
  WindowInterface* FindWindowByDirection(const float* direction) const;
  WindowInterface* GetWindowOrByDirection(int index, const float* direction) const;
  // RotateFrame with the rotation matrix of (axis, angle) on every other view of another kind.
  void RotateOtherFrames(const float* axis, float angle, const WindowInterface* source);
  void RotateSliceLinesAll(float angle, const WindowInterface* source);
  void AddCprOffsetAll(float value);
  int CountCprVerticalWindows() const;
  void SpreadCprVerticalWindows(float position);
  void MultiplyCprVerticalMatrices(const float* matrix);
  void RestoreMaximised();
  void UpdateLockIcons(int index);
  // -1 for a view index outside the list or an empty entry; with text index -1 the index of a
  // new corner text; else 0 after the operation.
  int CornerTextCommand(int viewIndex, int textIndex, int operation, std::string_view text);
  void VrMultiCommand(int viewIndex, int operation, int value, std::string_view text);

 private:
  class DispatchScope;
  // Sends to the host window; 0 without one.
  std::intptr_t Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  // Press routing shared by the three press handlers.
  template <class Press>
  int RoutePress(platform::Point point, Press press);
  // Calls f(view) for each listed view (index by index, fetched afresh each time).
  template <class F>
  void ForEach(F f);
  bool InScope(int scope, int index, int activeIndex) const;
  void DeleteLabelsOfCprVerticalWindows();
  void FlushDeleted();

  int width_ = 1;
  int height_ = 1;
  std::vector<std::unique_ptr<WindowInterface>> views_;
  ViewHost* host_ = nullptr;
  int activeIndex_ = -1;
  int previousIndex_ = -1;
  platform::Region clipRegion_;
  bool clipRegionCreated_ = false;
  platform::Point screenOrigin_{0, 0};
  bool screenOriginKnown_ = false;
  Factory factory_;
  int dispatchDepth_ = 0;
  std::vector<std::unique_ptr<WindowInterface>> deleted_;
};

}  // namespace vx::tridex
