// Names for new files that no other click, thread or running copy can take: the name is taken by
// creating the file exclusively (O_CREAT | O_EXCL), so two writers that choose the same name at
// the same moment never both get it, and an existing file (or a link planted at the name) is
// never replaced or written through. Every name the suite proposes for a new file comes from here,
// in one scheme: "IM1.dcm", then "IM1(1).dcm", "IM1(2).dcm", ...
//
// Contract: any thread. The file made is empty and belongs to the caller, who writes it (through
// `file`, or by renaming a finished file over it) or removes it when the write fails.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"

namespace platform {

// How many candidates a caller tries before it gives up.
inline constexpr int kFreeNameTries = 1000;

struct FreeName {
  std::string path;  // the file made; empty when none could be
  int index = -1;    // which candidate it is
  int error = 0;     // errno of the last refusal when none could be made
  UniqueFd file;     // the file made, open for writing, when asked to keep it open
};

// Makes the first of candidate(0), candidate(1), ... candidate(tries - 1) that does not exist
// yet. Gives up at the first refusal that is not "exists" (no folder, no right to write).
FreeName ReserveFreeName(const std::function<std::string(int)>& candidate,
                         int tries = kFreeNameTries, bool keepOpen = false);

// The usual candidates: "<stem><extension>", then "<stem>(1)<extension>", "<stem>(2)<extension>"...
FreeName ReserveFreeName(const std::string& stem, const std::string& extension,
                         int tries = kFreeNameTries, bool keepOpen = false);

// Candidate `index` of a whole path in the one scheme: the path itself for 0, else the name with
// "(index)" before its extension, the extension being what follows the last dot of the file's
// name ("a/IM1.dcm" gives "a/IM1(1).dcm"; ".hidden" and "IM1" have none).
std::string FreeNameCandidate(const std::string& path, int index);

// The candidates of a whole path (FreeNameCandidate).
FreeName ReserveFreeName(const std::string& path, int tries = kFreeNameTries,
                         bool keepOpen = false);

}  // namespace platform
