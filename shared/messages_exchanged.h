// The numbers that cross a program boundary: window messages and WM_COPYDATA tags between the
// suite's programs and the outside programs they talk to, and the titles by which one program finds
// another's window (platform::FindWindowByTitle). Programs built apart, some of them not ours, rely
// on these values, so they never change. Messages within one program are in workbench/messages.h
// and workstation/messages.h.
//
// w and l below stand for wParam and lParam.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// ---- window titles --------------------------------------------------------------------------

// The workbench's main window is published as "vxSlicora<n>", n its window number (0 to 9999,
// WorkbenchWindowNumber). The simple viewer gets n on its command line; the volume description
// names the title in Program2DTitle.
inline std::string WorkbenchWindowTitle(std::int32_t number) {
  return "vxSlicora" + std::to_string(number);
}

// The outside receive service's window, told WM_WORKBENCH_CLOSING.
inline constexpr char kReceiveServiceWindowTitle[] = "veZezuza服务信息";

// ---- to the workbench's main window ---------------------------------------------------------

// Simple viewer in batch mode -> workbench, posted. w = (series id << 16) + kind. Kind
// kBatchProgressState: l is kBatchStateStart, or kBatchStateEnd once the decoded volume is
// written (the workbench then reloads the series from it). Kind kBatchProgressStep: l =
// (file count << 16) + index of the file whose frame was just written.
inline constexpr std::uint32_t WM_BATCH_PROGRESS = 9029;
inline constexpr std::uintptr_t kBatchProgressState = 1;
inline constexpr std::uintptr_t kBatchProgressStep = 2;
inline constexpr std::intptr_t kBatchStateStart = 1;
inline constexpr std::intptr_t kBatchStateEnd = 2;
// Kind kBatchProgressFailed: the job (its start reported before) ended without a volume the
// workbench may read, and no end message follows; the workbench stops waiting, keeps the series
// as it was and tells the user.
// l = (index of the file concerned << 16) + a kBatchFail reason; the index is kBatchNoFileIndex
// when no one file is concerned (the job file, the volume file).
inline constexpr std::uintptr_t kBatchProgressFailed = 3;
inline constexpr std::intptr_t kBatchFailBadJob = 1;       // the job file cannot be used
inline constexpr std::intptr_t kBatchFailFileMissing = 2;  // a listed file is not there
inline constexpr std::intptr_t kBatchFailUnreadable = 3;   // not DICOM, or its pixels undecodable
inline constexpr std::intptr_t kBatchFailWrongSize = 4;    // its frame differs from the series'
inline constexpr std::intptr_t kBatchFailWriteError = 5;   // the volume cannot be created/written
inline constexpr std::intptr_t kBatchFailNoMemory = 6;     // memory ran out while decoding
inline constexpr std::intptr_t kBatchNoFileIndex = 0xFFFF;
// Kind kBatchProgressDecoderEnded, workbench -> its own window: the simple viewer it started for
// the series has ended (any report the viewer sent is handled before). l is 0 when it exited by
// itself with code 0, 1 when it crashed, was killed or exited with another code. A job whose
// start came but neither its end nor a failure report is over without a volume.
inline constexpr std::uintptr_t kBatchProgressDecoderEnded = 4;
// The series id travels in the high 16 bits of w; a larger id would come back as another one.
inline constexpr std::int32_t kMaxBatchSeriesId = 0xFFFF;
// The simple viewer decodes at most this many pixel bytes of one file: of a multi-frame file
// larger than that decoded, the whole frames from the first that fit; the workbench names no
// other frames of it in a job.
inline constexpr std::int64_t kMaxDecodedBytesOfOneFile = std::int64_t{1} << 30;
// How many of a file's frames (of frameBytes decoded bytes each) both programs take.
inline constexpr std::int64_t FramesWithinDecodeLimit(
    std::int64_t frames, std::int64_t frameBytes, std::int64_t limit = kMaxDecodedBytesOfOneFile) {
  if (frames <= 0 || frameBytes <= 0) return 0;
  return frames < limit / frameBytes ? frames : limit / frameBytes;
}

// Any outside program -> workbench, w 0, l 0: import the exchange file named on the workbench's
// command line.
inline constexpr std::uint32_t WM_IMPORT_EXCHANGE_FILE = 81000;

// Tags of the WM_COPYDATA records the workbench accepts (w is the sender's window).
// Outside receive service -> workbench: the name of a file it received, ANSI code page, relative
// to the received-files folder; the byte count bounds it and a zero inside ends it.
inline constexpr std::uintptr_t COPYDATA_RECEIVED_FILE = 80004;
// Any outside program -> workbench: the full path of one file to open, up to its first zero byte
// (at most 1023 bytes; a longer record is ignored).
inline constexpr std::uintptr_t COPYDATA_OPEN_FILE = 1;

// ---- from the workbench ---------------------------------------------------------------------

// Workbench -> outside receive service (kReceiveServiceWindowTitle) at close, sent, w 0, l 0; the
// workbench waits until the service has handled it.
inline constexpr std::uint32_t WM_WORKBENCH_CLOSING = 80002;

}  // namespace vx
