#include "viewer/batch_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/profile.h"
#include "platform/settings_file.h"
#include "platform/text.h"
#include "shared/messages_exchanged.h"
#include "viewer/file_helpers.h"
#include "viewer/image.h"

namespace vx::lite {

namespace {

// The job's texts hold at most 1023 characters, as the workbench writes them.
constexpr std::size_t kJobTextBuffer = 1024;

// The frame every file of the series must have.
struct FrameShape {
  std::int32_t columns = 0, rows = 0, samples = 0, bitsAllocated = 0;
  bool operator==(const FrameShape&) const = default;
};

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t count, off_t at) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, data, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// The samples of a colour frame stored by plane (all first samples, then all second, ...) put
// by pixel, as the workbench reads every frame of the volume.
std::vector<std::uint8_t> ByPixel(const std::vector<std::uint8_t>& byPlane, std::size_t samples,
                                  std::size_t bytesPerSample) {
  std::vector<std::uint8_t> out(byPlane.size());
  const std::size_t pixels = byPlane.size() / (samples * bytesPerSample);
  for (std::size_t k = 0; k < samples; ++k)
    for (std::size_t p = 0; p < pixels; ++p)
      std::memcpy(&out[(p * samples + k) * bytesPerSample],
                  &byPlane[(k * pixels + p) * bytesPerSample], bytesPerSample);
  return out;
}

}  // namespace

std::int32_t ParseWindowNumber(std::string_view text) {
  std::int32_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() ? value : 0;
}

std::intptr_t BatchStepParam(std::int64_t count, std::int64_t index) {
  constexpr std::int64_t kHalf = 0xFFFF;
  count = std::max<std::int64_t>(count, 0);
  index = std::max<std::int64_t>(index, 0);
  const std::int64_t total = std::max(count, index + 1);
  if (total <= kHalf) return static_cast<std::intptr_t>(count << 16 | index);
  return static_cast<std::intptr_t>((count == 0 ? 0 : kHalf) << 16 | index * kHalf / total);
}

BatchDecoder::BatchDecoder(std::int32_t windowNumber, std::string programFolder)
    : windowNumber_(windowNumber), programFolder_(std::move(programFolder)) {}

bool BatchDecoder::PostBatchProgress(std::uintptr_t kind, std::intptr_t lParam) {
  if (jobId_ < 0 || !workbench_.Valid()) return false;
  return workbench_.Post(WM_BATCH_PROGRESS, static_cast<std::uintptr_t>(jobId_) << 16 | kind,
                         lParam);
}

std::int32_t BatchDecoder::Fail(std::int32_t code, std::intptr_t reason, std::int32_t fileIndex) {
  // The workbench must not read a volume that misses frames; it is not told to, and the
  // frames written so far go.
  if (volume_) volume_->Abandon();
  volume_.reset();
  const std::intptr_t index =
      fileIndex < 0 ? kBatchNoFileIndex : std::min<std::intptr_t>(fileIndex, kBatchNoFileIndex - 1);
  PostBatchProgress(kBatchProgressFailed, index << 16 | reason);
  return code;
}

std::int32_t BatchDecoder::Run(const std::string& jobPath) {
  // Memory that runs out is reported like any other failure, never the end of the program
  // without a word: the workbench would wait for the volume for ever.
  try {
    return RunJob(jobPath);
  } catch (const std::bad_alloc&) {
    return Fail(kBatchNoMemory, kBatchFailNoMemory, entry_);
  }
}

std::int32_t BatchDecoder::RunJob(const std::string& jobPath) {
  const platform::ProfileSnapshot job(jobPath);
  const std::string version = job.GetString(kBatchJobSection, "Version", "", kJobTextBuffer);
  const int id = job.GetInt(kBatchJobSection, "ID", -1);
  // The ID travels in the high 16 bits of every message; only then can the workbench be told.
  const bool idUsable = id >= 0 && id <= kMaxBatchSeriesId;
  if (idUsable) {
    jobId_ = id;
    workbench_ = platform::FindWindowByTitle(WorkbenchWindowTitle(windowNumber_));
  }
  if (!idUsable) return version != kBatchJobVersion ? kBatchBadVersion : kBatchBadId;
  if (!workbench_.Valid()) return kBatchNoWindow;
  // The start comes first whatever follows, so the workbench's count of running jobs, which
  // the end or the failure report lowers again, stays right.
  if (!PostBatchProgress(kBatchProgressState, kBatchStateStart)) return kBatchWorkbenchGone;
  if (version != kBatchJobVersion) return Fail(kBatchBadVersion, kBatchFailBadJob, -1);

  std::string folder = job.GetString(kBatchJobSection, "FilePath", "", kJobTextBuffer);
  if (folder.empty()) return Fail(kBatchNoFilePath, kBatchFailBadJob, -1);
  if (!FolderExists(folder)) return Fail(kBatchNoFolder, kBatchFailBadJob, -1);
  if (folder.back() != '/') folder += '/';
  // -1: not given, so the list alone decides.
  const int fileCount = job.GetInt(kBatchJobSection, "FileCount", -1);

  // The folder of the workbench copy that wrote the job, where that copy alone reads and writes;
  // a job without it: the shared configuration's folder, or the workbench's own default when
  // the configuration names none, so both agree on the volume's path.
  std::string temp;
  if (job.HasKey(kBatchJobSection, kTempSavePathKey)) {
    temp = job.GetString(kBatchJobSection, kTempSavePathKey, "", kJobTextBuffer);
    if (!temp.empty() && temp.back() != '/') temp += '/';
  } else {
    const platform::SettingsFile config(programFolder_, kSharedConfigName);
    temp = config.GetFolder(kBatchJobSection, kTempSavePathKey,
                            platform::UserDataSubfolder(kDefaultTempFolder), kJobTextBuffer);
  }
  if (temp.empty()) return Fail(kBatchNoTempPath, kBatchFailWriteError, -1);
  CreateFolderTree(temp);
  volumePath_ = platform::Format("%s%d.vol", temp.c_str(), id);
  volume_.emplace(volumePath_);
  // Patient data, for our user only, whatever stood at the name before.
  if (volume_->Fd() < 0 || ::fchmod(volume_->Fd(), 0600) != 0)
    return Fail(kBatchCannotCreate, kBatchFailWriteError, -1);

  const std::int32_t decoded = DecodeFiles(job, folder, fileCount);
  if (decoded != kBatchDone) return decoded;
  // Every frame is in the file, and the file at its name, before the workbench hears of the end.
  if (!volume_->Commit()) return Fail(kBatchWriteFailed, kBatchFailWriteError, count_);
  volume_.reset();
  if (!PostBatchProgress(kBatchProgressState, kBatchStateEnd)) return kBatchWorkbenchGone;
  return kBatchDone;
}

std::int32_t BatchDecoder::DecodeFiles(const platform::ProfileSnapshot& job,
                                       const std::string& folder, std::int32_t fileCount) {
  // The list first, up to the entry that ends it: a missing or empty key, a file that is not
  // there, or one entry more than FileCount.
  struct File {
    std::string path;
    std::vector<std::int32_t> entries;  // the job's entries naming its frames, in job order
    std::vector<std::int32_t> frames;   // the frame of each
  };
  std::vector<File> files;
  std::map<std::pair<dev_t, ino_t>, std::size_t> fileOf;
  std::int32_t stop = kBatchDone;
  std::intptr_t stopReason = 0;
  std::int32_t count = 0;
  for (;; ++count) {
    entry_ = count;
    const std::string name =
        job.GetString(kBatchJobSection, platform::Format("File%d", count), "", kJobTextBuffer);
    if (name.empty()) break;
    // A longer list than the series has would give a volume the workbench cannot take.
    if (count == fileCount) {
      stop = kBatchTooManyFiles;
      stopReason = kBatchFailBadJob;
      break;
    }
    const std::string path = folder + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      stop = kBatchFileMissing;
      stopReason = kBatchFailFileMissing;
      break;
    }
    const auto [at, added] = fileOf.emplace(std::make_pair(st.st_dev, st.st_ino), files.size());
    if (added) files.push_back({path, {}, {}});
    File& file = files[at->second];
    file.entries.push_back(count);
    // The frame of a multi-frame file; none named: its first.
    file.frames.push_back(job.GetInt(kBatchJobSection, platform::Format("Frame%d", count), 0));
  }

  // Then file by file, each decoded once and dropped once its last frame is written, whatever
  // the order the job names the frames of several files in: one decoded file at a time. Every
  // frame goes to its own entry's place in the volume.
  FrameShape first;
  std::vector<std::uint8_t> frame;
  std::int32_t written = 0;
  count_ = count;
  for (const File& file : files) {
    entry_ = file.entries.front();
    std::unique_ptr<vxImageDcm> image = NewDicomImage(nullptr, false);
    const bool loaded = image->Load(file.path) == kLoadOk;
    const ImageRecord& r = *image->GetImageRecord();
    if (!loaded || !r.hasPixels)
      return image->OutOfMemory() ? Fail(kBatchNoMemory, kBatchFailNoMemory, entry_)
                                  : Fail(kBatchUnreadable, kBatchFailUnreadable, entry_);
    // Damaged frames decode to pixels no file holds: the series is refused, as for a short frame.
    if (image->Damaged()) return Fail(kBatchUnreadable, kBatchFailUnreadable, entry_);
    const FrameShape shape{r.columns, r.rows, r.samplesPerPixel, r.bitsAllocated};
    if (entry_ == 0) {
      first = shape;
    } else if (!(shape == first)) {
      return Fail(kBatchWrongSize, kBatchFailWrongSize, entry_);
    }
    for (std::size_t k = 0; k < file.entries.size(); ++k) {
      entry_ = file.entries[k];
      if (!image->CopyDecodedFrame(file.frames[k], frame))
        return Fail(kBatchUnreadable, kBatchFailUnreadable, entry_);
      // Some decoders (RLE) give colour by plane.
      if (r.samplesPerPixel > 1 && r.planarConfiguration == 1)
        frame = ByPixel(frame, static_cast<std::size_t>(r.samplesPerPixel),
                        static_cast<std::size_t>(r.bitsAllocated / 8));
      const off_t at = static_cast<off_t>(entry_) * static_cast<off_t>(frame.size());
      if (!WriteAllAt(volume_->Fd(), frame.data(), frame.size(), at)) {
        volume_->Fail(errno);
        return Fail(kBatchWriteFailed, kBatchFailWriteError, entry_);
      }
      // Progress: how many frames are written, as the index of the last of them.
      if (!PostBatchProgress(kBatchProgressStep, BatchStepParam(fileCount, written++)))
        return kBatchWorkbenchGone;
    }
  }
  entry_ = count;
  if (stop != kBatchDone) return Fail(stop, stopReason, count);
  // The workbench takes the volume only with one frame per image of the series.
  if (count == 0 || count < fileCount) return Fail(kBatchFileMissing, kBatchFailFileMissing, count);
  return kBatchDone;
}

}  // namespace vx::lite
