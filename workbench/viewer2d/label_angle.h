// The angle label (kind 2, 角度): three points with the vertex in the middle, or two separate
// lines once a line was dragged away, with the angle between the two directions "%0.1f°".
//
// Built by three presses (first end, vertex, second end); from the vertex on an arc and the live
// value follow the pointer; a right release while it is built cancels it. Once finished its
// handles, lines, body and captions are dragged: dragging a line of a three-point angle detaches
// it (two-line angle), a click on a line of a two-line angle joins the lines again at their
// second points, and a click on the moved value box puts it back at the vertex.
//
// The value is the angle between the two directions in millimetres (each axis with its own pixel
// spacing), so it is the anatomical angle also on pixels that are not square; on square pixels
// it is the angle seen on the screen. The arc shows the side of the smaller turn as seen.
// UI thread only, owned by the LabelManager.
#pragma once

#include <string>

#include "workbench/viewer2d/label_interface.h"

namespace vx {

class LabelAngle : public LabelBase {
 public:
  static constexpr platform::COLORREF kLineColour = 0xFFFFFF;
  static constexpr platform::COLORREF kHoverColour = 0x00FFFF;  // yellow
  static constexpr int kArcRadius = 32;

  explicit LabelAngle(LabelManager* manager) : LabelBase(manager, kLabelAngle) {}

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  // While it is built: cancels it (the label deletes itself) and 1; otherwise 0.
  int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;

  bool IsTwoLine() const { return twoLine_ != 0; }
  std::int32_t ArcSide() const { return arcSide_; }
  // The angle in degrees (0 ... 180) between the directions s1 -> s0 and s3 -> s2 given in view
  // pixels, measured in millimetres; `arcSide` receives 1 when it is the counter-clockwise turn
  // on the screen from the first to the second direction.
  static float MeasureDegrees(const ViewContext& context, const Point3& s0, const Point3& s1,
                              const Point3& s2, const Point3& s3, std::int32_t* arcSide);
  // "%0.1f°".
  static std::string FormatDegrees(float degrees);

 private:
  void DrawArc(platform::DrawDC& dc, platform::Point vertex, platform::Point from,
               platform::Point to) const;
  void DrawCaptions(platform::DrawDC& dc, bool withMeasure, platform::Point measureAnchor,
                    bool shiftMeasure);

  std::int32_t twoLine_ = 0;
  std::int32_t arcSide_ = 1;
};

}  // namespace vx
