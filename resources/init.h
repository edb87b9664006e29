// The images and texts compiled into the programs register themselves when the program starts;
// calling this at start as well makes that explicit and is harmless when repeated.
#pragma once

namespace vx {

void InitResources();

}  // namespace vx
