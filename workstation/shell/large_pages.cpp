#include "workstation/shell/large_pages.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vx::tridex {

void RestartOnLargePages(char** argv) {
  const char* now = getenv("GLIBC_TUNABLES");
  // Set already (by this restart or by the user): never a second restart.
  if (now && std::strstr(now, "glibc.malloc.hugetlb")) return;
  const std::string tunables =
      now && *now ? std::string(now) + ":" + kLargePagesTunable : std::string(kLargePagesTunable);
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not restarted: go on with small pages, and leave the environment as it was.
  if (now)
    setenv("GLIBC_TUNABLES", now, 1);
  else
    unsetenv("GLIBC_TUNABLES");
}

}  // namespace vx::tridex
