// Preloaded into a program (LD_PRELOAD) to stand for an NFS mount: under the folder named by
// VX_TEST_NFS_UNDER (a path ending with "/"), flock(LOCK_EX) on a descriptor not open for writing
// fails with EBADF, as NFSv4 answers it, and renameat2 with any flag fails with EINVAL, as NFS
// refuses RENAME_NOREPLACE. Elsewhere both work as ever.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "preloaded_flock.h"

static int Under(const char* path) {
  const char* under = getenv("VX_TEST_NFS_UNDER");
  return under != NULL && *under != '\0' && path != NULL &&
         strncmp(path, under, strlen(under)) == 0;
}

static int FdUnder(int fd) {
  char path[4096];
  const ssize_t n = PathOfFd(fd, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '/';  // the folder itself counts as under it
  path[n + 1] = '\0';
  return Under(path);
}

int flock(int fd, int operation) {
  if ((operation & LOCK_EX) != 0 && FdUnder(fd)) {
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0 && (status & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return -1;
    }
  }
  return RealFlock(fd, operation);
}

// A path as the system would see it: absolute ones as they are, others from the working folder.
static int PathUnder(int dirfd, const char* path) {
  if (path == NULL) return 0;
  if (path[0] == '/') return Under(path);
  char folder[4096];
  if (dirfd == AT_FDCWD) {
    if (getcwd(folder, sizeof folder - 1) == NULL) return 0;
    strcat(folder, "/");
    return Under(folder);
  }
  return FdUnder(dirfd);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
  if (flags != 0 && (PathUnder(olddirfd, oldpath) || PathUnder(newdirfd, newpath))) {
    errno = EINVAL;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  if (real == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
