// The straight labels and the paint tool of the 2D viewer:
// - LabelLine (kind 1, 直线): a measuring line between two image points with its length
//   "L: %0.1f mm", a user caption and a length caption;
// - LabelMirror (kind 6, 镜子): the same line unmeasured and without captions; while one is
//   listed the viewer renders the frame mirrored about it (GetMirrorLine);
// - LabelPencil (kind 12, 涂抹): an invisible tool that turns presses and drags into paint
//   requests for the region marks of the shown frame: the press point (WM_MARK_BRUSH_PAINT),
//   then each stretch of the drag from the last point (WM_MARK_BRUSH_STROKE).
//
// Line and mirror are built by a press (first point), a drag (the line follows the pointer) and
// a release (second point, which finishes it); a click without moving makes a line of length 0.
// Once finished their handles, body and captions are dragged; a body drag sends
// WM_LABEL_DELETE_AREA (0, 1), and a click on the length caption shows or hides it. Lengths use
// the column spacing along x and the row spacing along y (LabelBase::LengthInMm), so pixels that
// are not square measure right. UI thread only, owned by the LabelManager.
#pragma once

#include <string>

#include "workbench/viewer2d/label_interface.h"

namespace vx {

class LabelLine : public LabelBase {
 public:
  static constexpr platform::COLORREF kLineColour = 0xFFFFFF;
  static constexpr platform::COLORREF kHoverColour = 0x00FFFF;  // yellow
  static constexpr int kHandleRadius = 4;

  explicit LabelLine(LabelManager* manager) : LabelLine(manager, kLabelLine) {}

  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int Draw(const ViewContext& context, platform::DrawDC& dc) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;

  // "L: %0.1f mm".
  static std::string FormatLength(float mm);

 protected:
  LabelLine(LabelManager* manager, std::int32_t kind) : LabelBase(manager, kind) {}
  // The mirror has no captions.
  virtual bool HasCaptions() const { return true; }

 private:
  // Adds the point and finishes the line once it has two.
  void AddAndMaybeCommit(const ViewContext& context, platform::Point point);
};

class LabelMirror : public LabelLine {
 public:
  explicit LabelMirror(LabelManager* manager) : LabelLine(manager, kLabelMirror) {}

  // The two screen end points of the last draw and 0; -1 before the line was drawn with two.
  int GetMirrorLine(platform::Point* ends) const override;

 protected:
  bool HasCaptions() const override { return false; }
};

class LabelPencil : public LabelBase {
 public:
  explicit LabelPencil(LabelManager* manager) : LabelBase(manager, kLabelPencil) {}

  // WM_MARK_UNDO_STEP, then a paint request at the press; 0.
  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  // While the left button is held, a stroke request (WM_MARK_BRUSH_STROKE) from the last paint
  // point to this one, so the brush leaves a line however far apart the events lie; 0.
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  // The stroke to the release point; 0.
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  // Ends the tool: state 2, and the label deletes itself as the current label; 0.
  int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;

 private:
  void Paint(const ViewContext& context, platform::Point point);
  void Stroke(const ViewContext& context, platform::Point point);

  bool stroking_ = false;  // a press was painted and the button is held
  std::int32_t lastX_ = 0;
  std::int32_t lastY_ = 0;
};

// The image pixel of a view point as the marking notices carry it: image x and y plus 0.5,
// truncated (toward zero, as the viewer's marking code expects; it ignores pixels outside).
void MarkPixelOf(const ViewContext& context, platform::Point point, std::uintptr_t* x,
                 std::intptr_t* y);

}  // namespace vx
