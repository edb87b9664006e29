// Enters a running copy into the folder given (or into the user's registry when none is given),
// writes "y" (or "n" when no entry could be made) to its output and holds the entry until its
// input ends; then ends without leaving it, as a crash would.
#include <unistd.h>

#include "workbench/series/running_copies.h"

int main(int argc, char** argv) {
  vx::RunningCopy held;
  bool ok = false;
  if (argc > 1) {
    held = vx::RunningCopy::Enter(argv[1]);
    ok = !held.Name().empty();
  } else {
    ok = vx::JoinRunningCopies();
  }
  (void)!::write(1, ok ? "y" : "n", 1);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  ::_exit(0);
}
