// LabelCrossLength: two perpendicular diameters of an object in a slice view. The user draws the
// long axis (press, drag, release); the label adds the short axis across its middle, shows both
// lengths and their mean ("LL: %0.1f mm,LS: %0.1f mm,Avg: %0.1f mm"), the bounding rectangle of
// the cross, and lets the user move each end or slide either axis while they stay
// perpendicular.
//
// Contract: as LabelBase. Perpendicularity is worked out in the frame of the plane the creating
// view shows when the first press lands: the rotation of its model matrix (rows normalised), so
// a plane turned by the slice lines keeps the short axis in that plane and square on the screen.
// A label reaching two points by any path (press or release) gets its short axis.
#pragma once

#include <cstdint>
#include <string>

#include "workstation/labels/label_base.h"

namespace vx::tridex {

inline constexpr int kLabelTypeCrossLength = 39;

class LabelCrossLength : public LabelBase {
 public:
  explicit LabelCrossLength(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  bool IsVisibleIn(const WindowInterface* window) const override;
  int DragStep(WindowInterface* window, platform::Point point) override;
  const Point3* GetPoints(int& count) const override {
    count = points_.count;
    return points_.data;
  }

  // The short axis (c, d) of the long axis (a, b) in this label's frame.
  void ShortAxis(const Point3& a, const Point3& b, Point3& c, Point3& d) const;
  const float* Frame() const { return frame_; }
  int PartCode() const { return partCode_; }
  int PartIndex() const { return partIndex_; }
  // The text of the latest GL drawing; empty when it drew nothing.
  const std::string& LastText() const { return lastText_; }

 private:
  // Takes the frame of the plane the view shows.
  void CaptureFrame(const WindowInterface* window);
  // Two points: appends their short axis and finishes.
  void CompleteWithShortAxis();
  bool PointerPick(WindowInterface* window, platform::Point point, Point3& out);
  platform::Point CanvasOf(const WindowInterface* window, const Point3& p) const;
  void DrawCross(WindowInterface* window, const Point3* p);

  float frame_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float inverse_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::string lastText_;
};

}  // namespace vx::tridex
