/* What the libraries preloaded to stand for a file system's rules on locks share: the path of the
 * file behind a descriptor and the C library's own flock. C and C++ alike. */
#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

/* Puts the path of the file behind `fd` into `path`, at most `size` - 1 bytes of it and no end;
 * its length, 0 or less when unknown. */
static inline ssize_t PathOfFd(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return readlink(link, path, size - 1);
}

/* flock as the C library does it. */
static inline int RealFlock(int fd, int operation) {
  int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  if (real == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, operation);
}
