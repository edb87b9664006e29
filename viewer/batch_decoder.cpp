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
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/profile.h"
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

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates or truncates the volume file: a regular file of ours, never through a link, never
// waiting on a pipe someone left at its path.
platform::UniqueFd CreateVolumeFile(const std::string& path) {
  platform::UniqueFd fd(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  struct stat st {};
  if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return platform::UniqueFd();
  return fd;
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
  if (volume_ && ::ftruncate(volume_.Get(), 0) != 0) {
    // Nothing more can be done about it; the failure report still tells the workbench.
  }
  volume_.Reset();
  const std::intptr_t index =
      fileIndex < 0 ? kBatchNoFileIndex : std::min<std::intptr_t>(fileIndex, kBatchNoFileIndex - 1);
  PostBatchProgress(kBatchProgressFailed, index << 16 | reason);
  return code;
}

std::int32_t BatchDecoder::Run(const std::string& jobPath) {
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

  // The workbench's own default when the configuration names no folder, so both agree on the
  // volume's path.
  const platform::ProfileSnapshot config(programFolder_ + kSharedConfigName);
  const std::string temp =
      config.HasKey(kBatchJobSection, kTempSavePathKey)
          ? config.GetString(kBatchJobSection, kTempSavePathKey, "", kJobTextBuffer)
          : platform::UserDataSubfolder(kDefaultTempFolder);
  if (temp.empty()) return Fail(kBatchNoTempPath, kBatchFailWriteError, -1);
  CreateFolderTree(temp);
  volumePath_ = platform::Format("%s%d.vol", temp.c_str(), id);
  volume_ = CreateVolumeFile(volumePath_);
  if (!volume_) return Fail(kBatchCannotCreate, kBatchFailWriteError, -1);

  const std::int32_t decoded = DecodeFiles(job, folder, fileCount);
  if (decoded != kBatchDone) return decoded;
  // Every frame is in the file (unbuffered writes) before the workbench hears of the end.
  if (!PostBatchProgress(kBatchProgressState, kBatchStateEnd)) return kBatchWorkbenchGone;
  volume_.Reset();
  return kBatchDone;
}

std::int32_t BatchDecoder::DecodeFiles(const platform::ProfileSnapshot& job,
                                       const std::string& folder, std::int32_t fileCount) {
  const std::intptr_t countBits = static_cast<std::intptr_t>(std::max(fileCount, 0)) << 16;
  FrameShape first;
  // Files of several frames stay decoded while the job runs: their frames may be named in any
  // order, interleaved with other files' (frames sorted by their numbers).
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<vxImageDcm>> multiFrame;
  std::vector<std::uint8_t> frame;
  std::int32_t i = 0;
  for (;; ++i) {
    const std::string name =
        job.GetString(kBatchJobSection, platform::Format("File%d", i), "", kJobTextBuffer);
    if (name.empty()) break;
    // A longer list than the series has would give a volume the workbench cannot take.
    if (i == fileCount) return Fail(kBatchTooManyFiles, kBatchFailBadJob, i);
    const std::string path = folder + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail(kBatchFileMissing, kBatchFailFileMissing, i);
    // The frame of a multi-frame file; none named: its first.
    const int frameNumber = job.GetInt(kBatchJobSection, platform::Format("Frame%d", i), 0);

    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    std::unique_ptr<vxImageDcm> image;
    if (auto kept = multiFrame.find(key); kept != multiFrame.end()) {
      image = std::move(kept->second);
      multiFrame.erase(kept);
    } else {
      image = NewDicomImage(nullptr, false);
      if (image->Load(path) != kLoadOk) return Fail(kBatchUnreadable, kBatchFailUnreadable, i);
    }
    const ImageRecord& r = *image->GetImageRecord();
    if (!r.hasPixels || !image->CopyDecodedFrame(frameNumber, frame))
      return Fail(kBatchUnreadable, kBatchFailUnreadable, i);
    const FrameShape shape{r.columns, r.rows, r.samplesPerPixel, r.bitsAllocated};
    if (i == 0) {
      first = shape;
    } else if (!(shape == first)) {
      return Fail(kBatchWrongSize, kBatchFailWrongSize, i);
    }
    // Some decoders (RLE) give colour by plane.
    if (r.samplesPerPixel > 1 && r.planarConfiguration == 1)
      frame = ByPixel(frame, static_cast<std::size_t>(r.samplesPerPixel),
                      static_cast<std::size_t>(r.bitsAllocated / 8));
    if (!WriteAll(volume_.Get(), frame.data(), frame.size()))
      return Fail(kBatchWriteFailed, kBatchFailWriteError, i);
    if (!PostBatchProgress(kBatchProgressStep, countBits | i)) return kBatchWorkbenchGone;
    if (image->DecodedFrameCount() > 1) multiFrame[key] = std::move(image);
  }
  // The workbench takes the volume only with one frame per image of the series.
  if (i == 0 || i < fileCount) return Fail(kBatchFileMissing, kBatchFailFileMissing, i);
  return kBatchDone;
}

}  // namespace vx::lite
