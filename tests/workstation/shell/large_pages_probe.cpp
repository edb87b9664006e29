// Started by the large pages test: counts its entries into main in the environment (which a
// restart keeps), restarts on large pages, and prints the entries, the tunables and the process
// name it ends with.
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

#include "workstation/shell/large_pages.h"

int main(int, char** argv) {
  const char* entries = getenv("PROBE_ENTRIES");
  const std::string count = std::to_string((entries ? atoi(entries) : 0) + 1);
  setenv("PROBE_ENTRIES", count.c_str(), 1);
  // Asked to, the first entry removes its own program file, as an update replacing it would.
  if (count == "1" && getenv("PROBE_REMOVE")) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) unlink(self);
  }
  vx::tridex::RestartOnLargePages(argv);
  const char* tunables = getenv("GLIBC_TUNABLES");
  char name[32] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  printf("%s %s %s %s\n", count.c_str(), tunables ? tunables : "-", name, argv[1] ? argv[1] : "-");
  return 0;
}
