/*
 * Decides whether the workbench may start and runs its checks in a fixed order: command line,
 * colour depth, resolution, single copy, terms. Each check can end start-up with its own
 * StartupEnd value, and the main window runs only after the last one has passed.
 */
#include "workbench/shell/startup.h"

#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "shared/launch.h"

namespace vx {

LaunchRequest ParseLaunchRequest(const std::vector<std::string>& args, bool configFileExists,
                                 int slicoraDirectStart) {
  LaunchRequest request;
  if (args.empty()) {
    // Started by hand: only where the configuration allows it.
    request.accepted = configFileExists && slicoraDirectStart != 0;
    return request;
  }
  if (args[0] != kLaunchKeyword) return request;
  request.accepted = true;
  if (args.size() > 1) request.exchangeFilePath = args[1];
  return request;
}

StartupEnd RunStartup(const std::vector<std::string>& args, StartupEnvironment& env) {
  // The keys are read only when the command line is empty, as the file may not exist at all.
  const bool empty = args.empty();
  const LaunchRequest request = ParseLaunchRequest(args, empty && env.ConfigFileExists(),
                                                   empty ? env.SlicoraDirectStart() : 0);
  if (!request.accepted) return StartupEnd::kRefusedCommandLine;

  if (env.BitsPerPixel() != 32) {
    if (env.Ask(kColourDepthQuestion, platform::MB_YESNO) != platform::IDYES)
      return StartupEnd::kDeclinedColourDepth;
    if (!env.SwitchDisplayTo32Bits()) return StartupEnd::kColourSwitchFailed;
  }

  // The order of the conditions keeps the question back: from version 17 on the DPI is not even
  // read, and at 96 nothing is asked.
  if (env.OsVersionCode() < kNoResolutionQuestionFromVersion && env.LogicalDpi() != 96 &&
      env.Ask(kResolutionQuestion, platform::MB_YESNO) != platform::IDYES)
    return StartupEnd::kDeclinedResolution;

  // AnotherCopyRuns also takes the lock. With RunMore non-zero it is not called, so such a copy
  // holds no lock that a later one could find.
  if (env.RunMore() == 0 && env.AnotherCopyRuns()) {
    env.Ask(kAlreadyRunningNotice, platform::MB_OK);
    return StartupEnd::kAlreadyRunning;
  }

  if (env.LicenceNotShow() == 0 && !env.RunTermsDialog()) return StartupEnd::kDeclinedTerms;

  env.RunMainDialog(request.exchangeFilePath);
  return StartupEnd::kMainWindowClosed;
}

}  // namespace vx
