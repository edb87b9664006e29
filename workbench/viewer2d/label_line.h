// The line label (kind 1): a straight measuring line between two image points with its length
// "L: %0.1f mm", a user caption and a length caption.
//
// Built by a press (first point), a drag (the line follows the pointer) and a release (second
// point, which finishes it); a click without moving makes a line of length 0. Once finished its
// handles, body and captions are dragged; a body drag sends WM_LABEL_DELETE_AREA (0, 1), and a
// click on the length caption shows or hides it. Lengths come from the series' LengthInMm, so
// pixels that are not square measure right; without a series, the distance in pixels times the
// context's pixel spacing. UI thread only, owned by the LabelManager.
#pragma once

#include <string>

#include "workbench/viewer2d/label_interface.h"

namespace vx {

class LabelLine : public LabelBase {
 public:
  static constexpr platform::COLORREF kLineColour = 0xFFFFFF;
  static constexpr platform::COLORREF kHoverColour = 0x00FFFF;  // yellow
  static constexpr int kHandleRadius = 4;

  explicit LabelLine(LabelManager* manager);

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;

  // The length in millimetres between two image points.
  static float LengthInMm(const ViewContext& context, const Point3& a, const Point3& b);
  // "L: %0.1f mm".
  static std::string FormatLength(float mm);

 private:
  // Adds the point and finishes the line once it has two.
  void AddAndMaybeCommit(const ViewContext& context, platform::Point point);
  void SetPartCursor(LabelHitPart part, bool pressed) const;
};

}  // namespace vx
