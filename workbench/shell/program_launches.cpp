#include "workbench/shell/program_launches.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/free_name.h"
#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/free_copy.h"
#include "shared/launch.h"
#include "shared/notices.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workbench/shell/message_dialog.h"
#include "workbench/shell/startup.h"

namespace vx {

namespace {

void Tell(const std::string& text) { Notify(text, kWorkbenchAppTitle, platform::MB_OK); }

bool Started(int result) { return result > 31; }

// Where the volume was to go and why it could not: the temporary folder that could not be made
// or written, else this copy's folder as a file made there now answers.
std::string VolumeWriteWhere() {
  TempFolderError why = TempFolderWriteProblem();
  const std::string reason =
      !why.unsafe.empty() ? platform::Format(kTempFolderUnsafeReasonFormat, why.unsafe.c_str())
      : why.error != 0    ? SystemErrorText(why.error)
                          : std::string(kUnknownReasonText);
  return platform::Format(kVolumeWriteWhereFormat, why.folder.c_str(), reason.c_str());
}

// Why the series cannot become a volume, as the second line of kCannot3DText; empty for the
// reasons that need no word (too few images, repeated positions).
std::string CannotBuildReason(FileEntity& series) {
  const SeriesLock hold = series.Lock();
  if (series.images.count >= 2 && series.samplesPerPixel != 1) return kColourNot3DText;
  return "";
}

// What the user is told of a volume that was not written.
std::string HandOffRefusal(FileEntity& series, std::int32_t written,
                           const WorkbenchSettings& settings) {
  switch (written) {
    case kVolumeNotDecoded: {
      // A decode that ended without pixels is not one still running.
      const std::string failure = BatchDecodeFailure(series);
      if (!failure.empty())
        return platform::Format(kBatchNotDecodedFormat, series.GetId(), failure.c_str());
      return kStillDecodingText;
    }
    case kVolumeFrameShort: {
      std::string path;
      {
        const SeriesLock hold = series.Lock();
        path = series.shortFramePath;
      }
      return platform::Format(kFrameShortFormat, path.c_str());
    }
    case kVolumeValuesUnshowable: return kValuesUnshowableText;
    default:
      return platform::Format(kVolumeWriteFailedFormat, settings.Program3D64.c_str()) +
             VolumeWriteWhere();
  }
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
    context.ask(kCannot3DText, CannotBuildReason(*series));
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
    Tell(HandOffRefusal(*series, written, settings));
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

namespace {

// Why the file cannot be uploaded; nullptr when it can be read and is not empty.
const char* UnreadableReason(const std::string& path) {
  if (path.empty()) return kUploadFileMissing;
  const platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd) {
    if (file.error == ENOENT) return kUploadFileMissing;
    return file.error == EACCES ? kUploadFileDenied : kUploadFileUnreadable;
  }
  return file.size <= 0 ? kUploadFileEmpty : nullptr;
}

}  // namespace

std::int32_t UploadSeriesFiles(const std::vector<FileEntity*>& series,
                               const WorkbenchSettings& settings, const UploadProgress& progress,
                               const LaunchContext& context) {
  std::vector<std::string> sources;
  std::vector<std::pair<FileEntity*, std::int32_t>> images;
  for (FileEntity* s : series) {
    if (s == nullptr) continue;
    const std::int32_t count = s->GetImageCount();
    for (std::int32_t i = 0; i < count; ++i) {
      sources.push_back(s->GetImagePath(i));
      images.emplace_back(s, i);
    }
  }
  if (series.empty() || sources.empty()) {
    context.ask(kNoSeriesChosenText, "");
    return kUploadNoSeries;
  }
  // The settings keep folders with their "/"; one typed without it still means the folder.
  std::string folder = settings.UploadPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!FolderExists(folder)) CreateFolderTree(folder);
  if (folder.empty() || !FolderExists(folder)) {
    context.ask(kNoUploadFolderText, "");
    return kUploadNoFolder;
  }
  // A series is sent whole or not at all: a file missing from it is found before anything goes.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    if (const char* reason = UnreadableReason(source)) {
      context.ask(
          platform::Format(kUploadNotStartedFormat, GetFileNameWithExt(source).c_str(), reason),
          source);
      return kUploadFileFailed;
    }
    // Bytes replaced since the series read them (another patient's, perhaps) are not this
    // series' image and never go out under its name.
    if (!images[i].first->FileUnchangedSinceRead(images[i].second)) {
      context.ask(platform::Format(kFileChangedSinceReadFormat, source.c_str()), source);
      return kUploadFileFailed;
    }
  }

  if (progress.begin) progress.begin();
  const auto count = static_cast<std::int64_t>(sources.size());
  std::vector<std::string> copies;
  std::string failed;
  for (std::int64_t i = 0; i < count && failed.empty(); ++i) {
    if (progress.position) progress.position(static_cast<int>(i * 100 / count));
    const std::string& source = sources[static_cast<std::size_t>(i)];
    // The name is taken as the copy is made: another upload of the same moment gets another.
    const std::string copy = CopyFileToFreeName(source, folder + GetFileNameWithExt(source));
    if (!copy.empty())
      copies.push_back(copy);
    else
      failed = source;
    if (count < kUploadSmallSeries && progress.pause) progress.pause(kUploadSmallSeriesPauseMs);
  }
  // Every copy complete: now the uploader may see them.
  std::vector<std::string> finals;
  for (std::size_t i = 0; i < copies.size() && failed.empty(); ++i) {
    // The move takes the first candidate nothing stands at, as a new file takes its name.
    const std::string base = platform::Format("%s%s", copies[i].c_str(), kUploadFinalSuffix);
    int taken = EEXIST;
    for (int n = 0; n < platform::kFreeNameTries && taken == EEXIST; ++n) {
      const std::string final = platform::FreeNameCandidate(base, n);
      taken = platform::RenameNoReplace(copies[i], final);
      if (taken == 0) finals.push_back(final);
    }
    if (taken != 0) failed = sources[i];
  }
  if (!failed.empty()) {
    for (const std::string& copy : copies) ::unlink(copy.c_str());
    for (const std::string& final : finals) ::unlink(final.c_str());
  }
  if (progress.position) progress.position(100);
  if (progress.pause) progress.pause(kUploadEndPauseMs);
  if (progress.end) progress.end();
  if (!failed.empty()) {
    const char* reason = UnreadableReason(failed);
    context.ask(platform::Format(kUploadStoppedFormat, GetFileNameWithExt(failed).c_str(),
                                 reason ? reason : kUploadCopyFailed),
                failed);
    return kUploadFileFailed;
  }
  return static_cast<std::int32_t>(finals.size());
}

std::int32_t UploadSeriesFiles(FileEntity* series, const WorkbenchSettings& settings,
                               const UploadProgress& progress, const LaunchContext& context) {
  if (series == nullptr) return kUploadNoSeries;
  return UploadSeriesFiles(std::vector<FileEntity*>{series}, settings, progress, context);
}

}  // namespace vx
