// Writes keys "w<writer>k<n>" = "<n * 7 + writer>" to a settings file one write at a time, for a
// test that runs several at once: exit 0 when every write said it saved, 1 otherwise.
#include <string>

#include "platform/profile.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int writer = std::stoi(argv[2]), count = std::stoi(argv[3]);
  platform::Profile settings(argv[1]);
  int failed = 0;
  for (int k = 0; k < count; ++k)
    if (!settings.WriteString("S", "w" + std::to_string(writer) + "k" + std::to_string(k),
                              std::to_string(k * 7 + writer)))
      ++failed;
  return failed == 0 ? 0 : 1;
}
