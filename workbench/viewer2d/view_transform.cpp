/*
 * Builds and updates the column-major 4x4 matrix that maps image pixels to view pixels. One
 * function creates the fitted matrix. The pan, zoom, rotate, flip and relayout steps then multiply
 * their own factor onto its left, so each acts in view coordinates on top of what was there.
 * Several products write into one of their own operands, which MultiplyMatrix4x4 has to allow. The
 * caller keeps the matrix and supplies the previous pointer position or view size.
 */
#include "workbench/viewer2d/view_transform.h"

#include <algorithm>
#include <cmath>

#include "shared/matrix4.h"
#include "shared/utility.h"

namespace vx {

void MakeTranslation(float* m, float x, float y) {
  SetIdentity4x4(m);
  m[12] = x;
  m[13] = y;
}

void MakeScale(float* m, float sx, float sy) {
  SetIdentity4x4(m);
  m[0] = sx;
  m[5] = sy;
}

// The rightmost factor applies first: the point moves to the origin, `middle` acts, then it moves
// back, so (cx, cy) stays fixed.
void AboutPoint(float* result, const float* middle, float cx, float cy) {
  float to[16], back[16];
  MakeTranslation(to, cx, cy);
  MakeTranslation(back, -cx, -cy);
  MultiplyMatrix4x4(result, to, middle);
  MultiplyMatrix4x4(result, result, back);
}

void FitViewMatrix(float* m, int columns, int rows, int w, int h, float pixelAspect) {
  SetIdentity4x4(m);
  if (columns <= 0 || rows <= 0 || w <= 0 || h <= 0) return;
  // Written as a negated comparison so that NaN also falls back to square pixels.
  if (!(pixelAspect > 0.0f) || !std::isfinite(pixelAspect)) pixelAspect = 1.0f;
  // The tighter axis decides, with a 5% margin: 512 x 512 square pixels in a 1024 x 768 view give
  // min(2, 1.5) * 0.95 = 1.425.
  const float s = std::min(static_cast<float>(w) / (static_cast<float>(columns) * pixelAspect),
                           static_cast<float>(h) / static_cast<float>(rows)) *
                  0.95f;
  float scale[16], centre[16];
  MakeScale(scale, s * pixelAspect, s);
  MakeTranslation(centre, -static_cast<float>(columns) / 2.0f, -static_cast<float>(rows) / 2.0f);
  float t[16];
  MakeTranslation(t, static_cast<float>(w) / 2.0f, static_cast<float>(h) / 2.0f);
  MultiplyMatrix4x4(m, t, scale);
  MultiplyMatrix4x4(m, m, centre);
}

float RelayoutScale(int oldW, int oldH, int w, int h) {
  const float sx = static_cast<float>(w) / static_cast<float>(oldW);
  const float sy = static_cast<float>(h) / static_cast<float>(oldH);
  // Growth on both axes takes the smaller ratio, anything else the larger: 800 x 600 to 1600 x 900
  // gives 1.5, to 400 x 450 gives 0.75. Old sizes must be non-zero, which RelayoutViewMatrix
  // checks first.
  return sx > 1.0f && sy > 1.0f ? std::min(sx, sy) : std::max(sx, sy);
}

void RelayoutViewMatrix(float* m, int oldW, int oldH, int w, int h) {
  if (oldW <= 0 || oldH <= 0 || w <= 0 || h <= 0 || (oldW == w && oldH == h)) return;
  const float s = RelayoutScale(oldW, oldH, w, h);
  float t[16], scale[16], back[16];
  MakeTranslation(t, static_cast<float>(w) / 2.0f, static_cast<float>(h) / 2.0f);
  MakeScale(scale, s, s);
  MakeTranslation(back, -static_cast<float>(oldW) / 2.0f, -static_cast<float>(oldH) / 2.0f);
  float factor[16];
  MultiplyMatrix4x4(factor, t, scale);
  MultiplyMatrix4x4(factor, factor, back);
  MultiplyMatrix4x4(m, factor, m);
}

void PanViewMatrix(float* m, platform::Point last, platform::Point point) {
  if (point == last) return;
  float t[16];
  MakeTranslation(t, static_cast<float>(point.x - last.x), static_cast<float>(point.y - last.y));
  MultiplyMatrix4x4(m, t, m);
}

void ZoomViewMatrix(float* m, float f, int w, int h) {
  float scale[16], factor[16];
  MakeScale(scale, f, f);
  AboutPoint(factor, scale, static_cast<float>(w) / 2.0f, static_cast<float>(h) / 2.0f);
  MultiplyMatrix4x4(m, factor, m);
}

// Only the vertical direction counts, not the distance, so the zoom speed depends on how many
// moves arrive.
float ZoomDragFactor(platform::Point last, platform::Point point) {
  if (point.y < last.y) return 1.025f;
  if (point.y > last.y) return 0.975f;
  return 1.0f;
}

void RotateViewMatrix(float* m, platform::Point last, platform::Point point, int w, int h) {
  if (point == last) return;
  const platform::Point centre{w / 2, h / 2};
  const float a = VectorAngle(centre, point);
  const float b = VectorAngle(centre, last);
  float rotation[16], factor[16];
  BuildRotation4x4(rotation, a - b, 0.0f, 0.0f, 1.0f);
  AboutPoint(factor, rotation, static_cast<float>(w) / 2.0f, static_cast<float>(h) / 2.0f);
  MultiplyMatrix4x4(m, factor, m);
}

// Mirrors left to right on screen whatever the rotation, about the place where the image centre
// currently appears, so a panned picture stays put.
void FlipViewMatrix(float* m, int columns, int rows) {
  float centre[3];
  ImageToView(centre, m, static_cast<float>(columns) / 2.0f, static_cast<float>(rows) / 2.0f);
  float mirror[16], factor[16];
  MakeScale(mirror, -1.0f, 1.0f);
  AboutPoint(factor, mirror, centre[0], centre[1]);
  MultiplyMatrix4x4(m, factor, m);
}

void ViewToImage(float* image3, const float* inverse, float x, float y) {
  const float p[3] = {x, y, 0.0f};
  TransformPoint3(image3, p, inverse);
}

void ImageToView(float* view3, const float* m, float x, float y) {
  const float p[3] = {x, y, 0.0f};
  TransformPoint3(view3, p, m);
}

float MmPerScreenPixel(const float* m, float spacingX, float spacingY) {
  float inverse[16];
  InvertMatrix4x4(inverse, m);
  float a[3], b[3];
  ViewToImage(a, inverse, 0.0f, 0.0f);
  // Subtracting two mapped points cancels the translation. At zoom 2 with 0.5 mm spacing, 128 view
  // pixels span 64 image pixels or 32 mm, giving 0.25.
  ViewToImage(b, inverse, 128.0f, 0.0f);
  const float dx = (b[0] - a[0]) * spacingX, dy = (b[1] - a[1]) * spacingY;
  return std::sqrt(dx * dx + dy * dy) / 128.0f;
}

float MmPerScreenPixel(const float* m, float spacing) {
  return MmPerScreenPixel(m, spacing, spacing);
}

}  // namespace vx
