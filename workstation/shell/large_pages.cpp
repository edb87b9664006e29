#include "workstation/shell/large_pages.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vx::tridex {

namespace {

constexpr char kSelf[] = "/proc/self/exe";

// The path of the running program file, when that path still names it (not removed or replaced
// since the start); empty otherwise.
std::string OwnPath() {
  char buffer[PATH_MAX + 1];
  const ssize_t length = readlink(kSelf, buffer, PATH_MAX);
  if (length <= 0) return {};
  buffer[length] = '\0';
  struct stat running {
  }, named{};
  if (stat(kSelf, &running) != 0 || stat(buffer, &named) != 0) return {};
  if (running.st_dev != named.st_dev || running.st_ino != named.st_ino) return {};
  return buffer;
}

// The process name (what ps, top and pgrep show) from the program file's name, where a start
// through /proc/self/exe left "exe".
void NameAfterProgramFile() {
  char buffer[PATH_MAX + 1];
  const ssize_t length = readlink(kSelf, buffer, PATH_MAX);
  if (length <= 0) return;
  std::string path(buffer, std::size_t(length));
  constexpr char kRemoved[] = " (deleted)";
  if (path.size() > sizeof kRemoved - 1 &&
      path.compare(path.size() - (sizeof kRemoved - 1), std::string::npos, kRemoved) == 0)
    path.resize(path.size() - (sizeof kRemoved - 1));
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (!name.empty()) prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

}  // namespace

void RestartOnLargePages(char** argv) {
  const char* now = getenv("GLIBC_TUNABLES");
  // Set already (by this restart or by the user): never a second restart.
  if (now && std::strstr(now, "glibc.malloc.hugetlb")) {
    char comm[32] = {};
    if (prctl(PR_GET_NAME, comm, 0, 0, 0) == 0 && std::strcmp(comm, "exe") == 0)
      NameAfterProgramFile();
    return;
  }
  const std::string tunables =
      now && *now ? std::string(now) + ":" + kLargePagesTunable : std::string(kLargePagesTunable);
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  // Started again by its own path, the process keeps its name; through /proc/self/exe only when
  // the file at that path is no longer the one running.
  const std::string own = OwnPath();
  if (!own.empty()) execv(own.c_str(), argv);
  execv(kSelf, argv);
  // Not restarted: go on with small pages, and leave the environment as it was.
  if (now)
    setenv("GLIBC_TUNABLES", now, 1);
  else
    unsetenv("GLIBC_TUNABLES");
}

}  // namespace vx::tridex
