// Rectangles at the Qt boundary.
#pragma once

#include <QRect>

#include "platform/geometry.h"

namespace platform {

inline Rect FromQRect(const QRect& r) {
  return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

}  // namespace platform
