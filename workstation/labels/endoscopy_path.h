// The virtual-endoscopy path labels. LabelVeWay is the path the endoscopy views fly along: a
// dynamic Bezier list clicked on slice views, plus the eye point the endoscopy view reports back
// (SetEyePoint). LabelVeBall is its one-point form: a centre and its eye point, drawn as a circle
// that faces the viewer with the eye distance as radius. A press that creates or selects either
// makes it the manager's active path and announces it with WM_LABEL_PATH_SELECTED (w the id, l
// the type), on which the host hands the id to every endoscopy view.
//
// Contract: as LabelBase. Both keep the dynamic Bezier list's XML form; the eye point is not
// stored.
#pragma once

#include <cstdint>

#include "workstation/labels/bezier_list.h"

namespace vx::tridex {

inline constexpr int kLabelTypeVeWay = 28;
inline constexpr int kLabelTypeVeBall = 29;

class LabelVeWay : public LabelBezierDynamicLineList {
 public:
  explicit LabelVeWay(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  // Shown by the show property; in an endoscopy view only as that view's path (DrawGl).
  bool IsVisibleIn(const WindowInterface* window) const override;
  void SetEyePoint(const Point3& point) override {
    eyePoint_ = point;
    eyePointSet_ = true;
  }
  int DragStep(WindowInterface* window, platform::Point point) override;

  bool HasEyePoint() const { return eyePointSet_; }
  const Point3& EyePoint() const { return eyePoint_; }

 protected:
  // Makes this the active path and tells the host.
  void AnnounceSelected();

  Point3 eyePoint_;
  bool eyePointSet_ = false;
};

class LabelVeBall : public LabelVeWay {
 public:
  explicit LabelVeBall(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface*, std::uint32_t, platform::Point) override { return 0; }
  void DrawGl(WindowInterface* window) override;
  bool IsVisibleIn(const WindowInterface* window) const override;
  // The centre follows the pointer at its depth and the eye point moves with it, so the ball
  // keeps its radius; nothing in an endoscopy view.
  int DragStep(WindowInterface* window, platform::Point point) override;

  // The circle of the last drawing (canvas NDC), empty when it was not drawn.
  const GrowArray<Point3>& DrawnCircle() const { return circle_; }

 private:
  GrowArray<Point3> circle_;
};

}  // namespace vx::tridex
