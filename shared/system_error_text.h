// The system's reasons (errno values) in the suite's language, for messages to the user; the rare
// rest with their number and the system's own words.
//
// Plain C++, any thread.
#pragma once

#include <string>

namespace vx {

std::string SystemErrorText(int error);

// What the user is told when a file they keep could not be written: the file and the reason.
std::string FileNotSavedText(const std::string& path, int error);

}  // namespace vx
