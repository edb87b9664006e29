// The largest spacing of the dental cross-sections that keeps every one of them on the drawn
// path: the cross-sections lie at anchor + k * spacing for k from -before to after, and the path
// runs from 0 to pathLength (millimetres).
//
// Contract: a pure function, any thread.
#pragma once

namespace vx::tridex {

// At most `ceiling`, at least `floor`; `ceiling` when there is no path (a length of 0 or less) or
// no cross-section besides the anchor.
float SectionSpacingLimit(float pathLength, float anchor, int before, int after, float floor,
                          float ceiling);

}  // namespace vx::tridex
