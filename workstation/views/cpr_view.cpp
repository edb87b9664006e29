// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/cpr_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/messages.h"
#include "shared/matrix4.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/split_sampling.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/cpr_path_tool.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_batch_plane.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"
#include "workstation/render/view_styles.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/context_menu.h"
#include "workstation/views/matrix_steps.h"
#include "workstation/views/view_display.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 Mul(const Point3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Point3& a) { return std::sqrt(Dot(a, a)); }
// t is not clamped. PickVolumePoint relies on this to reach points beyond the band's edges when
// the band limit is off.
Point3 Lerp(const Point3& a, const Point3& b, float t) { return Add(a, Mul(Sub(b, a), t)); }

// The direction rotated by `angle` about the unit axis (x, y, z).
Point3 Rotate(const float* direction, float angle, float x, float y, float z) {
  // The matrix is column-major, and only its 3 x 3 part is applied because a direction has no
  // position.
  float r[16];
  BuildRotation4x4(r, angle, x, y, z);
  return {r[0] * direction[0] + r[4] * direction[1] + r[8] * direction[2],
          r[1] * direction[0] + r[5] * direction[1] + r[9] * direction[2],
          r[2] * direction[0] + r[6] * direction[1] + r[10] * direction[2]};
}

// The unit vector perpendicular to the segment from `from` to `to` obtained by turning the
// reference direction by `angle` about the segment; false when the segment or the part of the
// reference across it vanishes.
bool PerpendicularAtAngle(const Point3& to, const Point3& from, const float* reference, float angle,
                          Point3& out) {
  Point3 axis = Sub(to, from);
  const float length = Length(axis);
  // Written as a negated comparison so that a NaN length fails too.
  if (!(length > 1e-6f)) return false;
  axis = Mul(axis, 1.0f / length);
  const Point3 ref{reference[0], reference[1], reference[2]};
  // The reference's part across the segment, so the band lies perpendicular to it.
  Point3 across = Sub(ref, Mul(axis, Dot(ref, axis)));
  const float a = Length(across);
  if (!(a > 1e-6f)) return false;
  // For a segment along x and the reference (0.6, 0.8, 0) the part across is (0, 0.8, 0), scaled
  // here to (0, 1, 0) before it is turned about the segment.
  across = Mul(across, 1.0f / a);
  const float value[3] = {across.x, across.y, across.z};
  out = Rotate(value, angle, axis.x, axis.y, axis.z);
  const float l = Length(out);
  if (!(l > 0.0f)) return false;
  out = Mul(out, 1.0f / l);
  return true;
}

void Apply(const float* m, float x, float y, float z, float* out) {
  const float p[3] = {x, y, z};
  TransformPoint3(out, p, m);
}

}  // namespace

// Expects a unit vector. BuildCrossSectionStrip uses the first two columns of the result as the
// axes of the plane across t.
void RotationTakingZTo(const float* t, float* out) {
  // For a unit vector this is the sine of its angle to the z axis, so the test below catches both
  // +z and -z.
  const float axis = std::sqrt(t[0] * t[0] + t[1] * t[1]);
  if (axis < 1e-7f) {
    // Along z the axis t x z vanishes; for -z any half turn about an axis across z will do.
    if (t[2] >= 0.0f)
      SetIdentity4x4(out);
    else
      BuildRotation4x4(out, 3.14159265f, 1.0f, 0.0f, 0.0f);
    return;
  }
  // The axis is z x t and the angle comes from its sine and cosine: t = (1, 0, 0) gives the axis
  // (0, 1, 0) and a quarter turn.
  BuildRotation4x4(out, std::atan2(axis, t[2]), -t[1], t[0], 0.0f);
}

WindowCpr::WindowCpr(WindowManager* manager) : WindowMpr(manager) {
  type_ = 4;
  // Identity matrices keep the mapping methods defined before the first BuildCprMatrix.
  SetIdentity4x4(fitMatrix_);
  SetIdentity4x4(viewMatrix_);
  curvePoints_.reserve(16);
  stripPoints_.reserve(32);
}

WindowCpr::~WindowCpr() = default;

// Null when the host doesn't implement the CPR interface; each caller tests for that and skips its
// upload, readback or pick report.
CprViewHost* WindowCpr::CprHost() const { return dynamic_cast<CprViewHost*>(Host()); }

LabelInterface* WindowCpr::GetCprTool() const {
  ViewHost* host = Host();
  LabelManager* labels = host ? host->GetLabelManager() : nullptr;
  return labels && cprToolId_ >= 0 ? labels->FindLabel(cprToolId_) : nullptr;
}

// ---- binding and mode ----

void WindowCpr::SetCprToolId(int id) {
  // A locked view keeps its curve: the new id is dropped before anything changes.
  if (locked_) return;
  cprToolId_ = id;
  LabelInterface* tool = GetCprTool();
  if (tool) tool->SetCrossSectionWindow(GetId());
  // In automatic mode the earlier choice is forgotten on each binding, so that the new tool's own
  // view decides. Without a tool the mode stays -1.
  if (autoMode_) cprMode_ = -1;
  if (cprMode_ == -1 && tool) {
    // The view the curve was drawn in decides; one that no longer exists counts as any other.
    WindowInterface* drawnIn = manager_ ? manager_->GetWindow(tool->GetCreateWindowId()) : nullptr;
    const int kind = drawnIn ? drawnIn->GetSubKind() : 0;
    // Sub-kind 1 gives mode 2 (reference direction z), sub-kind 3 gives mode 3 (x), and anything
    // else gives mode 1 (y); BuildCprPath sets these directions.
    cprMode_ = kind == 1 ? 2 : (kind == 3 ? 3 : 1);
  }
  // The correction found for the previous curve says nothing about this one, so UpdateView has to
  // settle it again.
  orientationSettled_ = false;
}

void WindowCpr::SetCprMode(int mode) {
  // Values outside -1 to 4 are ignored. Any accepted change also lifts the band limit, and -1
  // hands the choice to the next SetCprToolId.
  if (mode < -1 || mode > 4) return;
  limitSide_ = 0;
  cprMode_ = mode;
  autoMode_ = mode == -1;
}

void WindowCpr::RotateCpr(float delta) {
  cprAngle_ += delta;
  // One wrap is enough for steps of up to a full turn: from 0, a step of -0.0873 ends near 6.196.
  if (cprAngle_ > kTwoPi) cprAngle_ -= kTwoPi;
  if (cprAngle_ < 0.0f) cprAngle_ += kTwoPi;
}

void WindowCpr::AddCprOffset(float value) {
  // Only the cross-section has a position along the path; in the other modes the offset is
  // dropped.
  if (cprMode_ == 4) crossSectionPosition_ += value;
}

void WindowCpr::SetCprMarker(const Point3& point) {
  // Only x and y are kept. They are drawn as they stand, not through viewMatrix_, so zooming,
  // turning or panning the image clears the marker.
  marker_[0] = point.x;
  marker_[1] = point.y;
  markerShown_ = true;
}

// ---- path ----

void WindowCpr::ProjectCurvePoints(const Point3* points, int n, std::vector<Point3>& out) const {
  out.clear();
  if (!points || n < 2) return;
  // Each point is moved along d into the plane through points[0] perpendicular to d, which needs d
  // to have unit length. With d = (0, 1, 0) and a first point (0, 5, 0), the point (3, 9, 2) moves
  // by -4 to (3, 5, 2).
  Point3 d{referenceDirection_[0], referenceDirection_[1], referenceDirection_[2]};
  if (cprMode_ >= 1 && cprMode_ <= 3) d = Rotate(referenceDirection_, cprAngle_, 1.0f, 0.0f, 0.0f);
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i)
    out.push_back(Add(points[i], Mul(d, Dot(d, Sub(points[0], points[i])))));
}

void WindowCpr::BuildCurveStrip(const Point3* points, int n) {
  // Builds the band as two edge points per kept path point: pair k is at 2k and 2k + 1. keptIndex_
  // maps each input point to its pair, so a dropped duplicate can still be found. On failure the
  // strip is left empty.
  stripPoints_.clear();
  keptPoints_.clear();
  keptIndex_.assign(std::size_t(std::max(n, 0)), -1);
  if (!points || n < 2) return;
  for (int i = 0; i < n; ++i) {
    if (!keptPoints_.empty()) {
      const Point3 d = Sub(points[i], keptPoints_.back());
      // The limit is on the squared distance, so points closer than 0.001 are merged. The
      // comparison is with the last kept point, so many tiny steps still yield a new point once
      // they add up.
      if (Dot(d, d) < 1e-6f) {
        keptIndex_[std::size_t(i)] = int(keptPoints_.size()) - 1;
        continue;
      }
    }
    keptIndex_[std::size_t(i)] = int(keptPoints_.size());
    keptPoints_.push_back(points[i]);
  }
  const int k = int(keptPoints_.size());
  // A path that collapses to one point has no direction and gets no band.
  if (k < 2) {
    keptPoints_.clear();
    return;
  }
  stripPoints_.reserve(std::size_t(2 * k));
  if (cprMode_ >= 1 && cprMode_ <= 3) {
    // In these modes the whole band shares one cross direction, so its two edges are the path
    // shifted by the same vector to either side.
    const Point3 v = Mul(cprMode_ == 3 ? Rotate(referenceDirection_, cprAngle_, 0.0f, 1.0f, 0.0f)
                                       : Rotate(referenceDirection_, cprAngle_, 1.0f, 0.0f, 0.0f),
                         kCprHalfWidth);
    for (const Point3& p : keptPoints_) {
      // The order of the pair decides which edge has band coordinate 0: here it is p - v, while in
      // the per-segment branch below it is p + v.
      stripPoints_.push_back(Sub(p, v));
      stripPoints_.push_back(Add(p, v));
    }
    return;
  }
  // One perpendicular per segment; a segment without one takes the last vector found (the first
  // found for those before it), so every point keeps its own segment's direction.
  std::vector<Point3> vectors(std::size_t(k - 1));
  std::vector<bool> found(std::size_t(k - 1), false);
  int first = -1;
  for (int j = 0; j + 1 < k; ++j) {
    found[std::size_t(j)] =
        PerpendicularAtAngle(keptPoints_[std::size_t(j + 1)], keptPoints_[std::size_t(j)],
                             referenceDirection_, cprAngle_, vectors[std::size_t(j)]);
    if (found[std::size_t(j)] && first < 0) first = j;
  }
  if (first < 0) {
    // No segment has a perpendicular (the reference runs along the whole path): no band.
    keptPoints_.clear();
    return;
  }
  // Starting from the first direction found lets the same loop fill the segments before it as well
  // as later gaps.
  Point3 last = vectors[std::size_t(first)];
  for (int j = 0; j + 1 < k; ++j) {
    if (found[std::size_t(j)])
      last = vectors[std::size_t(j)];
    else
      vectors[std::size_t(j)] = last;
  }
  for (int j = 0; j < k; ++j) {
    Point3 v;
    if (j == 0) {
      v = vectors[0];
    } else if (j == k - 1) {
      v = vectors[std::size_t(j - 1)];
    } else {
      // An inner point takes the normalised mean of its two segments, which keeps the band's half
      // width constant: (0, 1, 0) and (0, 0, 1) give about (0, 0.707, 0.707). Opposite directions
      // cancel, and then the earlier segment's is used.
      const Point3 sum = Add(vectors[std::size_t(j - 1)], vectors[std::size_t(j)]);
      const float l = Length(sum);
      v = l > 0.0f ? Mul(sum, 1.0f / l) : vectors[std::size_t(j - 1)];
    }
    const Point3& p = keptPoints_[std::size_t(j)];
    stripPoints_.push_back(Add(p, Mul(v, kCprHalfWidth)));
    stripPoints_.push_back(Sub(p, Mul(v, kCprHalfWidth)));
  }
}

void WindowCpr::BuildCrossSectionStrip() {
  // Clearing first means that a missing tool, curve frame or tangent leaves an empty strip, which
  // BuildCprPath then reports as no path.
  stripPoints_.clear();
  keptPoints_.clear();
  LabelInterface* tool = GetCprTool();
  Point3 c, t;
  if (!tool || !tool->GetCurveFrame(crossSectionPosition_, c, t)) return;
  const float l = Length(t);
  if (!(l > 0.0f)) return;
  const float unit[3] = {t.x / l, t.y / l, t.z / l};
  float r[16];
  RotationTakingZTo(unit, r);
  // The images of the x and y axes under the rotation: two unit vectors perpendicular to each
  // other and to the tangent.
  const Point3 u{r[0], r[1], r[2]}, w{r[4], r[5], r[6]};
  // The corners lie on the axes, so kCprHalfWidth is half the diagonal of the square and its side
  // is the square root of 2 times that. Points 0 and 1 form the starting edge and 2 and 3 the
  // ending edge, as in a curve strip.
  stripPoints_ = {Add(c, Mul(u, kCprHalfWidth)), Add(c, Mul(w, kCprHalfWidth)),
                  Sub(c, Mul(w, kCprHalfWidth)), Sub(c, Mul(u, kCprHalfWidth))};
}

void WindowCpr::BuildStrip(const Point3* points, int n) {
  if (cprMode_ == 4)
    BuildCrossSectionStrip();
  else
    BuildCurveStrip(points, n);
  // The correction reads its frame from the strip, so it can only run once the strip is there.
  UpdateView(nullptr);
}

void WindowCpr::ComputePathDistances() {
  pathDistances_.clear();
  // The cross-section is a single segment whose length is the side from corner 0 to corner 2.
  if (cprMode_ == 4) {
    if (stripPoints_.size() == 4)
      pathDistances_.push_back(Length(Sub(stripPoints_[2], stripPoints_[0])));
    return;
  }
  // There is one distance fewer than kept points: (0, 0, 0), (3, 4, 0), (3, 4, 12) give 5 and 12.
  for (std::size_t i = 0; i + 1 < keptPoints_.size(); ++i)
    pathDistances_.push_back(Length(Sub(keptPoints_[i + 1], keptPoints_[i])));
}

bool WindowCpr::BuildCprPath() {
  // With the count at zero, any early return below leaves PickVolumePoint without segments to
  // walk, even though the old lists are still there.
  listCount_ = 0;
  LabelInterface* tool = GetCprTool();
  if (!tool) return false;
  const CprParameters* parameters = tool->GetCprParameters();
  if (!parameters) return false;
  // Modes 1 to 3 use a fixed volume axis as the reference direction; the others take the tool's
  // normal.
  switch (cprMode_) {
    case 1:
      referenceDirection_[0] = 0, referenceDirection_[1] = 1, referenceDirection_[2] = 0;
      break;
    case 2:
      referenceDirection_[0] = 0, referenceDirection_[1] = 0, referenceDirection_[2] = 1;
      break;
    case 3:
      referenceDirection_[0] = 1, referenceDirection_[1] = 0, referenceDirection_[2] = 0;
      break;
    default: {
      float d[3] = {parameters->normal[0], parameters->normal[1], parameters->normal[2]};
      // A zero normal has no direction, so the previous reference is kept instead of being
      // overwritten.
      if (NormalizeVector3KeepZero(d) > 0.0f) std::memcpy(referenceDirection_, d, sizeof d);
      break;
    }
  }
  NormalizeVector3KeepZero(referenceDirection_);
  referenceValid_ = true;
  int n = 0;
  const Point3* points = tool->GetPoints(n);
  // This also applies in mode 4, although its strip comes from the tool's curve frame and not from
  // these points.
  if (!points || n < 2) return false;
  toolPoints_.assign(points, points + n);
  if (cprMode_ == 0) {
    curvePoints_.assign(points, points + n);
  } else if (cprMode_ >= 1 && cprMode_ <= 3) {
    ProjectCurvePoints(points, n, curvePoints_);
  } else {
    // The cross-section has no curve of its own; BuildStrip is called with no points and goes to
    // the tool.
    curvePoints_.clear();
  }
  BuildStrip(curvePoints_.data(), int(curvePoints_.size()));
  // Must follow BuildStrip, since the distances are measured between the points that the strip
  // kept.
  ComputePathDistances();
  // Distances, segments and the count all come from the band's own points.
  const int segments = int(stripPoints_.size()) / 2 - 1;
  // An empty strip gives 0 / 2 - 1 = -1 and fails here; ten strip points give four segments. The
  // distance list must cover them all because the upload reads one distance per segment.
  if (segments < 1 || int(pathDistances_.size()) < segments) return false;
  pathSegments_.resize(std::size_t(segments) * 4);
  for (int k = 0; k < segments; ++k) {
    // Neighbouring records share a pair: record 0 holds strip points 0 to 3 and record 1 points 2
    // to 5, so each record has its start edge first and then its end edge.
    for (int r = 0; r < 4; ++r)
      pathSegments_[std::size_t(4 * k + r)] = stripPoints_[std::size_t(2 * k + r)];
  }
  listCount_ = segments;
  if (CprViewHost* host = CprHost())
    host->UploadCprPath(pathDistances_.data(), pathSegments_.data(), segments);
  return true;
}

// The frame comes from the first segment alone: x runs along the path, y across the band from edge
// 0 to edge 1, and z is their normal. EdgeLabels uses it to turn image directions into volume
// directions.
bool WindowCpr::GetCprFrame(float* out) const {
  if (stripPoints_.size() <= 3) return false;
  const Point3 p0 = stripPoints_[0], p1 = stripPoints_[1], p2 = stripPoints_[2];
  const Point3 d21 = Sub(p2, p1), d01 = Sub(p0, p1);
  // These limits are squared too: a first segment or a band narrower than 0.01 gives no reliable
  // axes.
  if (Dot(d21, d21) < 1e-4f || Dot(d01, d01) < 1e-4f) return false;
  float a[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
  float e[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  NormalizeVector3KeepZero(a);
  NormalizeVector3KeepZero(e);
  float n[3];
  CrossProduct3(n, a, e);
  NormalizeVector3KeepZero(n);
  SetIdentity4x4(out);
  for (int i = 0; i < 3; ++i) out[i] = a[i], out[4 + i] = e[i], out[8 + i] = n[i];
  return true;
}

// Modes 0 to 3 measure the curve before duplicates are merged; mode 4 returns the side of the
// square. GetCprPlacement compares this value from frame to frame.
float WindowCpr::GetCurveLength() const {
  if (cprMode_ >= 0 && cprMode_ <= 3) {
    float sum = 0.0f;
    for (std::size_t i = 0; i + 1 < curvePoints_.size(); ++i)
      sum += Length(Sub(curvePoints_[i + 1], curvePoints_[i]));
    return sum;
  }
  if (cprMode_ == 4 && stripPoints_.size() == 4)
    return Length(Sub(stripPoints_[2], stripPoints_[0]));
  return 0.0f;
}

void WindowCpr::PrepareSlab() {
  // A thickness of 1 gives 0 and switches the slab off through the zero scale; a thickness of 5
  // gives int(2.5) = 2.
  const int count = int((slabThickness_ - 1.0f) * 0.5f + 0.5f);
  if (count > 0) {
    slabCount_ = count;
    slabScale_[0] = slabScale_[1] = slabScale_[2] = 1.0f;
  } else {
    slabCount_ = 0;
    slabScale_[0] = slabScale_[1] = slabScale_[2] = 0.0f;
  }
}

// ---- image matrix ----

void WindowCpr::CanvasToView(float* out) const {
  // Maps canvas fractions to the view's own unit square: with x_ = 0.5 and w_ = 0.5, the canvas
  // position 0.75 becomes 0.5.
  float t[16], s[16], ts[16];
  BuildTranslation4x4(t, x_, y_, 0.0f);
  BuildScale4x4(s, w_, h_, 1.0f);
  MultiplyMatrix4x4(ts, t, s);
  InvertMatrix4x4(out, ts);
}

bool WindowCpr::GetCprScaleMatrix(float* out) const {
  const VolumeData* volume = SelectedVolume();
  if (!volume) return false;
  const float extent = float(volume->size[0]) * volume->spacing[0];
  const float f = cprMode_ == 0 ? 0.1f : 1.0f;
  // Width over height in pixels, applied to x only. The lower bound prevents a division by zero in
  // a view without height.
  const float aspect = (float(CanvasWidth()) * w_) / std::max(1e-6f, float(CanvasHeight()) * h_);
  // Turns the view's unit square into image units, with distance along the path in x and the band
  // coordinate in y. In a square view, an extent of 256 gives 256 by 3.2, or 25.6 by 0.32 in mode
  // 0.
  BuildScale4x4(out, aspect * extent * f, extent * 0.0125f * f, 1.0f);
  return true;
}

bool WindowCpr::GetCprPlacement(float* out, const float* m) {
  const float length = GetCurveLength();
  bool changed = false;
  // Only a change of length asks for a new image matrix, so an edit that keeps the length also
  // keeps the user's pan and zoom. The translation is written in either case.
  if (std::fabs(length - lastCurveLength_) > 1e-5f) {
    changed = true;
    lastCurveLength_ = length;
  }
  // Puts the middle of the band at the middle of the view: m[5] / h_ is the band's height as a
  // fraction of the view.
  const float ty = -(0.5f - m[5] * 0.5f / h_);
  const float lw = m[0] * length;
  float tx = 0.0f;
  if (cprMode_ == 0) {
    // A curve that fits starts at the left edge. A longer one is shifted by its overflow, so that
    // its end meets the right edge.
    tx = w_ > lw ? 0.0f : (lw - w_) / w_;
  } else if (cprMode_ >= 1 && cprMode_ <= 3) {
    // A curve that fits is centred instead: with w_ = 0.5 and lw = 0.4 the shift is -0.1, and the
    // curve runs from 0.1 to 0.9 of the view.
    tx = w_ > lw ? (lw - w_) * 0.5f / w_ : (lw - w_) / w_;
  }
  BuildTranslation4x4(out, tx, ty, 0.0f);
  return changed;
}

void WindowCpr::BuildCprMatrix() {
  float p[16];
  CanvasToView(p);
  float s2[16];
  if (GetCprScaleMatrix(s2)) {
    float s2p[16], m[16], q[16];
    MultiplyMatrix4x4(s2p, s2, p);
    // The inverse leads from image units to canvas fractions, which is where GetCprPlacement
    // compares the curve's width with w_.
    InvertMatrix4x4(m, s2p);
    const bool changed = GetCprPlacement(q, m);
    // Otherwise viewMatrix_ is left as it is, since it also carries the pans, zooms, turns and
    // mirrors made since the last build.
    if (changed || !matrixBuilt_) {
      MultiplyMatrix4x4(viewMatrix_, s2, q);
      if (cprMode_ != 4 && std::fabs(imageRotationDegrees_) > 0.5f)
        RotateAboutViewAxis(imageRotationDegrees_ * 0.017453292f);
      // Captured once after ForgetImageMatrix, and before UpdateView, so the stored matrix doesn't
      // contain the mirrors and turns from the table.
      if (!orientationCaptured_) {
        std::memcpy(initialOrientationMatrix_, viewMatrix_, sizeof viewMatrix_);
        orientationCaptured_ = 1;
      }
      // BuildStrip may already have settled the orientation in this draw, but on the old matrix.
      // The new matrix needs its own correction.
      orientationSettled_ = false;
      UpdateView(nullptr);
      matrixBuilt_ = 1;
    }
  }
  // Recomputed on each call, even when viewMatrix_ is kept, because p follows the view's rectangle
  // on the canvas.
  MultiplyMatrix4x4(fitMatrix_, viewMatrix_, p);
}

void WindowCpr::ForgetImageMatrix() {
  // All three flags go together: the next build then makes a new matrix, captures it and corrects
  // its orientation.
  matrixBuilt_ = 0;
  orientationCaptured_ = 0;
  orientationSettled_ = false;
}

// Post-multiplying the shift to the centre, m and the shift back applies m in view space with the
// point (0.5, 0.5) held still.
void WindowCpr::ApplyAboutCentre(const float* m) {
  float a[16], b[16];
  BuildTranslation4x4(a, 0.5f, 0.5f, 0.0f);
  BuildTranslation4x4(b, -0.5f, -0.5f, 0.0f);
  PostMultiply4x4(viewMatrix_, a);
  PostMultiply4x4(viewMatrix_, m);
  PostMultiply4x4(viewMatrix_, b);
}

void WindowCpr::ZoomCpr(float factor) {
  if (!(factor > 0.0f)) return;
  float s[16];
  // viewMatrix_ leads from the view to the image, so magnifying means reading a smaller part: a
  // factor of 2 makes the view cover what lay between 0.25 and 0.75.
  BuildScale4x4(s, 1.0f / factor, 1.0f / factor, 1.0f / factor);
  ApplyAboutCentre(s);
  ClearCprMarker();
}

void WindowCpr::RotateAboutViewAxis(float angle) {
  // Height over width in pixels. The rotation is wrapped in this scale and its inverse because a
  // turn in the unit square of an oblong view would shear the image.
  const float a = (float(CanvasHeight()) * h_) / std::max(1e-6f, float(CanvasWidth()) * w_);
  float t[16], s1[16], r[16], s2[16], tb[16], m[16], inverse[16];
  BuildTranslation4x4(t, 0.5f, 0.5f, 0.0f);
  BuildScale4x4(s1, 1.0f, 1.0f / a, 1.0f);
  BuildRotation4x4(r, angle, 0.0f, 0.0f, 1.0f);
  BuildScale4x4(s2, 1.0f, a, 1.0f);
  BuildTranslation4x4(tb, -0.5f, -0.5f, 0.0f);
  std::memcpy(m, t, sizeof m);
  PostMultiply4x4(m, s1);
  PostMultiply4x4(m, r);
  PostMultiply4x4(m, s2);
  PostMultiply4x4(m, tb);
  // The matrix describes the turn of the image on screen, while viewMatrix_ runs the other way, so
  // the inverse is applied.
  InvertMatrix4x4(inverse, m);
  PostMultiply4x4(viewMatrix_, inverse);
  ClearCprMarker();
}

void WindowCpr::MirrorCpr(int flag) {
  float s[16];
  // Flag 1 mirrors left and right, any other value top and bottom. A mirror is its own inverse, so
  // unlike the rotation it can be applied directly.
  BuildScale4x4(s, flag == 1 ? -1.0f : 1.0f, flag == 1 ? 1.0f : -1.0f, 1.0f);
  ApplyAboutCentre(s);
}

void WindowCpr::PanByDrag(platform::Point point) {
  if (point == pressPoint_) return;
  const float dx = float(point.x - pressPoint_.x) / std::max(1.0f, float(CanvasWidth()) * w_);
  const float dy = -float(point.y - pressPoint_.y) / std::max(1.0f, float(CanvasHeight()) * h_);
  float t[16], inverse[16];
  BuildTranslation4x4(t, dx, dy, 0.0f);
  InvertMatrix4x4(inverse, t);
  // Starts from the saved matrix with the whole shift since the press, not from the last step, so
  // rounding doesn't build up during a long drag.
  MultiplyMatrix4x4(viewMatrix_, savedViewMatrix_, inverse);
  ClearCprMarker();
}

// Maps a distance along the path and a band coordinate through the inverse view matrix to the unit
// square, and from there to NDC.
void WindowCpr::ImageToNdc(float x, float y, float* out) const {
  float viewport[16], inverse[16], v[16];
  GetViewportMatrix(viewport);
  InvertMatrix4x4(inverse, viewMatrix_);
  MultiplyMatrix4x4(v, viewport, inverse);
  Apply(v, x, y, 0.0f, out);
}

// ---- orientation correction ----

bool WindowCpr::EdgeLabels(const float* frame, int* labels) const {
  float f[16];
  // Takes a direction in the view through the image into the volume. Only the 3 x 3 part is used
  // below, so pan has no influence.
  MultiplyMatrix4x4(f, frame, viewMatrix_);
  static constexpr float kEdges[4][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  static constexpr float kAxes[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                        {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  for (int e = 0; e < 4; ++e) {
    float d[3] = {f[0] * kEdges[e][0] + f[4] * kEdges[e][1] + f[8] * kEdges[e][2],
                  f[1] * kEdges[e][0] + f[5] * kEdges[e][1] + f[9] * kEdges[e][2],
                  f[2] * kEdges[e][0] + f[6] * kEdges[e][1] + f[10] * kEdges[e][2]};
    if (NormalizeVector3KeepZero(d) == 0.0f) return false;
    // The label is the index in kAxes of the closest axis: 0 and 1 are -x and +x, 2 and 3 are -y
    // and +y, 4 and 5 are -z and +z. On a tie the lower index wins. An identity matrix gives 0, 1,
    // 2, 3 for left, right, bottom, top.
    int best = 0;
    float bestDot = -1.0f;
    for (int axis = 0; axis < 6; ++axis) {
      const float dot = d[0] * kAxes[axis][0] + d[1] * kAxes[axis][1] + d[2] * kAxes[axis][2];
      if (dot > bestDot) best = axis, bestDot = dot;
    }
    labels[e] = best;
  }
  return true;
}

void WindowCpr::ApplyCorrection(const char* steps) {
  // The steps run from left to right, and the order matters: "+h" turns first and then mirrors the
  // turned image.
  for (const char* s = steps; *s; ++s) {
    switch (*s) {
      case 'h': MirrorCpr(1); break;
      case 'v': MirrorCpr(0); break;
      case '+': RotateAboutViewAxis(1.5707964f); break;
      case '-': RotateAboutViewAxis(-1.5707964f); break;
      default: break;
    }
  }
}

void WindowCpr::UpdateView(float*) {
  // Without this guard each strip build would apply the correction again on top of the last one.
  if (orientationSettled_) return;
  LabelInterface* tool = GetCprTool();
  if (!tool) return;
  const int type = tool->GetType();
  if (type != kLabelTypeCprTool && type != kLabelTypeCprToolEx && type != kLabelTypeBatch) return;
  if (!SelectedVolume()) return;
  // Each row holds the labels of the left, right, bottom and top edges and the steps for them.
  // With 0, 1, 2, 3 the step "v" swaps bottom and top and gives 0, 1, 3, 2; the row 1, 0, 3, 2
  // reaches the same layout with "h".
  static constexpr OrientationRow kTable[] = {
      {0, 1, 2, 3, "v"},  {0, 1, 5, 4, "v"},  {1, 0, 5, 4, "hv"}, {1, 0, 4, 5, "h"},
      {1, 0, 3, 2, "h"},  {1, 0, 2, 3, "hv"}, {2, 3, 0, 1, "+"},  {2, 3, 1, 0, "+h"},
      {2, 3, 5, 4, "v"},  {3, 2, 4, 5, "h"},  {3, 2, 5, 4, "hv"}, {3, 2, 1, 0, "-"},
      {3, 2, 0, 1, "+h"}, {4, 5, 2, 3, "+h"}, {4, 5, 3, 2, "+"},  {4, 5, 1, 0, "-"},
      {4, 5, 0, 1, "-h"}, {5, 4, 2, 3, "-"},  {5, 4, 3, 2, "-h"}, {5, 4, 1, 0, "-h"},
      {5, 4, 0, 1, "-"}};
  SettleOrientation(kTable);
}

void WindowCpr::SettleOrientation(std::span<const OrientationRow> table) {
  float frame[16];
  // Without a usable strip the orientation stays unsettled, so a later call tries again.
  if (!GetCprFrame(frame)) return;
  int l[4];
  if (!EdgeLabels(frame, l)) return;
  for (const OrientationRow& row : table) {
    if (row.l0 == l[0] && row.l1 == l[1] && row.l2 == l[2] && row.l3 == l[3]) {
      ApplyCorrection(row.steps);
      // The labels were read before the correction changed viewMatrix_, so no further row may be
      // compared with them.
      break;
    }
  }
  // A combination that is missing from the table also counts as settled, and the image stays as it
  // is.
  orientationSettled_ = true;
}

// ---- mapping between the image and the volume ----

int WindowCpr::SampleCpr(const float* in, float* out) {
  // in holds point indices stored as floats, and both buffers must have room for as many entries
  // as the tool has points (three floats each in out). The walk stops at the first index out of
  // range, and the result is the number of points written.
  if (!out || !in) return 0;
  LabelInterface* tool = GetCprTool();
  int n = 0;
  const Point3* points = tool ? tool->GetPoints(n) : nullptr;
  if (!points || n <= 0 || pathDistances_.empty()) return 0;
  if (cprMode_ < 0 || cprMode_ > 3) return 0;
  std::vector<Point3> curve;
  if (cprMode_ == 0)
    curve.assign(points, points + n);
  else
    ProjectCurvePoints(points, n, curve);
  if (int(curve.size()) < 2) return 0;
  // The same band the pass reads; the view's own band is rebuilt from the same points.
  BuildCurveStrip(curve.data(), int(curve.size()));
  float s = 0.0f;
  int written = 0;
  for (int i = 0; i < n; ++i) {
    const int index = int(in[i]);
    if (index < 0 || index >= n) break;
    // The cumulative centre-line distance of the point: duplicates add nothing, as in the pass.
    float along = 0.0f;
    for (int j = 0; j < index; ++j)
      along += Length(Sub(curve[std::size_t(j + 1)], curve[std::size_t(j)]));
    s = along;
    // In mode 0 the path is the centre line of the band, so its coordinate is 0.5 by construction.
    // The other modes measure it by projecting the point onto the edge-to-edge vector.
    float b = 0.5f;
    if (cprMode_ != 0) {
      // A point merged as a duplicate has no pair of its own and uses that of the point it was
      // merged into.
      const int pair = KeptIndexOf(index);
      if (pair < 0 || 2 * pair + 1 >= int(stripPoints_.size())) break;
      const Point3 e1 = stripPoints_[std::size_t(2 * pair)],
                   e2 = stripPoints_[std::size_t(2 * pair + 1)];
      const Point3 across = Sub(e2, e1);
      const float l2 = Dot(across, across);
      b = l2 > 0.0f ? Dot(Sub(curve[std::size_t(index)], e1), across) / l2 : 0.5f;
    }
    ImageToNdc(s, b, out + 3 * written);
    ++written;
  }
  return written;
}

int WindowCpr::SampleCprCross(const float* in, float* out) {
  // in holds distances along the path, one per profile entry, each placed on the band's centre
  // line. Only a profile tool supplies the count.
  if (!in || !out || cprMode_ < 1 || cprMode_ > 3) return 0;
  auto* tool = dynamic_cast<LabelCprProfileTool*>(GetCprTool());
  if (!tool) return 0;
  const int n = tool->Profile().count;
  for (int i = 0; i < n; ++i) ImageToNdc(in[i], 0.5f, out + 3 * i);
  return n;
}

bool WindowCpr::PickVolumePoint(Point3& out, platform::Point point) {
  const float u = float(point.x) / float(CanvasWidth());
  // Pixel rows count from the top and canvas fractions from the bottom: in a canvas 800 high, row
  // 799 gives 0.
  const float v = float(CanvasHeight() - point.y - 1) / float(CanvasHeight());
  float at[3];
  Apply(fitMatrix_, u, v, 0.0f, at);
  const float x = at[0], y = at[1];
  if (cprMode_ >= 0 && cprMode_ <= 3) {
    // With the limit on, only the band itself can be hit; otherwise y may lie outside 0 to 1 and
    // the point is extrapolated across the band.
    if (limitSide_ == 1 && (y < 0.0f || y > 1.0f)) return false;
    if (x < 0.0f) return false;
    // The walk of the pass: the same distance list and the same segment records.
    float walked = 0.0f;
    for (int k = 0; k < listCount_ && k < int(pathDistances_.size()); ++k) {
      const float m = pathDistances_[std::size_t(k)];
      // A segment without length covers no part of the image, and dividing by it below would fail.
      if (!(m > 0.0f)) continue;
      // For distances 5 and 12 and x = 8, the first segment is passed and the second is entered at
      // (8 - 5) / 12 = 0.25. A position exactly on a boundary belongs to the earlier segment.
      if (x - walked > m) {
        walked += m;
        continue;
      }
      const float o = (x - walked) / m;
      const Point3* s = &pathSegments_[std::size_t(4 * k)];
      // Interpolates along both edges first and then across between them, so neighbouring segments
      // meet in the pair they share.
      const Point3 a = Lerp(s[0], s[2], o), b = Lerp(s[1], s[3], o);
      out = Lerp(a, b, y);
      return true;
    }
    // The position lies beyond the end of the path.
    return false;
  }
  if (cprMode_ == 4) {
    if (listCount_ != 1 || stripPoints_.size() != 4) return false;
    const float d = Length(Sub(stripPoints_[2], stripPoints_[0]));
    if (d < 1e-5f) return false;
    // Neither o nor y is limited here, so a pick beside the square still gives a point of the same
    // plane.
    const float o = x / d;
    const Point3 a = Lerp(stripPoints_[0], stripPoints_[2], o);
    const Point3 b = Lerp(stripPoints_[1], stripPoints_[3], o);
    out = Lerp(a, b, y);
    return true;
  }
  return false;
}

float WindowCpr::GetSliceDepth() const {
  // The point under the view centre (a pick walks the image, so it is done on a copy).
  auto* self = const_cast<WindowCpr*>(this);
  const int px = int(float(CanvasWidth()) * (x_ + 0.5f * w_));
  // Undoes the row conversion in PickVolumePoint, so that the pick lands on the view's centre.
  const int py = CanvasHeight() - 1 - int(float(CanvasHeight()) * (y_ + 0.5f * h_));
  Point3 p;
  // The qualified call bypasses overrides in derived views. A centre that misses the band gives
  // -1.
  if (!self->WindowCpr::PickVolumePoint(p, {px, py})) return -1.0f;
  const float* m = modelViewMatrix_;
  return m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
}

const Point3* WindowCpr::GetCprCurvePoints(int& count) {
  count = 0;
  LabelInterface* tool = GetCprTool();
  if (!tool) return nullptr;
  // The pointer refers to the tool's own points here and to curvePoints_ in modes 1 to 3, so it
  // must not be kept across an edit or a new path build.
  if (cprMode_ == 0 || cprMode_ == 4) return tool->GetPoints(count);
  if (cprMode_ >= 1 && cprMode_ <= 3) {
    count = int(curvePoints_.size());
    return curvePoints_.empty() ? nullptr : curvePoints_.data();
  }
  return nullptr;
}

const Point3* WindowCpr::GetCprCurvePoints2(int& count) {
  count = 0;
  LabelInterface* tool = GetCprTool();
  int n = 0;
  const Point3* points = tool ? tool->GetPoints(n) : nullptr;
  if (!points || n <= 0) return nullptr;
  // Replaces the view's own strip as a side effect; the pointer returned is good only until the
  // next strip build.
  BuildStrip(points, n);
  count = int(stripPoints_.size());
  return stripPoints_.empty() ? nullptr : stripPoints_.data();
}

// ---- render ----

bool WindowCpr::FillCprUniforms(CprUniformBlock& b) {
  const VolumeData* volume = SelectedVolume();
  MprViewHost* host = MprHost();
  ViewHost* viewHost = Host();
  vxViewCoreInterface* core = viewHost ? viewHost->GetRenderCore() : nullptr;
  if (!volume || !host) return false;
  const SplitSampling split = SplitSamplingOf(*volume);
  b.split = split.split;
  b.zAdd = split.zAdd;
  b.zMul = split.zMul;
  if (core) AddVolumeTextures(b.textures, *volume, *core, 0);
  const int palette = renderParams_.words[ViewRenderParams::kPaletteMode];
  // Palette mode 1 takes effect only while the host has the palette enabled; other modes pass
  // unchanged.
  b.useLut = palette == 1 && !host->IsPaletteEnabled() ? 0 : palette;
  // A width below 1 counts as 1, as in the slice view.
  const float width =
      float(std::max<std::int32_t>(1, renderParams_.words[ViewRenderParams::kWindowWidth]));
  const float level = float(renderParams_.words[ViewRenderParams::kWindowLevel]);
  const float o = float(volume->textureOffset);
  // Window and level become a linear map on 16-bit normalised samples. Level 40, width 400 and
  // offset 1024 give the lower end 864 / 65535, so fa is about 163.84 and fb is -2.16: a stored
  // 864 maps to 0 and 1264 to 1.
  const float lo = (level - width * 0.5f + o) / 65535.0f;
  const float range = width / 65535.0f;
  b.fa = 1.0f / range;
  b.fb = -lo / range;
  b.listCount = listCount_;
  std::memcpy(b.fitMatrix, fitMatrix_, sizeof fitMatrix_);
  ViewVolumeGeometry geometry;
  // Without the volume's geometry there is no world-to-texture matrix. The block is only partly
  // filled then, and the caller must not upload it.
  if (!ViewVolume(geometry)) return false;
  InvertMatrix4x4(b.worldToTex, geometry.texture);
  b.limitSide = limitSide_;
  b.zThickCount = slabCount_;
  std::memcpy(b.zThickScale, slabScale_, sizeof slabScale_);
  b.negative = renderParams_.words[ViewRenderParams::kNegative];
  b.thickType = ProjectionType();
  CprViewHost* cpr = CprHost();
  b.zPosOutType = cpr ? cpr->PositionOutputType() : 0;
  b.modelType = modelType_;
  b.startsInW = 1;
  return true;
}

bool WindowCpr::DrawCprPass() {
  ViewHost* host = Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  if (!core) return false;
  // The order is fixed by the data: the path sets the curve length that BuildCprMatrix places, and
  // the uniforms copy listCount_, the slab values and fitMatrix_.
  PrepareSlab();
  if (!BuildCprPath()) return false;
  BuildCprMatrix();
  CprUniformBlock block;
  if (!FillCprUniforms(block)) return false;
  core->SelectVolumeShaders(block.split ? 1 : 0);
  if (core->SetCprUniforms(block) != 0) return false;
  RunCprDraws(*core);
  return true;
}

void WindowCpr::RunCprDraws(vxViewCoreInterface& core) {
  const std::uint32_t program = core.GetProgram(3);
  const int canvasW = CanvasWidth(), canvasH = CanvasHeight();
  const int left = int(float(canvasW) * x_), bottom = int(float(canvasH) * y_);
  const int right = left + int(float(canvasW) * w_), top = bottom + int(float(canvasH) * h_);
  float inverse[16];
  // Beyond a few hundred segments the draws cost more than the search they save.
  const bool perSegment = segmentDraws_ && program != kNoGlName && listCount_ <= kMaxSegmentDraws &&
                          int(pathDistances_.size()) >= listCount_ &&
                          int(pathSegments_.size()) >= 4 * listCount_ &&
                          fitMatrix_[0] * fitMatrix_[5] - fitMatrix_[1] * fitMatrix_[4] != 0.0f;
  // A single pass over the whole view is the fallback when the segment lists are too short, there
  // are too many segments, or fitMatrix_ can't be inverted in the plane.
  if (!perSegment) {
    core.RunCprPass();
    return;
  }
  InvertMatrix4x4(inverse, fitMatrix_);
  // The band positions the view spans (its four corners through the fit matrix).
  float low = 1e30f, high = -1e30f;
  // The two bits of c pick the corner: bit 0 the right side, bit 1 the top.
  for (int c = 0; c < 4; ++c) {
    float at[3];
    Apply(fitMatrix_, x_ + ((c & 1) ? w_ : 0.0f), y_ + ((c & 2) ? h_ : 0.0f), 0.0f, at);
    low = std::min(low, at[1]);
    high = std::max(high, at[1]);
  }
  if (limitSide_ == 1) low = std::max(low, 0.0f), high = std::min(high, 1.0f);
  // A uniform that the program lacks has location -1, and GL ignores writes to it.
  const GLint segmentUniform = glGetUniformLocation(program, "drawSegment");
  const GLint startUniform = glGetUniformLocation(program, "segmentStart");
  const GLint lengthUniform = glGetUniformLocation(program, "segmentLength");
  const GLint pointsUniform = glGetUniformLocation(program, "segmentPoints");
  // The running distance at which the current segment begins. Skipped segments have no length, so
  // it stays right without them.
  float start = 0.0f;
  for (int k = 0; k < listCount_; ++k) {
    const float m = pathDistances_[std::size_t(k)];
    if (!(m > 0.0f)) continue;
    // The segment's strip of the image, as a pixel box of the canvas (a pixel wider all round).
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int c = 0; c < 4; ++c) {
      float f[3];
      // All four corners are needed because the image may be turned: the segment's strip is then
      // slanted, and its box has to enclose it.
      Apply(inverse, start + ((c & 1) ? m : 0.0f), (c & 2) ? high : low, 0.0f, f);
      x0 = std::min(x0, f[0] * float(canvasW)), x1 = std::max(x1, f[0] * float(canvasW));
      y0 = std::min(y0, f[1] * float(canvasH)), y1 = std::max(y1, f[1] * float(canvasH));
    }
    // The extra pixel makes the boxes of neighbouring segments overlap, so rounding leaves no gap
    // between them. Clamping to the view's rectangle keeps the draw out of the other views.
    const int bx0 = std::max(left, int(std::floor(x0)) - 1);
    const int by0 = std::max(bottom, int(std::floor(y0)) - 1);
    const int bx1 = std::min(right, int(std::ceil(x1)) + 1);
    const int by1 = std::min(top, int(std::ceil(y1)) + 1);
    if (bx1 > bx0 && by1 > by0) {
      const Point3* p = &pathSegments_[std::size_t(4 * k)];
      const float points[12] = {p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z,
                                p[2].x, p[2].y, p[2].z, p[3].x, p[3].y, p[3].z};
      glUseProgram(program);
      // Segments are numbered from 1 because 0 is the value restored after the loop for passes
      // that aren't tied to a segment.
      glUniform1i(segmentUniform, k + 1);
      glUniform1f(startUniform, start);
      glUniform1f(lengthUniform, m);
      glUniform3fv(pointsUniform, 4, points);
      glUseProgram(0);
      glScissor(bx0, by0, bx1 - bx0, by1 - by0);
      core.RunCprPass();
    }
    start += m;
  }
  // Uniform values stay in the program object, so without this reset a later whole-view pass would
  // still carry the last segment's number. The scissor box goes back to the view's rectangle for
  // the same reason.
  glUseProgram(program);
  glUniform1i(segmentUniform, 0);
  glUseProgram(0);
  glScissor(left, bottom, right - left, top - bottom);
}

void WindowCpr::Render(MemoryInterface* target, MemoryInterface* destination) {
  ViewHost* host = Host();
  if (!manager_ || !host) return;
  vxViewCoreInterface* core = host->GetRenderCore();
  if (!core) return;
  const FrameRect rect = CurrentFrameRect();
  MemoryInterface* r = BeginFrame(*core, target, rect);
  // The result is not needed: when there is nothing to draw, the frame that was begun must still
  // be finished.
  DrawCprPass();
  CprViewHost* cpr = CprHost();
  // No readback while the left button is down, unless a position map was requested or the value
  // image is switched on.
  if (cpr && ((!leftDown_ && IsActive()) || positionMapRequest_ || ValueImageSwitch))
    cpr->ReadPositionMapCpr(this, r, rect.x, rect.y, rect.w, rect.h);
  FinishFrame(*core, r, target, destination, rect);
}

void WindowCpr::DrawLockAndMarker() {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  if (locked_) {
    float at[3];
    float viewport[16];
    GetViewportMatrix(viewport);
    Apply(viewport, 0.01f, 0.9f, 0.0f, at);
    // NDC is 2 wide, so these are the sizes of one canvas pixel; the black copy sits one pixel
    // right and down so that the text stays legible on bright images.
    const float px = 2.0f / float(CanvasWidth()), py = 2.0f / float(CanvasHeight());
    const TextStyle shadow{"Consolas", 16, 0.0f, 0.0f, 0.0f};
    const TextStyle cyan{"Consolas", 16, 0.0f, 1.0f, 1.0f};
    gl->DrawText(at[0] + px, at[1] - py, shadow, "LOCK LINE");
    gl->DrawText(at[0], at[1], cyan, "LOCK LINE");
  }
  if (markerShown_) {
    const Point3 p{marker_[0], marker_[1], 0.0f};
    gl->SetColor(1.0f, 0.0f, 0.0f);
    gl->SetPointSize(3.0f);
    gl->DrawPoints(&p, 1);
  }
}

void WindowCpr::DrawOverlayGl() {
  if (!IsShown()) return;
  WindowBase::DrawOverlayGl();  // the window frame
  DrawLockAndMarker();
}

void WindowCpr::DrawOverlayGdi(platform::DrawDC& dc) {
  if (!IsShown()) return;
  DrawCaption(dc);
  DrawWindowLevelGdi(dc);
  DrawCornerTexts(dc);
}

// ---- mouse ----

int WindowCpr::OnLButtonDown(std::uint32_t flags, platform::Point point) {
  int result = WindowMpr::OnLButtonDown(flags, point);
  // The pick is added to what the base view does with the press, and it marks the event as handled
  // only when the band was hit.
  if (flags & 8) {
    Point3 p;
    if (PickVolumePoint(p, point)) {
      if (CprViewHost* host = CprHost()) host->SetPickedVolumePoint(p);
      result |= 1;
    }
  }
  return result;
}

int WindowCpr::OnMouseWheel(std::uint32_t, int delta, platform::Point point) {
  if (!HitTest(point)) return 0;
  const int wheel = std::int16_t(std::uint16_t(delta & 0xFFFF));
  if (cprMode_ == 4) {
    if (manager_) manager_->AddCprOffsetAll(wheel > 0 ? 0.1f : -0.1f);
  } else {
    // A wheel step turns the band by about 5 degrees, so 72 steps make a full turn. Anything but a
    // positive wheel value turns it back.
    RotateCpr(wheel > 0 ? 0.0872664600610733f : -0.0872664600610733f);
  }
  Invalidate();
  return 1;
}

int WindowCpr::OnRButtonDown(std::uint32_t flags, platform::Point point) {
  if (cornerTexts_.HitTest(4, point)) return 1;
  int result = WindowMpr::OnRButtonDown(flags, point);
  // Operation 5 belongs to the label manager, as in OnLeftDrag, and must not be replaced by the
  // right button's own operation.
  if (operation_ == 5) return result;
  // Both buttons together zoom; the right button alone adjusts window and level.
  operation_ = leftDown_ && rightDown_ ? 3 : 1;
  SetOperationCursor(operation_, 1);
  return result | 1;
}

int WindowCpr::OnLeftDrag(std::uint32_t flags, platform::Point point) {
  if (!HitTest(point)) return 0;
  switch (operation_) {
    case 1:
      DragWindowLevel(point);
      SelectCursor(6, 1);
      return 1;
    case 2:
      PanByDrag(point);
      Invalidate();
      SelectCursor(2, 1);
      return 1;
    case 3: {
      // The factor is applied to the current matrix on each mouse move, whereas panning restarts
      // from the matrix saved for the drag.
      const float factor = ZoomDragFactor(point, 1.05f, 0.95f);
      ZoomCpr(factor);
      Invalidate();
      return 1;
    }
    case 5: {
      LabelManager* labels = Host() ? Host()->GetLabelManager() : nullptr;
      return labels ? labels->OnMouseMove(this, flags, point) : 0;
    }
    case 10:
      // Each mouse move turns by a fixed step of about 5 degrees. Only the vertical direction
      // counts, and a move without vertical change turns the positive way.
      RotateAboutViewAxis(point.y > lastPoint_.y ? -0.0872664600610733f : 0.0872664600610733f);
      Invalidate();
      SelectCursor(12, 1);
      return 1;
    default: SelectCursor(0, 0); return 0;
  }
}

int WindowCpr::OnRightDrag(std::uint32_t flags, platform::Point point) {
  // OnRButtonDown has already chosen the operation, so both buttons can share one switch.
  return OnLeftDrag(flags, point);
}

// ---- context menus ----

// The items whose texts the views set or check; the flip, reset and close items are the menu
// resource's and the canvas window's.
std::vector<MprMenuEntry> CprContextMenuTemplate() {
  // These ids must match the ones in PrepareContextMenu, which finds the items by id.
  return {{32875, "移动", false},     {32878, "缩放", false},       {32879, "旋转", false},
          {32891, "窗宽窗位", false}, {32877, "最大化窗口", false}, {32917, "锁定曲线", false}};
}

std::vector<MprMenuEntry> BatchContextMenuTemplate() {
  return {{32952, "移动", false},
          {32953, "缩放", false},
          {32955, "旋转", false},
          {32954, "窗宽窗位", false},
          {32951, "最大化窗口", false}};
}

const MenuPopup* WindowCpr::GetContextMenu() const {
  return HostPopup(type_ == 512 ? kBatchPopup : kCprPopup);
}

void WindowCpr::PrepareContextMenu(std::vector<MprMenuEntry>& menu) const {
  const bool batch = type_ == 512;
  // Tool -> item: 10 rotate, 3 zoom, 2 pan, 1 window/level.
  const int pan = batch ? 32952 : 32875, zoom = batch ? 32953 : 32878;
  const int rotate = batch ? 32955 : 32879, level = batch ? 32954 : 32891;
  const int current = tool_ == 10  ? rotate
                      : tool_ == 3 ? zoom
                      : tool_ == 2 ? pan
                      : tool_ == 1 ? level
                                   : -1;
  for (MprMenuEntry& e : menu) {
    // Only the four tool items have their check mark rewritten; with any other tool active,
    // current is -1 and all four are cleared.
    if (e.id == pan || e.id == zoom || e.id == rotate || e.id == level) e.checked = e.id == current;
    if (e.id == (batch ? 32951 : 32877)) e.text = maximised_ ? "恢复窗口" : "最大化窗口";
    // The text names what a click will do, not the present state. The batch menu has no lock item.
    if (!batch && e.id == 32917) e.text = locked_ ? "解锁曲线" : "锁定曲线";
  }
}

void WindowCpr::ToggleMaximise(int) {
  if (manager_) manager_->SetActiveWindow(this);
  // The crossed use of height and width keeps the image undistorted: the size on screen changes by
  // 1 / (2 * savedW_ * savedH_) on both axes. A 0.5 x 0.5 view is shown twice as large, a 0.5 x 1
  // view unchanged.
  const float sx = 2.0f * savedH_, sy = 2.0f * savedW_;
  std::intptr_t state;
  float s[16];
  if (!maximised_) {
    if (cprMode_ != 4) {
      BuildScale4x4(s, sx, sy, 1.0f);
      PostMultiply4x4(viewMatrix_, s);
    }
    maximised_ = 1;
    x_ = 0.0f, y_ = 0.0f, w_ = 1.0f, h_ = 1.0f;
    state = kViewMaximised;
  } else {
    // Applies the exact inverse of the scale used when maximising, which needs the saved size to
    // be unchanged in between. The zero tests protect the divisions.
    if (cprMode_ != 4 && sx != 0.0f && sy != 0.0f) {
      BuildScale4x4(s, 1.0f / sx, 1.0f / sy, 1.0f);
      PostMultiply4x4(viewMatrix_, s);
    }
    maximised_ = 0;
    x_ = savedX_, y_ = savedY_, w_ = savedW_, h_ = savedH_;
    state = kViewRestored;
  }
  // The cross-section wasn't rescaled above; its matrix is built and captured anew for the new
  // rectangle.
  if (cprMode_ == 4) {
    matrixBuilt_ = 0;
    orientationCaptured_ = 0;
  }
  SendToHost(WM_VIEW_TOOL_CHANGED, std::uintptr_t(GetId()), state);
  Invalidate();
  ClearCprMarker();
}

}  // namespace vx::tridex
