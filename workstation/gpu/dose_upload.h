// The GPU side of the Kalvor dose tool's source list: the sources written into the core's dose
// point buffer, which the dose passes read through "kvPoints" (six floats per source).
//
// Contract: UI thread only, with the render context of the core current.
#pragma once

#include <cstdint>

#include "workstation/render/dose_source.h"

namespace vx::tridex {

class vxViewCoreInterface;

// Writes the list's sources (count x 24 bytes, from offset 0) into the texture buffer of memory
// type 12. A buffer too small for them is made large enough first, so the passes never read a
// shorter list than the one they are told about. Texture unit 1 is left active with the buffer
// texture bound; the buffer binding is cleared. 0, or -1 when the core has no dose point buffer.
std::int32_t UploadKalvorSources(const KalvorSourceList& list, vxViewCoreInterface& core);

}  // namespace vx::tridex
