#include "workbench/shell/program_launches.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/launch.h"
#include "shared/notices.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workbench/shell/message_dialog.h"
#include "workbench/shell/startup.h"

namespace vx {

namespace {

void Tell(const std::string& text) { Notify(text, kWorkbenchAppTitle, platform::MB_OK); }

bool Started(int result) { return result > 31; }

// Moves the file to `target` unless something is there by then; false when it was not moved.
bool MoveNoReplace(const std::string& from, const std::string& target) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

int LaunchContext::AskWithMessageDialog(const std::string& first, const std::string& second) {
  CMessageDialog ask;
  ask.SetLines(first, second);
  return ask.DoModal();
}

bool LaunchContext::PublishedWindowExists(const std::string& title) {
  return platform::FindWindowByTitle(title).Valid();
}

// ---- 3D workstation --------------------------------------------------------------------------

std::int32_t Start3DForSeries(FileEntity* series, int mode, const WorkbenchSettings& settings,
                              const LaunchContext& context) {
  if (series == nullptr) {
    context.ask(kNoSeriesChosenText, "");
    return k3DNoSeries;
  }
  if (series->CanBuildVolume() == 0) {
    context.ask(kCannot3DText, "");
    return k3DCannotBuild;
  }
  const std::string program = context.programFolder + settings.Program3D64;
  if (settings.Program3D64.empty() || !FileExists(program)) {
    Tell(platform::Format(kProgramMissingFormat, settings.Program3D64.c_str()));
    return k3DNoProgram;
  }

  series->FinishLoading();
  const std::int32_t written = mode == 1 ? series->WriteSignVolume() : series->WriteVolumeFile();
  if (written != kVolumeOk) {
    Tell(written == kVolumeNotDecoded
             ? std::string(kStillDecodingText)
             : platform::Format(kVolumeWriteFailedFormat, settings.Program3D64.c_str()));
    return k3DWriteFailed;
  }
  const std::string description =
      mode == 1 ? series->GetSignDescriptionPath() : series->GetDescriptionPath();
  if (mode == 1) {
    const std::string markloom = context.programFolder + kMarkloomProgram;
    if (FileExists(markloom)) context.start(markloom, {description}, false);
  }
  if (!Started(context.start(program, {kLaunchKeyword, description}, false))) {
    Tell(platform::Format(kProgramNotStartedFormat, settings.Program3D64.c_str()));
    return k3DStartFailed;
  }
  return k3DStarted;
}

// ---- receive service, uploader, launcher -----------------------------------------------------

std::string ReceiveServiceArgument(const WorkbenchSettings& settings, std::int32_t window) {
  return platform::Format("voxamo|%s|%s|%d|%d", settings.AccpetFileSavePath.c_str(),
                          settings.AETitle.c_str(), settings.AEPort, window);
}

int StartReceiveService(const WorkbenchSettings& settings, std::int32_t window,
                        const LaunchContext& context) {
  CreateFolderTree(settings.AccpetFileSavePath);
  return context.start(GetReceiveServicePath(context.programFolder),
                       {ReceiveServiceArgument(settings, window)}, true);
}

int StartUploader(const LaunchContext& context) {
  const std::string uploader = context.programFolder + kUploaderProgram;
  if (!FileExists(uploader)) {
    context.ask(kNoUploaderText, "");
    return -1;
  }
  if (!context.windowExists(kUploaderWindowTitle)) context.start(uploader, {}, true);
  return 0;
}

int StartLauncher(const WorkbenchSettings& settings, const LaunchContext& context) {
  return context.start(GetLauncherPath(settings, context.programFolder), {}, false);
}

// ---- upload ----------------------------------------------------------------------------------

std::int32_t UploadSeriesFiles(FileEntity* series, const WorkbenchSettings& settings,
                               const UploadProgress& progress, const LaunchContext& context) {
  if (series == nullptr) return kUploadNoSeries;
  // The settings keep folders with their "/"; one typed without it still means the folder.
  std::string folder = settings.UploadPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!FolderExists(folder)) CreateFolderTree(folder);
  if (folder.empty() || !FolderExists(folder)) {
    context.ask(kNoUploadFolderText, "");
    return kUploadNoFolder;
  }

  if (progress.begin) progress.begin();
  const std::int32_t count = series->GetImageCount();
  std::int32_t uploaded = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (progress.position) progress.position(static_cast<int>(std::int64_t{i} * 100 / count));
    const std::string source = series->GetImagePath(i);
    std::string copy = folder + GetFileNameWithExt(source);
    MakeUniqueFileName(copy);
    // Nothing is left behind for a file that cannot be read: skip the image.
    if (!source.empty() && CopyFileNoOverwrite(source, copy)) {
      bool moved = false;
      // Someone may take a free name between the look and the move: look again then.
      for (int attempt = 0; attempt < 8 && !moved; ++attempt) {
        std::string final = platform::Format("%s%s", copy.c_str(), kUploadFinalSuffix);
        MakeUniqueFileName(final);
        moved = MoveNoReplace(copy, final);
      }
      if (moved)
        ++uploaded;
      else
        ::unlink(copy.c_str());
    }
    if (count < kUploadSmallSeries && progress.pause) progress.pause(kUploadSmallSeriesPauseMs);
  }
  if (progress.position) progress.position(100);
  if (progress.pause) progress.pause(kUploadEndPauseMs);
  if (progress.end) progress.end();
  return uploaded;
}

}  // namespace vx
