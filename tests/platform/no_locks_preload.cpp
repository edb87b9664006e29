// Loaded with LD_PRELOAD: flock fails with ENOLCK on every file under $VX_NO_LOCKS_UNDER, as on
// an NFS mount without its lock service, and works elsewhere.
#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int flock(int fd, int operation) {
  const char* under = std::getenv("VX_NO_LOCKS_UNDER");
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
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
  using Flock = int (*)(int, int);
  static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}
