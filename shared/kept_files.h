// Files a user keeps, written through platform::ReplacingFile: whole or not at all, a link at the
// name replaced and never written through, and the system's reason for a failure.
//
// Plain C++ with glibc; any thread.
#pragma once

#include <string>

namespace vx {

// A 32-bit bottom-up BMP as SaveBitmap32 (shared/utility.h) writes it: 0, or the errno of the
// failure (EINVAL for a picture the format cannot hold).
int WriteBitmap32File(const std::string& path, const void* pixels, int width, int height);

}  // namespace vx
