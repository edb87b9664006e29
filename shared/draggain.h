// Window/level dragging: the change per pixel of movement grows with the pointer's distance from
// the point where the drag started, so one drag allows both fine corrections and large sweeps.
// Horizontal movement changes the width (growing to the right), vertical movement the level
// (growing downwards).
#pragma once

#include "platform/geometry.h"

namespace vx {

// values[0] is the window width, values[1] the level.
//
// The pair for the pointer at `current` from the pair at the drag start. An element is written
// only when its coordinate differs from `previous`; otherwise it stays as it was.
void ApplyDragGain(float* result, platform::Point current, platform::Point start,
                   platform::Point previous, const float* startValues);

// Adds the change of one pointer step (previous -> current) to the pair in place, each element
// only when its coordinate changed. The gain follows the signed distance from the start, so
// movement left of or above the start always has gain 1.
void ApplyDragGainStep(float* values, platform::Point current, platform::Point start,
                       platform::Point previous);

}  // namespace vx
