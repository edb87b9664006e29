// Loaded with LD_PRELOAD: flock fails with ENOLCK on every file under $VX_NO_LOCKS_UNDER, as on
// an NFS mount without its lock service, and works elsewhere.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/preloaded_flock.h"

extern "C" int flock(int fd, int operation) {
  const char* under = std::getenv("VX_NO_LOCKS_UNDER");
  char path[4096];
  const ssize_t n = PathOfFd(fd, path, sizeof path);
  if (under != nullptr && *under != '\0' && n > 0) {
    path[n] = '\0';
    // The folder itself, or anything in it.
    const std::size_t length = std::strlen(under);
    const std::size_t folder = length > 1 && under[length - 1] == '/' ? length - 1 : length;
    if (std::strncmp(path, under, folder) == 0 && (path[folder] == '\0' || path[folder] == '/')) {
      static int failed = 0;
      ++failed;
      ::setenv("VX_NO_LOCKS_FAILED", "1", 1);
      errno = ENOLCK;
      return -1;
    }
  }
  return RealFlock(fd, operation);
}
