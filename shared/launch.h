// The word that the launcher, the workbench and the 3D workstation expect as the first argument
// of the programs they start: a program started without it by anyone else ends at once.
#pragma once

namespace vx {

// Six ASCII letters, compared exactly (case and length).
inline constexpr char kLaunchKeyword[] = "VxGate";

}  // namespace vx
