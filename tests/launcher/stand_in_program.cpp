// A stand-in for one of the suite's programs: carries the version marker it was built with and,
// when started, writes its arguments, one a line, to "<its own path>.args".
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/version.h"

VX_FILE_VERSION(VX_STAND_IN_VERSION);

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  // Written aside and renamed, so a reader never sees half of it.
  const std::string record = std::string(self, static_cast<size_t>(n)) + ".args";
  {
    std::ofstream out(record + ".part");
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  return std::rename((record + ".part").c_str(), record.c_str()) == 0 ? 0 : 1;
}
