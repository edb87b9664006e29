#include "platform/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return {};
}

std::string HomelessFolder() {
  static const std::string base = [] {
    std::string pattern = "/tmp/vxsuite-nohome-" + std::to_string(geteuid()) + "-XXXXXX";
    // A failure sticks too: base stays empty and later calls do not try again.
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
  }();
  return base;
}

}  // namespace platform
