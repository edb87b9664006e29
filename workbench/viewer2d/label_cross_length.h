// The cross-length label (kind 5, 十长): a long axis and a short axis at a right angle to it,
// with a three-line measurement "LL: %0.1f mm", "LS: %0.1f mm", "Avg: %0.1f mm".
//
// Built by a press and a release (the long axis); the short axis is then the long axis turned
// by a right angle about its midpoint, so a new cross has two equal axes. Once finished:
// dragging a long-axis end turns the short axis with it about the other end; dragging a
// short-axis end keeps the short axis at a right angle to the long one; dragging the short axis
// slides it along the long axis; the crossing point drags the whole cross (WM_LABEL_DELETE_AREA
// (0, 1)); a click on the measurement shows or hides it. Lengths use both pixel spacings.
// UI thread only, owned by the LabelManager.
#pragma once

#include <string>

#include "workbench/viewer2d/label_interface.h"

namespace vx {

class LabelCrossLength : public LabelBase {
 public:
  static constexpr platform::COLORREF kLineColour = 0xFFFFFF;
  static constexpr platform::COLORREF kHoverColour = 0x00FFFF;  // yellow
  static constexpr platform::COLORREF kShortColour = 0xECA800;
  static constexpr platform::COLORREF kFrameColour = 0x0080FF;
  // ViewCursorSet mode of the pressed short axis.
  static constexpr std::int32_t kCursorLine = 14;

  explicit LabelCrossLength(LabelManager* manager);

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;

  const LabelText3& Lengths() const { return lengths_; }
  // The three lines for a long and a short axis in millimetres.
  static void FormatLengths(float ll, float ls, std::string* lines);

 protected:
  void SetPartCursor(LabelHitPart part, bool pressed) const override;

 private:
  // The short axis of a long axis a-b (view pixels): both ends turned by a right angle about
  // the midpoint.
  static void TurnAxis(const Point3& a, const Point3& b, Point3* c, Point3* d);

  LabelText3 lengths_;
};

}  // namespace vx
