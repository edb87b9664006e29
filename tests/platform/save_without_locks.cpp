// Saves a picture and a settings key, for a test that runs it where the file system keeps no
// locks: exit 0 when both were saved, 1 when no lock failed at all, 2 and 3 for the saves.
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/profile.h"

int main(int argc, char** argv) {
  if (argc != 3) return 4;
  if (platform::WriteFileWhole(argv[1], "new picture", 11) != 0) return 2;
  if (!platform::Profile(argv[2]).WriteString("A", "k", "2")) return 3;
  return std::getenv("VX_NO_LOCKS_FAILED") != nullptr ? 0 : 1;
}
