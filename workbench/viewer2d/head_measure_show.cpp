/*
 * Draws the lines that illustrate one measure over the image. Each measure's Draw first has
 * ScreenPoints turn the stored landmark indices into screen points, and gives up when that fails;
 * the lines are then built from those points in argument order. The measured value plays no part,
 * so the drawing follows the points passed in and the view. MakeHeadMeasureShow picks the class
 * for a kind, and the new object draws nothing until SetLandmarkIndices has given it enough
 * indices.
 */
#include "workbench/viewer2d/head_measure_show.h"

#include <cmath>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"

namespace vx {

namespace {

// How far a drawn line runs past each of its two points, in screen pixels.
constexpr float kExtension = 30.0f;

}  // namespace

platform::Point HeadMeasureShowBase::ToScreenPoint(const ViewContext& context,
                                                   const Point3& image) {
  const Point3 s = context.ToScreen(image);
  return {static_cast<int>(s.x + 0.5f), static_cast<int>(s.y + 0.5f)};
}

void HeadMeasureShowBase::DrawExtendedLine(platform::DrawDC& dc, platform::Point p,
                                           platform::Point q) {
  // Equal points give no direction, and the length divided by below would be 0.
  if (p == q) return;
  const float dx = static_cast<float>(q.x - p.x);
  const float dy = static_cast<float>(q.y - p.y);
  const float length = std::sqrt(dx * dx + dy * dy);
  const float ux = dx / length;
  const float uy = dy / length;
  // The first end moves back and the second forward along the unit vector: (100, 50) to (200, 50)
  // is drawn from (70, 50) to (230, 50).
  DrawSmoothWhiteLine(dc, static_cast<int>(static_cast<float>(p.x) - kExtension * ux + 0.5f),
                      static_cast<int>(static_cast<float>(p.y) - kExtension * uy + 0.5f),
                      static_cast<int>(static_cast<float>(q.x) + kExtension * ux + 0.5f),
                      static_cast<int>(static_cast<float>(q.y) + kExtension * uy + 0.5f));
}

bool HeadMeasureShowBase::ScreenPoints(const ViewContext& context,
                                       const std::vector<Point3>& points, int needed,
                                       platform::Point* out) const {
  if (static_cast<int>(landmarkIndices_.size()) < needed) return false;
  for (int i = 0; i < needed; ++i) {
    const std::int32_t index = landmarkIndices_[static_cast<std::size_t>(i)];
    // Indices are checked on each draw, against the points passed in. Entries of out before the
    // bad one are already written, so a caller must not use them after false.
    if (index < 0 || index >= static_cast<std::int32_t>(points.size())) return false;
    out[i] = ToScreenPoint(context, points[static_cast<std::size_t>(index)]);
  }
  return true;
}

void HeadMeasureShowAngle3::Draw(const ViewContext& context, platform::DrawDC& dc,
                                 const std::vector<Point3>& points) const {
  platform::Point p[3];
  if (!ScreenPoints(context, points, 3, p)) return;
  // The middle point belongs to both lines, so they meet at the vertex of the angle.
  DrawExtendedLine(dc, p[0], p[1]);
  DrawExtendedLine(dc, p[1], p[2]);
}

void HeadMeasureShowAngle4::Draw(const ViewContext& context, platform::DrawDC& dc,
                                 const std::vector<Point3>& points) const {
  platform::Point p[4];
  if (!ScreenPoints(context, points, 4, p)) return;
  DrawExtendedLine(dc, p[0], p[1]);
  DrawExtendedLine(dc, p[2], p[3]);
}

void HeadMeasureShowLength2::Draw(const ViewContext& context, platform::DrawDC& dc,
                                  const std::vector<Point3>& points) const {
  platform::Point p[2];
  if (!ScreenPoints(context, points, 2, p)) return;
  DrawSmoothWhiteLine(dc, p[0].x, p[0].y, p[1].x, p[1].y);
}

void HeadMeasureShowLength3::Draw(const ViewContext& context, platform::DrawDC& dc,
                                  const std::vector<Point3>& points) const {
  platform::Point p[3];
  if (!ScreenPoints(context, points, 3, p)) return;
  DrawExtendedLine(dc, p[1], p[2]);
  platform::Point foot;
  // The foot is worked out from points already rounded to the screen. When it coincides with P0,
  // DrawExtendedLine draws no perpendicular.
  ProjectPointOntoLine(foot, p[0], p[1], p[2]);
  DrawExtendedLine(dc, foot, p[0]);
}

void HeadMeasureShowWITS::Draw(const ViewContext& context, platform::DrawDC& dc,
                               const std::vector<Point3>& points) const {
  platform::Point p[4];
  if (!ScreenPoints(context, points, 4, p)) return;
  DrawExtendedLine(dc, p[2], p[3]);
  platform::Point foot0, foot1;
  ProjectPointOntoLine(foot0, p[0], p[2], p[3]);
  ProjectPointOntoLine(foot1, p[1], p[2], p[3]);
  DrawExtendedLine(dc, foot0, p[0]);
  DrawExtendedLine(dc, foot1, p[1]);
}

std::unique_ptr<HeadMeasureShowInterface> MakeHeadMeasureShow(std::int32_t kind) {
  switch (kind) {
    case kMeasureAngle3: return std::make_unique<HeadMeasureShowAngle3>();
    case kMeasureAngle4: return std::make_unique<HeadMeasureShowAngle4>();
    case kMeasureLength2: return std::make_unique<HeadMeasureShowLength2>();
    case kMeasureLength3: return std::make_unique<HeadMeasureShowLength3>();
    case kMeasureWits: return std::make_unique<HeadMeasureShowWITS>();
    // Callers have to test for null; a new kind needs a case here as well as its enum value.
    default: return nullptr;
  }
}

}  // namespace vx
