// The record the 2D viewer builds for every call into a label or the label manager: the view
// transform both ways, the view size, the pointer state, the window that takes the labels'
// notices, the scale in millimetres and the shown frame.
//
// Screen points are pixels of the viewer's picture area (view coordinates: x to the right, y
// down), handed as platform::Point and converted with z = 0. Image points are pixel positions in
// the series' frames (column, row, 0). Matrices are column-major float 4x4 (shared/matrix4.h): a
// point (x, y, z) maps to (m0 x + m4 y + m8 z + m12, m1 x + m5 y + m9 z + m13, ...).
//
// The record is a plain value filled on the UI thread right before the call; nothing in it is
// owned. `window` and `series` are valid for the duration of that call only.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/geometry.h"
#include "shared/buffers.h"
#include "shared/matrix4.h"

namespace platform {
class MessageTarget;
}

namespace vx {

class FileEntity;

struct ViewContext {
  // Inverse of the view transform: view pixel -> image pixel.
  float screenToImage[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The view transform: image pixel -> view pixel.
  float imageToScreen[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::int32_t viewWidth = 0;
  std::int32_t viewHeight = 0;
  // The pointer at the previous mouse event (while drawing: the newest pointer position).
  platform::Point lastPoint;
  // Where the last button press happened.
  platform::Point dragStartPoint;
  // The viewer: labels send it WM_LABEL_* and WM_MARK_* (workbench/messages.h), synchronously.
  platform::MessageTarget* window = nullptr;
  // Millimetres covered by one view pixel at the current zoom.
  float mmPerScreenPixel = 1.0f;
  // The series' row spacing (second spacing value), 1.0 before a series is bound.
  float pixelSpacing = 1.0f;
  std::int32_t frameIndex = 0;
  // Device pixels per logical pixel of the screen (view points are device pixels): labels grow
  // their handle circles and grab distances by it, so they keep their size on a HiDPI screen.
  float pixelRatio = 1.0f;
  // The shown series, null before one is bound. Measuring labels take lengths through its
  // LengthInMm, which honours pixels that are not square.
  FileEntity* series = nullptr;

  // Fills both matrices from the view transform (image -> view); the inverse is computed here.
  void SetViewTransform(const float* imageToView) {
    for (int i = 0; i < 16; ++i) imageToScreen[i] = imageToView[i];
    InvertMatrix4x4(screenToImage, imageToView);
  }

  Point3 ToImage(float x, float y, float z = 0.0f) const {
    const float p[3] = {x, y, z};
    float r[3];
    TransformPoint3(r, p, screenToImage);
    return {r[0], r[1], r[2]};
  }
  Point3 ToImage(platform::Point p) const {
    return ToImage(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  Point3 ToScreen(const Point3& image) const {
    const float p[3] = {image.x, image.y, image.z};
    float r[3];
    TransformPoint3(r, p, imageToScreen);
    return {r[0], r[1], r[2]};
  }
  // A screen displacement in image space: the linear part of screen-to-image only, so the
  // translation cancels (body drags).
  Point3 DeltaToImage(int dx, int dy) const {
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    return {screenToImage[0] * fx + screenToImage[4] * fy,
            screenToImage[1] * fx + screenToImage[5] * fy,
            screenToImage[2] * fx + screenToImage[6] * fy};
  }
};

// A screen point rounded to the pixel grid as the labels' handles are: (x + 0.5, y + 0.5) taken
// down to whole pixels (floor, so points left of or above the view round the same way).
inline platform::Point RoundToHandle(const Point3& screen) {
  return {static_cast<int>(std::floor(screen.x + 0.5f)),
          static_cast<int>(std::floor(screen.y + 0.5f))};
}

}  // namespace vx
