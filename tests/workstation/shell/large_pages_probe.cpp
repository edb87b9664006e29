// Started by the large pages test: counts its entries into main in the environment (which a
// restart keeps), restarts on large pages, and prints the entries and the tunables it ends with.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "workstation/shell/large_pages.h"

int main(int, char** argv) {
  const char* entries = getenv("PROBE_ENTRIES");
  const std::string count = std::to_string((entries ? atoi(entries) : 0) + 1);
  setenv("PROBE_ENTRIES", count.c_str(), 1);
  vx::tridex::RestartOnLargePages(argv);
  const char* tunables = getenv("GLIBC_TUNABLES");
  printf("%s %s %s\n", count.c_str(), tunables ? tunables : "-", argv[1] ? argv[1] : "-");
  return 0;
}
