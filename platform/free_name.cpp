#include "platform/free_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FreeName ReserveFreeName(const std::function<std::string(int)>& candidate, int tries) {
  FreeName result;
  for (int i = 0; i < tries; ++i) {
    const std::string path = candidate(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      ::close(fd);
      result.path = path;
      result.index = i;
      result.error = 0;
      return result;
    }
    result.error = errno;
    if (errno != EEXIST) return result;
  }
  return result;
}

FreeName ReserveFreeName(const std::string& stem, const std::string& extension, int tries) {
  return ReserveFreeName(
      [&](int i) {
        return i == 0 ? stem + extension : stem + "_" + std::to_string(i + 1) + extension;
      },
      tries);
}

}  // namespace platform
