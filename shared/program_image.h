// Whether a program file about to be installed is whole: the update launcher vxRenova checks
// every program it fetched or copied before it puts it in place, and the workbench the
// launcher's own next version that waits in the staging folder before it moves it into place at
// close. A copy cut short (a full disk, a download broken off, a cut file on the site) must never
// replace a working program.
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
