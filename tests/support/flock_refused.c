// Preloaded into a program (LD_PRELOAD) to stand for a file system without locks, as an NFS
// mount without its lock service: flock() fails with ENOLCK for every descriptor whose file lies
// under the folder named by VX_TEST_FLOCK_REFUSED_UNDER (a path ending with "/"), and works as
// ever elsewhere.
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "preloaded_flock.h"

int flock(int fd, int operation) {
  const char* under = getenv("VX_TEST_FLOCK_REFUSED_UNDER");
  if (under != NULL && *under != '\0') {
    char path[4096];
    const ssize_t n = PathOfFd(fd, path, sizeof path);
    if (n > 0) {
      path[n] = '\0';
      const size_t length = strlen(under);
      if (strncmp(path, under, length) == 0) {
        errno = ENOLCK;
        return -1;
      }
    }
  }
  return RealFlock(fd, operation);
}
