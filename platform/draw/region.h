// A clip region: a set of pixels made of rectangles (right/bottom exclusive).
#pragma once

#include <vector>

#include <QRegion>

#include "platform/geometry.h"

namespace platform {

class Region {
 public:
  Region() = default;  // empty
  explicit Region(const Rect& r);
  // The pixels inside a closed polygon under the alternate (even-odd) rule.
  static Region FromPolygon(const Point* points, int count);

  Region United(const Region& o) const;
  Region Intersected(const Region& o) const;
  Region Subtracted(const Region& o) const;
  void Offset(int dx, int dy);

  bool IsEmpty() const { return region_.isEmpty(); }
  bool Contains(Point p) const;
  Rect BoundingRect() const;
  std::vector<Rect> Rects() const;

  const QRegion& ToQRegion() const { return region_; }
  static Region FromQRegion(const QRegion& r);

  bool operator==(const Region& o) const { return region_ == o.region_; }

 private:
  QRegion region_;
};

}  // namespace platform
