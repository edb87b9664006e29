// The file version of every program of the suite, from the build's version; the update launcher
// reads it from the installed files (platform::ReadFileVersion) without running them.
#include "platform/version.h"

VX_FILE_VERSION(VX_SUITE_FILE_VERSION);
