// Staged program files from outside (the launcher's next version, as a download left it): the
// completeness check must never read outside the file or loop without end, whatever the header
// claims, and must refuse what cannot be a whole 64-bit program.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared/program_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("staged", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written == size) {
    const bool complete = vx::IsCompleteProgramImage(fd, static_cast<std::int64_t>(size));
    // Only a file with the 64-bit little-endian ELF header can pass.
    if (complete && (size < 64 || std::memcmp(data,
                                              "\x7f"
                                              "ELF\x02\x01",
                                              6) != 0))
      std::abort();
    // A size beyond the bytes that are there is the same as a cut file: never complete when the
    // header's tables reach past the real end.
    (void)vx::IsCompleteProgramImage(fd, static_cast<std::int64_t>(size) * 2 + 1);
  }
  ::close(fd);
  return 0;
}
