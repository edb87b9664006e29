// Helpers the measurement labels share: direction angles on the canvas, the volume-to-canvas
// mappings of a pick context and of a model matrix, rounding to whole pixels, stippled GL lines
// drawn as dash segments (the GL primitives have no stipple state), the slice-plane filter of
// the slice views and the host switch that turns it off.
//
// Contract: UI thread only; pure functions except the drawing ones, which draw nothing without
// primitives.
#pragma once

#include <cstdint>

#include "platform/geometry.h"
#include "shared/buffers.h"

namespace vx::tridex {

using vx::Point3;

class GlPrimitives;
class LabelHost;
class WindowInterface;
struct LabelPickContext;

// 1 keeps the line and arrow labels shown in slice views whose plane has left their points.
extern int KeepLabelsShown;

inline constexpr double kDegreesPerRadian = 57.29577951308232;

// Direction of (dx, dy) in [0, 2pi): pi/2 for dx 0 and dy > 0, 3pi/2 for dy < 0, 0 for the null
// vector.
float DirectionAngle(float dx, float dy);

Point3 ApplyMatrix(const float* m, const Point3& p);
float Distance3(const Point3& a, const Point3& b);
// Adds 0.5 and truncates each coordinate.
platform::Point RoundToPixel(float x, float y);

// Volume point to canvas pixel (x, y, floats) through the context's volume-to-canvas matrix.
void ContextToPixel(const LabelPickContext& context, const Point3& p, float& x, float& y);
// Canvas NDC to canvas pixels (floats, y down) and back, for a canvas of w x h.
void NdcToPixelF(float x, float y, int w, int h, float& px, float& py);
void PixelToNdcF(float px, float py, int w, int h, float& x, float& y);

// A line from a to b (canvas NDC) in the current colour and width, broken into the dashes of the
// 16-bit stipple pattern (factor 1, lowest bit first, one bit per canvas pixel along the line).
void DrawStippledLine(GlPrimitives& gl, const Point3& a, const Point3& b, std::uint16_t pattern,
                      int canvasWidth, int canvasHeight);
// The same for a line strip of `count` vertices: the pattern runs on along the whole strip, as
// GL's stipple counter does within one strip, so short segments still show its gaps.
void DrawStippledLineStrip(GlPrimitives& gl, const Point3* vertices, int count,
                           std::uint16_t pattern, int canvasWidth, int canvasHeight);

// Which point of the host a slice view's plane goes through for the filter below.
enum class SlicePlaneCentre { kRotation, kMpr };

// The slice-view filter: true unless the view is a slice view (type 1) whose plane, through the
// host's rotation centre or MPR centre along the view direction, misses one of the points
// (KeepLabelsShown 1 shows them all the same). A view without a frame or slice plane passes.
bool PointsOnShownSlice(const LabelHost* host, const WindowInterface* window, const Point3* points,
                        int count, SlicePlaneCentre through);

}  // namespace vx::tridex
