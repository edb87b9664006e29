#include "workbench/shell/close_actions.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/version.h"
#include "shared/messages_exchanged.h"
#include "shared/program_image.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

LauncherUpdate ReplaceLauncher(const std::string& staged, const std::string& launcher) {
  // The staged file itself, never what a link in its place points at.
  const platform::OpenedFile file = platform::OpenRegularFile(staged, true);
  if (!file.fd) return LauncherUpdate::kNoStagedFile;
  if (!IsCompleteProgramImage(file.fd.Get(), file.size)) return LauncherUpdate::kIncomplete;
  // The marker is looked for in the very file checked above.
  if (!platform::ReadFileVersion("/proc/self/fd/" + std::to_string(file.fd.Get())))
    return LauncherUpdate::kNoVersion;
  struct stat opened {
  }, now{};
  if (::fstat(file.fd.Get(), &opened) != 0 || ::lstat(staged.c_str(), &now) != 0 ||
      opened.st_dev != now.st_dev || opened.st_ino != now.st_ino)
    return LauncherUpdate::kNoStagedFile;  // replaced under us: not the file we checked
  // A download may have left it without its execute bits.
  if ((opened.st_mode & S_IXUSR) == 0) ::fchmod(file.fd.Get(), 0755);
  return std::rename(staged.c_str(), launcher.c_str()) == 0 ? LauncherUpdate::kReplaced
                                                            : LauncherUpdate::kNotReplaced;
}

const char* Why(LauncherUpdate result) {
  switch (result) {
    case LauncherUpdate::kIncomplete: return "it is not a complete program";
    case LauncherUpdate::kNoVersion: return "it carries no version";
    case LauncherUpdate::kNotReplaced: return "it could not be moved into place";
    default: return nullptr;
  }
}

}  // namespace

LauncherUpdate ApplyPendingLauncherUpdate(const std::string& programFolder) {
  if (ReadLaunchUpdate(programFolder) == 0) return LauncherUpdate::kNotPending;
  const std::string staged = programFolder + kLauncherStagingFolder + kLauncherProgram;
  const LauncherUpdate result = ReplaceLauncher(staged, programFolder + kLauncherProgram);
  if (const char* why = Why(result))
    std::fprintf(stderr, "vxSlicora: the staged launcher %s stays where it is: %s\n",
                 staged.c_str(), why);
  // The launcher stages and flags again when it still has an update to give.
  ResetLaunchUpdate(programFolder);
  return result;
}

bool NotifyReceiveServiceClosing(int timeoutMs) {
  const platform::RemoteWindow service = platform::FindWindowByTitle(kReceiveServiceWindowTitle);
  return service.Valid() && service.Send(WM_WORKBENCH_CLOSING, 0, 0, timeoutMs).has_value();
}

}  // namespace vx
