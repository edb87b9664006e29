// The system's reasons for a failed file operation, in the launcher's language, for the lines it
// shows the user.
//
// Plain functions; any thread.
#pragma once

#include <string>

namespace vx::launcher {

// The usual errno values in words ("没有权限", "是符号链接", ...); the rare rest with their number
// and the system's own words.
std::string ErrorText(int error);

}  // namespace vx::launcher
