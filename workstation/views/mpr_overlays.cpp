// The aids of the slice views besides the cross-hair: the navigator box, the slice-position
// slider (GDI and GL), the scale bar, the overlay passes and the one-time snap of the view to
// the patient axes.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "platform/gui/resources.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_manager.h"
#include "workstation/render/corner_text.h"
#include "workstation/render/geometry_utils.h"
#include "workstation/render/view_styles.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {

namespace {

// Draws the helper graphics of a slice view in two passes, one in GL for the window frame,
// cross-hair and navigator, one in GDI for texts, slider and scale bar. The geometry rests on the
// plane through PlanePoint with the normal of GetSlicePlane, and on the volume box placed by
// ViewVolume. DrawSliderGdi stores the depth range it measured and DragSlider turns a mouse
// position back into a depth with it, so a drawing has to come before a drag. UpdateView turns
// frame_ once, before the matrices are built.
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;

// Angle in [0, 2 pi) of (x, y); vertical vectors pi/2 or 3 pi/2, a zero vector 0.
float QuadrantAngle(float x, float y) {
  if (x == 0.0f) {
    if (y > 0.0f) return kHalfPi;
    if (y < 0.0f) return 3.0f * kHalfPi;
    return 0.0f;
  }
  float a = std::atan2(y, x);
  if (a < 0.0f) a += 2.0f * kPi;
  return a;
}

// The drawing of the navigator: model space to canvas NDC (x, y).
struct NavigatorProjection {
  float q[16];      // O x G
  float centre[3];  // of the volume box in model space
  float box[16];    // T x S x P
  // The point is centred and turned first, then flattened obliquely: half of the depth r[2] is
  // added to both x and y, so a depth of 0.4 moves a point by 0.2 along each. After that the
  // matrix box scales and places the drawing, with z already dropped to 0.
  void Apply(const float* model, float* out) const {
    const float p[3] = {model[0] - centre[0], model[1] - centre[1], model[2] - centre[2]};
    float r[3];
    TransformPoint3(r, p, q);
    const float shifted[3] = {r[0] + r[2] * 0.5f, r[1] + r[2] * 0.5f, 0.0f};
    TransformPoint3(out, shifted, box);
  }
};

}  // namespace

// ---- overlay passes ----

void WindowMpr::OrientationLetterPlace(int side, float* place) const {
  // The side letters sit above the horizontal slice line, the right one left of the scale bar,
  // its ticks and the slider's track and handle; the top and bottom letters right of the vertical
  // line. The lines cross in the middle of the view until the user moves them; a line moved onto a
  // letter's place sends the letter to the other side of the middle.
  static constexpr float kPlaces[4][4] = {{0.0f, 0.5f, 6.0f, 24.0f},
                                          {1.0f, 0.5f, -28.0f, 24.0f},
                                          {0.5f, 0.0f, 6.0f, 21.0f},
                                          {0.5f, 1.0f, 6.0f, -3.0f}};
  constexpr float kHeight = 16.0f, kWidth = 10.0f, kGap = 4.0f;
  std::memcpy(place, kPlaces[side & 3], sizeof kPlaces[0]);
  if (crossMode_ != 1 || linePointCount_ == 0) return;
  int x0 = 0, y0 = 0, w = 0, h = 0;
  GetPixelOrigin(x0, y0);
  GetPixelSize(w, h);
  // The cross point in view pixels, y up, of this frame: the letters are drawn before the
  // cross-hair pass records it.
  const platform::Point cross = CrossPixelNow();
  // Canvas pixels count down from the top, while the view's origin and the letter offsets count up
  // from the bottom, hence the flip. With a canvas height of 600, y0 at 100 and the cross at row
  // 300, cy is 200.
  const float cx = float(cross.x - x0), cy = float(CanvasHeight() - cross.y - y0);
  if (side < 2) {
    const float top = 0.5f * float(h) + place[3];  // the text's top edge
    // The letter covers 16 pixels below top, and the line must stay 4 clear of both edges. In a
    // view 400 high top is 224, so a line between 204 and 228 moves the letter's top to 196, just
    // under the middle.
    if (cy > top - kHeight - kGap && cy < top + kGap) place[3] = -kGap;
  } else {
    const float left = 0.5f * float(w) + place[2];
    if (cx > left - kGap && cx < left + kWidth + kGap) place[2] = -kWidth - kGap - 2.0f;
  }
}

void WindowMpr::DrawOverlayGl() {
  WindowBase::DrawOverlayGl();  // the window frame
  // The base class has drawn the frame by now, so linked views and display level 2 keep it and
  // lose the cross-hair and navigator.
  if (linked_ || InfoDisplayLevel == 2) return;
  DrawCrossHair();
  DrawNavigatorBox();
}

void WindowMpr::DrawOverlayGdi(platform::DrawDC& dc) {
  if (linked_) return;
  if (InfoDisplayLevel != 2) {
    DrawCaption(dc);
    // The slider's track first: its strip would otherwise cover the scale bar's label.
    DrawSliderGdi(dc);
    DrawScaleBar(dc);
    DrawOrientationLetters2(dc);
    DrawWindowLevelGdi(dc);
    DrawThresholdRange(dc);
    DrawSliceNumber(dc);
  }
  DrawLockIcon(dc);
}

// ---- slice number ----

bool WindowMpr::SliceNumber(float& slice, int& count) const {
  const VolumeData* volume = SelectedVolume();
  ViewVolumeGeometry geometry;
  float n[3];
  if (!volume || !ViewVolume(geometry) || !GetSlicePlane(n)) return false;
  NormalizeVector3KeepZero(n);
  // One step of the paging (a voxel spacing on each axis) measured along the view axis.
  const float step = n[0] * n[0] * volume->spacing[0] + n[1] * n[1] * volume->spacing[1] +
                     n[2] * n[2] * volume->spacing[2];
  // Squaring the unit normal weights each spacing by its share of the direction: a normal of
  // (0.707, 0, 0.707) with spacings 0.5, 0.5 and 1.0 gives 0.75. The negated test also turns away
  // a zero normal and a NaN before step becomes a divisor.
  if (!(step > 1e-6f)) return false;
  float low = 1e30f, high = -1e30f;
  for (int i = 0; i < 8; ++i) {
    float c[3];
    TransformPoint3(c, DataBox::kCorners + 3 * i, geometry.fitting);
    const float d = c[0] * n[0] + c[1] * n[1] + c[2] * n[2];
    low = std::min(low, d);
    high = std::max(high, d);
  }
  float p[3];
  PlanePoint(p);
  count = std::max(1, int(std::lround((high - low) / step)));
  // The slice whose slab holds the plane; a plane on a boundary belongs to the slice above it.
  const float depth = (p[0] * n[0] + p[1] * n[1] + p[2] * n[2] - low) / step;
  // The small addition keeps a plane that rounding put just under a boundary in the slice above: a
  // depth of 11.9995 gives 13, as 12 does. At the far end of 160 slices a depth of 160 would give
  // 161, so the clamp holds it at count.
  slice = std::clamp(std::floor(depth + 1e-3f) + 1.0f, 1.0f, float(count));
  return true;
}

// Returns the number's box and writes its text position to at. Without a slice number the box is
// empty and at stays unwritten, so a caller has to check SliceNumber before using the position, as
// DrawSliceNumber does.
platform::Rect WindowMpr::SliceNumberBox(platform::DrawDC& dc, float* at) const {
  float slice = 0.0f;
  int count = 0;
  if (!SliceNumber(slice, count)) return {};
  const std::string text = platform::Format("%.0f/%d", double(slice), count);
  GetMprCornerPoint(*this, at);
  const platform::Font oldFont =
      dc.SelectFont(platform::Font(SliceNumberTextStyle.face, SliceNumberTextStyle.size));
  const platform::Size extent = dc.GetTextExtent(text);
  dc.SelectFont(oldFont);
  platform::Rect box{int(at[0]) - 1, int(at[1]) - 1, int(at[0]) + extent.cx + 1,
                     int(at[1]) + extent.cy + 1};
  // The corner texts and the window/level text share the bottom left corner: the number goes
  // up past whatever it would touch.
  std::vector<platform::Rect> others = cornerTexts_.Boxes(dc);
  float unused[3];
  if (WindowLevelTextShown) others.push_back(WindowLevelGdiBox(dc, unused));
  if (ThresholdTextShown) {
    OverlayPixel(0.0f, 0.0f, 4.0f, 48.0f, unused);
    const platform::Font font =
        dc.SelectFont(platform::Font(ThresholdTextStyle.face, ThresholdTextStyle.size));
    const platform::Size e = dc.GetTextExtent(
        platform::Format("Lo:%.0f Hi:%.0f", double(ThresholdLow), double(ThresholdHigh)));
    dc.SelectFont(font);
    others.push_back({int(unused[0]) - 1, int(unused[1]) - 1, int(unused[0]) + e.cx + 1,
                      int(unused[1]) + e.cy + 1});
  }
  constexpr int kGap = 2;
  // Each hit lifts the number to 2 pixels above the box it touched. It moves in no other
  // direction, so a box cannot hit twice, and one pass per box plus a final clear one is enough. A
  // number at 580 to 596 that meets a box with top 590 shifts by 8, to 572 to 588.
  for (std::size_t pass = 0; pass <= others.size(); ++pass) {
    const auto hit = std::find_if(others.begin(), others.end(), [&](const platform::Rect& o) {
      return box.left < o.right + kGap && o.left < box.right + kGap && box.top < o.bottom + kGap &&
             o.top < box.bottom + kGap;
    });
    if (hit == others.end()) break;
    const int shift = box.bottom - (hit->top - kGap);
    at[1] -= float(shift);
    box.top -= shift;
    box.bottom -= shift;
  }
  return box;
}

void WindowMpr::DrawSliceNumber(platform::DrawDC& dc) {
  float slice = 0.0f;
  int count = 0;
  if (!SliceNumber(slice, count)) return;
  float at[3];
  // The returned box is not needed here, just the position after the dodging. Text format and
  // style have to match those in SliceNumberBox, or the measured size no longer fits what is
  // drawn.
  SliceNumberBox(dc, at);
  DrawStyledText(dc, at, platform::Format("%.0f/%d", double(slice), count), SliceNumberTextStyle);
}

// ---- navigator ----

std::vector<Point3> WindowMpr::NavigatorPolygon() const {
  std::vector<Point3> out;
  const VolumeData* volume = SelectedVolume();
  ViewVolumeGeometry geometry;
  if (!volume || !ViewVolume(geometry)) return out;
  float corners[8][3];
  for (int i = 0; i < 8; ++i)
    TransformPoint3(corners[i], DataBox::kCorners + 3 * i, geometry.fitting);
  float low[3], high[3];
  for (int a = 0; a < 3; ++a) {
    low[a] = high[a] = corners[0][a];
    for (int i = 1; i < 8; ++i)
      low[a] = std::min(low[a], corners[i][a]), high[a] = std::max(high[a], corners[i][a]);
  }
  static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                        {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  float p[3], n[3];
  PlanePoint(p);
  GetSlicePlane(n);
  for (const auto& edge : kEdges) {
    const float* a = corners[edge[0]];
    const float* b = corners[edge[1]];
    float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    NormalizeVector3KeepZero(e);
    const float en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
    // With e and n of unit length en is the cosine between them, so edges within about 0.6 degrees
    // of the plane drop out before the division. A zero-length edge stays zero and is skipped here
    // too.
    if (std::fabs(en) < 0.01f) continue;
    const float t = ((p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1] + (p[2] - a[2]) * n[2]) / en;
    const Point3 x{a[0] + t * e[0], a[1] + t * e[1], a[2] + t * e[2]};
    const float xs[3] = {x.x, x.y, x.z};
    bool inside = true;
    // t is a length along the endless line of the edge and is not limited to the edge; the bounds
    // of the box do that. The slack grows with the box, 0.025 at an extent of 250, so rounding
    // does not lose points on the faces.
    for (int k = 0; k < 3; ++k) {
      const float slack = 1e-4f * std::max(1.0f, high[k] - low[k]);
      if (xs[k] < low[k] - slack || xs[k] > high[k] + slack) inside = false;
    }
    if (!inside) continue;
    // A plane through a corner meets three edges there; the polygon takes it once.
    bool seen = false;
    for (const Point3& q : out)
      if (std::fabs(q.x - x.x) + std::fabs(q.y - x.y) + std::fabs(q.z - x.z) < 1e-3f) seen = true;
    if (!seen && out.size() < 6) out.push_back(x);
  }
  // Sorted by the angle around the plane point, in the plane (as the navigator draws them).
  float u[3], v[3];
  // The helper axis is x unless the normal itself lies near x, when y takes over: the cross
  // product with a nearly parallel vector would leave no usable direction. u and v then span the
  // plane.
  const float ref[3] = {std::fabs(n[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(n[0]) < 0.9f ? 0.0f : 1.0f,
                        0.0f};
  CrossProduct3(u, n, ref);
  NormalizeVector3KeepZero(u);
  CrossProduct3(v, n, u);
  std::vector<std::pair<float, Point3>> keyed;
  for (const Point3& q : out) {
    const float d[3] = {q.x - p[0], q.y - p[1], q.z - p[2]};
    keyed.push_back({QuadrantAngle(d[0] * u[0] + d[1] * u[1] + d[2] * u[2],
                                   d[0] * v[0] + d[1] * v[1] + d[2] * v[2]),
                     q});
  }
  // The edges were visited in table order, which can make the outline cross itself;
  // DrawNavigatorBox draws the points as a triangle fan and needs them in turn.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

void WindowMpr::DrawNavigatorBox() {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  const VolumeData* volume = SelectedVolume();
  ViewVolumeGeometry geometry;
  if (!gl || !volume || !ViewVolume(geometry)) return;
  NavigatorProjection nav;
  float o[16], g[16];
  SetIdentity4x4(o);
  vx::tridex::BuildOrientationMatrix(o, 2);
  SetIdentity4x4(g);
  const float extent = float(volume->size[0]) * volume->spacing[0];
  // The scale makes the volume's extent along x one unit long, 1/300 for 300 voxels of 1.0, so
  // volumes of different size are drawn equally wide. A zero extent falls back to 1 instead of
  // becoming a divisor.
  const float k = extent > 0.0f ? 1.0f / extent : 1.0f;
  g[0] = g[5] = g[10] = k;
  MultiplyMatrix4x4(nav.q, o, g);
  float corners[8][3];
  for (int i = 0; i < 8; ++i)
    TransformPoint3(corners[i], DataBox::kCorners + 3 * i, geometry.fitting);
  for (int a = 0; a < 3; ++a) {
    float lo = corners[0][a], hi = corners[0][a];
    for (int i = 1; i < 8; ++i) lo = std::min(lo, corners[i][a]), hi = std::max(hi, corners[i][a]);
    nav.centre[a] = 0.5f * (lo + hi);
  }
  // Square units on the canvas, scaled to the view width and moved to the anchor.
  float p[16], s[16], t[16], ts[16], viewport[16], anchor[3];
  SetIdentity4x4(p);
  // This acts first in T x S x P and scales x by height over width, because one NDC unit covers
  // more pixels across a wide canvas than down it. At 1600 by 800 the factor is 0.5.
  p[0] = float(CanvasHeight()) / float(CanvasWidth());
  SetIdentity4x4(s);
  s[0] = s[5] = s[10] = 0.07f * 1.5f * w_;
  GetViewportMatrix(viewport);
  const float unit[3] = {0.85f, 0.15f, 0.0f};
  TransformPoint3(anchor, unit, viewport);
  SetIdentity4x4(t);
  t[12] = anchor[0], t[13] = anchor[1];
  MultiplyMatrix4x4(ts, t, s);
  MultiplyMatrix4x4(nav.box, ts, p);
  Point3 projected[8];
  for (int i = 0; i < 8; ++i) {
    float r[3];
    nav.Apply(corners[i], r);
    projected[i] = {r[0], r[1], 0.0f};
  }
  gl->SetColor(0.2f, 0.2f, 0.2f);
  gl->SetLineWidth(1.0f);
  const std::int32_t* faces = DataBox::kIndices;
  for (int f = 0; f < 6; ++f) {
    const Point3 quad[4] = {projected[faces[4 * f]], projected[faces[4 * f + 1]],
                            projected[faces[4 * f + 2]], projected[faces[4 * f + 3]]};
    gl->DrawLineLoop(quad, 4);
  }
  const std::vector<Point3> polygon = NavigatorPolygon();
  float plane[3], centre[3];
  PlanePoint(plane);
  nav.Apply(plane, centre);
  std::vector<Point3> points;
  for (const Point3& q : polygon) {
    const float m[3] = {q.x, q.y, q.z};
    float r[3];
    nav.Apply(m, r);
    points.push_back({r[0], r[1], 0.0f});
  }
  if (points.size() >= 3) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    // The translucent face of the plane: fixed-function, with the canvas NDC as given.
    glUseProgram(0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4f(1.0f, 1.0f, 1.0f, 0.2f);
    glBegin(GL_TRIANGLE_FAN);
    for (const Point3& q : points) glVertex2f(q.x, q.y);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
  }
  gl->SetPointSize(3.0f);
  if (!points.empty()) {
    gl->SetColor(1.0f, 0.0f, 0.0f);
    gl->DrawPoints(points.data(), int(points.size()));
  }
  const Point3 c{centre[0], centre[1], 0.0f};
  gl->SetColor(0.0f, 1.0f, 0.0f);
  gl->DrawPoints(&c, 1);
}

// ---- slider ----

bool WindowMpr::SliderDepthRange(float& low, float& high) {
  float m[16];
  ComputeMatrix(m);
  low = 1e30f, high = -1e30f;
  for (int i = 0; i < 8; ++i) {
    float r[3];
    TransformPoint3(r, DataBox::kCorners + 3 * i, m);
    low = std::min(low, r[2]);
    high = std::max(high, r[2]);
  }
  return high - low >= 0.001f;
}

void WindowMpr::DrawSliderGdi(platform::DrawDC& dc) {
  if (!MprSliderEnabled || !sliderHover_) return;
  int w = 0, h = 0;
  GetPixelSize(w, h);
  if (w < 1 || h < 1) return;
  float a[3], b[3];
  OverlayPixel(1.0f, 0.0f, -14.0f, 0.0f, a);
  OverlayPixel(1.0f, 1.0f, -10.0f, 0.0f, b);
  dc.FillRect({int(a[0]), int(b[1]), int(b[0]), int(a[1])}, platform::Rgb(0x24, 0x24, 0x24));
  float low, high;
  if (!SliderDepthRange(low, high)) return;
  const float y = (GetSliceDepth() - low) / (high - low);
  float corner[3];
  // The 15 extra pixels put the top of the grip above the depth's height, so that its middle, y0 +
  // 15, lies on it. In a view 400 high with the slice halfway, the corner sits 215 above the
  // bottom and the handle 200.
  OverlayPixel(1.0f, 0.0f, -18.0f, float(h) * y + 15.0f, corner);
  const int x0 = int(corner[0]), y0 = int(corner[1]);
  const QImage icon = platform::LoadIconImage(435);
  if (!icon.isNull()) {
    dc.DrawIcon(x0, y0, icon);
  } else {
    // A plain grip where the icon resource is missing.
    dc.FillRect({x0 + 5, y0 + 11, x0 + 19, y0 + 19}, platform::Rgb(0xb0, 0xb0, 0xb0));
    dc.FillRect({x0 + 5, y0 + 14, x0 + 19, y0 + 16}, platform::Rgb(0x60, 0x60, 0x60));
  }
  sliderDepthMin_ = low;
  sliderDepthMax_ = high;
  sliderHandle_ = {x0 + 12, y0 + 15};
}

void WindowMpr::DragSlider(platform::Point point) {
  const float canvas = float(CanvasHeight());
  const float e = canvas * h_;
  if (!(e > 0.0f)) return;
  // top is the pixel row of the view's upper edge, counted from the top of the canvas, and f grows
  // from the bottom of the view upwards. With a canvas of 800 and y_ and h_ at 0.5, e is 400 and
  // top is -1; row 199 then gives 199/400.
  const float top = canvas - canvas * y_ - 1.0f - e;
  const float f = (e - (float(point.y) - top) - 1.0f) / e;
  const float depth = f * (sliderDepthMax_ - sliderDepthMin_) + sliderDepthMin_;
  RefreshMatrices();
  const Point3 cp = CrossPoint();
  const float c[3] = {cp.x, cp.y, cp.z};
  float ndc[3], inverse[16], r[3];
  TransformPoint3(ndc, c, modelViewMatrix_);
  // Just the depth is replaced: x and y in view space stay, so the cross point travels along the
  // view axis and keeps its place on the screen. Both directions need a fresh modelViewMatrix_,
  // hence the refresh above.
  ndc[2] = depth;
  InverseModelView(inverse);
  TransformPoint3(r, ndc, inverse);
  SetCrossPoint({r[0], r[1], r[2]});
  NotifyDepthFollow();
}

void WindowMpr::DrawSliderGl(float fraction) {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  const float W = float(CanvasWidth()), H = float(CanvasHeight());
  // The strip is 20 pixels wide, and 2/W converts pixels to canvas NDC, which gives 0.04 on a
  // canvas of 1000. The handle reaches 15 pixels above and below hy.
  const float s2 = 2.0f * (20.0f / W);
  const float b = 2.0f * (x_ + w_) - 1.0f - s2;
  const float hy = 2.0f * y_ - 1.0f + 2.0f * h_ * fraction;
  gl->SetColor(0.0f, 1.0f, 0.0f);
  gl->SetLineWidth(1.0f);
  const Point3 lines[4] = {
      {b, 2.0f * y_ - 1.0f, 0}, {b, 2.0f * (y_ + h_) - 1.0f, 0}, {b, hy, 0}, {b + s2, hy, 0}};
  gl->DrawLines(lines, 4);
  const Point3 box[4] = {{b + 4.0f / W, hy - 30.0f / H, 0},
                         {b + s2 - 4.0f / W, hy - 30.0f / H, 0},
                         {b + s2 - 4.0f / W, hy + 30.0f / H, 0},
                         {b + 4.0f / W, hy + 30.0f / H, 0}};
  gl->DrawLineLoop(box, 4);
}

// ---- scale bar ----

void WindowMpr::DrawScaleBar(platform::DrawDC& dc) {
  RefreshMatrices();
  const float spacing = GetPixelSpacing();
  if (!(spacing > 0.0f)) return;
  int w = 0, h = 0;
  GetPixelSize(w, h);
  if (w < 1 || h < 1) return;
  const int d = ChooseScaleBarLength(float(h), spacing);
  if (d <= 0) return;
  // spacing is the length one pixel covers, so 100 mm at 0.5 mm per pixel make a bar of 200
  // pixels. Starting at half the view height plus half of that centres the bar vertically.
  const int length = int(float(d) / spacing);
  float top[3];
  OverlayPixel(1.0f, 0.0f, -5.0f, float(length / 2) + float(h) / 2.0f, top);
  const int c = int(top[0]), y = int(top[1]);
  const platform::Pen oldPen =
      dc.SelectPen({platform::PenStyle::Solid, 1, platform::Rgb(255, 255, 255)});
  const platform::BkMode oldMode = dc.SetBkMode(platform::BkMode::Transparent);
  dc.MoveTo(c - 5, y);
  dc.LineTo(c, y);
  dc.LineTo(c, y + length);
  dc.LineTo(c - 6, y + length);
  const int tick = length / 5;
  for (int k = 1; k <= 4; ++k) {
    dc.MoveTo(c - 3, y + k * tick);
    dc.LineTo(c, y + k * tick);
  }
  const std::string text = platform::Format("%dmm", d);
  const platform::Font oldFont =
      dc.SelectFont(platform::Font(OverlayTextStyle.face, OverlayTextStyle.size));
  const platform::COLORREF oldColour = dc.SetTextColor(platform::Rgb(255, 255, 255));
  const platform::Size extent = dc.GetTextExtent(text);
  dc.TextOut(c - extent.cx, y - 16, text);
  dc.SetTextColor(oldColour);
  dc.SelectFont(oldFont);
  dc.SetBkMode(oldMode);
  dc.SelectPen(oldPen);
}

// ---- snap to the patient axes ----

void WindowMpr::UpdateView(float*) {
  if (viewSnapped_) return;
  ViewVolumeGeometry volume;
  // Without a volume the flag stays clear, so each later refresh tries again until there is an
  // orientation to snap to.
  if (!ViewVolume(volume)) return;
  float m[16];
  PatientToScreenRotation(frame_, volume.patientOrientation, m);
  static constexpr float kDirections[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                              {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  int left = 0, right = 0, low = 0, high = 0;
  float sx[6], sy[6];
  // sx and sy hold where each of the six directions points on the screen; the depth part is not
  // needed. The next loop keeps the index of the furthest one per side, and on a tie the lower
  // index stays.
  for (int i = 0; i < 6; ++i) {
    const float* d = kDirections[i];
    sx[i] = m[0] * d[0] + m[4] * d[1] + m[8] * d[2];
    sy[i] = m[1] * d[0] + m[5] * d[1] + m[9] * d[2];
  }
  for (int i = 1; i < 6; ++i) {
    if (sx[i] < sx[left]) left = i;
    if (sx[i] > sx[right]) right = i;
    if (sy[i] < sy[low]) low = i;
    if (sy[i] > sy[high]) high = i;
  }
  const int k = orientationKind_;
  // Turns: 'P' pitch, 'R' roll, 'Y' yaw, each with its angle.
  struct Turn {
    char axis;
    float angle;
  };
  struct Row {
    int left, right, low, high, kind;  // kind 0: any; -3: not 3
    Turn turns[3];
  };
  constexpr float P = kPi, H = kHalfPi;
  static const Row kTable[] = {
      {3, 2, 4, 5, 3, {{'Y', P}}},
      {3, 2, 4, 5, 2, {{'Y', H}}},
      {3, 2, 5, 4, 0, {{'Y', P}, {'P', P}}},
      {3, 2, 1, 0, 1, {{'R', H}}},
      {3, 2, 0, 1, 0, {{'R', -H}, {'Y', P}}},
      {2, 3, 4, 5, 2, {{'Y', -H}}},
      {2, 3, 5, 4, 2, {{'Y', H}, {'P', P}}},
      {2, 3, 1, 0, 0, {{'R', -H}, {'Y', P}}},
      {2, 3, 0, 1, 0, {{'R', -H}}},
      {4, 5, 2, 3, 0, {{'R', -H}}},
      {4, 5, 1, 0, 0, {{'R', H}, {'Y', P}}},
      {4, 5, 0, 1, 0, {{'R', H}}},
      {5, 4, 2, 3, 3, {{'R', H}, {'P', P}, {'Y', P}}},
      {5, 4, 2, 3, -3, {{'P', P}, {'R', H}}},
      {5, 4, 3, 2, 0, {{'R', H}}},
      {5, 4, 1, 0, 3, {{'R', H}, {'P', P}}},
      {5, 4, 1, 0, -3, {{'R', -H}}},
      {5, 4, 0, 1, 0, {{'P', P}, {'R', -H}}},
      {0, 1, 5, 4, 3, {{'P', P}, {'Y', H}}},
      {0, 1, 5, 4, 2, {{'P', P}}},
      {0, 1, 4, 5, 3, {{'Y', H}}},
      {0, 1, 2, 3, 0, {{'P', P}}},
      {1, 0, 5, 4, 0, {{'R', P}}},
      {1, 0, 4, 5, 3, {{'Y', -H}}},
      {1, 0, 4, 5, 2, {{'Y', P}}},
      {1, 0, 3, 2, 0, {{'Y', P}}},
      {1, 0, 2, 3, 1, {{'Y', P}, {'P', P}}},
  };
  // The first row that matches all four indices and the kind is applied. An identity m gives left
  // 0, right 1, low 2 and high 3, which selects a single pitch by pi. Without a matching row the
  // frame stays as it is.
  for (const Row& row : kTable) {
    if (row.left != left || row.right != right || row.low != low || row.high != high) continue;
    if (row.kind > 0 && row.kind != k) continue;
    if (row.kind < 0 && -row.kind == k) continue;
    // The turns run in the order of the row, and swapping two of them would in general give
    // another frame. Places left out of a row have axis 0 and turn nothing.
    for (const Turn& turn : row.turns) {
      if (turn.axis == 'P')
        frame_.RotateAboutSide(turn.angle);
      else if (turn.axis == 'R')
        frame_.RotateAboutForward(turn.angle);
      else if (turn.axis == 'Y')
        frame_.RotateAboutUp(turn.angle);
    }
    break;
  }
  Invalidate();
  // Set even when no row matched: a second snap could undo turns made since then by RotateFrame.
  viewSnapped_ = 1;
}

void ViewSideLetters(const WindowMpr& view, const float* patientOrientation, std::string& out) {
  float r[16];
  std::int32_t codes[6];
  PatientToScreenRotation(*view.GetViewFrame(), patientOrientation, r);
  ComputeOrientationCodes(r, codes);
  out.clear();
  // The first four of the six codes make up the result; out was emptied before, so no letters of
  // an earlier call remain.
  for (int i = 0; i < 4; ++i) out += OrientationLetter(codes[i]);
}

}  // namespace vx::tridex
