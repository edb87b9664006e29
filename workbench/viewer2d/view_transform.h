// The 2D viewer's view transform: a column-major 4x4 matrix M that maps an image point (column,
// row, 0, 1) to view coordinates (pixels of the picture area, x to the right, y downwards). Every
// change composes a new factor on the left of M, so it acts after what was there:
//   fit        T(w/2, h/2) S(s) T(-c/2, -r/2), s = 0.95 min(w/c, h/r)
//   relayout   T(w/2, h/2) S(s) T(-W/2, -H/2) M   (the picture keeps its place to the centre)
//   pan        T(dx, dy) M
//   zoom       T(w/2, h/2) S(f) T(-w/2, -h/2) M   (always about the view centre)
//   rotate     T(w/2, h/2) R(a - b) T(-w/2, -h/2) M
//   flip       T(P) S(-1, 1) T(-P) M, P the image centre in the view
// Plain functions on float[16]; no state, any thread.
#pragma once

#include "platform/geometry.h"

namespace vx {

// T(x, y, 0) and S(sx, sy, 1).
void MakeTranslation(float* m, float x, float y);
void MakeScale(float* m, float sx, float sy);
// result = T(cx, cy) middle T(-cx, -cy): `middle` applied about the point (cx, cy).
void AboutPoint(float* result, const float* middle, float cx, float cy);

// The fitted view of a columns x rows frame in a w x h view: centred, 5 percent margin on the
// tighter side, a pixel drawn `pixelAspect` times as wide as high (its true proportions,
// FileEntity::GetPixelAspect). Identity when a size is not positive.
void FitViewMatrix(float* m, int columns, int rows, int w, int h, float pixelAspect = 1.0f);

// The scale a relayout from W x H to w x h applies: the smaller of w/W and h/H when both grow,
// else the larger.
float RelayoutScale(int oldW, int oldH, int w, int h);
// M after a relayout from W x H to w x h (nothing when the sizes are equal or not positive).
void RelayoutViewMatrix(float* m, int oldW, int oldH, int w, int h);

// M after the pointer moved from `last` to `point` while panning (nothing when equal).
void PanViewMatrix(float* m, platform::Point last, platform::Point point);

// M zoomed by f about the centre of a w x h view.
void ZoomViewMatrix(float* m, float f, int w, int h);
// The factor one mouse move of a zoom drag applies: 1.025 moving up, 0.975 down, else 1.
float ZoomDragFactor(platform::Point last, platform::Point point);

// M turned about the view centre by the angle the pointer swept from `last` to `point` around
// C = (w div 2, h div 2) (nothing when the points are equal).
void RotateViewMatrix(float* m, platform::Point last, platform::Point point, int w, int h);

// M mirrored left-right about the vertical view line through the image centre.
void FlipViewMatrix(float* m, int columns, int rows);

// Image point of a view point: inverse(M) (x, y, 0, 1); `inverse` is InvertMatrix4x4 of M.
void ViewToImage(float* image3, const float* inverse, float x, float y);
// View point of an image point: M (x, y, 0, 1).
void ImageToView(float* view3, const float* m, float x, float y);

// The image length of a 128-pixel horizontal view step, times the spacing, over 128.
float MmPerScreenPixel(const float* m, float spacing);
// The same for pixels spacingX mm wide and spacingY mm high: the millimetres a screen pixel
// spans along the screen's rows, each image axis by its own spacing.
float MmPerScreenPixel(const float* m, float spacingX, float spacingY);

}  // namespace vx
