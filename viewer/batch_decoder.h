// The batch decoder: the workbench hands vxLitescope a job file ("%svq%d.ini": [Voxamo] Version
// "20211128", ID, FilePath, FileCount, File0, File1, ..., and Frame<i> beside File<i> for a
// frame of a multi-frame file other than its first) and its window number; the decoder writes
// the named frame (the first without Frame<i>) of every listed file, decoded and with its
// samples by pixel whatever order the decoder gave them in, into the series' raw volume
// "%s%d.vol" (the job's TempSavePath, the folder of the workbench copy that wrote it; for a job
// without one, TempSavePath of the shared configuration file; and ID) and reports to the
// workbench's window "vxSlicora<n>" with WM_BATCH_PROGRESS (shared/messages_exchanged.h), posted
// through the platform's per-user socket only.
//
// Each file is decoded once and let go as soon as its frames are written, so at most one decoded
// file is held however the job interleaves the frames of several; frame i goes to its place in
// the volume. The progress steps count the frames written (the index is the count less one),
// which is the index of the entry just written when the job names its files one after another.
// Memory that runs out (std::bad_alloc, or the toolkit's own report of it) ends the job with a
// failure report like any other failure.
//
// The volume is a new file written whole (platform::ReplacingFile): it takes its name only once
// every frame is in it, so a reader of the name never sees a volume half written, and a file
// already at the name is replaced, never written into.
//
// Every job the workbench can be told about starts with the start message and ends with exactly
// one of: the end message (the volume holds FileCount frames of one size), or a failure report
// (kBatchProgressFailed) naming the file and the reason, after which nothing was put at the
// volume's name. Only
// a job whose ID is unusable, or whose workbench window is not there, ends without a word: there
// is nobody to tell.
//
// One thread, no window, nothing shown or logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/messages.h"

namespace platform {
class ProfileSnapshot;
}

namespace vx::lite {

inline constexpr char kBatchJobSection[] = "Voxamo";
inline constexpr char kBatchJobVersion[] = "20211128";
// The shared configuration file in the program folder, and its key for the output folder (the
// job's key of the same name comes first).
inline constexpr char kSharedConfigName[] = "Voxamo配置.ini";
inline constexpr char kTempSavePathKey[] = "TempSavePath";
// The folder the workbench uses when the configuration names none.
inline constexpr char kDefaultTempFolder[] = "vxTempData";

// Results of BatchDecoder::Run.
enum BatchJobCode : std::int32_t {
  kBatchDone = 1,
  kBatchBadVersion = -1,      // Version is not "20211128" (a missing job file included)
  kBatchBadId = -2,           // ID missing, negative or beyond the 16 bits the messages carry
  kBatchNoFilePath = -3,      // FilePath missing or empty
  kBatchNoFolder = -4,        // FilePath is not an existing folder
  kBatchNoTempPath = -5,      // TempSavePath is empty
  kBatchCannotCreate = -6,    // the volume file cannot be created
  kBatchNoWindow = -7,        // no workbench window of that number
  kBatchFileMissing = -8,     // a listed file is not there, or the list is shorter than FileCount
  kBatchUnreadable = -9,      // a file is not DICOM or its pixels cannot be decoded
  kBatchWrongSize = -10,      // a frame differs in size from the first
  kBatchWriteFailed = -11,    // the volume file could not be written
  kBatchWorkbenchGone = -12,  // the workbench stopped taking messages
  kBatchTooManyFiles = -13,   // the list names more files than FileCount
  kBatchNoMemory = -14,       // memory ran out
};

// The window number on the command line: a decimal integer; text that is not one gives 0.
std::int32_t ParseWindowNumber(std::string_view text);

// l of a progress step: (count << 16) + index, each in its 16 bits; a longer job's count and
// index are scaled to 65535 and below, so the workbench's bar still moves instead of refusing
// every step of it.
std::intptr_t BatchStepParam(std::int64_t count, std::int64_t index);

class BatchDecoder {
 public:
  // programFolder holds the shared configuration file (with its trailing "/").
  BatchDecoder(std::int32_t windowNumber, std::string programFolder);

  std::int32_t Run(const std::string& jobPath);

  // WM_BATCH_PROGRESS with w = ID << 16 | kind, while the ID is 0 or more and the workbench's
  // window was found; false when it is not taken.
  bool PostBatchProgress(std::uintptr_t kind, std::intptr_t lParam);

  std::int32_t JobId() const { return jobId_; }
  const std::string& VolumePath() const { return volumePath_; }

 private:
  // Reports the failure (when the workbench can be told) and answers the code.
  std::int32_t Fail(std::int32_t code, std::intptr_t reason, std::int32_t fileIndex);
  std::int32_t RunJob(const std::string& jobPath);
  std::int32_t DecodeFiles(const platform::ProfileSnapshot& job, const std::string& folder,
                           std::int32_t fileCount);

  std::int32_t windowNumber_;
  std::string programFolder_;
  std::int32_t jobId_ = -1;
  std::int32_t entry_ = -1;  // the job's entry being worked on, -1 before the list
  std::int32_t count_ = 0;   // the entries of the list
  platform::RemoteWindow workbench_;
  std::string volumePath_;
  std::optional<platform::ReplacingFile> volume_;
};

}  // namespace vx::lite
