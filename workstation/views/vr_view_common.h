// What the volume rendering views (WindowVR, its multi-object form and the endoscopy view) do
// alike: the text-channel form of their curves, the display defaults they start from, the curve
// tables they upload, the fingerprint that spares unchanged uploads, the pick through the VR
// value map, the lettered orientation box, and the routing of pointer moves to drag handlers.
//
// Contract: UI thread only; nothing keeps a pointer past the call. DrawLetteredBox needs the
// host's render core with its context current (it draws nothing without the core or the GL
// primitives).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "workstation/render/transfer_function.h"
#include "workstation/views/window_base.h"

namespace vx::tridex {

class VrViewHost;

// A running hash of the bits of `count` floats, started from h (the curve-table fingerprints).
std::uint64_t HashFloats(const float* data, std::size_t count, std::uint64_t h);

// Hands a curve to the host one text line at a time through post(kind, text): an empty line of
// kind 0, a line a point (kind 2 "x,y,midpoint,sharpness" for opacity, kind 1
// "x,r,g,b,midpoint,sharpness" for colour: midpoint before sharpness, the order the text command
// reads them back in), then an empty line of kind 4.
using CurveLinePoster = std::function<void(std::intptr_t kind, const std::string& text)>;
void PostOpacityLines(const OpacityTransferFunction& curve, const CurveLinePoster& post);
void PostColorLines(const ColorTransferFunction& curve, const CurveLinePoster& post);

// Copies the host's default curve into each curve not yet set (when the host has one) and marks
// it set.
void AdoptDefaultCurves(const VrViewHost& host, OpacityTransferFunction& opacity,
                        std::int32_t& opacitySet, ColorTransferFunction& colour,
                        std::int32_t& colourSet);

// The opacity (width x rows) and colour (width x rows x 3) tables of the two curves, both
// sampled over the colour curve's range (the opacity's when the colour curve has no points),
// which fa and fb of the pass map the samples onto; every row repeats the first. Updates both
// curves' ranges.
void BuildCurveTables(OpacityTransferFunction& opacity, ColorTransferFunction& colour, int width,
                      int rows, std::vector<float>& opacityRows, std::vector<float>& colourRows);

// The model-space point under the canvas pixel: its NDC at the depth the host's VR value map
// holds there (0 off the map or without one), through the inverse of the view's model matrix,
// which the caller must have built.
Point3 ValueMapPoint(const VrViewHost& host, const WindowInterface& view, platform::Point point);

// The orientation box at the view's lower right: the unit cube turned by `frame` (volume to the
// view's frame) and sized by the view's width, its edges and, on the faces turned to the viewer,
// the letters for -y, +y, -x, +x, -z and +z, each centred on its face's point. In a small view
// the cube keeps an edge that leaves room for a letter beside each face, and it moves up and
// left from its corner, or shrinks, where the cube and its letters turned any way would leave
// the view or meet `keepOut` (canvas pixel boxes, y down: the view's texts); a letter that would
// touch an edge or another letter moves outwards until it is clear.
void DrawLetteredBox(const WindowBase& view, const float* frame, const char* const (&letters)[6],
                     const std::vector<platform::Rect>& keepOut = {});

// A view whose pointer moves go to one handler by the buttons held and whose wheel zooms (the
// volume rendering and surface views). Handlers return non-zero when the canvas must be redrawn.
class DragRoutedView : public WindowBase {
 public:
  using WindowBase::WindowBase;

  // Inside the view a wheel step zooms by 1.1 (away from the user) or 0.9; 1, or 0 outside.
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;

  virtual int OnLeftDrag(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnRightDrag(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnAuxDrag(std::uint32_t flags, platform::Point point) = 0;
  // No button held.
  virtual int OnHover(std::uint32_t flags, platform::Point point) = 0;
  // Left and right held together.
  virtual int OnBothButtonsDrag(std::uint32_t flags, platform::Point point) = 0;

 protected:
  // A move inside the view: marks it dragged, tells the host the view-local pointer
  // (WM_VIEW_POINTER_MOVED), drops the buttons `flags` no longer holds, catches up on presses
  // the view missed, and hands the move to the handler of the buttons held (none while input is
  // locked: the locked cursor, 0). lastPoint_ := point; the handler's result.
  int RoutePointerMove(std::uint32_t flags, platform::Point point);
};

}  // namespace vx::tridex
