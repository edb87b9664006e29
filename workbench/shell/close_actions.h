// What the main window does as it closes, once its own windows are gone (main_dialog.h, close
// sequence): it puts in place a launcher update that the launcher left behind, and tells the
// outside receive service that the workbench is going away. Neither reports to the user.
#pragma once

#include <string>

#include "platform/process.h"

namespace vx {

// The launcher program and the folder (in the program folder) where it leaves its next
// version, because it cannot replace itself while it runs.
inline constexpr char kLauncherProgram[] = "vxRenova";
inline constexpr char kLauncherStagingFolder[] = "vxTemp/";

enum class LauncherUpdate {
  kNotPending,    // [Voxamo] LaunchUpdate is 0: nothing done
  kReplaced,      // the staged file is now the launcher
  kNoStagedFile,  // nothing (or no regular file) staged
  kIncomplete,    // the staged file is not a whole program (cut short): left where it is
  kNoVersion,     // the staged file carries no version marker: left where it is
  kNotReplaced,   // it could not be moved into place (another file system, a folder there)
};

// When [Voxamo] LaunchUpdate of the configuration file in `programFolder` is non-zero: moves
// <programFolder>vxTemp/vxRenova over <programFolder>vxRenova, but only a staged file that is a
// complete program (shared/program_image.h) and carries a version marker
// (platform::ReadFileVersion), and only by renaming it, so the launcher is at every moment either
// the old file or the whole new one, never a half-copied mix. Then LaunchUpdate becomes "0"
// whatever happened; a refusal is written to stderr. UI thread (it runs at close).
LauncherUpdate ApplyPendingLauncherUpdate(
    const std::string& programFolder = platform::ProgramFolder());

// How long the close waits for the receive service to take its notice; a hung service must not
// keep the workbench from ending.
inline constexpr int kReceiveServiceCloseWaitMs = 2000;

// Sends WM_WORKBENCH_CLOSING (w 0, l 0) to the published window kReceiveServiceWindowTitle and
// waits until it is handled, at most `timeoutMs` (plus the connect's own limit of about two
// seconds for a service too busy to accept). True when the service handled it; false when
// there is no such window or it did not answer in time. Any thread but the service's.
bool NotifyReceiveServiceClosing(int timeoutMs = kReceiveServiceCloseWaitMs);

}  // namespace vx
