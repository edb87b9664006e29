// Where the running user's own folders start: the home, or, without one, a folder of this
// process's own in /tmp. The configuration folder (settings_file.h) and the data folder
// (process.h) both build on it, so neither lands in a fixed name another user could make first.
//
// Contract: plain POSIX, any thread.
#pragma once

#include <string>

namespace platform {

// HOME, else the home the password database gives; "" when neither names one (a uid without an
// entry, run with an emptied environment).
std::string HomeFolder();

// Stands in for the home where there is none: a folder of this process's own in /tmp, made 0700
// under a random name on the first call and the same for every later one; "" when it cannot be
// made. Never a fixed name, which anyone could have made first.
std::string HomelessFolder();

}  // namespace platform
