// Handing a series in a JPEG syntax that the workbench does not decode itself to the simple
// viewer: the job file "%svq%d.ini" (temp folder, series id) names the series' files in slice
// order, and "vxLitescope" from the program folder is started with the job path and the
// workbench's window number. The simple viewer writes the decoded frames into a volume file of
// its own (DecodedVolumePath, never the volume handed to the 3D workstation), put in place whole,
// and posts WM_BATCH_PROGRESS (shared/messages_exchanged.h); at the end notice the workbench reads
// that file back (TakeBatchDecode). A series is decoded once: not while its decode runs, nor once
// its pixels are back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shared/messages_exchanged.h"

namespace vx {

class FileEntity;

inline constexpr char kBatchJobSection[] = "Voxamo";
inline constexpr char kBatchJobVersion[] = "20211128";
// The folder the simple viewer writes the series' volume into ("%s%d.vol" with ID), ending with
// "/": the workbench copy's own folder.
inline constexpr char kBatchJobTempFolderKey[] = "TempSavePath";

// Frames of a compressed multi-frame file beyond the pixel bytes the simple viewer decodes of one
// file (kMaxDecodedBytesOfOneFile, FramesWithinDecodeLimit: both programs count alike) get no
// records; the user is told how many were left out once the series is handed over.

// Command lines of the suite hold at most this many bytes.
inline constexpr std::size_t kMaxCommandLineBytes = 1023;

// Results of FileEntity::WriteBatchJob.
enum BatchJobResult : std::int32_t {
  kBatchJobWritten = 1,
  kBatchJobNoImages = 0,
  kBatchJobWriteFailed = -1,  // the file could not be replaced or written
  kBatchJobUnsafeName = -2,   // the folder of links (below) is one a job line cannot carry
};

// Each image is one entry "File%d"; a frame of a multi-frame file other than its first also gets
// "Frame%d" (same index) with its frame number in the file, which the simple viewer takes from
// it (no key: frame 0).

// A folder or file name that a job line cannot carry unchanged (a line break, outer blanks or
// quotes) is not written into the job: the series' files are then named by symbolic links
// "<index>.dcm" in the folder "vq%d/" beside the job file (emptied first), which the job names.

// What the user is told of a series whose compressed frames were not decoded: the series id
// and why (the simple viewer's failure reports and the hand-offs that did not start alike).
inline constexpr char kBatchNotDecodedFormat[] = "序列 %d 的压缩图像未能解码：%s。";
// The same for several series that failed alike: their ids joined by "、".
inline constexpr char kBatchSeriesNotDecodedFormat[] = "序列 %s 的压缩图像未能解码：%s。";
inline constexpr char kBatchNoticeCaption[] = "vxSlicora";
// The reasons the workbench gives when the simple viewer ended without a volume: memory ran out
// (its report kBatchFailNoMemory), or it ended without any report (crashed, killed).
inline constexpr char kBatchNoMemoryReason[] = "内存不足";
inline constexpr char kBatchDecoderGoneReason[] = "解码程序意外结束";
// What the user is told of the series whose multi-frame files had frames beyond the simple
// viewer's limit (FramesWithinDecodeLimit) once they are handed over: their ids joined by "、",
// and how many frames are left out in all.
inline constexpr char kBatchFramesLeftOutFormat[] =
    "序列 %s 的多帧文件解码后大于 1 GiB，超出部分的 %lld 帧未载入。";
// The reason given when a file's compressed frames cannot be decoded (by the simple viewer, or by
// the workbench's own JPEG 2000 decoding).
inline constexpr char kUndecodableReason[] = "文件无法读取或无法解码";

// Results of StartBatchDecode. The user is told (vx::Notify, kBatchNotDecodedFormat) of a job
// that could not be written and of kBatchIdTooLarge, kBatchCommandTooLong and kBatchStartFailed;
// a series without images, one the workbench decodes itself and a missing simple viewer go
// unsaid. Of a series handed over with frames left out, the user is told so
// (kBatchFramesLeftOutFormat). The simple viewer is started with a watch on its end: when it
// ends, the workbench's window gets kBatchProgressDecoderEnded for the series.
enum BatchStartResult : std::int32_t {
  kBatchStarted = 1,
  kBatchNotNeeded = 0,        // the series' syntax is one the workbench decodes itself
  kBatchNoProgram = -1,       // no simple viewer in the program folder
  kBatchNoJob = -2,           // no images, or the job file could not be written
  kBatchIdTooLarge = -3,      // the progress messages could not carry the series id
  kBatchCommandTooLong = -4,  // the command line would not fit
  kBatchStartFailed = -5,     // the simple viewer could not be started
  kBatchAlreadyRunning = 2,   // a decode of the series runs already: not started again
};

// The reasons given when the simple viewer's end report came but its volume could not be taken.
inline constexpr char kBatchResultUnreadableReason[] = "解码结果无法读取";
inline constexpr char kBatchResultMisfitReason[] = "解码结果与序列不符";

// What the simple viewer's end report for a series came to (TakeBatchDecode).
enum BatchEndKind : std::int32_t {
  kBatchTaken = 1,         // its volume is in the series' records
  kBatchDecodedAgain = 2,  // images came while it ran: the series is decoded again
  kBatchRefused = -1,      // its volume could not be read, or did not fit; `reason` says why
};
struct BatchEnd {
  std::int32_t kind = kBatchRefused;
  const char* reason = nullptr;
};

// The end report of the series' decode: its output read back (FileEntity::
// ReloadPixelsFromVolumeFile), or the decode started again when images came meanwhile. A refused
// volume is kept as the series' decode failure (BatchDecodeFailure).
BatchEnd TakeBatchDecode(FileEntity& series,
                         const std::string& programFolder = platform::ProgramFolder());
// The decode ended without a volume (a failure report, or the decoder gone); `failure` is kept
// as why, nullptr for nothing to keep.
void EndBatchDecode(FileEntity& series, const char* failure);
// Why the series' last decode gave no pixels; empty while it runs, after it gave them, or when
// none ended so.
std::string BatchDecodeFailure(FileEntity& series);

// Where the end of a simple viewer this process started is told (kBatchProgressDecoderEnded):
// the workbench's window installs a hook that posts it to itself, so the end reaches the window
// even where no channel between the programs could be made. The hook runs on the thread that
// waited for the viewer, under a lock that SetDecoderEndedHook also takes: once an empty hook is
// installed, the old one is not running and never runs again. Without a hook the end goes to the
// window's published name.
using DecoderEndedHook =
    std::function<void(std::int32_t seriesId, const platform::ProgramEnd& end)>;
void SetDecoderEndedHook(DecoderEndedHook hook);

// True for the syntaxes the simple viewer decodes (IsDecodedBySimpleViewer).
bool NeedsExternalDecode(std::int32_t transferSyntaxCode);

// The whole hand-off for one series; FileEntity::StartExternalDecode runs it with the program
// folder. Not waited for: the simple viewer's messages tell the rest.
std::int32_t StartBatchDecode(FileEntity& series,
                              const std::string& programFolder = platform::ProgramFolder());

// The hand-off for every series of a load: series that fail for the same reason are named
// together in one message, so a study of many series gives one message, not one per series.
void StartBatchDecodes(const std::vector<FileEntity*>& series,
                       const std::string& programFolder = platform::ProgramFolder());

}  // namespace vx
