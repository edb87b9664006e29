/*
 * Keeps a pixel set in a QRegion and converts points and rectangles at its edges. The set
 * operations leave both operands alone and wrap Qt's result through FromQRegion, while Offset
 * moves the region itself.
 */
#include "platform/draw/region.h"

#include <QPolygon>

#include "platform/draw/qtgeometry.h"

namespace platform {

Region::Region(const Rect& r) {
  if (!r.IsEmpty()) region_ = QRegion(r.left, r.top, r.Width(), r.Height());
}

Region Region::FromPolygon(const Point* points, int count) {
  Region out;
  // Fewer than three points enclose no area, so the result is the empty region.
  if (!points || count < 3) return out;
  QPolygon poly;
  poly.reserve(count);
  for (int i = 0; i < count; ++i) poly.append(QPoint(points[i].x, points[i].y));
  out.region_ = QRegion(poly, Qt::OddEvenFill);
  return out;
}

Region Region::United(const Region& o) const { return FromQRegion(region_.united(o.region_)); }
Region Region::Intersected(const Region& o) const {
  return FromQRegion(region_.intersected(o.region_));
}
Region Region::Subtracted(const Region& o) const {
  return FromQRegion(region_.subtracted(o.region_));
}
void Region::Offset(int dx, int dy) { region_.translate(dx, dy); }

bool Region::Contains(Point p) const { return region_.contains(QPoint(p.x, p.y)); }

Rect Region::BoundingRect() const {
  if (region_.isEmpty()) return {};
  // FromQRect adds the width to x, so pixels 2..4 give right = 5, the exclusive edge.
  return FromQRect(region_.boundingRect());
}

std::vector<Rect> Region::Rects() const {
  std::vector<Rect> out;
  for (const QRect& r : region_) out.push_back(FromQRect(r));
  return out;
}

Region Region::FromQRegion(const QRegion& r) {
  Region out;
  out.region_ = r;
  return out;
}

}  // namespace platform
