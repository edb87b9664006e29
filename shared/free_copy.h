// Copies of a file under a name nobody else has: the copy is written whole beside the names by
// the one writer (platform::ReplacingFile) and then takes the first free name without replacing
// anything (platform::RenameNoReplace), so two exports or uploads of the same moment never share
// one, a file already at a name is never written into, and a crash leaves no half copy under a
// name.
#pragma once

#include <string>

namespace vx {

// Copies the source to the first free name of `target`'s scheme ("IM1.dcm", "IM1(1).dcm", ...).
// The path written, or "" when the copy failed (nothing of it is left), with the errno of the
// failure in `error` when given (0 after a copy made).
std::string CopyFileToFreeName(const std::string& source, const std::string& target,
                               int* error = nullptr);

}  // namespace vx
