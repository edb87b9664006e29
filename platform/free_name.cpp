/*
 * Turns a stem or a path into a run of numbered names and claims the first one that open() can
 * create. The stem and path overloads only build the candidate function; the loop in the first
 * overload does the file work.
 */
#include "platform/free_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The one scheme: "IM1.dcm", "IM1(1).dcm", "IM1(2).dcm", ...
std::string Numbered(const std::string& stem, int index, const std::string& extension) {
  return index <= 0 ? stem + extension : stem + "(" + std::to_string(index) + ")" + extension;
}

}  // namespace

FreeName ReserveFreeName(const std::function<std::string(int)>& candidate, int tries,
                         bool keepOpen) {
  FreeName result;
  for (int i = 0; i < tries; ++i) {
    const std::string path = candidate(i);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd) {
      if (keepOpen) result.file = std::move(fd);
      result.path = path;
      result.index = i;
      result.error = 0;
      return result;
    }
    // Running out of tries returns EEXIST, but with tries at 0 the error stays 0, so an empty path
    // is the sure sign of failure.
    result.error = errno;
    if (errno != EEXIST) return result;
  }
  return result;
}

FreeName ReserveFreeName(const std::string& stem, const std::string& extension, int tries,
                         bool keepOpen) {
  return ReserveFreeName([&](int i) { return Numbered(stem, i, extension); }, tries, keepOpen);
}

std::string FreeNameCandidate(const std::string& path, int index) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  // For "a.b/IM1" nameAt is 4 and dot is 1, so dot moves to 7 and index 1 gives "a.b/IM1(1)".
  if (dot == std::string::npos || dot <= nameAt) dot = path.size();
  return Numbered(path.substr(0, dot), index, path.substr(dot));
}

FreeName ReserveFreeName(const std::string& path, int tries, bool keepOpen) {
  return ReserveFreeName([&](int i) { return FreeNameCandidate(path, i); }, tries, keepOpen);
}

}  // namespace platform
