// The expected geometry of a view's picture, computed here from the view's documented state
// alone (its frame axes, its centre, the first fit of the volume box and the zoom), never from the
// view's own matrices: which model point a canvas pixel shows, and where a parallel ray through it
// enters and leaves the volume box.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace vx::tridex::test {

using Vec3 = std::array<double, 3>;

inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 Scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec3 Unit(const Vec3& a) { return Scale(a, 1.0 / std::sqrt(Dot(a, a))); }

// v turned by `angle` radians about the unit axis, right-hand rule (Rodrigues).
inline Vec3 Turn(const Vec3& v, const Vec3& axis, double angle) {
  const Vec3 k = Unit(axis);
  const double c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Scale(v, c), Scale(Cross(k, v), s)), Scale(k, Dot(k, v) * (1.0 - c)));
}

// A view looking along `forward` with `up` at the top of the screen; the screen's right is
// forward x up. The frame centre sits at the middle of the view's pixel rectangle, and a model
// millimetre spans `pixelsPerUnit` pixels in both screen directions (orthographic).
struct ReferenceCamera {
  Vec3 centre{}, forward{}, up{};
  double pixelsPerUnit = 1.0;
  double x0 = 0, y0 = 0, width = 0, height = 0;  // the view's pixel rectangle, y up

  Vec3 Right() const { return Cross(forward, up); }

  // The first fit: the volume box [0, extent] seen along the axes fills 95 % of the view in the
  // tighter direction (its extent across the screen measured by the corners' spread).
  void FitBox(const Vec3& extent, double zoom = 1.0) {
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
    const Vec3 axes[2] = {Right(), up};
    for (int c = 0; c < 8; ++c) {
      const Vec3 corner{(c & 1) ? extent[0] : 0.0, (c & 2) ? extent[1] : 0.0,
                        (c & 4) ? extent[2] : 0.0};
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], Dot(corner, axes[a]));
        hi[a] = std::max(hi[a], Dot(corner, axes[a]));
      }
    }
    pixelsPerUnit = 0.95 * std::min(width / (hi[0] - lo[0]), height / (hi[1] - lo[1])) * zoom;
  }

  // The model point at the centre of canvas pixel (i, j) (j counted upwards) on the plane through
  // `onPlane` across the viewing direction.
  Vec3 PointAt(double i, double j, const Vec3& onPlane) const {
    const double du = (i + 0.5 - (x0 + width / 2)) / pixelsPerUnit;
    const double dv = (j + 0.5 - (y0 + height / 2)) / pixelsPerUnit;
    const Vec3 inPlane = Add(Add(centre, Scale(Right(), du)), Scale(up, dv));
    return Add(inPlane, Scale(forward, Dot(Sub(onPlane, inPlane), forward)));
  }
};

// Where the ray p + t d (texture coordinates) crosses the unit cube: false when it misses.
inline bool ClipToUnitCube(const Vec3& p, const Vec3& d, double& tIn, double& tOut) {
  tIn = -1e30, tOut = 1e30;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(d[a]) < 1e-12) {
      if (p[a] < 0.0 || p[a] > 1.0) return false;
      continue;
    }
    double t0 = (0.0 - p[a]) / d[a], t1 = (1.0 - p[a]) / d[a];
    if (t0 > t1) std::swap(t0, t1);
    tIn = std::max(tIn, t0);
    tOut = std::min(tOut, t1);
  }
  return tOut > tIn;
}

}  // namespace vx::tridex::test
