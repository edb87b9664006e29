// Copies of a file under a name nobody else has: the name is taken as the copy is made
// (platform/free_name.h), so two exports or uploads of the same moment never share one, and a
// file already at a name is never written into.
#pragma once

#include <string>

namespace vx {

// Copies the source to the first free name of `target`'s scheme ("IM1.dcm", "IM1(1).dcm", ...).
// The path written, or "" when the copy failed (nothing of it is left).
std::string CopyFileToFreeName(const std::string& source, const std::string& target);

}  // namespace vx
