/*
 * Shows a curve as a band swept sideways along one fixed direction: the reference direction turned
 * about z by cprAngle_. BuildStrip and ComputePathDistances supply the band's edge points and
 * segment lengths, and UpdateView picks the flip or turn that suits the edge letters. The wheel
 * and the slider change the angle. Since the letters depend on it, whatever changes the angle here
 * also clears orientationSettled_.
 */
#include "workstation/views/cpr_projected_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/render/view_styles.h"
#include "workstation/views/view_display.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

float Distance(const Point3& a, const Point3& b) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The direction turned by `angle` about z.
Point3 TurnAboutZ(const float* d, float angle) {
  // The z part is kept: a quarter turn takes (1, 0, 0) to (0, 1, 0).
  const float c = std::cos(angle), s = std::sin(angle);
  return {c * d[0] - s * d[1], s * d[0] + c * d[1], d[2]};
}

}  // namespace

WindowProjectCpr::WindowProjectCpr(WindowManager* manager) : WindowCpr(manager) {
  type_ = 2048;
  cprMode_ = 3;
}

void WindowProjectCpr::GetViewName(std::string& out) const {
  out = projectionParameter_ == 3 ? "CPR" : "Cast-CPR";
}

void WindowProjectCpr::RotateCpr(float delta) {
  WindowCpr::RotateCpr(delta);
  // Without clearing the flag first, UpdateView would return at once and keep the correction of
  // the old angle.
  orientationSettled_ = false;
  UpdateView(nullptr);
}

int WindowProjectCpr::OnMouseWheel(std::uint32_t, int delta, platform::Point point) {
  orientationSettled_ = false;
  if (!HitTest(point)) return 0;
  const int wheel = std::int16_t(std::uint16_t(delta & 0xFFFF));
  if (!manager_) return 1;
  // The step goes through the manager instead of changing this view alone. Mode 4 shifts by 0.1;
  // the other modes turn by 0.0174533 radians, one degree.
  if (cprMode_ == 4)
    manager_->AddCprOffsetAll(wheel <= 0 ? -0.1f : 0.1f);
  else
    manager_->RotateCprAll(wheel < 0 ? -0.0174533f : 0.0174533f);
  manager_->InvalidateAll();
  return 1;
}

// Moves each point along the band direction d until it lies in the plane through the first point
// at right angles to d, which relies on d having unit length. With d = (1, 0, 0) and first point
// (10, 0, 0), the point (14, 5, 7) has along = -4 and becomes (10, 5, 7).
void WindowProjectCpr::ProjectCurvePoints(const Point3* points, int n,
                                          std::vector<Point3>& out) const {
  out.clear();
  if (!points || n < 2) return;
  const Point3 d = TurnAboutZ(referenceDirection_, cprAngle_);
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const Point3& p = points[i];
    const float along =
        d.x * (points[0].x - p.x) + d.y * (points[0].y - p.y) + d.z * (points[0].z - p.z);
    out.push_back({p.x + d.x * along, p.y + d.y * along, p.z + d.z * along});
  }
}

// Builds two edge points for each distinct curve point, the minus side first. keptIndex_ maps
// input points to kept ones: for A, A, B it holds 0, 0, 1.
void WindowProjectCpr::BuildCurveStrip(const Point3* points, int n) {
  stripPoints_.clear();
  keptPoints_.clear();
  keptIndex_.assign(std::size_t(std::max(n, 0)), -1);
  if (!points || n < 2) return;
  for (int i = 0; i < n; ++i) {
    if (!keptPoints_.empty()) {
      const Point3& q = keptPoints_.back();
      const float dx = points[i].x - q.x, dy = points[i].y - q.y, dz = points[i].z - q.z;
      // Points closer than 0.001 to the last kept one are dropped, as they would give segments of
      // almost no length. Comparing with the kept point, not the previous input, lets a run of
      // tiny steps still add up to a new point.
      if (dx * dx + dy * dy + dz * dz < 1e-6f) {
        keptIndex_[std::size_t(i)] = int(keptPoints_.size()) - 1;
        continue;
      }
    }
    keptIndex_[std::size_t(i)] = int(keptPoints_.size());
    keptPoints_.push_back(points[i]);
  }
  if (keptPoints_.size() < 2) {
    keptPoints_.clear();
    return;
  }
  const Point3 d = TurnAboutZ(referenceDirection_, cprAngle_);
  const Point3 v{d.x * kCprHalfWidth, d.y * kCprHalfWidth, d.z * kCprHalfWidth};
  for (const Point3& p : keptPoints_) {
    stripPoints_.push_back({p.x - v.x, p.y - v.y, p.z - v.z});
    stripPoints_.push_back({p.x + v.x, p.y + v.y, p.z + v.z});
  }
}

void WindowProjectCpr::BuildStrip(const Point3* points, int n) { BuildCurveStrip(points, n); }

// Gives one length per pair of neighbouring kept points, so one fewer than the points. From (0, 0,
// 0) to (3, 0, 4) the length is 5 with projection parameter 3 and 4 otherwise.
void WindowProjectCpr::ComputePathDistances() {
  pathDistances_.clear();
  for (std::size_t i = 0; i + 1 < keptPoints_.size(); ++i) {
    const Point3 &a = keptPoints_[i], &b = keptPoints_[i + 1];
    // Projected along (1, 0, 0), which keeps z: only the z differences count.
    pathDistances_.push_back(projectionParameter_ == 3 ? Distance(a, b) : std::fabs(b.z - a.z));
  }
}

bool WindowProjectCpr::BuildCprPath() {
  // A projected band is never a cross-section: mode 4 draws nothing.
  if (cprMode_ == 4) {
    listCount_ = 0;
    stripPoints_.clear();
    return false;
  }
  return WindowCpr::BuildCprPath();
}

// Measures the curve with all points moved to the first point's y, so only x and z count: a step
// of (3, 7, 4) adds 5.
float WindowProjectCpr::GetCurveLength() const {
  if (curvePoints_.size() < 2) return 0.0f;
  const float y0 = curvePoints_[0].y;
  float sum = 0.0f;
  for (std::size_t i = 0; i + 1 < curvePoints_.size(); ++i) {
    const Point3 a{curvePoints_[i].x, y0, curvePoints_[i].z};
    const Point3 b{curvePoints_[i + 1].x, y0, curvePoints_[i + 1].z};
    sum += Distance(a, b);
  }
  return sum;
}

bool WindowProjectCpr::GetCprPlacement(float* out, const float* m) {
  // Written before the mode test, so out is a usable identity matrix even when false is returned.
  SetIdentity4x4(out);
  if (cprMode_ != 3) return false;
  return WindowCpr::GetCprPlacement(out, m);
}

// Divides the band's width, taken between the first pair of edge points, by its extent in canvas
// pixels, read from the inverted fit matrix. With m[4] = 0, m[5] = 0.5 and a height of 1000 the
// extent is 500, so a width of 100 gives 0.2. Returns -1 when there is no band or no extent.
float WindowProjectCpr::GetPixelSpacing() const {
  if (stripPoints_.size() < 2) return -1.0f;
  float m[16];
  InvertMatrix4x4(m, fitMatrix_);
  const float t = std::sqrt((m[5] * float(CanvasHeight())) * (m[5] * float(CanvasHeight())) +
                            (m[4] * float(CanvasWidth())) * (m[4] * float(CanvasWidth())));
  const float u = Distance(stripPoints_[0], stripPoints_[1]);
  return t > 0.0f ? u / t : -1.0f;
}

void WindowProjectCpr::UpdateView(float*) {
  if (orientationSettled_) return;
  LabelInterface* tool = GetCprTool();
  // Leaving here keeps orientationSettled_ false, so the choice is tried again once a label and a
  // volume are present.
  if (!tool || tool->GetType() != kLabelTypeNerveCpr || !SelectedVolume()) return;
  // The CPR view's table with its rows for (2, 3, 1, 0) and (3, 2, 1, 0) replaced.
  static constexpr OrientationRow kTable[] = {
      {0, 1, 2, 3, "v"},  {0, 1, 5, 4, "v"},  {1, 0, 5, 4, "hv"}, {1, 0, 4, 5, "h"},
      {1, 0, 3, 2, "h"},  {1, 0, 2, 3, "hv"}, {2, 3, 0, 1, "+"},  {2, 3, 1, 0, "+v"},
      {2, 3, 5, 4, "v"},  {3, 2, 4, 5, "h"},  {3, 2, 5, 4, "hv"}, {3, 2, 1, 0, "+"},
      {3, 2, 0, 1, "+h"}, {4, 5, 2, 3, "+h"}, {4, 5, 3, 2, "+"},  {4, 5, 1, 0, "-"},
      {4, 5, 0, 1, "-h"}, {5, 4, 2, 3, "-"},  {5, 4, 3, 2, "-h"}, {5, 4, 1, 0, "-h"},
      {5, 4, 0, 1, "-"}};
  SettleOrientation(kTable);
}

void WindowProjectCpr::DrawOrientationLetters2(platform::DrawDC&) {
  letters_[0] = letters_[1] = letters_[2] = letters_[3] = -1;
  LabelInterface* tool = GetCprTool();
  if (!tool || tool->GetType() != kLabelTypeNerveCpr || !SelectedVolume()) return;
  float frame[16];
  if (!GetCprFrame(frame) || !EdgeLabels(frame, letters_)) return;
  // Each place is a fraction of the view in x and y, then an offset that moves the letter inwards
  // from its edge, such as -14 at the right.
  static constexpr float kPlaces[4][4] = {{0.0f, 0.5f, 6.0f, 9.0f},
                                          {1.0f, 0.5f, -14.0f, 9.0f},
                                          {0.5f, 0.0f, -6.0f, 21.0f},
                                          {0.5f, 1.0f, -6.0f, -3.0f}};
  for (int side = 0; side < 4; ++side) {
    float at[3];
    OverlayPixel(kPlaces[side][0], kPlaces[side][1], kPlaces[side][2], -kPlaces[side][3], at);
    DrawOverlayTextAt(at, OrientationLetter(letters_[side]), OverlayTextStyle.size,
                      OverlayTextStyle.r, OverlayTextStyle.g, OverlayTextStyle.b);
  }
}

void WindowProjectCpr::DrawSliderGdi(platform::DrawDC& dc) {
  if (!MprSliderEnabled) return;
  int w = 0, h = 0;
  GetPixelSize(w, h);
  // The track and handle are set back up to 18 pixels from the right edge, so a narrower view has
  // no room for them.
  if (w <= 18 || h <= 0) return;
  float a[3], b[3];
  OverlayPixel(float(w - 14) / float(w), 0.0f, 0.0f, 0.0f, a);
  OverlayPixel(float(w - 10) / float(w), 1.0f, 0.0f, 0.0f, b);
  // The two corners may come in either order, so the rectangle is put in order with min and max.
  const int left = int(std::min(a[0], b[0])), top = int(std::min(a[1], b[1]));
  dc.FillRect(platform::Rect{left, top, int(std::max(a[0], b[0])), int(std::max(a[1], b[1]))},
              platform::Rgb(0x24, 0x24, 0x24));
  float icon[3];
  // The handle starts 15 pixels beyond the angle's place; sliderHandle_ below takes the 15 back
  // out. Half a turn at h = 400 gives (200 + 15) / 400 = 0.5375.
  OverlayPixel(float(w - 18) / float(w), (cprAngle_ / kTwoPi * float(h) + 15.0f) / float(h), 0.0f,
               0.0f, icon);
  // The handle: a light bar where the angle lies.
  dc.FillRect(platform::Rect{int(icon[0]), int(icon[1]), int(icon[0]) + 12, int(icon[1]) + 6},
              platform::Rgb(0xC8, 0xC8, 0xC8));
  sliderHandle_ = {int(icon[0]) + 12, int(icon[1]) + 15};
}

void WindowProjectCpr::DragSlider(platform::Point point) {
  if (!MprSliderEnabled) return;
  const float height = float(CanvasHeight());
  const float c = height * h_;
  if (!(c > 0.0f)) return;
  // The angle grows from the bottom of the view to the top. With height 400, y_ = 0 and h_ = 1, a
  // pointer at 198 gives (400 - 199 - 1) / 400 = 0.5, half a turn. At 399 the result is slightly
  // negative, which the clamp turns into 0.
  const float angle =
      (c - (float(point.y) - (height - height * y_ - 1.0f - c)) - 1.0f) / c * kTwoPi;
  cprAngle_ = std::clamp(angle, 0.0f, kTwoPi);
  orientationSettled_ = false;
}

int WindowProjectCpr::OnLeftDrag(std::uint32_t flags, platform::Point point) {
  if (!HitTest(point)) return 0;
  switch (operation_) {
    case 4:
    case 10:
      // Each move event turns by 0.008726646 radians, half a degree; only the direction relative
      // to lastPoint_ matters, not the distance.
      RotateAboutViewAxis(point.y > lastPoint_.y ? -0.008726646f : 0.008726646f);
      Invalidate();
      SelectCursor(12, 1);
      return 1;
    case 15:
      DragSlider(point);
      Invalidate();
      SelectCursor(15, 1);
      Notify(WM_VIEW_DRAG_STEP, 0, 0);
      return 1;
    default: return WindowCpr::OnLeftDrag(flags, point);
  }
}

// A linked view draws no overlay here. Display level 2 hides everything, and without a label only
// the caption is drawn.
void WindowProjectCpr::DrawOverlayGdi(platform::DrawDC& dc) {
  if (linked_) return;
  if (InfoDisplayLevel != 2) DrawCaption(dc);
  if (!GetCprTool() || InfoDisplayLevel == 2) return;
  DrawSliderGdi(dc);
  DrawScaleBar(dc);
  DrawOrientationLetters2(dc);
  DrawWindowLevelGdi(dc);
}

}  // namespace vx::tridex
