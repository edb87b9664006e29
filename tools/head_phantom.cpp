#include "tools/head_phantom.h"

#include <algorithm>
#include <cmath>

namespace vx::demo {
namespace {

double Sq(double v) { return v * v; }

bool InSphere(double x, double y, double z, double cx, double cy, double cz, double r) {
  return Sq(x - cx) + Sq(y - cy) + Sq(z - cz) <= r * r;
}

bool InEllipsoid(double x, double y, double z, double cx, double cy, double cz, double ax,
                 double ay, double az) {
  return Sq((x - cx) / ax) + Sq((y - cy) / ay) + Sq((z - cz) / az) <= 1.0;
}

// Distance from the point to the segment a-b.
double DistanceToSegment(const double p[3], const double a[3], const double b[3]) {
  double ab[3], ap[3];
  double abab = 0.0, apab = 0.0;
  for (int i = 0; i < 3; ++i) {
    ab[i] = b[i] - a[i];
    ap[i] = p[i] - a[i];
    abab += ab[i] * ab[i];
    apab += ap[i] * ab[i];
  }
  const double t = std::clamp(apab / abab, 0.0, 1.0);
  double d = 0.0;
  for (int i = 0; i < 3; ++i) d += Sq(ap[i] - t * ab[i]);
  return std::sqrt(d);
}

// The body's outline at one height: an ellipse in x and y.
struct Outline {
  double a = 0.0;   // semi-axis along x
  double b = 0.0;   // semi-axis along y
  double cy = 0.0;  // centre along y
};

// The skull is an ellipsoid above z = 0 and narrows a little towards the skull base; below the
// head it blends into the neck over 15 mm.
Outline OutlineAt(double z) {
  if (z >= 0.0) {
    const double s = std::sqrt(std::max(0.0, 1.0 - Sq(z / kHeadTop)));
    return {74.0 * s, 94.0 * s, 5.0};
  }
  const double s = 1.0 - 0.12 * Sq(std::max(z, kHeadBottom) / 70.0);
  const Outline head{74.0 * s, 94.0 * s, 5.0};
  if (z >= kHeadBottom) return head;
  const double t = std::min(1.0, (kHeadBottom - z) / 15.0);
  return {head.a + t * (50.0 - head.a), head.b + t * (56.0 - head.b),
          head.cy + t * (18.0 - head.cy)};
}

// Depth below the outline along the ray from its centre: negative outside.
double DepthBelow(const Outline& o, double x, double y) {
  if (o.a <= 0.0 || o.b <= 0.0) return -1.0;
  const double dy = y - o.cy;
  const double rho = std::sqrt(Sq(x / o.a) + Sq(dy / o.b));
  if (rho == 0.0) return std::min(o.a, o.b);
  return std::hypot(x, dy) * (1.0 / rho - 1.0);
}

double Smooth(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Height of the floor of the cranial cavity: the anterior fossa sloping down backwards and
// domed over the orbits, the middle fossae dipping at the sides, the posterior fossa a bowl at
// the back. No part is flat, so an axial slice cuts the floor in a band, not in a sheet.
double SkullBase(double x, double y) {
  const double ax = std::fabs(x);
  const double anterior = -34.0 - 0.06 * (y + 60.0) + 4.0 * std::exp(-Sq((ax - 33.0) / 12.0));
  const double middle =
      20.0 * Smooth((ax - 10.0) / 25.0) * Smooth((y + 45.0) / 30.0) * (1.0 - Sq((y - 5.0) / 60.0));
  const double posterior = 30.0 * Smooth((y - 5.0) / 35.0) - 0.004 * x * x;
  return anterior - std::max({middle, posterior, 0.0});
}

// The spinal canal, through the foramen magnum up to the skull base.
bool InSpinalCanal(double x, double y) { return std::hypot(x, y - 42.0) < 6.5; }

Tissue SpinalCanal(double x, double y) {
  return std::hypot(x, y - 42.0) < 4.0 ? Tissue::kNerve : Tissue::kCsf;
}

// Below the skull base: the eyes in their orbits, the nasal cavity and the sinuses, the pharynx
// and the cervical spine in the soft tissue of face and neck.
Tissue BelowSkullBase(double x, double y, double z, double depth) {
  if (depth < 4.0) return Tissue::kScalp;
  for (double side : {-1.0, 1.0}) {
    const double ex = side * 33.0, ey = -66.0, ez = -50.0;
    if (InEllipsoid(x, y, z, ex, -77.5, ez, 4.5, 2.0, 4.5)) return Tissue::kLens;
    if (InSphere(x, y, z, ex, ey, ez, 12.0)) return Tissue::kVitreous;
    const double p[3] = {x, y, z};
    const double from[3] = {ex, -56.0, ez};
    const double to[3] = {side * 14.0, -28.0, -46.0};
    if (DistanceToSegment(p, from, to) < 2.5) return Tissue::kNerve;  // optic nerve
    const double orbit = std::sqrt(Sq(x - ex) + Sq(y + 58.0) + Sq(z - ez));
    if (orbit < 17.0) return Tissue::kOrbitFat;
    if (orbit < 19.5 && y > -72.0) return Tissue::kBoneCortex;  // open towards the front
  }
  if (std::fabs(x) < 11.0 && y > -86.0 && y < -40.0 && z > -74.0)
    return std::fabs(x) < 1.2 ? Tissue::kBoneCortex : Tissue::kAir;  // septum, nasal cavity
  if (std::fabs(x) < 9.0 && y >= -40.0 && y < -4.0 && z > -64.0 && z < -48.0)
    return Tissue::kAir;  // nasopharynx
  if (z > -74.0 && z < -54.0) {
    for (double side : {-1.0, 1.0}) {
      const double r = std::sqrt(Sq((x - side * 25.0) / 11.0) + Sq((y + 52.0) / 13.0));
      if (r <= 1.0) return Tissue::kAir;  // maxillary sinus
      if (r <= 1.15) return Tissue::kBoneCortex;
    }
  }
  if (InEllipsoid(x, y, z, 0.0, -20.0, -50.0, 12.0, 13.0, 8.0)) return Tissue::kAir;  // sphenoid
  if (InEllipsoid(x, y, z, 0.0, -20.0, -50.0, 14.5, 15.5, 10.5)) return Tissue::kBoneCortex;
  if (z <= -64.0 && Sq(x / 9.0) + Sq((y + 8.0) / 6.0) <= 1.0) return Tissue::kAir;  // pharynx
  if (InSpinalCanal(x, y)) return SpinalCanal(x, y);
  if (z < -68.0) {
    if (std::hypot(x, y - 42.0) < 9.0) return Tissue::kBoneCortex;  // vertebral arch
    const double body = std::hypot(x, y - 22.0);
    if (body < 9.5) return Tissue::kBoneMarrow;
    if (body < 11.0) return Tissue::kBoneCortex;
  }
  if (z < kHeadBottom && depth < 9.0) return Tissue::kFat;
  return Tissue::kSoftTissue;
}

// Inside the inner table of the skull; `depth` is measured from the scalp's surface.
Tissue Intracranial(double x, double y, double z, double depth, const Outline& o) {
  if (InSphere(x, y, z, 0.0, 24.0, 10.0, 2.5)) return Tissue::kCalcification;  // pineal
  for (double side : {-1.0, 1.0}) {
    if (InSphere(x, y, z, side * 14.0, 22.0, 18.0, 2.0))
      return Tissue::kCalcification;  // choroid plexus
  }
  const double bleed = std::sqrt(Sq(x + 38.0) + Sq(y - 18.0) + Sq(z - 38.0));
  if (bleed < 10.0) return Tissue::kBleed;
  if (bleed < 15.0) return Tissue::kOedema;
  if (InSphere(x, y, z, 28.0, -35.0, 52.0, 7.0)) return Tissue::kFat;

  // Lateral ventricles: banana-shaped, so their cross-sections widen, part and narrow again
  // from slice to slice; the third and fourth ventricles in the midline.
  for (double side : {-1.0, 1.0}) {
    const double cx = side * (5.5 + 0.12 * std::fabs(y - 2.0));
    if (InEllipsoid(x, y, z, cx, 2.0, 22.0, 5.0, 30.0, 11.0)) return Tissue::kCsf;
  }
  if (std::fabs(x) < 1.8 && y > -6.0 && y < 14.0 && z > 2.0 && z < 16.0) return Tissue::kCsf;
  if (InEllipsoid(x, y, z, 0.0, 45.0, -28.0, 5.0, 4.0, 7.0)) return Tissue::kCsf;

  // The falx in its fissure, above and around the corpus callosum.
  if (z > 5.0 && (z > 40.0 || std::fabs(y - 2.0) > 35.0)) {
    if (std::fabs(x) < 0.8) return Tissue::kDura;
    if (std::fabs(x) < 2.2) return Tissue::kCsf;
  }
  if (depth < 14.0) return Tissue::kCsf;

  // Folded cortex: the grey band's thickness and its sulci vary with the angle and the height.
  const double angle = std::atan2(y - o.cy, x);
  const double fold = std::sin(11.0 * angle + 0.21 * z);
  const double grey = 3.5 + 1.6 * fold + 0.8 * std::sin(23.0 * angle - 0.13 * z + 1.3);
  if (fold > 0.93 && depth < 14.0 + 1.2 * grey) return Tissue::kCsf;
  if (depth < 14.0 + grey) return Tissue::kGreyMatter;
  for (double side : {-1.0, 1.0}) {
    if (InEllipsoid(x, y, z, side * 16.0, 8.0, 8.0, 8.0, 14.0, 9.0))
      return Tissue::kGreyMatter;  // deep grey nuclei
  }
  return Tissue::kWhiteMatter;
}

}  // namespace

Tissue TissueAt(double x, double y, double z) {
  if (z > kHeadTop) return Tissue::kAir;
  const Outline o = OutlineAt(z);
  const double depth = DepthBelow(o, x, y);
  if (depth < 0.0) {
    // The headrest cups the back of the head; its shape does not follow the head's.
    if (z > kHeadBottom && z < 40.0 && y > 45.0) {
      const double rest = -DepthBelow(OutlineAt(0.0), x, y);
      if (rest >= 8.0 && rest < 14.0) return Tissue::kHeadrest;
    }
    return Tissue::kAir;
  }
  const double base = SkullBase(x, y);
  if (z < base) return BelowSkullBase(x, y, z, depth);
  if (depth < 5.0) return Tissue::kScalp;
  if (z < base + 2.5) return InSpinalCanal(x, y) ? SpinalCanal(x, y) : Tissue::kBoneCortex;
  if (depth < 7.0) return Tissue::kBoneCortex;
  if (depth < 10.0) return Tissue::kBoneMarrow;
  if (depth < 12.0) return Tissue::kBoneCortex;
  if (z < base + 5.0) return Tissue::kCsf;
  return Intracranial(x, y, z, depth, o);
}

double CtValue(Tissue tissue) {
  switch (tissue) {
    case Tissue::kAir: return -1000.0;
    case Tissue::kScalp: return 30.0;
    case Tissue::kSoftTissue: return 50.0;
    case Tissue::kBoneCortex: return 1500.0;
    case Tissue::kBoneMarrow: return 600.0;
    case Tissue::kCsf: return 8.0;
    case Tissue::kGreyMatter: return 40.0;
    case Tissue::kWhiteMatter: return 28.0;
    case Tissue::kDura: return 60.0;
    case Tissue::kBleed: return 72.0;
    case Tissue::kOedema: return 16.0;
    case Tissue::kFat: return -95.0;
    case Tissue::kCalcification: return 380.0;
    case Tissue::kVitreous: return 12.0;
    case Tissue::kLens: return 105.0;
    case Tissue::kOrbitFat: return -85.0;
    case Tissue::kNerve: return 34.0;
    case Tissue::kHeadrest: return 150.0;
  }
  return -1000.0;
}

double MrValue(Tissue tissue) {
  switch (tissue) {
    case Tissue::kAir: return 0.0;
    case Tissue::kScalp: return 620.0;
    case Tissue::kSoftTissue: return 330.0;
    case Tissue::kBoneCortex: return 30.0;
    case Tissue::kBoneMarrow: return 560.0;
    case Tissue::kCsf: return 110.0;
    case Tissue::kGreyMatter: return 400.0;
    case Tissue::kWhiteMatter: return 540.0;
    case Tissue::kDura: return 150.0;
    case Tissue::kBleed: return 760.0;  // subacute blood is bright on T1
    case Tissue::kOedema: return 290.0;
    case Tissue::kFat: return 900.0;
    case Tissue::kCalcification: return 60.0;
    case Tissue::kVitreous: return 80.0;
    case Tissue::kLens: return 430.0;
    case Tissue::kOrbitFat: return 880.0;
    case Tissue::kNerve: return 500.0;
    case Tissue::kHeadrest: return 0.0;  // plastic gives no signal
  }
  return 0.0;
}

double Noise::Next(double sigma) {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_ * sigma;
  }
  // Box-Muller on two uniform samples in (0, 1).
  constexpr double kScale = 1.0 / 4294967296.0;
  const double u1 = (static_cast<double>(engine_()) + 0.5) * kScale;
  const double u2 = (static_cast<double>(engine_()) + 0.5) * kScale;
  const double radius = std::sqrt(-2.0 * std::log(u1));
  constexpr double kTwoPi = 6.283185307179586;
  spare_ = radius * std::sin(kTwoPi * u2);
  haveSpare_ = true;
  return radius * std::cos(kTwoPi * u2) * sigma;
}

}  // namespace vx::demo
