// The CPR path tools: the curve along which the curved planar reformation is computed. The user
// clicks the control points on a slice view; the sampled spline (the dynamic Bezier list's) is
// the CPR centre line that the CPR views read by the tool's id (the curve, its length, a point and
// direction at any arc length, and the normal of the slice plane the path was started on). The
// tool also moves the MPR centre to a point of the path (a click on it), turns the CPR views with
// the wheel, and inserts, deletes and restores control points (EditCprPoint).
// LabelCprToolEx is a tool whose control points the host supplies; the pointer only selects it.
//
// Contract: as LabelBase. Every change of the path (a control point added, dragged, inserted,
// deleted or restored, the tool selected) is reported with WM_CPR_TOOL_CHANGED (w the tool's id,
// l 0), sent synchronously; the render host rebuilds the CPR views from it at its next frame, so
// a burst of changes costs one rebuild. The tool's host may implement CprPathHost (the MPR centre
// and the cross-section views); without one the MPR centre is the rotation centre and does not
// move.
#pragma once

#include <cstdint>

#include "workstation/labels/bezier_list.h"

namespace vx::tridex {

inline constexpr int kLabelTypeCprTool = 14;
inline constexpr int kLabelTypeCprToolEx = 26;

// The CPR parameter block of a path: the normal of the slice plane of its first press.
struct CprParameters {
  float normal[3] = {0.0f, 0.0f, 1.0f};
};

// Operations of EditCprPoint.
enum CprPointOp : int {
  kCprInsertBefore = 0,
  kCprInsertAfter = 1,
  kCprDelete = 2,
  kCprUndo = 4,
  kCprResume = 5,
  kCprToggleDisplay = 6,
  kCprBindViews = 7,
};

// Wheel step of the CPR views: 5 degrees.
inline constexpr float kCprWheelStep = 0.0872665f;

class LabelCprTool : public LabelBezierDynamicLineList {
 public:
  explicit LabelCprTool(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(WindowInterface* window, std::uint32_t flags, int delta,
                   platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  // The path is shown by its show property alone: it runs through many slices.
  bool IsVisibleIn(const WindowInterface* window) const override {
    return LabelBase::IsVisibleIn(window);
  }
  void SetShowProperty(int) override { showProperty_ = 3; }
  void SetCrossSectionWindow(int index) override { crossSectionWindow_ = index; }
  int GetCrossSectionWindow() const override { return crossSectionWindow_; }
  void SetState(int state) override { state_ = state; }
  int EditCprPoint(int op, int a, int b) override;
  const CprParameters* GetCprParameters() const override { return &parameters_; }
  void SetCprOption(int mode) override { displayMode_ = mode; }
  bool GetCurveFrame(float arcLength, Point3& point, Point3& direction) override;
  float GetTotalLength() const override;
  // Back to the manager's current label in state 1: the next press appends one point.
  void ResumeEditing() override;
  int DragStep(WindowInterface* window, platform::Point point) override;

  int DisplayMode() const { return displayMode_; }
  bool PlaneCaptured() const { return planeCaptured_; }
  platform::Point LastPress() const { return lastPress_; }

 protected:
  // Steps 7 to 9 of every press: the press pixel, the plane normal of the first press and the
  // press point of a whole-curve drag.
  void FinishPress(WindowInterface* window, platform::Point point);
  // Selection by a press on the finished tool: select, save the points, 1145 and 1142.
  int SelectByPress(WindowInterface* window, platform::Point point, bool savePoints);
  void SendChanged();
  bool IsActiveLabel();
  // Where the control points sit among the mapped curve points of a CPR view (m of them).
  int MappedIndexOfControlPoint(int i, int m) const;
  // The curve mapped into a CPR view; m points of 3 floats, m = 0 when nothing maps.
  int MapCurveIntoCpr(WindowInterface* window, GrowArray<Point3>& mapped);
  // Whether a CPR view draws this tool's path (its tool, mode 0-2 or sub-kind 3).
  bool CprViewShowsThisTool(const WindowInterface* window) const;
  // The control points on the view's slice, as magenta points of size 4.
  void DrawPointsOnSlice(WindowInterface* window);
  void SetMprCentre(const Point3& point);
  void RotateCprViews(float angle);
  void InvalidateAllViews();

  std::int32_t crossSectionWindow_ = -1;
  bool planeCaptured_ = false;
  CprParameters parameters_;
  std::int32_t displayMode_ = 0;
  platform::Point lastPress_{-1, -1};
};

class LabelCprToolEx : public LabelCprTool {
 public:
  explicit LabelCprToolEx(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface*, std::uint32_t, platform::Point) override { return 0; }
  void DrawGl(WindowInterface* window) override;
  bool SuppressesMouseMove() const override { return state_ == 0 || state_ == 1; }
  // The host's points: the tool is finished with them (WM_LABEL_FINISHED, listed).
  bool SetPoints(int count, const Point3* points) override;
};

}  // namespace vx::tridex
