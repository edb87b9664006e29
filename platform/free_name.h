// Names for new files that no other click, thread or running copy can take: the name is taken by
// creating the file exclusively (O_CREAT | O_EXCL), so two writers that choose the same name at
// the same moment never both get it, and an existing file (or a link planted at the name) is
// never replaced or written through.
//
// Contract: any thread. The file made is empty and belongs to the caller, who writes it (directly
// or by renaming a finished file over it) or removes it when the write fails.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct FreeName {
  std::string path;  // the file made; empty when none could be
  int index = -1;    // which candidate it is
  int error = 0;     // errno of the last refusal when none could be made
};

// Makes the first of candidate(0), candidate(1), ... candidate(tries - 1) that does not exist
// yet. Gives up at the first refusal that is not "exists" (no folder, no right to write).
FreeName ReserveFreeName(const std::function<std::string(int)>& candidate, int tries = 1000);

// The usual candidates: "<stem><extension>", then "<stem>_2<extension>", "<stem>_3<extension>"...
FreeName ReserveFreeName(const std::string& stem, const std::string& extension, int tries = 1000);

}  // namespace platform
