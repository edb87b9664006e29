// The shape label family's side of the host's shape-line operations: new contour lines of a
// manager, their points, curve and view.
//
// Contract: UI thread only. A line from NewLine belongs to the caller until a shape takes it
// (LabelInterface::AddLine).
#pragma once

#include "workstation/shell/show_work.h"

namespace vx::tridex {

// The one instance the render host installs (ShowWork::SetShapeLineAccess).
ShapeLineAccess& LabelShapeLines();

}  // namespace vx::tridex
