// Saves a picture and a settings key, for a test that runs it where the file system keeps no
// locks: exit 0 when the picture was saved and the settings write, which cannot take its turn,
// was refused with ENOLCK; 1 when no lock failed at all, 2 when the picture was not saved, 3
// when the settings were written without a turn, 4 when refused for another reason.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/profile.h"

int main(int argc, char** argv) {
  if (argc != 3) return 5;
  if (platform::WriteFileWhole(argv[1], "new picture", 11) != 0) return 2;
  if (platform::Profile(argv[2]).WriteString("A", "k", "2")) return 3;
  if (errno != ENOLCK) return 4;
  return std::getenv("VX_NO_LOCKS_FAILED") != nullptr ? 0 : 1;
}
