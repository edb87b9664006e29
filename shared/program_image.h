// Whether a program file left for us to install is whole: the launcher vxRenova downloads its
// own next version into a staging folder and the workbench moves it into place at close. A copy
// cut short (a full disk, a download broken off) must never replace a working launcher.
//
// Plain file work on an open descriptor, any thread. The file's bytes are outside data: every
// offset is checked against the size in 64-bit arithmetic, counts are capped.
#pragma once

#include <cstdint>

namespace vx {

// True when the open file is a 64-bit little-endian ELF image whose every program header,
// segment, section header and section lies inside its `size` bytes: truncation anywhere cuts
// off at least the section header table at its end. Reads with pread; the file position is
// not used.
bool IsCompleteProgramImage(int fd, std::int64_t size);

}  // namespace vx
